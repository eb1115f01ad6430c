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
// visible, as the window's select-next-control step does. Check boxes are passed over: Enter goes
// from box to box of what is typed, Tab and Space reach and set the check boxes.
void focusNextControl(QWidget *from);

// Puts the focus into the first control inside `container`, in tab order, that is a tab stop,
// enabled and visible, with its text selected (as Tab selects it); for a panel as it opens. The
// tabs of a tab widget are passed over for the first box of its page. Nothing when the container
// holds none.
void focusFirstControl(QWidget *container);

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
