#pragma once
// The six monthly statistics tables as deals feed them: what one deal adds to each, the update
// that recording a deal makes, and the rebuild of whole years from the deals table.

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

namespace data {
class DataSet;
}

namespace deals {

// What the statistics take from one deal (a row of `bargain`).
struct DealFacts {
    QString tradeType;   // 交易类型: "买卖" or "租赁"
    QDate date;          // 成交日期
    QVariant salePrice;  // 销售价
    QVariant monthlyRent;// 月租金
    QVariant floorArea;  // 建筑面积
    QVariant layout;     // 房型
    QVariant storey;     // 层次
    QVariant place;      // 地点
};

// One addition to one statistics row: table, the row's trade type, year and category (third
// column), and what is added to its value (fourth column).
struct StatisticAddition {
    QString table;
    QString tradeType;
    int year = 0;
    QVariant category;
    QVariant amount;
};

// What a deal adds, table by table: for its month `count` +1, `money1` + the price (销售价 for a
// sale, 月租金 for a rental) and `area` + 建筑面积; `model` +1 for its 房型, `floor` +1 for its
// 层次, `place` +1 for its 地点. An empty value adds nothing to its table; a deal of another trade
// type, or without a date, adds nothing at all.
QList<StatisticAddition> additionsFor(const DealFacts &deal);

// Adds to the statistics rows on the connection, creating a row that is missing. Runs inside the
// caller's transaction; DataError when the store fails.
void addToStatistics(const QString &connection, const QList<StatisticAddition> &additions);
// Takes what additions added back out of the statistics rows; a row brought to nothing (as the
// deal found it missing) is removed, and a row that is not there is left so. Runs inside the
// caller's transaction; DataError when the store fails.
void removeFromStatistics(const QString &connection, const QList<StatisticAddition> &additions);

// The facts of a deal from its row of `bargain`, its values in the table's column order.
DealFacts factsOfDealRow(const QVector<QVariant> &row);

// Lets an edited deal carry its statistics: whenever a row of `bargain` changed through `deals`
// (a table cursor on it, as the deal grid edits) changes what it adds, the old share is taken
// out and the new one added, in the transaction that stores the row.
void keepStatisticsWithEdits(data::DataSet &deals);

// The names of the six statistics tables, in the order of the chart's items.
const QStringList &statisticsTables();

struct RebuildSummary {
    QList<int> years;   // the years recomputed, ascending
    int deals = 0;      // deals read
    int rows = 0;       // statistics rows written

    // One line for the operator, e.g. "已按 12 条成交记录重算 2024、2025 年的统计，写入 30 行".
    QString line() const;
};

// The years a date column holds (four digits, from year 1), so the years a rebuild takes.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

// Recomputes the six tables from `bargain` for every year that has deals (or only `year`),
// replacing only those years' rows, in one transaction. DataError when the store fails, or when
// `year` lies outside kFirstYear to kLastYear; then nothing is changed. `progress` is told the deals
// read so far of all of them.
RebuildSummary rebuildStatistics(const QString &connection, std::optional<int> year = std::nullopt,
                                 const std::function<bool(qint64 done, qint64 total)> &progress = {});

} // namespace deals
