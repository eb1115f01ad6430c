#pragma once
// The column catalogue: every table of the database as data. DDL, text conversions, widths, the
// export field order, the deal copy and the grid columns all derive from it.

#include <QList>
#include <QString>
#include <QStringList>

namespace data::schema {

// Columns that code addresses by name.
inline const QString kListingKey = QStringLiteral("中介编号"); // house's key, and the listing of a deal
inline const QString kDealKey = QStringLiteral("成交编号");    // bargain's key
inline const QString kPhotoTable = QStringLiteral("house_photo"); // the listings' photos

enum class Type {
    AutoInc,   // 32-bit key assigned by the store
    Integer,   // 32-bit signed
    SmallInt,  // 16-bit signed
    Float,     // double
    Boolean,
    Date,      // calendar date without time of day
    Text,      // width in GBK bytes; 0 means unlimited
    Memo,      // unlimited text
    Blob,      // bytes as given (a picture): BLOB, on the server bytea
};

struct Column {
    int position = 0; // counted from 1
    QString name;
    Type type = Type::Text;
    int width = 0;    // GBK bytes, text columns only
    bool required = false;

    bool isNumeric() const { return type == Type::AutoInc || type == Type::Integer || type == Type::SmallInt || type == Type::Float; }
    bool isTextual() const { return type == Type::Text || type == Type::Memo; }
};

struct Index {
    QString name;
    QStringList columns;
};

struct Table {
    QString name;
    QList<Column> columns;
    QString key;          // primary key column, or empty: the engine's row id orders the table
    QList<Index> indexes; // secondary indexes
    // Rows the windows edit: each carries a hidden version that every update raises (a row is
    // written only while it is still the version the operator loaded), and every change of one
    // through a data set is written to the history.
    bool tracked = false;
    // The table whose rows these rows belong to, by that table's key in the column of the same name
    // here: they are deleted with their row, in the same statement, whatever deletes it.
    QString partOf = {};

    const Column *column(const QString &name) const;
    int indexOf(const QString &name) const; // 0-based, -1 when absent
};

// All the tables, in a fixed order.
const QList<Table> &tables();

// The table of that name; throws DataError when there is none.
const Table &table(const QString &name);
const Table *findTable(const QString &name);

// Listing columns after the key (positions 2 to 45): the export field order and the deal copy.
QList<const Column *> listingFields();

// A deal copies a listing column after the key into the column of `bargain` of the same name
// (the listing's `email` into `Email`).
struct DealCopy {
    const Column *listing;
    const Column *deal;
};
QList<DealCopy> dealCopy();

} // namespace data::schema
