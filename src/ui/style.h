#pragma once
// The program's look: the Chinese locale (short date yyyy/M/d) and fonts that carry Chinese.

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace ui {

// A tool bar picture drawn from one character on a coloured tile, so every button has a distinct,
// legible picture whatever icon theme the desktop has (or none).
QIcon glyphIcon(const QString &glyph, const QColor &tile);

// The faces tried, in this order, for an ideograph the Chinese faces lack (extensions B to H).
const QStringList &ideographFallbacks();

// Maps 宋体 and 黑体 (and SimSun, SimHei) onto the installed CJK faces, each with the ideograph
// fallbacks behind it, and gives the CJK faces themselves those fallbacks; once per program.
void installChineseFonts();

// Sets QLocale(Chinese, China) as default, installs the Chinese fonts and makes Noto Sans CJK SC
// the program's font.
void applyOfficeStyle();

} // namespace ui
