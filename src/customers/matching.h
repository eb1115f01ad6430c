#pragma once
// Matching customers' wishes to listings, both ways, as statements with bound values that a
// query data set pages (a match list is never read whole). Plain values in, no widgets.
//
// A listing meets a wish when its trade type and use are the wished ones; its rooms (房型室) are
// at least the wished number; its floor area (建筑面积), price (销售价 in 万元 for 买卖, 月租金 in
// 元 for 租赁) and storey (层次) lie within the wished ranges, either end of a range left open when
// not given; and the wished district (地区) and place (地点), when given, are contained in the
// listing's (Latin letters without regard to case). A listing without a value the wish asks about
// does not meet it. For a role that may not read a listing's district and place (data/rights.h)
// those take no part, and the lists leave out every listing column the role may not read.

#include "data/rights.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace data {
class DataSet;
}

namespace customers {

inline const QString kSale = QStringLiteral("买卖");
inline const QString kRental = QStringLiteral("租赁");

// A range with either end open.
struct Range {
    std::optional<double> from;
    std::optional<double> to;
    bool isOpen() const { return !from && !to; }
    // The value ordering by closeness aims at: the middle, or the one end given.
    std::optional<double> middle() const;
};

// What a customer wants.
struct Wish {
    QString tradeType; // 买卖 or 租赁
    QString use;       // 房屋用途
    std::optional<int> rooms; // at least
    Range area;
    Range price;
    Range storey;
    QString district; // empty: anywhere
    QString place;
};

// What a listing offers, for finding the customers it fits.
struct ListingFacts {
    QString tradeType;
    QString use;
    std::optional<int> rooms;
    std::optional<double> area;
    std::optional<double> price; // 销售价 for 买卖, 月租金 for 租赁
    std::optional<int> storey;
    QString district;
    QString place;
};

// The listing column that holds a trade type's price: 销售价 or 月租金; DataError for another
// trade type.
QString priceColumn(const QString &tradeType);

struct MatchStatement {
    struct Parameter {
        QString name;
        QVariant value; // QString binds as text, qint64 as integer, double as a number
    };
    QString sql;
    QList<Parameter> parameters;
};

// The result column of listingsFor() that marks a listing with a recorded deal: kDealt, or empty.
inline const QString kDealColumn = QStringLiteral("成交");
inline const QString kDealt = QStringLiteral("已成交");

// The listings that meet the wish: those still on offer first, those with a deal in `bargain`
// last and marked kDealt (a let flat comes free again, and a deal may have been recorded by
// mistake: they stay in sight, after the rest); within each, own listings (数据性质 other than
// "2") first, shared ones only with `withShared`; then by how close the price is to the middle of
// the wished range (to the one end given), then by number. Besides the listing columns shown and
// kDealColumn after them, the result holds "共享" (1 for a shared listing) and "差价" (the
// distance from that middle, null without a price range).
MatchStatement listingsFor(const Wish &wish, bool withShared, data::rights::Role role = data::rights::Role::Administrator);

// How many of listingsFor()'s listings are marked kDealt: one row, column "数量".
MatchStatement dealtAmong(const MatchStatement &listings);

// The customers in state 有效 whose wishes the listing meets, by number.
MatchStatement customersFor(const ListingFacts &listing, data::rights::Role role = data::rights::Role::Administrator);

// Replaces the query's statement, binds the values and opens it.
void runMatch(data::DataSet *query, const MatchStatement &statement);

// The wish of the current row of a `customer` data set.
Wish wishOf(const data::DataSet &customers);
// The wish of customer `number`, read on that connection; nothing when there is no such customer.
std::optional<Wish> customerWish(const QString &connection, qint64 number);
// The facts of listing `number`; nothing when there is no such listing.
std::optional<ListingFacts> listingFacts(const QString &connection, qint64 number);

} // namespace customers
