#pragma once
// The contract layouts: the sale contract, printed from the same text as the on-screen form with
// the values of a row of `buy` in its boxes, and the first page of the lease (Tprinthireform,
// bound to nothing).

#include "reports/report.h"

#include <memory>
#include <vector>

namespace data {
class TDataModule2;
}

namespace reports {

// The printed sale contract: the on-screen contract's text (deals::saleContract()) with the
// values of its boxes, `values` in box order, laid out over as many A4 pages as it needs.
std::vector<Page> saleContractPages(const QStringList &values);
ReportDocument saleContractDocument(const QStringList &values);
// The lease page.
std::shared_ptr<Report> leasePage();
ReportDocument leaseDocument();

// The contract of deal `dealNumber` (成交编号): for a sale, the contract row recorded with it;
// for a rental, the lease page. The k-th deal of a listing (in deal number order) was recorded
// together with the k-th row of `buy` of that listing (in the order rows were stored).
// DataError when the deal or its contract row is missing.
ReportDocument dealContract(data::TDataModule2 *module, qint64 dealNumber);

} // namespace reports
