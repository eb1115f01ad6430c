#pragma once
// The lines of a listing file on their way into table `house`: read in batches, then split,
// decoded and converted, several batches at once on worker threads, before ListingImport stores
// them in file order.

#include "common/linereader.h"
#include "data/rowblock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

namespace listings {

// A line of an import file as read, split, decoded and converted ahead of storing it.
struct ReadLine {
    qint64 number = 0;
    QByteArray bytes;                  // without the line end; only its start when cut
    bool cut = false;                  // longer than any line can be: bytes holds its start
    int overlongField = 0;             // of a cut line: the field longer than any value, from 1
    int row = -1;                      // its row in the batch's rows, when every check passed
    // Of any other line, what storeLine checks and reports it by:
    std::optional<QStringList> values; // nothing when not valid GB18030
    QVector<QVariant> converted;       // the values through their columns' conversion
    int failedField = 0;               // first field its column cannot take, from 1
    QString failure;                   // the conversion's message for it
    QString failedText;                // the value as a message quotes it, when not as it reads
};

struct ReadBatch {
    QVector<ReadLine> lines;  // the lines that hold a ','
    data::RowBlock rows;      // the rows of the lines that passed every check, in line order
    QVector<int> rowLines;    // the line (in `lines`) of each row
    qint64 lastNumber = 0;    // number of the last line read
    bool atEnd = false;
    QString error;
};

// The next lines of the file after line `lastNumber`, as bytes: the lines that hold a ','. A line
// too long to be a listing ends the batch and the reading: the import stops there.
ReadBatch readLines(common::LineReader *reader, qint64 lastNumber);

} // namespace listings
