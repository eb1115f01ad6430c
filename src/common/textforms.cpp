#include "common/textforms.h"

#include <QList>
#include <QStringView>
#include <algorithm>
#include <string_view>
#include <charconv>
#include <cstring>
#include <cmath>

namespace common::text {

char *floatTo(double value, char *out)
{
    if (value == 0.0) {
        *out++ = '0'; // also for -0
        return out;
    }
    // A normal number whose shortest exact form has at most 15 significant digits is that form,
    // laid out as the general format lays it out (fixed for exponents -4..14, else d.ddde+XX);
    // rounding to 15 digits can then only give those digits back. Everything else (more digits,
    // where ties round differently, subnormals, infinities, NaN) goes the long way.
    if (std::isnormal(value)) {
        char shortest[40];
        // Without a precision, to_chars gives the fewest digits that read back as the same double:
        // 1234.5 becomes "1.2345e+03", so the digits are 12345 and the exponent is 3.
        const auto end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
        const char *e = static_cast<const char *>(std::memchr(shortest, 'e', size_t(end - shortest)));
        const bool negative = shortest[0] == '-';
        char digits[24];
        int n = 0;
        for (const char *p = shortest + (negative ? 1 : 0); p < e && n < 24; ++p)
            if (*p != '.')
                digits[n++] = *p;
        // 0.1 + 0.2 needs 17 digits (0.30000000000000004), so it skips this branch and the
        // 15-digit rounding below gives "0.3".
        if (e && n <= 15) {
            int exponent = 0;
            // Starts after the 'e' and the sign, which to_chars writes for positive exponents too.
            for (const char *p = e + 2; p < end; ++p)
                exponent = exponent * 10 + (*p - '0');
            if (e[1] == '-')
                exponent = -exponent;
            // The scientific text is already in the wanted layout: 1e15 stays "1e+15".
            if (exponent < -4 || exponent >= 15)
                return std::copy(shortest, end, out);
            char *o = out;
            if (negative)
                *o++ = '-';
            if (exponent < 0) {
                *o++ = '0';
                *o++ = '.';
                // One zero for each place between the point and the first digit: 0.00012 has
                // exponent -4 and gets three.
                for (int k = -1; k > exponent; --k)
                    *o++ = '0';
                for (int k = 0; k < n; ++k)
                    *o++ = digits[k];
            } else {
                // Places beyond the known digits are filled with zeros: 1500 has digits 15 and
                // exponent 3, so two zeros follow.
                for (int k = 0; k <= exponent; ++k)
                    *o++ = k < n ? digits[k] : '0';
                // The point is written only when digits are left for it, so a whole number has
                // none.
                if (n > exponent + 1) {
                    *o++ = '.';
                    for (int k = exponent + 1; k < n; ++k)
                        *o++ = digits[k];
                }
            }
            return o;
        }
    }
    const QByteArray general = QString::number(value, 'g', 15).toLatin1();
    return std::copy(general.cbegin(), general.cend(), out);
}

QString fromFloat(double value)
{
    char text[kFloatChars];
    return QString::fromLatin1(text, floatTo(value, text) - text);
}

// Writes year/month/day with no leading zeros in month and day, as in "2024/3/9". An invalid date
// writes nothing and returns `out` itself, which fromDate() turns into an empty string.
char *dateTo(const QDate &date, char *out)
{
    if (!date.isValid())
        return out;
    // Four digits of year, as the reader wants them (years before 1000 are rare but storable).
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    // The digit arithmetic below holds only for years of one to four digits.
    if (year < 1 || year > 9999) {
        const QByteArray text = QStringLiteral("%1/%2/%3").arg(year, 4, 10, QLatin1Char('0')).arg(month).arg(day).toLatin1();
        return std::copy(text.cbegin(), text.cend(), out);
    }
    char *o = out;
    *o++ = char('0' + year / 1000);
    *o++ = char('0' + year / 100 % 10);
    *o++ = char('0' + year / 10 % 10);
    *o++ = char('0' + year % 10);
    *o++ = '/';
    // A valid month is at most 12, so its tens digit can only be 1.
    if (month >= 10)
        *o++ = '1';
    *o++ = char('0' + month % 10);
    *o++ = '/';
    if (day >= 10)
        *o++ = char('0' + day / 10);
    *o++ = char('0' + day % 10);
    return o;
}

QString fromDate(const QDate &date)
{
    char text[kDateChars];
    return QString::fromLatin1(text, dateTo(date, text) - text);
}

QString fromBool(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

namespace {
const QString kRooms = QStringLiteral("室"), kHalls = QStringLiteral("厅"), kBaths = QStringLiteral("卫");
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
} // namespace

// Three ASCII digits are spelled out, "321" as "3室2厅1卫"; any other value comes back unchanged.
QString layoutText(const QString &stored)
{
    if (stored.size() != 3 || !std::all_of(stored.begin(), stored.end(), isDigit))
        return stored;
    return stored[0] + kRooms + stored[1] + kHalls + stored[2] + kBaths;
}

// The reverse of layoutText(): "3室2厅1卫" gives "321", blanks around it ignored. Text of another
// shape is returned as it came, untrimmed.
QString layoutCode(const QString &shown)
{
    const QString t = shown.trimmed();
    if (t.size() == 6 && isDigit(t[0]) && t[1] == kRooms[0] && isDigit(t[2]) && t[3] == kHalls[0] && isDigit(t[4])
        && t[5] == kBaths[0])
        return QString(t[0]) + t[2] + t[4];
    return shown;
}

QString flagText(bool value)
{
    return value ? QStringLiteral("是") : QStringLiteral("否");
}

std::optional<bool> toFlag(const QString &text)
{
    const QString t = text.trimmed();
    if (t == u"是")
        return true;
    if (t == u"否")
        return false;
    // The English words and their beginnings are accepted as well, as toBool() reads them.
    return toBool(t);
}

QString clock(const QDateTime &moment)
{
    return fromDate(moment.date()) + QLatin1Char(' ') + moment.time().toString(QStringLiteral("HH:mm:ss"));
}

std::optional<double> toFloat(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Plain decimal notation with an optional exponent; the C locale's '.' only.
    for (QChar c : t)
        if (!(c.isDigit() && c.unicode() < 0x80) && c != u'.' && c != u'-' && c != u'+' && c != u'e'
            && c != u'E')
            return std::nullopt;
    bool ok = false;
    // The filter above has kept out words such as "inf" and "nan"; the order of signs, point and
    // exponent is judged here, and a number too large for a double, such as "1e999", is refused.
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

namespace {

// The significant digits of a number's text: those of its mantissa from the first that is not 0
// to the last that is not 0 (trailing zeros before the point or after it change no digit kept).
int significantDigits(QStringView t)
{
    const qsizetype e = t.indexOf(u'e', 0, Qt::CaseInsensitive);
    QString digits;
    for (QChar c : e < 0 ? t : t.left(e))
        if (c.isDigit())
            digits += c;
    qsizetype first = 0, last = digits.size();
    while (first < last && digits[first] == u'0')
        ++first;
    while (last > first && digits[last - 1] == u'0')
        --last;
    return int(last - first);
}

QString rangeText()
{
    return QStringLiteral("数值应在正负 %1 以内").arg(fromFloat(kLargestFloat));
}

} // namespace

QString floatRefusal(const QString &text, double value, const QString &column)
{
    if (const QString size = floatRefusal(value, column); !size.isEmpty())
        return QStringLiteral("%1%2").arg(quoted(text), size);
    const int digits = significantDigits(QStringView(text).trimmed());
    if (digits > kFloatDigits)
        return QStringLiteral("%1有 %2 位有效数字，列%3只能准确保存 %4 位，存入后会变成 %5")
            .arg(quoted(text)).arg(digits).arg(quoted(column)).arg(kFloatDigits).arg(fromFloat(value));
    return {};
}

QString floatRefusal(double value, const QString &column)
{
    if (!std::isfinite(value) || std::abs(value) > kLargestFloat)
        return QStringLiteral("超出了列%1能准确保存的范围：%2").arg(quoted(column), rangeText());
    if (value != 0 && std::abs(value) < 1e-300)
        return QStringLiteral("太接近 0，列%1保存不了它的有效数字").arg(quoted(column));
    return {};
}

std::optional<qint64> toInteger(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Fails on a fraction and on a number beyond 64 bits; a narrower range is for the caller to
    // check.
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<bool> toBool(const QString &text)
{
    const QString t = text.trimmed();
    // Needed before the tests below: every string starts with the empty one, so a blank text would
    // read as true.
    if (t.isEmpty())
        return std::nullopt;
    // Any beginning of the word counts, in either case: "t", "TR" and "True" are all true.
    if (QStringLiteral("true").startsWith(t, Qt::CaseInsensitive))
        return true;
    if (QStringLiteral("false").startsWith(t, Qt::CaseInsensitive))
        return false;
    return std::nullopt;
}

namespace {

// The whole number of a part of a date: ASCII digits only, so that no sign, blank or other
// digit passes (QString::toInt takes "-999", "+3" and " 7").
std::optional<int> dateNumber(std::string_view part, size_t minDigits, size_t maxDigits)
{
    if (part.size() < minDigits || part.size() > maxDigits)
        return std::nullopt;
    // The callers allow at most four digits, so the sum cannot overflow.
    int n = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

// Reads a date of exactly three parts with one kind of separator: "2024/3/9" and "2024-03-09"
// pass, "2024-3-9" and "2024/03-09" do not. Blanks are not trimmed here; toDate() does that first.
std::optional<QDate> dateOf(std::string_view t)
{
    const char sep = t.find('/') != std::string_view::npos ? '/' : '-';
    const size_t a = t.find(sep);
    const size_t b = a == std::string_view::npos ? a : t.find(sep, a + 1);
    if (b == std::string_view::npos || t.find(sep, b + 1) != std::string_view::npos)
        return std::nullopt;
    // yyyy/M/d takes one or two digits of month and day; yyyy-MM-dd exactly two.
    const size_t minDigits = sep == '-' ? 2 : 1;
    const auto y = dateNumber(t.substr(0, a), 4, 4);
    const auto m = dateNumber(t.substr(a + 1, b - a - 1), minDigits, 2);
    const auto d = dateNumber(t.substr(b + 1), minDigits, 2);
    if (!y || !m || !d)
        return std::nullopt;
    // The parts may be well formed and still name no day, as in 2023/2/30.
    const QDate date(*y, *m, *d);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDate> toDate(const QString &text)
{
    // A character beyond Latin-1 becomes '?', which no date holds.
    const QByteArray t = text.trimmed().toLatin1();
    return dateOf(std::string_view(t.constData(), size_t(t.size())));
}

namespace {

void appendEscape(QString &out, char32_t code)
{
    switch (code) {
    case u'\n': out += QLatin1String("\\n"); return;
    case u'\r': out += QLatin1String("\\r"); return;
    case u'\t': out += QLatin1String("\\t"); return;
    default: break;
    }
    const QString hex = QString::number(uint(code), 16).toUpper();
    if (code < 0x100)
        out += QLatin1String("\\x") + hex.rightJustified(2, u'0');
    else
        out += QLatin1String("\\u") + hex.rightJustified(4, u'0');
}

// Characters that a message must not carry as they are: controls (C0, DEL, C1), format
// characters such as direction overrides and zero-width marks, line and paragraph separators,
// unpaired surrogates and the noncharacters.
bool needsEscape(char32_t code)
{
    if (code < 0x20 || (code >= 0x7F && code < 0xA0))
        return true;
    // A proper pair was already joined by forMessage(), so a surrogate that arrives here stands
    // alone.
    if (code >= 0xD800 && code <= 0xDFFF)
        return true;
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return QChar::isNonCharacter(code);
    }
}

} // namespace

// The limit counts characters of the source: a surrogate pair or an escape counts as one, so the
// result can be longer than maxChars.
QString forMessage(const QString &text, qsizetype maxChars)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), maxChars) + 8);
    qsizetype shown = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Tested only while text remains, so the mark appears just when something is left out:
        // with a limit of 2, "abc" gives "ab…" but "ab" stays whole.
        if (shown == maxChars) {
            out += QChar(0x2026); // …
            return out;
        }
        char32_t code = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair)
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        if (needsEscape(code)) {
            appendEscape(out, code);
        } else {
            out += text.at(i);
            if (pair)
                out += text.at(i + 1);
        }
        // Steps over the second half of the pair, which was handled with the first.
        if (pair)
            ++i;
        ++shown;
    }
    return out;
}

// The quotation marks come on top of maxChars.
QString quoted(const QString &text, qsizetype maxChars)
{
    return QStringLiteral("“%1”").arg(forMessage(text, maxChars));
}

} // namespace common::text
