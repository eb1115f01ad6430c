#pragma once
// The database the alias `agencydb` names, reached under connection names of the callers' own,
// and the small set of engine differences (SQLite embedded, PostgreSQL server).
//
// Threading: the data layer is used from the GUI thread only: connections, statements, data sets,
// transactions and their bookkeeping hold no locks and must not be reached from another thread.
// Work on other threads (the import's workers, the export's line formatting) only turns text into
// values or values into text; what they make is stored or written by the GUI thread. The one
// exception is a WorkerConnection (workerconnection.h), which a worker thread opens, reads through
// and closes by itself, apart from everything above.

#include "common/dataerror.h"
#include "data/rowblock.h"
#include "data/schema.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QMap>
#include <QVector>
#include <functional>
#include <memory>
#include <utility>

namespace data {

enum class Engine { SQLite, PostgreSQL };

// Where the alias points. Parsed from the environment variable AGENCYDB:
//   unset                        -> $XDG_DATA_HOME/agency/agencydb.sqlite3
//   sqlite:/path/file.sqlite3    -> that file
//   /path/file.sqlite3           -> that file
//   postgresql://user@host:port/name -> a PostgreSQL database (password from ~/.pgpass or PGPASSWORD)
struct Alias {
    Engine engine = Engine::SQLite;
    QString path;     // SQLite file
    QString host;     // PostgreSQL
    int port = -1;
    QString user;
    QString password; // never shown
    QString database;

    static Alias fromEnvironment();
    static Alias parse(const QString &text);
    // A description for messages: the file, or user@host/db without the password.
    QString describe() const;
};

// The engine differences the data layer needs: everything that differs between the embedded
// engine and the server is decided here.
class Dialect {
public:
    explicit Dialect(Engine engine) : m_engine(engine) {}
    Engine engine() const { return m_engine; }

    // Column type in CREATE TABLE; the key column carries its key clause. Text columns compare
    // in code point order on both engines (SQLite's own order), whatever the server's locale.
    QString columnDdl(const schema::Column &column, bool isKey) const;
    // The row identity that orders and addresses rows of a table without a key: SQLite's rowid,
    // or on the server a hidden numbered column of its own (the server's physical row address
    // moves with every update, so it cannot keep a row's place).
    QString rowId() const;
    // The clause that gives a table without a key its hidden row number in CREATE TABLE (after
    // the catalogue's columns), or empty where the engine has one of its own.
    QString rowIdDdl() const;
    // Whether a result column is the hidden row number, which is no column of the catalogue.
    static bool isRowIdColumn(const QString &name);
    // The hidden version of a tracked table's rows (schema::Table::tracked), which every update
    // raises; no column of the catalogue either. It stands after the catalogue's columns.
    static QString versionColumn();
    // Whether a result column is one of the hidden ones: the row number, the version or a
    // derived column (schema::Derived).
    static bool isHiddenColumn(const QString &name) { return isRowIdColumn(name) || name == versionColumn() || schema::isDerivedColumn(name); }
    // " RETURNING expr" where the engine names an inserted row's identity that way; SQLite tells
    // it itself (its RETURNING would build a temporary table for every row).
    QString returning(const QString &idExpression) const;
    // An ORDER BY term: nulls come first in ascending order on both engines, as SQLite sorts.
    QString orderTerm(const QString &expression, bool descending = false) const;
    // Whether a failed statement spoils the transaction it runs in (the server's way); a row that
    // may fail inside a longer transaction then runs inside a savepoint.
    bool failureAbortsTransaction() const { return m_engine == Engine::PostgreSQL; }
    // Whether many rows for a table go to the engine together, in one COPY of the server's text
    // format (db::copyIn), rather than as one prepared insert each: on the server every statement
    // is a round trip, while the embedded engine's inserts cost no more than its own import.
    bool copiesRows() const { return m_engine == Engine::PostgreSQL; }
    // A value in the form the engine stores for the column type, and back.
    QVariant toStore(schema::Type type, const QVariant &value) const;
    QVariant fromStore(schema::Type type, const QVariant &stored) const;

    // The dialect of the alias's database, which every connection of the program reaches: for
    // statements built before a connection is at hand.
    static Dialect ofAlias();
    // Text conditions, one rule on both engines: the Latin letters A to Z match without regard to
    // case, every other character only itself (the embedded engine's LIKE folds just those
    // letters, and so does the server's ILIKE on the catalogue's text, which is ordered by code
    // point). Every search that finds a text inside another builds its condition here.
    //   contains: the text of `expression` holds the text given to containsPattern(), whose
    //   result is bound to `parameter` (a name without its colon).
    QString contains(const QString &expression, const QString &parameter) const;
    //   containedIn: the text bound to `parameter`, as it stands, holds the text of `expression`
    //   (its own % _ and \ taken literally); an empty `expression` is held by any text, a null
    //   one by none.
    QString containedIn(const QString &parameter, const QString &expression) const;
    // The value to bind for contains(): `text` anywhere, its own % _ and \ taken literally.
    static QString containsPattern(const QString &text);

private:
    Engine m_engine;
};

// What is wrong with the database itself, as opposed to a value or a file being read.
enum class Fault {
    Other,        // an engine error of no kind below
    Missing,      // the database file does not exist
    NoTables,     // the database exists and is empty
    OtherSchema,  // the database holds tables of another program
    Incomplete,   // some of the system's tables are missing
    CantOpen,     // the engine cannot open the file
    ReadOnly,     // the file or its directory cannot be written
    Locked,       // another program holds the database
    Full,         // the disk or the database is full
    Damaged,      // the file is damaged
    NotADatabase, // the file is no database
    DiskError,    // the system reported an input/output error
    NoServer,     // the database server cannot be reached
    BadLogin,     // the server refuses the user or its password
    Lost,         // the connection to the server broke off (the server restarted)
    NewerSchema,  // the tables are of a later version than this program knows
    OlderSchema,  // the tables are of an earlier version: agencydb upgrade brings them up
    NoRight,      // the server user may not do what was asked (create a database)
};

// A DataError raised by the database or its file: the message is one Chinese sentence with the
// engine's own text as detail. Callers that tell a bad value from a database fault (an import
// names the line of a bad value, never of a database fault) catch this one first.
class DatabaseError : public common::DataError {
public:
    DatabaseError(Fault fault, const QString &message) : DataError(message), m_fault(fault) {}
    Fault fault() const noexcept { return m_fault; }

private:
    Fault m_fault;
};

namespace db {

class Session;

// An open connection to the database, under a name of its caller's own, as db::connect() hands it
// out. Copies share the one connection of that name, which the engine's own client library holds
// (SQLite's C interface, the server's libpq). Once it is closed (db::disconnect) a copy still held
// is refused with a DatabaseError, never used.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    bool isValid() const { return m_session != nullptr; }
    bool isOpen() const;
    QString connectionName() const;
    Engine engine() const;

private:
    friend Session &sessionOf(const Connection &connection);
    std::shared_ptr<Session> m_session;
};

// An engine's report of a failed statement: its text, its code (SQLite's result code as a number,
// the server's five-character SQLSTATE; empty when it gave none), and the fault the engine knows
// that code for (Other where the text alone may tell, see faultOf).
struct EngineError {
    QString text;
    QString code;
    Fault fault = Fault::Other;
};

// Opens (once) the connection of that name to the alias's database. The database must exist, be
// writable and hold the system's tables; otherwise DatabaseError saying which of these fails.
Connection connect(const QString &connectionName);
// Opens a connection for creating the database: an SQLite file is created if missing.
Connection connectForCreate(const QString &connectionName);
// The connection of that name as it was last opened, without opening it: invalid when there is none.
Connection connection(const QString &connectionName);
// An open connection of the program, any of them (all reach the alias's database); invalid when
// none is open.
Connection anyOpenConnection();
// The engine of the alias's database for the operator: its name, and its version while a
// connection is open ("SQLite 3.40.1", "PostgreSQL 15.5").
QString engineDescription();
// Hands each statement that the open connection of that name runs from now on to `trace`, with its
// values written in as literals, as the engine's own shell (sqlite3, psql) would run the same; an
// empty function ends it. For the benchmarks, which time those tools on the program's statements.
void setStatementTrace(const QString &connectionName, std::function<void(const QString &sql)> trace);
void disconnect(const QString &connectionName);
void disconnectAll();
// Counts the times the connection of that name was opened. What was prepared on a connection
// (a data set's statements) belongs to one opening of it and is dropped when this moves on.
quint64 generation(const QString &connectionName);
// Whether the server connection of that name is known to be broken (its server restarted or went
// away): the next use opens it again. Never true on the embedded engine.
bool isBroken(const Connection &db);
// DatabaseError (Fault::Lost) when the connection is broken: the data layer asks this before it
// hands the engine any work, so that the operator is told the connection was lost.
void requireConnection(const Connection &db);
// Whether a Transaction is open on the connection of that name.
bool inTransaction(const QString &connectionName);

Dialect dialect(const Connection &db);

// The tables of the database, as its engine lists them (its own catalogue left out).
QStringList tables(const Connection &db);
// An identifier in double quotes, as both engines read one (a name already in quotes stays so).
QString quoteIdentifier(const QString &identifier);
// True when the database holds the system's tables.
bool hasTables(const Connection &db);
// Creates all tables and indexes of the current version and records that version. DataError on
// failure.
void createTables(Connection &db);
// Runs a statement of the data layer's own; DataError on failure.
void run(Connection &db, const QString &sql);

// The error of the engine for the operator: for the common engine faults (locked, read-only, full,
// damaged, not a database, cannot open, disk error) one Chinese sentence with the engine's text in
// brackets; otherwise the engine's text.
QString errorText(const EngineError &error);
// The same for a text of the engine or the system alone ("database is locked", "No such file or
// directory", "Permission denied", ...), e.g. QFile::errorString().
QString errorText(const QString &engineOrSystemText);
// Which fault an engine error is.
Fault faultOf(const EngineError &error);

// Runs the engine's own integrity check (SQLite); the engine's findings, empty when the database
// is sound. Other engines keep their files themselves: always empty.
QStringList integrityProblems(const Connection &db);

// Called while a statement waits for a lock that another program holds: first after a moment,
// then about every tenth of a second, with the milliseconds waited so far. Returning false stops
// the wait (the statement then fails as locked); the wait ends by itself after 10 seconds. The
// observer runs inside the engine's call (on the GUI thread, as all of the data layer): it may
// show that the program waits, but must not use a database connection.
using WaitObserver = std::function<bool(int waitedMs)>;
void setWaitObserver(WaitObserver observer);

// A result column of a statement: its name, and the type of its values as db::execute reads them
// (QMetaType::UnknownType where the engine says none, as for an expression).
struct ResultColumn {
    QString name;
    int type = 0;
};
// The result columns of a SELECT with positional parameters. On SQLite they come from the
// statement prepared (not run), and kept prepared; on the server from the statement run with
// LIMIT 0, its values sent apart from its text.
QList<ResultColumn> resultColumns(const Connection &db, const QString &sql, const QVariantList &params);

// The rows of a short statement's result (a count, a key or two), read at once: next() moves to the
// next row (the first at the first call), value() reads a column of it.
class Rows {
public:
    Rows() = default;
    Rows(QVector<QVector<QVariant>> rows, qint64 affected) : m_rows(std::move(rows)), m_affected(affected) {}
    bool next() { return ++m_at < m_rows.size(); }
    QVariant value(int column) const { return m_at >= 0 && m_at < m_rows.size() ? m_rows[m_at].value(column) : QVariant(); }
    // The rows an INSERT, UPDATE or DELETE changed.
    qint64 affected() const { return m_affected; }

private:
    QVector<QVector<QVariant>> m_rows;
    qint64 m_affected = 0;
    qsizetype m_at = -1;
};
// The parameters of the statements below are given typed, the same on both engines: integers,
// double, bool, QDate, QString, QByteArray, or a null QVariant. Each engine binds them in the form
// it stores for the column (the embedded engine a flag as 1 or 0 and a date as its ISO text
// yyyy-MM-dd), so a caller never converts a value for the engine (statements of a catalogue
// table's rows: tablerows.h).
//
// Runs a statement with positional parameters ('?') and returns its rows: integers as qint64 (on
// the server as the column's width gives them), numbers as double, flags as bool, the server's
// dates as QDate, text as QString, null as a null QVariant. On the server the values are sent
// apart from the statement's text. DataError on failure.
Rows execute(const Connection &db, const QString &sql, const QVariantList &params);

// Runs a SELECT with positional parameters ('?') and reads its rows, each value converted to the
// given column type as Dialect::fromStore does. With `withId` the first result column is the row
// identity and `types` describe the columns after it. A grid page costs little more than the
// engine's own work. On the server the values are sent
// apart from the statement's text, never spliced into it; a value holding a NUL, which no
// parameter can carry, is refused. DataError on failure.
QVector<FetchedRow> fetchRows(const Connection &db, const QString &sql, const QVariantList &params,
                              const QList<schema::Type> &types, bool withId);
// The same rows kept as a RowBlock, each value converted only when it is read.
RowBlock fetchBlock(const Connection &db, const QString &sql, const QVariantList &params,
                    const QList<schema::Type> &types, bool withId);
// The same, handing each row to `visit` as it is read instead of keeping them; returning false
// stops the reading.
void forEachRow(const Connection &db, const QString &sql, const QVariantList &params,
                const QList<schema::Type> &types, bool withId, const std::function<bool(FetchedRow &row)> &visit);
// The same rows in blocks of at most `rows` rows kept as read (see fetchBlock), for writing a whole
// result out: `visit` may keep the block (move it away); returning false stops the reading. On the
// server the whole result comes in one COPY out when its values are plain numbers or codes: COPY
// takes no parameters, so those stand in its text, in the connection's own quoting. Any other value
// is bound, and the rows are read as forEachRow reads them.
void forEachBlock(const Connection &db, const QString &sql, const QVariantList &params,
                  const QList<schema::Type> &types, int rows, const std::function<bool(RowBlock &block)> &visit);

// A statement prepared once and run many times with positional parameters ('?'), for storing
// rows. Values are given typed (integer, double, bool, QDate, QString or null) and bound in the
// engine's stored form. On SQLite storing many rows (an import) stays
// close to the engine's own speed; on the server the values travel apart from the
// statement's text, as parameters, never spliced into it. A text holding a NUL character, which
// neither engine keeps as text, is refused (DataError) when it is bound.
class Statement {
public:
    // DataError when it does not prepare (on the server, where it is sent with its values, when
    // it runs).
    Statement(const Connection &db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, schema::Type type, const QVariant &value); // index from 0
    // The value of a batch's cell, as bind() takes the same value typed. A text is bound without a
    // copy: the batch must stay as it is until the statement has run.
    void bind(int index, schema::Type type, const RowBlock &rows, int row, int column);
    // Runs it; the first column of its first result row (a RETURNING clause), or nothing.
    QVariant exec();
    qint64 rowsAffected() const;
    QVariant lastInsertId() const;

private:
    std::unique_ptr<class PreparedStatement> d;
};

} // namespace db

// Rolls back unless committed; a store error in between leaves nothing half done.
class Transaction {
public:
    explicit Transaction(const QString &connectionName);
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Runs `callback` whenever a transaction on the connection of that name (an empty name: on any
    // connection) ends, with whether its writes were stored: true after a commit, false after a
    // rollback, a commit the engine refused or a connection that broke off. The callback runs after
    // the engine's end of the transaction and must not throw. It stays subscribed while the
    // returned handle lives.
    using EndCallback = std::function<void(bool stored)>;
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription();
        Subscription(Subscription &&other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
        Subscription &operator=(Subscription &&other) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;

    private:
        friend class Transaction;
        explicit Subscription(quint64 id) : m_id(id) {}
        quint64 m_id = 0;
    };
    [[nodiscard]] static Subscription onEnd(const QString &connectionName, EndCallback callback);

private:
    void ended(bool stored) const;

    QString m_connection;
    bool m_active = false;
};

// While it lives, the connection of that name stores many rows (an import, the demonstration
// office): the engine keeps more of the database in memory then, and gives it back after.
class BulkLoad {
public:
    explicit BulkLoad(const QString &connectionName);
    ~BulkLoad();
    BulkLoad(const BulkLoad &) = delete;
    BulkLoad &operator=(const BulkLoad &) = delete;

private:
    db::Connection m_db;
};

// Keeps one statement's failure from spoiling the transaction it runs in: on the server, inside a
// Transaction, it sets a savepoint that release() lets go and that a failure (the guard going
// without release) rolls back to, so the rows stored before stay in the transaction, as they do on
// the embedded engine by itself. Elsewhere it does nothing.
class StatementGuard {
public:
    StatementGuard(db::Connection &db, const QString &connectionName);
    ~StatementGuard();
    void release();
    StatementGuard(const StatementGuard &) = delete;
    StatementGuard &operator=(const StatementGuard &) = delete;

private:
    db::Connection m_db;
    bool m_set = false;
};

} // namespace data
