#pragma once
// The statements of one table of the catalogue, for code that reads and writes a few rows by its
// columns (a listing's photos, the statistics): the callers name columns and values, and the
// statement is written here from the catalogue, its names quoted and each value bound as its
// column's type is stored on the connection's engine; rows are read back typed as the column's
// type gives them (integers as qint64, numbers as double, flags as bool, dates as QDate, text as
// QString, bytes as QByteArray, null as a null QVariant). DataError for a column the table does not
// have, and when the statement fails.

#include "data/database.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <utility>

namespace data::db {

// Which rows a statement reaches: those where every condition holds; every row without any.
class Where {
public:
    Where() = default;
    // The rows whose `column` holds `value`.
    Where(const QString &column, const QVariant &value) { equals(column, value); }

    Where &equals(const QString &column, const QVariant &value) { return add(column, Op::Equals, value); }
    Where &atLeast(const QString &column, const QVariant &value) { return add(column, Op::AtLeast, value); }
    Where &atMost(const QString &column, const QVariant &value) { return add(column, Op::AtMost, value); }
    Where &above(const QString &column, const QVariant &value) { return add(column, Op::Above, value); }
    // The number in `column` is nothing but the trace of rounding that sums of fractions leave
    // (less than a millionth either side of zero); a null is not.
    Where &nearZero(const QString &column) { return add(column, Op::NearZero, {}); }

private:
    friend class TableRows;
    enum class Op { Equals, AtLeast, AtMost, Above, NearZero };
    struct Term {
        QString column;
        Op op;
        QVariant value;
    };
    Where &add(const QString &column, Op op, const QVariant &value)
    {
        m_terms.append({column, op, value});
        return *this;
    }
    QList<Term> m_terms;
};

// A value read by TableRows::select: a column's value, or the number of bytes a blob column
// holds (without reading them).
struct Field {
    Field(const QString &column, bool bytes = false) : column(column), bytes(bytes) {} // NOLINT: a name stands for its column
    QString column;
    bool bytes;
};
inline Field bytesOf(const QString &column) { return Field(column, true); }

// A term of the order rows are read in: a column ascending (nulls first, on both engines) or
// descending; a term without a column is the order the rows were stored in.
struct Order {
    Order(const QString &column, bool descending = false) : column(column), descending(descending) {} // NOLINT: as Field
    QString column;
    bool descending;
};
inline Order descending(const QString &column) { return Order(column, true); }
// The order in which the rows were stored, for a table without a key (the engine's row identity,
// which is no column of the catalogue).
inline Order inInsertionOrder() { return Order(QString()); }

// Columns with their values, for an insert or an update.
using Values = QList<std::pair<QString, QVariant>>;

class TableRows {
public:
    // DataError when the catalogue has no such table.
    TableRows(const Connection &db, const QString &table);

    // The `fields` of the rows `where` reaches, in `order`, at most `limit` of them (all when
    // negative).
    QVector<QVector<QVariant>> select(const QList<Field> &fields, const Where &where = {}, const QList<Order> &order = {},
                                      int limit = -1) const;
    // The same rows handed to `visit` one at a time as they are read, not kept; returning false
    // stops the reading.
    void forEach(const QList<Field> &fields, const Where &where, const QList<Order> &order,
                 const std::function<bool(QVector<QVariant> &values)> &visit) const;
    // The same rows, each with its identity first (FetchedRow::id): the key, or for a table without
    // one the engine's row identity, which removeRow() takes.
    QVector<FetchedRow> selectWithId(const QList<Field> &fields, const Where &where = {}, const QList<Order> &order = {},
                                     int limit = -1) const;
    qint64 count(const Where &where = {}) const;
    void insert(const Values &values) const;
    // The rows changed.
    qint64 update(const Values &values, const Where &where) const;
    // Adds `amount` to the number in `column` of the rows `where` reaches (a null taken as 0); the
    // rows changed.
    qint64 addTo(const QString &column, const QVariant &amount, const Where &where) const;
    // The rows deleted.
    qint64 remove(const Where &where) const;
    // Deletes the row of that identity (as selectWithId gives it); the rows deleted.
    qint64 removeRow(const QVariant &id) const;

private:
    QString quoted(const QString &column) const;
    QVariant stored(const QString &column, const QVariant &value) const;
    QString condition(const Where &where, QVariantList &params) const;
    QString readStatement(const QList<Field> &fields, const Where &where, const QList<Order> &order, int limit, bool withId,
                          QVariantList &params, QList<schema::Type> &types) const;
    QString identity() const;

    Connection m_db;
    const schema::Table *m_table;
    Dialect m_dialect;
};

} // namespace data::db
