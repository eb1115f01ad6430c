#pragma once
// TableAppender: many new rows into one table of the catalogue, each given in its stored form, as
// the import, the demonstration data and the deal recording store them. It holds no rows and no
// cursor: the table's data sets learn of the rows through DataSet::tableChanged when finish() runs.
// Rows of a tracked table get one entry in the history for each call of append(): how many rows
// and the range of their keys, in the caller's transaction.

#include "common/dataerror.h"
#include "data/database.h"
#include "data/rowblock.h"
#include "data/schema.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <exception>
#include <memory>

namespace data {

using common::DataError;

// A block of a table's rows may carry the values of the table's derived columns (schema::Derived)
// in cells after the table's own: a block of blockColumns() columns, whose rows each get them from
// deriveLastRow() once their other cells are set, where the rows are made (an import's workers
// compute them while they read the lines). For a block of the table's columns only, the appender
// computes them itself.
int blockColumns(const schema::Table &table);
void deriveLastRow(const schema::Table &table, RowBlock &rows);

class TableAppender {
public:
    TableAppender(const QString &connection, const QString &tableName);
    ~TableAppender();
    TableAppender(const TableAppender &) = delete;
    TableAppender &operator=(const TableAppender &) = delete;

    const schema::Table &table() const { return *m_table; }

    // Stores a new row of values already in their stored form, one for each column as
    // DataSet::convert() gives them (the automatic key left null). A required column left null is
    // refused (DataError) before anything is stored, as a data set's post refuses it.
    void append(const QVector<QVariant> &values);
    // The same for every row of a batch, one value per column (the automatic key left null) and
    // may be the derived columns' values after them (blockColumns()), in order, with the same check of required columns. A row the database does not take (or that
    // lacks a required value) ends the call with a RefusedRow naming it; the rows before it are
    // stored, those after it are not. Where the engine takes many rows at once (the server's COPY)
    // they go together, and a batch it refuses is stored again row by row, so that the refused row
    // is found and refused as its own insert is. With a range, only the rows from `from` up to
    // `to` (not included); a RefusedRow names its row by its index in the batch.
    void append(const RowBlock &rows) { append(rows, 0, rows.rows()); }
    void append(const RowBlock &rows, int from, int to);

    // Rows stored since the last finish(), and the identity of the last of them: its given key,
    // or the engine's row id of a table without a key; nothing for an automatic key.
    int appended() const { return m_appended; }
    const QVariant &lastId() const { return m_lastId; }

    // Tells the table's open data sets that rows were stored (DataSet::tableChanged), once for
    // all the rows since the last finish(); run it when a batch is stored. Returns how many rows
    // that was (0: nothing told). lastId() stays that of the last row stored; a data set that
    // should show the new rows at once is given both (DataSet::showAppended).
    int finish();

    // For a bulk load, inside the caller's transaction: drops the table's secondary indexes but the
    // one of its key alone, whose entries the new rows only extend, and what keeps its text
    // indexes, so that the rows go in without index work at scattered places; buildIndexes()
    // makes them again, each once over all rows (the text indexes filled anew),
    // from the definitions the engine had, so that the table ends as row-by-row appends leave it.
    // The transaction keeps both together: a rollback, or an import killed on the way, leaves the
    // indexes in place. DataError on failure.
    void dropIndexes();
    void buildIndexes();
    bool indexesDropped() const { return !m_droppedIndexes.isEmpty(); }
    // The transaction of dropIndexes() was rolled back: the indexes are there again.
    void indexesRestored() { m_droppedIndexes.clear(); }

private:
    db::Connection database();
    db::Statement &insertStatement(const db::Connection &db);
    const schema::Column *givenKey() const;
    template <typename Bind> // void bind(db::Statement &, int slot, int column)
    QVariant storeRow(db::Connection &db, const Bind &bind);
    void storeBatchRow(db::Connection &db, const RowBlock &rows, int row);
    bool copyBatchRows(const db::Connection &db, const RowBlock &rows, int from, int to);
    void storeBatch(db::Connection &db, const RowBlock &rows, int from, int complete, bool copies);
    void appendComplete(const RowBlock &rows, int from, int to);
    void counted(int rows, QVariant lastId);
    qint64 largestKey(const db::Connection &db) const;
    template <typename Store> // void store()
    void recorded(db::Connection &db, const Store &store);

    QString m_connection;
    const schema::Table *m_table;
    const QList<schema::Column> &m_columns;

    // Prepared on one opening of the connection (m_generation) and dropped with it.
    std::unique_ptr<db::Statement> m_insert;
    quint64 m_generation = 0;
    QByteArray m_copyStatement; // COPY of the table's columns but its automatic key, and the
    QVector<int> m_copyColumns; // columns it names
    QByteArray m_copyText;      // the lines of the rows being copied

    int m_appended = 0;
    QVariant m_lastId;
    QStringList m_droppedIndexes; // the definitions of the indexes dropIndexes() dropped
};

// A row of TableAppender::append that was not stored: which one (its index in the batch), and what
// was thrown for it (a DatabaseError of the engine, or a DataError), whose message this one carries.
class RefusedRow : public DataError {
public:
    RefusedRow(int row, std::exception_ptr cause, const QString &message)
        : DataError(message), m_row(row), m_cause(std::move(cause)) {}
    int row() const { return m_row; }
    std::exception_ptr cause() const { return m_cause; }
    // Throws what was thrown for the row.
    [[noreturn]] void rethrowCause() const { std::rethrow_exception(m_cause); }

private:
    int m_row;
    std::exception_ptr m_cause;
};

} // namespace data
