#pragma once
// Where a line of Chinese text may end, on screen and on paper: between any two characters,
// except that no line starts with a closing mark (，。、；：？！）》” …) and none ends with an
// opening one (（《“ …); a run of Latin letters, digits and the marks between them (a telephone
// number, a price, "A-3") is one word; and a line may end after a space, which then goes.

#include <QChar>

namespace common::linebreak {

bool isClosingMark(QChar c);
bool isOpeningMark(QChar c);
// Whether a line may end between `before` and `after`, the characters either side of it.
bool mayBreakBetween(QChar before, QChar after);

} // namespace common::linebreak
