#pragma once
// Recording a deal: the contract row, the deal that copies the listing, and the statistics, as
// one operation that stores all of it or nothing.

#include <QDate>
#include <QStringList>
#include <optional>

namespace data {
class DataSet;
}

namespace deals {

// The data sets a deal is recorded through, and the listing dealt.
struct DealTables {
    data::DataSet *listings = nullptr;  // `house` (inputtable), the listings the deal is chosen from
    data::DataSet *contracts = nullptr; // `buy` (buyTable) or `hire`: `no` and one column per box
    data::DataSet *deals = nullptr;     // `bargain` (bargaintable), on the same connection as `contracts`
    // The number (中介编号) of the listing dealt: the one whose contract was opened. 0: the current
    // row of `listings` when the tables are taken (withListing below).
    qint64 listing = 0;
};

// The tables with `listing` set: as given, or the current listing of `listings` now.
DealTables withListing(DealTables tables);

// Stores, in one transaction: a deal row (the listing's number as text, `date`, the 44 listing
// columns copied value for value with their types, the listing's `email` into `Email`, buyer
// columns empty); its contract row (`no` the listing's number as text, then the box texts in the
// table's column order, an empty box as empty text, not null, and the new deal's 成交编号); and
// what the deal adds to the six statistics tables. The listing is the one numbered
// `tables.listing`, read from the database as it is now, wherever the rows of `listings` stand;
// when no listing has that number any more (another desk deleted it) nothing is stored and
// DataError says so. Afterwards `deals` is reopened on its last row. Returns the new deal number.
// When any step fails nothing of it is stored and DataError carries the store's message; the
// listing row is never changed.
int recordDeal(const DealTables &tables, const QStringList &boxTexts, const QDate &date);

// The newest deal recorded for a listing (by `bargain`.`中介编号`, the listing's number as text).
struct RecordedDeal {
    qint64 number = 0; // 成交编号
    QDate date;        // 成交日期
};
std::optional<RecordedDeal> latestDealOf(const QString &connection, const QString &listingNumber);

// The contract recorded with a deal, found by the deal's number in the contract table of its
// trade type (`buy` for a sale, `hire` for a rental), never by its place among the listing's rows.
struct DealContract {
    bool sale = true;                    // 交易类型 "买卖"; a rental otherwise
    std::optional<QStringList> boxTexts; // columns "1", "2", ... in order; none: no contract row names the deal
};
// DataError when there is no deal of that number.
DealContract contractOfDeal(const QString &connection, qint64 dealNumber);

} // namespace deals
