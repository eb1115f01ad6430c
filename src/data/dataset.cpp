// DataSet as a cursor: its statement and values, opening and closing, navigation and lookups,
// and following the rows stored elsewhere. Its pages are read in datasetpages.cpp, its rows
// edited in datasetedit.cpp.

#include "data/dataset.h"

#include "data/datainternal.h"
#include "data/datasetparts.h"

#include "common/textforms.h"

#include <QSet>
#include <algorithm>
#include <map>

namespace data {

using common::text::quoted;
using namespace datasetparts;

namespace {

// The open table cursors of the program, and how many writes each table has seen.
struct TableWatch {
    // A table that nobody has written to has no entry, which reads as 0. Cursors compare their
    // remembered number with this one for inequality only; the number itself means nothing else.
    QHash<QString, quint64> writes;
    // Plain pointers, not owned. Only table cursors get in, through open(); close() and the
    // destructor take them out.
    QSet<DataSet *> open;
};

TableWatch &tableWatch()
{
    static TableWatch watch;
    return watch;
}

void watchOpen(DataSet *ds, bool open)
{
    TableWatch &w = tableWatch();
    if (open)
        w.open.insert(ds);
    else
        w.open.remove(ds);
}

} // namespace

quint64 datasetparts::writesOf(const QString &tableName)
{
    // value() does not create an entry, so asking about an unwritten table gives 0 and leaves the
    // map as it was.
    return tableWatch().writes.value(tableName);
}

// --- construction -----------------------------------------------------------------------------

DataSet::DataSet(const QString &connection, const schema::Table *table)
    : m_connection(connection), m_table(table)
{
    // Rows the views were told of are gone again when a transaction on any connection ends without
    // storing them: every open cursor re-reads.
    static const Transaction::Subscription rolledBack = Transaction::onEnd({}, [](bool stored) {
        // The empty name stands for all tables, since the end of a transaction does not say which
        // ones it wrote to. The subscription is static: the first DataSet makes it and it serves
        // them all.
        if (!stored)
            tableChanged(QString());
    });
    // A query starts without columns; open() takes them from its result.
    if (m_table)
        m_columns = m_table->columns;
}

DataSet::~DataSet()
{
    // A cursor may be destroyed while still open. Left in the set, its pointer would be followed
    // by the next tell().
    watchOpen(this, false);
}

std::unique_ptr<DataSet> DataSet::table(const QString &connection, const QString &tableName)
{
    return std::unique_ptr<DataSet>(new DataSet(connection, &schema::table(tableName)));
}

std::unique_ptr<DataSet> DataSet::query(const QString &connection, const QString &sql)
{
    std::unique_ptr<DataSet> ds(new DataSet(connection, nullptr));
    if (!sql.isEmpty())
        ds->setSql(sql);
    return ds;
}

db::Connection DataSet::database() const
{
    // Opens the connection again when the server went away under it; the statements prepared on
    // the connection before belong to it and are dropped (they must never run on another one).
    db::Connection db = db::connect(m_connection);
    // Read after connect(), because connect() may be what reopens the connection and so changes
    // the number.
    const quint64 now = db::generation(m_connection);
    if (now != m_generation) {
        m_insert.reset();
        m_update.reset();
        m_generation = now;
    }
    return db;
}

Dialect DataSet::dialect() const
{
    return db::dialect(database());
}

QString DataSet::q(const QString &identifier) const
{
    return db::quote(database(), identifier);
}

// --- SQL text and parameters ------------------------------------------------------------------

void DataSet::setSql(const QString &sql)
{
    // Closing comes first because the rows, the count and the prepared statements belong to the
    // old text. Bound values go too, so parameters must be bound again after each setSql().
    close();
    m_text = QueryText(sql);
    m_countHint = -1;
    m_params.clear();
    // A query over a table can have m_table set as well, so a non-null m_table does not make the
    // cursor a table cursor; isTable() tells the two apart.
    m_table = m_text.table();
}

QString DataSet::orderedSql(bool reversed) const
{
    const int s = sortIndex();
    if (s >= 0) {
        // The operator's order replaces the statement's own: the column, then the key. Reversed,
        // the same rows come from the end, so that the last pages are read without skipping the
        // whole result.
        const Dialect d = dialect();
        // The two flags cancel out: a descending order read in reverse is asked for ascending, and
        // an ascending one read in reverse becomes descending.
        const bool descending = m_sortDescending != reversed;
        const QString direction = descending ? QStringLiteral(" DESC") : QString();
        if (m_text.pagedInKeyOrder())
            return m_text.unordered() + QStringLiteral(" ORDER BY ") + d.orderTerm(q(m_columns[s].name), descending)
                + QStringLiteral(", ") + (m_table->key.isEmpty() ? d.rowId() : q(m_table->key)) + direction;
        // A statement of another kind (a join, a group) is sorted as a whole by the column's place
        // in its result, ties by the other columns in turn, so that its pages keep a fixed order.
        QStringList terms{d.orderTerm(QString::number(s + 1), descending)};
        // Places in a result count from 1. With three columns sorted by the second (s = 1) the
        // terms are 2, 1, 3. They share one direction, so the reversed statement gives the exact
        // mirror of the forward one.
        for (int i = 0; i < m_columns.size(); ++i)
            if (i != s)
                terms << d.orderTerm(QString::number(i + 1), descending);
        return QStringLiteral("SELECT * FROM (") + m_text.positional() + QStringLiteral(") agency_s ORDER BY ") + terms.join(QStringLiteral(", "));
    }
    // From here on no column has been chosen for sorting, and `reversed` has no effect: the
    // statement keeps its own order, or takes key order when it can be paged by key.
    if (!m_text.pagedInKeyOrder())
        return m_text.positional();
    const Dialect d = dialect();
    return m_text.keyOrdered(d, m_table->key.isEmpty() ? d.rowId() : q(m_table->key));
}

void DataSet::bindText(const QString &name, const QString &value)
{
    // A misspelt name fails here, at the caller, and not later as a missing value. Storing a value
    // runs nothing; boundValues() picks it up when a statement is next executed.
    if (!m_text.parameterNames().contains(name))
        throw DataError(QStringLiteral("查询中没有参数%1").arg(quoted(name)));
    m_params[name] = value;
}

void DataSet::bindInteger(const QString &name, qint64 value)
{
    if (!m_text.parameterNames().contains(name))
        throw DataError(QStringLiteral("查询中没有参数%1").arg(quoted(name)));
    m_params[name] = value;
}

void DataSet::bindNumber(const QString &name, double value)
{
    if (!m_text.parameterNames().contains(name))
        throw DataError(QStringLiteral("查询中没有参数%1").arg(quoted(name)));
    m_params[name] = value;
}

void DataSet::bindDate(const QString &name, const QDate &value)
{
    if (!m_text.parameterNames().contains(name))
        throw DataError(QStringLiteral("查询中没有参数%1").arg(quoted(name)));
    // Kept as a QDate and not yet in the engine's form; boundValues() converts it once the dialect
    // of the connection is at hand.
    m_params[name] = value;
}

void DataSet::bindDateText(const QString &name, const QString &text)
{
    const auto d = common::text::toDate(text);
    if (!d)
        throw DataError(QStringLiteral("%1不是有效的日期").arg(quoted(text)));
    bindDate(name, *d);
}

static const QString &paramAt(const QStringList &names, int position)
{
    // Positions start at 0 but the message counts from 1: position 2 in a query with two
    // parameters is reported as number 3. The position is an index into the names, not into the
    // placeholders of the statement.
    if (position < 0 || position >= names.size())
        throw DataError(QStringLiteral("查询中没有第 %1 个参数").arg(position + 1));
    return names.at(position);
}

void DataSet::bindText(int position, const QString &value) { bindText(paramAt(m_text.parameterNames(), position), value); }
void DataSet::bindInteger(int position, qint64 value) { bindInteger(paramAt(m_text.parameterNames(), position), value); }
void DataSet::bindDate(int position, const QDate &value) { bindDate(paramAt(m_text.parameterNames(), position), value); }

QVariantList DataSet::boundValues() const
{
    const Dialect d = dialect();
    QVariantList values;
    values.reserve(m_text.occurrences().size());
    // One value per placeholder, in the order of the text. With the names (from, to) and the
    // occurrences 0, 1, 0 the list is from, to, from.
    for (int index : m_text.occurrences()) {
        const QString &name = m_text.parameterNames().at(index);
        const auto it = m_params.constFind(name);
        // A parameter never bound is an error and is not sent as NULL, which would quietly give a
        // result with other rows.
        if (it == m_params.constEnd())
            throw DataError(QStringLiteral("参数“%1”没有值，查询无法执行").arg(name));
        const QVariant &v = it.value();
        values << (v.typeId() == QMetaType::QDate ? d.toStore(schema::Type::Date, v) : v);
    }
    return values;
}

// --- open and close ---------------------------------------------------------------------------

void DataSet::open()
{
    if (isOpen())
        return;
    // Cleared before anything is read: the state stays Inactive until the end, and
    // openIfFirstUse() would otherwise start a second opening from inside this one. It also means
    // that a failed first opening is not tried again by itself.
    m_openOnFirstUse = false;
    m_cache.clear();
    m_selectList.clear();
    m_idExpression.clear();
    if (isTable()) {
        m_columns = m_table->columns;
        // Noted before the rows are counted, so that a write announced in between leaves the
        // cursor stale instead of seemingly up to date.
        m_seenGeneration = writesOf(m_table->name);
        watchOpen(this, true);
        m_count = countRows();
    } else {
        if (m_text.isEmpty())
            throw DataError(QStringLiteral("查询没有语句"));
        // The result's columns first, then its first page, which gives the count when it is short.
        resolveColumns(db::resultColumns(database(), m_text.positional(), boundValues()));
        // Built after resolveColumns(), since the ORDER BY refers to entries of m_columns.
        m_ordered = orderedSql();
        RowBlock first = db::fetchBlock(database(), m_ordered + QStringLiteral(" LIMIT ") + QString::number(m_cache.pageSize()),
                                        boundValues(), columnTypes(), false);
        // A page that is not full is the whole result. If a page held 100 rows, 40 rows read would
        // mean a count of 40 without another statement; 100 rows read could be followed by more,
        // so the hint or a COUNT decides. The hint serves one opening only.
        m_count = first.size() < m_cache.pageSize() ? first.size() : m_countHint >= 0 ? m_countHint : countRows();
        m_countHint = -1;
        m_cache.store(0, std::move(first));
    }
    // Set only after the reads that can throw, so a failed opening leaves the cursor Inactive. The
    // signals come last, when count, position and flags already agree.
    m_state = State::Browse;
    m_pos = m_count > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_count == 0;
    Q_EMIT stateChanged();
    notifyReset();
    notifyCurrent();
}

void DataSet::close()
{
    if (m_state == State::Inactive)
        return;
    // From here tell() passes this cursor by. A catch-up queued earlier does no harm: isStale() is
    // false for a closed cursor.
    watchOpen(this, false);
    m_state = State::Inactive;
    m_count = 0;
    m_pos = -1;
    m_bof = m_eof = true;
    // A row still being edited is dropped here, not posted; a caller that wants it stored must
    // post before closing.
    m_buffer.clear();
    m_cache.clear();
    m_insert.reset();
    m_update.reset();
    Q_EMIT stateChanged();
    notifyReset();
    notifyCurrent();
}

void DataSet::refresh()
{
    requireOpen();
    // Unlike the navigation methods, which post, a refresh throws the unsaved edit away.
    if (m_state != State::Browse)
        cancel();
    QVariant id;
    if (isTable()) {
        // The key must be read while the old rows and position still hold; after the cache is
        // cleared the same position may be another row.
        if (const Row *r = rowAt(m_pos))
            id = r->id;
        m_seenGeneration = writesOf(m_table->name);
        m_outdated = false;
    }
    m_cache.clear();
    m_count = countRows();
    // The same record stays current if it still exists. Otherwise the position is kept within the
    // new count: position 9 of 10 rows becomes 7 when 8 are left. A query has no id here and keeps
    // its position in this way.
    if (!(id.isValid() && moveToId(id)))
        m_pos = m_count == 0 ? -1 : std::clamp(m_pos, 0, m_count - 1);
    m_bof = m_pos <= 0;
    m_eof = m_count == 0;
    notifyReset();
    notifyCurrent();
}

// --- order ------------------------------------------------------------------------------------

void DataSet::sortBy(const QString &columnName, bool descending)
{
    QString name = columnName;
    // On an open cursor an unknown name throws before anything has changed, and the name is stored
    // as the column spells it. An empty name passes without this check.
    if (isOpen() && !name.isEmpty())
        name = m_columns[indexOrThrow(name)].name;
    if (!isOpen()) {
        // While closed the order is only remembered; open() applies it, and the name is not
        // checked here.
        m_sortName = name;
        m_sortDescending = descending;
        return;
    }
    if (m_state != State::Browse)
        post();
    catchUp();
    // The record that is current now, by its key.
    QVariant key;
    // For a query the record can be followed only if the statement is paged in key order and the
    // key is among its columns. Otherwise the first row becomes current.
    const int keyColumn = m_table && !m_table->key.isEmpty() ? columnIndex(m_table->key) : -1;
    if (isTable()) {
        if (const Row *r = rowAt(m_pos))
            key = r->id;
    } else if (m_text.pagedInKeyOrder() && keyColumn >= 0 && m_pos >= 0) {
        key = valueAt(m_pos, keyColumn);
    }
    // From this point positions are worked out in the new order, so the key had to be read above.
    // The cache goes as well, because its anchors are row numbers of the old order.
    m_sortName = name;
    m_sortDescending = descending;
    m_cache.clear();
    int row = 0;
    QVariant value;
    if (isTable()) {
        if (key.isValid())
            row = positionOfId(key, &value);
        if (row >= m_count) { // deleted elsewhere since it was read: the first row is current
            row = 0;
            key = QVariant();
        }
    } else {
        m_ordered = orderedSql();
        if (!key.isNull())
            row = positionInQuery(key);
    }
    m_pos = m_count == 0 ? -1 : std::clamp(row, 0, m_count - 1);
    m_bof = m_pos <= 0;
    m_eof = m_count == 0;
    // The place just found becomes an anchor for later searches. `value` stays empty when no sort
    // column is chosen, as positionOfId() fills it only for a sorted cursor.
    if (isTable() && key.isValid() && m_pos >= 0)
        m_cache.learn(m_pos, {key, value});
    notifyReset();
    notifyCurrent();
}

// The place of the row with that key in a query's sorted result: the rows that come before it.
int DataSet::positionInQuery(const QVariant &key)
{
    const int s = sortIndex();
    const QString keyName = q(m_table->key);
    const QString from = QStringLiteral(" FROM (") + m_text.unordered() + QStringLiteral(") agency_q");
    // These values come first in both statements below, because the query stands in the FROM part,
    // ahead of the placeholders of the WHERE.
    const QVariantList bound = boundValues();
    const QVariant stored = dialect().toStore(m_table->column(m_table->key)->type, key);
    if (s < 0)
        return 0;
    db::Rows own = exec(QStringLiteral("SELECT ") + q(m_columns[s].name) + from + QStringLiteral(" WHERE ") + keyName + QStringLiteral(" = ?"),
                        bound + QVariantList{stored});
    if (!own.next())
        return 0;
    QVariantList values = bound;
    const QString before = beforeInOrder(q(m_columns[s].name), keyName, own.value(0), stored, &values);
    db::Rows query = exec(QStringLiteral("SELECT COUNT(*)") + from + QStringLiteral(" WHERE ") + before, values);
    // Rows count from 0, so the number of rows before the wanted one is its position: four rows
    // before it make it row 4.
    return query.next() ? query.value(0).toInt() : 0;
}

// --- shape ------------------------------------------------------------------------------------

int DataSet::columnIndex(const QString &name) const
{
    // An exact match wins over one that differs in case, which matters when a result has both
    // "Name" and "name".
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name == name)
            return i;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataSet::indexOrThrow(const QString &name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("没有列%1").arg(quoted(name)));
    return i;
}

const schema::Column &DataSet::column(int index) const
{
    if (index < 0 || index >= m_columns.size())
        throw DataError(QStringLiteral("没有第 %1 列").arg(index + 1));
    return m_columns[index];
}

void DataSet::openIfFirstUse() const
{
    if (m_state == State::Inactive && m_openOnFirstUse)
        const_cast<DataSet *>(this)->open(); // opening changes no value the caller can see but the rows
}

void DataSet::requireOpen() const
{
    openIfFirstUse();
    if (m_state == State::Inactive)
        throw DataError(QStringLiteral("数据集%1没有打开").arg(quoted(objectName())));
}

void DataSet::requireTable(const char *what) const
{
    requireOpen();
    if (!isTable())
        throw DataError(QStringLiteral("查询结果是只读的，不能%1").arg(QString::fromUtf8(what)));
}

void DataSet::requireEditing() const
{
    if (m_state != State::Insert && m_state != State::Edit)
        throw DataError(QStringLiteral("数据集不在编辑或添加状态"));
}

// --- navigation -------------------------------------------------------------------------------

void DataSet::setCurrent(int row)
{
    // Views are told only when the number changes. Code that replaces the rows under an unchanged
    // number must therefore notify by itself, as refresh(), sortBy() and moveToId() do.
    const bool moved = row != m_pos;
    m_pos = row;
    if (moved)
        notifyCurrent();
}

void DataSet::first()
{
    requireOpen();
    // Posted before m_count is used, since storing the row can change the count. The flags are set
    // before setCurrent(), so that whoever hears currentChanged reads the new ones.
    if (m_state != State::Browse)
        post();
    m_bof = true;
    m_eof = m_count == 0;
    setCurrent(m_count > 0 ? 0 : -1);
}

void DataSet::last()
{
    requireOpen();
    if (m_state != State::Browse)
        post();
    m_eof = true;
    m_bof = m_count == 0;
    setCurrent(m_count > 0 ? m_count - 1 : -1);
}

void DataSet::next()
{
    requireOpen();
    if (m_state != State::Browse)
        post();
    if (m_pos + 1 < m_count) {
        m_bof = false;
        m_eof = false;
        setCurrent(m_pos + 1);
    } else {
        // The end flag marks a step that found no further row, not standing on the last one. With
        // three rows, next() goes from 0 to 1 to 2, and the third call stays on 2 and sets it, so
        // a loop until the end still handles the last row.
        m_eof = true;
    }
}

void DataSet::prior()
{
    requireOpen();
    if (m_state != State::Browse)
        post();
    if (m_pos > 0) {
        m_bof = false;
        m_eof = false;
        setCurrent(m_pos - 1);
    } else {
        m_bof = true;
    }
}

void DataSet::moveTo(int row)
{
    requireOpen();
    if (m_state != State::Browse)
        post();
    if (m_count == 0)
        return;
    // Out-of-range rows go to the nearest end: with 20 rows, 500 becomes 19 and -3 becomes 0. Both
    // flags are cleared even when the move lands on the first or last row.
    m_bof = m_eof = false;
    setCurrent(std::clamp(row, 0, m_count - 1));
}

int DataSet::positionOfId(const QVariant &id, QVariant *sortValue)
{
    const QString table = q(m_table->name);
    const QString idExpr = idExpression();
    auto count = [&](const QString &where, const QVariantList &values) {
        db::Rows query = exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where), values);
        return query.next() ? query.value(0).toInt() : 0;
    };
    if (const int s = sortIndex(); s >= 0) {
        // Sorted: the rows before the row's value and key in that order (m_count when it is gone).
        const QString column = q(m_columns[s].name);
        db::Rows own = exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(column, table, idExpr), {id});
        if (!own.next())
            return m_count;
        const Dialect d = dialect();
        const schema::Type type = m_columns[s].type;
        const QVariant value = d.toStore(type, d.fromStore(type, own.value(0)));
        if (sortValue)
            *sortValue = value;
        // beforeInOrder() writes the condition and fills this list together, so the values follow
        // the order of its placeholders.
        QVariantList values;
        const QString before = beforeInOrder(column, idExpr, value, id, &values);
        return count(before, values);
    }
    bool numeric = false;
    const qint64 key = id.toLongLong(&numeric);
    // Keys that are not whole numbers cannot be measured against each other, and an empty cursor
    // has no known ends, so the rows before the key are simply counted.
    if (!numeric || m_count == 0)
        return count(QStringLiteral("%1 < ?").arg(idExpr), {id});

    // Count only the rows between the key and the nearest row whose position is known: the
    // first, the last, or an anchor learnt from a page. Keys are whole numbers in ascending order.
    // Subqueries: the engine answers a lone MIN or MAX from the index, both together by a scan.
    // A row that is gone has no place (m_count), as in a sorted cursor.
    db::Rows ends = exec(QStringLiteral("SELECT (SELECT MIN(%1) FROM %2), (SELECT MAX(%1) FROM %2), (SELECT COUNT(*) FROM %2 WHERE %1 = ?)")
                             .arg(idExpr, table),
                         {id});
    if (!ends.next())
        return 0;
    if (ends.value(2).toLongLong() == 0)
        return m_count;
    std::map<qint64, int> known; // key -> row
    known[ends.value(0).toLongLong()] = 0;
    known[ends.value(1).toLongLong()] = m_count - 1;
    for (const auto &[row, anchor] : m_cache.anchors())
        known[anchor.id.toLongLong()] = row;
    // `above` is the nearest known key at or over the wanted one, `below` the nearest under it;
    // end() means there is none on that side.
    auto above = known.lower_bound(key);
    auto below = above == known.begin() ? known.end() : std::prev(above);
    if (above != known.end() && above->first == key)
        return above->second;
    // Between two known rows with as many rows as keys between them, every key is there: the
    // row's place follows from its key alone, with nothing read.
    if (below != known.end() && above != known.end() && above->second - below->second == above->first - below->first)
        return below->second + int(key - below->first);
    // Counts from the nearer side by key distance. With key 10 at row 3 and key 100 at row 60, key
    // 14 is counted from below: if 11 and 13 exist, its row is 3 + 1 + 2 = 6.
    if (below != known.end() && (above == known.end() || key - below->first <= above->first - key))
        return below->second + 1 + count(QStringLiteral("%1 > ? AND %1 < ?").arg(idExpr), {below->first, key});
    // From above, with the same numbers, key 97 lies before the keys 98 and 100: its row is 60 - 2
    // = 58. The upper key is included in the count, hence the <=.
    if (above != known.end())
        return above->second - count(QStringLiteral("%1 > ? AND %1 <= ?").arg(idExpr), {key, above->first});
    return 0;
}

bool DataSet::moveToId(const QVariant &id)
{
    QVariant value;
    int row = positionOfId(id, &value);
    // A row read before stands at that place and is another one: rows were stored or deleted
    // elsewhere and not heard of yet. They are read afresh now, so that the current row is the
    // row with that key among the rows the views show.
    bool reread = false;
    if (row < m_count && m_cache.holdsOther(row, id)) {
        m_cache.clear();
        m_count = countRows();
        row = positionOfId(id, &value);
        reread = true;
    }
    if (row >= m_count) {
        if (reread) {
            // The row is gone, but the cache and count were renewed, so the views must hear of it
            // although the search fails. Without a re-read, position and flags stay untouched.
            m_pos = m_count == 0 ? -1 : std::clamp(m_pos, 0, m_count - 1);
            m_bof = m_pos <= 0;
            m_eof = m_count == 0;
            notifyReset();
            notifyCurrent();
        }
        return false;
    }
    m_cache.learn(row, {id, value});
    m_bof = m_eof = false;
    if (reread) {
        // Not through setCurrent(): the number may be the same while the row behind it is another,
        // and the views need the reset before the change of the current row.
        m_pos = row;
        notifyReset();
        notifyCurrent();
    } else {
        setCurrent(row);
    }
    return true;
}

// --- lookups ----------------------------------------------------------------------------------

bool DataSet::findKey(const QString &keyText)
{
    requireTable("按编号查找");
    if (m_table->key.isEmpty())
        throw DataError(QStringLiteral("表%1没有主键").arg(quoted(m_table->name)));
    if (keyText.trimmed().isEmpty())
        return false;
    const QVariant key = convert(*m_table->column(m_table->key), keyText);
    if (m_state != State::Browse)
        post();
    // Before the search, because positionOfId() relies on m_count and on the anchors, which a
    // write elsewhere has made wrong.
    catchUp();
    db::Rows query = exec(QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ?").arg(idExpression(), q(m_table->name)),
                           {dialect().toStore(m_table->column(m_table->key)->type, key)});
    if (!query.next())
        return false;
    return moveToId(query.value(0));
}

bool DataSet::findKey(qint64 key)
{
    return findKey(QString::number(key));
}

bool DataSet::findEqual(const QString &columnName, const QString &valueText)
{
    requireTable("查找");
    const schema::Column &c = column(indexOrThrow(columnName));
    const QVariant v = convert(c, valueText);
    // In SQL nothing equals NULL, so an empty value can match no row.
    if (v.isNull())
        return false;
    if (m_state != State::Browse)
        post();
    catchUp();
    // Of several equal rows the one with the lowest id is taken, whatever order the cursor is
    // sorted in.
    db::Rows query = exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %1 LIMIT 1")
                               .arg(idExpression(), q(m_table->name), q(c.name)),
                           {dialect().toStore(c.type, v)});
    if (!query.next())
        return false;
    return moveToId(query.value(0));
}

bool DataSet::findNearest(const QString &columnName, const QString &valueText)
{
    requireTable("查找");
    const schema::Column &c = column(indexOrThrow(columnName));
    const QVariant v = convert(c, valueText);
    if (m_state != State::Browse)
        post();
    catchUp();
    const QString id = idExpression();
    const Dialect d = dialect();
    db::Rows query;
    // The first value at or over the one asked for, ties by id. Among 10, 20 and 30, asking for 15
    // finds 20. Without a value the first row in the column's order is taken.
    if (!v.isNull())
        query = exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 >= ? ORDER BY %4, %1 LIMIT 1").arg(id, q(m_table->name), q(c.name), d.orderTerm(q(c.name))),
                     {d.toStore(c.type, v)});
    else
        query = exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3, %1 LIMIT 1").arg(id, q(m_table->name), d.orderTerm(q(c.name))), {});
    if (!query.next()) {
        // All values lie below the one asked for: with 10, 20 and 30, asking for 40 ends here and
        // takes 30. If this finds nothing either, the table is empty.
        query = exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3, %1 DESC LIMIT 1").arg(id, q(m_table->name), d.orderTerm(q(c.name), true)), {});
        if (!query.next())
            return false;
    }
    return moveToId(query.value(0));
}

bool DataSet::findWhere(const QString &condition, const QHash<QString, QVariant> &values, bool afterCurrent)
{
    requireTable("查找");
    if (m_state != State::Browse)
        post();
    catchUp();
    const QueryText text(condition);
    QVariantList bound;
    // A parameter used twice is bound twice. A name missing from `values` gives an invalid
    // QVariant and raises no error.
    for (const int occurrence : text.occurrences())
        bound << values.value(text.parameterNames().at(occurrence));
    // The brackets keep an OR in the condition together; without them the AND added below would
    // apply only to its last part.
    QString where = QStringLiteral("(") + text.positional() + QStringLiteral(")");
    // Without a current row the search covers the whole table, even when afterCurrent is set.
    if (const Row *current = afterCurrent ? rowAt(m_pos) : nullptr) {
        // In a sorted cursor "after" means a later sort value, or the same value and a later id.
        // The added values go behind those of the condition, as their placeholders do.
        if (const int s = sortIndex(); s >= 0)
            where += QStringLiteral(" AND ") + afterInOrder(q(m_columns[s].name), idExpression(), sortStoreValue(current->values[s]), current->id, &bound);
        else {
            where += QStringLiteral(" AND ") + idExpression() + QStringLiteral(" > ?");
            bound << current->id;
        }
    }
    // The order of the pages, so that the one row returned is the next match as the views show it.
    db::Rows query = exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(idExpression(), q(m_table->name), where) + pageOrder(false)
                              + QStringLiteral(" LIMIT 1"),
                          bound);
    if (!query.next())
        return false;
    return moveToId(query.value(0));
}

// --- rows stored elsewhere ---------------------------------------------------------------------

bool DataSet::isStale() const
{
    // Queries are never stale in this sense; they show new rows only when refreshed or opened
    // again.
    return isTable() && isOpen() && (m_outdated || m_seenGeneration != writesOf(m_table->name));
}

void DataSet::catchUp()
{
    // A row being edited is not thrown away; its post counts the rows afresh.
    if (isStale() && m_state == State::Browse)
        refresh();
}

void DataSet::announceWrite()
{
    // tell() raises the table's number and the writer then adopts it. If it goes from 4 to 5, the
    // writer remembers 5 and stays current, while the other cursors still hold 4 and are stale.
    tell(m_table->name, this);
    m_seenGeneration = writesOf(m_table->name);
}

void DataSet::tableChanged(const QString &tableName)
{
    tell(tableName, nullptr);
}

void DataSet::tell(const QString &tableName, const DataSet *writer)
{
    TableWatch &w = tableWatch();
    if (tableName.isEmpty()) {
        // Open tables without an entry get one at 0, so that the loop below raises them too;
        // otherwise their cursors would go on looking up to date.
        for (DataSet *ds : std::as_const(w.open))
            if (!w.writes.contains(ds->m_table->name))
                w.writes.insert(ds->m_table->name, 0);
        for (auto it = w.writes.begin(); it != w.writes.end(); ++it)
            it.value() += 1;
    } else {
        w.writes[tableName] += 1;
    }
    // The refresh is only queued: it does not run inside the writer's own call, nor while this set
    // is being walked.
    for (DataSet *ds : std::as_const(w.open))
        if (ds != writer && (tableName.isEmpty() || ds->m_table->name == tableName))
            ds->queueCatchUp();
}

void DataSet::queueCatchUp()
{
    // Many writes in a row lead to one refresh: 50 rows posted before the event loop runs again
    // queue a single call.
    if (m_catchUpQueued)
        return;
    m_catchUpQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that a write announced during the refresh can queue the next one
            // and an error does not block later ones.
            m_catchUpQueued = false;
            try {
                catchUp();
            } catch (const DataError &) {
                // The views keep what they show; the next lookup catches up and reports.
            }
        },
        Qt::QueuedConnection);
}

// --- views ------------------------------------------------------------------------------------

void DataSet::disableControls()
{
    ++m_disabled;
}

void DataSet::enableControls()
{
    // Calls nest, and only the outermost enableControls() sends the signals. One call too many is
    // ignored and does not take the counter below 0.
    if (m_disabled == 0)
        return;
    if (--m_disabled > 0)
        return;
    const bool wasReset = m_pendingReset;
    const bool wasCurrent = m_pendingCurrent;
    // Cleared before the signals go out, because a receiver may disable and enable the controls
    // again and would otherwise send them twice.
    m_pendingReset = m_pendingCurrent = false;
    if (wasReset)
        Q_EMIT reset();
    // After a reset the current row is announced too, since the views have to find it again. A
    // hundred moves while disabled give one currentChanged.
    if (wasReset || wasCurrent)
        Q_EMIT currentChanged();
}

void DataSet::notifyReset()
{
    if (m_disabled > 0)
        m_pendingReset = true;
    else
        Q_EMIT reset();
}

void DataSet::notifyCurrent()
{
    if (m_disabled > 0)
        m_pendingCurrent = true;
    else
        Q_EMIT currentChanged();
}

} // namespace data
