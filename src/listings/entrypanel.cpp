#include "listings/entrypanel.h"

#include "common/textforms.h"
#include "data/datamodule.h"
#include "data/schema.h"
#include "listings/entryboxes.h"
#include "listings/inputfrm.h"
#include "listings/listingitems.h"
#include "listings/listingsearch.h"
#include "listings/outfrm.h"
#include "listings/photostrip.h"
#include "ui/accessibility.h"
#include "ui/bytelimit.h"
#include "ui/command.h"
#include "ui/conflict.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/editedrecord.h"
#include "ui/formrows.h"
#include "ui/historydialog.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/operatorrole.h"
#include "data/conflicterror.h"
#include "data/history.h"

#include <QAction>
#include <QCheckBox>
#include <QTimer>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace listings {

namespace {

const QString kCountCaption = QStringLiteral("当前记录总数为：");

// Greys a box in the menu colour while it is disabled; enabled it keeps the window colour.
void greyWhenDisabled(QWidget *box)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Window));
    box->setPalette(p);
}

} // namespace

EntryPanel::EntryPanel(data::TDataModule2 *module, ui::DataSource *inputsource, QWidget *parent)
    : QWidget(parent), m_module(module), m_source(inputsource)
{
    setObjectName(QStringLiteral("inputpanel"));

    // The boxes of the entry table. Tab visits the data boxes in its order, the check boxes, then
    // the buttons; Enter passes the check boxes over (ui::focusNextControl).
    QList<QWidget *> tabOrder, checks;
    for (const EntryBox &row : entryBoxes()) {
        const ui::FormBox made = ui::makeFormBox(row, this);
        QWidget *w = made.box;
        m_entryBoxes.insert(row.column, w);
        if (made.label)
            m_boxLabels.insert(row.column, made.label);
        (row.takesEnter() ? tabOrder : checks) << w;
        if (isLocationOrContact(row.column))
            greyWhenDisabled(w);
        if (row.kind == BoxKind::Date) {
            m_registeredBox = static_cast<ui::DatePicker *>(w);
            // An empty registration date shows as a blank picker (its minimum date) and is stored empty.
            m_registeredBox->setSpecialValueText(QStringLiteral(" "));
        }
    }
    tabOrder << checks;
    m_firstBox = box(entryBoxes().first().column);

    m_commands = {
        .add = ui::command(this, QStringLiteral("添  加(&A)")),
        .modify = ui::command(this, QStringLiteral("修  改(&M)")),
        .exportListings = ui::command(this, QStringLiteral("导  出(&E)")),
        .importListings = ui::command(this, QStringLiteral("导  入(&I)")),
        .remove = ui::command(this, QStringLiteral("删  除(&D)")),
        .removeListing = ui::command(this, QStringLiteral("删  除(&D)")),
        .matchCustomers = ui::command(this, QStringLiteral("匹配客户(&C)")),
        .history = ui::command(this, QStringLiteral("修改记录(&R)")),
        .restoreDeleted = ui::command(this, QStringLiteral("恢复已删除的房源(&U)")),
    };
    m_addButton = ui::commandButton(this, "Button1", m_commands.add);
    m_modifyButton = ui::commandButton(this, "Button2", m_commands.modify);
    m_exportButton = ui::commandButton(this, "Button5", m_commands.exportListings);
    m_importButton = ui::commandButton(this, "Button3", m_commands.importListings);
    m_deleteButton = ui::commandButton(this, "Button4", m_commands.remove);
    tabOrder << m_addButton << m_modifyButton;
    m_matchButton = ui::commandButton(this, "matchCustomersButton", m_commands.matchCustomers);
    m_historyButton = ui::commandButton(this, "historyButton", m_commands.history);
    m_restoreDeletedButton = ui::commandButton(this, "restoreDeletedButton", m_commands.restoreDeleted);
    for (QPushButton *b : {m_importButton, m_deleteButton, m_exportButton, m_matchButton, m_historyButton, m_restoreDeletedButton})
        b->setFocusPolicy(Qt::ClickFocus);
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    m_natureBox = ui::makeComboBox(QStringLiteral("aComboBox"), natureNames(), natureName(DataNature::Detailed), this);
    m_natureBox->setFocusPolicy(Qt::ClickFocus);

    m_locateBox = new QLineEdit(this);
    m_locateBox->setObjectName(QStringLiteral("Edit3"));
    m_locateBox->setFocusPolicy(Qt::ClickFocus);
    m_locateBox->setToolTip(QStringLiteral("输入中介编号后按回车定位到这条房源；也可输入地点、联系人等文字或其拼音"
                                           "（如“hpl”或“hepingli”找“和平里”），再按回车到下一条相符的房源"));

    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("countlabel"));
    m_record = new ui::EditedRecord(ui::EditedRecord::createNote(this), this);

    m_listingGrid = new ui::DataGrid(this);
    m_listingGrid->setObjectName(QStringLiteral("DBGrid1"));
    m_listingGrid->setAccessibleName(QStringLiteral("房源列表"));
    m_listingGrid->setFocusPolicy(Qt::ClickFocus);
    m_listingGrid->setReadOnly(true);
    // Room for a few listings below the boxes and the photos on a small screen; the panel scrolls.
    m_listingGrid->setMinimumHeight(m_listingGrid->verticalHeader()->defaultSectionSize() * 7);
    connect(m_listingGrid->model(), &QAbstractItemModel::modelReset, this, &EntryPanel::sizeGridColumns);
    m_listingGrid->setDataSource(m_source);
    sizeGridColumns();
    m_photoStrip = new PhotoStrip(QString::fromLatin1(data::TDataModule2::connectionName), this);

    arrange();

    connect(m_commands.add, &QAction::triggered, this, &EntryPanel::onAddClicked);
    connect(m_commands.modify, &QAction::triggered, this, &EntryPanel::onModifyClicked);
    connect(m_commands.importListings, &QAction::triggered, this, &EntryPanel::onImportClicked);
    connect(m_commands.remove, &QAction::triggered, this, &EntryPanel::onDeleteClicked);
    connect(m_commands.removeListing, &QAction::triggered, m_commands.remove, &QAction::trigger);
    connect(m_commands.exportListings, &QAction::triggered, this, &EntryPanel::onExportClicked);
    connect(m_commands.matchCustomers, &QAction::triggered, this, &EntryPanel::matchCustomersRequested);
    connect(m_commands.history, &QAction::triggered, this, &EntryPanel::onHistoryClicked);
    connect(m_commands.restoreDeleted, &QAction::triggered, this, &EntryPanel::onRestoreDeletedClicked);
    connect(m_listingGrid, &ui::DataGrid::rowDoubleClicked, this, &EntryPanel::onGridDoubleClicked);
    connect(m_locateBox, &QLineEdit::returnPressed, this, &EntryPanel::onLocateEntered);
    connect(m_natureBox, &QComboBox::editTextChanged, this, &EntryPanel::onNatureChanged);
    // Del on the grid deletes its current listing, after asking; in a text box it stays the box's.
    // (A key of the grid's own, not an action of it: the grid's actions are its context menu.)
    auto *deleteKey = new QShortcut(QKeySequence::Delete, m_listingGrid, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, m_commands.removeListing, &QAction::trigger);
    connect(m_commands.remove, &QAction::changed, this, &EntryPanel::updateRemoveListing);
    connect(m_module->inputtable, &data::DataSet::currentChanged, this, &EntryPanel::updateRemoveListing);
    updateRemoveListing();

    applyOperatorRights();
    startAdding();
    refreshCount();
    // The table re-read: a row stored here, or rows another desk stored (data::ChangeWatcher).
    connect(m_module->inputtable, &data::DataSet::reset, this, [this] {
        updateRemoveListing();
        refreshCount();
        checkLoadedListing();
        m_photosStale = true; // other desks' photos too
        m_photoTimer->start();
    });
    // The strip reads the current row once the event loop turns: a change of rows and a move come
    // as one, and the row is read as it then is.
    m_photoTimer = new QTimer(this);
    m_photoTimer->setSingleShot(true);
    m_photoTimer->setInterval(0);
    connect(m_photoTimer, &QTimer::timeout, this, &EntryPanel::showCurrentPhotos);
    connect(m_module->inputtable, &data::DataSet::currentChanged, m_photoTimer, qOverload<>(&QTimer::start));
    // Photos another desk (or agencydb) stored: no data set holds them, the watcher tells.
    connect(m_module->changeWatcher, &data::ChangeWatcher::tablesChanged, this, [this](const QStringList &tables) {
        if (tables.isEmpty() || tables.contains(data::schema::kPhotoTable, Qt::CaseInsensitive)) {
            m_photosStale = true;
            m_photoTimer->start();
        }
    });
    m_photoTimer->start();
}

void EntryPanel::arrange()
{
    auto *form = new QGridLayout;
    form->setHorizontalSpacing(4);
    form->setVerticalSpacing(6);
    for (int col = 1; col < 10; col += 2)
        form->setColumnStretch(col, 1);

    // Row 0: data type, locate box and count label.
    ui::addLabelled(form, 0, 0, QStringLiteral("数据类型："), m_natureBox);
    auto *locateLabel = new QLabel(QStringLiteral("定位中介编号："), this);
    ui::labelFor(locateLabel, m_locateBox);
    auto *locate = new QHBoxLayout;
    locate->setSpacing(4);
    locate->addWidget(locateLabel);
    locate->addWidget(m_locateBox, 1);
    locate->addSpacing(16);
    locate->addWidget(m_countLabel, 2);
    locate->addWidget(m_record->note(), 3);
    form->addLayout(locate, 0, 2, 1, 8);

    // The data boxes where the table places them, the check boxes in a grid of their own.
    auto *checkGrid = new QGridLayout;
    checkGrid->setHorizontalSpacing(8);
    checkGrid->setVerticalSpacing(4);
    ui::FormGrid boxes(form), checks(checkGrid);
    for (const EntryBox &row : entryBoxes())
        (row.kind == BoxKind::Check ? checks : boxes).place(row, {box(row.column), m_boxLabels.value(row.column)});
    const int lastRow = form->rowCount() - 1; // 详情, with the commands to its right
    auto *commands = new QHBoxLayout;
    commands->setSpacing(8);
    commands->addWidget(m_addButton);
    commands->addWidget(m_modifyButton);
    commands->addWidget(m_exportButton);
    commands->addStretch();
    form->addLayout(commands, lastRow, 7, 1, 3);

    // The check boxes in their two rows, the file commands to their right.
    form->addLayout(checkGrid, lastRow + 1, 0, 2, 7);
    // Beside them the file commands, and below those the administrator's history commands.
    auto *files = new QGridLayout;
    files->setHorizontalSpacing(8);
    files->setVerticalSpacing(4);
    files->addWidget(m_importButton, 0, 0);
    files->addWidget(m_deleteButton, 0, 1);
    files->addWidget(m_matchButton, 0, 2);
    files->addWidget(m_historyButton, 1, 0);
    files->addWidget(m_restoreDeletedButton, 1, 1, 1, 2);
    files->setColumnStretch(3, 1);
    form->addLayout(files, lastRow + 1, 7, 2, 3);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 6);
    layout->setSpacing(10);
    layout->addLayout(form);
    layout->addWidget(m_photoStrip);
    layout->addWidget(m_listingGrid, 1);
}

void EntryPanel::sizeGridColumns()
{
    using data::schema::Type;
    const data::DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->isOpen())
        return;
    QHeaderView *header = m_listingGrid->horizontalHeader();
    const QFontMetrics fm = header->fontMetrics();
    const int digit = fm.horizontalAdvance(u'0');
    for (int i = 0; i < ds->columnCount() && i < header->count(); ++i) {
        const data::schema::Column &c = ds->column(i);
        int width = fm.horizontalAdvance(c.name) + 20;
        switch (c.type) {
        case Type::Text: width = std::max(width, std::min(c.width, 20) * digit + 12); break;
        case Type::Date: width = std::max(width, fm.horizontalAdvance(QStringLiteral("2004/12/31")) + 16); break;
        case Type::Float: width = std::max(width, 10 * digit + 12); break;
        default: break;
        }
        header->resizeSection(i, width);
    }
}

// --- the boxes ----------------------------------------------------------------------------------

QString EntryPanel::boxText(int column) const
{
    if (auto *c = qobject_cast<QComboBox *>(box(column)))
        return c->currentText();
    if (auto *e = qobject_cast<QLineEdit *>(box(column)))
        return e->text();
    return {};
}

void EntryPanel::setBoxText(int column, const QString &text)
{
    if (auto *c = qobject_cast<QComboBox *>(box(column))) {
        ui::setComboText(c, text);
    } else if (auto *e = qobject_cast<QLineEdit *>(box(column))) {
        ui::setTextWhole(e, text);
    }
}

ListingBoxes EntryPanel::boxes() const
{
    ListingBoxes b;
    for (const EntryBox &row : entryBoxes()) {
        if (row.holdsText())
            b[row.column] = boxText(row.column);
        else if (row.kind == BoxKind::Check)
            b.flag(row.column) = static_cast<QCheckBox *>(box(row.column))->isChecked();
    }
    b.registered = m_registeredBox->date() == m_registeredBox->minimumDate() ? QDate() : m_registeredBox->date();
    b.dataType = m_natureBox->currentText();
    return b;
}

void EntryPanel::showBoxes(const ListingBoxes &b)
{
    for (const EntryBox &row : entryBoxes()) {
        if (row.holdsText())
            setBoxText(row.column, b[row.column]);
        else if (row.kind == BoxKind::Check)
            static_cast<QCheckBox *>(box(row.column))->setChecked(b.flag(row.column));
    }
    m_registeredBox->setDate(b.registered.isValid() ? b.registered : m_registeredBox->minimumDate());
    ui::setComboText(m_natureBox, b.dataType);
}

void EntryPanel::resetBoxes()
{
    // Every text box back to its first text; flags, date and data type stay.
    for (const EntryBox &row : entryBoxes())
        if (row.holdsText())
            setBoxText(row.column, row.initial);
}

void EntryPanel::setAdding(bool adding)
{
    m_commands.add->setEnabled(adding);
    m_commands.modify->setEnabled(!adding);
    if (adding) {
        m_changing = false;
        m_record->hideNote();
    }
}

void EntryPanel::checkLoadedListing()
{
    if (!m_changing) {
        m_record->hideNote();
        return;
    }
    ui::guarded(this, [this] {
        // The note on a listing deleted elsewhere points to "添  加", which stores the boxes anew.
        if (m_record->check() == ui::EditedRecord::Stored::Deleted)
            m_commands.add->setEnabled(true);
    });
}

void EntryPanel::startAdding()
{
    m_registeredBox->setDate(QDate::currentDate());
    setAdding(true);
}

void EntryPanel::newListing()
{
    resetBoxes();
    setAdding(true);
    focusFirstBox();
}

void EntryPanel::refreshCount()
{
    const data::DataSet *t = m_module->inputtable;
    m_countLabel->setText(kCountCaption + QString::number(t->isOpen() ? t->recordCount() : 0));
}

// --- handlers -----------------------------------------------------------------------------------

void EntryPanel::onAddClicked()
{
    ui::guarded(this, [this] {
        const ListingBoxes b = boxes();
        data::DataSet *t = m_module->inputtable;
        t->append();
        storeListing(*t, b);
        resetBoxes();
        setAdding(true); // also after a listing deleted elsewhere was stored anew
        focusFirstBox();
        refreshCount();
    });
}

void EntryPanel::onModifyClicked()
{
    ui::guarded(this, [this] {
        const ListingBoxes b = boxes();
        data::DataSet *t = m_module->inputtable;
        // The listing of the boxes, by its number, and written only while it is as it was loaded
        // into them: wherever the grid's rows stand now, whatever was stored or deleted meanwhile.
        if (!t->editKey(m_editKey, m_record->version())) {
            // Keep what was typed: in adding mode "添  加" stores it as a new listing.
            setAdding(true);
            focusFirstBox();
            ui::showConflict(this, data::ConflictError::deletedRow(t->connectionName(), t->tableSchema()->name,
                                                                    QString::number(m_editKey)));
            return;
        }
        // What is stored now is what the boxes hold: its own store is no change at another desk.
        m_changing = false;
        try {
            storeListing(*t, b);
        } catch (const data::ConflictError &conflict) {
            // Changed or deleted at another desk: what was typed stays in the boxes. A deleted
            // listing is stored anew by "添  加"; a changed one is compared with what the other
            // desk stored, and only what was changed here is stored over it.
            m_changing = true;
            t->cancel();
            if (conflict.deleted()) {
                setAdding(true);
                ui::showConflict(this, conflict);
                return;
            }
            if (!ui::settleConflict(this, conflict, m_record->values(), *t)) {
                checkLoadedListing();
                return;
            }
            m_changing = false;
        } catch (const common::DataError &) {
            m_changing = true;
            throw;
        }
        resetBoxes();
        focusFirstBox();
        setAdding(true);
    });
}

void EntryPanel::onGridDoubleClicked()
{
    ui::guarded(this, [this] {
        const data::DataSet *t = m_module->inputtable;
        if (!t->isOpen() || t->position() < 0)
            return;
        ListingBoxes b = boxes();
        loadListing(*t, b);
        m_editKey = t->integer(data::schema::kListingKey);
        m_record->load(*t);
        showBoxes(b);
        onNatureChanged();
        setAdding(false);
        m_changing = true;
        focusFirstBox();
    });
}

void EntryPanel::onDeleteClicked()
{
    if (!ui::askYesNo(this, QStringLiteral("确实要删除这条记录吗？")))
        return;
    ui::guarded(this, [this] { m_module->inputtable->remove(); });
}

void EntryPanel::onImportClicked()
{
    ui::guarded(this, [this] {
        Tinputform dialog(m_module, this);
        dialog.exec();
        // The import stored through the module's second table view: show its rows and the new
        // total now, not only when the workspace is next activated.
        data::DataSet *t = m_module->inputtable;
        if (t->isOpen() && t->state() == data::DataSet::State::Browse)
            t->refresh();
        refreshCount();
    });
}

void EntryPanel::onExportClicked()
{
    ui::guarded(this, [this] {
        Toutform dialog(m_module, this);
        dialog.exec();
    });
}

void EntryPanel::onHistoryClicked()
{
    ui::guarded(this, [this] {
        const data::DataSet *t = m_module->inputtable;
        if (!t->isOpen() || t->position() < 0) {
            ui::information(this, QStringLiteral("请先在列表中选定一条房源。"));
            return;
        }
        ui::showRowHistory(this, t->connectionName(), t->tableSchema()->name, t->text(data::schema::kListingKey));
    });
}

void EntryPanel::onRestoreDeletedClicked()
{
    ui::guarded(this, [this] {
        data::DataSet *t = m_module->inputtable;
        const QList<qint64> restored = ui::showDeletedListings(this, t->connectionName());
        if (restored.isEmpty())
            return;
        if (t->isOpen() && t->state() == data::DataSet::State::Browse) {
            t->refresh();
            t->findKey(restored.last());
        }
        refreshCount();
    });
}

void EntryPanel::applyOperatorRights()
{
    // The history and the return of deleted listings are the administrator's.
    const bool administrator = !ui::operatorRole::isOrdinaryUser();
    m_historyButton->setVisible(administrator);
    m_restoreDeletedButton->setVisible(administrator);
    m_photoStrip->applyOperatorRights();
}

void EntryPanel::updateRemoveListing()
{
    const data::DataSet *t = m_module->inputtable;
    m_commands.removeListing->setEnabled(m_commands.remove->isEnabled() && t->isOpen() && !t->isEmpty() && t->position() >= 0);
}

void EntryPanel::showCurrentPhotos()
{
    const data::DataSet *rows = m_module->inputtable;
    const bool onRow = rows->isOpen() && !rows->isEmpty() && rows->state() == data::DataSet::State::Browse
        && rows->columnIndex(data::schema::kListingKey) >= 0;
    const qint64 listing = onRow ? rows->value(data::schema::kListingKey).toLongLong() : 0;
    if (m_photosStale && listing == m_photoStrip->listing())
        m_photoStrip->refresh();
    else
        m_photoStrip->setListing(listing);
    m_photosStale = false;
}

void EntryPanel::showEvent(QShowEvent *event)
{
    applyOperatorRights(); // the operator may have been switched since the panel was last shown
    QWidget::showEvent(event);
}

void EntryPanel::onLocateEntered()
{
    ui::guarded(this, [this] {
        data::DataSet *table = m_module->inputtable;
        const QString text = m_locateBox->text();
        // A number (or nothing) is a listing number, as ever.
        if (text.trimmed().isEmpty() || common::text::toInteger(text.trimmed())) {
            table->findKey(text);
            return;
        }
        // Other text finds the first listing whose place, contact or remark holds it, or whose
        // pinyin begins with it ("hpl" for 和平里); Enter again on the listing it found goes on
        // to the next one, and after the last back to the first.
        std::optional<qint64> after;
        const QVariant current = table->isOpen() && table->recordCount() > 0 ? table->value(data::schema::kListingKey) : QVariant();
        if (text == m_locatedText && current.isValid() && current.toLongLong() == m_locatedKey)
            after = m_locatedKey;
        std::optional<qint64> found = locateListing(table->connectionName(), text, after);
        if (!found && after)
            found = locateListing(table->connectionName(), text);
        if (!found) {
            m_locatedText.clear();
            ui::information(this, QStringLiteral("没有找到与%1相符的房源（按中介编号、文字或拼音查找）。").arg(common::text::quoted(text.trimmed())));
            return;
        }
        if (table->findKey(*found)) {
            m_locatedText = text;
            m_locatedKey = *found;
        }
    });
}

void EntryPanel::onNatureChanged()
{
    const std::optional<DataNature> nature = natureFromName(m_natureBox->currentText());
    if (!nature)
        return;
    for (auto it = m_entryBoxes.cbegin(); it != m_entryBoxes.cend(); ++it)
        if (isLocationOrContact(it.key()))
            it.value()->setEnabled(*nature != DataNature::NonDetailed);
}

void EntryPanel::onBackgroundClicked()
{
    focusFirstBox();
}

void EntryPanel::focusFirstBox()
{
    // As in every box that Enter reaches, the text is selected: what is typed replaces it.
    m_firstBox->setFocus(Qt::TabFocusReason);
    if (auto *combo = qobject_cast<QComboBox *>(m_firstBox))
        combo->lineEdit()->selectAll();
}

void EntryPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        onBackgroundClicked();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace listings
