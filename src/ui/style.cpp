#include "ui/style.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QPainter>
#include <QPixmap>

namespace ui {

QIcon glyphIcon(const QString &glyph, const QColor &tile)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        QFont f(QStringLiteral("Noto Sans CJK SC"));
        f.setPixelSize(int(size * 0.62));
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
        p.end();
        icon.addPixmap(pixmap);
        QPixmap disabled = pixmap;
        {
            QPainter g(&disabled);
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            g.fillRect(disabled.rect(), QColor(170, 170, 170));
        }
        icon.addPixmap(disabled, QIcon::Disabled);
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
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC"))) {
        QFont f(QStringLiteral("Noto Sans CJK SC"));
        f.setPointSize(10);
        QApplication::setFont(f);
    }
}

} // namespace ui
