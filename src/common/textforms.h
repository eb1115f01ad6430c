#pragma once
// The text forms of numbers, dates and flags that screens, files and conversions share.
// Short date is yyyy/M/d; numbers are in general form with up to 15 significant digits.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>

namespace common::text {

// 85.5, 120, -3; no thousands separator, no trailing zeros.
QString fromFloat(double value);
QString fromDate(const QDate &date);         // 2004/3/7
QString fromBool(bool value);                // "True" / "False"
QString clock(const QDateTime &moment);      // 2004/3/7 09:05:01

// How the operator reads a room layout and a flag on screen and on paper; the stored forms stay.
// 房型 holds the counts of rooms, halls and bathrooms joined ("421"): that reads "4室2厅1卫". Any
// other text (already in words, or counts that cannot be told apart, as "1021") reads as stored.
QString layoutText(const QString &stored);
// The stored form of a layout typed as it reads ("4室2厅1卫" is "421"); other text unchanged.
QString layoutCode(const QString &shown);
QString flagText(bool value);                // "是" / "否"
// "是" / "否", and the stored forms that toBool reads.
std::optional<bool> toFlag(const QString &text);

// The same forms as Latin-1 bytes written at `out`, for writers that fill a byte buffer: the end of
// what was written. `out` has room for kFloatChars, kDateChars.
constexpr int kFloatChars = 40;
constexpr int kDateChars = 40;
char *floatTo(double value, char *out);
char *dateTo(const QDate &date, char *out);

// Parsers return nothing when the text is not of the form. Surrounding blanks are ignored.
std::optional<double> toFloat(const QString &text);

// What a float column keeps exactly: numbers of at most kFloatDigits significant digits within
// ±kLargestFloat, which its general form (fromFloat) gives back digit for digit.
constexpr int kFloatDigits = 15;
constexpr double kLargestFloat = 999999999999999.0;
// Why a float column `column` cannot keep the number of `text` (one that toFloat takes) as typed:
// more significant digits than it keeps, or a size beyond its range (also a number so near 0
// that it would lose digits); empty when it keeps it exactly. `value` is the number's value.
QString floatRefusal(const QString &text, double value, const QString &column);
// The same of a number given as a value: only its size can be beyond the column.
QString floatRefusal(double value, const QString &column);
std::optional<qint64> toInteger(const QString &text);
// "True"/"False" in any letter case, or a leading part of either word ("t", "F").
std::optional<bool> toBool(const QString &text);
// yyyy/M/d, and yyyy-MM-dd as stored by the database: digits only, the year in four of them.
std::optional<QDate> toDate(const QString &text);
// The same of ASCII text as it is, for readers of bytes: no blanks around it.
std::optional<QDate> dateOf(std::string_view text);

// A value as a message may quote it: at most the first `maxChars` characters, with "…" after a
// cut, and control and other invisible characters (NUL, ESC, line breaks, direction marks) as
// visible escapes such as \x1B, \n and \u202E, so that a message stays short and a terminal or
// a message box shows exactly what it says.
QString forMessage(const QString &text, qsizetype maxChars = 40);
// The same in Chinese quotation marks: “…”. File names take a larger `maxChars`.
QString quoted(const QString &text, qsizetype maxChars = 40);

} // namespace common::text
