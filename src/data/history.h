#pragma once
// The history of changes: who (the operator's role and the desk), when, which row of which table,
// and the values before and after. The data layer writes an entry in the same transaction as the
// change it records; the program never edits one. The role reaches it through setRole(), which the
// login and the operator switch call; the data layer never asks the windows.

#include "data/database.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

namespace data::history {

inline const QString kTable = QStringLiteral("history");
inline const QString kAdded = QStringLiteral("新增");
inline const QString kChanged = QStringLiteral("修改");
inline const QString kDeleted = QStringLiteral("删除");
// A deal taken back by the administrator (with its contract row and its share of the statistics).
inline const QString kCancelled = QStringLiteral("作废");
// The roles as the history names them: as the program names the operators. Entries written
// before the administrator had its full name read with it (entriesOf, latestOf).
inline const QString kAdministrator = QStringLiteral("系统管理员");
inline const QString kOrdinaryUser = QStringLiteral("普通用户");
inline const QString kCommand = QStringLiteral("agencydb");

// The operator's role written with each entry of this program from now on.
void setRole(const QString &role);
QString role();
// This desk: the host name and the program with its process id ("desk-b/agency[4711]").
QString desk();

struct Entry {
    qint64 number = 0;
    QString time;  // ISO text with seconds (local time)
    QString role;
    QString desk;
    QString table;
    QString key;
    QString kind;  // kAdded, kChanged, kDeleted or kCancelled
    QJsonObject before;
    QJsonObject after;
};

// Whether an entry of that kind took its row out of its table (deleted or cancelled).
bool isRemoval(const QString &kind);

// The values of a row of the table as a JSON object, column → value (numbers, flags, dates as
// yyyy-MM-dd, text, null). With `only`, just the columns whose index it holds.
QJsonObject valuesOf(const schema::Table &table, const QVector<QVariant> &values, const QList<int> &only = {});
// A row's values back from such an object, in the column order of the table (absent columns null).
QVector<QVariant> rowOf(const schema::Table &table, const QJsonObject &values);

// Writes one entry on that connection, inside whatever transaction is open there.
void record(const db::Connection &db, const QString &table, const QString &key, const QString &kind,
            const QJsonObject &before, const QJsonObject &after);
// Writes an entry for rows stored in bulk: how many and the range of their keys.
void recordBulk(const db::Connection &db, const QString &table, qint64 rows, const QString &firstKey,
                const QString &lastKey);

// The entries of one row, oldest first.
QList<Entry> entriesOf(const db::Connection &db, const QString &table, const QString &key);
// The newest entry of one row.
std::optional<Entry> latestOf(const db::Connection &db, const QString &table, const QString &key);
// The rows of a table deleted (or cancelled) and not stored again since: the entry of each
// removal, newest first. The table's key must be a whole number (every tracked table's is).
QList<Entry> deletedRows(const db::Connection &db, const QString &table);
// deletedRows() of `house`.
QList<Entry> deletedListings(const db::Connection &db);

// The columns an entry changed, in the table's order: "列：旧 → 新", in the plain forms of
// shownValue() (the history window and `agencydb history` show each column's own text form, one
// line per field: ui/historydialog.h).
QStringList changes(const Entry &entry);
// The value of an entry as the operator reads it, without its column's text form.
QString shownValue(const QJsonValue &value);
// "2026/12/25 14:03" for an entry's ISO time.
QString shownTime(const QString &isoTime);
// "2026/12/25 14:03:07": the same with its seconds, for a list of entries.
QString shownTimeWithSeconds(const QString &isoTime);
// A desk as the operator reads it: "desk-b（中介管理系统）" for "desk-b/agency[4711]",
// "desk-b（agencydb 命令）" for the admin command; any other program by its name.
QString shownDesk(const QString &desk);

// The rows that are part of a row (schema::Table::partOf: a listing's photos) stay while the
// history can bring the row back. Called in the transaction that deletes the row, before it is
// deleted: they wait under the negated key, out of every reader's way, where the engine's own
// deletion of the row's parts does not find them. restoreRow takes them back with their
// order and cover; pruneBefore drops those whose row's deletion it removed.
void keepParts(const db::Connection &db, const schema::Table &table, qint64 key);

// What has to come back with a row besides its values, in the same transaction: called with the
// connection, the entry of the row's removal and the row's values as they are stored again.
using RestoreAlongside = std::function<void(const db::Connection &db, const Entry &removal, const QVector<QVariant> &row)>;

// Brings a deleted row of a tracked table back whole, under its own key, with every column as it
// was before it was taken out and with its parts (a listing's photos), in one transaction on that
// connection; the return is recorded as 新增. DataError when the row is there, or no removal of it
// is recorded.
void restoreRow(const QString &connectionName, const QString &table, qint64 key, const RestoreAlongside &alongside = {});
// restoreRow() of a listing.
void restoreListing(const QString &connectionName, qint64 number);
// Removes the entries older than that day, and the parts of deleted rows that no entry left can
// bring back; how many entries.
qint64 pruneBefore(const QString &connectionName, const QDate &day);

} // namespace data::history
