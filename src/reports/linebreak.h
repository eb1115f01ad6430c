#pragma once
// Where a printed line may end. Chinese text breaks between any two characters, except that no
// line starts with a closing mark (，。、；：？！）》” …) and none ends with an opening one
// (（《“ …); a run of Latin letters, digits and the marks between them (a telephone number, a
// price, "A-3") is one word, split only when it is longer than a whole line. A line may also end
// after a space, which is then dropped.

#include "reports/page.h"

#include <QString>
#include <QStringList>

namespace reports {

bool isClosingMark(QChar c);
bool isOpeningMark(QChar c);
// Whether a line may end between `before` and `after`, the characters either side of it.
bool mayBreakBetween(QChar before, QChar after);

// The lines of `text` no wider than `width` in that font, each broken at its last place that
// fits, a word longer than the line where the line is full.
QStringList breakLines(const FontSpec &font, const QString &text, double width);

} // namespace reports
