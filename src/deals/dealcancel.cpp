#include "deals/dealcancel.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/history.h"
#include "data/schema.h"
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

QString q(const QString &identifier)
{
    return data::db::quoteIdentifier(identifier);
}

QString columnList(const data::schema::Table &t)
{
    QStringList names;
    for (const data::schema::Column &c : t.columns)
        names << q(c.name);
    return names.join(QStringLiteral(", "));
}

QVector<QVariant> valuesOf(const data::Dialect &d, const data::schema::Table &t, const data::db::Rows &rows, int from)
{
    QVector<QVariant> values;
    for (int i = 0; i < t.columns.size(); ++i)
        values << d.fromStore(t.columns[i].type, rows.value(from + i));
    return values;
}

void announce(const QStringList &tables)
{
    for (const QString &t : tables)
        data::DataSet::tableChanged(t);
    for (const QString &t : statisticsTables())
        data::DataSet::tableChanged(t);
}

} // namespace

std::optional<ContractRow> contractRowOf(const data::db::Connection &db, qint64 dealNumber)
{
    data::db::Rows found = data::db::execute(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(q(QStringLiteral("交易类型")), q(kDeals), q(kDealKey)),
                                             {dealNumber});
    if (!found.next())
        return std::nullopt;
    ContractRow contract;
    contract.table = found.value(0).toString() == QStringLiteral("租赁") ? QStringLiteral("hire") : QStringLiteral("buy");
    const data::Dialect d = data::db::dialect(db);
    const data::schema::Table &t = data::schema::table(contract.table);
    data::db::Rows rows = data::db::execute(db, QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ? ORDER BY %1 LIMIT 1")
                                                    .arg(d.rowId(), columnList(t), q(t.name), q(kDealKey)),
                                            {dealNumber});
    if (!rows.next())
        return std::nullopt;
    contract.rowId = rows.value(0).toLongLong();
    contract.values = valuesOf(d, t, rows, 1);
    return contract;
}

CancelledDeal cancelDeal(const QString &connection, qint64 dealNumber)
{
    const data::db::Connection db = data::db::connect(connection);
    const data::schema::Table &deals = data::schema::table(kDeals);
    const data::Dialect d = data::db::dialect(db);
    CancelledDeal cancelled;
    QStringList touched{kDeals};
    {
        data::Transaction transaction(connection);
        data::db::Rows found = data::db::execute(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(columnList(deals), q(kDeals), q(kDealKey)),
                                                 {dealNumber});
        if (!found.next())
            throw DataError(QStringLiteral("没有成交编号为 %1 的成交记录，没有作废任何成交。").arg(dealNumber));
        const QVector<QVariant> row = valuesOf(d, deals, found, 0);
        QJsonObject before = data::history::valuesOf(deals, row);

        const std::optional<ContractRow> contract = contractRowOf(db, dealNumber);
        // The deal first: a desk that cancelled it meanwhile leaves nothing to delete here, and
        // then nothing else is taken back a second time.
        const data::db::Rows deleted =
            data::db::execute(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(q(kDeals), q(kDealKey)), {dealNumber});
        if (deleted.affected() <= 0)
            throw DataError(QStringLiteral("成交 %1 已被另一工作站作废，没有作废任何成交。").arg(dealNumber));
        if (contract) {
            const data::schema::Table &t = data::schema::table(contract->table);
            data::db::execute(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(q(t.name), d.rowId()), {contract->rowId});
            before.insert(kContract, QJsonObject{{QStringLiteral("数据表"), t.name}, {QStringLiteral("内容"), data::history::valuesOf(t, contract->values)}});
            touched << t.name;
            cancelled.contract = true;
        }
        removeFromStatistics(connection, additionsFor(factsOfDealRow(row)));
        data::history::record(db, kDeals, QString::number(dealNumber), data::history::kCancelled, before, {});
        transaction.commit();

        cancelled.number = dealNumber;
        cancelled.listing = row.value(deals.indexOf(kListingKey)).toString();
        cancelled.place = row.value(deals.indexOf(QStringLiteral("地点"))).toString();
        cancelled.date = common::text::fromDate(row.value(deals.indexOf(QStringLiteral("成交日期"))).toDate());
    }
    announce(touched);
    return cancelled;
}

void restoreDeal(const QString &connection, qint64 dealNumber)
{
    QStringList touched;
    data::history::restoreRow(connection, kDeals, dealNumber,
                              [&](const data::db::Connection &db, const data::history::Entry &removal, const QVector<QVariant> &row) {
                                  const QJsonObject contract = removal.before.value(kContract).toObject();
                                  const data::schema::Table *t = data::schema::findTable(contract.value(QStringLiteral("数据表")).toString());
                                  if (t && (t->name == QLatin1String("buy") || t->name == QLatin1String("hire"))) {
                                      const data::Dialect d = data::db::dialect(db);
                                      const QVector<QVariant> values = data::history::rowOf(*t, contract.value(QStringLiteral("内容")).toObject());
                                      QStringList marks;
                                      QVariantList bound;
                                      for (int i = 0; i < t->columns.size(); ++i) {
                                          marks << QStringLiteral("?");
                                          bound << d.toStore(t->columns[i].type, values[i]);
                                      }
                                      data::db::execute(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(q(t->name), columnList(*t), marks.join(QStringLiteral(", "))),
                                                        bound);
                                      touched << t->name;
                                  }
                                  addToStatistics(connection, additionsFor(factsOfDealRow(row)));
                              });
    announce(touched);
}

} // namespace deals
