/*
 * Builds the deal page, a grid of listings above a grid of deals with a row of query fields and
 * commands below, and runs its commands. A double-click on a listing opens the sale or lease
 * contract form, which records the deal. The lower grid shows one of two data sources, the whole
 * deal table or the last query's result, and printing and cancelling act on the current row of
 * whichever is shown. The chosen query is kept as an index into one constant table, which decides
 * the statement, the input field on view and the type of the bound value.
 */
#include "deals/dealpanel.h"

#include "data/datamodule.h"
#include "data/dataset.h"
#include "deals/contractform.h"
#include "deals/contracttext.h"
#include "deals/dealcancel.h"
#include "deals/dealstatistics.h"
#include "ui/historydialog.h"
#include "ui/operatorrole.h"
#include "ui/accessibility.h"
#include "ui/command.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace deals {

namespace {

// Says which input field a query reads and how its value is bound. None marks the heading entry of
// the list, which runs no statement.
enum class QueryInput { None, Number, Text, Date };

// The items of ComboBox9, in order, with the statement each runs and what it takes.
struct DealQuery {
    // UTF-16 literals let the whole table be constexpr; they become QString only where they are
    // used. `sql` is null for the None entry alone, and onQueryClicked returns before it would
    // read it.
    const char16_t *item;
    QueryInput input;
    const char16_t *sql;
};
// A row's position is also its index in the combo box: build() adds the items in this order and
// onQueryKindChanged stores the index it finds. Every statement takes exactly one parameter, :s1,
// and the date queries must stay together at the end.
constexpr DealQuery kDealQueries[] = {
    {u"成交记录查询", QueryInput::None, nullptr},
    {u"记录编号", QueryInput::Number, u"select * from bargain where 成交编号=:s1"},
    {u"中介编号", QueryInput::Text, u"select * from bargain where  中介编号=:s1"},
    {u"买方姓名", QueryInput::Text, u"select * from bargain where 买方姓名=:s1"},
    {u"成交日期（大于）", QueryInput::Date, u"select * from bargain where 成交日期>:s1 order by 成交日期,成交编号"},
    {u"成交日期（等于）", QueryInput::Date, u"select * from bargain where 成交日期=:s1 order by 成交日期,成交编号"},
    {u"成交日期（小于）", QueryInput::Date, u"select * from bargain where 成交日期<:s1 order by 成交日期,成交编号;"},
};
// Index of the first date query: 0 is the heading, 1 to 3 read the text field, 4 to 6 the date
// field. A row added before the date queries moves this number up with it.
constexpr int kFirstDateQuery = 4;

bool isEnter(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The cast is valid only because the type was checked first. Key_Return is the main key,
    // Key_Enter the one on the number pad.
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QLabel *greenLabel(const QString &text, QWidget *parent, const char *name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(0, 128, 0));
    label->setPalette(p);
    return label;
}

} // namespace

// build() already reads the listing and deal sources, so they are set in the initializer list
// before it runs, and the deal source must not be null.
DealPanel::DealPanel(data::TDataModule2 *module, ui::DataSource *listingSource, ui::DataSource *dealSource,
                     ui::DataSource *queriedDealSource, QWidget *parent)
    : QWidget(parent), m_module(module), m_listingSource(listingSource), m_dealSource(dealSource),
      m_queriedDealSource(queriedDealSource)
{
    setObjectName(QStringLiteral("successpanel"));
    build();
}

DealPanel::~DealPanel() = default;

// The order matters in places: the actions exist before the buttons that show them, and both query
// fields before the stacked layout that holds them.
void DealPanel::build()
{
    auto *jumpLabel = new QLabel(QStringLiteral("定位中介编号："), this);
    jumpLabel->setObjectName(QStringLiteral("Label34"));
    m_jumpBox = new QLineEdit(this);
    m_jumpBox->setObjectName(QStringLiteral("Edit1"));
    m_jumpBox->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    m_jumpBox->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
    // Enter in this box is caught by eventFilter, which starts the jump; no button does it.
    m_jumpBox->installEventFilter(this);
    ui::labelFor(jumpLabel, m_jumpBox);

    m_listingGrid = new ui::DataGrid(this);
    m_listingGrid->setObjectName(QStringLiteral("DBGrid2"));
    m_listingGrid->setReadOnly(false);
    // A double-click opens the contract, not a cell editor.
    m_listingGrid->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_listingGrid->setDataSource(m_listingSource);
    m_listingGrid->setAccessibleName(QStringLiteral("源数据库"));
    connect(m_listingGrid, &ui::DataGrid::rowDoubleClicked, this, &DealPanel::openContract);

    m_dealGrid = new ui::DataGrid(this);
    m_dealGrid->setObjectName(QStringLiteral("DBGrid3"));
    m_dealGrid->setReadOnly(false);
    m_dealGrid->setDataSource(m_dealSource);
    m_dealGrid->setAccessibleName(QStringLiteral("成交数据库"));
    if (data::DataSet *deals = m_dealSource->dataSet())
        keepStatisticsWithEdits(*deals); // a deal edited in its cells moves its statistics with it

    m_queryKind = new QComboBox(this);
    m_queryKind->setObjectName(QStringLiteral("ComboBox9"));
    m_queryKind->setEditable(true);
    m_queryKind->setInsertPolicy(QComboBox::NoInsert);
    // Items go in by table order, which keeps combo index and table index equal.
    for (const DealQuery &q : kDealQueries)
        m_queryKind->addItem(QString::fromUtf16(q.item));
    m_queryKind->setCurrentIndex(0);
    m_queryKind->setMinimumContentsLength(9);
    m_queryKind->setAccessibleName(QStringLiteral("成交记录查询条件"));

    m_queryText = new QLineEdit(this);
    m_queryText->setObjectName(QStringLiteral("Edit8"));
    m_queryText->setAccessibleName(QStringLiteral("查询内容"));
    m_queryText->installEventFilter(this);
    m_queryDate = new ui::DatePicker(this);
    m_queryDate->setObjectName(QStringLiteral("date8"));
    m_queryDate->setAccessibleName(QStringLiteral("成交日期"));
    m_queryDate->installEventFilter(this);
    // The keys are typed into the picker's inner edit, not the picker itself, so the filter has to
    // sit on both. eventFilter recognises such an edit by its parent.
    for (QLineEdit *edit : m_queryDate->findChildren<QLineEdit *>())
        edit->installEventFilter(this);

    // Each command runs its handler.
    const auto command = [this](QObject *owner, const QString &text, void (DealPanel::*handler)()) {
        QAction *a = ui::command(owner, text);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    m_commands = {
        .query = command(this, QStringLiteral("查  询(&Q)"), &DealPanel::onQueryClicked),
        .allDeals = command(this, QStringLiteral("所有记录(&A)"), &DealPanel::onAllDealsClicked),
        .printContract = command(this, QStringLiteral("打印合同(&P)…"), &DealPanel::onPrintContractClicked),
        .cancelDeal = command(m_dealGrid, QStringLiteral("作废成交(&X)…"), &DealPanel::onCancelDealClicked),
        .restoreDeal = command(this, QStringLiteral("恢复作废的成交(&R)…"), &DealPanel::onRestoreDealClicked),
    };
    // Cancelling a deal: the button, and Ctrl+Del or the context menu in the deal grid.
    QAction *cancelDeal = m_commands.cancelDeal;
    cancelDeal->setObjectName(QStringLiteral("cancelDealAction"));
    // With this context the shortcut works only while the focus is in the deal grid or a child of
    // it, so Ctrl+Del in a text field does not cancel a deal. It needs the action to be added to
    // the grid, as done below.
    cancelDeal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    cancelDeal->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_dealGrid->addAction(cancelDeal);
    const auto button = [this](const char *name, QAction *command) {
        auto *b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        ui::showCommand(b, command);
        ui::pressOnEnter(b);
        return b;
    };
    m_queryButton = button("Button7", m_commands.query);
    m_allDealsButton = button("Button8", m_commands.allDeals);
    m_printContractButton = button("printContractButton", m_commands.printContract);
    m_printContractButton->setToolTip(QStringLiteral("预览并打印成交数据库中当前成交记录的合同"));
    m_cancelDealButton = button("cancelDealButton", cancelDeal);
    m_cancelDealButton->setToolTip(QStringLiteral("作废成交数据库中当前的成交记录（Ctrl+Del）：成交、它的合同和它在统计中的份额一起退回"));
    m_restoreDealButton = button("restoreDealButton", m_commands.restoreDeal);
    m_restoreDealButton->setToolTip(QStringLiteral("列出作废或删除的记录，选一条按原来的编号找回"));

    // Edit8 and date8 lie on the same spot; date8 is shown for the date queries.
    auto *queryField = new QWidget(this);
    m_queryField = new QStackedLayout(queryField);
    m_queryField->setContentsMargins(0, 0, 0, 0);
    m_queryField->addWidget(m_queryText);
    m_queryField->addWidget(m_queryDate);
    m_queryField->setCurrentWidget(m_queryText);
    queryField->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("2000/12/30")) * 2);

    auto *jumpRow = new QHBoxLayout;
    jumpRow->addWidget(jumpLabel);
    jumpRow->addWidget(m_jumpBox);
    jumpRow->addStretch(1);
    auto *queryRow = new QHBoxLayout;
    queryRow->addWidget(m_queryKind);
    queryRow->addWidget(queryField);
    queryRow->addWidget(m_queryButton);
    queryRow->addWidget(m_allDealsButton);
    queryRow->addWidget(m_printContractButton);
    queryRow->addStretch(1);
    queryRow->addWidget(m_cancelDealButton);
    queryRow->addWidget(m_restoreDealButton);

    auto *box = new QVBoxLayout(this);
    box->addLayout(jumpRow);
    box->addWidget(greenLabel(QStringLiteral("源数据库："), this, "Label35"));
    // Both grids have stretch 1 and so share the spare height equally.
    box->addWidget(m_listingGrid, 1);
    box->addWidget(greenLabel(QStringLiteral("成交数据库："), this, "Label36"));
    box->addWidget(m_dealGrid, 1);
    box->addLayout(queryRow);

    // Connected last, because the handler uses m_queryField, and filling the combo box above would
    // otherwise call it before that exists. Picking another item may arrive through both signals;
    // the handler works from the current text alone, so a second run changes nothing.
    connect(m_queryKind, &QComboBox::activated, this, &DealPanel::onQueryKindChanged); // also the same item again
    connect(m_queryKind, &QComboBox::editTextChanged, this, &DealPanel::onQueryKindChanged);
}

// Enter starts the action that belongs to the field and is consumed by returning true, so it
// travels no further. Every other event goes on to QWidget.
bool DealPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (isEnter(event)) {
        if (watched == m_jumpBox) {
            jumpToListing();
            return true;
        }
        if (watched == m_queryText || watched == m_queryDate || (watched->parent() == m_queryDate)) {
            onQueryClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Hides only the two buttons. The actions stay reachable in other ways, such as Ctrl+Del in the
// grid, so their handlers ask for the role again.
void DealPanel::showEvent(QShowEvent *event)
{
    // Cancelling and bringing back deals are the administrator's (the operator may have been
    // switched since the panel was last shown).
    const bool administrator = !ui::operatorRole::isOrdinaryUser();
    m_cancelDealButton->setVisible(administrator);
    m_restoreDealButton->setVisible(administrator);
    QWidget::showEvent(event);
}

void DealPanel::jumpToListing()
{
    ui::guarded(this, [this] {
        data::DataSet *listings = m_listingSource->dataSet();
        // The contract form is opened for the listing set's current row, so finding a listing here
        // also chooses the one a contract would be made for.
        if (!listings->findKey(m_jumpBox->text()))
            ui::information(this, QStringLiteral("此条记录未找到！"));
    });
}

// The sale contract's table comes with the module, while this one is made when the first lease is
// opened and kept for later ones. The panel owns it.
data::DataSet *DealPanel::hireTable()
{
    if (!m_hireTable) {
        m_hireTable = data::ownedBy(this, data::DataSet::table(QString::fromLatin1(data::TDataModule2::connectionName), QStringLiteral("hire")));
        m_hireTable->setObjectName(QStringLiteral("hireTable"));
    }
    m_hireTable->open();
    return m_hireTable;
}

void DealPanel::openContract()
{
    ui::guarded(this, [this] {
        data::DataSet *listings = m_listingSource->dataSet();
        // A position below 0 means there is no current row, as in an empty table.
        if (!listings || !listings->isOpen() || listings->position() < 0)
            return;
        const QString tradeType = listings->text(QStringLiteral("交易类型"));
        const bool sale = tradeType == QStringLiteral("买卖");
        // A listing whose trade type is neither 买卖 nor 租赁 has no contract form, so the
        // double-click does nothing.
        if (!sale && tradeType != QStringLiteral("租赁"))
            return;
        // The braces fill DealTables in order: listings, contract table, deal table. The contract
        // table has to match the layout chosen beside it, since the form stores its boxes by that
        // layout's column numbers.
        ContractForm form(sale ? saleContract() : leaseContract(),
                          {listings, sale ? m_module->buyTable : hireTable(), m_module->bargaintable}, this);
        // Returns only when the form is closed, so the form can live on the stack.
        form.exec();
    });
}

// The combo box can be typed into, so its text need not be an item. Text without an exact match
// keeps the previous choice: after 买方姓名 (index 3), typing 买方 finds nothing and the index stays 3.
// Picking 成交日期（等于） sets 5, which is not below 4, so the date field comes up.
void DealPanel::onQueryKindChanged()
{
    const int index = m_queryKind->findText(m_queryKind->currentText(), Qt::MatchExactly);
    if (index >= 0)
        m_dealQueryKind = index;
    // The cast gives both arms of the conditional one type, QWidget pointer.
    QWidget *field = m_dealQueryKind < kFirstDateQuery ? static_cast<QWidget *>(m_queryText) : m_queryDate;
    m_queryField->setCurrentWidget(field);
    field->setFocus();
}

// Reached from the query button and from Enter in either query field. It checks the input first,
// then loads the statement, binds :s1, opens the set and only then shows it in the grid.
void DealPanel::onQueryClicked()
{
    ui::guarded(this, [this] {
        const DealQuery &q = kDealQueries[m_dealQueryKind];
        if (q.input == QueryInput::None) {
            ui::information(this, QStringLiteral("选选择查询条件！"));
            return;
        }
        const QString text = m_queryText->text();
        // A date query reads the date picker, so an empty text field does not stop it.
        if (q.input != QueryInput::Date && text.isEmpty()) {
            ui::information(this, QStringLiteral("请输入条件内容！"));
            return;
        }
        data::DataSet *query = m_queriedDealSource->dataSet();
        // Lives to the end of the lambda and so covers the change of statement, the binding and
        // the opening, also when one of them throws.
        data::ViewsSuspended suspended(*query);
        query->setSql(QString::fromUtf16(q.sql));
        switch (q.input) {
        case QueryInput::Number: {
            // The typed text is converted by the rules of the deal key's own column and then bound
            // as an integer, not as text.
            const data::schema::Column &key = *data::schema::table(QStringLiteral("bargain")).column(data::schema::kDealKey);
            query->bindInteger(QStringLiteral("s1"), data::DataSet::convert(key, text).toLongLong());
            break;
        }
        case QueryInput::Text: query->bindText(QStringLiteral("s1"), text); break;
        case QueryInput::Date: query->bindDate(QStringLiteral("s1"), m_queryDate->date()); break;
        // Cannot be reached, as None returned above; it is here so that the switch names every
        // value of the enum.
        case QueryInput::None: break;
        }
        query->open();
        // Comes after open(), so a query that fails leaves the grid on the source it had.
        m_dealGrid->setDataSource(m_queriedDealSource);
    });
}

void DealPanel::onAllDealsClicked()
{
    // Only the grid changes its source; the query's data set is left as it is.
    m_dealGrid->setDataSource(m_dealSource);
}

void DealPanel::onPrintContractClicked()
{
    // Taken from the grid and not from m_dealSource, so that after a query the contract printed is
    // that of the row on view.
    const data::DataSet *deals = m_dealGrid->dataSource() ? m_dealGrid->dataSource()->dataSet() : nullptr;
    if (!deals || !deals->isOpen() || deals->position() < 0) {
        ui::information(this, QStringLiteral("成交数据库中没有选中的成交记录。"));
        return;
    }
    // Hands over only the deal number; the printing is done by whoever is connected to the signal.
    Q_EMIT contractPrintRequested(deals->integer(data::schema::kDealKey));
}

// Posts a pending edit, asks, cancels and then refreshes. The checks come before the question, so
// it is asked only for a real row and of an administrator.
void DealPanel::onCancelDealClicked()
{
    // Needed although showEvent hides the button: the action also hangs on the grid with its
    // shortcut.
    if (ui::operatorRole::isOrdinaryUser()) {
        ui::information(this, QStringLiteral("只有系统管理员能作废成交。"));
        return;
    }
    ui::guarded(this, [this] {
        data::DataSet *deals = m_dealGrid->dataSource() ? m_dealGrid->dataSource()->dataSet() : nullptr;
        if (!deals || !deals->isOpen() || deals->position() < 0) {
            ui::information(this, QStringLiteral("成交数据库中没有选中的成交记录。"));
            return;
        }
        if (deals->state() == data::DataSet::State::Edit || deals->state() == data::DataSet::State::Insert)
            deals->post(); // a cell typed into first, as moving to another row would
        // Read before the question and the refresh, because the current row may be another one by
        // the time the last message names the deal.
        const qint64 number = deals->integer(data::schema::kDealKey);
        const QString place = deals->text(QStringLiteral("地点"));
        // The last three values go in with a single arg() call, which fills them in one pass, so a
        // percent sign in a place name is not taken for a placeholder. The comma belongs to the
        // place: listing 305 in 东街 reads “房源 305，东街”, and without a place just “房源 305”.
        const QString question = QStringLiteral("确实要作废成交 %1（房源 %2%3，%4）吗？\n这笔成交、它的合同和它在统计中的份额会一起退回；"
                                                "作废的成交可以用“恢复作废的成交”找回。")
                                     .arg(number)
                                     .arg(deals->text(data::schema::kListingKey), place.isEmpty() ? QString() : QStringLiteral("，") + place,
                                          deals->text(QStringLiteral("成交日期")));
        if (!ui::askYesNo(this, question))
            return;
        cancelDeal(deals->connectionName(), number);
        // Both sets may hold the cancelled row, so both are refreshed, whichever the grid shows.
        // One that is closed or in the middle of an edit is left alone.
        for (data::DataSet *shown : {m_dealSource->dataSet(), m_queriedDealSource->dataSet()})
            if (shown && shown->isOpen() && shown->state() == data::DataSet::State::Browse)
                shown->refresh();
        ui::information(this, QStringLiteral("成交 %1 已作废。").arg(number));
    });
}

void DealPanel::onRestoreDealClicked()
{
    if (ui::operatorRole::isOrdinaryUser()) {
        ui::information(this, QStringLiteral("只有系统管理员能恢复作废的成交。"));
        return;
    }
    ui::guarded(this, [this] {
        // Deals come back through restoreDeal, which also restores the contract and the
        // statistics. The other tables are added after it, so the same dialog can bring back their
        // rows too.
        QList<ui::RestorableTable> tables{{QStringLiteral("bargain"), QStringLiteral("成交记录"), &restoreDeal}};
        tables += ui::restorableTables();
        const QString connection = QString::fromLatin1(data::TDataModule2::connectionName);
        const QList<ui::RestoredRow> restored = ui::showDeletedRows(this, connection, tables, QStringLiteral("bargain"));
        data::DataSet *deals = m_dealSource->dataSet();
        // With nothing restored, or with the deal set closed or being edited, the grid is not
        // touched; the restored rows are in the database all the same.
        if (restored.isEmpty() || !deals || !deals->isOpen() || deals->state() != data::DataSet::State::Browse)
            return;
        // Refreshed before the search, since the set cannot find a row it has not read yet. After
        // several restored deals the last one found is the current row.
        deals->refresh();
        for (const ui::RestoredRow &r : restored)
            if (r.table == QLatin1String("bargain"))
                deals->findKey(r.key);
    });
}

} // namespace deals
