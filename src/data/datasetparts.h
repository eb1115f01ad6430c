#pragma once
// What the files of DataSet share (never included outside them): the page sizes and the count of
// each table's writes.

#include <QString>
#include <QVariant>

namespace data::datasetparts {

constexpr int kPageSize = 128;
constexpr int kMaxPages = 64;
constexpr int kMaxAnchors = 4096;

// How many writes of the program the table has seen (dataset.cpp).
quint64 writesOf(const QString &tableName);

// Whether two row identities (keys or the engine's row ids, as read) name the same row.
inline bool sameId(const QVariant &a, const QVariant &b)
{
    bool numericA = false, numericB = false;
    const qint64 x = a.toLongLong(&numericA), y = b.toLongLong(&numericB);
    return numericA && numericB ? x == y : a == b;
}

} // namespace data::datasetparts
