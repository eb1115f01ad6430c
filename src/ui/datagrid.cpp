#include "ui/datagrid.h"

#include "common/textforms.h"
#include "data/dataset.h"
#include "ui/datasource.h"
#include "ui/rememberedlayout.h"
#include "ui/messages.h"
#include "ui/progress.h"
#include "ui/spreadsheet.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace ui {

namespace {
const QString kLayout = QStringLiteral("房型");
} // namespace

bool shownAsStored(const data::schema::Column &column)
{
    return column.type != data::schema::Type::Boolean && column.name != kLayout && column.codes.isEmpty();
}

QString shownText(const data::schema::Column &column, const QString &text)
{
    if (column.type == data::schema::Type::Boolean) {
        const auto flag = common::text::toBool(text);
        return flag ? common::text::flagText(*flag) : text;
    }
    if (column.name == kLayout)
        return common::text::layoutText(text);
    if (const data::schema::Code *code = column.code(text))
        return code->name;
    return text;
}

QString cellText(const data::schema::Column &column, const QString &typed)
{
    using common::text::quoted;
    using data::schema::Type;
    const QString text = typed.trimmed();
    if (column.type == Type::Boolean) {
        const auto flag = common::text::toFlag(text);
        if (!flag && !text.isEmpty())
            throw common::DataError(QStringLiteral("%1不是列%2的有效值（应为“是”或“否”）").arg(quoted(typed), quoted(column.name)));
        return flag ? common::text::fromBool(*flag) : QString();
    }
    if (column.name == kLayout)
        return common::text::layoutCode(typed);
    if (!column.codes.isEmpty()) {
        QStringList names;
        for (const data::schema::Code &c : column.codes) {
            if (text == c.name || text == c.code)
                return c.code;
            names << QStringLiteral("“%1”（%2）").arg(c.name, c.code);
        }
        if (text.isEmpty())
            return {};
        throw common::DataError(QStringLiteral("%1不是列%2可以填的值，应为 %3，或不填")
                                    .arg(quoted(typed), quoted(column.name), names.join(QStringLiteral("、"))));
    }
    if (column.isNumeric() && !text.isEmpty()) {
        // As the boxes let a number be typed: digits, and one point where the column has fractions.
        const bool fractional = column.type == Type::Float;
        int points = 0;
        bool digits = false;
        for (QChar c : text) {
            if (c >= u'0' && c <= u'9')
                digits = true;
            else if (c == u'.' && fractional)
                ++points;
            else
                points = 2;
        }
        if (!digits || points > 1)
            throw common::DataError(
                fractional ? QStringLiteral("%1不是列%2的有效数值（只能填数字和一个小数点，如 85.5）").arg(quoted(typed), quoted(column.name))
                           : QStringLiteral("%1不是列%2的有效整数（只能填数字，如 5）").arg(quoted(typed), quoted(column.name)));
        return text;
    }
    return typed;
}

DataGridModel::DataGridModel(QObject *parent) : QAbstractTableModel(parent) {}

static data::DataSet *openSet(const QPointer<DataSource> &source)
{
    if (!source || !source->dataSet() || !source->dataSet()->isOpen())
        return nullptr;
    return source->dataSet();
}

void DataGridModel::setDataSource(DataSource *source)
{
    beginResetModel();
    disconnect(m_reset);
    m_source = source;
    if (source)
        m_reset = connect(source, &DataSource::reset, this, &DataGridModel::rebuild);
    m_shape = shape();
    endResetModel();
}

DataGridModel::Shape DataGridModel::shape() const
{
    Shape s;
    if (const data::DataSet *ds = openSet(m_source)) {
        s.rows = m_rowsShown ? ds->recordCount() : 0;
        for (const data::schema::Column &c : ds->columns())
            s.columns << c.name;
    }
    return s;
}

void DataGridModel::rebuild()
{
    // The data set was re-read (a row stored here or at another desk, the table reopened). With
    // the same columns the cells are only shown again, and rows that came or went are added or
    // taken at the end: the view keeps its cursor, its scroll position and an open cell editor,
    // whose own store is what re-read the data set. Other columns rebuild the view.
    const Shape now = shape();
    if (now.columns != m_shape.columns) {
        beginResetModel();
        m_shape = now;
        endResetModel();
        return;
    }
    if (now.rows > m_shape.rows) {
        beginInsertRows({}, m_shape.rows, now.rows - 1);
        m_shape.rows = now.rows;
        endInsertRows();
    } else if (now.rows < m_shape.rows) {
        beginRemoveRows({}, now.rows, m_shape.rows - 1);
        m_shape.rows = now.rows;
        endRemoveRows();
    }
    if (now.rows > 0 && !now.columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(now.rows - 1, int(now.columns.size()) - 1));
}

void DataGridModel::holdRows()
{
    if (!m_rowsShown)
        return;
    m_rowsShown = false;
    rebuild();
}

void DataGridModel::showRows()
{
    if (m_rowsShown)
        return;
    m_rowsShown = true;
    rebuild();
}

void DataGridModel::invalidateIndexes()
{
    const QSignalBlocker quiet(this);
    beginResetModel();
    endResetModel();
}

int DataGridModel::rowCount(const QModelIndex &parent) const
{
    // The rows the views were told of: the data set's count moves first, and the views hear of
    // the change after (rebuild).
    return parent.isValid() || !openSet(m_source) ? 0 : m_shape.rows;
}

int DataGridModel::columnCount(const QModelIndex &parent) const
{
    const data::DataSet *ds = openSet(m_source);
    return parent.isValid() || !ds ? 0 : ds->columnCount();
}

QVariant DataGridModel::data(const QModelIndex &index, int role) const
{
    const data::DataSet *ds = openSet(m_source);
    if (!ds || !index.isValid() || index.row() >= ds->recordCount() || index.column() >= ds->columnCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole) {
        const data::schema::Column &column = ds->column(index.column());
        if (role != Qt::EditRole && m_hiddenText.contains(column.name))
            return {};
        if (!mayRead(*ds, index.column()))
            return {};
        try {
            // The cell editor starts from what the cell shows; setData takes that form back.
            return shownText(column, ds->textAt(index.row(), index.column()));
        } catch (const common::DataError &) {
            return {}; // the store is unreachable: an empty cell, the error shows on the next action
        }
    }
    if (role == Qt::TextAlignmentRole && ds->column(index.column()).isNumeric())
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::TextAlignmentRole && ds->column(index.column()).type == data::schema::Type::Boolean)
        return int(Qt::AlignCenter);
    return {};
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const data::DataSet *ds = openSet(m_source);
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder); // a first click on a header sorts ascending
    if (role != Qt::DisplayRole || !ds)
        return {};
    if (orientation == Qt::Horizontal)
        return section < ds->columnCount() ? ds->column(section).name : QVariant();
    return {};
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const data::DataSet *ds = openSet(m_source);
    if (m_editable && ds && ds->isTable() && index.isValid()
        && ds->column(index.column()).type != data::schema::Type::AutoInc)
        f |= Qt::ItemIsEditable;
    return f;
}

bool DataGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    data::DataSet *ds = openSet(m_source);
    if (role != Qt::EditRole || !ds || !index.isValid())
        return false;
    bool stored = false;
    const data::schema::Column &column = ds->column(index.column());
    // The row under an open cell editor is already being edited (DataGrid::edit).
    const bool editing = ds->state() == data::DataSet::State::Edit && ds->position() == index.row();
    guarded(nullptr, [&] {
        const QString text = cellText(column, value.toString());
        if (!editing)
            ds->moveTo(index.row());
        ds->edit();
        ds->setText(index.column(), text);
        ds->post();
        stored = true;
    });
    return stored;
}

namespace {

// The grid's header, which knows when the operator drags on it: from a press of a mouse button
// until its release has been handled, since a dragged column is moved while the header handles
// the release.
class OperatorHeader : public QHeaderView {
public:
    explicit OperatorHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        setSectionsClickable(true);
        setHighlightSections(true);
    }
    bool pressed() const { return m_pressed; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = true;
        QHeaderView::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        m_pressed = true;
        QHeaderView::mouseDoubleClickEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QHeaderView::mouseReleaseEvent(event);
        m_pressed = false;
    }

private:
    bool m_pressed = false;
};

// The cell editors: a coded column is edited in a combo box that offers its values by name, as
// the form's box does; text may still be typed, and is checked as any cell is when it is stored.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QStringList items = choices(index);
        if (items.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *box = new QComboBox(parent);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(items);
        box->setFrame(false);
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            box->setEditText(index.data(Qt::EditRole).toString());
            box->lineEdit()->selectAll(); // typed over, as a cell's line edit is
        } else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor))
            model->setData(index, box->currentText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    static QStringList choices(const QModelIndex &index)
    {
        const auto *grid = qobject_cast<const DataGridModel *>(index.model());
        const DataSource *source = grid ? grid->dataSource() : nullptr;
        const data::DataSet *ds = source ? source->dataSet() : nullptr;
        if (!ds || !ds->isOpen() || index.column() >= ds->columnCount())
            return {};
        const data::schema::Column &column = ds->column(index.column());
        QStringList names;
        for (const data::schema::Code &c : column.codes)
            names << c.name;
        return names;
    }
};

} // namespace

DataGrid::DataGrid(QWidget *parent) : QTableView(parent), m_model(new DataGridModel(this))
{
    setHorizontalHeader(new OperatorHeader(this));
    setItemDelegate(new CellDelegate(this));
    m_model->holdRows(); // until the grid is first shown
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
    horizontalHeader()->setDefaultSectionSize(90);
    setTabKeyNavigation(false); // Tab goes on to the next control; the arrow keys move between cells
    setReadOnly(true);
    auto *save = new QAction(QStringLiteral("保存为电子表格(&S)..."), this);
    save->setObjectName(QStringLiteral("saveSheetAction"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    save->setShortcutContext(Qt::WidgetShortcut);
    connect(save, &QAction::triggered, this, [this] { guarded(this, [this] { saveAsSpreadsheet(); }); });
    addAction(save);
    // Sorting without the mouse: the context menu (the menu key) sorts by the current column.
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    for (const auto &[name, text, order] : {std::tuple{"sortAscendingAction", "按此列升序(&A)", Qt::AscendingOrder},
                                            std::tuple{"sortDescendingAction", "按此列降序(&D)", Qt::DescendingOrder}}) {
        auto *sort = new QAction(QString::fromUtf8(text), this);
        sort->setObjectName(QString::fromLatin1(name));
        connect(sort, &QAction::triggered, this, [this, order] {
            const QModelIndex current = currentIndex();
            sortBy(current.isValid() ? current.column() : horizontalHeader()->logicalIndex(0), order);
        });
        addAction(sort);
    }
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // The header sorts (see onHeaderClicked) and its columns may be dragged into another order.
    QHeaderView *header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, &DataGrid::onHeaderClicked);
    // Widths and places the operator drags are remembered; those a window sets itself are its own.
    for (auto changed : {&QHeaderView::sectionResized, &QHeaderView::sectionMoved})
        connect(header, changed, this, [this, header] {
            if (static_cast<OperatorHeader *>(header)->pressed())
                saveColumns();
        });
    // A reset (a row stored, added or removed, the data set re-read) makes the view drop its
    // cursor and, when a cell editor had the focus, move it to the first cell. That move is the
    // view's own, not the operator's: it must not move the data set. Once the view has rebuilt
    // (these run after the view's own reset), the cursor goes back to the data set's row.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_resetting = true; });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_resetting = false;
        // A column the operator may not read is no column of the grid.
        if (const data::DataSet *ds = openSet(m_model->dataSource()))
            for (int c = 0; c < ds->columnCount(); ++c)
                if (!mayRead(*ds, c))
                    setColumnHidden(c, true);
        // Other columns: the header starts afresh, and takes the remembered order and widths once
        // the window's own handlers of the reset have sized it.
        QMetaObject::invokeMethod(this, &DataGrid::restoreColumns, Qt::QueuedConnection);
        showSortIndicator();
        followDataSet();
    });
    // Rows taken away at the end (deleted here or at another desk) may take the view's cursor:
    // the view's own move, too.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_resetting = true; });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_resetting = false;
        followDataSet();
    });
}

bool DataGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool opened = QTableView::edit(index, trigger, event);
    // While a cell editor is open its row is being edited: the data set keeps it and does not
    // re-read under the operator when another desk stores rows; it does so once the editor closes.
    DataSource *source = m_model->dataSource();
    data::DataSet *ds = source ? source->dataSet() : nullptr;
    if (opened && index.isValid() && (m_model->flags(index) & Qt::ItemIsEditable) && ds && ds->isOpen()
        && ds->state() == data::DataSet::State::Browse) {
        guarded(this, [&] {
            if (ds->position() != index.row())
                ds->moveTo(index.row());
            ds->edit();
            m_editing = ds->state() == data::DataSet::State::Edit;
        });
    }
    return opened;
}

void DataGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab in a cell editor has stored the cell; it leaves the grid as Tab does, not for the next cell.
    const bool tab = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
    QTableView::closeEditor(editor, tab ? QAbstractItemDelegate::NoHint : hint);
    // A stored cell has posted the row; an editor left with Escape gives it up.
    DataSource *source = m_model->dataSource();
    data::DataSet *ds = source ? source->dataSet() : nullptr;
    if (m_editing && ds && ds->isOpen() && ds->state() == data::DataSet::State::Edit)
        ds->cancel();
    m_editing = false;
    if (tab)
        focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

DataGrid::~DataGrid()
{
    // A screen reader that has walked the grid leaves one accessible interface per cell, each
    // holding a persistent index into the model. Qt drops them as the view dies, and dropping
    // still valid indexes one by one grows with the square of their number: minutes for the
    // cells of a few thousand rows. Invalidated all at once first, they go in a moment.
    m_model->invalidateIndexes();
}

void DataGrid::setReadOnly(bool readOnly)
{
    m_model->setEditable(!readOnly);
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
}

void DataGrid::setDataSource(DataSource *source)
{
    disconnect(m_follow);
    disconnect(m_sortFollow);
    m_model->setDataSource(source);
    if (source) {
        m_follow = connect(source, &DataSource::dataChanged, this, &DataGrid::followDataSet);
        // Another grid on the same data set may sort it too: the indicator shows the data set's order.
        m_sortFollow = connect(source, &DataSource::reset, this, &DataGrid::showSortIndicator);
    }
    showSortIndicator();
    followDataSet();
}

// --- sorting and the remembered layout ----------------------------------------------------------

void DataGrid::onHeaderClicked(int column)
{
    // The header has flipped its own indicator; the data set's order says what the click means:
    // a new column sorts ascending, the column sorted by ascending turns descending, and back.
    DataSource *source = m_model->dataSource();
    const data::DataSet *ds = source ? source->dataSet() : nullptr;
    if (!ds || !ds->isOpen() || column < 0 || column >= ds->columnCount()) {
        showSortIndicator();
        return;
    }
    const bool sortedAscending = ds->sortColumn() == ds->column(column).name && !ds->sortDescending();
    sortBy(column, sortedAscending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void DataGrid::sortBy(int column, Qt::SortOrder order)
{
    DataSource *source = m_model->dataSource();
    data::DataSet *ds = source ? source->dataSet() : nullptr;
    if (ds && ds->isOpen() && column >= 0 && column < ds->columnCount()) {
        const QString name = ds->column(column).name;
        const bool descending = order == Qt::DescendingOrder;
        guarded(this, [&] {
            ds->sortBy(name, descending);
            if (!objectName().isEmpty()) {
                rememberedLayout::setValue(layoutKey(QStringLiteral("sortColumn")), name);
                rememberedLayout::setValue(layoutKey(QStringLiteral("sortDescending")), descending);
            }
        });
    }
    showSortIndicator();
}

void DataGrid::showSortIndicator()
{
    DataSource *source = m_model->dataSource();
    const data::DataSet *ds = source ? source->dataSet() : nullptr;
    const int column = ds && ds->isOpen() ? ds->columnIndex(ds->sortColumn()) : -1;
    const QSignalBlocker quiet(horizontalHeader());
    horizontalHeader()->setSortIndicator(column, ds && ds->sortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    horizontalHeader()->viewport()->update();
}

QString DataGrid::layoutKey(const QString &what) const
{
    return QStringLiteral("grids/") + objectName() + QLatin1Char('/') + what;
}

void DataGrid::showEvent(QShowEvent *event)
{
    if (!m_model->rowCount()) {
        m_model->showRows();
        followDataSet();
    }
    QTableView::showEvent(event);
    if (!m_layoutRestored) {
        m_layoutRestored = true;
        restoreLayout();
    }
}

void DataGrid::restoreLayout()
{
    if (objectName().isEmpty())
        return;
    restoreColumns();
    // The sort the operator chose last in this grid; a data set that is still closed takes it
    // when it opens.
    DataSource *source = m_model->dataSource();
    data::DataSet *ds = source ? source->dataSet() : nullptr;
    const QString column = rememberedLayout::value(layoutKey(QStringLiteral("sortColumn"))).toString();
    const bool descending = rememberedLayout::value(layoutKey(QStringLiteral("sortDescending"))).toBool();
    if (ds && !column.isEmpty() && (!ds->isOpen() || ds->columnIndex(column) >= 0)
        && (ds->sortColumn() != column || ds->sortDescending() != descending))
        guarded(this, [&] {
            // A data set still on its first row (as opened) shows the first row of the order; one
            // that was moved keeps its record.
            const bool atStart = ds->isOpen() && ds->position() <= 0;
            ds->sortBy(column, descending);
            if (atStart)
                ds->first();
        });
    showSortIndicator();
}

// The columns by name, in the order and at the widths the operator left them; columns that were
// not there then keep their place after them.
void DataGrid::restoreColumns()
{
    if (!m_layoutRestored || objectName().isEmpty() || m_model->columnCount() == 0)
        return;
    const QStringList names = rememberedLayout::value(layoutKey(QStringLiteral("columns"))).toStringList();
    const QStringList widths = rememberedLayout::value(layoutKey(QStringLiteral("widths"))).toStringList();
    if (names.isEmpty())
        return;
    QHash<QString, int> logical;
    for (int c = 0; c < m_model->columnCount(); ++c)
        logical.insert(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), c);
    QHeaderView *header = horizontalHeader();
    m_restoringColumns = true;
    int place = 0;
    for (int i = 0; i < names.size(); ++i) {
        const auto it = logical.constFind(names[i]);
        if (it == logical.constEnd())
            continue;
        const int from = header->visualIndex(*it);
        if (from != place)
            header->moveSection(from, place);
        ++place;
        const int width = widths.value(i).toInt();
        if (width > 0 && !header->isSectionHidden(*it))
            header->resizeSection(*it, width);
    }
    m_restoringColumns = false;
}

void DataGrid::saveColumns()
{
    if (!m_layoutRestored || m_restoringColumns || m_resetting || objectName().isEmpty() || m_model->columnCount() == 0)
        return;
    const QHeaderView *header = horizontalHeader();
    QStringList names, widths;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        names << m_model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        widths << QString::number(header->isSectionHidden(logical) ? 0 : header->sectionSize(logical));
    }
    rememberedLayout::setValue(layoutKey(QStringLiteral("columns")), names);
    rememberedLayout::setValue(layoutKey(QStringLiteral("widths")), widths);
}

DataSource *DataGrid::dataSource() const
{
    return m_model->dataSource();
}

void DataGrid::followDataSet()
{
    DataSource *source = m_model->dataSource();
    const data::DataSet *ds = source ? source->dataSet() : nullptr;
    if (!ds || !ds->isOpen() || ds->position() < 0)
        return;
    const int row = ds->position();
    if (row >= m_model->rowCount())
        return;
    if (state() == QAbstractItemView::EditingState) {
        // A cell editor's own store moved the row (to where the sort puts it): the cursor follows
        // once the editor has closed.
        QMetaObject::invokeMethod(this, &DataGrid::followDataSet, Qt::QueuedConnection);
        return;
    }
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    m_syncing = true;
    const QModelIndex target = m_model->index(row, current.isValid() ? current.column() : 0);
    setCurrentIndex(target);
    scrollTo(target);
    m_syncing = false;
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_syncing || m_resetting || !current.isValid())
        return;
    DataSource *source = m_model->dataSource();
    data::DataSet *ds = source ? source->dataSet() : nullptr;
    if (ds && ds->isOpen() && ds->position() != current.row())
        guarded(this, [&] { ds->moveTo(current.row()); });
}

namespace {

QString askSheetFileByDialog(QWidget *parent)
{
    const QString workbook = QStringLiteral("Excel 工作簿(*.xlsx)"), csv = QStringLiteral("CSV 表格，UTF-8(*.csv)");
    QFileDialog dialog(parent, QStringLiteral("保存为电子表格"), rememberedLayout::folder(QStringLiteral("sheets")), workbook + QStringLiteral(";;") + csv);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, csv](const QString &filter) {
        dialog.setDefaultSuffix(filter == csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    });
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QString file = dialog.selectedFiles().value(0);
    rememberedLayout::rememberFolder(QStringLiteral("sheets"), file);
    return file;
}

} // namespace

void DataGrid::saveAsSpreadsheet()
{
    DataSource *source = m_model->dataSource();
    const data::DataSet *ds = source ? source->dataSet() : nullptr;
    if (!ds || !ds->isOpen()) {
        information(this, QStringLiteral("表格中没有可保存的数据。"));
        return;
    }
    const QString file = askSheetFile ? askSheetFile(this) : askSheetFileByDialog(this);
    if (file.isEmpty())
        return;
    QList<SheetColumn> columns;
    const QHeaderView *header = horizontalHeader();
    const double character = std::max(1, fontMetrics().averageCharWidth());
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical) || logical >= ds->columnCount())
            continue;
        columns.append({logical, m_model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString(),
                        header->sectionSize(logical) / character});
    }
    Progress progress(this, QStringLiteral("保存为电子表格"));
    const qint64 rows = writeSpreadsheet(*ds, columns, file, sheetFormatOf(file), [&progress](qint64 done, qint64 total) {
        return progress.update(done, total, QStringLiteral("已写入 %1 行，共 %2 行").arg(done).arg(total));
    });
    progress.finish();
    information(this, QStringLiteral("已把 %1 行保存到“%2”。").arg(rows).arg(QDir::toNativeSeparators(file)));
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (indexAt(event->position().toPoint()).isValid())
        Q_EMIT rowDoubleClicked();
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Tab leaves the grid as Tab does (as in a box that takes Tab itself).
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    // Enter on a row does what a double-click does; in a cell being edited it ends the edit.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && state() != QAbstractItemView::EditingState && currentIndex().isValid()) {
        event->accept();
        Q_EMIT rowDoubleClicked();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace ui
