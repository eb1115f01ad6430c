#pragma once
// The database server: a connection through PostgreSQL's own client library, libpq.

#include "data/session.h"

#include <QByteArray>
#include <QString>

#include <libpq-fe.h>
#include <vector>

namespace data::db {

struct ServerParameters;

// servercells.cpp: a statement's text with each $n outside quotes replaced by the n-th of the
// values libpq takes apart from it (as PQexecParams takes them), as a literal that psql reads the
// same: NULL, a text in quotes, bytes in the hex form.
QString statementWithValues(const QByteArray &statement, int count, const char *const *values, const int *lengths,
                            const int *formats);

// A reading statement kept prepared on the server, under a name of its session's own.
struct KeptStatement {
    QByteArray sql;
    QByteArray name;
};

class ServerSession final : public Session {
public:
    // Connects to the alias's database; with `create`, a database the server lacks is made first.
    // DatabaseError saying in one sentence why the server refused.
    static std::shared_ptr<ServerSession> open(const QString &name, const Alias &alias, bool create);
    ~ServerSession() override;

    PGconn *handle() const { return m_conn; }

    QString engineDescription() const override
    {
        const char *v = m_conn ? PQparameterStatus(m_conn, "server_version") : nullptr;
        return v ? QStringLiteral("PostgreSQL ") + QString::fromUtf8(v) : QStringLiteral("PostgreSQL");
    }
    bool isOpen() const override { return m_conn != nullptr; }
    void close() override;
    // Also when the server ended the session while it stood idle: what the server sent since (its
    // last words, then the end of the connection) is read first, without waiting.
    bool isBroken() const override;
    QStringList tables() override;
    QStringList columns(const QString &table) override;
    Rows execute(const QString &sql, const QVariantList &params) override;
    QList<ResultColumn> resultColumns(const QString &sql, const QVariantList &params) override;
    RowBlock fetchBlock(const QString &sql, const QVariantList &params, const QList<schema::Type> &types,
                        bool withId) override;
    void forEachRow(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, bool withId,
                    const std::function<bool(FetchedRow &)> &visit) override;
    void forEachBlock(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, int rows,
                      const std::function<bool(RowBlock &)> &visit) override;
    std::unique_ptr<PreparedStatement> prepare(const QString &sql) override;
    bool copyIn(const QByteArray &copyStatement, const QByteArray &data, bool inTransaction, QString *refusal = nullptr) override;
    void begin() override;
    bool commit(EngineError *error) override;
    void rollback() override;
    QMap<QString, qint64> backupTo(const QString &file) override;
    void setStatementTrace(std::function<void(const QString &sql)> trace) override { m_trace = std::move(trace); }
    // A statement about to be sent, told to the trace when there is one: its text with the values
    // that travel apart from it written in.
    void traced(const QByteArray &statement, int count = 0, const char *const *values = nullptr,
                const int *lengths = nullptr, const int *formats = nullptr) const
    {
        if (m_trace)
            m_trace(statementWithValues(statement, count, values, lengths, formats));
    }
    void traced(const QByteArray &statement, const ServerParameters &values) const;
    // serverchanges.cpp: a listening connection of its own, woken by the server's notifications.
    std::unique_ptr<ChangeFeed> watchChanges(ChangeFeed::Events events) override;

    // The other sessions on the server's database, by program, user and workstation.
    QStringList otherSessions();
    // Raises the server's error of a statement (a result, or the connection's own when there is
    // none); a connection that broke off is said to be lost. Clears the result.
    [[noreturn]] void fail(PGresult *result, const QString &what = QString()) const;

private:
    ServerSession(QString name, PGconn *conn) : Session(std::move(name), Engine::PostgreSQL), m_conn(conn) {}
    bool readBlock(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, bool withId,
                   RowBlock &block);
    // A whole result in blocks of at most `rows` rows read through one COPY (…) TO STDOUT, each
    // cell as readBlock makes it; false, with nothing read, where the rows must be read otherwise
    // (a value that cannot stand in the statement's text, a column of a type read otherwise).
    bool copyOutBlocks(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, int rows,
                       const std::function<bool(RowBlock &)> &visit);

    // serverkept.cpp: a reading statement run as a statement prepared on the server and kept there,
    // so that a page read again is neither parsed nor planned again: the result, which the caller
    // checks and clears.
    PGresult *runKept(const QByteArray &statement, const ServerParameters &values);
    void forgetKept(std::vector<KeptStatement>::iterator kept, bool exists);

    PGconn *m_conn = nullptr;
    bool m_ended = false; // the server said it ends the session
    std::vector<KeptStatement> m_kept; // most recently used last
    std::vector<QByteArray> m_letGo;          // names of kept statements to deallocate once idle
    quint64 m_named = 0;                      // statements named so far
    std::function<void(const QString &sql)> m_trace; // setStatementTrace's
};


EngineError serverError(PGconn *conn, const PGresult *result);
// Starts connecting to the alias's database as the program's connections do, without waiting
// (PQconnectStartParams): the caller polls it. Null only when libpq has no memory.
PGconn *startServerConnection(const Alias &alias);


// servercells.cpp: the statement's text as the server takes it, values read from its text form.
QByteArray serverStatement(const QString &sql, const QStringList &inPlace = {});
QVariant serverValue(Oid type, const char *text, int size);
// Whether a result column of this server type is one that serverValue() and setServerCell() read;
// whether it is text.
bool isServerDecoded(Oid type);
bool isServerText(Oid type);
int serverMetaType(Oid type);
// A cell of the text of a value (not null) of server type `stored`, set in place: the plain forms
// where the column's type and the server's agree, and otherwise the value serverValue() and
// Dialect::fromStore would give. A text cell's bytes are written at *textAt, which moves on past
// them, and *textOffset (their offset in the block) with it.
void setServerCell(RowBlock &block, RowBlock::Cell &cell, const char *text, int size, schema::Type type, Oid stored,
                   char **textAt, quint32 *textOffset);
void setResultCell(RowBlock &block, RowBlock::Cell &cell, const PGresult *result, int fields, int row, int column,
                   schema::Type type, Oid stored, char **textAt, quint32 *textOffset);
// The texts of a statement's values as the server reads them, and the pointers libpq takes (null
// for no value), with their lengths and formats: bytes go in the binary form, everything else as
// text. DataError for a text holding a NUL, which no text parameter can carry.
struct ServerParameters {
    std::vector<QByteArray> texts;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    explicit ServerParameters(const QVariantList &params);
    int count() const { return int(values.size()); }
};

inline void ServerSession::traced(const QByteArray &statement, const ServerParameters &values) const
{
    traced(statement, values.count(), values.values.data(), values.lengths.data(), values.formats.data());
}

// serverbackup.cpp: the engine's part of backups; the server's own tools (pg_dump, pg_restore)
// on the alias's database.
const EngineBackup &serverBackup();
void runServerTool(const QString &name, const QStringList &args, const QString &what,
                   const std::function<void(const QByteArray &line)> &lineOut = {});

} // namespace data::db
