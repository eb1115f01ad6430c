#pragma once
// The data layer's own reach beneath Qt's drivers, shared by its files (never included outside
// src/data): the engines' raw handles, the SQLite statements kept prepared, lock waits and file
// pins, engine errors raised as DatabaseError, and the pieces the row readers share.

#include "data/database.h"

#include <QByteArray>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>
#include <sys/types.h>
#include <vector>

namespace data::db {

// connection.cpp: the drivers' own handles (null on the other engine), and the open transactions.
sqlite3 *sqliteHandle(const QSqlDatabase &db);
PGconn *serverHandle(const QSqlDatabase &db);
void closeKeeping(QSqlDatabase &db);
QStringList sqliteColumn(sqlite3 *handle, const char *sql);
extern std::map<QString, int> transactionDepth; // connection name -> open Transactions

// keptstatements.cpp
sqlite3_stmt *takeStatement(sqlite3 *handle, const QByteArray &sql);
void keepStatement(sqlite3 *handle, QByteArray sql, sqlite3_stmt *st);
void dropKeptStatements(sqlite3 *handle);

// lockwait.cpp
int busyWait(void *, int calls);

// filepins.cpp; the index's "in use" byte also tells restore who else holds the file.
constexpr off_t kIndexInUse = 128; // UNIX_SHM_DMS
void pinFiles(const QString &connection, const QString &path);
std::vector<int> unpinFiles(const QString &connection);

// faults.cpp
QString faultSentence(Fault fault);
Fault faultOfSqliteCode(int code);
Fault faultOfConnecting(const QString &text);
QString engineText(const QSqlError &error);
QString faultMessage(Fault fault, const QString &detail, const QString &what);
[[noreturn]] void failSqlite(sqlite3 *handle, const QString &what = QString());
[[noreturn]] void failServer(PGconn *conn, PGresult *result);
[[noreturn]] void failServer(const QSqlDatabase &db, PGconn *conn, PGresult *result);

// rows.cpp
QVariant readSqliteId(sqlite3_stmt *st);
QDate isoDateAt(const char *b, qsizetype n);
bool isoDateTo(const QDate &date, char (&out)[10]);

// serverrows.cpp
QByteArray serverStatement(const QString &sql, const QStringList &inPlace = {});
QVariant serverValue(Oid type, const char *text, int size);
// Whether a result column of this server type is one that serverValue() and setServerCell() read;
// whether it is text.
bool isServerDecoded(Oid type);
bool isServerText(Oid type);
// A cell of the text of a value (not null) of server type `stored`, set in place: the plain forms
// where the column's type and the server's agree, and otherwise the value the driver's read and
// Dialect::fromStore would give. A text cell's bytes are written at *textAt, which moves on past
// them, and *textOffset (their offset in the block) with it.
void setServerCell(RowBlock &block, RowBlock::Cell &cell, const char *text, int size, schema::Type type, Oid stored,
                   char **textAt, quint32 *textOffset);
// The texts of a statement's values as the server reads them, and the pointers libpq takes (null
// for no value). DataError for a text holding a NUL, which no parameter can carry.
struct ServerParameters {
    std::vector<QByteArray> texts;
    std::vector<const char *> values;

    explicit ServerParameters(const QVariantList &params);
    int count() const { return int(values.size()); }
};
PGconn *readyServer(const QSqlDatabase &db);
int serverMetaType(Oid type);
bool readServerBlock(const QSqlDatabase &db, const QString &sql, const QVariantList &params,
                     const QList<schema::Type> &types, bool withId, RowBlock &block);
void forEachServerRow(const QSqlDatabase &db, PGconn *conn, const QString &sql, const QVariantList &params,
                      const QList<schema::Type> &types, bool withId, const std::function<bool(FetchedRow &)> &visit);

// servercopy.cpp: a whole result in blocks of at most `rows` rows read through one
// COPY (…) TO STDOUT, each cell as readServerBlock makes it; false, with nothing read, where the
// rows must be read otherwise (the connection is not idle, or a column is of a type whose value
// only the driver makes).
bool copyOutBlocks(const QSqlDatabase &db, const QString &sql, const QVariantList &params,
                   const QList<schema::Type> &types, int rows, const std::function<bool(RowBlock &)> &visit);

} // namespace data::db
