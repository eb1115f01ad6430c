// Values of a stepped SQLite statement as the data layer reads them, and values bound to one.

#include "data/sqlite/sqlitesession.h"

namespace data::db {

QVariant readSqliteValue(sqlite3_stmt *st, int i, schema::Type type)
{
    using schema::Type;
    const int stored = sqlite3_column_type(st, i);
    if (stored == SQLITE_NULL)
        return QVariant();
    auto text = [&] {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(st, i));
    };
    switch (type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt:
        if (stored == SQLITE_INTEGER)
            return qint64(sqlite3_column_int64(st, i));
        return Dialect(Engine::SQLite).fromStore(type, stored == SQLITE_FLOAT ? QVariant(sqlite3_column_double(st, i)) : QVariant(text()));
    case Type::Float:
        if (stored == SQLITE_INTEGER || stored == SQLITE_FLOAT)
            return sqlite3_column_double(st, i);
        return Dialect(Engine::SQLite).fromStore(type, text());
    case Type::Boolean:
        if (stored == SQLITE_INTEGER)
            return sqlite3_column_int64(st, i) != 0;
        return Dialect(Engine::SQLite).fromStore(type, text());
    case Type::Date:
        // Stored as ISO text yyyy-MM-dd: the digits are read in place.
        if (stored == SQLITE_TEXT) {
            const QDate d = isoDateAt(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
            if (d.isValid())
                return d;
        }
        return Dialect(Engine::SQLite).fromStore(type, text());
    case Type::Text:
    case Type::Memo:
        if (stored == SQLITE_TEXT)
            return text();
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
    case Type::Blob:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
    }
    return text();
}

QVariant readSqliteId(sqlite3_stmt *st)
{
    if (sqlite3_column_type(st, 0) == SQLITE_INTEGER)
        return qint64(sqlite3_column_int64(st, 0));
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
}

// A value as db::execute gives it: integers as qint64, numbers as double, text as QString, a blob as
// its bytes, null as a null QVariant.
QVariant readSqlitePlain(sqlite3_stmt *st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return QVariant();
    case SQLITE_INTEGER: return qint64(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: return sqlite3_column_double(st, i);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
    default:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
    }
}

// One cell into the block: the plain forms readSqliteValue would give without a fallback, and
// whatever it gives otherwise as a converted value.
void addSqliteCell(RowBlock &block, sqlite3_stmt *st, int i, schema::Type type)
{
    using schema::Type;
    using Kind = RowBlock::Kind;
    const int stored = sqlite3_column_type(st, i);
    if (stored == SQLITE_NULL) {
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
                c.integer = d.toJulianDay();
                c.kind = Kind::Date;
                return;
            }
        }
        break;
    case Type::Text:
    case Type::Memo:
        if (stored == SQLITE_TEXT) {
            block.addText(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
            return;
        }
        break;
    case Type::Blob: break;
    }
    block.addOther(readSqliteValue(st, i, type));
}

// The type of the values of a column of that declared type, as db::execute reads them.
int sqliteDeclaredType(const char *declared)
{
    if (!declared)
        return QMetaType::UnknownType;
    auto is = [declared](const char *name) { return qstricmp(declared, name) == 0; };
    if (is("integer") || is("int"))
        return QMetaType::Int;
    if (is("double") || is("float") || is("real") || qstrnicmp(declared, "numeric", 7) == 0)
        return QMetaType::Double;
    if (is("blob"))
        return QMetaType::QByteArray;
    if (is("boolean") || is("bool"))
        return QMetaType::Bool;
    return QMetaType::QString;
}

// A parameter of a statement of the data layer's own, as it comes: integers and flags as integers,
// numbers as doubles, a date in ISO form, anything else as its text.
int bindSqliteParameter(sqlite3_stmt *st, int at, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(st, at);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool: return sqlite3_bind_int64(st, at, v.toLongLong());
    case QMetaType::Double: return sqlite3_bind_double(st, at, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(st, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray b = v.toString().toUtf8();
        return sqlite3_bind_text(st, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    }
}

} // namespace data::db
