#include "deals/dealstatistics.h"

#include "common/dataerror.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/schema.h"

#include <map>
#include <set>
#include <tuple>

namespace deals {

namespace {

using common::DataError;
using data::schema::Type;

const QString kSale = QStringLiteral("买卖");
const QString kRental = QStringLiteral("租赁");

bool isEmptyValue(const QVariant &v)
{
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// Values travel apart from the statement's text on both engines.
data::db::Rows run(const data::db::Connection &db, const QString &sql, const QVariantList &values)
{
    return data::db::execute(db, sql, values);
}

// The statistics table's third and fourth columns, by position, as the catalogue has them.
struct Columns {
    QString category;
    QString value;
    Type valueType;
};

Columns columnsOf(const QString &table)
{
    const data::schema::Table &t = data::schema::table(table);
    return {t.columns.at(2).name, t.columns.at(3).name, t.columns.at(3).type};
}

// A value as the value column takes it: whole numbers stay whole.
QVariant amountFor(Type type, double amount)
{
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
    auto q = [&db](const QString &name) { return data::db::quote(db, name); };
    const QString trade = q(QStringLiteral("交易类型")), year = q(QStringLiteral("年份"));
    for (const StatisticAddition &a : additions) {
        const Columns c = columnsOf(a.table);
        const QVariant amount = amountFor(c.valueType, sign * a.amount.toDouble());
        const QString where = QStringLiteral("%1 = ? AND %2 = ? AND %3 = ?").arg(trade, year, q(c.category));
        const data::db::Rows updated = run(db, QStringLiteral("UPDATE %1 SET %2 = COALESCE(%2, 0) + ? WHERE %3").arg(q(a.table), q(c.value), where),
                                           {amount, a.tradeType, a.year, a.category});
        if (sign > 0 && updated.affected() == 0)
            run(db, QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (?, ?, ?, ?)").arg(q(a.table), trade, year, q(c.category), q(c.value)),
                {a.tradeType, a.year, a.category, amount});
        if (sign < 0)
            run(db, QStringLiteral("DELETE FROM %1 WHERE %3 AND %2 < 0.000001 AND %2 > -0.000001").arg(q(a.table), q(c.value), where),
                {a.tradeType, a.year, a.category});
    }
}

} // namespace

void addToStatistics(const QString &connection, const QList<StatisticAddition> &additions)
{
    changeStatistics(connection, additions, 1);
}

void removeFromStatistics(const QString &connection, const QList<StatisticAddition> &additions)
{
    changeStatistics(connection, additions, -1);
}

DealFacts factsOfDealRow(const QVector<QVariant> &row)
{
    const data::schema::Table &t = data::schema::table(QStringLiteral("bargain"));
    const auto v = [&](const char16_t *name) { return row.value(t.indexOf(QString::fromUtf16(name))); };
    return {v(u"交易类型").toString(), v(u"成交日期").toDate(), v(u"销售价"), v(u"月租金"), v(u"建筑面积"),
            v(u"房型"), v(u"层次"), v(u"地点")};
}

void keepStatisticsWithEdits(data::DataSet &deals)
{
    const QString connection = deals.connectionName();
    QList<int> positions; // of the bargain columns in the data set's own order
    const data::schema::Table &t = data::schema::table(QStringLiteral("bargain"));
    for (const data::schema::Column &c : t.columns)
        positions << deals.columnIndex(c.name);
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

RebuildSummary rebuildStatistics(const QString &connection, std::optional<int> onlyYear,
                                 const std::function<bool(qint64, qint64)> &progress)
{
    const data::db::Connection db = data::db::connect(connection);
    const data::Dialect dialect = data::db::dialect(db);
    auto q = [&db](const QString &name) { return data::db::quote(db, name); };

    QString sql = QStringLiteral("SELECT %1, %2, %3, %4, %5, %6, %7, %8 FROM %9")
                      .arg(q(QStringLiteral("交易类型")), q(QStringLiteral("成交日期")), q(QStringLiteral("销售价")),
                           q(QStringLiteral("月租金")), q(QStringLiteral("建筑面积")), q(QStringLiteral("房型")),
                           q(QStringLiteral("层次")), q(QStringLiteral("地点")), q(QStringLiteral("bargain")));
    QVariantList params;
    if (onlyYear) {
        if (*onlyYear < kFirstYear || *onlyYear > kLastYear)
            throw DataError(QStringLiteral("年份应为 %1 到 %2 之间的整数（日期列只能记录这些年份）：%3")
                                .arg(kFirstYear).arg(kLastYear).arg(*onlyYear));
        // The year's last day, not the next year's first: that one lies beyond a date column after 9999.
        sql += QStringLiteral(" WHERE %1 >= ? AND %1 <= ?").arg(q(QStringLiteral("成交日期")));
        params << dialect.toStore(Type::Date, QDate(*onlyYear, 1, 1)) << dialect.toStore(Type::Date, QDate(*onlyYear, 12, 31));
    }

    // Sums per row of each table; the category's text keeps rows of equal categories together.
    using Key = std::tuple<QString, QString, int, QString>;
    struct Sum {
        QVariant category;
        double amount = 0;
    };
    std::map<Key, Sum> sums;
    std::set<int> years;
    RebuildSummary summary;
    qint64 total = 0;
    if (progress) {
        data::db::Rows count = run(db, QStringLiteral("SELECT COUNT(*) FROM (%1) d").arg(sql), params);
        if (count.next())
            total = count.value(0).toLongLong();
    }
    data::db::forEachRow(db, sql, params,
                         {Type::Text, Type::Date, Type::Float, Type::Float, Type::Float, Type::Text, Type::SmallInt, Type::Text},
                         false, [&](data::FetchedRow &row) {
                             const QVector<QVariant> &v = row.values;
                             ++summary.deals;
                             const DealFacts facts{v[0].toString(), v[1].toDate(), v[2], v[3], v[4], v[5], v[6], v[7]};
                             if (facts.date.isValid())
                                 years.insert(facts.date.year());
                             for (const StatisticAddition &a : additionsFor(facts)) {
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
        data::Transaction transaction(connection);
        for (const QString &table : statisticsTables())
            for (int y : summary.years)
                run(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(q(table), q(QStringLiteral("年份"))), {y});
        for (const auto &[key, sum] : sums) {
            const QString &table = std::get<0>(key);
            const Columns c = columnsOf(table);
            run(db, QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (?, ?, ?, ?)")
                        .arg(q(table), q(QStringLiteral("交易类型")), q(QStringLiteral("年份")), q(c.category), q(c.value)),
                {std::get<1>(key), std::get<2>(key), sum.category, amountFor(c.valueType, sum.amount)});
            ++summary.rows;
        }
        transaction.commit();
    }
    announce();
    return summary;
}

} // namespace deals
