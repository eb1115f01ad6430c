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

const QStringList &ideographFallbacks()
{
    // Hanazono's two files have every unified ideograph through extension F but a handful;
    // BabelStone Han has the newest of the main block, those few, and part of G and H.
    static const QStringList faces = {QStringLiteral("HanaMinA"), QStringLiteral("HanaMinB"), QStringLiteral("BabelStone Han")};
    return faces;
}

void installChineseFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString serif = QStringLiteral("Noto Serif CJK SC");
    const QString sans = QStringLiteral("Noto Sans CJK SC");
    // Qt tries a family's substitutes behind it, but not the substitutes of a substitute: every
    // name a text may ask for carries the whole chain, the Chinese faces first and then the
    // fallbacks, so a rare ideograph takes the mainland form of Noto CJK where it has one.
    const QStringList serifChain = QStringList{serif, sans} + ideographFallbacks();
    const QStringList sansChain = QStringList{sans, QStringLiteral("WenQuanYi Micro Hei")} + ideographFallbacks();
    QFont::insertSubstitutions(QStringLiteral("宋体"), serifChain);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), serifChain);
    QFont::insertSubstitutions(QStringLiteral("黑体"), sansChain);
    QFont::insertSubstitutions(QStringLiteral("SimHei"), sansChain);
    QFont::insertSubstitutions(serif, serifChain.mid(1));
    QFont::insertSubstitutions(sans, sansChain.mid(1));
}

void applyOfficeStyle()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    installChineseFonts();
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC"))) {
        QFont f(QStringLiteral("Noto Sans CJK SC"));
        f.setPointSize(10);
        QApplication::setFont(f);
    }
}

} // namespace ui
