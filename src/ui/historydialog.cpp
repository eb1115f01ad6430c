/*
 * Builds two modal dialogs over the recorded history entries: one lists the changes of a single
 * row, the other lists deleted listings and restores them. Both take their table and close button
 * from the same helpers and fill the table row by row. In the restore dialog the table and the
 * entry list are refilled together, so a table row number is also an index into that list; sorting
 * the table alone would break this.
 */
#include "ui/historydialog.h"

#include "data/conflicterror.h"
#include "data/history.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

// The headers set the column count, so the cells passed to addRow must follow their order.
QTableWidget *entryTable(QWidget *parent, const char *name, const QString &accessibleName, const QStringList &headers)
{
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setAccessibleName(accessibleName);
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setWordWrap(true);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

void addRow(QTableWidget *t, const QStringList &cells)
{
    const int row = t->rowCount();
    t->insertRow(row);
    for (int k = 0; k < cells.size(); ++k)
        t->setItem(row, k, new QTableWidgetItem(cells[k]));
}

QString entryTime(const QString &iso)
{
    return data::history::shownTime(iso);
}

// Returns the button so that the caller can decide whether it is the default one.
QPushButton *closeButton(QDialog *dialog, QHBoxLayout *buttons)
{
    auto *close = commandButton(dialog, "closeButton", QStringLiteral("关  闭(&C)"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    return close;
}

} // namespace

void showRowHistory(QWidget *parent, const QString &connection, const QString &table, const QString &key)
{
    // Read once before the dialog is built: the table is a snapshot and does not follow later
    // changes.
    const QList<data::history::Entry> entries = data::history::entriesOf(data::db::connect(connection), table, key);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("rowHistoryDialog"));
    dialog.setWindowTitle(QStringLiteral("%1 %2 的修改记录").arg(data::ConflictError::rowNoun(table), key));
    auto *t = entryTable(&dialog, "historyEntries", QStringLiteral("修改记录"),
                         {QStringLiteral("时间"), QStringLiteral("角色"), QStringLiteral("工作站"), QStringLiteral("操作"), QStringLiteral("改动")});
    // Each change gets its own line within the last cell.
    for (const data::history::Entry &e : entries)
        addRow(t, {entryTime(e.time), e.role, e.desk, e.kind, data::history::changes(e).join(QLatin1Char('\n'))});
    t->resizeColumnsToContents();
    t->horizontalHeader()->resizeSection(4, 420);
    // Row heights come last, because with word wrap they depend on the column widths.
    t->resizeRowsToContents();
    auto *note = new QLabel(entries.isEmpty() ? QStringLiteral("这条%1还没有修改记录。").arg(data::ConflictError::rowNoun(table))
                                              : QStringLiteral("共 %1 条修改记录，最早的在最上面。").arg(entries.size()),
                            &dialog);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(note, 1);
    closeButton(&dialog, buttons)->setDefault(true);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(t, 1);
    layout->addLayout(buttons);
    dialog.resize(860, 460);
    // Entries run oldest first, so this brings the newest into view.
    t->scrollToBottom();
    dialog.exec();
}

QList<qint64> showDeletedListings(QWidget *parent, const QString &connection)
{
    QList<qint64> restored;
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("deletedListingsDialog"));
    dialog.setWindowTitle(QStringLiteral("恢复已删除的房源"));
    auto *t = entryTable(&dialog, "deletedListings", QStringLiteral("已删除的房源"),
                         {QStringLiteral("中介编号"), QStringLiteral("删除时间"), QStringLiteral("角色"), QStringLiteral("工作站"),
                          QStringLiteral("地点")});
    auto *note = new QLabel(&dialog);
    QList<data::history::Entry> entries;
    // Runs at opening and after each restore. The query comes first, so if it throws, the list and
    // the table both keep their previous content.
    auto fill = [&] {
        entries = data::history::deletedListings(data::db::connect(connection));
        t->setRowCount(0);
        for (const data::history::Entry &e : std::as_const(entries))
            addRow(t, {e.key, entryTime(e.time), e.role, e.desk, data::history::shownValue(e.before.value(QStringLiteral("地点")))});
        t->resizeColumnsToContents();
        // Also makes row 0 current, so the restore button has a target at once.
        if (!entries.isEmpty())
            t->selectRow(0);
        note->setText(entries.isEmpty() ? QStringLiteral("没有被删除的房源。") : QStringLiteral("共 %1 条被删除的房源。").arg(entries.size()));
    };
    guarded(parent, fill);
    auto *restore = commandButton(&dialog, "restoreButton", QStringLiteral("恢  复(&R)"));
    restore->setDefault(true);
    QObject::connect(restore, &QPushButton::clicked, &dialog, [&] {
        const int row = t->currentRow();
        // The current row is -1 when nothing is chosen, for example in an empty table.
        if (row < 0 || row >= entries.size()) {
            information(&dialog, QStringLiteral("请先选定要恢复的房源。"));
            return;
        }
        // A copy, since fill() replaces the list while this handler is still running.
        const data::history::Entry e = entries.at(row);
        const QString place = data::history::shownValue(e.before.value(QStringLiteral("地点")));
        if (!askYesNo(&dialog, QStringLiteral("确实要恢复房源 %1（%2）吗？它会以原来的编号和内容回到房源表中。").arg(e.key, place)))
            return;
        guarded(&dialog, [&] {
            data::history::restoreListing(connection, e.key.toLongLong());
            // Recorded only once the restore has returned without throwing, and before fill(), so
            // a failed re-read cannot lose the number. A key of "1024" is returned as 1024.
            restored << e.key.toLongLong();
            fill();
        });
    });
    // Going through click() gives a double click the same check and question as the button.
    QObject::connect(t, &QTableWidget::cellDoubleClicked, restore, &QPushButton::click);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(note, 1);
    buttons->addWidget(restore);
    closeButton(&dialog, buttons);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(t, 1);
    layout->addLayout(buttons);
    dialog.resize(720, 420);
    dialog.exec();
    return restored;
}

} // namespace ui
