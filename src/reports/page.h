#pragma once
// The page description: what one printed page holds, each item with its rectangle in millimetres
// from the top left corner of the paper. Layouts produce it; one painter draws it anywhere.

#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace reports {

// A font as a layout names it; the painter finds the installed face that stands in for it.
struct FontSpec {
    QString family = QStringLiteral("Arial");
    double points = 10;
    bool bold = false;
};

// One pixel of the 96-dpi screen page, the width of a rule, in millimetres.
inline constexpr double kPixel = 25.4 / 96.0;

struct PageItem {
    enum class Kind { Text, Rule, Image };
    Kind kind = Kind::Text;
    QString name;     // the layout item's name (QRDBText2, QRImage1), empty for frames and rules
    QString column;   // the column a data-bound text shows
    QRectF rect;      // millimetres from the paper's top left corner
    QString text;
    FontSpec font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    bool clip = false; // a text that is cut at the right edge of its rectangle
    QStringList lines; // a text wrapped within its rectangle: its lines, top down, lineHeight apart
    double lineHeight = 0;
    QImage image;
};

struct Page {
    QSizeF paper{210, 297};
    QList<PageItem> items;

    // The first item of that name, or null.
    const PageItem *item(const QString &name) const;
    // The first text showing that column, or null.
    const PageItem *textOf(const QString &column) const;
    // The first text item holding exactly that text, or null.
    const PageItem *findText(const QString &text) const;
    QList<const PageItem *> itemsOf(PageItem::Kind kind) const;
};

// The installed font that draws a FontSpec, at its point size.
QFont qtFont(const FontSpec &spec);
// The size of a one-line text in millimetres, as the painter draws it.
QSizeF measure(const FontSpec &spec, const QString &text);
// How far the baseline of a line in that font stands below its top, in millimetres.
double ascent(const FontSpec &spec);
// The lines of `text` no wider than `width` in that font, each broken at its last place that
// fits by the rules of common/linebreak.h, a word longer than the line where the line is full.
QStringList breakLines(const FontSpec &spec, const QString &text, double width);

} // namespace reports
