#pragma once
// The history of changes shown to an administrator: the entries of one row, one line per changed
// field in the words the grids show, and the rows taken out of their tables, each of which can be
// brought back.

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace data::history {
struct Entry;
}

namespace ui {

// One changed field of an entry: the column and its value before and after, each as the grids
// show the column ("是"/"否" for a flag, "3室2厅1卫" for 房型); "（空）" for no value, empty where
// the entry has no side (a row added has no before, one deleted no after).
struct FieldChange {
    QString field;
    QString before;
    QString after;
};
QList<FieldChange> fieldChanges(const data::history::Entry &entry);
// What a row taken out was, in a few words: a listing's 地点, a deal's listing, place and date, a
// customer's name and telephone, an article's title.
QString removedRowSummary(const data::history::Entry &entry);

// rowHistoryDialog: the entries of one row of a table, oldest first, read-only (historyEntries:
// 时间, 操作员, 工作站, 操作, 字段, 修改前, 修改后; one line per changed field, the entry's time,
// operator, desk and kind on its first line), closed by closeButton.
void showRowHistory(QWidget *parent, const QString &connection, const QString &table, const QString &key);

// A table whose removed rows the deleted rows dialog offers, and how one comes back.
struct RestorableTable {
    QString table;   // "house"
    QString caption; // "房源", as the choice of tables shows it
    // Brings the row back, in one transaction; DataError when it cannot.
    std::function<void(const QString &connection, qint64 key)> restore;
};
// The listings, customers and both article libraries, each brought back by data::history::restoreRow().
QList<RestorableTable> restorableTables();

struct RestoredRow {
    QString table;
    qint64 key = 0;
};

// deletedRowsDialog: the rows taken out of one of `tables` (deletedTable chooses which; deletedRows:
// 编号, 删除时间, 操作员, 工作站, 操作, 内容), newest first, starting with `first`; restoreButton
// brings the chosen one back after asking, closeButton closes. Returns the rows brought back.
QList<RestoredRow> showDeletedRows(QWidget *parent, const QString &connection, const QList<RestorableTable> &tables,
                                   const QString &first);

// deletedRows dialog over restorableTables(), starting with the listings (deletedListingsDialog).
// Returns the listings brought back.
QList<qint64> showDeletedListings(QWidget *parent, const QString &connection);

} // namespace ui
