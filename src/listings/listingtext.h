#pragma once
// The listing text line: one listing as 44 comma-terminated GB18030 values, and reading such a line back.

#include "data/database.h"
#include "data/schema.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

namespace data {
class DataSet;
}

namespace listings {

// The listing columns a line carries, in field order (field k is element k - 1): the catalogue's
// listing columns after the key.
const QList<const data::schema::Column *> &lineColumns();

// Values in a line: one per listing column after the key (44).
inline int lineFieldCount()
{
    return int(lineColumns().size());
}

// The text a value is written as: the column's own text form, null as nothing. A ',' in a text
// value becomes the full-width '，' and a line break a blank, since the format has no quoting;
// *changed tells whether that happened.
QString fieldText(const data::schema::Column &column, const QVariant &value, bool *changed = nullptr);

// The GB18030 bytes of a line, CR LF included, from the typed values of the fields in field order.
// Adds the number of values changed by fieldText to *changed. DataError naming the column when a
// text has no GB18030 form (a lone surrogate).
QByteArray writeLine(const QVector<QVariant> &values, int *changed = nullptr);
// The same for the current row of a data set that holds the listing columns (by name).
QByteArray writeLine(const data::DataSet &row, int *changed = nullptr);
// The same appended to `out` for row `row` of a block of rows as the engine stored them, whose
// column fieldAt[k] holds field k + 1 (data::DataSet::forEachBlock): the values in their plain
// stored forms are written straight from their cells, without a QVariant or QString each.
void appendLine(QByteArray &out, const data::RowBlock &block, int row, const QVector<int> &fieldAt, int *changed = nullptr);

// The values of a line given without its line end: the text before each ',' is a value, at most
// lineFieldCount() of them; what follows the last ',' taken is ignored, except that the last value
// needs no ',' after it (the text after the 43rd ',' is the 44th value). A line without ',' has
// none.
// Nothing when the part read is not valid GB18030, or reads as UTF-8 text beyond ASCII (a file
// saved in UTF-8 is often well-formed GB18030 by chance, and would otherwise be stored garbled).
std::optional<QStringList> readLine(const QByteArray &line);

// True when the bytes are well-formed UTF-8 holding at least one character beyond ASCII: such a
// line is refused as a file saved in UTF-8.
bool readsAsUtf8(QByteArrayView bytes);

// A file name quoted for a message: whole as a path goes, control characters as escapes.
QString quotedFile(const QString &fileName);

// The first field (counted from 1) that readLine refuses as not GB18030, or 0 when there is none.
int undecodableField(const QByteArray &line);

// The most bytes field k (from 1) of a line can take: far more than its column stores, so that
// any value that the column takes, blanks around numbers included, fits.
qsizetype fieldByteLimit(int field);
// The most bytes a line can take without its line end: every field at its limit, and the commas.
// A longer line need not be read whole: its start decides.
qsizetype lineByteLimit();
// For the first lineByteLimit() bytes of a longer line: the first field (from 1) longer than its
// limit, or 0 when those bytes hold all lineFieldCount() values and their commas (what follows them
// is ignored).
int overlongField(const QByteArray &start);

// The bytes of field k (from 1) of a line, as they stand.
QByteArray fieldBytes(const QByteArray &line, int field);

} // namespace listings
