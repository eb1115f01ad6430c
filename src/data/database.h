#pragma once
// The database the alias `agencydb` names, reached under connection names of the callers' own,
// and the small set of engine differences (SQLite embedded, PostgreSQL server).

#include "data/schema.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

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

// The engine differences the data layer needs.
class Dialect {
public:
    explicit Dialect(Engine engine) : m_engine(engine) {}
    Engine engine() const { return m_engine; }

    // Column type in CREATE TABLE; the key column carries its key clause.
    QString columnDdl(const schema::Column &column, bool isKey) const;
    // The hidden row identity that orders and addresses rows of a table without a key.
    QString rowId() const;
    // A value in the form the engine stores for the column type, and back.
    QVariant toStore(schema::Type type, const QVariant &value) const;
    QVariant fromStore(schema::Type type, const QVariant &stored) const;

private:
    Engine m_engine;
};

// One row read by db::fetchRows: the row's identity (when asked for) and its typed values.
struct FetchedRow {
    QVariant id;
    QVector<QVariant> values;
};

namespace db {

// Opens (once) the connection of that name to the alias's database. The database must exist and
// hold the tables; otherwise DataError with a message for the operator.
QSqlDatabase connect(const QString &connectionName);
// Opens a connection for creating the database: an SQLite file is created if missing.
QSqlDatabase connectForCreate(const QString &connectionName);
void disconnect(const QString &connectionName);
void disconnectAll();

Dialect dialect(const QSqlDatabase &db);
QString quote(const QSqlDatabase &db, const QString &identifier);

// True when the database holds the system's tables.
bool hasTables(const QSqlDatabase &db);
// Creates all tables and indexes. DataError on failure.
void createTables(QSqlDatabase &db);

// The error text of the driver for the operator.
QString errorText(const QSqlError &error);

// Runs a SELECT with positional parameters ('?') and reads its rows, each value converted to the
// given column type as Dialect::fromStore does. With `withId` the first result column is the row
// identity and `types` describe the columns after it. On SQLite the driver's own handle is read
// directly: a grid page then costs little more than the engine's own work. DataError on failure.
QVector<FetchedRow> fetchRows(const QSqlDatabase &db, const QString &sql, const QVariantList &params,
                              const QList<schema::Type> &types, bool withId);
// The same, handing each row to `visit` as it is read instead of keeping them; returning false
// stops the reading.
void forEachRow(const QSqlDatabase &db, const QString &sql, const QVariantList &params,
                const QList<schema::Type> &types, bool withId, const std::function<bool(FetchedRow &row)> &visit);

// A statement prepared once and run many times with positional parameters ('?'), for storing
// rows. Values are given typed (integer, double, bool, QDate, QString or null) and bound in the
// engine's stored form. On SQLite it runs on the driver's own handle, which keeps storing many
// rows (an import) close to the engine's own speed.
class Statement {
public:
    Statement(const QSqlDatabase &db, const QString &sql); // DataError when it does not prepare
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, schema::Type type, const QVariant &value); // index from 0
    // Runs it; the first column of its first result row (a RETURNING clause), or nothing.
    QVariant exec();
    qint64 rowsAffected() const;
    QVariant lastInsertId() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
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

private:
    QString m_connection;
    bool m_active = false;
};

} // namespace data
