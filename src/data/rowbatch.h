#pragma once
// RowBatch: rows to be stored in a table, each value in its stored form as a plain value
// (integers, numbers, flags and dates as such, text as UTF-8 bytes in one buffer), so that a store
// of many rows binds them to the engine's statement, or writes them in the server's copy format,
// without a QVariant or QString per value.

#include "data/schema.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVector>

namespace data {

class RowBatch {
public:
    enum class Kind : quint8 { Null, Integer, Float, Boolean, Date, Text };
    struct Cell {
        union {
            qint64 integer = 0; // Integer; Boolean (0 or 1); Date (its Julian day)
            double number;      // Float
        };
        quint32 offset = 0;     // Text: its bytes in the batch's buffer
        quint32 size = 0;
        Kind kind = Kind::Null;
    };

    explicit RowBatch(int columns = 0) : m_columns(columns) {}

    int columns() const { return m_columns; }
    int rows() const { return m_columns == 0 ? 0 : int(m_cells.size() / m_columns); }
    bool isEmpty() const { return m_cells.isEmpty(); }
    // Drops the rows; the memory stays for the next ones.
    void clear();
    // Every value of the rows in their text as UTF-8, in bytes.
    qsizetype textBytes() const { return m_bytes.size(); }

    const Cell &cell(int row, int column) const { return m_cells[qsizetype(row) * m_columns + column]; }
    QByteArrayView text(const Cell &c) const { return QByteArrayView(m_bytes.constData() + c.offset, c.size); }
    // The value as DataSet::convert gives it: qint64, double, bool, QDate, QString, or null.
    QVariant value(const Cell &c) const;
    QVariant value(int row, int column) const { return value(cell(row, column)); }

    // --- filling ------------------------------------------------------------------------------
    // A new row at the end, every value null; the cells of the last row are then set.
    void addRow();
    // Drops the last row, and the text of its values.
    void dropLastRow();
    Cell &last(int column) { return m_cells[m_cells.size() - m_columns + column]; }
    void setNull(int column) { last(column) = Cell(); }
    void setInteger(int column, qint64 value) { set(column, Kind::Integer).integer = value; }
    void setFloat(int column, double value) { set(column, Kind::Float).number = value; }
    void setBoolean(int column, bool value) { set(column, Kind::Boolean).integer = value ? 1 : 0; }
    void setDate(int column, const QDate &value);
    void setText(int column, QStringView text);          // encoded as UTF-8
    void setText(int column, const char *utf8, qsizetype size);
    // A typed value as DataSet::convert gives it (or as DataSet::setValue keeps it), for a column
    // of that type; null for an invalid or null one.
    void setValue(int column, schema::Type type, const QVariant &value);

private:
    Cell &set(int column, Kind kind)
    {
        Cell &c = last(column);
        c.kind = kind;
        return c;
    }

    int m_columns = 0;
    QVector<Cell> m_cells;
    QByteArray m_bytes;
    qsizetype m_lastRowBytes = 0; // where the text of the last row starts
};

} // namespace data
