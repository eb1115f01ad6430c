#pragma once
// Keyboard entry: Enter moves the focus to the next enabled, visible tab stop; Enter on a
// focused button presses it; key filters for digits and decimals; the date picker.

#include <QDateEdit>
#include <QObject>

class QPushButton;

namespace ui {

// In the control (and in an editable combo box's line edit) Enter and Return move the focus on
// instead of doing anything else.
void enterMovesFocus(QWidget *control);

// Moves the focus from `from` to the next control in tab order that is a tab stop, enabled and
// visible, as the window's select-next-control step does.
void focusNextControl(QWidget *from);

// The program's rule for buttons, installed once on the running application: Enter and Return
// on a focused push or tool button press that button, in a dialog too (where Qt would press the
// dialog's default button instead) and outside dialogs (where Qt would do nothing). Check boxes
// and radio buttons keep Qt's own keys. Later calls change nothing.
void enterPressesFocusedButton();

// Enter and Return on the focused button press it, also outside dialogs.
void pressOnEnter(QPushButton *button);

// A form's command button: named for automation, its caption as accessible name, wide enough for
// a spaced two-character caption, pressed by Enter when focused.
QPushButton *commandButton(QWidget *parent, const char *objectName, const QString &caption);

enum class KeyFilter {
    Digits,   // '0'-'9' and control characters
    Decimal,  // '0'-'9', one '.', control characters
};
// Filters the characters typed into a line edit (or an editable combo box); pasted text passes.
// Enter moves the focus on.
void filterKeys(QWidget *control, KeyFilter filter);

// A date picker: date only, short date format yyyy/M/d, drop-down calendar.
class DatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);
};

} // namespace ui
