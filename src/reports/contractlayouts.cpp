#include "reports/contractlayouts.h"

#include "common/dataerror.h"
#include "common/linebreak.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "deals/contracttext.h"
#include "deals/dealrecording.h"

#include <algorithm>

namespace reports {

namespace {

using common::linebreak::isClosingMark;
using common::linebreak::isOpeningMark;
using common::linebreak::mayBreakBetween;

constexpr double kBandHeight = 264.6;
constexpr double kWidth = 190;
constexpr double kMargin = 10;
constexpr double kValueGap = 1.5;  // between a value and the text either side, as on screen
constexpr int kCaptionChars = 8;   // a caption this short stays whole with its value, and a value
                                   // this short stays whole
constexpr double kEpsilon = 1e-6;

// How a contract prints: its text, its titles, its values, and the boxes whose values print in
// the size of the text around them.
struct PrintStyle {
    FontSpec body, title, value;
    QList<int> textSized; // contract columns
};

PrintStyle styleOf(const deals::ContractLayout &layout)
{
    const FontSpec song16{QStringLiteral("宋体"), 16, false}, song10{QStringLiteral("宋体"), 10, false};
    if (&layout == &deals::saleContract()) // seller, buyer, arbitration commission, notary office
        return {song16, {QStringLiteral("宋体"), 16, true}, song10, {1, 2, 20, 21}};
    // The lease's lines hold as many characters as the form's: the text at 10 points, and the
    // title as large as the sale contract's.
    return {song10, {QStringLiteral("宋体"), 16, true}, song10, {}};
}

// The document title: the contract's first title line without its spacing ("房地产买卖合同").
QString titleOf(const deals::ContractLayout &layout)
{
    for (const deals::ContractBox &b : layout.boxes) {
        const qsizetype hash = b.before.indexOf(u'#');
        if (hash >= 0) {
            QString title = b.before.mid(hash + 1).section(u'\n', 0, 0);
            title.remove(u'　');
            return title.remove(u' ');
        }
    }
    return layout.caption;
}

// One piece of a line as the flow sets it: a character of the text, a character of a box's
// value, or a box's blank underline.
struct Cell {
    enum Kind { Text, Value, Blank } kind = Text;
    QChar c;           // Text, Value
    int box = -1;      // Value, Blank: the box, by its index in the layout
    double width = 0;  // Text, Value: its advance (a value's first and last with the gap beside
                       // it); Blank: the least it takes
    double lead = 0;   // Value: where the character starts within its width
    double want = 0;   // Blank: what it takes where the line has room
    bool fill = false; // Blank: it reaches to the end of the line, less room for a mark after it
    bool glued = false; // the line never ends right before it
};

// Lays the on-screen contract's text out on A4 pages the way the form lays it out on screen:
// "\n" starts a line, "\t" the right-hand column of a two-column line, and a line that starts
// with "#" is a centred title. A box's value stands where the box stands, over an underline,
// and wraps onto the next lines within its column like the text; an empty box leaves its
// underline to write on. Lines break by the Chinese rules (common/linebreak.h), and a short
// caption stays on the line where its value starts.
class ContractFlow {
public:
    explicit ContractFlow(const PrintStyle &style)
        : m_style(style), m_pitch(measure(style.body, QStringLiteral("国")).height()),
          m_charWidth(measure(style.body, QStringLiteral("国")).width()),
          m_boxCharWidth(kWidth / deals::kContractLineChars)
    {
        m_pages.emplace_back();
        m_columns.emplace_back();
    }

    void text(const QString &markup)
    {
        for (qsizetype i = 0; i < markup.size(); ++i) {
            const QChar c = markup.at(i);
            if (c == u'\n') {
                endRow();
            } else if (c == u'\t') {
                m_columns.emplace_back();
            } else if (c == u'#' && m_columns.size() == 1 && m_columns.front().isEmpty()) {
                const qsizetype end = markup.indexOf(u'\n', i);
                title(markup.mid(i + 1, end < 0 ? -1 : end - i - 1));
                if (end < 0)
                    break;
                i = end;
            } else {
                Cell cell;
                cell.c = c;
                cell.width = measure(m_style.body, QString(c)).width();
                m_columns.back().append(cell);
            }
        }
    }

    // A box as wide against the line as on screen, `chars` characters of the form's font (0: to
    // the end of the line, less room for the mark after it), holding `value` in `font`.
    void box(int column, int chars, const QString &value, const FontSpec &font)
    {
        QList<Cell> &cells = m_columns.back();
        const int index = int(m_boxes.size());
        m_boxes.append({QString::number(column), font});
        // The caption before the box, the words since the last mark, box or start of the column
        // ("，房屋所有权证号", "地　　号："): when short it stays whole, on the line where the
        // value starts; of a longer text, its last character goes along with the value.
        qsizetype captionStart = cells.size();
        while (captionStart > 0 && cells.at(captionStart - 1).kind == Cell::Text && isClosingMark(cells.at(captionStart - 1).c))
            --captionStart; // the marks it ends with
        const qsizetype wordsEnd = captionStart;
        while (captionStart > 0 && cells.at(captionStart - 1).kind == Cell::Text && !isClosingMark(cells.at(captionStart - 1).c))
            --captionStart;
        if (wordsEnd - captionStart <= kCaptionChars)
            for (qsizetype i = captionStart + 1; i < cells.size(); ++i)
                cells[i].glued = true;

        const double wanted = chars > 0 ? chars * m_boxCharWidth + 2 : 0;
        QString shown = value;
        for (QChar &c : shown)
            if (c.category() == QChar::Other_Control)
                c = u' '; // a tab or line break pasted in: the box holds one line
        if (shown.trimmed().isEmpty()) {
            Cell blank;
            blank.kind = Cell::Blank;
            blank.box = index;
            blank.fill = chars <= 0;
            blank.width = chars > 0 ? wanted : 4 * m_charWidth;
            blank.want = wanted;
            blank.glued = true;
            cells.append(blank);
            return;
        }
        double used = 0;
        const bool isShort = shown.size() <= kCaptionChars;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            Cell v;
            v.kind = Cell::Value;
            v.box = index;
            v.c = shown.at(i);
            v.width = measure(font, QString(v.c)).width();
            if (i == 0) {
                v.lead = kValueGap;
                v.width += kValueGap;
            }
            v.glued = i == 0 || isShort; // a short value stays whole, as a caption does
            if (i == shown.size() - 1)
                v.width += kValueGap;
            used += v.width;
            cells.append(v);
        }
        // The rest of the box's underline, which the end of a line may take away.
        Cell tail;
        tail.kind = Cell::Blank;
        tail.box = index;
        tail.fill = chars <= 0;
        tail.want = std::max(0.0, wanted - used);
        tail.glued = true;
        cells.append(tail);
    }

    std::vector<Page> finish()
    {
        if (m_columns.size() > 1 || !m_columns.front().isEmpty())
            endRow();
        return std::move(m_pages);
    }

private:
    struct Placed {
        const Cell *cell;
        double x, width;
    };
    using Line = QList<Placed>;

    Page &page() { return m_pages.back(); }

    // Where a line may end before cell `i`.
    static bool breakBefore(const QList<Cell> &cells, qsizetype i)
    {
        const Cell &before = cells.at(i - 1), &after = cells.at(i);
        if (after.glued)
            return false;
        const bool charBefore = before.kind != Cell::Blank, charAfter = after.kind != Cell::Blank;
        if (charBefore && charAfter)
            return mayBreakBetween(before.c, after.c);
        if (charAfter && (isClosingMark(after.c) || after.c == u' '))
            return false;
        return !(charBefore && isOpeningMark(before.c));
    }

    // The lines of a column from `left` to `right`: each as full as the rules let it be.
    QList<Line> lines(const QList<Cell> &cells, double left, double right) const
    {
        QList<Line> out(1);
        double x = left;
        bool wrapped = false; // the line was begun by a break, not by the text
        const auto newLine = [&] {
            out.append(Line());
            x = left;
            wrapped = true;
        };
        const auto widthAt = [&](const Cell &c, double restAfter) {
            if (c.kind != Cell::Blank)
                return c.width;
            const double room = right - x - restAfter;
            const double target = c.fill ? right - x - 2 * m_charWidth : c.want;
            return std::max(c.width, std::min(target, room));
        };
        qsizetype i = 0;
        while (i < cells.size()) {
            qsizetype end = i + 1; // the cells up to the next place the line may end
            while (end < cells.size() && !breakBefore(cells, end))
                ++end;
            // A space where a line was broken goes with the break.
            if (wrapped && x == left && cells.at(i).kind != Cell::Blank && cells.at(i).c == u' ') {
                ++i;
                continue;
            }
            double least = 0;
            for (qsizetype k = i; k < end; ++k)
                least += cells.at(k).width;
            if (x > left && x + least > right + kEpsilon) {
                newLine();
                continue;
            }
            if (x + least <= right + kEpsilon) {
                for (qsizetype k = i; k < end; ++k) {
                    double restAfter = 0;
                    for (qsizetype r = k + 1; r < end; ++r)
                        restAfter += cells.at(r).width;
                    const Cell &c = cells.at(k);
                    const double w = widthAt(c, restAfter);
                    out.last().append({&c, x, w});
                    x += w;
                }
            } else {
                // Wider than a whole line (a long code with its caption): split where the line
                // is full, or after the last dash or slash of the code before that.
                for (qsizetype k = i; k < end;) {
                    qsizetype fits = k + 1;
                    for (double w = x + cells.at(k).width; fits < end && w + cells.at(fits).width <= right + kEpsilon; ++fits)
                        w += cells.at(fits).width;
                    if (fits < end)
                        for (qsizetype q = fits - 1; q > k; --q)
                            if (cells.at(q - 1).kind != Cell::Blank && (cells.at(q - 1).c == u'-' || cells.at(q - 1).c == u'/')) {
                                fits = q;
                                break;
                            }
                    for (; k < fits; ++k) {
                        const Cell &c = cells.at(k);
                        const double w = widthAt(c, 0);
                        out.last().append({&c, x, w});
                        x += w;
                    }
                    if (k < end)
                        newLine();
                }
            }
            if (x > left)
                wrapped = false;
            i = end;
        }
        return out;
    }

    void ensureRoom(double height)
    {
        if (m_lineTop + height > kBandHeight + kEpsilon) {
            m_pages.emplace_back();
            m_lineTop = 0;
            m_labels = 0;
        }
    }

    void endRow()
    {
        const bool twoColumns = m_columns.size() > 1;
        QList<QList<Line>> columns;
        for (qsizetype c = 0; c < m_columns.size(); ++c) {
            const double left = twoColumns && c > 0 ? kWidth / 2 : 0;
            const double right = twoColumns && c == 0 ? kWidth / 2 - m_charWidth / 2 : kWidth;
            columns << lines(m_columns.at(c), left, right);
        }
        qsizetype height = 0;
        for (const QList<Line> &c : columns)
            height = std::max(height, c.size());
        const bool blank = height == 1 && std::all_of(columns.begin(), columns.end(), [](const QList<Line> &c) { return c.first().isEmpty(); });
        // A blank line that would open a page, or stand at the top of one, is the page break.
        if (!blank || (m_lineTop + m_pitch <= kBandHeight + kEpsilon && (m_lineTop > 0 || m_pages.size() == 1))) {
            for (qsizetype k = 0; k < height; ++k) {
                ensureRoom(m_pitch);
                for (const QList<Line> &c : columns)
                    if (k < c.size())
                        draw(c.at(k));
                m_lineTop += m_pitch;
            }
        }
        m_columns = {QList<Cell>()}; // after drawing: the lines point into its cells
    }

    // The texts and underlines of one line, at the current line's top.
    void draw(const Line &line)
    {
        qsizetype i = 0;
        while (i < line.size()) {
            const Placed &first = line.at(i);
            qsizetype end = i + 1;
            const auto sameRun = [&](const Placed &p) {
                return first.cell->kind == Cell::Text ? p.cell->kind == Cell::Text : p.cell->kind != Cell::Text && p.cell->box == first.cell->box;
            };
            while (end < line.size() && sameRun(line.at(end)))
                ++end;
            const Placed &last = line.at(end - 1);
            if (first.cell->kind == Cell::Text) {
                QString text;
                for (qsizetype k = i; k < end; ++k)
                    text += line.at(k).cell->c;
                place(QStringLiteral("QRLabel%1").arg(++m_labels), QString(), text, first.x, last.x + last.width - first.x, m_style.body);
            } else {
                // A box's piece of this line: its value's characters over its underline.
                QString text;
                double left = -1;
                for (qsizetype k = i; k < end; ++k) {
                    const Placed &p = line.at(k);
                    if (p.cell->kind != Cell::Value)
                        continue;
                    if (left < 0)
                        left = p.x + p.cell->lead;
                    text += p.cell->c;
                }
                const double width = last.x + last.width - first.x;
                if (width > kEpsilon) {
                    PageItem rule;
                    rule.kind = PageItem::Kind::Rule;
                    rule.rect = QRectF(kMargin + first.x, kMargin + m_lineTop + m_pitch - 1.2, width, kPixel);
                    page().items << rule;
                }
                if (!text.isEmpty()) {
                    const Box &box = m_boxes.at(first.cell->box);
                    place(box.name, box.name, text, left, measure(box.font, text).width(), box.font);
                }
            }
            i = end;
        }
    }

    // A text on the current line, on the baseline of the body text.
    void place(const QString &name, const QString &column, const QString &text, double left, double width, const FontSpec &font)
    {
        PageItem t;
        t.kind = PageItem::Kind::Text;
        t.name = name;
        t.column = column;
        t.text = text;
        t.font = font;
        t.rect = QRectF(kMargin + left, kMargin + m_lineTop + ascent(m_style.body) - ascent(font), width, measure(font, text).height());
        page().items << t;
    }

    void title(const QString &text)
    {
        const double height = std::max(m_pitch, measure(m_style.title, text).height());
        if (m_lineTop > 0)
            m_lineTop += m_pitch; // a title after text stands on a line of its own, with room above
        ensureRoom(height);
        PageItem t;
        t.kind = PageItem::Kind::Text;
        t.name = QStringLiteral("QRLabel%1").arg(++m_labels);
        t.text = text;
        t.font = m_style.title;
        const QSizeF size = measure(m_style.title, text);
        t.rect = QRectF(kMargin + (kWidth - size.width()) / 2, kMargin + m_lineTop, size.width(), size.height());
        page().items << t;
        m_lineTop += height + m_pitch / 2;
    }

    struct Box {
        QString name; // the contract column, the name of its value's texts
        FontSpec font;
    };

    PrintStyle m_style;
    double m_pitch, m_charWidth, m_boxCharWidth;
    std::vector<Page> m_pages;
    QList<QList<Cell>> m_columns; // of the line being read: one, or two with a "\t"
    QList<Box> m_boxes; // in the order they stand
    double m_lineTop = 0;
    int m_labels = 0;
};

} // namespace

std::vector<Page> contractPages(const deals::ContractLayout &layout, const QStringList &values)
{
    const PrintStyle style = styleOf(layout);
    ContractFlow flow(style);
    for (const deals::ContractBox &b : layout.boxes) {
        flow.text(b.before);
        flow.box(b.column, b.chars, values.value(b.column - 1), style.textSized.contains(b.column) ? style.body : style.value);
    }
    flow.text(layout.closing);
    return flow.finish();
}

ReportDocument contractDocument(const deals::ContractLayout &layout, const QStringList &values)
{
    ReportDocument document;
    document.addPages(titleOf(layout), contractPages(layout, values));
    return document;
}

ReportDocument leaseDocument(const QStringList &values)
{
    return contractDocument(deals::leaseContract(), values);
}

ReportDocument dealContract(data::TDataModule2 *module, qint64 dealNumber)
{
    const deals::DealContract contract = deals::contractOfDeal(module->bargaintable->connectionName(), dealNumber);
    if (contract.sale && !contract.boxTexts)
        throw common::DataError(QStringLiteral("成交编号为 %1 的成交没有对应的买卖合同").arg(dealNumber));
    return contractDocument(contract.sale ? deals::saleContract() : deals::leaseContract(), contract.boxTexts.value_or(QStringList()));
}

} // namespace reports
