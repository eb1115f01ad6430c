/*
 * Tells the operator that a save collided with another desk's change, and on request lays the two
 * versions of the row side by side. showConflict is the entry: a deleted row ends with an error
 * message, while a changed one leads to a yes/no question and, on yes, to showValues. That builds
 * a modal read-only dialog from the conflict's values and the table's schema; nothing here writes
 * to the data set.
 */
#include "ui/conflict.h"

#include "data/conflicterror.h"
#include "data/dataset.h"
#include "data/schema.h"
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

void showValues(QWidget *parent, const data::ConflictError &conflict)
{
    const data::schema::Table *table = data::schema::findTable(conflict.table());
    // A table name the schema doesn't know ends here without a dialog, since the column names and
    // types below come from the schema.
    if (!table)
        return;
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("conflictDialog"));
    dialog.setWindowTitle(QStringLiteral("另一工作站保存的内容"));
    auto *note = new QLabel(QStringLiteral("%1 %2 现在保存的内容。最上面标为粗体的是与你输入的不同之处；你输入的内容仍在框中，"
                                           "再按一次保存就会用它替换对方的内容。")
                                .arg(data::ConflictError::rowNoun(conflict.table()), conflict.key()),
                            &dialog);
    note->setWordWrap(true);
    // Without the operator's values the table has two columns, no row counts as differing, and the
    // second pass lists them all.
    const bool mine = !conflict.yours().isEmpty();
    auto *values = new QTableWidget(0, mine ? 3 : 2, &dialog);
    values->setObjectName(QStringLiteral("conflictValues"));
    values->setAccessibleName(QStringLiteral("两个工作站的内容"));
    values->setHorizontalHeaderLabels(mine ? QStringList{QStringLiteral("列"), QStringLiteral("你输入的"), QStringLiteral("另一工作站保存的")}
                                           : QStringList{QStringLiteral("列"), QStringLiteral("另一工作站保存的")});
    values->setEditTriggers(QAbstractItemView::NoEditTriggers);
    values->verticalHeader()->hide();
    values->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The columns where the two differ first, in bold; then the others, in the table's order.
    for (const bool differing : {true, false}) {
        for (int i = 0; i < table->columns.size(); ++i) {
            const data::schema::Column &c = table->columns[i];
            // Values are matched to columns by position, so both lists must follow the schema's
            // column order.
            const QString theirs = data::DataSet::displayText(c, conflict.theirs().value(i));
            const QString yours = mine ? data::DataSet::displayText(c, conflict.yours().value(i)) : QString();
            // Each column passes this test in exactly one of the two passes. With "3" against "4"
            // the comparison is true, so the row is added in the first pass and skipped in the
            // second. An AutoInc column always waits for the second, even when its numbers differ.
            if ((mine && yours != theirs && c.type != data::schema::Type::AutoInc) != differing)
                continue;
            const int row = values->rowCount();
            values->insertRow(row);
            QList<QTableWidgetItem *> cells{new QTableWidgetItem(c.name)};
            if (mine)
                cells << new QTableWidgetItem(yours);
            cells << new QTableWidgetItem(theirs);
            for (int k = 0; k < cells.size(); ++k) {
                if (differing) {
                    QFont bold = cells[k]->font();
                    bold.setBold(true);
                    cells[k]->setFont(bold);
                }
                // The table takes ownership of the item.
                values->setItem(row, k, cells[k]);
            }
        }
    }
    values->verticalHeader()->setDefaultSectionSize(values->fontMetrics().height() + 8);
    values->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    values->horizontalHeader()->setStretchLastSection(true);
    values->resizeColumnsToContents();
    auto *close = commandButton(&dialog, "closeButton", QStringLiteral("关  闭(&C)"));
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(note);
    layout->addWidget(values, 1);
    layout->addLayout(buttons);
    dialog.resize(620, 520);
    // Blocks until the dialog is closed; its child widgets are destroyed with it on return.
    dialog.exec();
}

} // namespace

void showConflict(QWidget *parent, const data::ConflictError &conflict)
{
    if (conflict.deleted()) {
        error(parent, conflict.message());
        return;
    }
    if (askYesNo(parent, conflict.message() + QStringLiteral("要看看对方保存的内容吗？")))
        showValues(parent, conflict);
}

} // namespace ui
