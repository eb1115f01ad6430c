// Values on the server through libpq: the statement's text and values as the server takes them,
// and cells read from the text form of its results.

#include "data/postgresql/serversession.h"

#include "common/dataerror.h"
#include "common/textforms.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

using common::DataError;

namespace data::db {

// The statement with its positional parameters ('?' outside quotes) numbered as the server
// writes them ($1, $2, ...); or, where `inPlace` is given,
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

QString statementWithValues(const QByteArray &statement, int count, const char *const *values, const int *lengths,
                            const int *formats)
{
    auto literal = [&](int n) {
        if (!values[n])
            return QStringLiteral("NULL");
        const QByteArray value(values[n], lengths[n]);
        if (formats[n] == 1)
            return QStringLiteral("'\\x") + QString::fromLatin1(value.toHex()) + QLatin1Char('\'');
        return QLatin1Char('\'') + QString::fromUtf8(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    };
    const QString sql = QString::fromUtf8(statement);
    if (count == 0)
        return sql;
    QString out;
    out.reserve(sql.size() + 16 * count);
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'$' && i + 1 < sql.size() && sql[i + 1].isDigit()) {
            qsizetype j = i + 1;
            while (j < sql.size() && sql[j].isDigit())
                ++j;
            const int n = sql.mid(i + 1, j - i - 1).toInt();
            if (n >= 1 && n <= count) {
                out += literal(n - 1);
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {

// A parameter as the text the server reads it from: null as
// no value at all, a flag as true or false, a date in ISO form. Bytes go as they are, in the
// server's binary form (ServerParameters).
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
    case QMetaType::QByteArray: *text = v.toByteArray(); break;
    default: *text = v.toString().toUtf8(); break;
    }
    return true;
}

// The server's type numbers of the results a data set reads (pg_type).
enum : Oid {
    kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kTextOid = 25, kNameOid = 19, kOidOid = 26,
    kFloat4Oid = 700, kFloat8Oid = 701, kUnknownOid = 705, kBpcharOid = 1042, kVarcharOid = 1043, kDateOid = 1082,
    kNumericOid = 1700, kByteaOid = 17,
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

// The value of a cell's text: whole numbers of 16 and 32 bits as int, of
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
        return isoDateAt(text, size);
    if (type == kByteaOid) {
        // The server's hex form ("\\x" and two digits a byte), or its older escape form.
        if (size >= 2 && text[0] == '\\' && text[1] == 'x')
            return QByteArray::fromHex(QByteArray::fromRawData(text + 2, size - 2));
        size_t length = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(QByteArray(text, size).constData()), &length);
        const QByteArray value(reinterpret_cast<const char *>(bytes), qsizetype(length));
        PQfreemem(bytes);
        return value;
    }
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
    case Type::Blob: break;
    }
    block.setOther(cell, Dialect(Engine::PostgreSQL).fromStore(type, serverValue(stored, text, size)));
}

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

ServerParameters::ServerParameters(const QVariantList &params)
    : texts(size_t(params.size())), values(size_t(params.size()), nullptr), lengths(size_t(params.size()), 0),
      formats(size_t(params.size()), 0)
{
    for (qsizetype i = 0; i < params.size(); ++i)
        if (serverParameter(params[i], &texts[size_t(i)])) {
            const bool bytes = params[i].typeId() == QMetaType::QByteArray;
            if (!bytes && texts[size_t(i)].contains('\0'))
                throw DataError(QStringLiteral("查询条件%1含有 NUL 字符，不能用来查询").arg(common::text::quoted(params[i].toString())));
            values[size_t(i)] = texts[size_t(i)].constData();
            lengths[size_t(i)] = int(texts[size_t(i)].size());
            formats[size_t(i)] = bytes ? 1 : 0;
        }
}

// The type of the values db::execute reads from a result column of this server type.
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
    if (type == kByteaOid)
        return QMetaType::QByteArray;
    return QMetaType::QString;
}

} // namespace data::db
