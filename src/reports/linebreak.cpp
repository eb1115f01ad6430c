#include "reports/linebreak.h"

namespace reports {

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

QStringList breakLines(const FontSpec &font, const QString &text, double width)
{
    QStringList lines;
    qsizetype start = 0;
    const auto skipSpaces = [&] {
        while (start < text.size() && text.at(start) == u' ')
            ++start;
    };
    skipSpaces();
    while (start < text.size()) {
        qsizetype end = start + 1; // one character at least on every line
        qsizetype lastBreak = -1;  // the last place after `start` where the line may end
        for (; end < text.size(); ++end) {
            if (mayBreakBetween(text.at(end - 1), text.at(end)))
                lastBreak = end;
            // A space may stand past the end of a line: the line ends there, without it.
            if (text.at(end) != u' ' && measure(font, text.mid(start, end - start + 1)).width() > width)
                break;
        }
        if (end < text.size() && lastBreak > start)
            end = lastBreak; // else the word is longer than the line: split where it is full
        QString line = text.mid(start, end - start);
        while (line.endsWith(u' '))
            line.chop(1);
        lines << line;
        start = end;
        skipSpaces();
    }
    return lines;
}

} // namespace reports
