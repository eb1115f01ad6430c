#pragma once
// RowBlock: rows as plain cells, read from the engine or to be stored (see the class).

#include "data/schema.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVector>

namespace data {

// One row read by db::fetchRows: the row's identity (when asked for) and its typed values.
struct FetchedRow {
    QVariant id;
    QVector<QVariant> values;
};

// Rows as plain cells: integers, numbers, flags and dates as plain values, text as its UTF-8 bytes
// in one buffer, anything else as a converted value. The one cell container of the data layer,
// both ways: rows read (a page, a block of an export) become a QVariant or their shown text only
// when a cell is read, so a page costs little more than the engine's own stepping; rows to be
// stored (an import's batch, the demonstration data) are bound to the engine's statement, or
// written in the server's copy format, without a QVariant or QString per value.
class RowBlock {
public:
    explicit RowBlock(int columns = 0) { start(columns, false); }

    enum class Kind : quint8 { Null, Integer, Float, Boolean, Date, Text, Other };
    struct Cell {
        union {
            qint64 integer = 0; // Integer; Boolean (0 or 1); Date (its Julian day)
            double number;      // Float
        };
        quint32 offset = 0; // Text: into the byte buffer; Other: into the converted values
        quint32 size = 0;
        Kind kind = Kind::Null;
    };

    int size() const { return m_stride == 0 ? 0 : int(m_cells.size() / m_stride); }
    int rows() const { return size(); }
    bool isEmpty() const { return m_cells.isEmpty(); }
    int columns() const { return m_stride - (m_withId ? 1 : 0); }
    const Cell &cell(int row, int column) const { return m_cells[qsizetype(row) * m_stride + column + (m_withId ? 1 : 0)]; }
    QByteArrayView bytes(const Cell &c) const { return QByteArrayView(m_bytes.constData() + c.offset, c.size); }
    QByteArrayView text(const Cell &c) const { return bytes(c); }
    // Every value of the rows in their text as UTF-8, in bytes.
    qsizetype textBytes() const { return m_bytes.size(); }
    const QVariant &other(const Cell &c) const { return m_others[c.offset]; }
    // The value as DataSet::convert gives it: qint64, double, bool, QDate, QString, or null.
    QVariant value(const Cell &c) const;
    QVariant value(int row, int column) const { return value(cell(row, column)); }
    QVariant id(int row) const;
    FetchedRow row(int row) const;
    void reverse();
    // The rows of `other`, a block of the same columns, after these.
    void append(const RowBlock &other);

    // Filling, for the data layer's readers.
    void start(int columns, bool withId);
    // Filling in one piece: `rows` more rows of null cells, set in place (the pointer holds until
    // the block is filled again), and `size` more bytes of text to be written at `*into`, whose
    // offset the first of them has (a text cell of them is Text with its offset and size).
    Cell *addRows(int rows);
    quint32 addTextBytes(qsizetype size, char **into);
    void setOther(Cell &cell, QVariant value);
    Cell &add() { return m_cells.emplace_back(); }
    void addText(const char *bytes, int size);
    void addOther(QVariant value);

    // Filling row by row, for rows to be stored: a new row at the end, every value null, whose
    // cells are then set; the last row dropped again with its text; every row dropped, the
    // memory kept for the next ones.
    void addRow();
    void dropLastRow();
    void clear();
    Cell &last(int column) { return m_cells[m_cells.size() - m_stride + column + (m_withId ? 1 : 0)]; }
    void setNull(int column) { last(column) = Cell(); }
    void setInteger(int column, qint64 value) { set(column, Kind::Integer).integer = value; }
    void setFloat(int column, double value) { set(column, Kind::Float).number = value; }
    void setBoolean(int column, bool value) { set(column, Kind::Boolean).integer = value ? 1 : 0; }
    void setDate(int column, const QDate &value);
    void setText(int column, QStringView text); // encoded as UTF-8
    void setText(int column, const char *utf8, qsizetype size);
    // A typed value as DataSet::convert gives it (or as DataSet::setValue keeps it), for a column
    // of that type; null for an invalid or null one.
    void setValue(int column, schema::Type type, const QVariant &value);

private:
    Cell &set(int column, Kind kind)
    {
        Cell &c = last(column);
        c = Cell();
        c.kind = kind;
        return c;
    }

    int m_stride = 0;
    bool m_withId = false;
    QVector<Cell> m_cells;
    QByteArray m_bytes;
    QVector<QVariant> m_others;
    qsizetype m_lastRowBytes = 0; // where the text of the last row added by addRow() starts
};

} // namespace data
