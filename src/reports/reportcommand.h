#pragma once
// Reports from the command line: the print panel's selections and a deal's contract written as
// PDF files, for offices that file PDFs and for scripted runs.
//
//   report detailed|sale-list|rental-list [--number 编号|--after 日期|--on 日期|--before 日期] --pdf 文件
//   report contract --deal 成交编号 --pdf 文件

#include "reports/listinglayouts.h"
#include "reports/printselection.h"

#include <QStringList>
#include <functional>
#include <variant>

class QTextStream;

namespace data {
class TDataModule2;
}

namespace reports {

// Makes the selection into printquery (detailed) or printdetail (the lists), as the print panel
// does, and writes its pages; returns the page count. DataError on failure. `progress` is told the
// pages written of all of them.
using PageProgress = std::function<bool(int done, int total)>;
int writeReportPdf(data::TDataModule2 *module, ListingReport kind, const PrintSelection &selection, const QString &file,
                   const PageProgress &progress = {});
// Writes the contract of deal `dealNumber`; returns the page count.
int writeContractPdf(data::TDataModule2 *module, qint64 dealNumber, const QString &file, const PageProgress &progress = {});

// What a report command line asks for, read before the database is opened.
struct ReportRequest {
    enum Kind { Detailed, SaleList, RentalList, Contract } kind = Detailed;
    PrintSelection selection;
    qint64 deal = 0; // the contract's deal number
    QString file;
};

// The request of `arguments` (those after "report"), or the problem with the line, one line, when
// it is not in a form the command takes.
std::variant<ReportRequest, QString> parseReportArguments(const QStringList &arguments);

// Writes the request's PDF: a summary line goes to `out`, errors to `err`. Returns the exit code:
// 0, or 1 when the report could not be made (no such deal, a file that cannot be written).
// Needs a QGuiApplication for the fonts.
int runReportCommand(data::TDataModule2 *module, const ReportRequest &request, QTextStream &out, QTextStream &err,
                     const PageProgress &progress = {});
// Both steps: exit code 2, with the usage on `err`, for a line the command does not take.
int runReportCommand(data::TDataModule2 *module, const QStringList &arguments, QTextStream &out, QTextStream &err,
                     const PageProgress &progress = {});

} // namespace reports
