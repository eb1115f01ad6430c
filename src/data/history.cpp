/*
 * Keeps the change log of the tables and undoes deletions from it. record() turns a row's values
 * into compact JSON and inserts them with time, role and desk. The reading functions share one
 * SELECT through read(), which turns that JSON back into objects. restoreRow() rebuilds a deleted
 * row from the "before" object of its newest entry and brings back the part rows that keepParts()
 * parked under the negated key. pruneBefore() must therefore drop old entries and the parts they
 * held together. The ConflictError members at the end use the same entries to tell the operator
 * who got there first.
 */
#include "data/history.h"

#include "common/textforms.h"
#include "data/conflicterror.h"
#include "data/dataset.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <algorithm>

namespace data {

namespace history {

namespace {

// One role for the whole process, in a function's static so that it exists by its first use. It
// stays empty until setRole() is called, and record() then stores an empty role.
QString &currentRole()
{
    static QString role;
    return role;
}

const QString kListings = QStringLiteral("house");

QString q(const QString &identifier)
{
    return db::quoteIdentifier(identifier);
}

QString compact(const QJsonObject &values)
{
    return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

// SQL NULL, which record() writes for an empty object, comes back as an empty object. So does text
// that doesn't parse as a JSON object, so callers test isEmpty() and need no error path.
QJsonObject objectOf(const QVariant &text)
{
    if (text.isNull())
        return {};
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

// The column's declared type picks the JSON form, and valueOf() must reverse each case: a change
// to one needs the same change in the other, or restored rows differ from the deleted ones.
QJsonValue jsonOf(const schema::Column &c, const QVariant &v)
{
    using schema::Type;
    // Tested before the switch, because toLongLong() or toBool() of a null would record 0 or
    // false, and a restore would then store that in place of null.
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    switch (c.type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt: return QJsonValue(v.toLongLong());
    case Type::Float: return QJsonValue(v.toDouble());
    case Type::Boolean: return QJsonValue(v.toBool());
    case Type::Date: return QJsonValue(v.toDate().toString(Qt::ISODate));
    case Type::Text:
    case Type::Memo: return QJsonValue(v.toString());
    // Only a size text goes into the log, for example "2048 字节" for 2048 bytes, which keeps
    // entries small but can't be turned back into the bytes.
    case Type::Blob: return QJsonValue(QStringLiteral("%1 字节").arg(v.toByteArray().size()));
    }
    return QJsonValue(v.toString());
}

QVariant valueOf(const schema::Column &c, const QJsonValue &j)
{
    using schema::Type;
    // Undefined is what a QJsonObject gives for an absent key, so a column the entry doesn't
    // mention becomes null here, just like a recorded null.
    if (j.isNull() || j.isUndefined())
        return QVariant();
    switch (c.type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt: return qint64(j.toDouble());
    case Type::Float: return j.toDouble();
    case Type::Boolean: return j.toBool();
    case Type::Date: {
        const QDate d = QDate::fromString(j.toString(), Qt::ISODate);
        // Text that is no ISO date gives a null value, not an invalid QDate wrapped in a QVariant.
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case Type::Text:
    case Type::Memo: return j.toString();
    case Type::Blob: return QVariant(); // only their size was kept
    }
    return j.toString();
}

// The order of the columns is the order read() fetches them in, value(0) to value(8), so change
// both together. The first arg() call fills %1 to %9 in one pass and leaves %10, which the second
// call fills with the table name.
const QString kSelect = QStringLiteral("SELECT %1, %2, %3, %4, %5, %6, %7, %8, %9 FROM %10 ")
                            .arg(q(QStringLiteral("编号")), q(QStringLiteral("时间")), q(QStringLiteral("角色")), q(QStringLiteral("工作站")),
                                 q(QStringLiteral("数据表")), q(QStringLiteral("记录编号")), q(QStringLiteral("操作")),
                                 q(QStringLiteral("修改前")), q(QStringLiteral("修改后")))
                            .arg(q(kTable));

// `rest` is everything after the FROM clause: the condition, and the ORDER BY if the caller needs
// an order. Its question marks are filled from `params` in turn.
QList<Entry> read(const db::Connection &db, const QString &rest, const QVariantList &params)
{
    db::Rows rows = db::execute(db, kSelect + rest, params);
    QList<Entry> entries;
    while (rows.next()) {
        Entry e;
        e.number = rows.value(0).toLongLong();
        e.time = rows.value(1).toString();
        e.role = rows.value(2).toString();
        if (e.role == QStringLiteral("管理员"))
            e.role = kAdministrator; // as entries of earlier versions name the administrator
        e.desk = rows.value(3).toString();
        e.table = rows.value(4).toString();
        e.key = rows.value(5).toString();
        e.kind = rows.value(6).toString();
        e.before = objectOf(rows.value(7));
        e.after = objectOf(rows.value(8));
        entries << e;
    }
    return entries;
}

} // namespace

void setRole(const QString &role)
{
    currentRole() = role;
}

QString role()
{
    return currentRole();
}

// Built at the first call and kept, so every entry of this process carries the same desk. The
// executable's file name stands in when no application name is set. shownDesk() takes this form
// apart again, so the slash and the brackets must stay.
QString desk()
{
    static const QString name = [] {
        QString program = QCoreApplication::applicationName();
        if (program.isEmpty())
            program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        return QStringLiteral("%1/%2[%3]").arg(QSysInfo::machineHostName(), program).arg(QCoreApplication::applicationPid());
    }();
    return name;
}

// An empty `only` means all columns, not none: a caller with an empty list of changed columns gets
// the whole row. `values` runs parallel to table.columns, and a position past its end is recorded
// as null.
QJsonObject valuesOf(const schema::Table &table, const QVector<QVariant> &values, const QList<int> &only)
{
    QJsonObject o;
    for (int i = 0; i < table.columns.size(); ++i)
        if (only.isEmpty() || only.contains(i))
            o.insert(table.columns[i].name, jsonOf(table.columns[i], values.value(i)));
    return o;
}

QVector<QVariant> rowOf(const schema::Table &table, const QJsonObject &values)
{
    QVector<QVariant> row(table.columns.size());
    for (int i = 0; i < table.columns.size(); ++i)
        row[i] = valueOf(table.columns[i], values.value(table.columns[i].name));
    return row;
}

// An empty key and empty objects are stored as NULL, not as empty text. entriesOf() depends on
// this, as it finds the bulk entries by their NULL key.
void record(const db::Connection &db, const QString &table, const QString &key, const QString &kind,
            const QJsonObject &before, const QJsonObject &after)
{
    // Fixed-width ISO text, so comparing two times as text also compares them in time.
    // pruneBefore() relies on that.
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    db::execute(db,
                QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6, %7, %8, %9) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                    .arg(q(kTable), q(QStringLiteral("时间")), q(QStringLiteral("角色")), q(QStringLiteral("工作站")),
                         q(QStringLiteral("数据表")), q(QStringLiteral("记录编号")), q(QStringLiteral("操作")),
                         q(QStringLiteral("修改前")), q(QStringLiteral("修改后"))),
                {time, role(), desk(), table, key.isEmpty() ? QVariant() : QVariant(key), kind, before.isEmpty() ? QVariant() : QVariant(compact(before)),
                 after.isEmpty() ? QVariant() : QVariant(compact(after))});
}

void recordBulk(const db::Connection &db, const QString &table, qint64 rows, const QString &firstKey, const QString &lastKey)
{
    // One entry for the whole batch: its size and the range of its keys, not every row's values.
    QJsonObject after{{QStringLiteral("行数"), rows}};
    // Without a first key there is no range, and entriesOf() can't then link the batch to any row.
    // The keys are kept as strings, as entriesOf() reads them.
    if (!firstKey.isEmpty())
        after.insert(QStringLiteral("编号范围"), QJsonArray{firstKey, lastKey});
    record(db, table, QString(), kAdded, {}, after);
}

// Joins two kinds of entry: those written under the row's own key, and bulk entries whose range
// spans it. Key 57 thus also gets a batch with the range ["1", "500"], since 1 <= 57 <= 500. Only
// the range is tested, not whether the batch really stored that key.
QList<Entry> entriesOf(const db::Connection &db, const QString &table, const QString &key)
{
    QList<Entry> entries = read(db, QStringLiteral("WHERE %1 = ? AND %2 = ? ORDER BY %3").arg(q(QStringLiteral("数据表")), q(QStringLiteral("记录编号")), q(QStringLiteral("编号"))),
                                {table, key});
    // The rows stored in bulk whose keys' range holds the row's key.
    bool numeric = false;
    const qint64 n = key.toLongLong(&numeric);
    // A range can only be compared with a whole number, so a text key gets just its own entries.
    if (!numeric)
        return entries;
    for (const Entry &bulk : read(db, QStringLiteral("WHERE %1 = ? AND %2 IS NULL").arg(q(QStringLiteral("数据表")), q(QStringLiteral("记录编号"))), {table})) {
        const QJsonArray range = bulk.after.value(QStringLiteral("编号范围")).toArray();
        if (range.size() == 2 && range[0].toString().toLongLong() <= n && n <= range[1].toString().toLongLong())
            entries << bulk;
    }
    // The bulk entries were appended after the others; sorting by entry number puts them back in
    // the order of writing.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.number < b.number; });
    return entries;
}

// Looks only at entries with the row's own key. A row known just from a bulk entry gives nullopt,
// unlike in entriesOf().
std::optional<Entry> latestOf(const db::Connection &db, const QString &table, const QString &key)
{
    const QList<Entry> e = read(db, QStringLiteral("WHERE %1 = ? AND %2 = ? ORDER BY %3 DESC LIMIT 1")
                                        .arg(q(QStringLiteral("数据表")), q(QStringLiteral("记录编号")), q(QStringLiteral("编号"))),
                                {table, key});
    if (e.isEmpty())
        return std::nullopt;
    return e.first();
}

bool isRemoval(const QString &kind)
{
    return kind == kDeleted || kind == kCancelled;
}

QList<Entry> deletedRows(const db::Connection &db, const QString &table)
{
    // The newest entry of each row that was taken out, where the row is not there again.
    const schema::Table &t = schema::table(table);
    const QString entry = q(QStringLiteral("编号")), tableColumn = q(QStringLiteral("数据表")), key = q(QStringLiteral("记录编号")),
                  kind = q(QStringLiteral("操作"));
    // The MAX subquery picks the newest entry of each key, so a row deleted, restored and changed
    // since drops out, its newest entry being no removal. Bulk entries drop out too, because their
    // NULL key equals nothing. NOT EXISTS then leaves out keys that are in the table again; the
    // cast is needed because the log keeps keys as text.
    return read(db,
                QStringLiteral("WHERE %1 = ? AND %2 IN (?, ?) AND %3 = (SELECT MAX(%3) FROM %4 h WHERE h.%1 = %5.%1 AND h.%6 = %5.%6) "
                               "AND NOT EXISTS (SELECT 1 FROM %7 WHERE %8 = CAST(%5.%6 AS INTEGER)) ORDER BY %3 DESC")
                    .arg(tableColumn, kind, entry, q(kTable), q(kTable), key, q(t.name), q(t.key)),
                {t.name, kDeleted, kCancelled});
}

QList<Entry> deletedListings(const db::Connection &db)
{
    return deletedRows(db, kListings);
}

// Goes by the JSON type alone, as no column is known here. An array, such as a batch's key range,
// is shown item by item through this same function: ["1", "500"] becomes "1 到 500".
QString shownValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return QStringLiteral("（空）");
    case QJsonValue::Bool: return common::text::fromBool(value.toBool());
    case QJsonValue::Double: return common::text::fromFloat(value.toDouble());
    case QJsonValue::String: {
        const QDate d = QDate::fromString(value.toString(), Qt::ISODate);
        // The length test limits this to a bare yyyy-MM-dd, so that longer text beginning with a
        // date is shown in full. A text column holding exactly such a date is shown as a date as
        // well.
        if (d.isValid() && value.toString().size() == 10)
            return common::text::fromDate(d);
        return value.toString().isEmpty() ? QStringLiteral("（空）") : value.toString();
    }
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &v : value.toArray())
            parts << shownValue(v);
        return parts.join(QStringLiteral(" 到 "));
    }
    default: break;
    }
    // Only objects are left here. QJsonDocument takes an object or an array, so the value is
    // wrapped in a one-item array.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// Text that isn't an ISO time is returned as it stands, so an odd entry still shows something.
QString shownTime(const QString &isoTime)
{
    const QDateTime t = QDateTime::fromString(isoTime, Qt::ISODate);
    if (!t.isValid())
        return isoTime;
    return common::text::fromDate(t.date()) + t.toString(QStringLiteral(" HH:mm"));
}

QString shownTimeWithSeconds(const QString &isoTime)
{
    const QDateTime t = QDateTime::fromString(isoTime, Qt::ISODate);
    if (!t.isValid())
        return isoTime;
    return common::text::fromDate(t.date()) + t.toString(QStringLiteral(" HH:mm:ss"));
}

// For "desk-b/agency[4711]" the slash is at 6 and the bracket at 13, so the program is the 13 - 6
// - 1 = 6 characters from 7, "agency". The process id is dropped. Text without a host, or not in
// this form, comes back unchanged.
QString shownDesk(const QString &desk)
{
    // "host/program[pid]", as desk() writes it.
    const int slash = int(desk.lastIndexOf(QLatin1Char('/')));
    const int bracket = int(desk.lastIndexOf(QLatin1Char('[')));
    if (slash <= 0 || bracket < slash || !desk.endsWith(QLatin1Char(']')))
        return desk;
    const QString host = desk.left(slash);
    const QString program = desk.mid(slash + 1, bracket - slash - 1);
    QString shown = program;
    if (program == QLatin1String("agency"))
        shown = QStringLiteral("中介管理系统");
    else if (program == QLatin1String("agencydb"))
        shown = QStringLiteral("agencydb 命令");
    return QStringLiteral("%1（%2）").arg(host, shown);
}

// Columns come first in table order, then keys the table doesn't have. If the table is unknown,
// the entry's own keys are all there is. A column present on both sides gives an arrow line
// without comparing the values, so the writer of the entry decides what counts as changed; a null
// on one side only gives no line.
QStringList changes(const Entry &entry)
{
    QStringList lines;
    const schema::Table *t = schema::findTable(entry.table);
    QStringList columns;
    if (t)
        for (const schema::Column &c : t->columns)
            columns << c.name;
    for (const QString &k : entry.before.keys() + entry.after.keys())
        if (!columns.contains(k))
            columns << k; // the bulk entries' own keys
    for (const QString &c : std::as_const(columns)) {
        const bool was = entry.before.contains(c), is = entry.after.contains(c);
        if (!was && !is)
            continue;
        if (was && is)
            lines << QStringLiteral("%1：%2 → %3").arg(c, shownValue(entry.before.value(c)), shownValue(entry.after.value(c)));
        else if (const QJsonValue v = is ? entry.after.value(c) : entry.before.value(c); !v.isNull())
            lines << QStringLiteral("%1：%2").arg(c, shownValue(v)); // a row added or deleted: its values
    }
    return lines;
}

namespace {

// The tables whose rows are part of a row of `table`.
QList<const schema::Table *> partsOf(const schema::Table &table)
{
    QList<const schema::Table *> parts;
    for (const schema::Table &t : schema::tables())
        if (t.partOf.compare(table.name, Qt::CaseInsensitive) == 0)
            parts << &t;
    return parts;
}

// Moves the parts of a row from one key to another: to the negated key, or back from it.
void moveParts(const db::Connection &db, const schema::Table &table, qint64 from, qint64 to)
{
    // The part table's link column has the same name as the owner's key column, hence q(table.key)
    // in a statement on the part.
    for (const schema::Table *part : partsOf(table))
        db::execute(db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(q(part->name), q(table.key)), {to, from});
}

// Drops the parked parts of the rows whose deletion no entry records any more.
void dropUnheldParts(const db::Connection &db)
{
    // A part under -12 stays as long as a 删除 entry of its owner's table has the key "12": negating
    // -12 gives 12, cast to text because the log keeps keys as text. Positive keys belong to live
    // rows and are not touched.
    for (const schema::Table &owner : schema::tables())
        for (const schema::Table *part : partsOf(owner))
            db::execute(db,
                        QStringLiteral("DELETE FROM %1 WHERE %2 < 0 AND NOT EXISTS (SELECT 1 FROM %3 h WHERE h.%4 = ? AND h.%5 = ? "
                                       "AND h.%6 = CAST(-%1.%2 AS TEXT))")
                            .arg(q(part->name), q(owner.key), q(kTable), q(QStringLiteral("数据表")), q(QStringLiteral("操作")),
                                 q(QStringLiteral("记录编号"))),
                        {owner.name, kDeleted});
}

} // namespace

// A negative key is what marks a part as parked, so only positive keys can be parked; zero would
// be its own negation.
void keepParts(const db::Connection &db, const schema::Table &table, qint64 key)
{
    if (key > 0)
        moveParts(db, table, key, -key);
}

// The checks come before the first write. Then the order is: the row, its parts, the caller's
// additions, the log entry, the commit. All of it shares one transaction, so an exception on the
// way means the commit is never reached.
void restoreRow(const QString &connectionName, const QString &tableName, qint64 key, const RestoreAlongside &alongside)
{
    db::Connection db = db::connect(connectionName);
    const schema::Table &table = schema::table(tableName);
    if (!table.tracked || table.key.isEmpty())
        throw DataError(QStringLiteral("表“%1”的记录没有修改记录，无法恢复。").arg(table.name));
    const QString noun = ConflictError::rowNoun(table.name);
    Transaction tx(connectionName);
    db::Rows there = db::execute(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(q(table.name), q(table.key)), {key});
    if (there.next() && there.value(0).toLongLong() > 0)
        throw DataError(QStringLiteral("%1 %2 并没有被删除，不用恢复。").arg(noun).arg(key));
    const std::optional<Entry> last = latestOf(db, table.name, QString::number(key));
    // Refuses in three cases: no entry under this key, a newest entry that isn't a removal, or a
    // removal without values to rebuild the row from.
    if (!last || !isRemoval(last->kind) || last->before.isEmpty())
        throw DataError(QStringLiteral("修改记录中没有%1 %2 被删除的记录，无法恢复。").arg(noun).arg(key));
    QVector<QVariant> row = rowOf(table, last->before);
    // The key asked for is set explicitly, so the row returns under it whatever the entry's values
    // hold.
    row[table.indexOf(table.key)] = key;
    const Dialect d = db::dialect(db);
    QStringList columns, marks;
    QVariantList values;
    for (int i = 0; i < table.columns.size(); ++i) {
        columns << q(table.columns[i].name);
        marks << QStringLiteral("?");
        values << d.toStore(table.columns[i].type, row[i]);
    }
    // Derived columns aren't among table.columns, so entries don't hold them; they are worked out
    // again from the restored values.
    for (const schema::Derived &derived : table.derived) {
        columns << q(derived.name);
        marks << QStringLiteral("?");
        values << schema::derivedValue(table, derived, row);
    }
    db::execute(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(q(table.name), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                values);
    moveParts(db, table, -key, key); // its parts, kept since its deletion
    // Runs when the row and its parts are back but nothing is committed, so it can refer to the
    // row and can still stop the restore by throwing.
    if (alongside)
        alongside(db, *last, row);
    // This entry becomes the row's newest, so the old removal no longer counts as the row's latest
    // state.
    record(db, table.name, QString::number(key), kAdded, {}, valuesOf(table, row));
    tx.commit();
    // After the commit, so that whoever reads the table again because of it finds the restored
    // row.
    DataSet::tableChanged(table.name);
}

void restoreListing(const QString &connectionName, qint64 number)
{
    restoreRow(connectionName, kListings, number);
}

// With the day 2026-05-01, "2026-04-30T23:59:59" goes and "2026-05-01T00:00:00" stays, because a
// longer text sorts after its own beginning. The entries must go before dropUnheldParts(), which
// looks at the ones left. The count returned covers entries only, not parts.
qint64 pruneBefore(const QString &connectionName, const QDate &day)
{
    db::Connection db = db::connect(connectionName);
    Transaction tx(connectionName);
    // The times are ISO text: those before the day's start sort before it.
    const db::Rows gone = db::execute(db, QStringLiteral("DELETE FROM %1 WHERE %2 < ?").arg(q(kTable), q(QStringLiteral("时间"))),
                                      {day.toString(Qt::ISODate)});
    dropUnheldParts(db);
    tx.commit();
    return gone.affected();
}

} // namespace history

// --- the refusal ----------------------------------------------------------------------------------

ConflictError::ConflictError(const QString &table, const QString &key, bool deleted, Change change, QVector<QVariant> theirs,
                             QVector<QVariant> yours, bool removing, qint64 theirsVersion)
    : DataError(sentence(table, key, deleted, change, removing)), m_table(table), m_key(key), m_deleted(deleted),
      m_removing(removing), m_change(std::move(change)), m_theirs(std::move(theirs)), m_yours(std::move(yours)),
      m_theirsVersion(theirsVersion)
{
}

// The newest entry names the other desk only if it is a removal. Otherwise the change stays empty
// and the message leaves out its bracket, so that a mere edit isn't blamed for the deletion.
ConflictError ConflictError::deletedRow(const QString &connection, const QString &table, const QString &key)
{
    Change change;
    if (const std::optional<history::Entry> last = history::latestOf(db::connect(connection), table, key); last && history::isRemoval(last->kind))
        change = {last->role, last->desk, last->time};
    return ConflictError(table, key, true, change, {}, {});
}

// The names are compared exactly, case included; any other table gets the general word 记录.
QString ConflictError::rowNoun(const QString &table)
{
    if (table == QLatin1String("house"))
        return QStringLiteral("房源");
    if (table == QLatin1String("bargain"))
        return QStringLiteral("成交记录");
    if (table == QLatin1String("customer"))
        return QStringLiteral("客户");
    if (table == QLatin1String("cs") || table == QLatin1String("zc"))
        return QStringLiteral("文章");
    return QStringLiteral("记录");
}

// Joins only the parts that are known. With none it returns an empty string, so sentence() can
// insert it without a test.
QString ConflictError::byWhom(const Change &change)
{
    QStringList who;
    if (!change.role.isEmpty())
        who << change.role;
    if (!change.desk.isEmpty())
        who << history::shownDesk(change.desk);
    if (!change.time.isEmpty())
        who << history::shownTime(change.time);
    return who.isEmpty() ? QString() : QStringLiteral("（%1）").arg(who.join(QStringLiteral("，")));
}

// A deleted listing 12 might read "房源 12 已被另一工作站删除（系统管理员，desk-b（中介管理系统），2026/12/25
// 14:03），没有保存你的修改。" `deleted` says what the other desk did, `removing` what this operator was
// trying to do. One arg() call fills all five places, so a percent sign in a key or desk name
// isn't taken for a placeholder.
QString ConflictError::sentence(const QString &table, const QString &key, bool deleted, const Change &change, bool removing)
{
    return QStringLiteral("%1 %2 已被另一工作站%3%4，%5")
        .arg(rowNoun(table), key, deleted ? QStringLiteral("删除") : QStringLiteral("修改"), byWhom(change),
             removing ? QStringLiteral("没有删除它。") : QStringLiteral("没有保存你的修改。"));
}

} // namespace data
