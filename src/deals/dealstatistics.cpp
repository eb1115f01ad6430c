/*
 * Turns a deal into the yearly figures it contributes and keeps the six statistics tables in step
 * with the deals. additionsFor derives the contributions from a deal's facts, and changeStatistics
 * applies them with a sign, so recording a deal and taking it back share one path. An edited deal
 * goes through a hook that takes out the old contributions and puts in the new ones.
 * rebuildStatistics instead sums the stored deals afresh and replaces the rows of the years it
 * found. The add and remove functions neither open a transaction nor announce the change, so both
 * are left to the caller.
 */
#include "deals/dealstatistics.h"

#include "common/dataerror.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "data/tablerows.h"

#include <map>
#include <set>
#include <tuple>

namespace deals {

namespace {

using common::DataError;
using data::schema::Type;

const QString kSale = QStringLiteral("买卖");
const QString kRental = QStringLiteral("租赁");

// Zero is not empty: a price of 0 still yields an addition, while null or empty text yields none.
bool isEmptyValue(const QVariant &v)
{
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

namespace deal = data::schema::deal;
namespace statistics = data::schema::statistics;

// The statistics table's third and fourth columns, by position, as the catalogue has them.
struct Columns {
    QString category;
    QString value;
    Type valueType;
};

// Depends on the catalogue's column order: index 2 must stay the category and index 3 the value,
// since nothing here checks their names.
Columns columnsOf(const QString &table)
{
    const data::schema::Table &t = data::schema::table(table);
    return {t.columns.at(2).name, t.columns.at(3).name, t.columns.at(3).type};
}

// A value as the value column takes it: whole numbers stay whole.
QVariant amountFor(Type type, double amount)
{
    // The cast drops the fraction towards zero, so 120.7 becomes 120 and -120.7 becomes -120, and
    // an amount taken out cancels the same amount put in.
    return type == Type::Integer || type == Type::SmallInt ? QVariant(qint64(amount)) : QVariant(amount);
}

void announce()
{
    for (const QString &t : statisticsTables())
        data::DataSet::tableChanged(t);
}

} // namespace

const QStringList &statisticsTables()
{
    static const QStringList tables = {QStringLiteral("count"), QStringLiteral("money1"), QStringLiteral("area"),
                                       QStringLiteral("model"), QStringLiteral("floor"), QStringLiteral("place")};
    return tables;
}

// Yields at most one addition per table, in a fixed order that the edit hook's comparison relies
// on. A sale dated 2024-03-15 at 500000 with 88.5 of floor area gives month 3 a count of 1, a
// money1 of 500000 and an area of 88.5. Layout, storey and place each count 1 under their own
// value, and a missing one is skipped. An unknown trade type or an invalid date gives an empty
// list.
QList<StatisticAddition> additionsFor(const DealFacts &deal)
{
    const bool sale = deal.tradeType == kSale;
    if ((!sale && deal.tradeType != kRental) || !deal.date.isValid())
        return {};
    const int year = deal.date.year();
    const int month = deal.date.month();
    QList<StatisticAddition> out;
    auto add = [&](const char *table, const QVariant &category, const QVariant &amount) {
        if (isEmptyValue(category) || isEmptyValue(amount))
            return;
        out.append({QString::fromLatin1(table), deal.tradeType, year, category, amount});
    };
    add("count", month, 1);
    add("money1", month, sale ? deal.salePrice : deal.monthlyRent);
    add("area", month, deal.floorArea);
    add("model", deal.layout, 1);
    add("floor", deal.storey, 1);
    add("place", deal.place, 1);
    return out;
}

namespace {

// Adds each addition to its statistics row (`sign` 1), creating a row that is missing, or takes it
// back out (`sign` -1), removing a row brought to nothing: sums of fractions leave a trace of
// rounding, and the row was missing before the deal made it.
void changeStatistics(const QString &connection, const QList<StatisticAddition> &additions, int sign)
{
    if (additions.isEmpty())
        return;
    const data::db::Connection db = data::db::connect(connection);
    for (const StatisticAddition &a : additions) {
        const data::db::TableRows rows(db, a.table);
        const Columns c = columnsOf(a.table);
        const QVariant amount = amountFor(c.valueType, sign * a.amount.toDouble());
        const data::db::Where row = data::db::Where(statistics::kTradeType, a.tradeType)
                                        .equals(statistics::kYear, a.year)
                                        .equals(c.category, a.category);
        // The update is tried first and its row count tells whether the row exists. Taking out of
        // a missing row changes nothing, because the insert is made only when adding; otherwise a
        // negative row would appear.
        const qint64 updated = rows.addTo(c.value, amount, row);
        if (sign > 0 && updated == 0)
            rows.insert({{statistics::kTradeType, a.tradeType}, {statistics::kYear, a.year}, {c.category, a.category}, {c.value, amount}});
        if (sign < 0)
            rows.remove(data::db::Where(row).nearZero(c.value));
    }
}

} // namespace

// Works on the named connection, so a transaction the caller has open there covers these writes
// too, as recordDeal needs.
void addToStatistics(const QString &connection, const QList<StatisticAddition> &additions)
{
    changeStatistics(connection, additions, 1);
}

void removeFromStatistics(const QString &connection, const QList<StatisticAddition> &additions)
{
    changeStatistics(connection, additions, -1);
}

// The row must be in the catalogue's column order for bargain. A row that is too short gives
// invalid values, which additionsFor then treats as empty.
DealFacts factsOfDealRow(const QVector<QVariant> &row)
{
    const data::schema::Table &t = data::schema::table(QStringLiteral("bargain"));
    const auto v = [&](const QString &name) { return row.value(t.indexOf(name)); };
    return {v(deal::kTradeType).toString(), v(deal::kDate).toDate(), v(deal::kSalePrice), v(deal::kMonthlyRent), v(deal::kFloorArea),
            v(deal::kLayout), v(deal::kStorey), v(deal::kPlace)};
}

void keepStatisticsWithEdits(data::DataSet &deals)
{
    const QString connection = deals.connectionName();
    QList<int> positions; // of the bargain columns in the data set's own order
    const data::schema::Table &t = data::schema::table(QStringLiteral("bargain"));
    // A column the data set lacks is stored as -1 and later stays null in the rebuilt row. The
    // positions are taken once, so they hold for the column order at the time of this call.
    for (const data::schema::Column &c : t.columns)
        positions << deals.columnIndex(c.name);
    // The connection name and positions are captured by value because the hook outlives this call.
    // An empty row on either side has no trade type and so contributes nothing.
    deals.setChangeHook([connection, positions](const QVector<QVariant> &before, const QVector<QVariant> &after) {
        const auto inTableOrder = [&positions](const QVector<QVariant> &values) {
            QVector<QVariant> row(positions.size());
            for (int i = 0; i < positions.size(); ++i)
                if (positions[i] >= 0)
                    row[i] = values.value(positions[i]);
            return row;
        };
        const QList<StatisticAddition> was = additionsFor(factsOfDealRow(inTableOrder(before)));
        const QList<StatisticAddition> is = additionsFor(factsOfDealRow(inTableOrder(after)));
        // Categories are compared as text and amounts as numbers, so a value that only changed its
        // variant type does not count as an edit.
        const auto same = [](const QList<StatisticAddition> &a, const QList<StatisticAddition> &b) {
            if (a.size() != b.size())
                return false;
            for (qsizetype i = 0; i < a.size(); ++i)
                if (a[i].table != b[i].table || a[i].tradeType != b[i].tradeType || a[i].year != b[i].year
                    || a[i].category.toString() != b[i].category.toString() || a[i].amount.toDouble() != b[i].amount.toDouble())
                    return false;
            return true;
        };
        if (same(was, is))
            return;
        // Moving a deal from March to May takes 1 from the count of month 3 and adds 1 to month 5.
        // Figures that did not change are taken out and put back, which leaves them as they were.
        removeFromStatistics(connection, was);
        addToStatistics(connection, is);
        announce();
    });
}

QString RebuildSummary::line() const
{
    if (years.isEmpty())
        return QStringLiteral("没有可统计的成交记录，统计表未改变");
    QStringList shown;
    for (int y : years)
        shown << QString::number(y);
    return QStringLiteral("已按 %1 条成交记录重算 %2 年的统计，写入 %3 行").arg(deals).arg(shown.join(u'、')).arg(rows);
}

// Only years in which a deal with a valid date was found are replaced; if there are none, it
// returns before deleting anything. The progress callback gets the deals read so far and the
// total.
RebuildSummary rebuildStatistics(const QString &connection, std::optional<int> onlyYear,
                                 const std::function<bool(qint64, qint64)> &progress)
{
    const data::db::Connection db = data::db::connect(connection);
    const data::db::TableRows deals(db, QStringLiteral("bargain"));
    data::db::Where chosen;
    if (onlyYear) {
        if (*onlyYear < kFirstYear || *onlyYear > kLastYear)
            throw DataError(QStringLiteral("年份应为 %1 到 %2 之间的整数（日期列只能记录这些年份）：%3")
                                .arg(kFirstYear).arg(kLastYear).arg(*onlyYear));
        // The year's last day, not the next year's first: that one lies beyond a date column after 9999.
        chosen.atLeast(deal::kDate, QDate(*onlyYear, 1, 1)).atMost(deal::kDate, QDate(*onlyYear, 12, 31));
    }

    // Sums per row of each table; the category's text keeps rows of equal categories together.
    using Key = std::tuple<QString, QString, int, QString>;
    // The key holds the category as text, while this keeps the original value so that the insert
    // writes it with its own type.
    struct Sum {
        QVariant category;
        double amount = 0;
    };
    std::map<Key, Sum> sums;
    std::set<int> years;
    RebuildSummary summary;
    qint64 total = 0;
    if (progress)
        total = deals.count(chosen);
    deals.forEach({deal::kTradeType, deal::kDate, deal::kSalePrice, deal::kMonthlyRent, deal::kFloorArea, deal::kLayout, deal::kStorey,
                   deal::kPlace},
                  chosen, {}, [&](const QVector<QVariant> &v) {
                      ++summary.deals;
                      const DealFacts facts{v[0].toString(), v[1].toDate(), v[2], v[3], v[4], v[5], v[6], v[7]};
                      // A year is noted even when its deal yields no additions, so its old rows
                      // are still cleared.
                      if (facts.date.isValid())
                          years.insert(facts.date.year());
                      for (const StatisticAddition &a : additionsFor(facts)) {
                          // Two sales in March 2024 meet under the same count key and leave an
                          // amount of 2.
                          Sum &s = sums[Key{a.table, a.tradeType, a.year, a.category.toString()}];
                          s.category = a.category;
                          s.amount += a.amount.toDouble();
                      }
                      if (progress)
                          progress(summary.deals, total);
                      return true;
                  });
    summary.years = QList<int>(years.begin(), years.end());
    if (summary.years.isEmpty())
        return summary;

    {
        // Deleting and inserting share one transaction, so a failure midway does not leave a year
        // cleared but unfilled. The announcement follows the commit so that readers find the new
        // rows.
        data::Transaction transaction(connection);
        // All six tables are cleared for each year, including those that get no new row, so
        // categories no deal has any more disappear.
        for (const QString &table : statisticsTables())
            for (int y : summary.years)
                data::db::TableRows(db, table).remove({statistics::kYear, y});
        for (const auto &[key, sum] : sums) {
            const QString &table = std::get<0>(key);
            const Columns c = columnsOf(table);
            data::db::TableRows(db, table).insert({{statistics::kTradeType, std::get<1>(key)}, {statistics::kYear, std::get<2>(key)},
                                                   {c.category, sum.category}, {c.value, amountFor(c.valueType, sum.amount)}});
            ++summary.rows;
        }
        transaction.commit();
    }
    announce();
    return summary;
}

} // namespace deals
