#pragma once
// DataSet: a table cursor (ordered by its key, or by a column the operator chose) or a read-only
// query over one connection, with the navigation, lookup, editing and column conversions the
// windows call. It never holds a large table in memory: counts come from the engine and rows are
// fetched in pages.

#include "common/dataerror.h"
#include "data/database.h"
#include "data/pagecache.h"
#include "data/querytext.h"
#include "data/schema.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QVariant>
#include <QVector>
#include <exception>
#include <functional>
#include <memory>

namespace data {

using common::DataError;

class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Insert, Edit };

    // A cursor over all columns of a table of the catalogue, in the order of its key.
    static std::unique_ptr<DataSet> table(const QString &connection, const QString &tableName);
    // A query; its SQL is set with setSql while closed, parameters are bound before open.
    static std::unique_ptr<DataSet> query(const QString &connection, const QString &sql = {});
    // The two above hand the caller the data set; a window that keeps one for its lifetime gives it
    // to itself with ownedBy() below.

    ~DataSet() override;

    bool isTable() const { return m_table != nullptr && m_text.isEmpty(); }
    const QString &connectionName() const { return m_connection; }
    const schema::Table *tableSchema() const { return m_table; }

    // --- query text and parameters ----------------------------------------------------------
    void setSql(const QString &sql);          // closes the data set; forgets parameter values
    const QString &sql() const { return m_text.sql(); }
    QStringList parameterNames() const { return m_text.parameterNames(); }
    QVariant parameterValue(const QString &name) const { return m_params.value(name); } // as bound
    void bindText(const QString &name, const QString &value);
    void bindInteger(const QString &name, qint64 value);
    void bindNumber(const QString &name, double value);
    void bindDate(const QString &name, const QDate &value);
    // A date given as its short-date text; DataError when it is none.
    void bindDateText(const QString &name, const QString &text);
    void bindText(int position, const QString &value); // 0-based, in order of first appearance
    void bindInteger(int position, qint64 value);
    void bindDate(int position, const QDate &value);

    // --- open and close -----------------------------------------------------------------------
    void open();
    // A data set that the program may never need is opened by its first use (a read, a move, a
    // write or its count) instead of at start. Only until it is first opened: a data set closed
    // afterwards stays closed.
    void setOpenOnFirstUse(bool openOnFirstUse) { m_openOnFirstUse = openOnFirstUse; }
    void close();
    // The row count of a query's next open, known already (counted on a worker's connection a
    // moment ago): that open reads its first page and takes this count instead of counting the
    // rows again. Forgotten by that open and by a new statement.
    void setCountHint(int rows) { m_countHint = rows; }
    bool isOpen() const { return m_state != State::Inactive; }
    // Re-reads count and rows, keeping the current position where possible.
    void refresh();
    State state() const { return m_state; }

    // --- shape --------------------------------------------------------------------------------
    int recordCount() const { openIfFirstUse(); return m_count; }
    bool isEmpty() const { return recordCount() == 0; }
    int columnCount() const { return int(m_columns.size()); }
    const QList<schema::Column> &columns() const { return m_columns; }
    int columnIndex(const QString &name) const; // -1 when absent
    const schema::Column &column(int index) const;

    // --- navigation ---------------------------------------------------------------------------
    // Current row, 0-based; -1 when the data set is empty or closed.
    int position() const { return m_pos; }
    void first();
    void last();
    void next();   // at the last row sets eof and stays
    void prior();  // at the first row sets bof and stays
    void moveTo(int row);
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool atFirst() const { return m_count == 0 || m_pos <= 0; }
    bool atLast() const { return m_count == 0 || m_pos >= m_count - 1; }

    // --- order ----------------------------------------------------------------------------------
    // Sorts the rows by the result column `column` on the engine, or gives the data set its own
    // order back (empty name). Ascending, empty values (nulls) come first and texts go in code
    // point order (the bytes of their UTF-8), the same on both engines; rows of equal values stand
    // in key order. Descending is that order exactly reversed. The record that was current stays
    // current where its key finds it (a table; a query whose result holds its table's key),
    // otherwise the first row is. The choice holds across close, open and a new statement, for as
    // long as the result has a column of that name. A row being edited is posted first.
    void sortBy(const QString &column, bool descending = false);
    // The column the rows are sorted by now: empty when none is chosen or the result lacks it.
    QString sortColumn() const;
    bool sortDescending() const { return m_sortDescending; }

    // --- lookups (tables) ---------------------------------------------------------------------
    // Find by primary key. Text is converted by the key column (empty text finds nothing);
    // found: the row becomes current and true; otherwise false and the row stays.
    bool findKey(const QString &keyText);
    bool findKey(qint64 key);
    // Key search on a column's index: the first row, in key order, whose column equals the value.
    bool findEqual(const QString &column, const QString &valueText);
    // Nearest: the first row in the column's order whose value is equal or sorts after it; when
    // every value sorts before it, the last in that order. False only on an empty table.
    bool findNearest(const QString &column, const QString &valueText);
    // The first row, in the cursor's order (its key, or the column it is sorted by and then its
    // key), that meets `condition`: an SQL condition on the table's columns, identifiers quoted,
    // its :name parameters bound from `values`. With `afterCurrent`, the first such row after the
    // current one. Found: the row becomes current and true; otherwise false and the row stays.
    bool findWhere(const QString &condition, const QHash<QString, QVariant> &values, bool afterCurrent = false);

    // --- editing (tables) ---------------------------------------------------------------------
    void append();          // a new empty row in insert state
    void edit();            // the current row into edit state; on an empty table: append()
    // The same for a row the operator loaded into a form earlier, at `loadedVersion` (rowVersion()
    // then; 0: as read now): its post is refused if the row has changed since.
    void edit(qint64 loadedVersion);
    // The row with that key (text converted by the key column) into edit state, for a form that
    // loaded it at `loadedVersion` (0: as it is now). The row is read from the database by its key,
    // whatever the rows read before hold or wherever they stand, and becomes the current row; its
    // post writes that row and, in a tracked table, only while it is still that version. False,
    // with nothing changed, when no row has the key (deleted meanwhile, here or elsewhere).
    bool editKey(const QString &keyText, qint64 loadedVersion = 0);
    bool editKey(qint64 key, qint64 loadedVersion = 0);
    // Stores the row; a required column left null is an error. A row of a tracked table is written
    // only while it is still the version that was loaded: when another program changed or deleted
    // it meanwhile, nothing is written, the row stays in edit state with the values given, the
    // newest version becomes the one loaded (a post again writes over it knowingly) and
    // ConflictError (conflicterror.h) says who changed it and when; the other rows are read afresh
    // once the row is no longer being edited. Every row stored in a tracked table is written to the
    // history (history.h) in the same transaction. A changed row that holds the values it was
    // loaded with is not written at all: its version stays, and the history has nothing to record.
    void post();
    // `rows` rows were stored in the table by a TableAppender, whose finish() has just told every
    // data set of the table, the last of them `lastId` (its given key, or the engine's row id; for
    // an automatic key the last row is the newest): counts them and makes that row current at once,
    // as a post does, instead of re-reading at the next turn of the event loop. A row being edited
    // stays as it is (its post counts the rows afresh).
    void showAppended(int rows, const QVariant &lastId);
    void cancel();
    // Deletes the current row; in a tracked table only while it is still the version read, with
    // an entry in the history. Otherwise ConflictError, and the data set reads the newest rows.
    void remove();
    // The version of the current row as it was read (0 for a table without versions or no row).
    qint64 rowVersion() const;
    // What else changes with an edited row of this table cursor: called inside the transaction
    // that stores it, after the row is written and before it commits, with the row's values
    // before and after (in columns() order). A DataError from it stores nothing.
    using ChangeHook = std::function<void(const QVector<QVariant> &before, const QVector<QVariant> &after)>;
    void setChangeHook(ChangeHook hook) { m_changeHook = std::move(hook); }

    // --- column values ------------------------------------------------------------------------
    // Writes go through the column's own text conversion: empty text writes null; numbers and
    // dates are parsed; a text longer than its width, or without a GB18030 form, is refused.
    void setText(const QString &column, const QString &text);
    void setText(int index, const QString &text);
    void setBool(const QString &column, bool value);
    void setDate(const QString &column, const QDate &value);
    void setValue(const QString &column, const QVariant &value); // typed; null for invalid
    void setValue(int index, const QVariant &value);
    void clearValue(const QString &column);

    // Reads of the current row (or of the row being edited). Null reads as empty, 0, false.
    QString text(const QString &column) const;
    QString text(int index) const;
    qint64 integer(const QString &column) const;
    double number(const QString &column) const;
    bool boolean(const QString &column) const;
    QDate date(const QString &column) const;
    QVariant value(const QString &column) const;  // typed; invalid QVariant for null
    QVariant value(int index) const;
    bool isNull(const QString &column) const;

    // Every row of the open data set in order, in one pass of the engine and without paging, for
    // writing a whole result out. `visit` gets each row's typed values; returning false stops.
    void forEachRow(const std::function<bool(const QVector<QVariant> &values)> &visit) const;
    // The same rows in blocks of at most `rows` rows, each cell as the engine stored it (columns as
    // in columns()): for writing a whole result out without a QVariant for every value. `visit`
    // may keep the block (move it away).
    void forEachBlock(int rows, const std::function<bool(RowBlock &block)> &visit) const;

    // Any row, for grids: typed value and its display text.
    QVariant valueAt(int row, int index) const;
    QString textAt(int row, int index) const;
    static QString displayText(const schema::Column &column, const QVariant &value);

    // The value a text converts to in the column; DataError naming text and column otherwise.
    static QVariant convert(const schema::Column &column, const QString &text);

    // --- rows stored elsewhere ---------------------------------------------------------------
    // Every open table cursor of a table follows rows stored through any other data set of the
    // program: a write tells the others, which re-read their count and rows at the next turn of
    // the event loop (keeping their current row), or at once before a lookup needs positions.
    // Code that writes a table without a DataSet (a bulk statement) or rolls a write back calls
    // this after it; an empty name stands for every table.
    static void tableChanged(const QString &tableName);

    // --- views --------------------------------------------------------------------------------
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disabled > 0; }

Q_SIGNALS:
    void reset();           // opened, closed, re-read, or rows added or removed
    void currentChanged();  // the current row moved, or a value of it changed
    void stateChanged();

private:
    DataSet(const QString &connection, const schema::Table *table);

    using Row = PageCache::Row;

    db::Connection database() const;
    Dialect dialect() const;
    QString q(const QString &identifier) const;
    void requireOpen() const;
    void openIfFirstUse() const;
    void requireTable(const char *what) const;
    void requireEditing() const;
    const schema::Column *keyColumn() const; // null when the table has no key
    int indexOrThrow(const QString &column) const;

    bool versioned() const { return isTable() && m_table->tracked; }
    QString keyText(const QVariant &id) const;
    [[noreturn]] void refuse(const db::Connection &db, const QVariant &id, bool removing);

    // The steps of a post and a remove (datasetedit.cpp).
    class WriteScope;
    void requireValues() const;
    QStringList writtenColumns() const;
    int bindRow(db::Statement &statement) const;
    db::Statement &insertStatement(const db::Connection &db);
    db::Statement &updateStatement(const db::Connection &db);
    QVariant insertRow(const db::Connection &db);
    bool updateRow(const db::Connection &db);
    void readLoadedValues(const db::Connection &db);
    QList<int> changedColumns() const;
    void requireStillLoaded(const db::Connection &db);
    void writeUpdate(const db::Connection &db);
    void recordAdded(const db::Connection &db, const QVariant &id) const;
    void recordChanged(const db::Connection &db, const QList<int> &changed) const;
    void recordDeleted(const db::Connection &db, const Row &gone) const;
    void moveToStored(const QVariant &id, bool inserted, bool recounted);
    void showStored(const QVariant &id, bool inserted, bool wasStale);
    void recountAfterRemove();
    QString orderedSql(bool reversed = false) const;
    int sortIndex() const; // of the column sorted by in columns(), or -1
    QString pageOrder(bool reversed) const;
    QString fromAnchor(const QVariant &id, const QVariant &value, bool reversed, QVariantList *values) const;
    QString beforeInOrder(const QString &column, const QString &key, const QVariant &value, const QVariant &id,
                          QVariantList *values) const;
    QString afterInOrder(const QString &column, const QString &key, const QVariant &value, const QVariant &id,
                         QVariantList *values) const;
    QVariant sortStoreValue(const QVariant &value) const;
    void resolveColumns(const QList<db::ResultColumn> &result);
    QString selectList() const;
    QList<schema::Type> columnTypes() const;
    QString idExpression() const;
    int countRows();
    const Row *rowAt(int row) const;
    const PageCache::Page *pageAt(int row, int *offset) const;
    void fetchPage(int page) const;
    db::Rows exec(const QString &sql, const QVariantList &values) const;
    QVariantList boundValues() const;
    int positionOfId(const QVariant &id, QVariant *sortValue = nullptr);
    int positionInQuery(const QVariant &key);
    bool moveToId(const QVariant &id);
    void setCurrent(int row);

    void notifyReset();
    void notifyCurrent();

    bool isStale() const;
    void catchUp();         // re-reads when rows were stored elsewhere and no row is being edited
    void queueCatchUp();    // catchUp() at the next turn of the event loop
    void announceWrite();   // after a write of this data set: tells the others, stays current
    static void tell(const QString &tableName, const DataSet *writer);

    QString m_connection;
    const schema::Table *m_table = nullptr;
    QList<schema::Column> m_columns;

    QueryText m_text;           // of a query
    QString m_ordered;          // its statement in the order its pages are read in
    QHash<QString, QVariant> m_params;
    QString m_sortName;         // the column chosen to sort by, or empty
    bool m_sortDescending = false;

    State m_state = State::Inactive;
    int m_count = 0;
    int m_countHint = -1;
    int m_pos = -1;
    bool m_eof = true;
    bool m_bof = true;

    QVector<QVariant> m_buffer;
    QVariant m_editId;
    qint64 m_editVersion = 0;      // the version the row being edited was loaded at
    QVector<QVariant> m_before;    // its values as read, at version m_beforeVersion
    qint64 m_beforeVersion = 0;
    ChangeHook m_changeHook;

    // The rows read, by place, and (tables) the places of rows learnt from pages and lookups.
    mutable PageCache m_cache;
    mutable QString m_selectList;   // quoted column list of a table cursor
    mutable QString m_idExpression; // its key, or the engine's row id

    // Prepared on one opening of the connection (m_generation) and dropped with it.
    mutable std::unique_ptr<db::Statement> m_insert;
    mutable std::unique_ptr<db::Statement> m_update;
    mutable quint64 m_generation = 0;

    quint64 m_seenGeneration = 0;   // of the table's writes, when this data set last read it
    bool m_outdated = false;        // a refused write showed rows stored elsewhere not yet heard of
    bool m_catchUpQueued = false;
    bool m_openOnFirstUse = false;

    int m_disabled = 0;
    bool m_pendingReset = false;
    bool m_pendingCurrent = false;
};

// Gives the data set to `parent`, which deletes it with itself, and returns it for use: the one
// way a QObject takes a data set over (it is then in no unique_ptr any more).
inline DataSet *ownedBy(QObject *parent, std::unique_ptr<DataSet> dataSet)
{
    dataSet->setParent(parent);
    return dataSet.release();
}

// Holds the bound views of a data set still while it is rebuilt or filled: they are told once,
// when the guard goes, whatever way the block ends.
class ViewsSuspended {
public:
    explicit ViewsSuspended(DataSet &dataSet) : m_dataSet(dataSet) { m_dataSet.disableControls(); }
    ~ViewsSuspended() { m_dataSet.enableControls(); }
    ViewsSuspended(const ViewsSuspended &) = delete;
    ViewsSuspended &operator=(const ViewsSuspended &) = delete;

private:
    DataSet &m_dataSet;
};

} // namespace data
