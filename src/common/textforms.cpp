#include "common/textforms.h"

#include <QList>
#include <QStringView>
#include <algorithm>
#include <cmath>

namespace common::text {

QString fromFloat(double value)
{
    if (value == 0.0)
        return QStringLiteral("0"); // also for -0
    return QString::number(value, 'g', 15);
}

QString fromDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    // Four digits of year, as the reader wants them (years before 1000 are rare but storable).
    return QStringLiteral("%1/%2/%3").arg(date.year(), 4, 10, QLatin1Char('0')).arg(date.month()).arg(date.day());
}

QString fromBool(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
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
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<qint64> toInteger(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<bool> toBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (QStringLiteral("true").startsWith(t, Qt::CaseInsensitive))
        return true;
    if (QStringLiteral("false").startsWith(t, Qt::CaseInsensitive))
        return false;
    return std::nullopt;
}

namespace {

// The whole number of a part of a date: ASCII digits only, so that no sign, blank or other
// digit passes (QString::toInt takes "-999", "+3" and " 7").
std::optional<int> dateNumber(QStringView part, qsizetype minDigits, qsizetype maxDigits)
{
    if (part.size() < minDigits || part.size() > maxDigits)
        return std::nullopt;
    int n = 0;
    for (QChar c : part) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

} // namespace

std::optional<QDate> toDate(const QString &text)
{
    const QString t = text.trimmed();
    const QChar sep = t.contains(u'/') ? u'/' : u'-';
    const QList<QStringView> parts = QStringView(t).split(sep);
    if (parts.size() != 3)
        return std::nullopt;
    // yyyy/M/d takes one or two digits of month and day; yyyy-MM-dd exactly two.
    const qsizetype minDigits = sep == u'-' ? 2 : 1;
    const auto y = dateNumber(parts[0], 4, 4);
    const auto m = dateNumber(parts[1], minDigits, 2);
    const auto d = dateNumber(parts[2], minDigits, 2);
    if (!y || !m || !d)
        return std::nullopt;
    const QDate date(*y, *m, *d);
    if (!date.isValid())
        return std::nullopt;
    return date;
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

QString forMessage(const QString &text, qsizetype maxChars)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), maxChars) + 8);
    qsizetype shown = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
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
        if (pair)
            ++i;
        ++shown;
    }
    return out;
}

QString quoted(const QString &text, qsizetype maxChars)
{
    return QStringLiteral("“%1”").arg(forMessage(text, maxChars));
}

} // namespace common::text
