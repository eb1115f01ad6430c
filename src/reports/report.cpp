/*
 * Turns report descriptions and query rows into pages of positioned items, measured in
 * millimetres. A RowSource reruns the bound data set's query and exposes a window of its rows; a
 * ReportDocument splits that window into pages and has Report::page lay them out band by band.
 * Text is measured through a shared font cache, and textItem shrinks, wraps or clips what is too
 * wide. Pages come singly from page() or in sequence from forEachPage(), and both must split the
 * rows the way Section::pages counts them.
 */
#include "reports/report.h"

#include "common/linebreak.h"
#include "data/database.h"
#include "data/dataset.h"
#include "ui/style.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <cmath>

namespace reports {

// --- fonts ---------------------------------------------------------------------------------------

void installReportFonts()
{
    // metricsFor calls this before it creates metrics, so that widths are taken with the
    // substitutions already in place.
    static bool done = false;
    if (done)
        return;
    done = true;
    ui::installChineseFonts();
    // Arial has no Chinese; where it is missing the sans face with Chinese stands in for it.
    const QString arial = QStringLiteral("Arial");
    if (!QFontDatabase::families().contains(arial, Qt::CaseInsensitive) && QFont::substitutes(arial).isEmpty())
        QFont::insertSubstitutions(arial, QFont::substitutes(QStringLiteral("黑体")));
}

QFont qtFont(const FontSpec &spec)
{
    QFont f(spec.family);
    f.setPointSizeF(spec.points);
    f.setBold(spec.bold);
    // No contextual shaping: a number after "NO." keeps its plain digits, and text stays searchable.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferNoShaping));
    return f;
}

namespace {

// Fonts are measured on a 1200-dpi device, as they are drawn on the PDF.
constexpr double kMeasureDpi = 1200;

// Cache key for font metrics. Sizes are held in tenths of a point, so a size reached by repeated
// subtraction, such as 8.3999999, finds the entry of 8.4.
struct FontKey {
    QString family;
    int tenthPoints;
    bool bold;
    bool operator==(const FontKey &o) const { return family == o.family && tenthPoints == o.tenthPoints && bold == o.bold; }
};
size_t qHash(const FontKey &k, size_t seed = 0) { return ::qHash(k.family, seed) ^ size_t(k.tenthPoints * 2 + k.bold); }

const QFontMetricsF &metricsFor(const FontSpec &spec)
{
    // The values are pointers so that a returned reference stays valid when a later insertion
    // rehashes the table.
    static QHash<FontKey, QFontMetricsF *> cache;
    // QFontMetricsF takes its resolution from the device: 1200 / 0.0254 rounds to 47244 dots per
    // metre. The one-pixel image is there only to carry that figure.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        image.setDotsPerMeterX(int(std::lround(kMeasureDpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(kMeasureDpi / 0.0254)));
        return image;
    }();
    installReportFonts();
    const FontKey key{spec.family, int(std::lround(spec.points * 10)), spec.bold};
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, new QFontMetricsF(qtFont(spec), &device));
    return **it;
}

} // namespace

QSizeF measure(const FontSpec &spec, const QString &text)
{
    // Metrics come in units of 1/1200 inch, so an advance of 600 is 600 * 25.4 / 1200 = 12.7 mm.
    // The height is that of the font's line, so empty text still has one.
    const QFontMetricsF &fm = metricsFor(spec);
    const double toMm = 25.4 / kMeasureDpi;
    return QSizeF(fm.horizontalAdvance(text) * toMm, fm.height() * toMm);
}

double ascent(const FontSpec &spec)
{
    return metricsFor(spec).ascent() * 25.4 / kMeasureDpi;
}

QStringList breakLines(const FontSpec &font, const QString &text, double width)
{
    // A line takes characters until the next would pass the width, then falls back to the last
    // permitted break. With room for four characters, "AB CD" overflows at D; if a line may end
    // after the space, the result is "AB" and "CD". Empty text or mere spaces give no lines.
    QStringList lines;
    qsizetype start = 0;
    const auto skipSpaces = [&] {
        while (start < text.size() && text.at(start) == u' ')
            ++start;
    };
    skipSpaces();
    while (start < text.size()) {
        qsizetype end = start + 1; // one character at least on every line
        qsizetype lastBreak = -1;  // the last place after `start` where the line may end
        for (; end < text.size(); ++end) {
            // The break is noted before the width test, so one directly in front of the
            // overflowing character still counts.
            if (common::linebreak::mayBreakBetween(text.at(end - 1), text.at(end)))
                lastBreak = end;
            // A space may stand past the end of a line: the line ends there, without it.
            if (text.at(end) != u' ' && measure(font, text.mid(start, end - start + 1)).width() > width)
                break;
        }
        if (end < text.size() && lastBreak > start)
            end = lastBreak; // else the word is longer than the line: split where it is full
        QString line = text.mid(start, end - start);
        while (line.endsWith(u' '))
            line.chop(1);
        lines << line;
        start = end;
        skipSpaces();
    }
    return lines;
}

// --- rows ----------------------------------------------------------------------------------------

namespace {
int indexIn(const QList<data::schema::Column> *columns, const QString &name)
{
    // -1 stands for an unknown name as well as for a RowView without columns. The callers turn it
    // into an empty value, so a misspelt column prints blank and raises no error.
    if (!columns)
        return -1;
    for (int i = 0; i < columns->size(); ++i)
        if ((*columns)[i].name == name)
            return i;
    return -1;
}
} // namespace

QVariant RowView::value(const QString &column) const
{
    const int i = indexIn(m_columns, column);
    return (i < 0 || !m_values) ? QVariant() : m_values->value(i);
}

QString RowView::text(const QString &column) const
{
    const int i = indexIn(m_columns, column);
    if (i < 0 || !m_values)
        return {};
    return data::DataSet::displayText((*m_columns)[i], m_values->value(i));
}

bool RowView::boolean(const QString &column) const
{
    const QVariant v = value(column);
    return v.isValid() && !v.isNull() && v.toBool();
}

// --- builders ------------------------------------------------------------------------------------

BandItem label(const QString &name, double left, double top, const QString &text, const FontSpec &font)
{
    BandItem i;
    i.kind = BandItem::Kind::Label;
    i.name = name;
    i.rect = QRectF(left, top, 0, 0);
    i.text = text;
    i.font = font;
    return i;
}

BandItem dataText(const QString &name, double left, double top, const QString &column, const FontSpec &font, PrintHook hook)
{
    BandItem i;
    i.kind = BandItem::Kind::DataText;
    i.name = name;
    i.rect = QRectF(left, top, 0, 0);
    i.column = column;
    i.font = font;
    i.onPrint = std::move(hook);
    return i;
}

BandItem imagePlace(const QString &name, const QRectF &rect)
{
    BandItem i;
    i.kind = BandItem::Kind::Image;
    i.name = name;
    i.rect = rect;
    return i;
}

BandItem rule(const QRectF &rect)
{
    BandItem i;
    i.kind = BandItem::Kind::Rule;
    i.rect = rect;
    return i;
}

// Both helpers centre the line on its coordinate, with half of kPixel on either side.
BandItem hRule(double top, double left, double right) { return rule(QRectF(left, top - kPixel / 2, right - left, kPixel)); }
BandItem vRule(double left, double top, double bottom) { return rule(QRectF(left - kPixel / 2, top, kPixel, bottom - top)); }

// --- pages ---------------------------------------------------------------------------------------

int Report::rowsPerPage() const
{
    if (detail.forceNewPage || detail.height <= 0)
        return 1;
    // For example, paper 297 high with margin 10, headers of 20 and 7 and rows of 10 leaves 297 -
    // 20 - 27 = 250, which is 25 rows.
    const double room = paper.height() - 2 * margin - pageHeader.height - columnHeader.height;
    // The 1e-9 keeps a quotient such as 24.9999999999, meant as 25, from losing a row; max gives
    // one row even when the room is too small.
    return std::max(1, int(std::floor(room / detail.height + 1e-9)));
}

namespace {

PageItem textItem(const BandItem &item, const QString &text, double x, double y)
{
    // Places one text, with x and y as the band's corner. Text that fits, or has no cell, goes
    // straight to the alignment step; wider text is shrunk, and wrapped only if it is still too
    // wide at kSmallestPoints.
    PageItem t;
    t.kind = PageItem::Kind::Text;
    t.name = item.name;
    t.column = item.column;
    t.text = text;
    t.font = item.font;
    QSizeF size = measure(item.font, text);
    double top = item.rect.top();
    QRectF area = item.rect; // where the alignment places the text
    if (!item.cell.isEmpty() && size.width() > item.cell.width()) {
        // Smaller first, in steps of a tenth of a point, then over lines at the smallest size.
        const double room = item.cell.width();
        // Width grows roughly in step with size, which gives a first guess for the loop to check
        // by measuring: 9 points, 50 mm wide, in 36 mm of room gives 6.48, cut to 6.4.
        double points = std::floor(item.font.points * room / size.width() * 10) / 10;
        for (t.font.points = std::max(kSmallestPoints, points); t.font.points > kSmallestPoints; t.font.points -= 0.1)
            if (measure(t.font, text).width() <= room)
                break;
        t.font.points = std::max(kSmallestPoints, std::round(t.font.points * 10) / 10);
        const QSizeF smaller = measure(t.font, text);
        area = QRectF(item.cell.left(), item.rect.top(), room, 0);
        if (smaller.width() <= room) {
            top += (size.height() - smaller.height()) / 2; // on the line it would have filled
            size = smaller;
        } else {
            t.lines = breakLines(t.font, text, room);
            t.lineHeight = smaller.height() * 0.9;
            const double height = t.lines.size() * t.lineHeight;
            // The lines are centred in the cell, or start at its top when too tall. Four lines of
            // 3 mm in a 10 mm cell need 12 mm: the offset is 0, the rect is cut to 10 mm and clip
            // is set.
            top = item.cell.top() + std::max(0.0, (item.cell.height() - height) / 2);
            t.rect = QRectF(x + item.cell.left(), y + top, room, std::min(height, item.cell.bottom() - top));
            t.clip = height > item.cell.bottom() - top; // more lines than the cell holds
            return t;
        }
    }
    double left = area.left();
    if (item.alignment & Qt::AlignHCenter)
        left = area.left() + (area.width() - size.width()) / 2;
    else if (item.alignment & Qt::AlignRight)
        left = area.right() - size.width();
    // Keeps aligned text inside the cell. The inner max is needed because std::clamp requires an
    // upper bound that is not below the lower one.
    if (!item.cell.isEmpty())
        left = std::clamp(left, item.cell.left(), std::max(item.cell.left(), item.cell.right() - size.width()));
    double width = size.width();
    if (item.clip && item.rect.width() > 0 && left + width > item.rect.right()) {
        width = item.rect.right() - left;
        t.clip = true;
    }
    t.rect = QRectF(x + left, y + top, width, size.height());
    return t;
}

void emitBand(Page &page, const Band &band, double x, double y, double width, const RowView &row)
{
    const double fw = band.frameWidth;
    const auto frame = [&](const QRectF &r) {
        PageItem i;
        i.kind = PageItem::Kind::Rule;
        i.rect = r;
        page.items << i;
    };
    if (band.frameSides & TopSide)
        frame(QRectF(x, y, width, fw));
    if (band.frameSides & BottomSide)
        frame(QRectF(x, y + band.height - fw, width, fw));
    if (band.frameSides & LeftSide)
        frame(QRectF(x, y, fw, band.height));
    if (band.frameSides & RightSide)
        frame(QRectF(x + width - fw, y, fw, band.height));

    QHash<QString, QImage> images; // the band's image places start blank for every row
    QList<const BandItem *> imageItems;
    for (const BandItem &item : band.items) {
        switch (item.kind) {
        case BandItem::Kind::Rule: {
            PageItem r;
            r.kind = PageItem::Kind::Rule;
            r.rect = item.rect.translated(x, y);
            page.items << r;
            break;
        }
        case BandItem::Kind::Label:
            page.items << textItem(item, item.text, x, y);
            break;
        case BandItem::Kind::DataText: {
            QString text = row.text(item.column);
            if (!text.isEmpty() && item.onPrint) {
                // The hook may change the text and supply pictures for the band's image places;
                // the second emptiness test drops text it has cleared.
                PrintContext context(text, row, images);
                item.onPrint(context);
            }
            if (!text.isEmpty())
                page.items << textItem(item, text, x, y);
            break;
        }
        case BandItem::Kind::Image:
            imageItems << &item;
            break;
        }
    }
    // Images wait until the loop is done, so a hook can fill an image place that stands before its
    // own item. A place without a picture adds nothing to the page.
    for (const BandItem *item : imageItems) {
        auto it = images.constFind(item->name);
        if (it == images.constEnd() || it->isNull())
            continue;
        PageItem i;
        i.kind = PageItem::Kind::Image;
        i.name = item->name;
        i.rect = item->rect.translated(x, y);
        if (item->keepProportions) {
            QSizeF fitted = QSizeF(it->size()).scaled(i.rect.size(), Qt::KeepAspectRatio);
            // Pixels count as 1/96 inch: a picture 96 pixels wide is 25.4 mm, and a largestScale
            // of 2 caps it at 50.8 mm. A scale of 0 or less means no cap.
            const QSizeF largest = QSizeF(it->size()) * (25.4 / 96 * item->largestScale);
            if (item->largestScale > 0 && largest.width() < fitted.width())
                fitted = largest;
            i.rect = QRectF(i.rect.left() + (i.rect.width() - fitted.width()) / 2, i.rect.top(), fitted.width(), fitted.height());
        }
        i.image = *it;
        page.items << i;
    }
}

} // namespace

Page Report::page(const QList<RowView> &rows) const
{
    // The number of rows is not limited here, so callers pass at most rowsPerPage() of them.
    Page p;
    p.paper = paper;
    const double x = margin;
    const double width = bandWidth();
    double y = margin;
    const RowView first = rows.isEmpty() ? RowView() : rows.first();
    if (pageHeader.height > 0) {
        emitBand(p, pageHeader, x, y, width, first);
        y += pageHeader.height;
    }
    if (columnHeader.height > 0) {
        emitBand(p, columnHeader, x, y, width, first);
        y += columnHeader.height;
    }
    // Without rows the detail band is still drawn once: its labels and rules stay, and its data
    // texts come out empty.
    if (rows.isEmpty()) {
        emitBand(p, detail, x, y, width, RowView());
    } else {
        for (const RowView &row : rows) {
            emitBand(p, detail, x, y, width, row);
            y += detail.height;
        }
    }
    return p;
}

// --- row source ----------------------------------------------------------------------------------

RowSource::RowSource(data::DataSet *bound, const QString &orderBy, int first, int count)
{
    if (!bound || bound->sql().isEmpty())
        throw common::DataError(QStringLiteral("报表没有可打印的数据集"));
    // The two-argument arg() replaces both places in one pass, so a %1 or %2 inside the query text
    // is left alone. The subselect has an alias because several SQL dialects require one.
    const QString sql = orderBy.isEmpty()
                            ? bound->sql()
                            : QStringLiteral("select * from (%1) printed_rows order by %2").arg(bound->sql(), orderBy);
    // The rows are read through a separate data set, so that fetching them does not move the
    // position in the bound one.
    m_rows = data::DataSet::query(bound->connectionName(), sql);
    for (const QString &name : bound->parameterNames()) {
        const QVariant v = bound->parameterValue(name);
        if (v.typeId() == QMetaType::QDate)
            m_rows->bindDate(name, v.toDate());
        else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            m_rows->bindInteger(name, v.toLongLong());
        else
            m_rows->bindText(name, v.toString());
    }
    m_rows->open();
    const int total = m_rows->recordCount();
    // The window is cut to what exists: 12 rows with first 5 and count 10 give m_count 7. A
    // negative count means up to the last row.
    m_first = std::clamp(first, 0, total);
    m_count = count < 0 ? total - m_first : std::min(count, total - m_first);
}

RowSource::~RowSource() = default;

int RowSource::count() const { return m_count; }

const QList<data::schema::Column> &RowSource::columns() const { return m_rows->columns(); }

QVector<QVariant> RowSource::row(int index) const
{
    QVector<QVariant> values(m_rows->columnCount());
    for (int c = 0; c < values.size(); ++c)
        values[c] = m_rows->valueAt(m_first + index, c);
    return values;
}

void RowSource::forEach(int from, const std::function<bool(int, const QVector<QVariant> &)> &visit) const
{
    // The scan counts from the data set's first row and steps over those ahead of the window. With
    // m_first 5, m_count 7 and from 2, rows 7 to 11 are visited and reported as 2 to 6.
    int i = 0;
    const int begin = m_first + from;
    const int end = m_first + m_count;
    m_rows->forEachRow([&](const QVector<QVariant> &values) {
        const int at = i++;
        if (at < begin)
            return true;
        if (at >= end)
            return false;
        return visit(at - m_first, values);
    });
}

// --- documents -----------------------------------------------------------------------------------

struct ReportDocument::Section {
    // A section is a report paged over its rows, a report printed once for rowIndex, or finished
    // pages with a null report. pages() must agree with what page() and forEachPage() produce.
    std::shared_ptr<const Report> report;
    std::shared_ptr<RowSource> rows;
    bool once = false;
    int rowIndex = 0;
    QString title;                // of laid-out pages
    std::vector<Page> laidOut;    // pages laid out beforehand, when there is no report

    int pages() const
    {
        if (!report)
            return int(laidOut.size());
        if (once)
            return 1;
        const int n = rows ? rows->count() : 0;
        if (n == 0)
            return 1;
        const int k = report->rowsPerPage();
        // Rounds up: 45 rows at 20 a page give (45 + 19) / 20 = 3.
        return (n + k - 1) / k;
    }
    Page pageOnce() const
    {
        if (rows && rowIndex >= 0 && rowIndex < rows->count()) {
            // The RowView is given the address of values, so values must live until page()
            // returns. A rowIndex outside the rows gives the blank form instead.
            const QVector<QVariant> values = rows->row(rowIndex);
            return report->page({RowView(&rows->columns(), &values)});
        }
        return report->page({});
    }
};

ReportDocument::ReportDocument() = default;
ReportDocument::~ReportDocument() = default;
ReportDocument::ReportDocument(ReportDocument &&) noexcept = default;
ReportDocument &ReportDocument::operator=(ReportDocument &&) noexcept = default;

void ReportDocument::addBound(std::shared_ptr<const Report> report, std::shared_ptr<RowSource> rows)
{
    m_sections.push_back(Section{std::move(report), std::move(rows), false, 0, {}, {}});
}

void ReportDocument::addOnce(std::shared_ptr<const Report> report, std::shared_ptr<RowSource> rows, int rowIndex)
{
    m_sections.push_back(Section{std::move(report), std::move(rows), true, rowIndex, {}, {}});
}

void ReportDocument::addPages(const QString &title, std::vector<Page> pages)
{
    m_sections.push_back(Section{nullptr, nullptr, false, 0, title, std::move(pages)});
}

QString ReportDocument::title() const
{
    if (m_sections.empty())
        return {};
    const Section &first = m_sections.front();
    return first.report ? first.report->title : first.title;
}

int ReportDocument::pageCount() const
{
    int n = 0;
    for (const Section &s : m_sections)
        n += s.pages();
    return n;
}

Page ReportDocument::page(int index) const
{
    // index is reduced section by section: with sections of 3 and 2 pages, index 4 becomes page 1
    // of the second. An index past the end returns an empty Page.
    for (const Section &s : m_sections) {
        const int pages = s.pages();
        if (index >= pages) {
            index -= pages;
            continue;
        }
        if (!s.report)
            return s.laidOut[std::size_t(index)];
        if (s.once)
            return s.pageOnce();
        const int n = s.rows ? s.rows->count() : 0;
        if (n == 0)
            return s.report->page({});
        const int k = s.report->rowsPerPage();
        const int first = index * k;
        const int last = std::min(n, first + k);
        // The row values are gathered completely before the views take their addresses, since
        // growth of the vector could move them.
        QVector<QVector<QVariant>> values;
        values.reserve(last - first);
        for (int r = first; r < last; ++r)
            values << s.rows->row(r);
        QList<RowView> views;
        for (const QVector<QVariant> &v : values)
            views << RowView(&s.rows->columns(), &v);
        return s.report->page(views);
    }
    return {};
}

void ReportDocument::forEachPage(const std::function<bool(int, const Page &)> &visit) const
{
    // Yields the pages in the order of page(), but reads a section's rows in one pass through
    // RowSource::forEach. index runs on across sections, and false from visit ends the whole walk.
    int index = 0;
    for (const Section &s : m_sections) {
        if (!s.report) {
            for (const Page &p : s.laidOut)
                if (!visit(index++, p))
                    return;
            continue;
        }
        if (s.once) {
            if (!visit(index++, s.pageOnce()))
                return;
            continue;
        }
        const int n = s.rows ? s.rows->count() : 0;
        if (n == 0) {
            if (!visit(index++, s.report->page({})))
                return;
            continue;
        }
        const int k = s.report->rowsPerPage();
        QVector<QVector<QVariant>> batch;
        batch.reserve(k);
        bool go = true;
        // Lays out the batch as one page. The batch is emptied only after page() has used the
        // pointers into it, and go carries the visitor's answer out of the row scan.
        const auto flush = [&] {
            QList<RowView> views;
            for (const QVector<QVariant> &v : batch)
                views << RowView(&s.rows->columns(), &v);
            go = visit(index++, s.report->page(views));
            batch.clear();
            return go;
        };
        s.rows->forEach(0, [&](int, const QVector<QVariant> &values) {
            batch << values;
            if (batch.size() == k)
                return flush();
            return true;
        });
        if (!go)
            return;
        // Rows left over after the last full batch make a shorter final page.
        if (!batch.isEmpty() && !flush())
            return;
    }
}

} // namespace reports
