/*
 * Shows one table of articles as a search row, a grid edited in place and a set of boxes holding a
 * copy of the current article until it is added or modified. A change signalled by the data source
 * reaches dataChange, which refills the boxes through showCurrent unless keepsTyping finds typed
 * text worth holding on to. That decision rests on what showCurrent left behind: the box contents,
 * the article's number and the loaded record. While the panel stores something itself, m_storing
 * silences dataChange, and showCurrent is called directly once the store has succeeded. The panel
 * is built once in the constructor, with its object names and caption supplied from outside.
 */
#include "articles/articlepanel.h"

#include "data/conflicterror.h"
#include "articles/articlestore.h"
#include "data/dataset.h"
#include "ui/accessibility.h"
#include "ui/command.h"
#include "ui/datagrid.h"
#include "ui/conflict.h"
#include "ui/datasource.h"
#include "ui/dbcontrols.h"
#include "ui/editedrecord.h"
#include "ui/formrows.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace articles {

namespace {

// Grid cells of a column that is edited elsewhere (the content box): no editor opens, so a key
// pressed in the grid cannot replace a whole article's text.
class NoEditorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override { return nullptr; }
};

// Grid columns: width in characters, and whether a cell opens an editor.
struct GridColumn {
    // Looked up by name in the open data set, so the order of this table need not match the order
    // of the columns.
    const char16_t *column;
    int chars;
    bool editedInGrid;
};
constexpr GridColumn kGridColumns[] = {{u"编号", 6, true}, {u"标题", 70, true}, {u"内容", 20, false}, {u"录入日期", 12, true}};

// The boxes of the current article, in Enter order; the number box only shows the number.
QList<ui::FormRow> articleRows(const ArticlePanel::Names &names)
{
    auto row = [](const QString &objectName, const QString &label, ui::BoxKind kind, ui::FormPlace place) {
        ui::FormRow r;
        r.objectName = objectName;
        r.label = label;
        r.kind = kind;
        r.place = place;
        return r;
    };
    // Places are row, then column: number, title and date share row 0 at columns 0, 2 and 4, and
    // the content starts row 1.
    ui::FormRow number = row(names.number, QStringLiteral("编号："), ui::BoxKind::Edit, {0, 0});
    number.readOnly = true;
    return {number, row(names.title, QStringLiteral("标题："), ui::BoxKind::Edit, {0, 2}),
            row(names.date, QStringLiteral("录入日期："), ui::BoxKind::Date, {0, 4}),
            row(names.content, QStringLiteral("内容："), ui::BoxKind::Text, {1, 0, 5})};
}

// The type is tested first because the cast is only valid for key events. Return is the main key
// and Enter the one on the keypad; releases don't count, so one press does not search twice.
bool isEnter(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// The fourteen strings fill Names by position. They must follow the order of its fields: two
// swapped strings still compile, but then name the wrong widgets.
ArticlePanel::Names ArticlePanel::knowledgeNames()
{
    return {QStringLiteral("cs"), QStringLiteral("ComboBox13"), QStringLiteral("Edit10"), QStringLiteral("csdata1"),
            QStringLiteral("SpeedButton7"), QStringLiteral("DBGrid6"), QStringLiteral("csedit1"), QStringLiteral("csedit2"),
            QStringLiteral("csdate2"), QStringLiteral("csmemo"), QStringLiteral("DBNavigator2"), QStringLiteral("Button9"),
            QStringLiteral("Button10"), QStringLiteral("购房常识")};
}

ArticlePanel::Names ArticlePanel::regulationNames()
{
    return {QStringLiteral("fg"), QStringLiteral("ComboBox14"), QStringLiteral("Edit11"), QStringLiteral("DateTimePicker1"),
            QStringLiteral("SpeedButton8"), QStringLiteral("DBGrid7"), QStringLiteral("fgedit1"), QStringLiteral("fgedit2"),
            QStringLiteral("fgdate2"), QStringLiteral("fgmemo"), QStringLiteral("DBNavigator3"), QStringLiteral("Button11"),
            QStringLiteral("Button12"), QStringLiteral("政策法规")};
}

ArticlePanel::ArticlePanel(const Names &names, data::DataSet *table, ui::DataSource *source, QWidget *parent)
    : QWidget(parent), m_names(names), m_table(table), m_source(source)
{
    setObjectName(names.panel);
    // Made before build(), which hands these actions to the search, add and modify buttons.
    m_commands = {
        .add = ui::command(this, QStringLiteral("添  加(&A)")),
        .modify = ui::command(this, QStringLiteral("修  改(&M)")),
        .search = ui::command(this, QStringLiteral("查找(&F)")),
    };
    connect(m_commands.add, &QAction::triggered, this, &ArticlePanel::addClick);
    connect(m_commands.modify, &QAction::triggered, this, &ArticlePanel::modifyClick);
    connect(m_commands.search, &QAction::triggered, this, &ArticlePanel::searchClick);
    build();
    // Connected only after build(), since dataChange reads and fills boxes that must exist by
    // then.
    connect(m_source, &ui::DataSource::dataChanged, this, &ArticlePanel::dataChange);
    // The tables open before the panels exist: show the article that is current now.
    ui::guarded(this, [this] { showCurrent(); });
}

ArticlePanel::~ArticlePanel()
{
    // The children go after this destructor: a grid editor still open then stores its text, and
    // the source's signals must not reach a panel that is half destroyed.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
}

// Search row: item, text or date, button.
QHBoxLayout *ArticlePanel::buildSearchRow(int charWidth, int dateWidth)
{
    m_searchItem = new QComboBox(this);
    m_searchItem->setObjectName(m_names.searchItem);
    // The index of an entry is cast straight to SearchItem by searchItemChange and searchClick, so
    // the order here must stay that of the enum's values.
    m_searchItem->addItems({QStringLiteral("按编号查询"), QStringLiteral("按标题查询"), QStringLiteral("按日期查询")});
    m_searchItem->setPlaceholderText(QStringLiteral("请选择查找项目"));
    // Adding entries to an empty combo box selects the first one; -1 undoes that, so the
    // placeholder shows until the operator chooses.
    m_searchItem->setCurrentIndex(-1);
    m_searchItem->setMinimumContentsLength(8);
    m_searchItem->setAccessibleName(QStringLiteral("查找项目"));

    m_searchText = new QLineEdit(this);
    m_searchText->setObjectName(m_names.searchText);
    m_searchText->setAccessibleName(QStringLiteral("查找内容"));
    // Text box and date picker share one place, so the text box is at least as wide as the date
    // needs. With characters 7 pixels wide and a date width of 118, the larger value is 7 * 30 =
    // 210.
    m_searchText->setMinimumWidth(std::max(charWidth * 30, dateWidth));

    m_searchDate = new ui::DatePicker(this);
    m_searchDate->setObjectName(m_names.searchDate);
    m_searchDate->setAccessibleName(QStringLiteral("查找日期"));
    // A key press may arrive at the picker or at the line edit inside it, so both are watched.
    // eventFilter then answers for the picker and its direct children only.
    m_searchDate->installEventFilter(this);
    for (QLineEdit *edit : m_searchDate->findChildren<QLineEdit *>())
        edit->installEventFilter(this);

    m_searchButton = new QToolButton(this);
    m_searchButton->setObjectName(m_names.searchButton);
    ui::showCommand(m_searchButton, m_commands.search);
    m_searchButton->setToolButtonStyle(Qt::ToolButtonTextOnly);

    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(m_searchItem);
    // The date picker lies exactly over the text box; one of the two is shown.
    auto *searchField = new QWidget(this);
    m_searchStack = new QStackedLayout(searchField);
    m_searchStack->setContentsMargins(0, 0, 0, 0);
    m_searchStack->addWidget(m_searchText);
    m_searchStack->addWidget(m_searchDate);
    m_searchStack->setCurrentWidget(m_searchText);
    searchRow->addWidget(searchField);
    searchRow->addWidget(m_searchButton);
    searchRow->addStretch(1);
    return searchRow;
}

// Grid of all articles, edited in place; the content column shows no text.
void ArticlePanel::buildGrid(int charWidth)
{
    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(m_names.grid);
    m_grid->setReadOnly(false);
    m_grid->gridModel()->setHiddenText({QStringLiteral("内容")});
    m_grid->setDataSource(m_source);
    m_grid->setAccessibleName(m_names.caption);
    // A view does not take ownership of a column's delegate; the grid as parent keeps this one
    // alive as long as it is needed.
    auto *noEditor = new NoEditorDelegate(m_grid);
    // Kept by the reset connection after this method has returned, hence the captures by value.
    auto applyColumns = [this, charWidth, noEditor] {
        const data::DataSet *ds = m_source->dataSet();
        // A closed data set has no columns to size; the next reset runs this again.
        if (!ds || !ds->isOpen())
            return;
        for (const GridColumn &w : kGridColumns) {
            const int col = ds->columnIndex(QString::fromUtf16(w.column));
            if (col < 0)
                continue;
            // With characters 7 pixels wide, the number column gets 7 * 6 + 12 = 54 pixels and the
            // title 7 * 70 + 12 = 502.
            m_grid->setColumnWidth(col, charWidth * w.chars + 12);
            if (!w.editedInGrid)
                m_grid->setItemDelegateForColumn(col, noEditor);
        }
    };
    applyColumns();
    // Connected after the grid, so the widths are set again once the grid has been rebuilt.
    connect(m_source, &ui::DataSource::reset, this, applyColumns);
}

// The boxes of the current article, in their grid.
QGridLayout *ArticlePanel::buildBoxes(int charWidth, int dateWidth)
{
    // Boxes are found again by object name, so the names of the four rows must differ.
    QHash<QString, ui::FormBox> made;
    const QList<ui::FormRow> rows = articleRows(m_names);
    for (const ui::FormRow &row : rows)
        made.insert(row.objectName, ui::makeFormBox(row, this));
    // The static casts here rely on the box kinds given in articleRows. Changing a kind there
    // means changing the matching cast and member, as nothing checks them at run time.
    m_number = static_cast<QLineEdit *>(made.value(m_names.number).box);
    m_number->setFixedWidth(charWidth * 10);
    m_title = static_cast<QLineEdit *>(made.value(m_names.title).box);
    m_date = static_cast<ui::DatePicker *>(made.value(m_names.date).box);
    m_date->setMinimumWidth(dateWidth);
    m_content = static_cast<QPlainTextEdit *>(made.value(m_names.content).box);

    auto *fields = new QGridLayout;
    ui::FormGrid placed(fields);
    for (const ui::FormRow &row : rows)
        placed.place(row, made.value(row.objectName));
    // Spare width goes to column 3, within the title's part of the row, and spare height to row 1,
    // where the content is.
    fields->setColumnStretch(3, 1);
    fields->setRowStretch(1, 1);
    return fields;
}

// Creates the widgets first, then the layouts, the tab order and the signals, because each of
// these steps needs the widgets of the one before.
void ArticlePanel::build()
{
    auto named = [](QWidget *w, const QString &name) { w->setObjectName(name); };
    // Widths in characters count Latin characters, as a grid of the office's fonts measures them.
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('x'));
    const int dateWidth = fontMetrics().horizontalAdvance(QStringLiteral("2000/12/30")) + 48;

    QHBoxLayout *searchRow = buildSearchRow(charWidth, dateWidth);
    buildGrid(charWidth);
    QGridLayout *fields = buildBoxes(charWidth, dateWidth);

    m_navigator = new ui::DBNavigator(this);
    m_navigator->setPageKeysScope(this);
    named(m_navigator, m_names.navigator);
    m_navigator->setDataSource(m_source);
    m_navigator->setHints({QStringLiteral("第一条记录"), QStringLiteral("前一条记录"), QStringLiteral("下一条记录"), QStringLiteral("最后")});

    m_add = new QPushButton(this);
    named(m_add, m_names.addButton);
    ui::showCommand(m_add, m_commands.add);
    ui::pressOnEnter(m_add);
    m_modify = new QPushButton(this);
    named(m_modify, m_names.modifyButton);
    ui::showCommand(m_modify, m_commands.modify);
    ui::pressOnEnter(m_modify);

    // Must exist before the heading row below, which takes its note.
    m_record = new ui::EditedRecord(ui::EditedRecord::createNote(this), this);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_navigator);
    buttons->addStretch(1);
    buttons->addWidget(m_add);
    buttons->addWidget(m_modify);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(ui::headingRow(m_names.caption, m_record->note(), this));
    layout->addLayout(searchRow);
    // Grid and boxes both have stretch 1 and so share the spare height evenly.
    layout->addWidget(m_grid, 1);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    // The number box is no tab stop: it only shows the current number.
    QWidget *order[] = {m_searchItem, m_searchText, m_searchDate, m_searchButton, m_grid, m_title, m_date, m_content,
                        m_add, m_modify,
                        m_navigator->button(ui::DBNavigator::First), m_navigator->button(ui::DBNavigator::Prior),
                        m_navigator->button(ui::DBNavigator::Next), m_navigator->button(ui::DBNavigator::Last)};
    // Each call puts one widget right after its predecessor, so the chain has to be linked from
    // front to back; 14 widgets take 13 calls.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Two signals on purpose: currentIndexChanged misses an entry chosen a second time, while
    // activated reports it and brings the focus back to the search field. A newly chosen entry
    // runs the slot twice with the same result.
    connect(m_searchItem, &QComboBox::currentIndexChanged, this, &ArticlePanel::searchItemChange);
    connect(m_searchItem, &QComboBox::activated, this, &ArticlePanel::searchItemChange);
    // Only the text box searches this way; Enter in the date picker goes through eventFilter.
    connect(m_searchText, &QLineEdit::returnPressed, this, &ArticlePanel::searchClick);
}

namespace {

// One reading of all four boxes, used both for storing and for telling whether anything was typed.
Article boxes(const QLineEdit *number, const QLineEdit *title, const QPlainTextEdit *content, const QDateEdit *date)
{
    return {number->text(), title->text(), content->toPlainText(), date->date()};
}

} // namespace

void ArticlePanel::dataChange()
{
    // Signals raised by the panel's own store would otherwise refill or check the boxes halfway
    // through it.
    if (m_storing)
        return;
    ui::guarded(this, [this] {
        if (!keepsTyping(currentArticle(*m_table).number))
            showCurrent();
    });
}

// True leaves the boxes alone, false lets dataChange refill them. Say the boxes came from article
// 12 and its title was changed: a signal with 12 still current keeps the text. If 13 is current,
// the text is kept only when the check finds 12 deleted; otherwise 13 replaces it. While the table
// itself is in Edit or Insert, the boxes follow the table.
bool ArticlePanel::keepsTyping(const QString &number)
{
    if (boxes(m_number, m_title, m_content, m_date) == m_shown)
        return false; // nothing typed: the boxes follow the current article
    // A cell edited in the grid is the operator's own change of the current article.
    if (m_table->state() == data::DataSet::State::Edit || m_table->state() == data::DataSet::State::Insert)
        return false;
    if (number == m_boxesNumber) {
        m_record->check(); // the note says whether another desk changed it meanwhile
        return true;
    }
    // The current row moved: the operator went to another article, or the one the boxes came
    // from is gone.
    return m_record->isLoaded() && m_record->check() == ui::EditedRecord::Stored::Deleted;
}

// Fills the boxes from the table's current row, whatever they held, and resets everything
// keepsTyping compares against.
void ArticlePanel::showCurrent()
{
    const Article a = currentArticle(*m_table);
    m_number->setText(a.number);
    m_title->setText(a.title);
    m_content->setPlainText(a.content);
    m_date->setDate(a.date);
    // Only a numbered row in Browse state is loaded as the stored record; an empty table or a row
    // still being edited has no stored state to compare with.
    if (a.number.isEmpty() || m_table->state() != data::DataSet::State::Browse)
        m_record->forget();
    else
        m_record->load(*m_table);
    m_boxesNumber = a.number;
    // Read back from the boxes rather than copied from the article, and only after all four are
    // set: a widget may alter a value it is given, such as line ends or a date, and that must not
    // pass for typing.
    m_shown = boxes(m_number, m_title, m_content, m_date);
}

void ArticlePanel::addClick()
{
    ui::guarded(this, [this] { addTyped(); });
}

// Has no error handling of its own, so it must be called inside ui::guarded, as addClick and
// modifyClick do.
void ArticlePanel::addTyped()
{
    const Article a = boxes(m_number, m_title, m_content, m_date);
    {
        // A failure leaves the boxes as typed; success shows the stored article.
        QScopedValueRollback<bool> keep(m_storing, true);
        addArticle(*m_table, a);
    }
    showCurrent();
}

void ArticlePanel::modifyClick()
{
    ui::guarded(this, [this] {
        // Taken before the store, so the typed values are settled whatever happens to the table
        // meanwhile.
        const Article a = boxes(m_number, m_title, m_content, m_date);
        {
            QScopedValueRollback<bool> keep(m_storing, true);
            try {
                // The version of the loaded record goes along, so that a change by another desk
                // surfaces as ConflictError; 0 stands for no loaded record.
                modifyArticle(*m_table, a, m_record->isLoaded() ? m_record->version() : 0);
            } catch (const data::ConflictError &conflict) {
                const auto addAnew = [this] {
                    // The rollback outside still has the flag set. Cleared here, addTyped's own
                    // rollback returns it to false, and dataChange answers again as soon as the
                    // new article is stored.
                    m_storing = false;
                    addTyped();
                };
                // On false the boxes stay as they are; the return skips showCurrent, and the
                // rollback still restores m_storing.
                if (!ui::settleRefusedStore(this, conflict, QStringLiteral("要把框中的内容作为新文章添加吗？"), addAnew,
                                            m_record->values(), *m_table))
                    return;
            }
        }
        showCurrent();
    });
}

void ArticlePanel::searchItemChange()
{
    switch (SearchItem(m_searchItem->currentIndex())) {
    case SearchItem::Number:
    case SearchItem::Title:
        // The field is brought to the front before it gets the focus, since a hidden widget cannot
        // take it at once.
        m_searchStack->setCurrentWidget(m_searchText);
        m_searchText->setFocus();
        break;
    case SearchItem::Date:
        m_searchStack->setCurrentWidget(m_searchDate);
        m_searchDate->setFocus();
        break;
    case SearchItem::None:
        break;
    }
}

void ArticlePanel::searchClick()
{
    // Enter in the date picker searches at once: what was typed there counts first.
    if (SearchItem(m_searchItem->currentIndex()) == SearchItem::Date && !ui::acceptTypedDate(m_searchDate))
        return;
    ui::guarded(this, [this] {
        const SearchResult r =
            findArticle(*m_table, SearchItem(m_searchItem->currentIndex()), m_searchText->text(), m_searchDate->date());
        // A search without a hit and without a message ends silently.
        if (!r.found && !r.message.isEmpty())
            ui::information(this, r.message);
    });
}

bool ArticlePanel::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_searchDate || watched->parent() == m_searchDate) && isEnter(event)) {
        searchClick();
        // Swallows the key, so neither the picker nor a widget above it acts on the same Enter.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace articles
