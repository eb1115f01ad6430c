// RowBlock: rows read as plain cells, with their text in one buffer.

#include "data/database.h"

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
    for (int a = 0, b = rows - 1; a < b; ++a, --b)
        std::swap_ranges(m_cells.begin() + qsizetype(a) * m_stride, m_cells.begin() + qsizetype(a + 1) * m_stride,
                         m_cells.begin() + qsizetype(b) * m_stride);
}

void RowBlock::start(int columns, bool withId)
{
    m_withId = withId;
    m_stride = columns + (withId ? 1 : 0);
    m_cells.clear();
    m_bytes.clear();
    m_others.clear();
}

RowBlock::Cell *RowBlock::addRows(int rows)
{
    const qsizetype at = m_cells.size();
    m_cells.resize(at + qsizetype(rows) * m_stride);
    return m_cells.data() + at;
}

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
    c.offset = quint32(m_others.size());
    m_others.append(std::move(value));
}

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

} // namespace data
