/*
 * Shows what the change history keeps, in two modal dialogs: the changes of one row, and the
 * deleted rows of a chosen table, which can be restored there. For the first, fieldChanges turns
 * each entry's before and after values into lines, and showRowHistory lays them out as table rows.
 * For the second, showDeletedRows lists entries by rowSummary, runs the chosen table's restore
 * function after a question and reads the list again. Both dialogs build their tables with
 * entryTable and addRow.
 */
#include "ui/historydialog.h"

#include "data/conflicterror.h"
#include "data/dataset.h"
#include "data/history.h"
#include "data/schema.h"
#include "ui/datagrid.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

// Stands for a value that is null or reads as empty. An empty string in a FieldChange means
// something else: the row did not exist on that side.
const QString kNone = QStringLiteral("（空）");

// The contract a cancelled deal took with it, as the history keeps it beside the deal's columns.
const QString kContract = QStringLiteral("合同");

// Starts without rows; addRow appends them. The row height is fixed at one line of text plus 8
// pixels, which is why cell puts longer texts on a single line.
QTableWidget *entryTable(QWidget *parent, const char *name, const QString &accessibleName, const QStringList &headers)
{
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setAccessibleName(accessibleName);
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setWordWrap(false);
    t->setTextElideMode(Qt::ElideRight);
    t->verticalHeader()->hide();
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 8);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// One line of a cell: a text of several lines is shown on one, whole in its tooltip.
QTableWidgetItem *cell(const QString &text)
{
    QString line = text;
    // The pair goes first, so that "a\r\nb" becomes "a b" with one space and no carriage return
    // left behind.
    line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto *item = new QTableWidgetItem(line);
    // A text over 20 characters gets the tooltip even when unchanged, since its column may cut it.
    if (line != text || text.size() > 20)
        item->setToolTip(text);
    return item;
}

// The default brush has no style, and then the item keeps the table's own background.
void addRow(QTableWidget *t, const QStringList &cells, const QBrush &background = {})
{
    const int row = t->rowCount();
    t->insertRow(row);
    for (int k = 0; k < cells.size(); ++k) {
        QTableWidgetItem *item = cell(cells[k]);
        if (background.style() != Qt::NoBrush)
            item->setBackground(background);
        t->setItem(row, k, item);
    }
}

// A dialog that fits the screen it opens on (1024×768 and up), at most `wanted`.
void fitToScreen(QDialog *dialog, QWidget *parent, QSize wanted)
{
    const QScreen *screen = parent && parent->screen() ? parent->screen() : QApplication::primaryScreen();
    if (screen) {
        // At most 92 percent of the free screen area, width and height each on its own: on
        // 1024×768 that is 942×707, so a wanted 980×600 becomes 942×600.
        const QSize room = screen->availableGeometry().size() * 0.92;
        wanted = wanted.boundedTo(room);
    }
    dialog->resize(wanted);
}

// Returned so that the caller can decide whether it is the default button: it is in the row
// history, while the deleted rows give that place to restoring.
QPushButton *closeButton(QDialog *dialog, QHBoxLayout *buttons)
{
    auto *close = commandButton(dialog, "closeButton", QStringLiteral("关  闭(&C)"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    return close;
}

// A value of a column as the grids show it.
QString shownValue(const data::schema::Column *column, const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return kNone;
    // Without a schema column there is no type to format by, and a blob has no grid text, so the
    // history's own wording is used for both.
    if (!column || column->type == data::schema::Type::Blob)
        return data::history::shownValue(value);
    // A table of just this column lets rowOf turn the JSON value into the column's type; value(0)
    // is then that one value, ready for the same formatting as in the grids.
    const data::schema::Table table{QString(), {*column}, {}, {}};
    QJsonObject one;
    one.insert(column->name, value);
    const QString text = shownText(*column, data::DataSet::displayText(*column, data::history::rowOf(table, one).value(0)));
    return text.isEmpty() ? kNone : text;
}

// Names only the kind of contract. Whatever is not marked "hire", a missing mark included, reads
// as a sale contract.
QString contractText(const QJsonValue &contract)
{
    const QJsonObject c = contract.toObject();
    const QString table = c.value(QStringLiteral("数据表")).toString();
    return table == QLatin1String("hire") ? QStringLiteral("租赁合同") : QStringLiteral("买卖合同");
}

// What a removed row was, in a few words: its place, name or title.
QString rowSummary(const QString &table, const QJsonObject &values)
{
    // A missing or null value gives an empty text, which is taken out below, so a customer without
    // a telephone number shows the name alone and no stray separator.
    const auto text = [&](const char16_t *column) {
        const QJsonValue v = values.value(QString::fromUtf16(column));
        return v.isNull() || v.isUndefined() ? QString() : data::history::shownValue(v);
    };
    QStringList parts;
    if (table == QLatin1String("house")) {
        parts << text(u"地点");
    } else if (table == QLatin1String("bargain")) {
        parts << QStringLiteral("房源 %1").arg(text(u"中介编号")) << text(u"地点") << text(u"成交日期");
    } else if (table == QLatin1String("customer")) {
        parts << text(u"姓名") << text(u"电话");
    } else {
        // The tables not named above are described by their title.
        parts << text(u"标题");
    }
    parts.removeAll(QString());
    parts.removeAll(kNone);
    return parts.join(QStringLiteral("，"));
}

} // namespace

// A removed row has its values on the before side of the entry.
QString removedRowSummary(const data::history::Entry &entry)
{
    return rowSummary(entry.table, entry.before);
}

// The schema's columns come first, in their order, then the keys that only the entry knows. For a
// table without a schema all names come from the entry. Values are not compared here: a name
// present on either side can give a line, even if both sides read alike.
QList<FieldChange> fieldChanges(const data::history::Entry &entry)
{
    QList<FieldChange> lines;
    const data::schema::Table *t = data::schema::findTable(entry.table);
    QStringList columns;
    if (t)
        for (const data::schema::Column &c : t->columns)
            columns << c.name;
    for (const QString &k : entry.before.keys() + entry.after.keys())
        if (!columns.contains(k))
            columns << k; // the bulk entries' own keys, a cancelled deal's contract
    for (const QString &name : std::as_const(columns)) {
        // Tests for the key, not the value: a column stored as null is present and shows as （空）.
        const bool was = entry.before.contains(name), is = entry.after.contains(name);
        if (!was && !is)
            continue;
        // Handled before the general case because the contract is a whole JSON object, not a
        // column's value.
        if (name == kContract) {
            lines.append({name, was ? contractText(entry.before.value(name)) : QString(), is ? contractText(entry.after.value(name)) : QString()});
            continue;
        }
        const data::schema::Column *column = t ? t->column(name) : nullptr;
        if (was && is) {
            lines.append({name, shownValue(column, entry.before.value(name)), shownValue(column, entry.after.value(name))});
            continue;
        }
        // A row added or taken out: its values, those it had.
        const QJsonValue v = is ? entry.after.value(name) : entry.before.value(name);
        // Leaves out what the row never had filled in. Zero and false are values and stay.
        if (v.isNull() || (v.isString() && v.toString().isEmpty()))
            continue;
        // The missing side stays an empty string. A new row with 地点 "东街" gives "" and "东街", while
        // an edit from null to "东街" gives "（空）" and "东街".
        lines.append({name, was ? shownValue(column, v) : QString(), is ? shownValue(column, v) : QString()});
    }
    return lines;
}

// Reads the entries once, before the dialog is built; changes made while it is open do not appear.
void showRowHistory(QWidget *parent, const QString &connection, const QString &table, const QString &key)
{
    const QList<data::history::Entry> entries = data::history::entriesOf(data::db::connect(connection), table, key);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("rowHistoryDialog"));
    dialog.setWindowTitle(QStringLiteral("%1 %2 的修改记录").arg(data::ConflictError::rowNoun(table), key));
    auto *t = entryTable(&dialog, "historyEntries", QStringLiteral("修改记录"),
                         {QStringLiteral("时间"), QStringLiteral("操作员"), QStringLiteral("工作站"), QStringLiteral("操作"),
                          QStringLiteral("字段"), QStringLiteral("修改前"), QStringLiteral("修改后")});
    // The entries alternate in shade, so the lines of one stand together.
    const QColor base = dialog.palette().color(QPalette::Base), dark = dialog.palette().color(QPalette::Highlight);
    // Nine parts of the base colour to one of the highlight, so it follows the palette: a channel
    // of 255 and one of 55 give (2295 + 55) / 10 = 235.
    const QBrush shade(QColor((base.red() * 9 + dark.red()) / 10, (base.green() * 9 + dark.green()) / 10, (base.blue() * 9 + dark.blue()) / 10));
    bool shaded = false;
    for (const data::history::Entry &e : entries) {
        const QBrush background = shaded ? shade : QBrush();
        shaded = !shaded;
        const QStringList head = {data::history::shownTimeWithSeconds(e.time), e.role, data::history::shownDesk(e.desk), e.kind};
        const QList<FieldChange> fields = fieldChanges(e);
        // An entry without field lines still gets one row, so that its time, operator and kind are
        // seen.
        if (fields.isEmpty())
            addRow(t, head + QStringList{QString(), QString(), QString()}, background);
        // Only the first line carries the four head cells. An entry with three changed fields
        // takes three rows, the lower two with blanks in front.
        for (qsizetype i = 0; i < fields.size(); ++i)
            addRow(t, (i == 0 ? head : QStringList(4, QString())) + QStringList{fields[i].field, fields[i].before, fields[i].after},
                   background);
        // The entry's first row: with 10 rows in the table after adding 3, that is row 7. It is
        // set after addRow because cell may have given the item a tooltip of its own.
        if (!fields.isEmpty())
            t->item(t->rowCount() - int(fields.size()), 2)->setToolTip(e.desk); // the program's process, for whoever asks
    }
    t->resizeColumnsToContents();
    // Sizes the dialog before its width is read for the column widths below.
    fitToScreen(&dialog, parent, QSize(980, 600));
    // The two values share what is left, the one after taking the rest; a long one is cut with
    // "…" and shown whole in its tooltip.
    int used = 0;
    for (int c = 0; c < 5; ++c)
        used += t->columnWidth(c);
    // In a dialog 980 wide with margins of 9 and 500 used by the first five columns, 438 remain
    // and the before column gets 219. On a narrow screen the result can be negative, and the width
    // of the column's heading plus 16 then serves as the minimum.
    const int room = dialog.width() - 2 * dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin) - used - 24;
    t->setColumnWidth(5, std::max(room / 2, t->fontMetrics().horizontalAdvance(QStringLiteral("修改前")) + 16));
    auto *note = new QLabel(entries.isEmpty() ? QStringLiteral("这条%1还没有修改记录。").arg(data::ConflictError::rowNoun(table))
                                              : QStringLiteral("共 %1 条修改记录，最早的在最上面；每个改动的字段占一行。").arg(entries.size()),
                            &dialog);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(note, 1);
    closeButton(&dialog, buttons)->setDefault(true);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(t, 1);
    layout->addLayout(buttons);
    // The entries run from oldest to newest, so the dialog opens on the latest change.
    t->scrollToBottom();
    dialog.exec();
}

QList<RestorableTable> restorableTables()
{
    // The inner function captures the table name by value, because it is called long after this
    // parameter is gone.
    const auto plain = [](const QString &table) {
        return [table](const QString &connection, qint64 key) { data::history::restoreRow(connection, table, key); };
    };
    return {
        {QStringLiteral("house"), QStringLiteral("房源"), plain(QStringLiteral("house"))},
        {QStringLiteral("customer"), QStringLiteral("客户"), plain(QStringLiteral("customer"))},
        {QStringLiteral("cs"), QStringLiteral("购房常识"), plain(QStringLiteral("cs"))},
        {QStringLiteral("zc"), QStringLiteral("政策法规"), plain(QStringLiteral("zc"))},
    };
}

// Returns the rows restored while the dialog was open, in that order, however it was closed.
// `tables` must hold at least one table, as its first is used when nothing is chosen.
QList<RestoredRow> showDeletedRows(QWidget *parent, const QString &connection, const QList<RestorableTable> &tables, const QString &first)
{
    QList<RestoredRow> restored;
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("deletedRowsDialog"));
    dialog.setWindowTitle(QStringLiteral("恢复已删除的记录"));
    auto *choice = new QComboBox(&dialog);
    choice->setObjectName(QStringLiteral("deletedTable"));
    for (const RestorableTable &r : tables)
        choice->addItem(r.caption, r.table);
    auto *choiceLabel = new QLabel(QStringLiteral("数据表(&T)："), &dialog);
    choiceLabel->setBuddy(choice);
    choice->setAccessibleName(QStringLiteral("数据表"));
    auto *t = entryTable(&dialog, "deletedRows", QStringLiteral("已删除的记录"),
                         {QStringLiteral("编号"), QStringLiteral("删除时间"), QStringLiteral("操作员"), QStringLiteral("工作站"),
                          QStringLiteral("操作"), QStringLiteral("内容")});
    auto *note = new QLabel(&dialog);
    // Runs parallel to the table widget: row i shows entries[i], and the restore button relies on
    // it. The widget must therefore not be sorted or filled apart from this list.
    QList<data::history::Entry> entries;
    const auto chosen = [&]() -> const RestorableTable & { return tables.at(std::max(0, choice->currentIndex())); };
    auto fill = [&] {
        const RestorableTable &r = chosen();
        entries = data::history::deletedRows(data::db::connect(connection), r.table);
        t->setRowCount(0);
        for (const data::history::Entry &e : std::as_const(entries))
            addRow(t, {e.key, data::history::shownTimeWithSeconds(e.time), e.role, data::history::shownDesk(e.desk), e.kind,
                       rowSummary(e.table, e.before)});
        t->resizeColumnsToContents();
        if (!entries.isEmpty())
            t->selectRow(0);
        note->setText(entries.isEmpty() ? QStringLiteral("没有被删除的%1。").arg(r.caption)
                                        : QStringLiteral("共 %1 条被删除的%2。").arg(entries.size()).arg(r.caption));
    };
    // An unknown `first` gives -1 and so starts with the first table.
    const int start = std::max(0, choice->findData(first));
    choice->setCurrentIndex(start);
    // The first filling is called directly, and the signal is connected only afterwards, so that
    // setting the start table does not read the list twice. Messages belong to the parent here, as
    // the dialog is not on screen yet.
    guarded(parent, fill);
    QObject::connect(choice, &QComboBox::currentIndexChanged, &dialog, [&] { guarded(&dialog, fill); });
    auto *restore = commandButton(&dialog, "restoreButton", QStringLiteral("恢  复(&R)"));
    restore->setDefault(true);
    QObject::connect(restore, &QPushButton::clicked, &dialog, [&] {
        const int row = t->currentRow();
        const RestorableTable &r = chosen();
        // The current row is -1 when the list is empty.
        if (row < 0 || row >= entries.size()) {
            information(&dialog, QStringLiteral("请先选定要恢复的%1。").arg(r.caption));
            return;
        }
        // A copy, since fill replaces the list that the entry comes from.
        const data::history::Entry e = entries.at(row);
        const QString summary = rowSummary(e.table, e.before);
        const QString what = summary.isEmpty() ? QStringLiteral("%1 %2").arg(r.caption, e.key)
                                               : QStringLiteral("%1 %2（%3）").arg(r.caption, e.key, summary);
        if (!askYesNo(&dialog, QStringLiteral("确实要恢复%1吗？它会以原来的编号和内容回到表中。").arg(what)))
            return;
        guarded(&dialog, [&] {
            r.restore(connection, e.key.toLongLong());
            // Recorded after the restore, so that one that throws is not reported, and before the
            // list is read again, so that a failure there does not lose it.
            restored.append({r.table, e.key.toLongLong()});
            fill();
        });
    });
    // A double click goes through the button and so asks the same question.
    QObject::connect(t, &QTableWidget::cellDoubleClicked, restore, &QPushButton::click);
    auto *top = new QHBoxLayout;
    top->addWidget(choiceLabel);
    top->addWidget(choice);
    top->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(note, 1);
    buttons->addWidget(restore);
    closeButton(&dialog, buttons);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(top);
    layout->addWidget(t, 1);
    layout->addLayout(buttons);
    fitToScreen(&dialog, parent, QSize(820, 460));
    // The first row is already selected, so the cursor keys move through the list at once.
    t->setFocus();
    dialog.exec();
    return restored;
}

// The dialog offers the other tables as well; rows restored in them are left out of the result, so
// the caller learns of listings alone.
QList<qint64> showDeletedListings(QWidget *parent, const QString &connection)
{
    QList<qint64> listings;
    for (const RestoredRow &r : showDeletedRows(parent, connection, restorableTables(), QStringLiteral("house")))
        if (r.table == QLatin1String("house"))
            listings << r.key;
    return listings;
}

} // namespace ui
