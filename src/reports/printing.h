#pragma once
// Printing a report: to the default printer with a cancellable progress, or, with no printer
// installed, to a PDF file the operator chooses.

#include <QString>

class QWidget;

namespace reports {

class ReportDocument;

// Where a report goes: straight to the default printer, every page once; or to the printer,
// copies and pages the operator chooses in the print dialog ("printDialog"), which opens on the
// default printer.
enum class PrinterChoice { DefaultPrinter, Ask };

// Sends the pages to a printer. With no printer installed it says so and offers to save a PDF
// instead. Returns the pages sent or saved (0 when cancelled or declined).
int printReport(QWidget *parent, const ReportDocument &document, PrinterChoice choice = PrinterChoice::DefaultPrinter);

// Asks for a PDF file name (a dialog named "pdfFileDialog") and writes the pages there with a
// progress dialog whose 取消 stops it; returns the pages written, 0 when the operator cancels
// (an earlier file of that name stays as it was).
int saveReportAsPdf(QWidget *parent, const ReportDocument &document);

} // namespace reports
