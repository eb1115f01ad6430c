#pragma once
// The one painter of page descriptions: the same drawing on screen, printer and PDF.

#include "reports/page.h"

#include <QPointF>
#include <QPageRanges>
#include <functional>

class QPagedPaintDevice;
class QPainter;

namespace reports {

class DrawnText;
class ReportDocument;

// Draws the page with its paper's top left corner at `origin` (device pixels), `dotsPerMm`
// device pixels to the millimetre; each text drawn is added to `drawn`, where given.
void drawPage(QPainter &painter, const Page &page, double dotsPerMm, const QPointF &origin = {},
              DrawnText *drawn = nullptr);

// Walks the document once onto a paged device set up for A4 without margins, drawing the pages
// `pages` holds (numbered from 1, as the print dialog does; empty: every page); `progress` gets
// (pages done, pages to draw) after each page and may stop the run by returning false.
// Returns the pages drawn. Each text drawn is added to `texts`, where given.
int paintDocument(const ReportDocument &document, QPagedPaintDevice &device, double dotsPerMm,
                  const std::function<bool(int done, int total)> &progress = {}, const QPageRanges &pages = {},
                  DrawnText *texts = nullptr);

// Writes the document as a PDF file (fonts embedded, its text copied and searched as printed);
// returns the page count, 0 when `progress` stopped the run. The file is put in place whole or
// not at all: DataError when it cannot be written or a hook fails, an earlier file kept.
int writePdf(const ReportDocument &document, const QString &fileName,
             const std::function<bool(int done, int total)> &progress = {});

} // namespace reports
