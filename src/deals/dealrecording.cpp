#include "deals/dealrecording.h"

#include "common/dataerror.h"
#include "data/appender.h"
#include "data/conflicterror.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "deals/dealstatistics.h"

#include <memory>

namespace deals {

namespace {

// The contract table's appender, kept with the contracts data set (and going with it), so that
// its insert is prepared once for all the deals recorded through that data set.
class AppenderHolder : public QObject {
public:
    explicit AppenderHolder(data::DataSet &contracts)
        : QObject(&contracts), appender(contracts.connectionName(), contracts.tableSchema()->name) {}
    data::TableAppender appender;
};

data::TableAppender &appenderOf(data::DataSet &contracts)
{
    auto *holder = contracts.findChild<AppenderHolder *>(QString(), Qt::FindDirectChildrenOnly);
    if (!holder)
        holder = new AppenderHolder(contracts);
    return holder->appender;
}

using common::DataError;
using data::DataSet;

using data::schema::kDealKey;
using data::schema::kListingKey;

// Each listing column after the key and the deal column it is copied into, by index in the two
// data sets, as the catalogue pairs them.
struct CopiedColumn {
    int listing;
    int deal;
};

QList<CopiedColumn> copiedColumns(const DataSet &listings, const DataSet &deals)
{
    QList<CopiedColumn> out;
    for (const data::schema::DealCopy &c : data::schema::dealCopy()) {
        const int listing = listings.columnIndex(c.listing->name);
        const int deal = deals.columnIndex(c.deal->name);
        if (listing < 0 || deal < 0)
            throw DataError(QStringLiteral("成交表缺少房源列“%1”").arg(c.listing->name));
        out.append({listing, deal});
    }
    return out;
}

// The listing numbered so, as the database holds it now; DataError when it is gone.
std::unique_ptr<DataSet> listingRow(const QString &connection, qint64 number)
{
    std::unique_ptr<DataSet> row(DataSet::query(connection, QStringLiteral("select * from house where %1 = :number").arg(kListingKey)));
    row->bindInteger(QStringLiteral("number"), number);
    row->open();
    if (!row->isEmpty())
        return row;
    // Who deleted it, as the history says.
    const data::ConflictError::Change change =
        data::ConflictError::deletedRow(connection, QStringLiteral("house"), QString::number(number)).change();
    throw DataError(QStringLiteral("房源 %1 已被另一工作站删除%2，没有记录成交。").arg(number).arg(data::ConflictError::byWhom(change)));
}

DealFacts factsOf(const DataSet &deals, const QDate &date)
{
    return {deals.text(QStringLiteral("交易类型")), date, deals.value(QStringLiteral("销售价")),
            deals.value(QStringLiteral("月租金")), deals.value(QStringLiteral("建筑面积")),
            deals.value(QStringLiteral("房型")), deals.value(QStringLiteral("层次")), deals.value(QStringLiteral("地点"))};
}

} // namespace

DealTables withListing(DealTables tables)
{
    if (tables.listing <= 0 && tables.listings && tables.listings->isOpen() && tables.listings->position() >= 0)
        tables.listing = tables.listings->integer(kListingKey);
    return tables;
}

int recordDeal(const DealTables &tables, const QStringList &boxTexts, const QDate &date)
{
    const DealTables t = withListing(tables);
    if (!t.listings || !t.contracts || !t.deals)
        throw DataError(QStringLiteral("成交记录缺少数据集"));
    if (t.contracts->connectionName() != t.deals->connectionName())
        throw DataError(QStringLiteral("合同表和成交表必须在同一个数据库连接上"));
    if (t.listing <= 0)
        throw DataError(QStringLiteral("没有选中要成交的房源"));
    t.contracts->recordCount(); // opened by its first use
    if (!t.contracts->isOpen() || !t.deals->isOpen())
        throw DataError(QStringLiteral("合同表或成交表没有打开"));
    // `no`, one column a box ("1", "2", ...), and the deal the row belongs to.
    const int dealColumn = t.contracts->columnIndex(kDealKey);
    if (dealColumn < 0 || boxTexts.size() != t.contracts->columnCount() - 2)
        throw DataError(QStringLiteral("合同有 %1 个填写框，表“%2”有 %3 列")
                            .arg(boxTexts.size()).arg(t.contracts->tableSchema()->name).arg(t.contracts->columnCount() - 2));

    const QString listingNumber = QString::number(t.listing);
    const QString connection = t.deals->connectionName();
    int dealNumber = 0;
    try {
        data::Transaction transaction(connection);
        // The listing of the contract, by its number: not whichever row of the listings now stands
        // where it stood when the contract was opened.
        const std::unique_ptr<DataSet> listing = listingRow(connection, t.listing);
        const QList<CopiedColumn> copied = copiedColumns(*listing, *t.deals);

        t.deals->append();
        t.deals->setText(kListingKey, listingNumber);
        t.deals->setDate(QStringLiteral("成交日期"), date);
        for (const CopiedColumn &c : copied)
            t.deals->setValue(c.deal, listing->value(c.listing));
        const DealFacts facts = factsOf(*t.deals, date);
        t.deals->post();
        dealNumber = int(t.deals->integer(kDealKey));

        // Written as stored values: a text column's conversion turns empty text into null, and
        // an empty box is an empty text of the contract.
        QVector<QVariant> contract(t.contracts->columnCount());
        contract[0] = DataSet::convert(t.contracts->column(0), listingNumber);
        for (int i = 0; i < boxTexts.size(); ++i) {
            const QString &text = boxTexts.at(i);
            contract[i + 1] = text.isEmpty() ? QVariant(QStringLiteral("")) : DataSet::convert(t.contracts->column(i + 1), text);
        }
        contract[dealColumn] = dealNumber;
        if (t.contracts->state() != DataSet::State::Browse)
            t.contracts->post();
        data::TableAppender &contracts = appenderOf(*t.contracts);
        contracts.append(contract);
        t.contracts->showAppended(contracts.finish(), contracts.lastId());

        addToStatistics(connection, additionsFor(facts));
        transaction.commit();
    } catch (const DataError &) {
        // Rolled back: the data sets that counted a stored row read their tables again.
        t.contracts->cancel();
        t.deals->cancel();
        for (const QString &table : {t.contracts->tableSchema()->name, t.deals->tableSchema()->name})
            DataSet::tableChanged(table);
        for (DataSet *ds : {t.contracts, t.deals})
            ds->refresh();
        throw;
    }
    for (const QString &table : statisticsTables())
        DataSet::tableChanged(table);

    t.deals->close();
    t.deals->open();
    t.deals->last();
    return dealNumber;
}

std::optional<RecordedDeal> latestDealOf(const QString &connection, const QString &listingNumber)
{
    std::unique_ptr<DataSet> found(DataSet::query(
        connection, QStringLiteral("SELECT %1, 成交日期 FROM bargain WHERE %2 = :listing ORDER BY %1 DESC").arg(kDealKey, kListingKey)));
    found->bindText(QStringLiteral("listing"), listingNumber);
    found->open();
    if (found->isEmpty())
        return std::nullopt;
    found->first();
    return RecordedDeal{found->integer(kDealKey), found->date(QStringLiteral("成交日期"))};
}

DealContract contractOfDeal(const QString &connection, qint64 dealNumber)
{
    std::unique_ptr<DataSet> deal(DataSet::query(connection, QStringLiteral("SELECT 交易类型 FROM bargain WHERE %1 = :n").arg(kDealKey)));
    deal->bindInteger(QStringLiteral("n"), dealNumber);
    deal->open();
    if (deal->isEmpty())
        throw DataError(QStringLiteral("没有成交编号为 %1 的成交记录").arg(dealNumber));
    DealContract found;
    found.sale = deal->text(QStringLiteral("交易类型")) != QStringLiteral("租赁");
    const data::schema::Table &table = data::schema::table(found.sale ? QStringLiteral("buy") : QStringLiteral("hire"));
    std::unique_ptr<DataSet> row(DataSet::query(
        connection, QStringLiteral("SELECT * FROM %1 WHERE %2 = :n").arg(data::db::quoteIdentifier(table.name), data::db::quoteIdentifier(kDealKey))));
    row->bindInteger(QStringLiteral("n"), dealNumber);
    row->open();
    if (row->isEmpty())
        return found;
    row->first();
    QStringList texts;
    for (const data::schema::Column &c : table.columns)
        if (c.name != QLatin1String("no") && c.name != kDealKey)
            texts << row->text(c.name);
    found.boxTexts = texts;
    return found;
}

} // namespace deals
