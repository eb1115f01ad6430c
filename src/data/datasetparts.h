#pragma once
// What the files of DataSet share (never included outside them): the count of each table's
// writes.

#include <QString>

namespace data::datasetparts {

// How many writes of the program the table has seen (dataset.cpp).
quint64 writesOf(const QString &tableName);

} // namespace data::datasetparts
