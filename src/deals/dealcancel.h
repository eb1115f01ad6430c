#pragma once
// Taking back a deal recorded by mistake (作废), and bringing a cancelled deal back: the deal, the
// contract row recorded with it and its share of the statistics go together, in one transaction,
// and the history keeps what went.

#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

namespace data::db {
class Connection;
}

namespace deals {

// The contract row recorded with a deal: the row of `buy` (a sale) or `hire` (a rental) that
// names the deal by its 成交编号.
struct ContractRow {
    QString table;            // "buy" or "hire"
    qint64 rowId = 0;         // its row identity (the table has no key), as TableRows::removeRow takes it
    QVector<QVariant> values; // in the table's column order
};
std::optional<ContractRow> contractRowOf(const data::db::Connection &db, qint64 dealNumber);

struct CancelledDeal {
    qint64 number = 0;
    QString listing;  // 中介编号
    QString place;    // 地点
    QString date;     // 成交日期 as shown
    bool contract = false; // its contract row went with it
};

// Cancels deal `dealNumber`: deletes its row of `bargain` and its contract row, takes its share
// out of the six statistics tables and writes the history entry (作废, with the deal's values and
// its contract), all in one transaction on that connection. DataError, nothing changed, when there
// is no such deal or the store fails.
CancelledDeal cancelDeal(const QString &connection, qint64 dealNumber);

// Brings a cancelled (or deleted) deal back under its own number: its row, its contract row where
// the history kept one and its share of the statistics, in one transaction. DataError, nothing
// changed, when the deal is there or the history holds no removal of it.
void restoreDeal(const QString &connection, qint64 dealNumber);

} // namespace deals
