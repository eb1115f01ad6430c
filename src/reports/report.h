#pragma once
// The banded report engine: a report is a page layout (A4 portrait, 10 mm margins, sizes in
// millimetres) of a page header, a column header and a detail band, bound to the rows of a data
// set. It produces page descriptions one page at a time: a preview asks for the page in view, a
// printer or PDF run walks the rows once from first to last. Nothing holds a result whole.

#include "reports/page.h"

#include "data/schema.h"

#include <QPointer>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

namespace data {
class DataSet;
}

namespace reports {

// The row a band is printed for: its values by column name. An empty row (no data, or a report
// bound to nothing) reads every column as null.
class RowView {
public:
    RowView() = default;
    RowView(const QList<data::schema::Column> *columns, const QVector<QVariant> *values) : m_columns(columns), m_values(values) {}
    bool isEmpty() const { return m_values == nullptr; }
    QVariant value(const QString &column) const; // invalid for null or absent
    QString text(const QString &column) const;   // display text: numbers in general form, dates yyyy/M/d
    bool boolean(const QString &column) const;   // true only for a stored true

private:
    const QList<data::schema::Column> *m_columns = nullptr;
    const QVector<QVariant> *m_values = nullptr;
};

// What an OnPrint hook may touch: the text about to be drawn, the row, the band's images.
class PrintContext {
public:
    PrintContext(QString &text, const RowView &row, QHash<QString, QImage> &images) : text(text), row(row), m_images(images) {}
    QString &text;
    const RowView &row;
    void setImage(const QString &imageItem, const QImage &picture) { m_images[imageItem] = picture; }
    void clearImage(const QString &imageItem) { m_images.remove(imageItem); }

private:
    QHash<QString, QImage> &m_images;
};

// Called just before a data-bound text is drawn, never for an empty text. May throw DataError,
// which ends the run.
using PrintHook = std::function<void(PrintContext &context)>;

// The smallest size a text is drawn at to fit its cell, still read easily on paper.
inline constexpr double kSmallestPoints = 7;

enum Side { LeftSide = 1, TopSide = 2, RightSide = 4, BottomSide = 8, AllSides = 15 };

struct BandItem {
    enum class Kind { Label, DataText, Image, Rule };
    Kind kind = Kind::Label;
    QString name;
    QRectF rect;            // millimetres from the band's top left corner
    QString text;           // Label: the fixed text
    QString column;         // DataText: the column shown
    FontSpec font;
    Qt::Alignment alignment = Qt::AlignLeft; // Left: sized to its contents from rect's left edge;
                                             // HCenter, Right: placed within rect's width
    bool clip = false;      // cut at the right edge of rect
    // The cell the text stays inside (band coordinates; empty: none). A text too wide for it is
    // drawn smaller, down to kSmallestPoints, and then wrapped over lines within the cell.
    QRectF cell;
    PrintHook onPrint;
    // Image: drawn as large as it fits in rect in its own proportions, centred across the top of
    // rect, rather than filling rect.
    bool keepProportions = false;
    // With keepProportions: drawn at most this many times its own size, its pixels at 96 to the
    // inch as a screen shows them, so a small picture is not blown up into blocks; 0: no limit.
    double largestScale = 0;
};

struct Band {
    double height = 0;      // 0: the report has no such band
    int frameSides = 0;     // Side flags
    double frameWidth = kPixel;
    QList<BandItem> items;
    bool forceNewPage = false; // detail: each row after the first on a page of its own
};

struct Report {
    QString formName;   // the layout's class name, e.g. Tprintlisting1form
    QString name = QStringLiteral("QuickRep1");
    QString title;      // for windows and PDF metadata
    QSizeF paper{210, 297};
    double margin = 10;
    Band pageHeader;
    Band columnHeader;
    Band detail;

    double bandWidth() const { return paper.width() - 2 * margin; }
    // Detail rows that fit on one page (1 with ForceNewPage).
    int rowsPerPage() const;
    // The page for these rows (none: the detail band once, empty).
    Page page(const QList<RowView> &rows) const;
};

// Builders for layouts written as tables.
BandItem label(const QString &name, double left, double top, const QString &text, const FontSpec &font);
BandItem dataText(const QString &name, double left, double top, const QString &column, const FontSpec &font,
                  PrintHook hook = {});
BandItem imagePlace(const QString &name, const QRectF &rect);
BandItem rule(const QRectF &rect);
BandItem hRule(double top, double left, double right);
BandItem vRule(double left, double top, double bottom);

// The rows a report walks: those of an open data set, in the order of a column, read through a
// query of its own with the same text and parameter values, so the bound data set and its grid
// stay as they are. Rows come a page at a time for random access and in one pass for a walk.
class RowSource {
public:
    // orderBy empty: the data set's own order. A first row and count limit the rows to a range.
    RowSource(data::DataSet *bound, const QString &orderBy, int first = 0, int count = -1);
    ~RowSource();
    int count() const;
    const QList<data::schema::Column> &columns() const;
    QVector<QVariant> row(int index) const;
    // Rows from `from` on, in order; `visit` returning false stops.
    void forEach(int from, const std::function<bool(int index, const QVector<QVariant> &values)> &visit) const;

private:
    std::unique_ptr<data::DataSet> m_rows;
    int m_first = 0;
    int m_count = 0;
};

// A run: reports one after the other, each either walking its rows or printed once for one row.
class ReportDocument {
public:
    ReportDocument();
    ~ReportDocument();
    ReportDocument(ReportDocument &&) noexcept;
    ReportDocument &operator=(ReportDocument &&) noexcept;

    void addBound(std::shared_ptr<const Report> report, std::shared_ptr<RowSource> rows);
    // Printed once; its data-bound texts read row `rowIndex` of rows (none: every value null).
    void addOnce(std::shared_ptr<const Report> report, std::shared_ptr<RowSource> rows = {}, int rowIndex = 0);
    // Pages laid out beforehand (a text that flows over pages); `title` as a report's.
    void addPages(const QString &title, std::vector<Page> pages);

    QString title() const;
    int pageCount() const;
    // One page, produced on demand; DataError from a hook ends it.
    Page page(int index) const;
    // Every page in order, walking each data set once; `visit` returning false stops.
    void forEachPage(const std::function<bool(int index, const Page &page)> &visit) const;

private:
    struct Section;
    std::vector<Section> m_sections;
};

// Stand-ins that hold Chinese for the fonts the layouts name (宋体, 黑体, Arial), with the
// ideograph fallbacks behind them (ui/style.h); once per program.
void installReportFonts();

} // namespace reports
