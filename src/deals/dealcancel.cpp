/*
 * Takes a recorded deal out of the database and puts it back. Cancelling reads the deal row and
 * its contract row, deletes both, subtracts the deal's statistics and writes a history entry
 * before it commits; restoring starts from that entry and adds the contract and the statistics
 * again. The two directions share the JSON layout kept under kContract, so its keys must stay the
 * same in both and must still fit entries already stored. Data sets are told of the change last,
 * once the database work has gone through.
 */
#include "deals/dealcancel.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/history.h"
#include "data/schema.h"
#include "data/tablerows.h"
#include "deals/dealstatistics.h"

#include <QJsonObject>

namespace deals {

namespace {

using common::DataError;
using data::schema::kDealKey;
using data::schema::kListingKey;

const QString kDeals = QStringLiteral("bargain");
// The history entry of a cancelled deal keeps its contract under this name beside its columns:
// {"数据表": "buy", "内容": {column → value}}, the deal's number among them.
const QString kContract = QStringLiteral("合同");

// Every column of the table, in its order.
QList<data::db::Field> everyColumn(const data::schema::Table &t)
{
    QList<data::db::Field> fields;
    for (const data::schema::Column &c : t.columns)
        fields << c.name;
    return fields;
}

// The statistics tables are announced on each call, so callers pass just the deal and contract
// tables they touched. Both callers run this last: when the database work throws, nothing is
// announced.
void announce(const QStringList &tables)
{
    for (const QString &t : tables)
        data::DataSet::tableChanged(t);
    for (const QString &t : statisticsTables())
        data::DataSet::tableChanged(t);
}

} // namespace

// Works in two steps, because the deal's trade type decides which table holds the contract. The
// result is empty both when the deal is missing and when it has no contract row, so a caller that
// must tell the two apart checks the deal first, as cancelDeal does.
std::optional<ContractRow> contractRowOf(const data::db::Connection &db, qint64 dealNumber)
{
    const auto found = data::db::TableRows(db, kDeals).select({data::schema::deal::kTradeType}, {kDealKey, dealNumber});
    if (found.isEmpty())
        return std::nullopt;
    ContractRow contract;
    // Only 租赁 leads to `hire`; 买卖, an empty trade type or any other text leads to `buy`.
    contract.table = found.first()[0].toString() == QStringLiteral("租赁") ? QStringLiteral("hire") : QStringLiteral("buy");
    const data::schema::Table &t = data::schema::table(contract.table);
    // The first one recorded, should there be more.
    const QVector<data::FetchedRow> rows =
        data::db::TableRows(db, t.name).selectWithId(everyColumn(t), {kDealKey, dealNumber}, {data::db::inInsertionOrder()}, 1);
    if (rows.isEmpty())
        return std::nullopt;
    contract.rowId = rows.first().id.toLongLong();
    // Selected through everyColumn, so value i belongs to column i of the schema table;
    // history::valuesOf is handed them in that order.
    contract.values = rows.first().values;
    return contract;
}

CancelledDeal cancelDeal(const QString &connection, qint64 dealNumber)
{
    const data::db::Connection db = data::db::connect(connection);
    const data::schema::Table &deals = data::schema::table(kDeals);
    const data::db::TableRows dealRows(db, kDeals);
    CancelledDeal cancelled;
    QStringList touched{kDeals};
    {
        data::Transaction transaction(connection);
        // The whole row is read before anything is deleted: the history entry, the statistics to
        // subtract and the returned summary are all made from this copy.
        const auto found = dealRows.select(everyColumn(deals), {kDealKey, dealNumber});
        if (found.isEmpty())
            throw DataError(QStringLiteral("没有成交编号为 %1 的成交记录，没有作废任何成交。").arg(dealNumber));
        const QVector<QVariant> row = found.first();
        QJsonObject before = data::history::valuesOf(deals, row);

        // Has to come before the deal is removed, since contractRowOf reads the trade type from
        // the deal's own row.
        const std::optional<ContractRow> contract = contractRowOf(db, dealNumber);
        // The deal first: a desk that cancelled it meanwhile leaves nothing to delete here, and
        // then nothing else is taken back a second time.
        if (dealRows.remove({kDealKey, dealNumber}) <= 0)
            throw DataError(QStringLiteral("成交 %1 已被另一工作站作废，没有作废任何成交。").arg(dealNumber));
        if (contract) {
            const data::schema::Table &t = data::schema::table(contract->table);
            // Removed by row identity and not by deal number, so that just the row saved in the
            // history entry goes, even if a second one carries the same number.
            data::db::TableRows(db, t.name).removeRow(contract->rowId);
            before.insert(kContract, QJsonObject{{QStringLiteral("数据表"), t.name}, {QStringLiteral("内容"), data::history::valuesOf(t, contract->values)}});
            touched << t.name;
            cancelled.contract = true;
        }
        // Computed from the row by the same two functions restoreDeal uses, so what is subtracted
        // here is what a later restore adds.
        removeFromStatistics(connection, additionsFor(factsOfDealRow(row)));
        data::history::record(db, kDeals, QString::number(dealNumber), data::history::kCancelled, before, {});
        transaction.commit();

        cancelled.number = dealNumber;
        cancelled.listing = row.value(deals.indexOf(kListingKey)).toString();
        cancelled.place = row.value(deals.indexOf(data::schema::deal::kPlace)).toString();
        cancelled.date = common::text::fromDate(row.value(deals.indexOf(data::schema::deal::kDate)).toDate());
    }
    // Stands outside the block, so the Transaction object is already gone when the data sets hear
    // of the change.
    announce(touched);
    return cancelled;
}

void restoreDeal(const QString &connection, qint64 dealNumber)
{
    QStringList touched;
    // The callback adds what belongs to the deal beyond its own row, working from the history
    // entry of the removal and the deal's values.
    data::history::restoreRow(connection, kDeals, dealNumber,
                              [&](const data::db::Connection &db, const data::history::Entry &removal, const QVector<QVariant> &row) {
                                  const QJsonObject contract = removal.before.value(kContract).toObject();
                                  const data::schema::Table *t = data::schema::findTable(contract.value(QStringLiteral("数据表")).toString());
                                  // An entry without a contract gives an empty table name and
                                  // fails this test, so only the statistics follow the deal. It
                                  // also keeps the insert to the two contract tables, whatever
                                  // name the entry holds.
                                  if (t && (t->name == QLatin1String("buy") || t->name == QLatin1String("hire"))) {
                                      const QVector<QVariant> values = data::history::rowOf(*t, contract.value(QStringLiteral("内容")).toObject());
                                      data::db::Values stored;
                                      // rowOf gives the values by column position; the insert
                                      // wants each paired with its column name.
                                      for (int i = 0; i < t->columns.size(); ++i)
                                          stored.append({t->columns[i].name, values[i]});
                                      data::db::TableRows(db, t->name).insert(stored);
                                      touched << t->name;
                                  }
                                  addToStatistics(connection, additionsFor(factsOfDealRow(row)));
                              });
    announce(touched);
}

} // namespace deals
