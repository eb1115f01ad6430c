#pragma once
// The byte limit of a line edit: what the operator types, pastes or commits through an input
// method is kept to a number of GB18030 bytes: a Chinese character of GBK counts two, a rare one
// beyond GBK (𠀀, most of Extension A and beyond) four.

class QLineEdit;
class QString;

namespace ui {

// Limits the edit (a line edit, or an editable combo box's) to maxBytes GB18030 bytes; 0 leaves it
// unlimited. Text that does not fit is cut, never inside a character: what was there stays and
// as much of the new part as fits goes in at the cursor. A value wider than the limit that is
// already in the box may be shortened but not lengthened.
void limitBytes(QLineEdit *edit, int maxBytes);

// Puts the text into the edit whole, as the program shows a stored value (which may be wider
// than the box lets the operator type), with the cursor at its start when `cursorAtStart`.
// The same as setText on an edit without a byte limit.
void setTextWhole(QLineEdit *edit, const QString &text, bool cursorAtStart = true);

} // namespace ui
