// RowBlock: rows read as plain cells, with their text in one buffer.

#include "data/rowblock.h"

#include <QStringEncoder>

#include <algorithm>

namespace data {

QVariant RowBlock::value(const Cell &c) const
{
    switch (c.kind) {
    case Kind::Null: return QVariant();
    case Kind::Integer: return c.integer;
    case Kind::Float: return c.number;
    case Kind::Boolean: return c.integer != 0;
    case Kind::Date: return QDate::fromJulianDay(c.integer);
    case Kind::Text: return QString::fromUtf8(bytes(c));
    case Kind::Other: return other(c);
    }
    return QVariant();
}

// In a block with ids the first cell of each row holds the id, and cell() steps over it; without
// ids the result is an invalid QVariant.
QVariant RowBlock::id(int row) const
{
    return m_withId ? value(m_cells[qsizetype(row) * m_stride]) : QVariant();
}

FetchedRow RowBlock::row(int row) const
{
    FetchedRow r;
    r.id = id(row);
    const int n = columns();
    r.values.resize(n);
    for (int c = 0; c < n; ++c)
        r.values[c] = value(row, c);
    return r;
}

void RowBlock::reverse()
{
    const int rows = size();
    // Only cells move, since their offsets into the text and the converted values hold wherever a
    // cell lies. Of five rows, 0 swaps with 4 and 1 with 3, and row 2 stays.
    for (int a = 0, b = rows - 1; a < b; ++a, --b)
        std::swap_ranges(m_cells.begin() + qsizetype(a) * m_stride, m_cells.begin() + qsizetype(a + 1) * m_stride,
                         m_cells.begin() + qsizetype(b) * m_stride);
}

void RowBlock::append(const RowBlock &other)
{
    // Both sizes are taken before anything is joined, as they are the shift for the added cells:
    // with 10 bytes here, a text cell at offset 4 in `other` ends at 14. Kind::Other cells shift
    // by the count of converted values instead.
    const auto bytes = quint32(m_bytes.size());
    const auto others = quint32(m_others.size());
    const qsizetype from = m_cells.size();
    m_bytes += other.m_bytes;
    m_others += other.m_others;
    m_cells += other.m_cells;
    for (qsizetype i = from; i < m_cells.size(); ++i) {
        Cell &c = m_cells[i];
        if (c.kind == Kind::Text)
            c.offset += bytes;
        else if (c.kind == Kind::Other)
            c.offset += others;
    }
}

void RowBlock::start(int columns, bool withId)
{
    m_withId = withId;
    m_stride = columns + (withId ? 1 : 0);
    m_cells.clear();
    m_bytes.clear();
    m_others.clear();
    m_lastRowBytes = 0;
}

void RowBlock::clear()
{
    m_cells.resize(0);
    // resize(0) keeps the buffer's allocation, which QByteArray::clear() would release. The column
    // layout from start() stays too.
    m_bytes.resize(0);
    m_others.resize(0);
    m_lastRowBytes = 0;
}

RowBlock::Cell *RowBlock::addRows(int rows)
{
    const qsizetype at = m_cells.size();
    m_cells.resize(at + qsizetype(rows) * m_stride);
    return m_cells.data() + at;
}

// The new bytes are uninitialised, so the caller must write all `size` of them, and do so before
// more text is added, since growing the buffer can move it.
quint32 RowBlock::addTextBytes(qsizetype size, char **into)
{
    const qsizetype at = m_bytes.size();
    m_bytes.resize(at + size);
    *into = m_bytes.data() + at;
    return quint32(at);
}

void RowBlock::setOther(Cell &c, QVariant value)
{
    c.kind = Kind::Other;
    // For this kind the offset is an index into m_others, not a byte position.
    c.offset = quint32(m_others.size());
    m_others.append(std::move(value));
}

// Fills cell by cell: a row is complete after m_stride cells, its id first where the block has
// ids.
void RowBlock::addText(const char *text, int size)
{
    Cell &c = add();
    c.kind = Kind::Text;
    c.offset = quint32(m_bytes.size());
    c.size = quint32(size);
    m_bytes.append(text, size);
}

void RowBlock::addOther(QVariant value)
{
    Cell &c = add();
    c.kind = Kind::Other;
    c.offset = quint32(m_others.size());
    m_others.append(std::move(value));
}

void RowBlock::addRow()
{
    m_cells.resize(m_cells.size() + m_stride);
    // Marks where the new row's text will begin. One mark is kept, so dropLastRow() can undo just
    // the latest addRow().
    m_lastRowBytes = m_bytes.size();
}

void RowBlock::dropLastRow()
{
    m_cells.resize(m_cells.size() - m_stride);
    m_bytes.resize(m_lastRowBytes);
}

void RowBlock::setDate(int column, const QDate &value)
{
    if (!value.isValid()) {
        setNull(column);
        return;
    }
    set(column, Kind::Date).integer = value.toJulianDay();
}

void RowBlock::setText(int column, QStringView text)
{
    const qsizetype at = m_bytes.size();
    // A UTF-16 unit takes at most three bytes in UTF-8, so this is room enough, and the surplus is
    // cut off after encoding: "abc" gets nine bytes and keeps three.
    m_bytes.resize(at + text.size() * 3);
    QStringEncoder encoder(QStringConverter::Utf8);
    char *end = encoder.appendToBuffer(m_bytes.data() + at, text);
    m_bytes.resize(end - m_bytes.constData());
    Cell &c = set(column, Kind::Text);
    c.offset = quint32(at);
    c.size = quint32(m_bytes.size() - at);
}

void RowBlock::setText(int column, const char *utf8, qsizetype size)
{
    Cell &c = set(column, Kind::Text);
    c.offset = quint32(m_bytes.size());
    c.size = quint32(size);
    m_bytes.append(utf8, size);
}

void RowBlock::setValue(int column, schema::Type type, const QVariant &value)
{
    using schema::Type;
    // Tested before the conversions below, which would turn a null into 0, false or an empty text.
    if (!value.isValid() || value.isNull()) {
        setNull(column);
        return;
    }
    switch (type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt: setInteger(column, value.toLongLong()); return;
    case Type::Float: setFloat(column, value.toDouble()); return;
    case Type::Boolean: setBoolean(column, value.toBool()); return;
    case Type::Date: setDate(column, value.toDate()); return;
    case Type::Text:
    case Type::Memo:
        if (value.typeId() == QMetaType::QString)
            setText(column, *static_cast<const QString *>(value.constData()));
        else
            setText(column, value.toString());
        return;
    case Type::Blob: setOther(set(column, Kind::Other), value.toByteArray()); return;
    }
}

} // namespace data
