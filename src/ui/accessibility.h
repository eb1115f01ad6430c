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

} // namespace ui
