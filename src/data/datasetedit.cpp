// DataSet's edit buffer: appending, editing, posting and removing rows (with their versions
// and history), and the values of the current row.

#include "data/dataset.h"

#include "data/datasetparts.h"

#include "common/gb18030.h"
#include "common/integers.h"
#include "common/textforms.h"
#include "data/conflicterror.h"
#include "data/history.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace data {

using common::text::quoted;
using namespace datasetparts;

namespace {

// The whole number if the column's type holds it (16 or 32 bits); DataError naming `shown` otherwise.
qint64 inRange(const schema::Column &c, qint64 n, const QString &shown)
{
    // Only SmallInt picks the narrow range; AutoInc and Integer share the wide one. A 40000 meant
    // for a SmallInt column is refused, and the message quotes both limits.
    const common::IntegerRange range = common::integerRange(c.type == schema::Type::SmallInt);
    if (!range.holds(n))
        throw DataError(QStringLiteral("%1超出列%2的范围（%3 到 %4）").arg(quoted(shown), quoted(c.name)).arg(range.lowest).arg(range.highest));
    return n;
}

// The derived columns (schema::Derived) that a data set of these columns writes with each row it
// stores: those whose sources it holds all (a table cursor holds every column).
QList<const schema::Derived *> derivedOf(const schema::Table &t, const QList<schema::Column> &columns)
{
    // The pointers lead into t.derived, so the list is good only while the table's schema stays in
    // place. Its order is that of t.derived; the SQL builders and the binding loops both rely on
    // getting the same order from it.
    QList<const schema::Derived *> written;
    for (const schema::Derived &d : t.derived)
        if (std::all_of(d.sources.begin(), d.sources.end(), [&](const QString &source) {
                // Column names match without regard to case. One source missing from the columns
                // leaves the whole derived column out, since it could not be computed.
                return std::any_of(columns.begin(), columns.end(), [&](const schema::Column &c) { return c.name.compare(source, Qt::CaseInsensitive) == 0; });
            }))
            written << &d;
    return written;
}

// The texts are handed over in the order of d.sources, not in column order, and a null source
// contributes an empty text.
QString derivedValue(const schema::Derived &d, const QList<schema::Column> &columns, const QVector<QVariant> &values)
{
    QStringList texts;
    for (const QString &source : d.sources)
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].name.compare(source, Qt::CaseInsensitive) == 0)
                texts << values.value(i).toString();
    return d.compute(texts);
}

} // namespace

// --- editing ----------------------------------------------------------------------------------

void DataSet::append()
{
    requireTable("添加记录");
    // An unfinished row is stored first. If that post throws, no new row is begun.
    if (m_state != State::Browse)
        post();
    // One invalid QVariant for each column, so a column nobody fills is bound as null. m_pos is
    // left alone: it still names the row that was current, and cancel() returns to it.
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
    // With no row to edit this begins a new one, so the state afterwards is Insert and not Edit.
    if (m_count == 0) {
        append();
        return;
    }
    const Row *row = rowAt(m_pos);
    if (!row)
        throw DataError(QStringLiteral("当前记录已不存在"));
    // Copied rather than referred to, because the cached pages may be dropped while the edit goes
    // on, as post() does after a conflict.
    m_buffer = row->values;
    m_editId = row->id;
    m_before = row->values;
    // m_beforeVersion is the version m_before was read at; m_editVersion is the one the UPDATE
    // will demand. They start equal. edit(loadedVersion) and refuse() move only the second, and
    // post() takes the difference as the sign that m_before must be read again.
    m_beforeVersion = m_editVersion = row->version;
    m_state = State::Edit;
    Q_EMIT stateChanged();
}

// Begins an edit on behalf of a form that read the row earlier. If the form loaded version 5 and
// the row here is at 7, m_editVersion becomes 5 and m_beforeVersion stays 7, so post() stores the
// row only if the table still holds version 5.
void DataSet::edit(qint64 loadedVersion)
{
    const bool wasEditing = m_state == State::Edit || m_state == State::Insert;
    edit();
    // An edit already under way keeps its own version, and an empty table has led to Insert, which
    // has none. A loadedVersion of 0 means no version is known, the same 0 that rowVersion() gives
    // for tables without versions.
    if (!wasEditing && m_state == State::Edit && loadedVersion > 0)
        m_editVersion = loadedVersion;
}

bool DataSet::editKey(const QString &keyText, qint64 loadedVersion)
{
    requireTable("修改记录");
    if (m_table->key.isEmpty())
        throw DataError(QStringLiteral("表%1没有主键").arg(quoted(m_table->name)));
    if (keyText.trimmed().isEmpty())
        return false;
    const schema::Column &keyColumn = *m_table->column(m_table->key);
    const QVariant key = convert(keyColumn, keyText);
    if (m_state != State::Browse)
        post();
    catchUp();
    // The row as the database holds it now, laid out as a page's row: identity, columns, version.
    QList<schema::Type> types = columnTypes();
    const QString version = versioned() ? QStringLiteral(", ") + q(Dialect::versionColumn()) : QString();
    if (versioned())
        types << schema::Type::Integer;
    const RowBlock read = db::fetchBlock(database(),
                                         QStringLiteral("SELECT %1, %2%3 FROM %4 WHERE %5 = ?")
                                             .arg(idExpression(), selectList(), version, q(m_table->name), q(keyColumn.name)),
                                         {dialect().toStore(keyColumn.type, key)}, types, true);
    if (read.isEmpty())
        return false;
    FetchedRow row = read.row(0);
    const qint64 readVersion = versioned() && row.values.size() > m_columns.size() ? row.values.takeLast().toLongLong() : 0;
    // The views' cursor goes to the row; what is edited is the row read here, wherever it stands.
    moveToId(row.id);
    m_buffer = row.values;
    m_before = row.values;
    m_editId = row.id;
    m_beforeVersion = readVersion;
    m_editVersion = loadedVersion > 0 ? loadedVersion : readVersion;
    m_state = State::Edit;
    Q_EMIT stateChanged();
    notifyCurrent();
    return true;
}

bool DataSet::editKey(qint64 key, qint64 loadedVersion)
{
    return editKey(QString::number(key), loadedVersion);
}

qint64 DataSet::rowVersion() const
{
    if (!versioned() || m_state == State::Inactive)
        return 0;
    // During an edit this is the version the post will demand, which can differ from that of the
    // cached row.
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
    qint64 theirsVersion = 0;
    db::Rows now = exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ?").arg(selectList(), q(Dialect::versionColumn()), q(m_table->name), idExpression()),
                        {id});
    const Dialect d = db::dialect(db);
    if (now.next()) {
        for (int i = 0; i < m_columns.size(); ++i)
            theirs << d.fromStore(m_columns[i].type, now.value(i));
        theirsVersion = now.value(m_columns.size()).toLongLong();
        if (!removing)
            m_editVersion = theirsVersion; // a post again writes over it knowingly
    }
    const QString key = keyText(id);
    ConflictError::Change change;
    // The newest entry names the change when it is one (a program writing without the history
    // leaves none).
    const std::optional<history::Entry> last = history::latestOf(db, m_table->name, key);
    if (last && (theirs.isEmpty() ? history::isRemoval(last->kind) : last->kind == history::kChanged))
        change = {last->role, last->desk, last->time};
    throw ConflictError(m_table->name, key, theirs.isEmpty(), change, theirs, removing ? QVector<QVariant>() : m_buffer, removing,
                        theirsVersion);
}

void DataSet::cancel()
{
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    // Nothing has been written to the table for this row yet, so dropping the buffer is all there
    // is to undo. m_pos did not move, and the row it names is current again.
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

// The transaction a write of the data set runs in: its own where the write needs one and the caller
// has none; inside the caller's, a statement guard, so that on the server a refused row leaves the
// rows stored before it in that transaction. The transaction comes first: beginning it opens a
// connection the server had ended again.
class DataSet::WriteScope {
public:
    WriteScope(const DataSet &dataSet, bool needsTransaction) : m_callers(db::inTransaction(dataSet.m_connection))
    {
        if (needsTransaction && !m_callers)
            m_own.emplace(dataSet.m_connection);
        m_db = dataSet.database();
        if (m_callers)
            m_guard.emplace(m_db, dataSet.m_connection);
    }
    const db::Connection &db() const { return m_db; }
    void commit()
    {
        if (m_own)
            m_own->commit();
        if (m_guard)
            m_guard->release();
    }

private:
    bool m_callers;
    std::optional<Transaction> m_own;
    db::Connection m_db;
    std::optional<StatementGuard> m_guard;
};

void DataSet::post()
{
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    try {
        requireValues();
        const bool wasStale = isStale();
        const bool inserted = m_state == State::Insert;
        QVariant id = m_editId; // a row keeps its identity on both engines
        bool written = true;    // false: the row was found as loaded and left as it is
        {
            // A tracked row and its entry in the history are stored together, and what the change
            // hook stores with the row.
            WriteScope write(*this, versioned() || m_changeHook);
            if (inserted)
                id = insertRow(write.db());
            else
                written = updateRow(write.db());
            write.commit();
        }
        if (inserted)
            ++m_count;
        m_buffer.clear();
        m_before.clear();
        m_editId = QVariant();
        m_state = State::Browse;
        showStored(id, inserted, wasStale);
        if (written)
            announceWrite();
        Q_EMIT stateChanged();
        notifyReset();
        notifyCurrent();
    } catch (const ConflictError &) {
        // The row stays in edit state with the operator's values; the other rows are read afresh,
        // and counted again once the row is no longer edited: the refusal shows rows stored
        // elsewhere that this program may not have heard of yet.
        m_cache.clear();
        m_outdated = true;
        notifyReset();
        throw;
    } catch (const DataError &) {
        cancel();
        throw;
    }
}

void DataSet::requireValues() const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].required && m_buffer[i].isNull())
            throw DataError(QStringLiteral("列%1必须有值").arg(quoted(m_columns[i].name)));
}

const schema::Column *DataSet::keyColumn() const
{
    return m_table->key.isEmpty() ? nullptr : m_table->column(m_table->key);
}

// --- storing a row ----------------------------------------------------------------------------

// The columns a stored row writes, quoted, in the order bindRow binds them: every column but an
// automatic key, then the derived columns.
QStringList DataSet::writtenColumns() const
{
    QStringList written;
    for (const schema::Column &c : m_columns)
        if (c.type != schema::Type::AutoInc)
            written << q(c.name);
    for (const schema::Derived *d : derivedOf(*m_table, m_columns))
        written << q(d->name);
    return written;
}

// Binds the row being edited to the statement's first slots as writtenColumns() names them;
// returns the next slot.
int DataSet::bindRow(db::Statement &statement) const
{
    int slot = 0;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].type != schema::Type::AutoInc)
            statement.bind(slot++, m_columns[i].type, m_buffer[i]);
    for (const schema::Derived *d : derivedOf(*m_table, m_columns))
        statement.bind(slot++, schema::Type::Memo, derivedValue(*d, m_columns, m_buffer));
    return slot;
}

db::Statement &DataSet::insertStatement(const db::Connection &db)
{
    if (!m_insert) {
        const QStringList cols = writtenColumns();
        const QStringList marks(cols.size(), QStringLiteral("?"));
        const QString returning = db::dialect(db).returning(idExpression());
        m_insert = std::make_unique<db::Statement>(
            db, cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES%2").arg(q(m_table->name), returning)
                               : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)%4")
                                     .arg(q(m_table->name), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), returning));
    }
    return *m_insert;
}

// The UPDATE of one row by its identity; in a tracked table only while the row is the version
// loaded, which the write moves on by one.
db::Statement &DataSet::updateStatement(const db::Connection &db)
{
    if (!m_update) {
        QStringList sets;
        for (const QString &column : writtenColumns())
            sets << column + QStringLiteral(" = ?");
        QString where = QStringLiteral("%1 = ?").arg(idExpression());
        if (versioned()) {
            const QString version = q(Dialect::versionColumn());
            sets << QStringLiteral("%1 = %1 + 1").arg(version);
            where += QStringLiteral(" AND %1 = ?").arg(version);
        }
        m_update = std::make_unique<db::Statement>(
            db, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(q(m_table->name), sets.join(QStringLiteral(", ")), where));
    }
    return *m_update;
}

// Stores the row being appended, in a tracked table with its entry in the history; returns its
// identity (its given key, or the engine's).
QVariant DataSet::insertRow(const db::Connection &db)
{
    db::Statement &insert = insertStatement(db);
    bindRow(insert);
    QVariant id = insert.exec();
    const schema::Column *key = keyColumn();
    if (key && key->type != schema::Type::AutoInc)
        id = m_buffer[m_table->indexOf(key->name)];
    else if (!id.isValid())
        id = insert.lastInsertId(); // an engine that names it without RETURNING
    if (versioned())
        recordAdded(db, id);
    return id;
}

// Stores the row being edited over the row loaded, in a tracked table with its entry in the
// history, then what the change hook stores with it. False when a tracked row holds the values
// it was loaded with: it is not written and keeps its version, so that another desk's save of it
// is not refused for a change that never was (once it is known to be still as loaded here).
bool DataSet::updateRow(const db::Connection &db)
{
    if (versioned() && m_beforeVersion != m_editVersion)
        readLoadedValues(db);
    const QList<int> changed = changedColumns();
    const bool written = !versioned() || !changed.isEmpty();
    if (written) {
        writeUpdate(db);
        if (versioned())
            recordChanged(db, changed);
    } else {
        requireStillLoaded(db);
    }
    if (m_changeHook)
        m_changeHook(m_before, m_buffer);
    return written;
}

// Loaded in a form earlier than the row was read here: the values the edit replaces are read
// from the row at the version loaded, and refused when it is that version no longer.
void DataSet::readLoadedValues(const db::Connection &db)
{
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

// The columns of a tracked table's row whose values the edit changes (none in another table).
QList<int> DataSet::changedColumns() const
{
    QList<int> changed;
    for (int i = 0; versioned() && i < m_columns.size(); ++i)
        if (history::valuesOf(*m_table, m_before, {i}) != history::valuesOf(*m_table, m_buffer, {i}))
            changed << i;
    return changed;
}

// A row left as it is must still be the version loaded: refused otherwise.
void DataSet::requireStillLoaded(const db::Connection &db)
{
    db::Rows now = exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(q(Dialect::versionColumn()), q(m_table->name), idExpression()),
                        {m_editId});
    if (!now.next() || now.value(0).toLongLong() != m_editVersion)
        refuse(db, m_editId, false);
}

void DataSet::writeUpdate(const db::Connection &db)
{
    const schema::Column *key = keyColumn();
    const schema::Type idType = key && key->type != schema::Type::AutoInc ? key->type : schema::Type::Integer;
    db::Statement &update = updateStatement(db);
    const int slot = bindRow(update);
    update.bind(slot, idType, m_editId);
    if (versioned())
        update.bind(slot + 1, schema::Type::Integer, m_editVersion);
    update.exec();
    if (update.rowsAffected() <= 0) {
        if (versioned())
            refuse(db, m_editId, false);
        throw DataError(QStringLiteral("这条记录已被删除，修改没有保存"));
    }
}

// --- the history of a tracked table's rows ----------------------------------------------------

// A row added: every value it was stored with, its identity among them.
void DataSet::recordAdded(const db::Connection &db, const QVariant &id) const
{
    QVector<QVariant> stored = m_buffer;
    if (const schema::Column *key = keyColumn())
        stored[m_table->indexOf(key->name)] = id;
    history::record(db, m_table->name, keyText(id), history::kAdded, {}, history::valuesOf(*m_table, stored));
}

// The row being edited, changed in `changed`: those values before and after.
void DataSet::recordChanged(const db::Connection &db, const QList<int> &changed) const
{
    history::record(db, m_table->name, keyText(m_editId), history::kChanged, history::valuesOf(*m_table, m_before, changed),
                    history::valuesOf(*m_table, m_buffer, changed));
}

// A row deleted: every value it had.
void DataSet::recordDeleted(const db::Connection &db, const Row &gone) const
{
    history::record(db, m_table->name, keyText(gone.id), history::kDeleted, history::valuesOf(*m_table, gone.values), {});
}

// --- the current row after a write -------------------------------------------------------------

// The row with identity `id` just stored (`inserted`: as a new row; `recounted`: the count was
// taken afresh, rows may have moved) becomes current where it stands now: where the sort puts
// it; a new row of an automatic key last, as keys only grow; where its identity is counted to
// when its place may have moved. Otherwise the current place stays.
void DataSet::moveToStored(const QVariant &id, bool inserted, bool recounted)
{
    const schema::Column *key = keyColumn();
    if (sortIndex() >= 0 && id.isValid())
        m_pos = std::clamp(positionOfId(id), 0, m_count - 1);
    else if (inserted && key && key->type == schema::Type::AutoInc)
        m_pos = m_count - 1;
    else if (id.isValid() && (inserted || !key || recounted))
        m_pos = std::clamp(positionOfId(id), 0, m_count - 1);
}

// After a post: the row stored is the current row among the rows as they are read now. Another
// row in its place: rows were stored or deleted elsewhere that this program has not heard of yet,
// and they are counted afresh.
void DataSet::showStored(const QVariant &id, bool inserted, bool wasStale)
{
    m_cache.clear();
    if (wasStale)
        m_count = countRows(); // rows were stored or deleted elsewhere meanwhile
    m_bof = m_eof = false;
    moveToStored(id, inserted, wasStale);
    if (id.isValid() && m_count > 0) {
        const Row *there = rowAt(m_pos);
        if (!there || !PageCache::sameId(there->id, id)) {
            m_cache.clear();
            m_count = countRows();
            m_pos = m_count == 0 ? -1 : std::clamp(positionOfId(id), 0, m_count - 1);
        }
    }
}

void DataSet::showAppended(int rows, const QVariant &lastId)
{
    requireTable("添加记录");
    if (rows <= 0 || m_state != State::Browse)
        return; // a row being edited stays; its post counts the rows afresh
    // The appender's notice is one write of the table; any other since this data set last read it
    // (or one still to catch up with) and the count is taken afresh.
    const bool others = writesOf(m_table->name) - m_seenGeneration != 1;
    m_cache.clear();
    if (others)
        m_count = countRows();
    else
        m_count += rows;
    m_seenGeneration = writesOf(m_table->name);
    m_bof = m_eof = false;
    moveToStored(lastId, true, others);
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
        WriteScope write(*this, true);
        const db::Connection &db = write.db();
        try {
            if (const int key = m_table->indexOf(m_table->key); key >= 0 && m_table->columns[key].type == schema::Type::AutoInc)
                history::keepParts(db, *m_table, gone.values.value(key).toLongLong());
            const db::Rows deleted = exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?").arg(q(m_table->name), idExpression(), q(Dialect::versionColumn())),
                                          {gone.id, gone.version});
            if (deleted.affected() <= 0)
                refuse(db, gone.id, true);
        } catch (const ConflictError &) {
            // The newest rows are read: a delete again removes the row as it is now.
            recountAfterRemove();
            notifyReset();
            notifyCurrent();
            throw;
        }
        recordDeleted(db, gone);
        write.commit();
    } else {
        exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(q(m_table->name), idExpression()), {row->id});
    }
    recountAfterRemove();
    announceWrite();
    notifyReset();
    notifyCurrent();
}

// The rows as they are after a delete, or a refused one: counted afresh, the current place kept
// where a row still stands there.
void DataSet::recountAfterRemove()
{
    m_cache.clear();
    m_count = countRows();
    m_pos = m_count == 0 ? -1 : std::min(m_pos, m_count - 1);
    m_bof = m_pos <= 0;
    m_eof = m_count == 0;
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
        if (const QString refused = common::text::floatRefusal(text, *v, c.name); !refused.isEmpty())
            throw DataError(refused);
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
        const int bytes = common::gb18030::encodedLength(text);
        if (bytes < 0) { // a lone surrogate, which is no character
            QString bad;
            for (qsizetype i = 0; i < text.size(); ++i) {
                const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                if (!common::gb18030::canEncode(text.mid(i, len))) {
                    bad = text.mid(i, len);
                    break;
                }
                i += len - 1;
            }
            throw DataError(QStringLiteral("%1含有 GBK 编码无法表示的字符%2，不能存入列%3").arg(quoted(text), quoted(bad), quoted(c.name)));
        }
        if (c.type == Type::Text && c.width > 0) {
            if (bytes > c.width)
                throw DataError(QStringLiteral("%1有 %2 个字节，超过列%3的宽度 %4 个字节（一个汉字占两个字节，生僻字可能占四个字节）")
                                    .arg(quoted(text)).arg(bytes).arg(quoted(c.name)).arg(c.width));
        }
        return text;
    }
    case Type::Blob: throw DataError(QStringLiteral("列%1保存的是图片，不能由文字填写").arg(quoted(c.name)));
    }
    return text;
}

QString DataSet::displayText(const schema::Column &c, const QVariant &v)
{
    using schema::Type;
    // The counterpart of convert(): null shows as empty text, and empty text is read back as null.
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
    case Type::Blob: return QStringLiteral("（%1 字节）").arg(v.toByteArray().size());
    }
    return v.toString();
}

void DataSet::setText(const QString &columnName, const QString &text)
{
    // The name is looked up before the other overload's try block, so an unknown column throws
    // without cancelling the edit.
    setText(indexOrThrow(columnName), text);
}

void DataSet::setText(int index, const QString &text)
{
    requireEditing();
    const schema::Column &c = column(index);
    try {
        if (c.type == schema::Type::AutoInc)
            throw DataError(QStringLiteral("列%1由数据库自动编号，不能写入").arg(quoted(c.name)));
        // The buffer changes only if the conversion succeeds. If it fails, the handler below
        // cancels the whole edit, and the values set in other columns go with it.
        m_buffer[index] = convert(c, text);
    } catch (const DataError &) {
        cancel();
        throw;
    }
    notifyCurrent();
}

void DataSet::setBool(const QString &columnName, bool value) { setValue(columnName, value); }
// An invalid QDate clears the column instead of being stored as a date.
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
                if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
                    v = value.toDouble();
                    if (const QString refused = common::text::floatRefusal(v.toDouble(), c.name); !refused.isEmpty())
                        throw DataError(common::text::quoted(common::text::fromFloat(v.toDouble())) + refused);
                } else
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
                // Text takes the same checks as typed text: width and encoding.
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
    // While a row is being edited the buffer answers, so callers see their own values before they
    // are posted.
    if (m_state == State::Insert || m_state == State::Edit)
        return m_buffer.value(index);
    const Row *row = rowAt(m_pos);
    return row ? row->values.value(index) : QVariant();
}

QVariant DataSet::value(const QString &columnName) const { return value(indexOrThrow(columnName)); }
QString DataSet::text(int index) const { return displayText(column(index), value(index)); }
QString DataSet::text(const QString &columnName) const { return text(indexOrThrow(columnName)); }
// Null comes out of these typed readers as 0, false or an invalid date; isNull() is what tells a
// null from a real 0.
qint64 DataSet::integer(const QString &columnName) const { return value(columnName).toLongLong(); }
double DataSet::number(const QString &columnName) const { return value(columnName).toDouble(); }
bool DataSet::boolean(const QString &columnName) const { return value(columnName).toBool(); }
QDate DataSet::date(const QString &columnName) const { return value(columnName).toDate(); }
bool DataSet::isNull(const QString &columnName) const { return value(columnName).isNull(); }

} // namespace data
