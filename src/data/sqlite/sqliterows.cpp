// Reading rows on both engines (execute, fetchRows, fetchBlock, forEach*), and SQLite's reading of them.

#include "data/engineaccess.h"

#include "common/dataerror.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <cstring>

using common::DataError;

namespace data::db {

namespace {

// The stored type of the cell is weighed against the schema type of the column, as SQLite lets a
// column hold values of other types. Where the two agree the value is read straight from the
// statement; where they don't, the raw value goes to Dialect::fromStore to be converted.
// addSqliteCell falls back on this for the cells it has no plain form for, so the two must agree
// on what is plain.
QVariant readSqliteValue(sqlite3_stmt *st, int i, schema::Type type)
{
    using schema::Type;
    // Asked before any column read: sqlite3_column_text may convert the cell in place, after which
    // its reported type can no longer be relied on.
    const int stored = sqlite3_column_type(st, i);
    if (stored == SQLITE_NULL)
        return QVariant();
    auto text = [&] {
        // The text is fetched before its length, because the fetch may convert the value and
        // sqlite3_column_bytes then counts the bytes of the converted form.
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(st, i));
    };
    switch (type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt:
        if (stored == SQLITE_INTEGER)
            return qint64(sqlite3_column_int64(st, i));
        // A fraction goes to fromStore as a double and anything else as text, so the conversion
        // sees a number where the engine has one.
        return Dialect(Engine::SQLite).fromStore(type, stored == SQLITE_FLOAT ? QVariant(sqlite3_column_double(st, i)) : QVariant(text()));
    case Type::Float:
        // SQLite may hold a whole number in a float column as an integer; 3 is read here as 3.0.
        if (stored == SQLITE_INTEGER || stored == SQLITE_FLOAT)
            return sqlite3_column_double(st, i);
        return Dialect(Engine::SQLite).fromStore(type, text());
    case Type::Boolean:
        if (stored == SQLITE_INTEGER)
            return sqlite3_column_int64(st, i) != 0;
        return Dialect(Engine::SQLite).fromStore(type, text());
    case Type::Date: {
        // Stored as ISO text yyyy-MM-dd; read the digits directly.
        const auto *b = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        const int n = sqlite3_column_bytes(st, i);
        // Reads `count` digits starting at `from`, or gives -1 at the first byte that is no digit.
        auto digits = [b](int from, int count) {
            int v = 0;
            for (int k = from; k < from + count; ++k) {
                if (b[k] < '0' || b[k] > '9')
                    return -1;
                v = v * 10 + (b[k] - '0');
            }
            return v;
        };
        // The length is tested first, so that b[4] and b[7] are inside the text. "2024-03-09"
        // gives 2024, 3 and 9; what follows the tenth byte is ignored. "2024-02-30" passes this
        // test but makes no valid date and goes on to fromStore.
        if (stored == SQLITE_TEXT && n >= 10 && b[4] == '-' && b[7] == '-') {
            const QDate d(digits(0, 4), digits(5, 2), digits(8, 2));
            if (d.isValid())
                return d;
        }
        return Dialect(Engine::SQLite).fromStore(type, text());
    }
    case Type::Text:
    case Type::Memo:
        if (stored == SQLITE_TEXT)
            return text();
        // A number or blob in a text column is turned into text by the engine and read up to the
        // terminating zero.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
    }
    // Reached only for a type that has no case above.
    return text();
}

} // namespace

QVariant readSqliteId(sqlite3_stmt *st)
{
    // The id is taken from column 0, so a query read with withId must select it first. An id that
    // is not stored as an integer comes back as text.
    if (sqlite3_column_type(st, 0) == SQLITE_INTEGER)
        return qint64(sqlite3_column_int64(st, 0));
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
}

namespace {

// Prepares, binds and steps one statement on the handle, handing the statement to `onRow` at each
// row; returning false stops the reading.
template <typename OnRow>
void stepSqlite(sqlite3 *handle, const QString &sql, const QVariantList &params, OnRow &&onRow)
{
    // takeStatement and keepStatement are called with the same SQL bytes, which lets a later call
    // with this text skip preparing. In between, the statement belongs to this function: each way
    // out either finalizes it or hands it back.
    QByteArray text = sql.toUtf8();
    sqlite3_stmt *st = takeStatement(handle, text);
    auto fail = [&](const char *) {
        // The error is read before finalizing, which would reset it.
        const int code = sqlite3_extended_errcode(handle);
        const QString why = QString::fromUtf8(sqlite3_errmsg(handle));
        if (st)
            sqlite3_finalize(st);
        // The extended code is passed on because it separates what the primary code lumps
        // together, such as a unique and a foreign key violation, both SQLITE_CONSTRAINT.
        const Fault fault = faultOfSqliteCode(code);
        throw DatabaseError(fault, faultMessage(fault, why, QString()));
    };
    // Prepared only if takeStatement had none. The persistent flag tells the engine that the
    // statement will be held for long and used again.
    if (!st && sqlite3_prepare_v3(handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        fail("prepare");
    // The list counts from 0 and SQLite's parameters from 1, hence i + 1 throughout.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params[i];
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(st, i + 1);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Bool: rc = sqlite3_bind_int64(st, i + 1, v.toLongLong()); break;
            case QMetaType::Double: rc = sqlite3_bind_double(st, i + 1, v.toDouble()); break;
            default: {
                // Other types are bound as their text; a QDate becomes yyyy-MM-dd, the form the
                // date readers here expect.
                const QByteArray b = v.toString().toUtf8();
                // SQLITE_TRANSIENT makes the engine copy the bytes at once; `b` is gone before the
                // statement is stepped.
                rc = sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            fail("bind");
    }
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail("step");
        bool more = true;
        try {
            more = onRow(st);
        } catch (...) {
            // An exception from the row handler would otherwise leak the statement. It is dropped
            // rather than kept, and the exception passes on unchanged.
            sqlite3_finalize(st);
            throw;
        }
        if (!more)
            break;
    }
    // Also reached when the handler stopped early, so the statement may still stand on a row and
    // has its values bound; it is not reset here.
    keepStatement(handle, std::move(text), st);
}

void visitSqlite(sqlite3 *handle, const QString &sql, const QVariantList &params, const QList<schema::Type> &types,
                 bool withId, const std::function<bool(FetchedRow &)> &visit)
{
    // With an id in column 0, the value for types[c] is in column c + 1. The length of `types`
    // decides how many columns are read, so it has to match the select list.
    const int offset = withId ? 1 : 0;
    const int columns = int(types.size());
    stepSqlite(handle, sql, params, [&](sqlite3_stmt *st) {
        // A new row for each step, so the visitor is free to move its contents out, as fetchRows
        // does.
        FetchedRow row;
        if (withId)
            row.id = readSqliteId(st);
        row.values.resize(columns);
        for (int c = 0; c < columns; ++c)
            row.values[c] = readSqliteValue(st, c + offset, types[c]);
        return visit(row);
    });
}

} // namespace

// The date that the first ten bytes spell as YYYY-MM-DD in ASCII digits, as both engines send a
// date; an invalid date for anything else or a date that does not exist.
QDate isoDateAt(const char *b, qsizetype n)
{
    // The length test comes first and guards the two reads after it; with fewer than ten bytes
    // nothing of `b` is touched.
    if (n < 10 || b[4] != '-' || b[7] != '-')
        return {};
    int parts[3] = {0, 0, 0};
    // Start and length of year, month and day: "2024-03-09 14:05" is read at 0, 5 and 8, giving
    // 2024, 3 and 9, and the time is left alone.
    const int from[3] = {0, 5, 8}, count[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p)
        for (int k = from[p]; k < from[p] + count[p]; ++k) {
            if (b[k] < '0' || b[k] > '9')
                return {};
            parts[p] = parts[p] * 10 + (b[k] - '0');
        }
    // QDate itself judges whether the day exists: 2023, 2, 30 yields an invalid date, which
    // callers test with isValid().
    return QDate(parts[0], parts[1], parts[2]);
}

// The date as the engines store it, YYYY-MM-DD, in `out`; false for an invalid date or a year
// outside 1 to 9999, which has no such form.
bool isoDateTo(const QDate &date, char (&out)[10])
{
    const int y = date.year(), m = date.month(), d = date.day();
    if (!date.isValid() || y < 1 || y > 9999)
        return false;
    // Each digit is cut out by division and remainder, which keeps leading zeros: year 987 becomes
    // '0', '9', '8', '7'. The range check above ensures that four digits are enough.
    const char iso[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10), '-',
                          char('0' + m / 10), char('0' + m % 10), '-', char('0' + d / 10), char('0' + d % 10)};
    // Exactly ten bytes with no terminating zero: the caller has to pass the length along with
    // `out`.
    std::memcpy(out, iso, sizeof iso);
    return true;
}

namespace {

// One cell into the block: the plain forms readSqliteValue would give without a fallback, and
// whatever it gives otherwise as a converted value.
void addSqliteCell(RowBlock &block, sqlite3_stmt *st, int i, schema::Type type)
{
    using schema::Type;
    using Kind = RowBlock::Kind;
    // Every path below adds exactly one cell. The block is filled cell after cell, row after row,
    // so a path that added none or two would shift all the values after it.
    const int stored = sqlite3_column_type(st, i);
    if (stored == SQLITE_NULL) {
        // A cell left just as add() makes it stands for NULL.
        block.add();
        return;
    }
    switch (type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt:
        if (stored == SQLITE_INTEGER) {
            RowBlock::Cell &c = block.add();
            c.integer = sqlite3_column_int64(st, i);
            c.kind = Kind::Integer;
            return;
        }
        break;
    case Type::Float:
        if (stored == SQLITE_INTEGER || stored == SQLITE_FLOAT) {
            RowBlock::Cell &c = block.add();
            c.number = sqlite3_column_double(st, i);
            c.kind = Kind::Float;
            return;
        }
        break;
    case Type::Boolean:
        if (stored == SQLITE_INTEGER) {
            RowBlock::Cell &c = block.add();
            // Any non-zero integer is stored as 1.
            c.integer = sqlite3_column_int64(st, i) != 0;
            c.kind = Kind::Boolean;
            return;
        }
        break;
    case Type::Date:
        if (stored == SQLITE_TEXT) {
            const auto *b = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
            const int n = sqlite3_column_bytes(st, i);
            if (const QDate d = isoDateAt(b, n); d.isValid()) {
                RowBlock::Cell &c = block.add();
                // A date travels as its Julian day number; 2000-01-01 is 2451545.
                c.integer = d.toJulianDay();
                c.kind = Kind::Date;
                return;
            }
        }
        break;
    case Type::Text:
    case Type::Memo:
        if (stored == SQLITE_TEXT) {
            // The engine's UTF-8 bytes go to the block directly, with no QString built for the
            // cell here.
            block.addText(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
            return;
        }
        break;
    }
    // The cases that break end here, for instance the text "12" in an integer column.
    // readSqliteValue asks for the stored type again, which still holds: by now only cells already
    // stored as text have been read as text.
    block.addOther(readSqliteValue(st, i, type));
}

} // namespace

Rows execute(const QSqlDatabase &db, const QString &sql, const QVariantList &params)
{
    QVector<QVector<QVariant>> rows;
    // A connection with a server handle is spoken to through libpq; any other goes through Qt's
    // driver below.
    if (PGconn *conn = serverHandle(db)) {
        readyServer(db);
        const QByteArray statement = serverStatement(sql);
        const ServerParameters values(params);
        // No types are given, so the server infers them; the null lengths and formats and the
        // final 0 mean that values travel as text both ways.
        PGresult *result = PQexecParams(conn, statement.constData(), values.count(), nullptr, values.values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        // A statement without rows answers PGRES_COMMAND_OK. It then has no fields and no tuples,
        // and the loops below do nothing. The code after this counts on failServer not returning.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            failServer(db, conn, result);
        const int fields = PQnfields(result);
        for (int r = 0; r < PQntuples(result); ++r) {
            QVector<QVariant> row(fields);
            // A NULL stays the invalid QVariant the row was made with. It has to be asked for,
            // since PQgetvalue gives an empty string for NULL too.
            for (int c = 0; c < fields; ++c)
                if (!PQgetisnull(result, r, c))
                    row[c] = serverValue(PQftype(result, c), PQgetvalue(result, r, c), PQgetlength(result, r, c));
            rows.append(std::move(row));
        }
        // Read before PQclear, which frees the string. A command that reports no count gives an
        // empty string, which becomes 0.
        const qint64 affected = QByteArray(PQcmdTuples(result)).toLongLong();
        PQclear(result);
        return Rows(std::move(rows), affected);
    }
    requireConnection(db);
    QSqlQuery query(db);
    // Rows are read once and in order, so the driver need not cache them; this has to be set
    // before exec().
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query.lastError());
    for (const QVariant &v : params)
        query.addBindValue(v);
    if (!query.exec())
        fail(query.lastError());
    const int fields = query.record().count();
    while (query.next()) {
        QVector<QVariant> row(fields);
        for (int c = 0; c < fields; ++c)
            row[c] = query.value(c);
        rows.append(std::move(row));
    }
    // next() returns false at the end of the rows and on an error alike; only the error tells a
    // complete result from a broken one.
    if (query.lastError().isValid())
        fail(query.lastError());
    return Rows(std::move(rows), query.numRowsAffected());
}

QVector<FetchedRow> fetchRows(const QSqlDatabase &db, const QString &sql, const QVariantList &params,
                              const QList<schema::Type> &types, bool withId)
{
    QVector<FetchedRow> rows;
    // Always returns true, so every row is collected.
    forEachRow(db, sql, params, types, withId, [&rows](FetchedRow &row) {
        rows.append(std::move(row));
        return true;
    });
    return rows;
}

// The type Qt's SQLite driver gives a column of that declared type.
int sqliteDeclaredType(const char *declared)
{
    // SQLite gives no declared type for a column that is an expression, such as count(*).
    if (!declared)
        return QMetaType::UnknownType;
    // Lowered because the declared type comes back as it was spelled in CREATE TABLE.
    const QByteArray t = QByteArray(declared).toLower();
    if (t == "integer" || t == "int")
        return QMetaType::Int;
    // Only "numeric" is matched by its beginning, to take in forms like NUMERIC(10,2). The other
    // names must match whole: "varchar(30)" ends up as QString.
    if (t == "double" || t == "float" || t == "real" || t.startsWith("numeric"))
        return QMetaType::Double;
    if (t == "blob")
        return QMetaType::QByteArray;
    if (t == "boolean" || t == "bool")
        return QMetaType::Bool;
    return QMetaType::QString;
}

QList<ResultColumn> resultColumns(const QSqlDatabase &db, const QString &sql, const QVariantList &params)
{
    QList<ResultColumn> columns;
    if (sqlite3 *handle = sqliteHandle(db)) {
        // Preparing alone tells the columns, and nothing runs; the statement is kept with the
        // pages' statements, so opening the same query again finds it prepared.
        QByteArray text = sql.toUtf8();
        sqlite3_stmt *st = takeStatement(handle, text);
        if (!st && sqlite3_prepare_v3(handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            failSqlite(handle);
        const int n = sqlite3_column_count(st);
        columns.reserve(n);
        // Double quotes are stripped from the names. Name and type are both worked out before the
        // statement is handed back on the line after the loop.
        for (int i = 0; i < n; ++i)
            columns.append({QString::fromUtf8(sqlite3_column_name(st, i)).remove(u'"'), sqliteDeclaredType(sqlite3_column_decltype(st, i))});
        keepStatement(handle, std::move(text), st);
        return columns;
    }
    // On the server: the statement run for no rows, with its values apart from its text.
    PGconn *conn = readyServer(db);
    if (!conn)
        throw DataError(QStringLiteral("数据库连接不可用"));
    // The limit is appended to the text as it is, so `sql` must be a query that can still take a
    // LIMIT: one without its own and without a closing semicolon.
    const QByteArray statement = serverStatement(sql + QStringLiteral(" LIMIT 0"));
    const ServerParameters values(params);
    PGresult *result = PQexecParams(conn, statement.constData(), values.count(), nullptr, values.values.data(), nullptr, nullptr, 0);
    // Stricter than execute: without a row description there are no columns to tell.
    if (!result || PQresultStatus(result) != PGRES_TUPLES_OK)
        failServer(db, conn, result);
    const int n = PQnfields(result);
    columns.reserve(n);
    for (int i = 0; i < n; ++i)
        columns.append({QString::fromUtf8(PQfname(result, i)), serverMetaType(PQftype(result, i))});
    PQclear(result);
    return columns;
}

RowBlock fetchBlock(const QSqlDatabase &db, const QString &sql, const QVariantList &params,
                    const QList<schema::Type> &types, bool withId)
{
    RowBlock block;
    const int columns = int(types.size());
    block.start(columns, withId);
    if (sqlite3 *handle = sqliteHandle(db)) {
        const int offset = withId ? 1 : 0;
        stepSqlite(handle, sql, params, [&](sqlite3_stmt *st) {
            if (withId) {
                // An integer id is written as a plain cell, without a QVariant in between; only
                // other ids take the converted form.
                if (sqlite3_column_type(st, 0) == SQLITE_INTEGER) {
                    RowBlock::Cell &c = block.add();
                    c.integer = sqlite3_column_int64(st, 0);
                    c.kind = RowBlock::Kind::Integer;
                } else {
                    block.addOther(readSqliteId(st));
                }
            }
            for (int c = 0; c < columns; ++c)
                addSqliteCell(block, st, c + offset, types[c]);
            return true;
        });
        return block;
    }
    if (readServerBlock(db, sql, params, types, withId, block))
        return block;
    // Started again so that nothing a refused attempt may have added stays in front of the rows
    // read below.
    block.start(columns, withId);
    // Here each value is already converted by forEachRow, so all of them go in as converted cells.
    forEachRow(db, sql, params, types, withId, [&](FetchedRow &row) {
        if (withId)
            block.addOther(std::move(row.id));
        for (QVariant &v : row.values)
            block.addOther(std::move(v));
        return true;
    });
    return block;
}

void forEachRow(const QSqlDatabase &db, const QString &sql, const QVariantList &params, const QList<schema::Type> &types,
                bool withId, const std::function<bool(FetchedRow &)> &visit)
{
    if (sqlite3 *handle = sqliteHandle(db)) {
        visitSqlite(handle, sql, params, types, withId, visit);
        return;
    }

    requireConnection(db);
    const Dialect d = dialect(db);
    // With values, a server connection sends them apart from the text through libpq, and
    // forEachServerRow does the whole reading.
    if (!params.isEmpty()) {
        if (PGconn *conn = readyServer(db)) {
            forEachServerRow(db, conn, sql, params, types, withId, visit);
            return;
        }
    }
    // Without values the driver reads the rows: there is nothing to send apart from the text.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query.lastError());
    if (!query.exec())
        fail(query.lastError());
    const int offset = withId ? 1 : 0;
    while (query.next()) {
        FetchedRow row;
        if (withId)
            row.id = query.value(0);
        row.values.resize(types.size());
        // The driver's raw value is brought to the schema type by the connection's dialect, while
        // the id above is passed on as the driver gives it.
        for (int c = 0; c < types.size(); ++c)
            row.values[c] = d.fromStore(types[c], query.value(c + offset));
        if (!visit(row))
            break;
    }
    if (query.lastError().isValid())
        fail(query.lastError());
}

void forEachBlock(const QSqlDatabase &db, const QString &sql, const QVariantList &params, const QList<schema::Type> &types,
                  int rows, const std::function<bool(RowBlock &)> &visit)
{
    const int columns = int(types.size());
    RowBlock block;
    block.start(columns, false);
    // Kept outside the row handlers because the readers don't report whether they were stopped;
    // the last step needs to know.
    bool more = true;
    if (sqlite3 *handle = sqliteHandle(db)) {
        stepSqlite(handle, sql, params, [&](sqlite3_stmt *st) {
            for (int c = 0; c < columns; ++c)
                addSqliteCell(block, st, c, types[c]);
            // Rows are gathered until the block is full. With `rows` at 500 and 1200 rows in the
            // result, the visitor gets 500, 500 and, after the reading, 200.
            if (block.size() < rows)
                return true;
            more = visit(block);
            // The same block is emptied and filled again, so the visitor must take what it needs
            // before it returns.
            block.start(columns, false);
            return more;
        });
    } else if (copyOutBlocks(db, sql, params, types, rows, visit)) {
        // copyOutBlocks was given the visitor itself, so nothing is left to deliver. It must
        // refuse before its first visit, since the branch below reads from the first row again.
        return;
    } else {
        forEachRow(db, sql, params, types, false, [&](FetchedRow &row) {
            for (QVariant &v : row.values)
                block.addOther(std::move(v));
            if (block.size() < rows)
                return true;
            more = visit(block);
            block.start(columns, false);
            return more;
        });
    }
    // Delivers the last, partly filled block, unless the visitor asked to stop. An empty result,
    // or one that fills its blocks exactly, causes no visit with an empty block.
    if (more && !block.isEmpty())
        visit(block);
}

} // namespace data::db
