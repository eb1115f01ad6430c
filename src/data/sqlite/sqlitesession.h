#pragma once
// The embedded engine: a database file opened through SQLite's own C interface.

#include "data/session.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace data::db {

// The reading statements last run on a connection, kept prepared: a grid asks for the same pages
// again and again, and preparing a statement of some fifty columns costs about as much as reading
// a screen of rows. A statement is taken out while it runs (a nested read of the same text
// prepares its own) and put back reset, so that it holds no read transaction of the file.
class KeptStatements {
public:
    ~KeptStatements() { clear(); }
    sqlite3_stmt *take(const QByteArray &sql);
    void keep(QByteArray sql, sqlite3_stmt *st);
    void clear();

private:
    struct Kept {
        QByteArray sql;
        sqlite3_stmt *statement = nullptr;
    };
    std::vector<Kept> m_kept; // most recently used last
};

class SqliteSession final : public Session {
public:
    // Opens the database file of the alias for use: checks that it can be read and written,
    // switches this program's (or a new) database to the write-ahead journal and holds its locks
    // (filepins.cpp). DatabaseError saying what is wrong with the file.
    static std::shared_ptr<SqliteSession> open(const QString &name, const Alias &alias, bool create);
    // Opens a file only to read it (a backup's check); DatabaseError when it does not open.
    static std::shared_ptr<SqliteSession> openToRead(const QString &name, const QString &path);
    // Opens a database of its own in memory, which goes when it closes.
    static std::shared_ptr<SqliteSession> openInMemory(const QString &name);
    ~SqliteSession() override;

    sqlite3 *handle() const { return m_handle; }

    QString engineDescription() const override { return QStringLiteral("SQLite ") + QString::fromLatin1(sqlite3_libversion()); }
    bool isOpen() const override { return m_handle != nullptr; }
    void close() override;
    QStringList tables() override;
    QStringList tablesAtOpen() override;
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
    void begin() override;
    bool commit(EngineError *error) override;
    void rollback() override;
    void setStatementTrace(std::function<void(const QString &sql)> trace) override;
    QStringList integrityProblems() override;
    // The engine's quick check: the integrity check without comparing each index with its table,
    // which costs about one reading of the file rather than many.
    QStringList quickProblems();
    void setBulkLoad(bool on) override;
    QMap<QString, qint64> backupTo(const QString &file) override;
    // sqlitechanges.cpp: asks the engine's change counter on a timer, and looks at the file.
    std::unique_ptr<ChangeFeed> watchChanges(ChangeFeed::Events events) override;
    // The engine's counter of commits by other connections to the file (PRAGMA data_version).
    qint64 dataVersion();
    // sqlitebackup.cpp: puts the rows of the backup file `file` (checked, holding `contents`) in
    // place of this database's, in tables made anew from the catalogue, under a Transaction of
    // the connection `connectionName`: data only, never the file's own schema. A backup whose
    // schema is the very one this program makes holds nothing but rows: its pages are copied
    // whole instead (restorePagesFrom), and the connection may be opened again meanwhile.
    void restoreFrom(const QString &connectionName, const QString &file, const BackupContents &contents);

    // A statement prepared on it and kept by its owner (sqlitestatement.cpp): finalized, and the
    // owner's pointer set null, when the connection closes, so that closing lets go of the file
    // at once rather than when the last owner goes.
    void holdStatement(sqlite3_stmt **statement) { m_held.push_back(statement); }
    void releaseStatement(sqlite3_stmt **statement) { std::erase(m_held, statement); }
    // Such an owner takes its statement from those kept, and gives it back when it goes: a data
    // set prepares its insert and update again after each reopening.
    sqlite3_stmt *takeKept(const QByteArray &sql) { return m_kept.take(sql); }
    void keep(QByteArray sql, sqlite3_stmt *statement) { m_kept.keep(std::move(sql), statement); }

    // The first column of every row of a statement without parameters.
    QStringList column(const char *sql);
    [[noreturn]] void fail(const QString &what = QString()) const;

    // The other programs on this machine that have the database file open, by name and process
    // number; one unnamed entry for a holder the system does not name. Asked with no connection of
    // this program open on the file.
    static QStringList otherHolders(const QString &path);

private:
    SqliteSession(QString name, sqlite3 *handle) : Session(std::move(name), Engine::SQLite), m_handle(handle) {}
    QStringList checkProblems(const char *pragma);
    // sqlitebackup.cpp: the page copy of restoreFrom; false, with nothing done, for a backup of
    // another schema or version, which has its rows copied.
    bool restorePagesFrom(const QString &connectionName, const QString &file, const BackupContents &contents);
    // Prepares (or takes kept), binds and steps one statement, handing it to `onRow` at each row.
    template <typename OnRow>
    // `changes` is told whether the statement writes.
    void step(const QString &sql, const QVariantList &params, OnRow &&onRow, bool *changes = nullptr);

    sqlite3 *m_handle = nullptr;
    KeptStatements m_kept;
    qint64 m_keptSchema = -1; // the schema version the kept statements' columns were told at
    std::optional<QStringList> m_tablesAtOpen; // read by open(), until asked for
    std::vector<int> m_pinned; // descriptors of the file's locks held a second time
    std::vector<sqlite3_stmt **> m_held;
    int m_bulkLoads = 0; // BulkLoad scopes open on the connection
    std::function<void(const QString &sql)> m_trace; // setStatementTrace's
};

Fault faultOfSqliteCode(int code);
// sqlitebackup.cpp: the engine's part of backups.
const EngineBackup &sqliteBackup();
EngineError sqliteError(sqlite3 *handle);

// lockwait.cpp: the engine's busy handler.
int busyWait(void *, int calls);

// filepins.cpp; the index's "in use" byte also tells restore who else holds the file.
constexpr off_t kIndexInUse = 128; // UNIX_SHM_DMS
void pinFiles(const QString &connection, const QString &path);
std::vector<int> unpinFiles(const QString &connection);

// sqlitecells.cpp: values of a stepped statement as the data layer reads them.
QVariant readSqliteValue(sqlite3_stmt *st, int i, schema::Type type);
QVariant readSqliteId(sqlite3_stmt *st);
QVariant readSqlitePlain(sqlite3_stmt *st, int i);
void addSqliteCell(RowBlock &block, sqlite3_stmt *st, int i, schema::Type type);
int sqliteDeclaredType(const char *declared);
int bindSqliteParameter(sqlite3_stmt *st, int at, const QVariant &v);

} // namespace data::db
