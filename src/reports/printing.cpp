/*
 * Sends a report to a printer or to a PDF file, with a progress dialog that can stop either. Both
 * ways hand the page loop a callback that reports each step and returns false to stop it.
 * printReport turns to saveReportAsPdf when there is no default printer and the operator agrees.
 * Both return the number of pages, with 0 for declined or cancelled.
 */
#include "reports/printing.h"

#include "reports/painter.h"
#include "reports/report.h"

#include "ui/rememberedlayout.h"
#include "ui/messages.h"
#include "ui/progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace reports {

namespace {
// Fewer pages are written before a progress dialog would be seen.
constexpr int kPagesShownAbove = 50;
} // namespace

int saveReportAsPdf(QWidget *parent, const ReportDocument &document)
{
    QFileDialog dialog(parent, QStringLiteral("保存为 PDF 文件"), ui::rememberedLayout::folder(QStringLiteral("pdf")), QStringLiteral("PDF 文件 (*.pdf)"));
    dialog.setObjectName(QStringLiteral("pdfFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(document.title() + QStringLiteral(".pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 0;
    const QString file = dialog.selectedFiles().first();
    // The folder is remembered once the name is accepted, even if the save is then cancelled.
    ui::rememberedLayout::rememberFolder(QStringLiteral("pdf"), file);
    dialog.hide();
    QCoreApplication::processEvents(); // the window under the closed dialog is drawn again first
    ui::Progress progress(parent, QStringLiteral("保存为 PDF 文件"), kPagesShownAbove);
    const int pages = writePdf(document, file, [&](int done, int total) {
        return progress.update(done, total, QStringLiteral("正在保存第 %1 页，共 %2 页").arg(done).arg(total));
    });
    progress.finish();
    if (pages == 0) {
        ui::information(parent, QStringLiteral("保存已取消，文件没有写入。"));
        return 0;
    }
    // The path is filled in last, so a %1 within a file name is not taken for a place marker.
    ui::information(parent, QStringLiteral("已保存 %1 页到“%2”。").arg(pages).arg(QDir::toNativeSeparators(file)));
    return pages;
}

int printReport(QWidget *parent, const ReportDocument &document, PrinterChoice choice)
{
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    if (printerInfo.isNull()) {
        if (!ui::askYesNo(parent, QStringLiteral("这台计算机没有安装打印机，报表无法打印。\n是否将报表保存为 PDF 文件？")))
            return 0;
        return saveReportAsPdf(parent, document);
    }
    QPrinter printer(printerInfo, QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // Full page puts the origin at the paper's corner instead of the printable area's, so
    // positions in millimetres count from the paper's edge.
    printer.setFullPage(true);
    printer.setCopyCount(1);
    printer.setDocName(document.title());
    // Stays empty unless the operator picks a page range in the dialog; empty stands for every
    // page.
    QPageRanges chosen;
    if (choice == PrinterChoice::Ask) {
        QPrintDialog dialog(&printer, parent);
        dialog.setObjectName(QStringLiteral("printDialog"));
        dialog.setWindowTitle(QStringLiteral("打印"));
        dialog.setOptions(QAbstractPrintDialog::PrintPageRange);
        dialog.setMinMax(1, document.pageCount());
        if (dialog.exec() != QDialog::Accepted)
            return 0;
        if (printer.printRange() == QPrinter::PageRange)
            chosen = printer.pageRanges();
    }
    ui::Progress progress(parent, QStringLiteral("打印"), 1);
    bool cancelled = false;
    // The resolution is read after the dialog, where another printer may have been chosen. At 600
    // dpi the scale is 600 / 25.4, about 23.6 dots per millimetre.
    const int pages = paintDocument(
        document, printer, printer.resolution() / 25.4,
        [&](int done, int total) {
            if (!progress.update(done, total, QStringLiteral("正在打印第 %1 页，共 %2 页").arg(done).arg(total))) {
                // The flag makes the result 0 whatever count paintDocument returns for the pages
                // done before the stop, and abort drops the print job.
                cancelled = true;
                printer.abort();
                return false;
            }
            return true;
        },
        chosen);
    progress.finish();
    return cancelled ? 0 : pages;
}

} // namespace reports
