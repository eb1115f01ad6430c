#pragma once
// The program's look: the Chinese locale (short date yyyy/M/d) and fonts that carry Chinese.

namespace ui {

// Sets QLocale(Chinese, China) as default and maps 宋体 and 黑体 onto the installed CJK fonts.
void applyOfficeStyle();

} // namespace ui
