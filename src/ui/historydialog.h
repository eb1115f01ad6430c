#pragma once
// The history of changes shown to an administrator: the entries of one row, and the deleted
// listings, each of which can be brought back.

#include <QList>
#include <QString>

class QWidget;

namespace ui {

// rowHistoryDialog: the entries of one row of a table, oldest first, read-only (historyEntries:
// 时间, 角色, 工作站, 操作, 改动), closed by closeButton.
void showRowHistory(QWidget *parent, const QString &connection, const QString &table, const QString &key);

// deletedListingsDialog: the deleted listings (deletedListings: 中介编号, 删除时间, 角色, 工作站,
// 地点), newest first; restoreButton brings the chosen one back after asking, closeButton closes.
// Returns the listings brought back.
QList<qint64> showDeletedListings(QWidget *parent, const QString &connection);

} // namespace ui
