/*
 * Draws tool bar icons from single characters and sets the locale and fonts for the whole
 * application. glyphIcon() paints each size separately with glyphPixmap() instead of scaling one
 * picture, once in colour and once in grey for the disabled state. applyOfficeStyle() changes
 * defaults, so it belongs before the windows are built.
 */
#include "ui/style.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QPainter>
#include <QPixmap>

namespace ui {

namespace {

QPixmap glyphPixmap(int size, const QString &glyph, const QColor &tile, const QColor &ink)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    // The half-pixel inset keeps the smoothed edge inside the pixmap. At size 16 the tile is 15
    // wide with a corner radius of 3.2, and the character is 9 pixels high (9.92 cut to a whole
    // number).
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(int(size * 0.62));
    f.setBold(true);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    return pixmap;
}

} // namespace

QIcon glyphIcon(const QString &glyph, const QColor &tile)
{
    // Disabled, the same picture greyed: a grey tile as dark as the colour's own grey would be,
    // kept within mid greys, and the character in a light grey on it, so it stays legible.
    const int grey = 140 + qGray(tile.rgb()) / 6;
    // qGray() runs from 0 to 255, so the tile's grey runs from 140 for black to 182 for white.
    const QColor greyTile(grey, grey, grey);
    const QColor greyInk(236, 236, 236);
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        icon.addPixmap(glyphPixmap(size, glyph, tile, Qt::white), QIcon::Normal);
        icon.addPixmap(glyphPixmap(size, glyph, greyTile, greyInk), QIcon::Disabled);
    }
    return icon;
}

void applyOfficeStyle()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QStringList serif = {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")};
    const QStringList sans = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), serif);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), serif);
    QFont::insertSubstitutions(QStringLiteral("黑体"), sans);
    QFont::insertSubstitutions(QStringLiteral("SimHei"), sans);
    // Without this font the application keeps the font it already has.
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC"))) {
        QFont f(QStringLiteral("Noto Sans CJK SC"));
        f.setPointSize(10);
        QApplication::setFont(f);
    }
}

} // namespace ui
