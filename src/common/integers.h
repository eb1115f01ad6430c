#pragma once
// The whole numbers that the columns of 16 and 32 bits hold, for every check of such a value.

#include <QtGlobal>
#include <limits>

namespace common {

struct IntegerRange {
    qint64 lowest;
    qint64 highest;
    constexpr bool holds(qint64 n) const { return n >= lowest && n <= highest; }
};

inline constexpr IntegerRange kSmallIntRange{-32768, 32767};
inline constexpr IntegerRange kIntegerRange{std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};

// Of a column of 16 bits or of 32.
constexpr IntegerRange integerRange(bool sixteenBits)
{
    return sixteenBits ? kSmallIntRange : kIntegerRange;
}

} // namespace common
