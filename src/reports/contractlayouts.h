#pragma once
// The contract layouts: the sale contract (Tprintbuyform, four pages QuickRep1..QuickRep4, page 1
// bound to the rows of `buy`) and the first page of the lease (Tprinthireform, bound to nothing).

#include "reports/report.h"

#include <memory>
#include <vector>

namespace data {
class TDataModule2;
}

namespace reports {

// The four pages of the sale contract, in order.
std::vector<std::shared_ptr<Report>> saleContractPages();
// The lease page.
std::shared_ptr<Report> leasePage();

// Page 1 once for each row of `buyRows`, then pages 2 to 4 once, reading row `laterRow` of it.
ReportDocument saleContractDocument(std::shared_ptr<RowSource> buyRows, int laterRow);
ReportDocument leaseDocument();

// The contract of deal `dealNumber` (成交编号): for a sale, the contract row recorded with it;
// for a rental, the lease page. The k-th deal of a listing (in deal number order) was recorded
// together with the k-th row of `buy` of that listing (in the order rows were stored).
// DataError when the deal or its contract row is missing.
ReportDocument dealContract(data::TDataModule2 *module, qint64 dealNumber);

} // namespace reports
