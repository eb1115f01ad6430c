#include "common/linebreak.h"

#include <QStringView>

namespace common::linebreak {

namespace {

// Letters, digits and the ASCII marks that stand inside a word of them ("0571-8888", "161.8",
// "12:30", "50%"); ASCII brackets open and close like the Chinese ones.
bool inWord(QChar c)
{
    return c.unicode() > 0x20 && c.unicode() < 0x7f && !isOpeningMark(c) && !isClosingMark(c);
}

} // namespace

bool isClosingMark(QChar c)
{
    return QStringView(u"，。、；：？！）》」』】〕〉”’％・·…—～)]}").contains(c);
}

bool isOpeningMark(QChar c)
{
    return QStringView(u"（《「『【〔〈“‘([{").contains(c);
}

bool mayBreakBetween(QChar before, QChar after)
{
    if (after == u' ')
        return false; // the space ends the line, and goes
    if (before == u' ')
        return true;
    if (isClosingMark(after) || isOpeningMark(before))
        return false;
    return !(inWord(before) && inWord(after));
}

} // namespace common::linebreak
