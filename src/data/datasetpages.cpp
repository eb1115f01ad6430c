// DataSet's pages: the rows read a page at a time in key order (or by offset), near the rows
// asked for, and kept in its PageCache while they are used; any row's values for grids, and
// every row at once for exports.

#include "data/dataset.h"

#include "data/datainternal.h"
#include "data/datasetparts.h"

#include "common/textforms.h"

#include <algorithm>

namespace data {

using common::text::quoted;
using namespace datasetparts;

// --- execution --------------------------------------------------------------------------------

db::Rows DataSet::exec(const QString &sql, const QVariantList &values) const
{
    return db::execute(database(), sql, values);
}

// --- order ------------------------------------------------------------------------------------

namespace {

// The rows that come after (value, key) in the ascending order of (column, id), nulls first, or
// before it; with `inclusive` the row itself too. Its values are appended to `values`.
QString besides(const QString &column, const QString &id, const QVariant &value, const QVariant &key, bool after, bool inclusive,
                QVariantList *values)
{
    const QString cmp = after ? (inclusive ? QStringLiteral(">=") : QStringLiteral(">")) : (inclusive ? QStringLiteral("<=") : QStringLiteral("<"));
    if (value.isNull()) {
        *values << key;
        return (after ? QStringLiteral("((%1 IS NULL AND %2 %3 ?) OR %1 IS NOT NULL)") : QStringLiteral("(%1 IS NULL AND %2 %3 ?)"))
            .arg(column, id, cmp);
    }
    *values << value << value << key;
    return (after ? QStringLiteral("(%1 > ? OR (%1 = ? AND %2 %3 ?))") : QStringLiteral("(%1 IS NULL OR %1 < ? OR (%1 = ? AND %2 %3 ?))"))
        .arg(column, id, cmp);
}

} // namespace

int DataSet::sortIndex() const
{
    return m_sortName.isEmpty() ? -1 : columnIndex(m_sortName);
}

QString DataSet::sortColumn() const
{
    const int s = sortIndex();
    return s < 0 ? QString() : m_columns[s].name;
}

QVariant DataSet::sortStoreValue(const QVariant &value) const
{
    const int s = sortIndex();
    return s < 0 || value.isNull() ? QVariant() : dialect().toStore(m_columns[s].type, value);
}

// The ORDER BY of a table cursor's pages, in its order or against it.
QString DataSet::pageOrder(bool reversed) const
{
    const QString id = idExpression();
    const int s = sortIndex();
    if (s < 0)
        return QStringLiteral(" ORDER BY ") + id + (reversed ? QStringLiteral(" DESC") : QString());
    const bool descending = m_sortDescending != reversed;
    return QStringLiteral(" ORDER BY ") + dialect().orderTerm(q(m_columns[s].name), descending) + QStringLiteral(", ") + id
        + (descending ? QStringLiteral(" DESC") : QString());
}

// The rows of a table cursor at the anchor and after it in the order read (`reversed`: against
// the cursor's order).
QString DataSet::fromAnchor(const QVariant &id, const QVariant &value, bool reversed, QVariantList *values) const
{
    const int s = sortIndex();
    if (s < 0) {
        *values << id;
        return idExpression() + (reversed ? QStringLiteral(" <= ?") : QStringLiteral(" >= ?"));
    }
    return besides(q(m_columns[s].name), idExpression(), value, id, m_sortDescending == reversed, true, values);
}

// The rows before (value, id) in the sorted order, `column` and `key` as the statement names them.
QString DataSet::beforeInOrder(const QString &column, const QString &key, const QVariant &value, const QVariant &id,
                               QVariantList *values) const
{
    return besides(column, key, value, id, m_sortDescending, false, values);
}

// The rows after (value, id) in the sorted order.
QString DataSet::afterInOrder(const QString &column, const QString &key, const QVariant &value, const QVariant &id,
                              QVariantList *values) const
{
    return besides(column, key, value, id, !m_sortDescending, false, values);
}

QString DataSet::idExpression() const
{
    if (m_idExpression.isEmpty())
        m_idExpression = m_table->key.isEmpty() ? dialect().rowId() : q(m_table->key);
    return m_idExpression;
}

// Built once per open: quoting asks the connection for its driver, which is not free per page.
QString DataSet::selectList() const
{
    if (m_selectList.isEmpty()) {
        const db::Connection db = database();
        QStringList cols;
        for (const schema::Column &c : m_columns)
            cols << db::quote(db, c.name);
        m_selectList = cols.join(QStringLiteral(", "));
    }
    return m_selectList;
}

void DataSet::resolveColumns(const QList<db::ResultColumn> &result)
{
    m_columns.clear();
    for (int i = 0; i < result.size(); ++i) {
        const QString &name = result[i].name;
        // The hidden row number and version are no columns of the table; they stand last, so the
        // values before them are read as they are.
        if (Dialect::isHiddenColumn(name)
            && std::all_of(result.begin() + i, result.end(), [](const db::ResultColumn &r) { return Dialect::isHiddenColumn(r.name); }))
            break;
        const schema::Column *c = m_table ? m_table->column(name) : nullptr;
        if (!c && m_table)
            for (const schema::Column &tc : m_table->columns)
                if (tc.name.compare(name, Qt::CaseInsensitive) == 0)
                    c = &tc;
        if (!c)
            for (const schema::Table &t : schema::tables())
                if ((c = t.column(name)))
                    break;
        if (c) {
            schema::Column copy = *c;
            copy.name = name;
            copy.position = i + 1;
            m_columns << copy;
            continue;
        }
        schema::Column inferred;
        inferred.position = i + 1;
        inferred.name = name;
        switch (result[i].type) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: inferred.type = schema::Type::Integer; break;
        case QMetaType::Double: inferred.type = schema::Type::Float; break;
        case QMetaType::Bool: inferred.type = schema::Type::Boolean; break;
        case QMetaType::QDate: inferred.type = schema::Type::Date; break;
        default: inferred.type = schema::Type::Memo; break;
        }
        m_columns << inferred;
    }
}

int DataSet::countRows()
{
    // A final ORDER BY does not change the count, and without it the engine counts from an index.
    db::Rows query = isTable()
        ? exec(QStringLiteral("SELECT COUNT(*) FROM ") + q(m_table->name), {})
        : exec(QStringLiteral("SELECT COUNT(*) FROM (") + m_text.unordered() + QStringLiteral(") agency_q"), boundValues());
    if (!query.next())
        return 0;
    const qint64 n = query.value(0).toLongLong();
    return int(std::min<qint64>(n, std::numeric_limits<int>::max()));
}

QList<schema::Type> DataSet::columnTypes() const
{
    QList<schema::Type> types;
    types.reserve(m_columns.size());
    for (const schema::Column &c : m_columns)
        types << c.type;
    return types;
}

void DataSet::fetchPage(int page) const
{
    const int start = m_cache.firstOf(page);
    const int n = std::min(m_cache.pageSize(), m_count - start);
    if (n <= 0)
        return;
    RowBlock rows;
    const db::Connection db = database();

    if (isTable()) {
        // Start from the nearest row whose place is known: the first, the last, or an anchor. Each
        // read goes from there in the cursor's order (its key, or its sort column and then its key)
        // or against it, so no read skips more rows than lie between that row and the page.
        const QString id = idExpression();
        const int sorted = sortIndex();
        // A tracked table's version comes with each row, after its columns.
        const QString version = versioned() ? QStringLiteral(", ") + q(Dialect::versionColumn()) : QString();
        const QString base = QStringLiteral("SELECT ") + id + QStringLiteral(", ") + selectList() + version + QStringLiteral(" FROM ") + q(m_table->name);
        const QString limit = QStringLiteral(" LIMIT ") + QString::number(n) + QStringLiteral(" OFFSET ");
        const QString forward = pageOrder(false) + limit;
        const QString backward = pageOrder(true) + limit;
        const int endRow = start + n - 1;
        const PageCache::Start from = m_cache.startFor(start, endRow, m_count);
        const PageCache::Anchor &anchor = from.anchor;
        QList<schema::Type> types = columnTypes();
        if (versioned())
            types << schema::Type::Integer;
        QVariantList values;
        switch (from.kind) {
        case PageCache::Start::First:
            rows = db::fetchBlock(db, base + forward + QString::number(from.skip), {}, types, true);
            break;
        case PageCache::Start::Last:
            rows = db::fetchBlock(db, base + backward + QString::number(from.skip), {}, types, true);
            rows.reverse();
            break;
        case PageCache::Start::Below: {
            const QString where = fromAnchor(anchor.id, anchor.value, false, &values);
            rows = db::fetchBlock(db, base + QStringLiteral(" WHERE ") + where + forward + QString::number(from.skip), values, types, true);
            break;
        }
        case PageCache::Start::Above: {
            const QString where = fromAnchor(anchor.id, anchor.value, true, &values);
            rows = db::fetchBlock(db, base + QStringLiteral(" WHERE ") + where + backward + QString::number(from.skip), values, types, true);
            rows.reverse();
            break;
        }
        case PageCache::Start::Inside: {
            // The anchor and the rows before it, read against the order; then those after it.
            const QString before = fromAnchor(anchor.id, anchor.value, true, &values);
            rows = db::fetchBlock(db, base + QStringLiteral(" WHERE ") + before + pageOrder(true) + QStringLiteral(" LIMIT ")
                                      + QString::number(from.place - start + 1),
                                  values, types, true);
            rows.reverse();
            if (from.place < endRow && rows.size() == from.place - start + 1) {
                QVariantList after;
                const QString next = fromAnchor(anchor.id, anchor.value, false, &after);
                rows.append(db::fetchBlock(db, base + QStringLiteral(" WHERE ") + next + pageOrder(false) + QStringLiteral(" LIMIT ")
                                               + QString::number(endRow - from.place) + QStringLiteral(" OFFSET 1"),
                                           after, types, true));
            }
            break;
        }
        }
        if (!rows.isEmpty())
            m_cache.learn(start, {rows.id(0), sorted < 0 ? QVariant() : sortStoreValue(rows.value(0, sorted))});
        m_cache.store(page, std::move(rows), versioned());
        return;
    }
    // The statement as written, then the data layer's own clauses: nothing inside it is read as
    // a placeholder of a text form (a pattern such as '%2%' stays as it is).
    const int after = m_count - start - n; // rows after the page
    if (sortIndex() >= 0 && after < start) {
        // Sorted by the operator: a page nearer the end is read from the end.
        rows = db::fetchBlock(db, orderedSql(true) + QStringLiteral(" LIMIT ") + QString::number(n) + QStringLiteral(" OFFSET ") + QString::number(after),
                              boundValues(), columnTypes(), false);
        rows.reverse();
    } else {
        rows = db::fetchBlock(db, m_ordered + QStringLiteral(" LIMIT ") + QString::number(n) + QStringLiteral(" OFFSET ") + QString::number(start),
                              boundValues(), columnTypes(), false);
    }
    m_cache.store(page, std::move(rows));
}

const PageCache::Page *DataSet::pageAt(int row, int *offset) const
{
    if (m_state == State::Inactive || row < 0 || row >= m_count)
        return nullptr;
    if (const int page = m_cache.pageOf(row); !m_cache.holdsPage(page))
        fetchPage(page);
    return m_cache.find(row, offset); // short of the row when rows vanished underneath; the next refresh corrects the count
}

const DataSet::Row *DataSet::rowAt(int row) const
{
    int offset = 0;
    const PageCache::Page *page = pageAt(row, &offset);
    return page ? &page->row(offset) : nullptr;
}

// --- rows for grids and exports ------------------------------------------------------------

void DataSet::forEachRow(const std::function<bool(const QVector<QVariant> &)> &visit) const
{
    requireOpen();
    const auto each = [&visit](FetchedRow &row) { return visit(row.values); };
    if (isTable())
        db::forEachRow(database(), QStringLiteral("SELECT %1 FROM %2").arg(selectList(), q(m_table->name)) + pageOrder(false),
                       {}, columnTypes(), false, each);
    else
        db::forEachRow(database(), orderedSql(), boundValues(), columnTypes(), false, each);
}

void DataSet::forEachBlock(int rows, const std::function<bool(RowBlock &)> &visit) const
{
    requireOpen();
    if (isTable())
        db::forEachBlock(database(), QStringLiteral("SELECT %1 FROM %2").arg(selectList(), q(m_table->name)) + pageOrder(false),
                         {}, columnTypes(), rows, visit);
    else
        db::forEachBlock(database(), orderedSql(), boundValues(), columnTypes(), rows, visit);
}

QVariant DataSet::valueAt(int row, int index) const
{
    if (row == m_pos && m_state == State::Edit)
        return m_buffer.value(index);
    const Row *r = rowAt(row);
    return r ? r->values.value(index) : QVariant();
}

QString DataSet::textAt(int row, int index) const
{
    using Kind = RowBlock::Kind;
    if (index < 0 || index >= m_columns.size())
        return {};
    if (row == m_pos && m_state == State::Edit)
        return displayText(m_columns[index], m_buffer.value(index));
    // Straight from the cell as read: no QVariant on the way for the plain forms.
    int offset = 0;
    const PageCache::Page *page = pageAt(row, &offset);
    if (!page)
        return {};
    if (const Row *converted = page->converted(offset))
        return displayText(m_columns[index], converted->values.value(index));
    const RowBlock &block = page->block();
    const RowBlock::Cell &cell = block.cell(offset, index);
    switch (cell.kind) {
    case Kind::Null: return {};
    case Kind::Integer: return QString::number(cell.integer);
    case Kind::Float: return common::text::fromFloat(cell.number);
    case Kind::Boolean: return common::text::fromBool(cell.integer != 0);
    case Kind::Date: return common::text::fromDate(QDate::fromJulianDay(cell.integer));
    case Kind::Text: return QString::fromUtf8(block.bytes(cell));
    case Kind::Other: break;
    }
    return displayText(m_columns[index], block.other(cell));
}

} // namespace data
