// The command search: the listings the search panel finds for some words, a trade and ranges of
// price and area, one a line.

#include "commands.h"

#include "common/dataerror.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "listings/listingsearch.h"
#include "ui/datagrid.h"

#include <QMap>

namespace agencydb {

namespace {

const QString kSearch = QStringLiteral("search");

// A range "FROM-TO" into its two ends, either of which may be left out ("50-", "-100"); false for
// a value without the dash. Whether the ends are numbers the search itself checks.
bool splitRange(const QString &range, QString *from, QString *to)
{
    const qsizetype dash = range.indexOf(QLatin1Char('-'));
    if (dash < 0 || range.trimmed() == QLatin1String("-"))
        return false;
    *from = range.left(dash);
    *to = range.mid(dash + 1);
    return true;
}

} // namespace

int searchCommand(const QStringList &args)
{
    // As the parser orders them: each option given, with its value.
    QMap<QString, QString> given;
    for (qsizetype i = 2; i + 1 < args.size(); i += 2)
        given.insert(args[i], args[i + 1]);
    listings::ListingSearch wanted;
    wanted.text = given.value(QStringLiteral("--text"));
    const struct {
        QString option, noun;
        QString *from, *to;
    } ranges[] = {{QStringLiteral("--price"), QStringLiteral("价格"), &wanted.priceFrom, &wanted.priceTo},
                  {QStringLiteral("--area"), QStringLiteral("面积"), &wanted.areaFrom, &wanted.areaTo}};
    for (const auto &r : ranges)
        if (given.contains(r.option) && !splitRange(given[r.option], r.from, r.to))
            return refused(kSearch, QStringLiteral("选项 %1 的%2范围应写成“从-到”（如 50-100、50- 或 -100）：%3")
                                        .arg(r.option, r.noun, given[r.option]));
    // The panel's quick searches: the office's own listings of a trade, in key order; without
    // --trade those for sale, then those for rent.
    QStringList trades = {QStringLiteral("买卖"), QStringLiteral("租赁")};
    if (given.contains(QStringLiteral("--trade")))
        trades = {given[QStringLiteral("--trade")]};
    QList<listings::SearchStatement> statements;
    for (const QString &trade : trades) {
        listings::ListingSearch search = wanted;
        search.tradeType = trade;
        try {
            statements << listings::buildSearch(search); // a range end that is no number: before the database opens
        } catch (const common::DataError &e) {
            return refused(kSearch, e.message());
        }
    }
    std::unique_ptr<data::DataSet> hits(data::DataSet::query(QStringLiteral("agencydb-search")));
    qint64 found = 0;
    for (const listings::SearchStatement &s : statements) {
        hits->setSql(s.sql + QStringLiteral(" order by %1").arg(data::schema::kListingKey));
        listings::bindParameters(hits.get(), s.parameters);
        hits->open();
        // The columns as the result grid shows them, each value as its cell does.
        hits->forEachRow([&](const QVector<QVariant> &values) {
            QStringList line;
            for (int i = 0; i < hits->columnCount(); ++i)
                line << field(ui::shownText(hits->column(i), data::DataSet::displayText(hits->column(i), values.value(i))));
            out() << line.join(QLatin1Char('\t')) << '\n';
            ++found;
            return true;
        });
        hits->close();
    }
    out() << Qt::flush;
    err() << QStringLiteral("找到 %1 套房源").arg(found) << '\n' << Qt::flush;
    return 0;
}

} // namespace agencydb
