#include "data/appender.h"

#include "common/textforms.h"
#include "data/datainternal.h"
#include "data/dataset.h"
#include "data/history.h"

#include <QStringList>
#include <QVarLengthArray>
#include <utility>

namespace data {

using common::text::quoted;

namespace {
constexpr int kCopyRows = 2000;             // rows of a batch sent in one COPY at most
constexpr qsizetype kCopyBytes = 4 << 20;   // and the most bytes of text that they take

QString missingValue(const schema::Column &c)
{
    return QStringLiteral("列%1必须有值").arg(quoted(c.name));
}
// The cell of one block copied into the last row of another.
void copyCell(RowBlock &to, int column, const RowBlock &from, int row, int fromColumn, schema::Type type)
{
    const RowBlock::Cell &c = from.cell(row, fromColumn);
    switch (c.kind) {
    case RowBlock::Kind::Null: break;
    case RowBlock::Kind::Integer: to.setInteger(column, c.integer); break;
    case RowBlock::Kind::Float: to.setFloat(column, c.number); break;
    case RowBlock::Kind::Boolean: to.setBoolean(column, c.integer != 0); break;
    case RowBlock::Kind::Date: to.setDate(column, QDate::fromJulianDay(c.integer)); break;
    case RowBlock::Kind::Text: to.setText(column, from.bytes(c).data(), from.bytes(c).size()); break;
    case RowBlock::Kind::Other: to.setValue(column, type, from.other(c)); break;
    }
}

} // namespace

int blockColumns(const schema::Table &table)
{
    return int(table.columns.size() + table.derived.size());
}

void deriveLastRow(const schema::Table &table, RowBlock &rows)
{
    const int row = rows.rows() - 1;
    int column = int(table.columns.size());
    for (const schema::Derived &derived : table.derived) {
        // The text cells as they are (UTF-8); any other cell through its text.
        QVarLengthArray<QByteArrayView, 8> texts;
        QVarLengthArray<QByteArray, 8> converted;
        converted.reserve(derived.sources.size());
        for (const QString &source : derived.sources) {
            const RowBlock::Cell &c = rows.cell(row, table.indexOf(source));
            if (c.kind == RowBlock::Kind::Text) {
                texts << rows.bytes(c);
            } else {
                converted << rows.value(c).toString().toUtf8();
                texts << converted.back();
            }
        }
        if (derived.computeUtf8) {
            const QByteArray value = derived.computeUtf8(texts.data(), texts.size());
            rows.setText(column++, value.constData(), value.size());
        } else {
            QStringList strings;
            for (QByteArrayView t : texts)
                strings << QString::fromUtf8(t);
            rows.setText(column++, derived.compute(strings));
        }
    }
}

TableAppender::TableAppender(const QString &connection, const QString &tableName)
    : m_connection(connection), m_table(&schema::table(tableName)), m_columns(m_table->columns)
{
}

TableAppender::~TableAppender() = default;

db::Connection TableAppender::database()
{
    // Opens the connection again when the server went away under it; the statement prepared on
    // the connection before belongs to it and is dropped (it must never run on another one).
    db::Connection db = db::connect(m_connection);
    const quint64 now = db::generation(m_connection);
    if (now != m_generation) {
        m_insert.reset();
        m_generation = now;
    }
    return db;
}

db::Statement &TableAppender::insertStatement(const db::Connection &db)
{
    if (!m_insert) {
        QStringList cols, marks;
        for (const schema::Column &c : m_columns)
            if (c.type != schema::Type::AutoInc) {
                cols << db::quote(db, c.name);
                marks << QStringLiteral("?");
            }
        for (const schema::Derived &d : m_table->derived) {
            cols << db::quote(db, d.name);
            marks << QStringLiteral("?");
        }
        const Dialect dialect = db::dialect(db);
        const QString table = db::quote(db, m_table->name);
        const QString returning = dialect.returning(m_table->key.isEmpty() ? dialect.rowId() : db::quote(db, m_table->key));
        m_insert = std::make_unique<db::Statement>(
            db, cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES%2").arg(table, returning)
                               : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)%4")
                                     .arg(table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), returning));
    }
    return *m_insert;
}

const schema::Column *TableAppender::givenKey() const
{
    const schema::Column *key = m_table->key.isEmpty() ? nullptr : m_table->column(m_table->key);
    return key && key->type != schema::Type::AutoInc ? key : nullptr;
}

template <typename Bind>
QVariant TableAppender::storeRow(db::Connection &db, const Bind &bind)
{
    // Inside a longer transaction on the server a refused row leaves the rows before it there.
    StatementGuard guard(db, m_connection);
    db::Statement &insert = insertStatement(db);
    int slot = 0;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].type != schema::Type::AutoInc)
            bind(insert, slot++, i);
    for (int j = 0; j < m_table->derived.size(); ++j)
        bind(insert, slot++, int(m_columns.size()) + j); // the derived columns after the table's
    QVariant newId = insert.exec();
    if (!givenKey() && !newId.isValid())
        newId = insert.lastInsertId();
    guard.release();
    return newId;
}

void TableAppender::counted(int rows, QVariant lastId)
{
    m_appended += rows;
    m_lastId = std::move(lastId);
}

qint64 TableAppender::largestKey(const db::Connection &db) const
{
    db::Rows q = db::execute(db, QStringLiteral("SELECT MAX(%1) FROM %2").arg(db::quote(db, m_table->key), db::quote(db, m_table->name)), {});
    return q.next() ? q.value(0).toLongLong() : 0;
}

template <typename Store>
void TableAppender::recorded(db::Connection &db, const Store &store)
{
    // Rows stored in bulk get one entry in the history for each call: how many, and the range of
    // keys they took (the keys above the largest one before; a million entries for a million
    // rows would double the cost of an import). It is written in the caller's transaction.
    if (!m_table->tracked || m_table->key.isEmpty()) {
        store();
        return;
    }
    const qint64 before = largestKey(db);
    const int counted = m_appended;
    auto record = [&] {
        if (const int rows = m_appended - counted; rows > 0)
            history::recordBulk(db, m_table->name, rows, QString::number(before + 1), QString::number(largestKey(db)));
    };
    try {
        store();
    } catch (const DataError &) {
        try {
            record(); // the rows stored before the refused one stay, and so does their entry
        } catch (const DataError &) {
            // the refusal is what the caller hears of
        }
        throw;
    }
    record();
}

void TableAppender::append(const QVector<QVariant> &values)
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].required && values.value(i).isNull())
            throw DataError(missingValue(m_columns[i]));
    QVector<QVariant> row = values;
    row.resize(m_columns.size());
    for (const schema::Derived &d : m_table->derived)
        row << schema::derivedValue(*m_table, d, row);
    db::Connection db = database();
    recorded(db, [&] {
        QVariant newId = storeRow(db, [&](db::Statement &insert, int slot, int i) {
            insert.bind(slot, i < m_columns.size() ? m_columns[i].type : schema::Type::Memo, row.value(i));
        });
        if (const schema::Column *key = givenKey())
            newId = values.value(m_table->indexOf(key->name));
        counted(1, std::move(newId));
    });
}

void TableAppender::storeBatchRow(db::Connection &db, const RowBlock &rows, int row)
{
    QVariant newId;
    try {
        newId = storeRow(db, [&](db::Statement &insert, int slot, int i) {
            insert.bind(slot, i < m_columns.size() ? m_columns[i].type : schema::Type::Memo, rows, row, i);
        });
    } catch (const DataError &e) {
        throw RefusedRow(row, std::current_exception(), e.message());
    }
    if (const schema::Column *key = givenKey())
        newId = rows.value(row, m_table->indexOf(key->name));
    counted(1, std::move(newId));
}

bool TableAppender::copyBatchRows(const db::Connection &db, const RowBlock &rows, int from, int to)
{
    if (!db::copyIn(db, m_copyStatement, m_copyText, db::inTransaction(m_connection)))
        return false;
    const schema::Column *key = givenKey();
    counted(to - from, key ? rows.value(to - 1, m_table->indexOf(key->name)) : QVariant());
    return true;
}

void TableAppender::append(const RowBlock &rows, int from, int to)
{
    if (to <= from)
        return;
    if (m_table->derived.isEmpty() || rows.columns() == blockColumns(*m_table)) {
        appendComplete(rows, from, to);
        return;
    }
    // The rows without their derived values: a copy of them gets them.
    RowBlock complete(blockColumns(*m_table));
    for (int r = from; r < to; ++r) {
        complete.addRow();
        for (int i = 0; i < m_columns.size(); ++i)
            copyCell(complete, i, rows, r, i, m_columns[i].type);
        deriveLastRow(*m_table, complete);
    }
    try {
        appendComplete(complete, 0, to - from);
    } catch (const RefusedRow &e) {
        throw RefusedRow(e.row() + from, e.cause(), e.message());
    }
}

void TableAppender::appendComplete(const RowBlock &rows, int from, int to)
{
    // The first row that lacks a required value: the rows before it are stored, then it is refused.
    int complete = to;
    int missing = -1;
    for (int r = from; r < to && missing < 0; ++r)
        for (int i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].required && rows.cell(r, i).kind == RowBlock::Kind::Null) {
                complete = r;
                missing = i;
                break;
            }
    db::Connection db = database();
    // A table without a key gets its rows' identities from their inserts.
    const bool copies = db::dialect(db).copiesRows() && !m_table->key.isEmpty();
    if (copies && m_copyStatement.isEmpty()) {
        QStringList names;
        for (int i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].type != schema::Type::AutoInc) {
                names << db::quote(db, m_columns[i].name);
                m_copyColumns << i;
            }
        for (int j = 0; j < m_table->derived.size(); ++j) {
            names << db::quote(db, m_table->derived[j].name);
            m_copyColumns << int(m_columns.size()) + j;
        }
        m_copyStatement = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(db::quote(db, m_table->name), names.join(QStringLiteral(", "))).toUtf8();
    }
    recorded(db, [&] { storeBatch(db, rows, from, complete, copies); });
    if (missing >= 0) {
        const QString why = missingValue(m_columns[missing]);
        throw RefusedRow(complete, std::make_exception_ptr(DataError(why)), why);
    }
}

void TableAppender::storeBatch(db::Connection &db, const RowBlock &rows, int from, int complete, bool copies)
{
    int row = from;
    while (row < complete) {
        if (copies) {
            // The rows from here on go in one COPY, up to a row without a copy form, which goes
            // through the insert. A COPY the server refuses stores none of its rows: they are
            // stored again one by one, which finds the refused row and its own refusal.
            m_copyText.resize(0);
            int end = row;
            while (end < complete && end - row < kCopyRows && m_copyText.size() < kCopyBytes
                   && db::appendCopyLine(m_copyText, rows, end, m_copyColumns))
                ++end;
            if (end > row) {
                const bool copied = copyBatchRows(db, rows, row, end);
                m_copyText.resize(0);
                if (!copied)
                    for (; row < end; ++row)
                        storeBatchRow(db, rows, row);
                row = end;
                continue;
            }
        }
        storeBatchRow(db, rows, row++);
    }
}

void TableAppender::dropIndexes()
{
    auto db = database();
    const bool server = db::dialect(db).engine() == Engine::PostgreSQL;
    const QString catalogue = server
        ? QStringLiteral("SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() AND tablename = ? AND indexname = ?")
        : QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND name = ?");
    QStringList definitions, names;
    for (const schema::Index &index : m_table->indexes) {
        if (index.columns == QStringList{m_table->key})
            continue;
        db::Rows found = db::execute(db, catalogue, {m_table->name, index.name});
        if (found.next() && !found.value(0).toString().isEmpty()) {
            definitions << found.value(0).toString();
            names << index.name;
        }
    }
    // Dropping an index waits for every reader of the table on the server; one that holds its
    // transaction open should not hold the import up: the caller then goes without dropping.
    if (server)
        db::execute(db, QStringLiteral("SET LOCAL lock_timeout = '2s'"), {});
    // Each index is counted as dropped at once: should a later one fail, buildIndexes() still
    // makes again those that went.
    for (qsizetype i = 0; i < names.size(); ++i) {
        db::execute(db, QStringLiteral("DROP INDEX %1").arg(db::quote(db, names[i])), {});
        m_droppedIndexes << definitions[i];
    }
    if (server)
        db::execute(db, QStringLiteral("SET LOCAL lock_timeout = DEFAULT"), {});
}

void TableAppender::buildIndexes()
{
    auto db = database();
    // The server sorts an index's entries in memory up to this size, and in files beyond it.
    if (db::dialect(db).engine() == Engine::PostgreSQL)
        db::execute(db, QStringLiteral("SET LOCAL maintenance_work_mem = '256MB'"), {});
    for (const QString &definition : std::exchange(m_droppedIndexes, {}))
        db::execute(db, definition, {});
}

int TableAppender::finish()
{
    const int rows = std::exchange(m_appended, 0);
    if (rows > 0)
        DataSet::tableChanged(m_table->name);
    return rows;
}

} // namespace data
