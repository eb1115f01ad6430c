#pragma once
// The text forms of numbers, dates and flags that screens, files and conversions share.
// Short date is yyyy/M/d; numbers are in general form with up to 15 significant digits.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace common::text {

// 85.5, 120, -3; no thousands separator, no trailing zeros.
QString fromFloat(double value);
QString fromDate(const QDate &date);         // 2004/3/7
QString fromBool(bool value);                // "True" / "False"
QString clock(const QDateTime &moment);      // 2004/3/7 09:05:01

// Parsers return nothing when the text is not of the form. Surrounding blanks are ignored.
std::optional<double> toFloat(const QString &text);
std::optional<qint64> toInteger(const QString &text);
// "True"/"False" in any letter case, or a leading part of either word ("t", "F").
std::optional<bool> toBool(const QString &text);
// yyyy/M/d, and yyyy-MM-dd as stored by the database.
std::optional<QDate> toDate(const QString &text);

} // namespace common::text
