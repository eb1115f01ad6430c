#pragma once
// Reports from the command line: the print panel's selections and a deal's contract written as
// PDF files, for offices that file PDFs and for scripted runs.
//
//   report detailed|sale-list|rental-list [--number N | --after DATE | --on DATE | --before DATE] --pdf FILE
//   report contract --deal N --pdf FILE

#include "reports/listinglayouts.h"
#include "reports/printselection.h"

#include <QStringList>

class QTextStream;

namespace data {
class TDataModule2;
}

namespace reports {

// Makes the selection into printquery (detailed) or printdetail (the lists), as the print panel
// does, and writes its pages; returns the page count. DataError on failure.
int writeReportPdf(data::TDataModule2 *module, ListingReport kind, const PrintSelection &selection, const QString &file);
// Writes the contract of deal `dealNumber`; returns the page count.
int writeContractPdf(data::TDataModule2 *module, qint64 dealNumber, const QString &file);

// The command: `arguments` are those after "report". A summary line goes to `out`; errors go to
// `err`. Returns the exit code (0, or 1 on any error). Needs a QGuiApplication for the fonts.
int runReportCommand(data::TDataModule2 *module, const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace reports
