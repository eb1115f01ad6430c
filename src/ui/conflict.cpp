/*
 * Turns a refused store into a dialog and, for a record a form had loaded, into a second attempt
 * at storing it. Rows travel as QVector<QVariant> indexed by the schema's column number, and that
 * index links the values, the side that changed each column, the notes and the choice boxes.
 * settleConflict() drives the merge: chooseMerge() builds the row to store from three versions,
 * and the columns that differ from the stored row are written over the version just shown. A new
 * conflict on that write starts another round with the versions shifted on by one.
 * EditedRecord::sameValue() decides in each comparison whether two values count as equal.
 */
#include "ui/conflict.h"

#include "data/conflicterror.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "ui/accessibility.h"
#include "ui/editedrecord.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <optional>

namespace ui {

namespace {

// The room the value tables take in the two dialogs (1024x768 leaves them a margin).
constexpr int kValuesWidth = 560;
constexpr int kMergeWidth = 700;

// A read-only table of the table's columns (the automatic key left out), one row each: the column's
// name, its value in each of `values`, then the column's text in `notes` when that is given. The
// rows `marked` gives true for come first, in bold. Its columns share `width` pixels, so that every
// one is in sight however long a value (an article's text) is; a cell cut short shows its whole
// text as its tool tip.
QTableWidget *valueTable(QWidget *parent, const data::schema::Table &table, const QStringList &headers,
                         const QList<const QVector<QVariant> *> &values, const std::function<bool(int)> &marked,
                         int width, const QStringList &notes = {})
{
    // One column for the name, one for each row of values, and one more for the notes: three rows
    // of values with notes make five columns, two without notes make three.
    auto *view = new QTableWidget(0, int(values.size()) + 1 + (notes.isEmpty() ? 0 : 1), parent);
    view->setObjectName(QStringLiteral("conflictValues"));
    view->setAccessibleName(QStringLiteral("两个工作站的内容"));
    view->setHorizontalHeaderLabels(QStringList{QStringLiteral("列")} + headers);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Two passes over the schema, the marked columns first and then the rest, each in schema
    // order. A row's number in the view is therefore not its column's index, and a caller that
    // needs the column must look it up by the name in the first cell.
    for (const bool first : {true, false}) {
        for (int i = 0; i < table.columns.size(); ++i) {
            const data::schema::Column &c = table.columns[i];
            if (c.type == data::schema::Type::AutoInc || marked(i) != first)
                continue;
            const int row = view->rowCount();
            view->insertRow(row);
            QList<QTableWidgetItem *> cells{new QTableWidgetItem(c.name)};
            for (const QVector<QVariant> *v : values) {
                // value(i) yields an invalid QVariant when the row is shorter than the table,
                // where operator[] would go out of range.
                const QString text = data::DataSet::displayText(c, v->value(i));
                cells << new QTableWidgetItem(text);
                cells.last()->setToolTip(text);
            }
            if (!notes.isEmpty())
                cells << new QTableWidgetItem(notes.value(i));
            for (int k = 0; k < cells.size(); ++k) {
                if (first) {
                    QFont bold = cells[k]->font();
                    bold.setBold(true);
                    cells[k]->setFont(bold);
                }
                view->setItem(row, k, cells[k]);
            }
        }
    }
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setStretchLastSection(true);
    view->resizeColumnsToContents();
    // What the name column leaves is divided equally as an upper bound: at a width of 700 with a
    // name column of 100 and four others, none is set wider than 150. Narrower columns keep the
    // width of their contents, and the last section stretches over what remains. The max() keeps
    // the divisor from being zero.
    const int widest = (width - view->columnWidth(0)) / std::max(1, view->columnCount() - 1);
    for (int k = 1; k < view->columnCount(); ++k)
        view->setColumnWidth(k, std::min(view->columnWidth(k), widest));
    return view;
}

void showValues(QWidget *parent, const data::ConflictError &conflict)
{
    // Without a schema entry there are no column names or types to lay the values out by, so
    // nothing is opened.
    const data::schema::Table *table = data::schema::findTable(conflict.table());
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
    // A conflict may carry no values of the operator's. The table then has a single value column,
    // and no row is marked because there is nothing to compare with.
    const bool mine = !conflict.yours().isEmpty();
    const QStringList headers = mine ? QStringList{QStringLiteral("你输入的"), QStringLiteral("另一工作站保存的")}
                                     : QStringList{QStringLiteral("另一工作站保存的")};
    QList<const QVector<QVariant> *> values;
    // The pointers lead into the conflict's own rows. valueTable() copies the texts into its
    // cells, so they need to hold only until it returns.
    if (mine)
        values << &conflict.yours();
    values << &conflict.theirs();
    QTableWidget *view = valueTable(
        &dialog, *table, headers, values,
        [&](int i) { return mine && !EditedRecord::sameValue(table->name, i, conflict.yours().value(i), conflict.theirs().value(i)); },
        kValuesWidth);
    auto *close = commandButton(&dialog, "closeButton", QStringLiteral("关  闭(&C)"));
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(note);
    layout->addWidget(view, 1);
    layout->addLayout(buttons);
    dialog.resize(kValuesWidth + 60, 520);
    dialog.exec();
}

// Who changed a column since the record was loaded.
enum class Side { Neither, Mine, Theirs, BothAlike, Both };

// The row to store, or none when the operator cancels: each column from the side that changed it
// since `loaded`, the operator's choice where both did.
std::optional<QVector<QVariant>> chooseMerge(QWidget *parent, const data::ConflictError &conflict, const QVector<QVariant> &loaded,
                                             const QVector<QVariant> &yours)
{
    // An unknown table counts as a cancelled merge: settleConflict() returns false and stores
    // nothing.
    const data::schema::Table *table = data::schema::findTable(conflict.table());
    if (!table)
        return std::nullopt;
    const QVector<QVariant> &theirs = conflict.theirs();
    QVector<Side> sides(table->columns.size(), Side::Neither);
    // Starting from the stored row means that columns changed by the other desk, by nobody, or
    // skipped in the loop already hold the right value. The loop has to put in just what this desk
    // changed.
    QVector<QVariant> merged = theirs;
    for (int i = 0; i < table->columns.size(); ++i) {
        const data::schema::Column &c = table->columns[i];
        // These types stay at Neither and keep the stored value; settleConflict() passes over the
        // same two when it writes, so the two conditions must stay in step.
        if (c.type == data::schema::Type::AutoInc || c.type == data::schema::Type::Blob)
            continue;
        // Each side is compared with the loaded value, not with the other side. With 5 loaded and
        // 7 typed, a stored 5 gives Mine, a stored 7 BothAlike and a stored 6 Both; with 5 left
        // untouched, a stored 6 gives Theirs.
        const bool mine = !EditedRecord::sameValue(table->name, i, loaded.value(i), yours.value(i));
        const bool others = !EditedRecord::sameValue(table->name, i, loaded.value(i), theirs.value(i));
        if (mine && others)
            sides[i] = EditedRecord::sameValue(table->name, i, yours.value(i), theirs.value(i)) ? Side::BothAlike : Side::Both;
        else if (mine)
            sides[i] = Side::Mine;
        else if (others)
            sides[i] = Side::Theirs;
        // For a column both sides changed this is provisional: the operator's choice replaces it
        // once the dialog is accepted. The index is not checked here, so the stored row must have
        // a value for every column.
        if (mine)
            merged[i] = yours.value(i);
    }

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("mergeDialog"));
    dialog.setWindowTitle(QStringLiteral("合并两个工作站的修改"));
    const bool choices = sides.contains(Side::Both);
    auto *note = new QLabel(conflict.message()
                                + QStringLiteral("下表对照调出时的内容、另一工作站保存的内容和你输入的内容，改过的列在最上面，用粗体标出。"
                                                 "按“保存”只存入你改过的列，另一工作站改过的列保留对方的内容")
                                + (choices ? QStringLiteral("；两边都改过的列，请在表下选定保存哪一个。") : QStringLiteral("。")),
                            &dialog);
    note->setObjectName(QStringLiteral("mergeNote"));
    note->setWordWrap(true);
    // One empty text for each column lets the notes be indexed like `sides`; a column nobody
    // changed keeps its empty note.
    QStringList saved;
    for (int i = 0; i < table->columns.size(); ++i)
        saved << QString();
    for (int i = 0; i < sides.size(); ++i) {
        switch (sides[i]) {
        case Side::Mine: saved[i] = QStringLiteral("你输入的"); break;
        case Side::Theirs: saved[i] = QStringLiteral("另一工作站的"); break;
        case Side::BothAlike: saved[i] = QStringLiteral("两边相同"); break;
        case Side::Both: saved[i] = QStringLiteral("请在下面选定"); break;
        case Side::Neither: break;
        }
    }
    QTableWidget *view = valueTable(&dialog, *table,
                                    {QStringLiteral("调出时"), QStringLiteral("另一工作站保存的"), QStringLiteral("你输入的"), QStringLiteral("保存")},
                                    {&loaded, &theirs, &yours}, [&](int i) { return sides[i] != Side::Neither; }, kMergeWidth, saved);
    // The columns waiting for the operator's choice stand out in the note's red.
    for (int row = 0; row < view->rowCount(); ++row)
        if (sides.value(table->indexOf(view->item(row, 0)->text())) == Side::Both)
            for (int k = 0; k < view->columnCount(); ++k)
                view->item(row, k)->setForeground(QColor(0xb2, 0x3a, 0x48));

    auto *save = commandButton(&dialog, "saveButton", QStringLiteral("保  存(&S)"));
    auto *cancel = commandButton(&dialog, "cancelButton", QStringLiteral("取  消(&C)"));
    // Each box is kept with its column's index, so that its answer can be put into the right place
    // of `merged`.
    QList<QPair<int, QComboBox *>> boxes;
    auto *choiceGroup = new QGroupBox(QStringLiteral("两边都改过的列"), &dialog);
    choiceGroup->setObjectName(QStringLiteral("conflictChoices"));
    auto *choiceForm = new QFormLayout(choiceGroup);
    for (int i = 0; i < sides.size(); ++i) {
        if (sides[i] != Side::Both)
            continue;
        const data::schema::Column &c = table->columns[i];
        auto *box = new QComboBox(choiceGroup);
        box->setObjectName(QStringLiteral("conflictChoice"));
        box->setAccessibleName(c.name);
        // The order of these two items is a rule: index 0 is read as the operator's value and
        // index 1 as the other desk's after the dialog closes.
        box->addItem(QStringLiteral("你输入的：%1").arg(data::DataSet::displayText(c, yours.value(i))));
        box->addItem(QStringLiteral("另一工作站的：%1").arg(data::DataSet::displayText(c, theirs.value(i))));
        box->setPlaceholderText(QStringLiteral("请选定保存哪一个"));
        // Adding the first item to an empty box selects it. Without this reset the operator's
        // value would count as chosen, and saving would be possible before any decision.
        box->setCurrentIndex(-1);
        auto *label = new QLabel(c.name + QStringLiteral("："), choiceGroup);
        labelFor(label, box);
        choiceForm->addRow(label, box);
        boxes << qMakePair(i, box);
    }
    // The group is built even when it has no boxes, and is hidden then.
    choiceGroup->setVisible(choices);
    // all_of is true for an empty list, so with no column in dispute the save button is enabled
    // from the start. Otherwise it waits until no box is left at -1.
    const auto allChosen = [&boxes] {
        return std::all_of(boxes.begin(), boxes.end(), [](const QPair<int, QComboBox *> &b) { return b.second->currentIndex() >= 0; });
    };
    save->setEnabled(allChosen());
    for (const auto &b : std::as_const(boxes))
        QObject::connect(b.second, &QComboBox::currentIndexChanged, &dialog, [&] { save->setEnabled(allChosen()); });
    QObject::connect(save, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    save->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(note);
    layout->addWidget(view, 1);
    layout->addWidget(choiceGroup);
    layout->addLayout(buttons);
    dialog.resize(kMergeWidth + 60, 560);
    // The keyboard starts where work is waiting: at the first open choice, or at the save button
    // when nothing has to be chosen.
    if (!boxes.isEmpty())
        boxes.first().second->setFocus();
    else
        save->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Saving needed a choice in each box, so an index other than 0 here can be only 1, the other
    // desk's value.
    for (const auto &b : std::as_const(boxes))
        merged[b.first] = b.second->currentIndex() == 0 ? yours.value(b.first) : theirs.value(b.first);
    return merged;
}

} // namespace

void showConflict(QWidget *parent, const data::ConflictError &conflict)
{
    // A deleted row has no stored values to set beside the operator's, so the message stands
    // alone.
    if (conflict.deleted()) {
        error(parent, conflict.message());
        return;
    }
    if (askYesNo(parent, conflict.message() + QStringLiteral("要看看对方保存的内容吗？")))
        showValues(parent, conflict);
}

bool settleRefusedStore(QWidget *parent, const data::ConflictError &conflict, const QString &addAnewQuestion,
                        const std::function<void()> &addAnew, const QVector<QVariant> &loaded, data::DataSet &table)
{
    // Only a row that still exists can be merged; for a deleted one the question is whether to add
    // it again.
    if (conflict.deleted()) {
        if (askYesNo(parent, conflict.message() + addAnewQuestion))
            addAnew();
        return false;
    }
    return settleConflict(parent, conflict, loaded, table);
}

bool settleConflict(QWidget *parent, const data::ConflictError &refused, const QVector<QVariant> &loaded, data::DataSet &table)
{
    // Working copies, because each further conflict replaces all three. The operator's row comes
    // from the refusal only for the first round; later it is the merge already made.
    data::ConflictError conflict = refused;
    QVector<QVariant> base = loaded;
    QVector<QVariant> yours = refused.yours();
    for (;;) {
        // Also reached from inside the loop: a row found missing by editKey() is thrown as a
        // conflict below, caught there, and reported here on the next round.
        if (conflict.deleted()) {
            showConflict(parent, conflict);
            return false;
        }
        const std::optional<QVector<QVariant>> merged = chooseMerge(parent, conflict, base, yours);
        if (!merged)
            return false;
        try {
            // The record of that key as the database holds it, written only over the version the
            // operator saw: what differs from it is what this desk changed or chose.
            if (!table.editKey(conflict.key(), conflict.theirsVersion()))
                throw data::ConflictError::deletedRow(table.connectionName(), conflict.table(), conflict.key());
            for (int i = 0; i < table.columnCount(); ++i) {
                const data::schema::Column &c = table.column(i);
                if (c.type == data::schema::Type::AutoInc || c.type == data::schema::Type::Blob)
                    continue;
                // Compared with the stored row, not the loaded one. With 5 loaded, 6 stored and
                // the other desk's 6 chosen, nothing is set; if the operator's 7 was chosen, 7 is
                // set. Columns the other desk changed are thus not written again.
                if (!EditedRecord::sameValue(conflict.table(), i, merged->value(i), conflict.theirs().value(i)))
                    table.setValue(i, merged->value(i));
            }
            table.post();
            return true;
        } catch (const data::ConflictError &again) {
            // The edit is given up before the next round, which calls editKey() again from the
            // start.
            table.cancel();
            // A third desk came between: the merge just made is compared afresh with its version,
            // against the version the merge was made on.
            base = conflict.theirs();
            // These assignments must keep their order, as `base` needs the old conflict's row. If
            // a merge took 6 from the second desk and a third has now stored 9, base and yours are
            // both 6, so the column counts as Theirs and no choice is asked. With the first loaded
            // 5 as base it would wrongly look changed on both sides.
            yours = *merged;
            conflict = again;
        } catch (const common::DataError &) {
            // Any other data error is no matter for merging: the edit is dropped, so the table is
            // not left in the middle of it, and the caller gets the error.
            table.cancel();
            throw;
        }
    }
}

} // namespace ui
