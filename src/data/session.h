#pragma once
// What an engine provides the data layer (never included outside src/data): one open connection
// through the engine's own client library, and the statements prepared on it. Each engine has one
// implementation in a folder of its own (sqlite/, postgresql/); everything the engines do
// differently is there or in Dialect. The faults' sentences the engines share are here too.

#include "data/database.h"
#include "data/backup.h"
#include "data/datainternal.h"
#include "data/version.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>

namespace data::db {

// A statement prepared once on a connection and run many times (db::Statement's engine side).
class PreparedStatement {
public:
    virtual ~PreparedStatement() = default;
    virtual void bind(int index, schema::Type type, const QVariant &value) = 0;
    virtual void bind(int index, schema::Type type, const RowBlock &rows, int row, int column) = 0;
    virtual QVariant exec() = 0;
    virtual qint64 rowsAffected() const = 0;
    virtual QVariant lastInsertId() const = 0;
};

// What tells the program of another program's commits to its database, as the engine tells them,
// and of the database being replaced under it (data::ChangeWatcher's engine side). It runs on the
// GUI thread's event loop, from the moment it is made until it goes, and calls back from there.
class ChangeFeed {
public:
    struct Events {
        // Rows of these tables were committed by another program; an empty list: of any table.
        std::function<void(const QStringList &tables)> changed;
        // The database is no longer the one the program opened (a restore, a file copied over it).
        std::function<void()> replaced;
    };
    virtual ~ChangeFeed() = default;
    // Whether the replaced database may be opened now, the program's own connections closed:
    // the embedded engine waits (a few seconds at most) until no program holds the file that was
    // replaced, whose journal beside the new one would otherwise be read into it.
    virtual bool readyToReopen() { return true; }
    // The program has opened the database again: what the feed knows of it starts afresh.
    virtual void reopened() = 0;
};

// The channel on which the server's tables notify of committed changes, with the table's name
// (catalogue::changeNotices).
inline constexpr const char *kChangeChannel = "agency_changes";

// One open connection of an engine, under the name its callers gave it.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(QString name, Engine engine) : m_name(std::move(name)), m_engine(engine) {}
    virtual ~Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const QString &name() const { return m_name; }
    Engine engine() const { return m_engine; }
    Dialect dialect() const { return Dialect(m_engine); }
    Connection connection() { return Connection(shared_from_this()); }

    // The engine's name and version, for the operator.
    virtual QString engineDescription() const = 0;
    virtual bool isOpen() const = 0;
    // Finalizes what was prepared on it and closes it; what still holds a statement of it gets
    // errors from then on, never a crash.
    virtual void close() = 0;
    // Whether the connection broke off (the server went away); never on the embedded engine.
    virtual bool isBroken() const { return false; }
    // DatabaseError when the connection is closed or broken: asked before any work is handed to it.
    void require() const;

    // The tables of the database (the engine's own catalogue tables left out) and the columns of
    // one of them, in table order.
    virtual QStringList tables() = 0;
    virtual QStringList columns(const QString &table) = 0;
    // The tables as they were when the connection opened, for the checks of the opened database:
    // an engine that read them while opening gives that list, the first time it is asked.
    virtual QStringList tablesAtOpen() { return tables(); }

    virtual Rows execute(const QString &sql, const QVariantList &params) = 0;
    virtual QList<ResultColumn> resultColumns(const QString &sql, const QVariantList &params) = 0;
    virtual RowBlock fetchBlock(const QString &sql, const QVariantList &params, const QList<schema::Type> &types,
                                bool withId) = 0;
    virtual void forEachRow(const QString &sql, const QVariantList &params, const QList<schema::Type> &types,
                            bool withId, const std::function<bool(FetchedRow &)> &visit) = 0;
    virtual void forEachBlock(const QString &sql, const QVariantList &params, const QList<schema::Type> &types,
                              int rows, const std::function<bool(RowBlock &)> &visit) = 0;
    virtual std::unique_ptr<PreparedStatement> prepare(const QString &sql) = 0;
    // Many rows in one COPY (the server); false where the engine takes no such thing.
    virtual bool copyIn(const QByteArray &, const QByteArray &, bool, QString * = nullptr) { return false; }

    // Transactions: BEGIN as the engine waits best for other programs' writes, and their end.
    virtual void begin() = 0;
    virtual bool commit(EngineError *error) = 0;
    virtual void rollback() = 0;

    // Many rows are being stored on this connection (an import, the demonstration office) while
    // `on`: the engine may keep more of the database in memory meanwhile. Calls nest.
    virtual void setBulkLoad(bool on) { (void)on; }

    // Each statement run on it from now on handed to `trace` as the engine's own shell would run
    // it, its values written in as literals; an empty function ends the trace (setStatementTrace).
    virtual void setStatementTrace(std::function<void(const QString &sql)> trace) = 0;

    // The engine's own integrity check; its findings, empty when the database is sound.
    virtual QStringList integrityProblems() { return {}; }
    // A copy of the whole database written to `file` (which exists, empty, with the office files'
    // mode), with the rows of each of the system's tables counted in the same snapshot.
    virtual QMap<QString, qint64> backupTo(const QString &file) = 0;

    // A feed of the commits of other programs to this database, for the connection of this
    // session's name (asked anew by its name, so it outlives this session when the connection
    // is opened again).
    virtual std::unique_ptr<ChangeFeed> watchChanges(ChangeFeed::Events events) = 0;

private:
    QString m_name;
    Engine m_engine;
};

// What a backup file holds, read from the file itself.
struct BackupContents {
    version::Layout layout;
    QMap<QString, qint64> rows; // the system's tables
};

// An engine's own part of backups and restores (backup.cpp does the rest, the same on both
// engines): what its backup files are, reading one, who else holds its database, and putting a
// backup in place of the database. The copy itself is Session::backupTo.
class EngineBackup {
public:
    virtual ~EngineBackup() = default;
    virtual BackupFileKind fileKind() const = 0;
    // Reads a backup file of the engine (which exists) and refuses it (DataError, naming it as
    // `subject`) unless it is sound and this program's database at a version this program reads;
    // the other engine's backup is said to be one.
    virtual BackupContents read(const QString &file, const QString &subject) const = 0;
    // The file the alias's database is, which a restore makes (empty, with the office files'
    // mode) when it does not exist; empty where the database is no file of the program's.
    virtual QString databaseFile(const Alias &) const { return {}; }
    // The other programs that have the database open, asked before a restore opens it, and once
    // it is open on `db` (no other connection of this program open on it).
    virtual QStringList holdersBeforeOpening(const Alias &) const { return {}; }
    virtual QStringList holdersOnceOpen(const Connection &) const { return {}; }
    // Puts the backup's database in place of the database of the connection `connectionName`,
    // open as `db` and checked: the connection may be closed and opened again meanwhile, and is
    // closed or open at the end.
    virtual void restore(const QString &connectionName, Connection &db, const QString &file,
                         const BackupContents &contents) const = 0;
};

// connection.cpp: the engine's part of backups.
const EngineBackup &engineBackup(Engine engine);

// backup.cpp: what a restore does the same on both engines, inside the engine's transaction, once
// the program's tables are gone from the database: the catalogue's tables that the backup holds
// made from the catalogue, empty, with their indexes when `withIndexes` (the embedded engine,
// whose copy of a whole table into one alike takes its index entries as they are) and without
// triggers; returned, for the engine to copy the backup's rows into ...
QList<const schema::Table *> makeRestoredTables(Connection &db, const BackupContents &contents, bool withIndexes);
// ... and, after the rows, the rest from the catalogue (their indexes unless made, their triggers)
// and the backup's version recorded.
void finishRestoredTables(Connection &db, const QList<const schema::Table *> &made, const BackupContents &contents, bool withIndexes);
// The refusal of rows that did not all come in: `copied` rows of the table where the checked
// backup holds `held`.
[[noreturn]] void failRestoredRows(const QString &table, qint64 copied, qint64 held);

// Rows handed to a visitor in blocks of at most `rows` rows as a reader fills them (the engines'
// forEachBlock).
class BlockSplitter {
public:
    BlockSplitter(int columns, int rows, const std::function<bool(RowBlock &)> &visit)
        : m_columns(columns), m_rows(rows), m_visit(visit)
    {
        m_block.start(columns, false);
    }
    RowBlock &block() { return m_block; }
    // After each row: a full block goes to the visitor. False once it has had enough.
    bool rowAdded()
    {
        if (m_block.size() < m_rows)
            return true;
        m_more = m_visit(m_block);
        m_block.start(m_columns, false);
        return m_more;
    }
    // The rows of the last block, unless the visitor had had enough.
    void finish()
    {
        if (m_more && !m_block.isEmpty())
            m_visit(m_block);
    }

private:
    int m_columns, m_rows;
    const std::function<bool(RowBlock &)> &m_visit;
    RowBlock m_block;
    bool m_more = true;
};

// The session behind a connection; DatabaseError when the connection is no longer open.
Session &sessionOf(const Connection &connection);

// connection.cpp: open Transactions per connection name.
extern std::map<QString, int> transactionDepth;

// faults.cpp: the sentences of the faults, and an engine error raised as DatabaseError.
QString faultSentence(Fault fault);
Fault faultOfConnecting(const QString &text);
QString faultMessage(Fault fault, const QString &detail, const QString &what);
[[noreturn]] void fail(const EngineError &error, const QString &what = QString());

// rows.cpp: dates in the ISO form both engines store (yyyy-MM-dd), read and written in place.
QDate isoDateAt(const char *b, qsizetype n);
bool isoDateTo(const QDate &date, char (&out)[10]);

// The text the engines refuse in a value.
QString nulTextRefused();

} // namespace data::db
