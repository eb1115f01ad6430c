#include "common/textforms.h"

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
    return QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day());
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

std::optional<QDate> toDate(const QString &text)
{
    const QString t = text.trimmed();
    const QChar sep = t.contains(u'/') ? u'/' : u'-';
    const QStringList parts = t.split(sep);
    if (parts.size() != 3)
        return std::nullopt;
    bool oky = false, okm = false, okd = false;
    const int y = parts[0].toInt(&oky);
    const int m = parts[1].toInt(&okm);
    const int d = parts[2].toInt(&okd);
    if (!oky || !okm || !okd || parts[0].size() != 4)
        return std::nullopt;
    if (sep == u'-' && (parts[1].size() != 2 || parts[2].size() != 2))
        return std::nullopt;
    const QDate date(y, m, d);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace common::text
