/*
 * Stores rows as one flat run of cells, row after row, with the text of them all end to end in a
 * shared byte buffer. A row is begun with addRow() before its cells are set, since the setters
 * write to the last row; a text cell holds just the offset and size of its bytes. value() goes the
 * other way, from a cell's kind to a QVariant.
 */
#include "data/rowbatch.h"

#include <QStringEncoder>

namespace data {

void RowBatch::clear()
{
    m_cells.resize(0);
    m_bytes.resize(0);
    m_lastRowBytes = 0;
}

QVariant RowBatch::value(const Cell &c) const
{
    switch (c.kind) {
    case Kind::Null: return QVariant();
    case Kind::Integer: return c.integer;
    case Kind::Float: return c.number;
    case Kind::Boolean: return c.integer != 0;
    case Kind::Date: return QDate::fromJulianDay(c.integer);
    case Kind::Text: return QString::fromUtf8(text(c));
    }
    return QVariant();
}

void RowBatch::addRow()
{
    m_cells.resize(m_cells.size() + m_columns);
    // Remembers where this row's text will begin, so that dropLastRow() can cut the buffer back to
    // here.
    m_lastRowBytes = m_bytes.size();
}

void RowBatch::dropLastRow()
{
    m_cells.resize(m_cells.size() - m_columns);
    m_bytes.resize(m_lastRowBytes);
}

void RowBatch::setDate(int column, const QDate &value)
{
    if (!value.isValid()) {
        setNull(column);
        return;
    }
    set(column, Kind::Date).integer = value.toJulianDay();
}

void RowBatch::setText(int column, QStringView text)
{
    const qsizetype at = m_bytes.size();
    // Room for the worst case: one UTF-16 unit gives at most three UTF-8 bytes, and a surrogate
    // pair four for its two units. The unused tail is cut off below: "é" reserves 3 bytes and
    // keeps 2.
    m_bytes.resize(at + text.size() * 3);
    QStringEncoder encoder(QStringConverter::Utf8);
    char *end = encoder.appendToBuffer(m_bytes.data() + at, text);
    m_bytes.resize(end - m_bytes.constData());
    Cell &c = set(column, Kind::Text);
    c.offset = quint32(at);
    c.size = quint32(m_bytes.size() - at);
}

void RowBatch::setText(int column, const char *utf8, qsizetype size)
{
    Cell &c = set(column, Kind::Text);
    c.offset = quint32(m_bytes.size());
    c.size = quint32(size);
    m_bytes.append(utf8, size);
}

void RowBatch::setValue(int column, schema::Type type, const QVariant &value)
{
    using schema::Type;
    // Checked before the conversions, which would turn a null into 0, false or empty text.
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
    }
}

} // namespace data
