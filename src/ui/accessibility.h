#pragma once
// Labels as buddies, and accessible names from them, so screen readers and UI automation reach
// every input control by what it holds.

#include <QString>

class QLabel;
class QWidget;

namespace ui {

// The label becomes the control's buddy and the control's accessible name is the label's text
// without its trailing colon and blanks.
void labelFor(QLabel *label, QWidget *control);

// The caption text without its access key ("修改(&M)" -> "修改"), '&' marks, inner blanks and a trailing
// colon: "操  作  员：" -> "操作员".
QString accessibleText(const QString &caption);

// Menu titles and menu items, of the menu bar, of menus and of context menus, are named to screen
// readers by accessibleText() of their caption ("系统管理", not "系统管理(S)"), their access key
// told as their key ("Alt+S") where they have no shortcut. Installed once on the running
// application; later calls change nothing.
void nameMenuItemsByTheirCaption();

} // namespace ui
