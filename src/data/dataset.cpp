#include "data/dataset.h"

#include "common/gbk.h"
#include "common/integers.h"
#include "common/textforms.h"
#include "data/conflicterror.h"
#include "data/history.h"

#include <QSet>
#include <algorithm>
#include <limits>
#include <optional>

namespace data {

using common::text::quoted;

namespace {

constexpr int kPageSize = 128;
constexpr int kMaxPages = 64;
constexpr int kMaxAnchors = 4096;

// The whole number if the column's type holds it (16 or 32 bits); DataError naming `shown` otherwise.
qint64 inRange(const schema::Column &c, qint64 n, const QString &shown)
{
    const common::IntegerRange range = common::integerRange(c.type == schema::Type::SmallInt);
    if (!range.holds(n))
        throw DataError(QStringLiteral("%1超出列%2的范围（%3 到 %4）").arg(quoted(shown), quoted(c.name)).arg(range.lowest).arg(range.highest));
    return n;
}

// The open table cursors of the program, and how many writes each table has seen.
struct TableWatch {
    QHash<QString, quint64> writes;
    QSet<DataSet *> open;
};

TableWatch &tableWatch()
{
    static TableWatch watch;
    return watch;
}

quint64 writesOf(const QString &tableName)
{
    return tableWatch().writes.value(tableName);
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

// --- construction -----------------------------------------------------------------------------

DataSet::DataSet(const QString &connection, const schema::Table *table)
    : m_connection(connection), m_table(table)
{
    // Rows the views were told of are gone again when a transaction on any connection ends without
    // storing them: every open cursor re-reads.
    static const Transaction::Subscription rolledBack = Transaction::onEnd({}, [](bool stored) {
        if (!stored)
            tableChanged(QString());
    });
    if (m_table)
        m_columns = m_table->columns;
}

DataSet::~DataSet()
{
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
    close();
    m_text = QueryText(sql);
    m_params.clear();
    m_table = m_text.table();
}

QString DataSet::orderedSql() const
{
    if (!m_text.pagedInKeyOrder())
        return m_text.positional();
    const Dialect d = dialect();
    return m_text.keyOrdered(d, m_table->key.isEmpty() ? d.rowId() : q(m_table->key));
}

void DataSet::bindText(const QString &name, const QString &value)
{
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
    for (int index : m_text.occurrences()) {
        const QString &name = m_text.parameterNames().at(index);
        const auto it = m_params.constFind(name);
        if (it == m_params.constEnd())
            throw DataError(QStringLiteral("参数“%1”没有值，查询无法执行").arg(name));
        const QVariant &v = it.value();
        values << (v.typeId() == QMetaType::QDate ? d.toStore(schema::Type::Date, v) : v);
    }
    return values;
}

// --- execution --------------------------------------------------------------------------------

db::Rows DataSet::exec(const QString &sql, const QVariantList &values) const
{
    return db::execute(database(), sql, values);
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

void DataSet::dropCache()
{
    m_pages.clear();
    m_anchors.clear();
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
    const int start = page * kPageSize;
    const int n = std::min(kPageSize, m_count - start);
    if (n <= 0)
        return;
    Page result;
    const db::Connection db = database();

    if (isTable()) {
        // Start from the nearest row whose id is known: the first, the last, or an anchor.
        const QString id = idExpression();
        // A tracked table's version comes with each row, after its columns.
        const QString version = versioned() ? QStringLiteral(", ") + q(Dialect::versionColumn()) : QString();
        const QString base = QStringLiteral("SELECT ") + id + QStringLiteral(", ") + selectList() + version + QStringLiteral(" FROM ") + q(m_table->name);
        const QString ascending = QStringLiteral(" ORDER BY ") + id + QStringLiteral(" LIMIT ") + QString::number(n) + QStringLiteral(" OFFSET ");
        const QString descending = QStringLiteral(" ORDER BY ") + id + QStringLiteral(" DESC LIMIT ") + QString::number(n) + QStringLiteral(" OFFSET ");
        const int endRow = start + n - 1;
        int bestDist = start; // from the first row
        enum { FromFirst, FromLast, AnchorBelow, AnchorAbove } mode = FromFirst;
        QVariant anchorId;
        int anchorRow = 0;
        if (m_count - 1 - endRow < bestDist) {
            bestDist = m_count - 1 - endRow;
            mode = FromLast;
        }
        auto above = m_anchors.lower_bound(endRow);
        if (above != m_anchors.end() && above->first - endRow < bestDist) {
            bestDist = above->first - endRow;
            mode = AnchorAbove;
            anchorRow = above->first;
            anchorId = above->second;
        }
        auto below = m_anchors.upper_bound(start);
        if (below != m_anchors.begin()) {
            --below;
            if (start - below->first < bestDist) {
                bestDist = start - below->first;
                mode = AnchorBelow;
                anchorRow = below->first;
                anchorId = below->second;
            }
        }
        QList<schema::Type> types = columnTypes();
        if (versioned())
            types << schema::Type::Integer;
        switch (mode) {
        case FromFirst:
            result.block = db::fetchBlock(db, base + ascending + QString::number(start), {}, types, true);
            break;
        case FromLast:
            result.block = db::fetchBlock(db, base + descending + QString::number(bestDist), {}, types, true);
            result.block.reverse();
            break;
        case AnchorBelow:
            result.block = db::fetchBlock(db, base + QStringLiteral(" WHERE ") + id + QStringLiteral(" >= ?") + ascending + QString::number(start - anchorRow),
                                          {anchorId}, types, true);
            break;
        case AnchorAbove:
            result.block = db::fetchBlock(db, base + QStringLiteral(" WHERE ") + id + QStringLiteral(" <= ?") + descending + QString::number(anchorRow - endRow),
                                          {anchorId}, types, true);
            result.block.reverse();
            break;
        }
        if (!result.block.isEmpty()) {
            if (int(m_anchors.size()) >= kMaxAnchors)
                m_anchors.clear();
            m_anchors[start] = result.block.id(0);
        }
    } else {
        // The statement as written, then the data layer's own clauses: nothing inside it is read as
        // a placeholder of a text form (a pattern such as '%2%' stays as it is).
        result.block = db::fetchBlock(db, m_ordered + QStringLiteral(" LIMIT ") + QString::number(n) + QStringLiteral(" OFFSET ") + QString::number(start),
                                      boundValues(), columnTypes(), false);
    }
    result.rows.resize(result.block.size());
    result.converted.assign(result.block.size(), false);

    if (m_pages.size() >= kMaxPages) {
        auto oldest = m_pages.begin();
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
            if (it->used < oldest->used)
                oldest = it;
        m_pages.erase(oldest);
    }
    result.used = ++m_clock;
    m_pages.insert(page, std::move(result));
}

const DataSet::Page *DataSet::pageAt(int row, int *offset) const
{
    if (m_state == State::Inactive || row < 0 || row >= m_count)
        return nullptr;
    const int page = row / kPageSize;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        fetchPage(page);
        it = m_pages.find(page);
        if (it == m_pages.end())
            return nullptr;
    }
    it->used = ++m_clock;
    *offset = row - page * kPageSize;
    if (*offset >= it->block.size())
        return nullptr; // rows vanished underneath; the next refresh corrects the count
    return &*it;
}

const DataSet::Row *DataSet::rowAt(int row) const
{
    int offset = 0;
    const Page *page = pageAt(row, &offset);
    if (!page)
        return nullptr;
    if (!page->converted[offset]) {
        FetchedRow fetched = page->block.row(offset);
        Row &r = page->rows[offset];
        r.id = std::move(fetched.id);
        r.values = std::move(fetched.values);
        if (versioned() && r.values.size() > m_columns.size())
            r.version = r.values.takeLast().toLongLong();
        page->converted[offset] = true;
    }
    return &page->rows[offset];
}

// --- open and close ---------------------------------------------------------------------------

void DataSet::open()
{
    if (isOpen())
        return;
    m_openOnFirstUse = false;
    dropCache();
    m_selectList.clear();
    m_idExpression.clear();
    if (isTable()) {
        m_columns = m_table->columns;
        m_seenGeneration = writesOf(m_table->name);
        watchOpen(this, true);
        m_count = countRows();
    } else {
        if (m_text.isEmpty())
            throw DataError(QStringLiteral("查询没有语句"));
        // The result's columns first, then its first page, which gives the count when it is short.
        resolveColumns(db::resultColumns(database(), m_text.positional(), boundValues()));
        m_ordered = orderedSql();
        Page page;
        page.block = db::fetchBlock(database(), m_ordered + QStringLiteral(" LIMIT ") + QString::number(kPageSize), boundValues(),
                                    columnTypes(), false);
        page.rows.resize(page.block.size());
        page.converted.assign(page.block.size(), false);
        m_count = page.block.size() < kPageSize ? page.block.size() : countRows();
        page.used = ++m_clock;
        m_pages.insert(0, std::move(page));
    }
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
    watchOpen(this, false);
    m_state = State::Inactive;
    m_count = 0;
    m_pos = -1;
    m_bof = m_eof = true;
    m_buffer.clear();
    dropCache();
    m_insert.reset();
    m_update.reset();
    Q_EMIT stateChanged();
    notifyReset();
    notifyCurrent();
}

void DataSet::refresh()
{
    requireOpen();
    if (m_state != State::Browse)
        cancel();
    QVariant id;
    if (isTable()) {
        if (const Row *r = rowAt(m_pos))
            id = r->id;
        m_seenGeneration = writesOf(m_table->name);
    }
    dropCache();
    m_count = countRows();
    if (!(id.isValid() && moveToId(id)))
        m_pos = m_count == 0 ? -1 : std::clamp(m_pos, 0, m_count - 1);
    m_bof = m_pos <= 0;
    m_eof = m_count == 0;
    notifyReset();
    notifyCurrent();
}

// --- shape ------------------------------------------------------------------------------------

int DataSet::columnIndex(const QString &name) const
{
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
    const bool moved = row != m_pos;
    m_pos = row;
    if (moved)
        notifyCurrent();
}

void DataSet::first()
{
    requireOpen();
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
    m_bof = m_eof = false;
    setCurrent(std::clamp(row, 0, m_count - 1));
}

int DataSet::positionOfId(const QVariant &id)
{
    const QString table = q(m_table->name);
    const QString idExpr = idExpression();
    auto count = [&](const QString &where, const QVariantList &values) {
        db::Rows query = exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where), values);
        return query.next() ? query.value(0).toInt() : 0;
    };
    bool numeric = false;
    const qint64 key = id.toLongLong(&numeric);
    if (!numeric || m_count == 0)
        return count(QStringLiteral("%1 < ?").arg(idExpr), {id});

    // Count only the rows between the key and the nearest row whose position is known: the
    // first, the last, or an anchor learnt from a page. Keys are whole numbers in ascending order.
    // Two subqueries: the engine answers a lone MIN or MAX from the index, both together by a scan.
    db::Rows ends = exec(QStringLiteral("SELECT (SELECT MIN(%1) FROM %2), (SELECT MAX(%1) FROM %2)").arg(idExpr, table), {});
    if (!ends.next())
        return 0;
    std::map<qint64, int> known; // key -> row
    known[ends.value(0).toLongLong()] = 0;
    known[ends.value(1).toLongLong()] = m_count - 1;
    for (const auto &[row, anchorId] : m_anchors)
        known[anchorId.toLongLong()] = row;
    auto above = known.lower_bound(key);
    auto below = above == known.begin() ? known.end() : std::prev(above);
    if (above != known.end() && above->first == key)
        return above->second;
    if (below != known.end() && (above == known.end() || key - below->first <= above->first - key))
        return below->second + 1 + count(QStringLiteral("%1 > ? AND %1 < ?").arg(idExpr), {below->first, key});
    if (above != known.end())
        return above->second - count(QStringLiteral("%1 > ? AND %1 <= ?").arg(idExpr), {key, above->first});
    return 0;
}

bool DataSet::moveToId(const QVariant &id)
{
    const int row = positionOfId(id);
    if (row >= m_count)
        return false;
    if (int(m_anchors.size()) >= kMaxAnchors)
        m_anchors.clear();
    m_anchors[row] = id;
    m_bof = m_eof = false;
    setCurrent(row);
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
    if (v.isNull())
        return false;
    if (m_state != State::Browse)
        post();
    catchUp();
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
    if (!v.isNull())
        query = exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 >= ? ORDER BY %4, %1 LIMIT 1").arg(id, q(m_table->name), q(c.name), d.orderTerm(q(c.name))),
                     {d.toStore(c.type, v)});
    else
        query = exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3, %1 LIMIT 1").arg(id, q(m_table->name), d.orderTerm(q(c.name))), {});
    if (!query.next()) {
        query = exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3, %1 DESC LIMIT 1").arg(id, q(m_table->name), d.orderTerm(q(c.name), true)), {});
        if (!query.next())
            return false;
    }
    return moveToId(query.value(0));
}

// --- editing ----------------------------------------------------------------------------------

void DataSet::append()
{
    requireTable("添加记录");
    if (m_state != State::Browse)
        post();
    m_buffer = QVector<QVariant>(m_columns.size());
    m_editId = QVariant();
    m_state = State::Insert;
    Q_EMIT stateChanged();
    notifyCurrent();
}

void DataSet::edit()
{
    requireTable("修改记录");
    if (m_state == State::Insert || m_state == State::Edit)
        return;
    if (m_count == 0) {
        append();
        return;
    }
    const Row *row = rowAt(m_pos);
    if (!row)
        throw DataError(QStringLiteral("当前记录已不存在"));
    m_buffer = row->values;
    m_editId = row->id;
    m_before = row->values;
    m_beforeVersion = m_editVersion = row->version;
    m_state = State::Edit;
    Q_EMIT stateChanged();
}

void DataSet::edit(qint64 loadedVersion)
{
    const bool wasEditing = m_state == State::Edit || m_state == State::Insert;
    edit();
    if (!wasEditing && m_state == State::Edit && loadedVersion > 0)
        m_editVersion = loadedVersion;
}

qint64 DataSet::rowVersion() const
{
    if (!versioned() || m_state == State::Inactive)
        return 0;
    if (m_state == State::Edit)
        return m_editVersion;
    const Row *row = rowAt(m_pos);
    return row ? row->version : 0;
}

QString DataSet::keyText(const QVariant &id) const
{
    return id.isNull() ? QString() : QString::number(id.toLongLong());
}

void DataSet::refuse(const db::Connection &db, const QVariant &id, bool removing)
{
    // What the other program stored, and who it was as the history says.
    QVector<QVariant> theirs;
    db::Rows now = exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ?").arg(selectList(), q(Dialect::versionColumn()), q(m_table->name), idExpression()),
                        {id});
    const Dialect d = db::dialect(db);
    if (now.next()) {
        for (int i = 0; i < m_columns.size(); ++i)
            theirs << d.fromStore(m_columns[i].type, now.value(i));
        if (!removing)
            m_editVersion = now.value(m_columns.size()).toLongLong(); // a post again writes over it knowingly
    }
    const QString key = keyText(id);
    ConflictError::Change change;
    // The newest entry names the change when it is one (a program writing without the history
    // leaves none).
    const std::optional<history::Entry> last = history::latestOf(db, m_table->name, key);
    if (last && last->kind == (theirs.isEmpty() ? history::kDeleted : history::kChanged))
        change = {last->role, last->desk, last->time};
    throw ConflictError(m_table->name, key, theirs.isEmpty(), change, theirs, removing ? QVector<QVariant>() : m_buffer, removing);
}

void DataSet::cancel()
{
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    m_buffer.clear();
    m_editId = QVariant();
    m_before.clear();
    m_state = State::Browse;
    Q_EMIT stateChanged();
    notifyCurrent();
    // Rows stored elsewhere while the row was being edited are read now.
    if (isStale())
        queueCatchUp();
}

void DataSet::post()
{
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    try {
        for (int i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].required && m_buffer[i].isNull())
                throw DataError(QStringLiteral("列%1必须有值").arg(quoted(m_columns[i].name)));

        const bool wasStale = isStale();
        // A tracked row and its entry in the history are stored together. The transaction comes
        // first: beginning it opens a connection the server had ended again.
        std::optional<Transaction> own;
        const bool callers = db::inTransaction(m_connection);
        if (versioned() && !callers)
            own.emplace(m_connection);
        db::Connection db = database();
        // Inside a longer transaction on the server a refused row leaves the rows before it there.
        std::optional<StatementGuard> guard;
        if (callers)
            guard.emplace(db, m_connection);
        const schema::Column *key = m_table->key.isEmpty() ? nullptr : m_table->column(m_table->key);
        QVariant newId;
        if (m_state == State::Insert) {
            insertStatement(db);
            int slot = 0;
            for (int i = 0; i < m_columns.size(); ++i)
                if (m_columns[i].type != schema::Type::AutoInc)
                    m_insert->bind(slot++, m_columns[i].type, m_buffer[i]);
            newId = m_insert->exec();
            if (key && key->type != schema::Type::AutoInc)
                newId = m_buffer[m_table->indexOf(key->name)];
            else if (!newId.isValid())
                newId = m_insert->lastInsertId(); // an engine that names it without RETURNING
            if (versioned()) {
                QVector<QVariant> stored = m_buffer;
                if (key)
                    stored[m_table->indexOf(key->name)] = newId;
                history::record(db, m_table->name, keyText(newId), history::kAdded, {}, history::valuesOf(*m_table, stored));
            }
        } else {
            const schema::Type idType = key && key->type != schema::Type::AutoInc ? key->type : schema::Type::Integer;
            if (versioned() && m_beforeVersion != m_editVersion) {
                // Loaded in a form earlier than the row was read here: the values it replaces are
                // read from the row itself.
                db::Rows before = exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? AND %4 = ?")
                                           .arg(selectList(), q(m_table->name), idExpression(), q(Dialect::versionColumn())),
                                       {m_editId, m_editVersion});
                if (!before.next())
                    refuse(db, m_editId, false);
                const Dialect d = db::dialect(db);
                for (int i = 0; i < m_columns.size(); ++i)
                    m_before[i] = d.fromStore(m_columns[i].type, before.value(i));
                m_beforeVersion = m_editVersion;
            }
            if (!m_update) {
                QStringList sets;
                for (const schema::Column &c : m_columns)
                    if (c.type != schema::Type::AutoInc)
                        sets << q(c.name) + QStringLiteral(" = ?");
                QString where = QStringLiteral("%1 = ?").arg(idExpression());
                if (versioned()) {
                    const QString version = q(Dialect::versionColumn());
                    sets << QStringLiteral("%1 = %1 + 1").arg(version);
                    where += QStringLiteral(" AND %1 = ?").arg(version);
                }
                m_update = std::make_unique<db::Statement>(
                    db, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(q(m_table->name), sets.join(QStringLiteral(", ")), where));
            }
            int slot = 0;
            for (int i = 0; i < m_columns.size(); ++i)
                if (m_columns[i].type != schema::Type::AutoInc)
                    m_update->bind(slot++, m_columns[i].type, m_buffer[i]);
            m_update->bind(slot++, idType, m_editId);
            if (versioned())
                m_update->bind(slot, schema::Type::Integer, m_editVersion);
            m_update->exec();
            newId = m_editId; // a row keeps its identity on both engines
            if (m_update->rowsAffected() <= 0) {
                if (versioned())
                    refuse(db, m_editId, false);
                throw DataError(QStringLiteral("这条记录已被删除，修改没有保存"));
            }
            if (versioned()) {
                // The columns that changed, before and after.
                QList<int> changed;
                for (int i = 0; i < m_columns.size(); ++i)
                    if (history::valuesOf(*m_table, m_before, {i}) != history::valuesOf(*m_table, m_buffer, {i}))
                        changed << i;
                if (!changed.isEmpty())
                    history::record(db, m_table->name, keyText(m_editId), history::kChanged,
                                    history::valuesOf(*m_table, m_before, changed), history::valuesOf(*m_table, m_buffer, changed));
            }
        }
        if (own)
            own->commit();
        if (guard)
            guard->release();
        if (m_state == State::Insert)
            ++m_count;

        const bool inserted = m_state == State::Insert;
        m_buffer.clear();
        m_before.clear();
        m_editId = QVariant();
        m_state = State::Browse;
        dropCache();
        if (wasStale)
            m_count = countRows(); // rows were stored or deleted elsewhere meanwhile
        m_bof = m_eof = false;
        if (inserted && key && key->type == schema::Type::AutoInc)
            m_pos = m_count - 1; // keys only grow, so the new row is the last
        else if (newId.isValid() && (inserted || !key || wasStale))
            m_pos = std::clamp(positionOfId(newId), 0, m_count - 1);
        announceWrite();
        Q_EMIT stateChanged();
        notifyReset();
        notifyCurrent();
    } catch (const ConflictError &) {
        // The row stays in edit state with the operator's values; the other rows are read afresh.
        dropCache();
        notifyReset();
        throw;
    } catch (const DataError &) {
        cancel();
        throw;
    }
}

db::Statement &DataSet::insertStatement(const db::Connection &db)
{
    if (!m_insert) {
        QStringList cols, marks;
        for (const schema::Column &c : m_columns)
            if (c.type != schema::Type::AutoInc) {
                cols << q(c.name);
                marks << QStringLiteral("?");
            }
        const QString returning = db::dialect(db).returning(idExpression());
        m_insert = std::make_unique<db::Statement>(
            db, cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES%2").arg(q(m_table->name), returning)
                               : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)%4")
                                     .arg(q(m_table->name), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), returning));
    }
    return *m_insert;
}

void DataSet::showAppended(int rows, const QVariant &lastId)
{
    requireTable("添加记录");
    if (rows <= 0 || m_state != State::Browse)
        return; // a row being edited stays; its post counts the rows afresh
    // The appender's notice is one write of the table; any other since this data set last read it
    // (or one still to catch up with) and the count is taken afresh.
    const bool others = writesOf(m_table->name) - m_seenGeneration != 1;
    dropCache();
    if (others)
        m_count = countRows();
    else
        m_count += rows;
    m_seenGeneration = writesOf(m_table->name);
    m_bof = m_eof = false;
    const schema::Column *key = m_table->key.isEmpty() ? nullptr : m_table->column(m_table->key);
    if (key && key->type == schema::Type::AutoInc)
        m_pos = m_count - 1; // keys only grow, so the new row is the last
    else if (lastId.isValid())
        m_pos = std::clamp(positionOfId(lastId), 0, m_count - 1);
    Q_EMIT stateChanged();
    notifyReset();
    notifyCurrent();
}

void DataSet::remove()
{
    requireTable("删除记录");
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    const Row *row = rowAt(m_pos);
    if (m_count == 0 || !row)
        throw DataError(QStringLiteral("表中没有记录，无法删除"));
    if (versioned()) {
        const Row gone = *row;
        std::optional<Transaction> own;
        const bool callers = db::inTransaction(m_connection);
        if (!callers)
            own.emplace(m_connection);
        db::Connection db = database();
        std::optional<StatementGuard> guard;
        if (callers)
            guard.emplace(db, m_connection);
        try {
            const db::Rows deleted = exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?").arg(q(m_table->name), idExpression(), q(Dialect::versionColumn())),
                                          {gone.id, gone.version});
            if (deleted.affected() <= 0)
                refuse(db, gone.id, true);
        } catch (const ConflictError &) {
            // The newest rows are read: a delete again removes the row as it is now.
            dropCache();
            m_count = countRows();
            m_pos = m_count == 0 ? -1 : std::min(m_pos, m_count - 1);
            m_bof = m_pos <= 0;
            m_eof = m_count == 0;
            notifyReset();
            notifyCurrent();
            throw;
        }
        history::record(db, m_table->name, keyText(gone.id), history::kDeleted, history::valuesOf(*m_table, gone.values), {});
        if (own)
            own->commit();
        if (guard)
            guard->release();
    } else {
        exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(q(m_table->name), idExpression()), {row->id});
    }
    dropCache();
    m_count = countRows();
    announceWrite();
    m_pos = m_count == 0 ? -1 : std::min(m_pos, m_count - 1);
    m_bof = m_pos <= 0;
    m_eof = m_count == 0;
    notifyReset();
    notifyCurrent();
}

// --- values -----------------------------------------------------------------------------------

QVariant DataSet::convert(const schema::Column &c, const QString &text)
{
    using schema::Type;
    if (text.isEmpty())
        return QVariant();
    // A NUL ends a number's text early ("1\0abc" would read as 1), and neither engine keeps a
    // text with one.
    if (text.contains(QChar(0)))
        throw DataError(QStringLiteral("%1含有 NUL 字符，不能存入列%2").arg(quoted(text), quoted(c.name)));
    switch (c.type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt: {
        const auto v = common::text::toInteger(text);
        if (!v)
            throw DataError(QStringLiteral("%1不是列%2的有效整数").arg(quoted(text), quoted(c.name)));
        return inRange(c, *v, text);
    }
    case Type::Float: {
        const auto v = common::text::toFloat(text);
        if (!v)
            throw DataError(QStringLiteral("%1不是列%2的有效数值").arg(quoted(text), quoted(c.name)));
        return *v;
    }
    case Type::Boolean: {
        const auto v = common::text::toBool(text);
        if (!v)
            throw DataError(QStringLiteral("%1不是列%2的有效逻辑值（应为 True 或 False）").arg(quoted(text), quoted(c.name)));
        return *v;
    }
    case Type::Date: {
        const auto v = common::text::toDate(text);
        if (!v)
            throw DataError(QStringLiteral("%1不是列%2的有效日期（应为 年/月/日，如 2004/3/7）").arg(quoted(text), quoted(c.name)));
        return *v;
    }
    case Type::Text:
    case Type::Memo: {
        const int bytes = common::gbk::encodedLength(text);
        if (bytes < 0) {
            QString bad;
            for (qsizetype i = 0; i < text.size(); ++i) {
                const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                if (!common::gbk::canEncode(text.mid(i, len))) {
                    bad = text.mid(i, len);
                    break;
                }
                i += len - 1;
            }
            throw DataError(QStringLiteral("%1含有 GBK 编码无法表示的字符%2，不能存入列%3").arg(quoted(text), quoted(bad), quoted(c.name)));
        }
        if (c.type == Type::Text && c.width > 0) {
            if (bytes > c.width)
                throw DataError(QStringLiteral("%1有 %2 个字节，超过列%3的宽度 %4 个字节（一个汉字占两个字节）")
                                    .arg(quoted(text)).arg(bytes).arg(quoted(c.name)).arg(c.width));
        }
        return text;
    }
    }
    return text;
}

QString DataSet::displayText(const schema::Column &c, const QVariant &v)
{
    using schema::Type;
    if (!v.isValid() || v.isNull())
        return {};
    switch (c.type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt: return QString::number(v.toLongLong());
    case Type::Float: return common::text::fromFloat(v.toDouble());
    case Type::Boolean: return common::text::fromBool(v.toBool());
    case Type::Date: return common::text::fromDate(v.toDate());
    case Type::Text:
    case Type::Memo: return v.toString();
    }
    return v.toString();
}

void DataSet::setText(const QString &columnName, const QString &text)
{
    setText(indexOrThrow(columnName), text);
}

void DataSet::setText(int index, const QString &text)
{
    requireEditing();
    const schema::Column &c = column(index);
    try {
        if (c.type == schema::Type::AutoInc)
            throw DataError(QStringLiteral("列%1由数据库自动编号，不能写入").arg(quoted(c.name)));
        m_buffer[index] = convert(c, text);
    } catch (const DataError &) {
        cancel();
        throw;
    }
    notifyCurrent();
}

void DataSet::setBool(const QString &columnName, bool value) { setValue(columnName, value); }
void DataSet::setDate(const QString &columnName, const QDate &value) { setValue(columnName, value.isValid() ? QVariant(value) : QVariant()); }
void DataSet::clearValue(const QString &columnName) { setValue(columnName, QVariant()); }
void DataSet::setValue(const QString &columnName, const QVariant &value) { setValue(indexOrThrow(columnName), value); }

void DataSet::setValue(int index, const QVariant &value)
{
    using schema::Type;
    requireEditing();
    const schema::Column &c = column(index);
    try {
        if (c.type == Type::AutoInc)
            throw DataError(QStringLiteral("列%1由数据库自动编号，不能写入").arg(quoted(c.name)));
        QVariant v;
        if (value.isValid() && !value.isNull()) {
            switch (c.type) {
            case Type::Boolean: v = value.toBool(); break;
            case Type::Date:
                if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
                    v = value.toDate();
                else
                    v = convert(c, value.toString());
                break;
            case Type::Float:
                if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
                    v = value.toDouble();
                else
                    v = convert(c, value.toString());
                break;
            case Type::Integer:
            case Type::SmallInt:
                if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
                    v = inRange(c, value.toLongLong(), value.toString());
                else
                    v = convert(c, value.toString());
                break;
            default:
                // Text takes the same checks as typed text: width and GBK.
                v = convert(c, value.toString());
                break;
            }
        }
        m_buffer[index] = v;
    } catch (const DataError &) {
        cancel();
        throw;
    }
    notifyCurrent();
}

QVariant DataSet::value(int index) const
{
    requireOpen();
    column(index);
    if (m_state == State::Insert || m_state == State::Edit)
        return m_buffer.value(index);
    const Row *row = rowAt(m_pos);
    return row ? row->values.value(index) : QVariant();
}

QVariant DataSet::value(const QString &columnName) const { return value(indexOrThrow(columnName)); }
QString DataSet::text(int index) const { return displayText(column(index), value(index)); }
QString DataSet::text(const QString &columnName) const { return text(indexOrThrow(columnName)); }
qint64 DataSet::integer(const QString &columnName) const { return value(columnName).toLongLong(); }
double DataSet::number(const QString &columnName) const { return value(columnName).toDouble(); }
bool DataSet::boolean(const QString &columnName) const { return value(columnName).toBool(); }
QDate DataSet::date(const QString &columnName) const { return value(columnName).toDate(); }
bool DataSet::isNull(const QString &columnName) const { return value(columnName).isNull(); }

void DataSet::forEachRow(const std::function<bool(const QVector<QVariant> &)> &visit) const
{
    requireOpen();
    const auto each = [&visit](FetchedRow &row) { return visit(row.values); };
    if (isTable())
        db::forEachRow(database(), QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(selectList(), q(m_table->name), idExpression()),
                       {}, columnTypes(), false, each);
    else
        db::forEachRow(database(), orderedSql(), boundValues(), columnTypes(), false, each);
}

void DataSet::forEachBlock(int rows, const std::function<bool(RowBlock &)> &visit) const
{
    requireOpen();
    if (isTable())
        db::forEachBlock(database(), QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(selectList(), q(m_table->name), idExpression()),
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
    const Page *page = pageAt(row, &offset);
    if (!page)
        return {};
    if (page->converted[offset])
        return displayText(m_columns[index], page->rows[offset].values.value(index));
    const RowBlock::Cell &cell = page->block.cell(offset, index);
    switch (cell.kind) {
    case Kind::Null: return {};
    case Kind::Integer: return QString::number(cell.integer);
    case Kind::Float: return common::text::fromFloat(cell.number);
    case Kind::Boolean: return common::text::fromBool(cell.integer != 0);
    case Kind::Date: return common::text::fromDate(QDate::fromJulianDay(cell.integer));
    case Kind::Text: return QString::fromUtf8(page->block.bytes(cell));
    case Kind::Other: break;
    }
    return displayText(m_columns[index], page->block.other(cell));
}

// --- rows stored elsewhere ---------------------------------------------------------------------

bool DataSet::isStale() const
{
    return isTable() && isOpen() && m_seenGeneration != writesOf(m_table->name);
}

void DataSet::catchUp()
{
    // A row being edited is not thrown away; its post counts the rows afresh.
    if (isStale() && m_state == State::Browse)
        refresh();
}

void DataSet::announceWrite()
{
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
        for (DataSet *ds : std::as_const(w.open))
            if (!w.writes.contains(ds->m_table->name))
                w.writes.insert(ds->m_table->name, 0);
        for (auto it = w.writes.begin(); it != w.writes.end(); ++it)
            it.value() += 1;
    } else {
        w.writes[tableName] += 1;
    }
    for (DataSet *ds : std::as_const(w.open))
        if (ds != writer && (tableName.isEmpty() || ds->m_table->name == tableName))
            ds->queueCatchUp();
}

void DataSet::queueCatchUp()
{
    if (m_catchUpQueued)
        return;
    m_catchUpQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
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
    if (m_disabled == 0)
        return;
    if (--m_disabled > 0)
        return;
    const bool wasReset = m_pendingReset;
    const bool wasCurrent = m_pendingCurrent;
    m_pendingReset = m_pendingCurrent = false;
    if (wasReset)
        Q_EMIT reset();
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
