/*
 * Draws finished page descriptions onto a paint device and runs whole documents through that one
 * drawing routine, to a paged device or into a PDF file. paintDocument takes the pages one at a
 * time from the document's walk and hands them to drawPage, which turns millimetres into device
 * pixels. writePdf stacks a PDF writer on a PdfTextDevice on the output file; the DrawnText filled
 * during drawing is what that device reads to complete the PDF's text maps.
 */
#include "reports/painter.h"

#include "reports/pdftext.h"
#include "reports/report.h"

#include "common/dataerror.h"
#include "data/officefile.h"

#include <algorithm>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>

namespace reports {

void drawPage(QPainter &painter, const Page &page, double dotsPerMm, const QPointF &origin, DrawnText *drawn)
{
    installReportFonts();
    const auto toDevice = [&](const QRectF &mm) {
        return QRectF(origin.x() + mm.left() * dotsPerMm, origin.y() + mm.top() * dotsPerMm, mm.width() * dotsPerMm,
                      mm.height() * dotsPerMm);
    };
    // A font's points become device pixels at this scale whatever the device's own resolution.
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    // The painter scales points by the device's resolution, so the factor is the wanted dots per
    // inch over the device's own: 1200 / 25.4 dots per millimetre on a 1200-dpi writer gives 1, a
    // 96-dpi screen shown at double size gives 2 and turns 10 points into 20.
    const double fontScale = dotsPerMm * 25.4 / deviceDpi;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const PageItem &item : page.items) {
        switch (item.kind) {
        case PageItem::Kind::Rule: {
            QRectF r = toDevice(item.rect);
            // A rule is at least one device pixel, so it shows at every zoom.
            if (r.width() < 1)
                r.setWidth(1);
            if (r.height() < 1)
                r.setHeight(1);
            painter.fillRect(r, Qt::black);
            break;
        }
        case PageItem::Kind::Image:
            painter.drawImage(toDevice(item.rect), item.image);
            break;
        case PageItem::Kind::Text: {
            QFont f = qtFont(item.font);
            f.setPointSizeF(item.font.points * fontScale);
            painter.setFont(f);
            painter.setPen(Qt::black);
            const QRectF r = toDevice(item.rect);
            const auto draw = [&](const QRectF &rect, const QString &text) {
                painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, text);
                if (drawn)
                    drawn->add(painter.font(), text);
            };
            // The clip sits between a save and a restore so that it ends with this item; drawText
            // itself is told not to clip.
            if (item.clip) {
                painter.save();
                painter.setClipRect(r);
            }
            if (item.lines.isEmpty()) {
                draw(r, item.text);
            } else {
                for (qsizetype i = 0; i < item.lines.size(); ++i) {
                    const QRectF line(r.left(), r.top() + i * item.lineHeight * dotsPerMm, r.width(), item.lineHeight * dotsPerMm);
                    draw(line, item.lines[i]);
                }
            }
            if (item.clip)
                painter.restore();
            break;
        }
        }
    }
    painter.restore();
}

int paintDocument(const ReportDocument &document, QPagedPaintDevice &device, double dotsPerMm,
                  const std::function<bool(int, int)> &progress, const QPageRanges &pages, DrawnText *texts)
{
    const int count = document.pageCount();
    int total = pages.isEmpty() ? count : 0;
    // A range may reach past the document: of 5 pages, 4 to 8 counts min(8, 5) - 4 + 1 = 2, while
    // 7 to 9 gives -1, raised to 0.
    for (const QPageRanges::Range &r : pages.toRangeList())
        total += std::max(0, std::min(r.to, count) - r.from + 1);
    const int last = pages.isEmpty() ? count : std::min(pages.lastPage(), count);
    QPainter painter;
    if (!painter.begin(&device))
        throw common::DataError(QStringLiteral("无法开始输出报表"));
    int drawn = 0;
    try {
        document.forEachPage([&](int index, const Page &page) {
            if (index + 1 > last)
                return false;
            if (!pages.isEmpty() && !pages.contains(index + 1))
                return true;
            // begin() has already opened the first page, so a new one is asked for before the
            // later ones only; pages skipped above leave no blank sheet.
            if (drawn > 0)
                device.newPage();
            drawPage(painter, page, dotsPerMm, {}, texts);
            ++drawn;
            return !progress || progress(drawn, total);
        });
    } catch (...) {
        painter.end();
        throw;
    }
    painter.end();
    return drawn;
}

int writePdf(const ReportDocument &document, const QString &fileName, const std::function<bool(int, int)> &progress)
{
    // Written beside the target and put in its place at the end: a failed or cancelled run, or a
    // killed program, leaves an earlier file of that name as it was.
    data::OfficeFile file(fileName);
    file.open();
    DrawnText drawn;
    PdfTextDevice text(file.device(), &drawn);
    bool cancelled = false;
    int pages = 0;
    {
        // The writer has a block of its own so that it is gone, with nothing left to write, before
        // finish() handles the held end of the file.
        QPdfWriter writer(&text);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(1200);
        writer.setTitle(document.title());
        writer.setCreator(QStringLiteral("中介管理系统"));
        pages = paintDocument(document, writer, 1200 / 25.4, [&](int done, int total) {
            if (text.failed())
                return false; // the disk refused: the rest would be lost as well
            if (progress && !progress(done, total)) {
                cancelled = true;
                return false;
            }
            return true;
        }, {}, &drawn);
    }
    // A refused write also stops the walk but leaves `cancelled` false, so it goes on to finish()
    // and fail() instead of returning 0.
    if (cancelled) {
        file.discard();
        return 0;
    }
    // A write refused on the way (a full disk, a size limit) leaves the target as it was.
    if (!text.finish())
        file.fail();
    file.commit();
    return pages;
}

} // namespace reports
