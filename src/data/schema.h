#pragma once
// The column catalogue: every table of the database as data. DDL, text conversions, widths, the
// export field order, the deal copy and the grid columns all derive from it.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace data::schema {

// Columns that code addresses by name.
inline const QString kListingKey = QStringLiteral("中介编号"); // house's key, and the listing of a deal
inline const QString kDealKey = QStringLiteral("成交编号");    // bargain's key, and the deal of a contract row
// house's derived column of the pinyin forms of its free-text columns.
inline const QString kPinyinColumn = QStringLiteral("agency_pinyin");
inline const QString kPhotoTable = QStringLiteral("house_photo"); // the listings' photos
// The columns of kPhotoTable (序号 counted from 1 within the listing); a photo names its listing
// by kListingKey.
namespace photo {
inline const QString kId = QStringLiteral("编号"), kPosition = QStringLiteral("序号"), kCover = QStringLiteral("封面"),
                     kPicture = QStringLiteral("照片"), kThumbnail = QStringLiteral("缩略图"), kWidth = QStringLiteral("宽度"),
                     kHeight = QStringLiteral("高度"), kFileName = QStringLiteral("文件名"), kAdded = QStringLiteral("添加时间");
}
// The columns of `bargain` that the statistics take from a deal; 交易类型 is each statistics
// table's too.
namespace deal {
inline const QString kTradeType = QStringLiteral("交易类型"), kDate = QStringLiteral("成交日期"), kSalePrice = QStringLiteral("销售价"),
                     kMonthlyRent = QStringLiteral("月租金"), kFloorArea = QStringLiteral("建筑面积"), kLayout = QStringLiteral("房型"),
                     kStorey = QStringLiteral("层次"), kPlace = QStringLiteral("地点");
}
// The statistics tables' first two columns; their third is the category, their fourth the value.
namespace statistics {
inline const QString kTradeType = deal::kTradeType, kYear = QStringLiteral("年份");
}
// The version whose tables link each contract row (`buy`, `hire`) to its deal by kDealKey.
inline constexpr int kContractDealVersion = 8;

enum class Type {
    AutoInc,   // 32-bit key assigned by the store
    Integer,   // 32-bit signed
    SmallInt,  // 16-bit signed
    Float,     // double
    Boolean,
    Date,      // calendar date without time of day
    Text,      // width in GB18030 bytes; 0 means unlimited
    Memo,      // unlimited text
    Blob,      // bytes as given (a picture): BLOB, on the server bytea
};

// A value of a coded column, and the name the operator reads for it.
struct Code {
    QString code;
    QString name;
};

struct Column {
    int position = 0; // counted from 1
    QString name;
    Type type = Type::Text;
    int width = 0;    // GB18030 bytes, text columns only
    bool required = false;
    // The version whose upgrade step adds the column to a table that an earlier version made: a
    // database of an earlier version has the table without it.
    int since = 1;
    // The values a coded text column is meant to take (数据性质: "0", "1", "2"), shown by their
    // names; empty for a column of free values. Stored texts outside them are kept as they are.
    QList<Code> codes = {};

    // The code of `text`, or null.
    const Code *code(const QString &text) const;

    bool isNumeric() const { return type == Type::AutoInc || type == Type::Integer || type == Type::SmallInt || type == Type::Float; }
    bool isTextual() const { return type == Type::Text || type == Type::Memo; }
};

struct Index {
    QString name;
    QStringList columns;
};

// A hidden column whose value the data layer computes from other columns of the same row every
// time it stores the row (a data set's post, the appender, the history's restore), so that no
// feature fills it and none can forget to. It is no column of the catalogue's list: grids,
// exports, the exchange file and spreadsheets never see it. It stands after the row version.
struct Derived {
    QString name;
    QStringList sources; // text columns of the table, in the order `compute` takes their texts
    QString (*compute)(const QStringList &texts) = nullptr; // a null value is stored as empty text
    // The same of the texts in UTF-8, for rows stored in bulk (RowBlock's text cells).
    QByteArray (*computeUtf8)(const QByteArrayView *texts, qsizetype count) = nullptr;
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
    QList<Derived> derived = {};
    // The table whose rows these rows belong to, by that table's key in the column of the same name
    // here: they are deleted with their row, in the same statement, whatever deletes it.
    QString partOf = {};

    const Column *column(const QString &name) const;
    int indexOf(const QString &name) const; // 0-based, -1 when absent
};

// The value of a derived column of `table` for a row of its values, one per column of the table
// (text as QString, as DataSet::convert gives them).
QString derivedValue(const Table &table, const Derived &derived, const QVector<QVariant> &row);
// Whether a column name is that of a derived column of any table.
bool isDerivedColumn(const QString &name);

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
