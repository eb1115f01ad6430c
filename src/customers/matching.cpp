/*
 * Turns a wish or a listing's facts into a SELECT with named parameters, and runs such statements.
 * listingsFor() and customersFor() express the same rule from opposite sides, so a condition
 * changed in one has to be changed in the other, or a pair would match in one direction only. Both
 * gather conditions and values in a Builder and return them as a MatchStatement, which runMatch()
 * puts into a data set. customerWish() and listingFacts() read the single row that such a match
 * starts from, keeping null apart from zero.
 */
#include "customers/matching.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/dataset.h"
#include "data/rights.h"
#include "data/schema.h"

#include <memory>

namespace customers {

using namespace Qt::Literals::StringLiterals;

namespace {

// Quotes an identifier for SQL, doubling a quote inside it: a"b becomes "a""b". It is for names
// only; wished texts and numbers travel as parameters.
QString q(const QString &identifier)
{
    return u'"' + QString(identifier).replace(u'"', u"\"\""_s) + u'"';
}

// A column of the listing (h) or the customer (c) in a statement.
QString h(const QString &column) { return u"h."_s + q(column); }
QString c(const QString &column) { return u"c."_s + q(column); }

// A number bound as text and read by the engine as a double on both engines.
QString number(const QString &parameter) { return u"CAST(:"_s + parameter + u" AS DOUBLE PRECISION)"_s; }

// Collects the two halves of a statement. The entries of `where` are joined with AND, so one that
// contains an OR must bring its own parentheses, and each :name in them needs a bind() under the
// same name.
class Builder {
public:
    QStringList where;
    QList<MatchStatement::Parameter> parameters;

    void bind(const QString &name, const QVariant &value) { parameters.append({name, value}); }
};

void checkTradeType(const QString &tradeType)
{
    if (tradeType != kSale && tradeType != kRental)
        throw common::DataError(u"交易类型应为“买卖”或“租赁”，而不是%1"_s.arg(common::text::quoted(tradeType)));
}

// A null column gives an empty optional and not 0, because 0 would count as a real limit or a real
// value in the conditions.
std::optional<double> optionalNumber(const data::DataSet &ds, const QString &column)
{
    return ds.isNull(column) ? std::nullopt : std::optional<double>(ds.number(column));
}

std::optional<int> optionalInteger(const data::DataSet &ds, const QString &column)
{
    return ds.isNull(column) ? std::nullopt : std::optional<int>(int(ds.integer(column)));
}

} // namespace

std::optional<double> Range::middle() const
{
    if (from && to)
        return (*from + *to) / 2;
    if (from)
        return from;
    // Reached with only the upper end or with neither; in the second case the result is empty. A
    // range of 100 to 200 has already given 150 above.
    return to;
}

QString priceColumn(const QString &tradeType)
{
    // Checked first, since the choice below would take any text other than 买卖 for a rental.
    checkTradeType(tradeType);
    return tradeType == kSale ? u"销售价"_s : u"月租金"_s;
}

namespace {

bool mayReadListing(data::rights::Role role, const QString &column)
{
    return data::rights::mayRead(role, QStringLiteral("house"), column);
}

} // namespace

// Conditions are added only for what the wish gives. A listing with a null in a compared column
// drops out by itself, as the comparison is then not true in SQL. In the ordering the empty deal
// mark sorts before kDealt, which puts the listings without a deal first.
MatchStatement listingsFor(const Wish &wish, bool withShared, data::rights::Role role)
{
    const QString price = priceColumn(wish.tradeType);
    const data::Dialect dialect = data::Dialect::ofAlias();
    Builder b;
    b.where << h(u"交易类型"_s) + u" = :trade"_s << h(u"房屋用途"_s) + u" = :use"_s;
    b.bind(u"trade"_s, wish.tradeType);
    b.bind(u"use"_s, wish.use);
    if (wish.rooms) {
        b.where << h(u"房型室"_s) + u" >= :rooms"_s;
        b.bind(u"rooms"_s, qint64(*wish.rooms));
    }
    // Each given end adds one condition and one parameter, both ends inclusive: an area of 80 to
    // 100 binds area_from and area_to, and a listing of exactly 100 still meets it.
    auto range = [&b](const QString &column, const Range &r, const QString &name) {
        if (r.from) {
            b.where << h(column) + u" >= "_s + number(name + u"_from"_s);
            b.bind(name + u"_from"_s, *r.from);
        }
        if (r.to) {
            b.where << h(column) + u" <= "_s + number(name + u"_to"_s);
            b.bind(name + u"_to"_s, *r.to);
        }
    };
    range(u"建筑面积"_s, wish.area, u"area"_s);
    range(price, wish.price, u"price"_s);
    range(u"层次"_s, wish.storey, u"storey"_s);
    // The wished district and place, where the role may read the listing's.
    for (const auto &[column, wished, name] : {std::tuple{u"地区"_s, wish.district, u"district"_s}, std::tuple{u"地点"_s, wish.place, u"place"_s}}) {
        // Condition and value are skipped together, so no parameter is bound that the statement
        // lacks.
        if (wished.isEmpty() || !mayReadListing(role, column))
            continue;
        b.where << dialect.contains(h(column), name);
        b.bind(name, data::Dialect::containsPattern(wished));
    }
    // A listing without a data nature is the office's own, as everywhere.
    if (!withShared)
        b.where << u"("_s + h(u"数据性质"_s) + u" IS NULL OR "_s + h(u"数据性质"_s) + u" <> '2')"_s;

    // Without a price range the column is still there as NULL, so the ORDER BY below stays valid
    // and the listing number decides among the rows that tie.
    QString distance = u"NULL"_s;
    if (const auto middle = wish.price.middle()) {
        // For a wish of 100 to 200 the middle is 150, and a listing at 180 gets a distance of 30.
        distance = u"ABS("_s + h(price) + u" - "_s + number(u"middle"_s) + u')';
        b.bind(u"middle"_s, *middle);
    }
    QStringList shown;
    for (const QString &column : {data::schema::kListingKey, u"地区"_s, u"地点"_s, u"房屋用途"_s, u"房型"_s, u"房型室"_s, u"建筑面积"_s,
                                  u"层次"_s, u"楼高"_s, price, u"数据性质"_s, u"联系人"_s, u"联系电话"_s, u"登记日期"_s})
        if (mayReadListing(role, column))
            shown << h(column);
    // A deal names its listing by number as text (index bargain_listing).
    shown << u"CASE WHEN EXISTS (SELECT 1 FROM "_s + q(u"bargain"_s) + u" b WHERE b."_s + q(data::schema::kListingKey) + u" = CAST("_s
            + h(data::schema::kListingKey) + u" AS VARCHAR(10))) THEN '"_s + kDealt + u"' ELSE '' END AS "_s + q(kDealColumn);
    // Whether a listing is shared tells its DataNature: a role that may not read that column is
    // not shown it (the order still puts own listings first).
    const QString sharedFlag = u"CASE WHEN "_s + h(u"数据性质"_s) + u" = '2' THEN 1 ELSE 0 END"_s;
    // Decides both the column list and the ordering: when the flag is not selected, there is no
    // result column to sort by, and the expression itself goes into the ORDER BY.
    const bool natureShown = mayReadListing(role, u"数据性质"_s);
    if (natureShown)
        shown << sharedFlag + u" AS "_s + q(u"共享"_s);
    shown << distance + u" AS "_s + q(u"差价"_s);
    // Ordered by the result's own columns: the data layer counts the rows without this clause.
    const QString sql = u"SELECT "_s + shown.join(u", "_s) + u" FROM "_s + q(u"house"_s) + u" h WHERE "_s
        + b.where.join(u" AND "_s) + u" ORDER BY "_s + q(kDealColumn) + u", "_s + (natureShown ? q(u"共享"_s) : sharedFlag) + u", "_s
        + q(u"差价"_s) + u", "_s + q(data::schema::kListingKey);
    return {sql, b.parameters};
}

// Wraps the whole statement as a subquery, so the count covers the same listings and needs the
// same parameters. It relies on kDealColumn being among the selected columns.
MatchStatement dealtAmong(const MatchStatement &listings)
{
    return {u"SELECT COUNT(*) AS "_s + q(u"数量"_s) + u" FROM ("_s + listings.sql + u") m WHERE m."_s + q(kDealColumn) + u" <> ''"_s,
            listings.parameters};
}

MatchStatement customersFor(const ListingFacts &listing, data::rights::Role role)
{
    // Unlike listingsFor(), nothing here calls priceColumn(), so the trade type is checked
    // directly.
    checkTradeType(listing.tradeType);
    const data::Dialect dialect = data::Dialect::ofAlias();
    Builder b;
    b.where << c(u"状态"_s) + u" = '有效'"_s << c(u"交易类型"_s) + u" = :trade"_s << c(u"房屋用途"_s) + u" = :use"_s;
    b.bind(u"trade"_s, listing.tradeType);
    b.bind(u"use"_s, listing.use);
    // A wish the listing has no value for is met only when the customer left it open.
    auto atLeast = [&b](const QString &column, std::optional<int> value, const QString &name) {
        if (!value) {
            b.where << c(column) + u" IS NULL"_s;
            return;
        }
        // A listing with 3 rooms meets wishes for 1, 2 or 3 rooms and those that name no number,
        // but not a wish for 4.
        b.where << u"("_s + c(column) + u" IS NULL OR "_s + c(column) + u" <= :"_s + name + u')';
        b.bind(name, qint64(*value));
    };
    // Tests one listing value against the customer's two limits. A floor area of 90 meets 80 to
    // 100 and an open lower end up to 90, but not 95 to 120. The parameter stands in both
    // conditions and is bound once.
    auto within = [&b](const QString &fromColumn, const QString &toColumn, std::optional<double> value, const QString &name) {
        if (!value) {
            b.where << c(fromColumn) + u" IS NULL"_s << c(toColumn) + u" IS NULL"_s;
            return;
        }
        b.where << u"("_s + c(fromColumn) + u" IS NULL OR "_s + c(fromColumn) + u" <= "_s + number(name) + u')';
        b.where << u"("_s + c(toColumn) + u" IS NULL OR "_s + c(toColumn) + u" >= "_s + number(name) + u')';
        b.bind(name, *value);
    };
    // The customer's district and place stand in the listing's, where the role may read those:
    // which customers a listing fits would tell them otherwise.
    auto contained = [&b, &dialect, role](const QString &column, const QString &value, const QString &name) {
        if (!mayReadListing(role, column))
            return;
        // Here the bound text is the whole and the column the part sought in it, the reverse of
        // the condition in listingsFor().
        b.where << u"("_s + c(column) + u" IS NULL OR "_s + dialect.containedIn(name, c(column)) + u')';
        b.bind(name, value);
    };
    atLeast(u"房型室"_s, listing.rooms, u"rooms"_s);
    within(u"面积下限"_s, u"面积上限"_s, listing.area, u"area"_s);
    within(u"价格下限"_s, u"价格上限"_s, listing.price, u"price"_s);
    // The storey is widened to double for within(); a missing one stays missing and so meets only
    // wishes without storey limits.
    within(u"层次下限"_s, u"层次上限"_s, listing.storey ? std::optional<double>(*listing.storey) : std::nullopt, u"storey"_s);
    contained(u"地区"_s, listing.district, u"district"_s);
    contained(u"地点"_s, listing.place, u"place"_s);

    QStringList shown;
    for (const QString &column : {u"编号"_s, u"姓名"_s, u"电话"_s, u"登记日期"_s, u"地区"_s, u"地点"_s, u"房型室"_s, u"面积下限"_s,
                                  u"面积上限"_s, u"价格下限"_s, u"价格上限"_s, u"层次下限"_s, u"层次上限"_s, u"备注"_s})
        shown << c(column);
    const QString sql = u"SELECT "_s + shown.join(u", "_s) + u" FROM "_s + q(u"customer"_s) + u" c WHERE "_s
        + b.where.join(u" AND "_s) + u" ORDER BY "_s + q(u"编号"_s);
    return {sql, b.parameters};
}

void runMatch(data::DataSet *query, const MatchStatement &statement)
{
    // The old result is closed before the statement is replaced, and the values are bound after
    // setSql() and before open().
    query->close();
    query->setSql(statement.sql);
    for (const MatchStatement::Parameter &p : statement.parameters) {
        // The stored type picks the binding, which is why whole numbers are put in as qint64: a
        // plain int would fall to the default and go as text. Doubles go as text on purpose, to be
        // read back by the CAST that number() writes.
        switch (p.value.typeId()) {
        case QMetaType::LongLong: query->bindInteger(p.name, p.value.toLongLong()); break;
        case QMetaType::Double: query->bindText(p.name, common::text::fromFloat(p.value.toDouble())); break;
        default: query->bindText(p.name, p.value.toString()); break;
        }
    }
    query->open();
}

// Reads the row the data set stands on and does not move it. Null limits become open ends.
Wish wishOf(const data::DataSet &ds)
{
    Wish w;
    w.tradeType = ds.text(u"交易类型"_s);
    w.use = ds.text(u"房屋用途"_s);
    w.rooms = optionalInteger(ds, u"房型室"_s);
    w.area = {optionalNumber(ds, u"面积下限"_s), optionalNumber(ds, u"面积上限"_s)};
    w.price = {optionalNumber(ds, u"价格下限"_s), optionalNumber(ds, u"价格上限"_s)};
    w.storey = {optionalNumber(ds, u"层次下限"_s), optionalNumber(ds, u"层次上限"_s)};
    w.district = ds.text(u"地区"_s);
    w.place = ds.text(u"地点"_s);
    return w;
}

std::optional<Wish> customerWish(const QString &connection, qint64 number)
{
    std::unique_ptr<data::DataSet> ds(data::DataSet::query(connection, u"SELECT * FROM customer WHERE 编号 = :number"_s));
    ds->bindInteger(u"number"_s, number);
    ds->open();
    // An unknown number is reported as nothing, which keeps it apart from a customer whose wish is
    // entirely open.
    if (ds->isEmpty())
        return std::nullopt;
    return wishOf(*ds);
}

std::optional<ListingFacts> listingFacts(const QString &connection, qint64 number)
{
    std::unique_ptr<data::DataSet> ds(data::DataSet::query(
        connection, u"SELECT 交易类型, 房屋用途, 房型室, 建筑面积, 销售价, 月租金, 层次, 地区, 地点 FROM house WHERE %1 = :number"_s
                        .arg(data::schema::kListingKey)));
    ds->bindInteger(u"number"_s, number);
    ds->open();
    if (ds->isEmpty())
        return std::nullopt;
    ListingFacts f;
    f.tradeType = ds->text(u"交易类型"_s);
    f.use = ds->text(u"房屋用途"_s);
    f.rooms = optionalInteger(*ds, u"房型室"_s);
    f.area = optionalNumber(*ds, u"建筑面积"_s);
    // priceColumn() throws for any other trade type. The guard lets the facts come back without a
    // price, and it is customersFor() that then refuses them.
    if (f.tradeType == kSale || f.tradeType == kRental)
        f.price = optionalNumber(*ds, priceColumn(f.tradeType));
    f.storey = optionalInteger(*ds, u"层次"_s);
    f.district = ds->text(u"地区"_s);
    f.place = ds->text(u"地点"_s);
    return f;
}

} // namespace customers
