#pragma once
// What the files of DataSet share (never included outside them): the page sizes and the count of
// each table's writes.

#include <QString>

namespace data::datasetparts {

constexpr int kPageSize = 128;
constexpr int kMaxPages = 64;
constexpr int kMaxAnchors = 4096;

// How many writes of the program the table has seen (dataset.cpp).
quint64 writesOf(const QString &tableName);

} // namespace data::datasetparts
