#pragma once
// The printed contracts: the sale contract (Tprintbuyform) and the lease (Tprinthireform), each
// printed from the same text as its on-screen form (deals/contracttext.h) with the values of a
// contract row in its boxes, laid out over as many A4 pages as it needs.

#include "reports/report.h"

#include <vector>

namespace data {
class TDataModule2;
}
namespace deals {
struct ContractLayout;
}

namespace reports {

// The contract of that layout with `values` in its boxes, one per contract column "1", "2", ...
// in column order; a value that is missing leaves its box blank, an underline to write on.
std::vector<Page> contractPages(const deals::ContractLayout &layout, const QStringList &values);
ReportDocument contractDocument(const deals::ContractLayout &layout, const QStringList &values);
// The lease (deals::leaseContract()), blank or with the values of a row of `hire`.
ReportDocument leaseDocument(const QStringList &values = {});

// The contract of deal `dealNumber` (成交编号): the contract row recorded with that deal, a row
// of `buy` for a sale, of `hire` for a rental, in the text of its form. A rental recorded without
// a row of `hire` (by a program that kept none) prints the blank lease. DataError when the deal,
// or a sale's contract row, is missing.
ReportDocument dealContract(data::TDataModule2 *module, qint64 dealNumber);

} // namespace reports
