#pragma once
// The program's look: the Chinese locale (short date yyyy/M/d) and fonts that carry Chinese.

#include <QColor>
#include <QIcon>
#include <QString>

namespace ui {

// A tool bar picture drawn from one character on a coloured tile, so every button has a distinct,
// legible picture whatever icon theme the desktop has (or none).
QIcon glyphIcon(const QString &glyph, const QColor &tile);

// Sets QLocale(Chinese, China) as default and maps 宋体 and 黑体 onto the installed CJK fonts.
void applyOfficeStyle();

} // namespace ui
