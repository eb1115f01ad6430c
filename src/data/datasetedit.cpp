// DataSet's edit buffer: appending, editing, posting and removing rows (with their versions
// and history), and the values of the current row and of any row for grids.

#include "data/dataset.h"

#include "data/datasetparts.h"

#include "common/gbk.h"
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
    const common::IntegerRange range = common::integerRange(c.type == schema::Type::SmallInt);
    if (!range.holds(n))
        throw DataError(QStringLiteral("%1超出列%2的范围（%3 到 %4）").arg(quoted(shown), quoted(c.name)).arg(range.lowest).arg(range.highest));
    return n;
}

// The derived columns (schema::Derived) that a data set of these columns writes with each row it
// stores: those whose sources it holds all (a table cursor holds every column).
QList<const schema::Derived *> derivedOf(const schema::Table &t, const QList<schema::Column> &columns)
{
    QList<const schema::Derived *> written;
    for (const schema::Derived &d : t.derived)
        if (std::all_of(d.sources.begin(), d.sources.end(), [&](const QString &source) {
                return std::any_of(columns.begin(), columns.end(), [&](const schema::Column &c) { return c.name.compare(source, Qt::CaseInsensitive) == 0; });
            }))
            written << &d;
    return written;
}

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
        if ((versioned() || m_changeHook) && !callers)
            own.emplace(m_connection);
        db::Connection db = database();
        // Inside a longer transaction on the server a refused row leaves the rows before it there.
        std::optional<StatementGuard> guard;
        if (callers)
            guard.emplace(db, m_connection);
        const schema::Column *key = m_table->key.isEmpty() ? nullptr : m_table->column(m_table->key);
        QVariant newId;
        bool written = true; // false: the row was found as loaded and left as it is
        if (m_state == State::Insert) {
            insertStatement(db);
            int slot = 0;
            for (int i = 0; i < m_columns.size(); ++i)
                if (m_columns[i].type != schema::Type::AutoInc)
                    m_insert->bind(slot++, m_columns[i].type, m_buffer[i]);
            for (const schema::Derived *d : derivedOf(*m_table, m_columns))
                m_insert->bind(slot++, schema::Type::Memo, derivedValue(*d, m_columns, m_buffer));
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
            // The columns that change, before and after. In a tracked table a row whose values
            // are all as loaded is not written: it keeps its version, so that another desk's save
            // of it is not refused for a change that never was, once it is known to be still as
            // loaded here.
            QList<int> changed;
            for (int i = 0; versioned() && i < m_columns.size(); ++i)
                if (history::valuesOf(*m_table, m_before, {i}) != history::valuesOf(*m_table, m_buffer, {i}))
                    changed << i;
            newId = m_editId; // a row keeps its identity on both engines
            if (versioned() && changed.isEmpty()) {
                db::Rows now = exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(q(Dialect::versionColumn()), q(m_table->name), idExpression()),
                                    {m_editId});
                if (!now.next() || now.value(0).toLongLong() != m_editVersion)
                    refuse(db, m_editId, false);
                written = false;
            } else {
                if (!m_update) {
                    QStringList sets;
                    for (const schema::Column &c : m_columns)
                        if (c.type != schema::Type::AutoInc)
                            sets << q(c.name) + QStringLiteral(" = ?");
                    for (const schema::Derived *d : derivedOf(*m_table, m_columns))
                        sets << q(d->name) + QStringLiteral(" = ?");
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
                for (const schema::Derived *d : derivedOf(*m_table, m_columns))
                    m_update->bind(slot++, schema::Type::Memo, derivedValue(*d, m_columns, m_buffer));
                m_update->bind(slot++, idType, m_editId);
                if (versioned())
                    m_update->bind(slot, schema::Type::Integer, m_editVersion);
                m_update->exec();
                if (m_update->rowsAffected() <= 0) {
                    if (versioned())
                        refuse(db, m_editId, false);
                    throw DataError(QStringLiteral("这条记录已被删除，修改没有保存"));
                }
                if (versioned())
                    history::record(db, m_table->name, keyText(m_editId), history::kChanged,
                                    history::valuesOf(*m_table, m_before, changed), history::valuesOf(*m_table, m_buffer, changed));
            }
            if (m_changeHook)
                m_changeHook(m_before, m_buffer);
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
        m_cache.clear();
        if (wasStale)
            m_count = countRows(); // rows were stored or deleted elsewhere meanwhile
        m_bof = m_eof = false;
        if (sortIndex() >= 0 && newId.isValid())
            m_pos = std::clamp(positionOfId(newId), 0, m_count - 1); // where the sort puts the row now
        else if (inserted && key && key->type == schema::Type::AutoInc)
            m_pos = m_count - 1; // keys only grow, so the new row is the last
        else if (newId.isValid() && (inserted || !key || wasStale))
            m_pos = std::clamp(positionOfId(newId), 0, m_count - 1);
        // The row stored is the current row among the rows as they are read now. Another row in
        // its place: rows were stored or deleted elsewhere that this program has not heard of yet,
        // and they are counted afresh.
        if (newId.isValid() && m_count > 0) {
            const Row *there = rowAt(m_pos);
            if (!there || !PageCache::sameId(there->id, newId)) {
                m_cache.clear();
                m_count = countRows();
                m_pos = m_count == 0 ? -1 : std::clamp(positionOfId(newId), 0, m_count - 1);
            }
        }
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

db::Statement &DataSet::insertStatement(const db::Connection &db)
{
    if (!m_insert) {
        QStringList cols, marks;
        for (const schema::Column &c : m_columns)
            if (c.type != schema::Type::AutoInc) {
                cols << q(c.name);
                marks << QStringLiteral("?");
            }
        for (const schema::Derived *d : derivedOf(*m_table, m_columns)) {
            cols << q(d->name);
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
    m_cache.clear();
    if (others)
        m_count = countRows();
    else
        m_count += rows;
    m_seenGeneration = writesOf(m_table->name);
    m_bof = m_eof = false;
    const schema::Column *key = m_table->key.isEmpty() ? nullptr : m_table->column(m_table->key);
    if (sortIndex() >= 0 && lastId.isValid())
        m_pos = std::clamp(positionOfId(lastId), 0, m_count - 1);
    else if (key && key->type == schema::Type::AutoInc)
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
            if (const int key = m_table->indexOf(m_table->key); key >= 0 && m_table->columns[key].type == schema::Type::AutoInc)
                history::keepParts(db, *m_table, gone.values.value(key).toLongLong());
            const db::Rows deleted = exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?").arg(q(m_table->name), idExpression(), q(Dialect::versionColumn())),
                                          {gone.id, gone.version});
            if (deleted.affected() <= 0)
                refuse(db, gone.id, true);
        } catch (const ConflictError &) {
            // The newest rows are read: a delete again removes the row as it is now.
            m_cache.clear();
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
    m_cache.clear();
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
    case Type::Blob: throw DataError(QStringLiteral("列%1保存的是图片，不能由文字填写").arg(quoted(c.name)));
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
    case Type::Blob: return QStringLiteral("（%1 字节）").arg(v.toByteArray().size());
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
