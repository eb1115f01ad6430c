// Rows on the server through libpq: values apart from the statement, pages as cells, rows one by one.

#include "data/engineaccess.h"

#include "common/dataerror.h"
#include "common/textforms.h"

#include <QLocale>
#include <QSqlQuery>

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

using common::DataError;

namespace data::db {

// --- pages on the server --------------------------------------------------------------------
//
// A page is read on the server driver's own connection in one exchange: the statement with its
// values sent together (no PREPARE, EXECUTE and DEALLOCATE of their own), the rows taken as the
// server sends them as text and kept as cells, each converted as the driver and Dialect::fromStore
// would convert it.

// The statement with its positional parameters ('?' outside quotes) numbered as the server
// writes them ($1, $2, ...), as the driver does before it prepares; or, where `inPlace` is given,
// the n-th of them replaced by its n-th text.
QByteArray serverStatement(const QString &sql, const QStringList &inPlace)
{
    if (!sql.contains(u'?'))
        return sql.toUtf8();
    QString out;
    out.reserve(sql.size() + 8);
    QChar quote;
    int n = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?') {
            if (inPlace.isEmpty())
                out += QLatin1Char('$') + QString::number(n + 1);
            else
                out += inPlace.value(n);
            ++n;
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

namespace {

// A parameter as the text the server reads it from, in the forms the driver writes it: null as
// no value at all, a flag as true or false, a date in ISO form.
bool serverParameter(const QVariant &v, QByteArray *text)
{
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Bool: *text = v.toBool() ? "true" : "false"; break;
    case QMetaType::Double: *text = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest); break;
    case QMetaType::QDate:
        if (!v.toDate().isValid())
            return false;
        *text = v.toDate().toString(Qt::ISODate).toLatin1();
        break;
    case QMetaType::QDateTime: *text = v.toDateTime().toString(Qt::ISODateWithMs).toLatin1(); break;
    case QMetaType::QByteArray: *text = "\\x" + v.toByteArray().toHex(); break;
    default: *text = v.toString().toUtf8(); break;
    }
    return true;
}

// The server's type numbers of the results a data set reads (pg_type).
enum : Oid {
    kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kTextOid = 25, kNameOid = 19, kOidOid = 26,
    kFloat4Oid = 700, kFloat8Oid = 701, kUnknownOid = 705, kBpcharOid = 1042, kVarcharOid = 1043, kDateOid = 1082,
    kNumericOid = 1700,
};

} // namespace

bool isServerText(Oid type)
{
    return type == kTextOid || type == kVarcharOid || type == kBpcharOid || type == kNameOid || type == kUnknownOid;
}

namespace {

bool isServerInteger(Oid type)
{
    return type == kInt2Oid || type == kInt4Oid || type == kInt8Oid;
}

bool isServerFloat(Oid type)
{
    return type == kFloat4Oid || type == kFloat8Oid || type == kNumericOid;
}

} // namespace

bool isServerDecoded(Oid type)
{
    return isServerText(type) || isServerInteger(type) || isServerFloat(type) || type == kOidOid || type == kBoolOid
        || type == kDateOid;
}

namespace {

bool parseServerInteger(const char *text, int size, qint64 *value)
{
    const auto r = std::from_chars(text, text + size, *value);
    return r.ec == std::errc() && r.ptr == text + size;
}

} // namespace

// The value the server driver makes of a cell's text: whole numbers of 16 and 32 bits as int, of
// 64 as qulonglong (qlonglong when negative), numbers as double, flags as bool, dates as QDate,
// text as QString.
QVariant serverValue(Oid type, const char *text, int size)
{
    if (type == kBoolOid)
        return size > 0 && text[0] == 't';
    if (type == kInt8Oid) {
        const QByteArray digits = QByteArray::fromRawData(text, size);
        return size > 0 && text[0] == '-' ? QVariant(digits.toLongLong()) : QVariant(digits.toULongLong());
    }
    if (type == kInt2Oid || type == kInt4Oid || type == kOidOid)
        return int(QByteArray(text, size).toLongLong());
    if (isServerFloat(type)) {
        double d = 0;
        const auto r = std::from_chars(text, text + size, d);
        if (r.ec == std::errc() && r.ptr == text + size)
            return d;
        const QByteArray t(text, size);
        if (t.compare("NaN", Qt::CaseInsensitive) == 0)
            return qQNaN();
        if (t.compare("Infinity", Qt::CaseInsensitive) == 0)
            return qInf();
        if (t.compare("-Infinity", Qt::CaseInsensitive) == 0)
            return -qInf();
        return QVariant();
    }
    if (type == kDateOid)
        return QDate::fromString(QString::fromLatin1(text, size), Qt::ISODate);
    return QString::fromUtf8(text, size);
}

void setServerCell(RowBlock &block, RowBlock::Cell &cell, const char *text, int size, schema::Type type, Oid stored,
                   char **textAt, quint32 *textOffset)
{
    using schema::Type;
    using Kind = RowBlock::Kind;
    switch (type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt:
        if (qint64 n = 0; isServerInteger(stored) && parseServerInteger(text, size, &n)) {
            cell.integer = n;
            cell.kind = Kind::Integer;
            return;
        }
        break;
    case Type::Float:
        if (isServerFloat(stored)) {
            double d = 0;
            const auto r = std::from_chars(text, text + size, d);
            if (r.ec == std::errc() && r.ptr == text + size) {
                cell.number = d;
                cell.kind = Kind::Float;
                return;
            }
        }
        break;
    case Type::Boolean:
        if (stored == kBoolOid) {
            cell.integer = size > 0 && text[0] == 't';
            cell.kind = Kind::Boolean;
            return;
        }
        break;
    case Type::Date:
        if (stored == kDateOid && size == 10) {
            if (const QDate d = isoDateAt(text, size); d.isValid()) {
                cell.integer = d.toJulianDay();
                cell.kind = Kind::Date;
                return;
            }
        }
        break;
    case Type::Text:
    case Type::Memo:
        if (isServerText(stored)) {
            // Into the block's text, which has room for every text cell of the result.
            std::memcpy(*textAt, text, size_t(size));
            cell.kind = Kind::Text;
            cell.offset = *textOffset;
            cell.size = quint32(size);
            *textAt += size;
            *textOffset += quint32(size);
            return;
        }
        break;
    }
    block.setOther(cell, Dialect(Engine::PostgreSQL).fromStore(type, serverValue(stored, text, size)));
}

namespace {

// A cell of a result, set in place as setServerCell sets it.
void setResultCell(RowBlock &block, RowBlock::Cell &cell, const PGresult *result, int fields, int row, int column,
                   schema::Type type, Oid stored, char **textAt, quint32 *textOffset)
{
    // Only an empty value can be null: the length first spares most cells the null test.
    const int size = column < fields ? PQgetlength(result, row, column) : 0;
    if (size == 0 && (column >= fields || PQgetisnull(result, row, column)))
        return; // the cell is null as made
    setServerCell(block, cell, PQgetvalue(result, row, column), size, type, stored, textAt, textOffset);
}

} // namespace

ServerParameters::ServerParameters(const QVariantList &params)
    : texts(size_t(params.size())), values(size_t(params.size()), nullptr)
{
    for (qsizetype i = 0; i < params.size(); ++i)
        if (serverParameter(params[i], &texts[size_t(i)])) {
            if (texts[size_t(i)].contains('\0'))
                throw DataError(QStringLiteral("查询条件%1含有 NUL 字符，不能用来查询").arg(common::text::quoted(params[i].toString())));
            values[size_t(i)] = texts[size_t(i)].constData();
        }
}

// The server connection made ready for a statement of this layer's own: DatabaseError when it
// broke off; a query of the driver's own whose rows are still being received is settled by the
// driver first, as it settles one before any statement it runs.
PGconn *readyServer(const QSqlDatabase &db)
{
    requireConnection(db);
    PGconn *conn = serverHandle(db);
    if (conn && PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
        QSqlQuery settle(db);
        settle.exec(QStringLiteral("SELECT 1"));
        requireConnection(db);
    }
    return conn;
}

// The type the server driver gives a result column of this server type.
int serverMetaType(Oid type)
{
    if (type == kBoolOid)
        return QMetaType::Bool;
    if (type == kInt8Oid)
        return QMetaType::LongLong;
    if (type == kInt2Oid || type == kInt4Oid)
        return QMetaType::Int;
    if (type == kOidOid)
        return QMetaType::UInt;
    if (isServerFloat(type))
        return QMetaType::Double;
    if (type == kDateOid)
        return QMetaType::QDate;
    return QMetaType::QString;
}

// Reads the rows of a statement on the server into the block; false, with nothing read, where
// the driver has to read it: the connection is not idle (a result of the driver's is still
// being received, or it broke), or a column is of a type whose value only the driver makes.
bool readServerBlock(const QSqlDatabase &db, const QString &sql, const QVariantList &params,
                     const QList<schema::Type> &types, bool withId, RowBlock &block)
{
    PGconn *conn = serverHandle(db);
    if (!conn || PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) == PQTRANS_ACTIVE)
        return false;
    const QByteArray statement = serverStatement(sql);
    const ServerParameters values(params);
    // A statement without values and without any ';' (so it can be one statement only) goes as a
    // plain query, the server's shortest exchange; otherwise with its values apart, which the
    // server takes as one statement, never several.
    PGresult *result = params.isEmpty() && !statement.contains(';')
        ? PQexec(conn, statement.constData())
        : PQexecParams(conn, statement.constData(), values.count(), nullptr, values.values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        failServer(conn, result);
    const int offset = withId ? 1 : 0;
    const int columns = int(types.size());
    const int fields = PQnfields(result);
    std::vector<Oid> stored(size_t(columns + offset), 0);
    for (int c = 0; c < columns + offset && c < fields; ++c) {
        stored[size_t(c)] = PQftype(result, c);
        if (!isServerDecoded(stored[size_t(c)])) {
            PQclear(result);
            return false;
        }
    }
    const int rows = PQntuples(result);
    // Every cell made at once, and the text of every text cell in one piece.
    qsizetype textBytes = 0;
    for (int c = offset; c < columns + offset && c < fields; ++c)
        if (isServerText(stored[size_t(c)]) && (types[c - offset] == schema::Type::Text || types[c - offset] == schema::Type::Memo))
            for (int r = 0; r < rows; ++r)
                textBytes += PQgetlength(result, r, c);
    char *textAt = nullptr;
    quint32 textOffset = block.addTextBytes(textBytes, &textAt);
    RowBlock::Cell *cell = block.addRows(rows);
    for (int r = 0; r < rows; ++r) {
        if (withId) {
            // The row's identity as the driver gives it (int for a key of 32 bits, qulonglong for
            // the hidden row number).
            if (fields > 0 && !PQgetisnull(result, r, 0))
                block.setOther(*cell, serverValue(stored[0], PQgetvalue(result, r, 0), PQgetlength(result, r, 0)));
            ++cell;
        }
        for (int c = 0; c < columns; ++c)
            setResultCell(block, *cell++, result, fields, r, c + offset, types[c], stored[size_t(c + offset)], &textAt,
                          &textOffset);
    }
    PQclear(result);
    return true;
}

// The rows of a statement with values on the server, one at a time as the server sends them
// (libpq's single-row mode), each converted as the driver's read and Dialect::fromStore would
// convert it. The values travel apart from the statement's text.
void forEachServerRow(const QSqlDatabase &db, PGconn *conn, const QString &sql, const QVariantList &params,
                      const QList<schema::Type> &types, bool withId, const std::function<bool(FetchedRow &)> &visit)
{
    const QByteArray statement = serverStatement(sql);
    const ServerParameters values(params);
    if (!PQsendQueryParams(conn, statement.constData(), values.count(), nullptr, values.values.data(), nullptr, nullptr, 0))
        failServer(db, conn, nullptr);
    PQsetSingleRowMode(conn);
    const Dialect d(Engine::PostgreSQL);
    const int offset = withId ? 1 : 0;
    bool more = true;
    PGresult *failed = nullptr;
    // Every result is taken, also after the visitor has had enough, so that the connection is
    // idle again for the next statement.
    while (PGresult *result = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_SINGLE_TUPLE && more && !failed) {
            const int fields = PQnfields(result);
            auto valueAt = [&](int c) {
                return c < fields && !PQgetisnull(result, 0, c)
                    ? serverValue(PQftype(result, c), PQgetvalue(result, 0, c), PQgetlength(result, 0, c))
                    : QVariant();
            };
            FetchedRow row;
            if (withId)
                row.id = valueAt(0);
            row.values.resize(types.size());
            for (int c = 0; c < types.size(); ++c)
                row.values[c] = d.fromStore(types[c], valueAt(c + offset));
            try {
                more = visit(row);
            } catch (...) {
                PQclear(result);
                while (PGresult *rest = PQgetResult(conn))
                    PQclear(rest);
                throw;
            }
        } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !failed) {
            failed = result;
            continue;
        }
        PQclear(result);
    }
    if (failed)
        failServer(db, conn, failed);
    if (PQstatus(conn) == CONNECTION_BAD)
        requireConnection(db);
}

} // namespace data::db
