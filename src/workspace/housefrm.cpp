/*
 * Builds the listing workspace window and passes control between its eight panels. The constructor
 * opens the window's own tables, wraps them and the module's shared data sets in data sources, and
 * hands those to the panels. A tool bar command only emits menuRequested(); the page changes when
 * showPanel() is called. Signals from the customer, entry, search and deal panels come back here,
 * where the window switches page, runs a customer match or previews a contract. The order of the
 * Panel values ties the commands, the stacked pages and the lookups together.
 */
#include "workspace/housefrm.h"

#include "articles/articlepanel.h"
#include "customers/customerpanel.h"
#include "customers/matchdialog.h"
#include "data/datamodule.h"
#include "data/schema.h"
#include "deals/dealpanel.h"
#include "deals/statisticspanel.h"
#include "listings/entrypanel.h"
#include "listings/listingitems.h"
#include "listings/searchpanel.h"
#include "reports/contractlayouts.h"
#include "reports/previewwindow.h"
#include "reports/printpanel.h"
#include "ui/accessibility.h"
#include "ui/command.h"
#include "ui/datasource.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/operatorrole.h"
#include "ui/style.h"

#include <QAction>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>

namespace workspace {

// The order of the steps matters: connection, tables, data sources, commands, panels, and last the
// operator's limits, which need both the commands and the search panel. An ordinary module pointer
// is kept, and the destructor leaves the module alone.
Thouseform::Thouseform(data::TDataModule2 *module, QWidget *parent) : QMainWindow(parent), m_module(module)
{
    setObjectName(QStringLiteral("houseform"));
    setWindowTitle(QStringLiteral("房源管理"));
    // Closing the window deletes it, so it must be created with new, and a plain pointer to it
    // dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);

    // The workspace's own connection: the two article libraries and the statistics query.
    const QString conn = QString::fromLatin1(connectionName);
    // The connection is made before the tables below are opened on it by name.
    data::db::connect(conn);
    data::DataSet *knowledge = data::ownedBy(this, data::DataSet::table(conn, QStringLiteral("cs")));
    knowledge->setObjectName(QStringLiteral("cstable"));
    data::DataSet *regulations = data::ownedBy(this, data::DataSet::table(conn, QStringLiteral("zc")));
    regulations->setObjectName(QStringLiteral("fgtable"));
    knowledge->open();
    regulations->open();
    // The customers, on the module's connection: a match reads them with the listings.
    data::DataSet *customerTable = data::ownedBy(
        this, data::DataSet::table(QString::fromLatin1(data::TDataModule2::connectionName), QStringLiteral("customer")));
    customerTable->setObjectName(QStringLiteral("customertable"));
    customerTable->open();

    // Data sources over the module's shared data sets and the workspace's own.
    ui::DataSource *listings = addSource("inputsource", m_module->inputtable);
    // These module data sets are shared, so a move to another row in one panel changes the current
    // row for its other users.
    ui::DataSource *searchResult = addSource("housesource1", m_module->housequery1);
    ui::DataSource *printListings = addSource("printsource", m_module->printquery);
    ui::DataSource *printDetails = addSource("printdetailsource", m_module->printdetail);
    ui::DataSource *allDeals = addSource("bargainSource", m_module->bargaintable);
    ui::DataSource *queriedDeals = addSource("bargain2source", m_module->bargainquery);
    ui::DataSource *knowledgeSource = addSource("csdatasource", knowledge);
    ui::DataSource *regulationsSource = addSource("fgdatasource", regulations);
    ui::DataSource *customerSource = addSource("customersource", customerTable);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("mdiToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(24, 24));
    addToolBar(m_toolBar);
    addPanelCommand("ToolButton1", QStringLiteral("查询(&1)"), ui::glyphIcon(QStringLiteral("查"), QColor(0x2f6fb0)), Panel::Search);
    addPanelCommand("ToolButton2", QStringLiteral("录入(&2)"), ui::glyphIcon(QStringLiteral("录"), QColor(0x3a8f4b)), Panel::Entry);
    addPanelCommand("ToolButton3", QStringLiteral("打印(&3)"), ui::glyphIcon(QStringLiteral("印"), QColor(0x5b5f97)), Panel::Print);
    addPanelCommand("ToolButton4", QStringLiteral("统计(&4)"), ui::glyphIcon(QStringLiteral("统"), QColor(0xc0762c)), Panel::Statistics);
    addPanelCommand("ToolButton5", QStringLiteral("成交(&5)"), ui::glyphIcon(QStringLiteral("成"), QColor(0xb23a48)), Panel::Deals);
    // The separator takes the name ToolButton6, so button names and access keys part here:
    // ToolButton7 carries key 6 and ToolButton9 key 8.
    m_toolBar->addSeparator()->setObjectName(QStringLiteral("ToolButton6"));
    addPanelCommand("ToolButton7", QStringLiteral("常识(&6)"), ui::glyphIcon(QStringLiteral("识"), QColor(0x1f8a8a)), Panel::Knowledge);
    addPanelCommand("ToolButton8", QStringLiteral("法规(&7)"), ui::glyphIcon(QStringLiteral("法"), QColor(0x6b4c9a)), Panel::Regulations);
    addPanelCommand("ToolButton9", QStringLiteral("客源(&8)"), ui::glyphIcon(QStringLiteral("客"), QColor(0x8a5a1f)), Panel::Customers);

    // The panels, in the order of Panel.
    m_panels = new QStackedWidget(this);
    m_panels->setObjectName(QStringLiteral("panels"));
    m_searchPanel = new listings::SearchPanel(m_module, searchResult, m_panels);
    // The local variable named listings does not hide the namespace: before :: the language looks
    // up only namespaces and types.
    m_entryPanel = new listings::EntryPanel(m_module, listings, m_panels);
    m_statisticsPanel = new deals::StatisticsPanel(conn, m_panels);
    // The deal panel gets the same listings source as the entry panel, so both work on one current
    // row of inputtable.
    auto *dealPanel = new deals::DealPanel(m_module, listings, allDeals, queriedDeals, m_panels);
    connect(dealPanel, &deals::DealPanel::contractPrintRequested, this, &Thouseform::printDealContract);
    // Pages are numbered by these addPanel() calls, not by when the panels are created: search
    // becomes 0, entry 1, print 2 and so on to customers 7. A new panel must take the same place
    // here as in Panel.
    addPanel(m_searchPanel);
    addPanel(m_entryPanel);
    m_printPanel = new reports::PrintPanel(m_module, printListings, printDetails, m_panels);
    addPanel(m_printPanel);
    addPanel(m_statisticsPanel);
    addPanel(dealPanel);
    addPanel(new articles::ArticlePanel(articles::ArticlePanel::knowledgeNames(), knowledge, knowledgeSource, m_panels));
    addPanel(new articles::ArticlePanel(articles::ArticlePanel::regulationNames(), regulations, regulationsSource, m_panels));
    m_customerPanel = new customers::CustomerPanel(m_module, customerTable, customerSource, listings::useItems(), m_panels);
    addPanel(m_customerPanel);
    // A match double-clicked on the customer panel is the entry panel's current listing now.
    connect(m_customerPanel, &customers::CustomerPanel::entryPanelRequested, this, [this] {
        // The flag is read when the signal arrives, so it does not matter that
        // applyOperatorLimits() sets it after this connection is made.
        if (!m_ordinaryUser) {
            showPanel(Panel::Entry);
            return;
        }
        // The ordinary user has no entry panel: the listing is shown as a search result.
        ui::guarded(this, [this] {
            // The listing is looked up before the page changes; if that throws, the operator stays
            // on the customer panel.
            m_searchPanel->showListing(m_module->inputtable->integer(data::schema::kListingKey));
            showPanel(Panel::Search);
        });
    });
    connect(m_entryPanel, &listings::EntryPanel::matchCustomersRequested, this, [this] {
        const data::DataSet *t = m_module->inputtable;
        // With the table closed, or open with no current row (position -1), the key passed on is
        // 0.
        matchCustomers(t->isOpen() && t->position() >= 0 ? t->integer(data::schema::kListingKey) : 0);
    });
    connect(m_searchPanel, &listings::SearchPanel::matchCustomersRequested, this, [this] {
        const data::DataSet *q = m_module->housequery1;
        matchCustomers(q->isOpen() && q->position() >= 0 ? q->integer(data::schema::kListingKey) : 0);
    });
    setCentralWidget(m_panels);

    setGeometry(10, 20, 800, 600);
    // Called once per window, so a change of role takes effect only in a newly created workspace.
    applyOperatorLimits();
    // The entry panel is made ready while page 0, search, is still the one in front, since a
    // stacked widget shows the first page added until told otherwise.
    m_entryPanel->startAdding();
}

Thouseform::~Thouseform() = default;

// The window is the parent of the source and deletes it; the object name lets it be found with
// findChild().
ui::DataSource *Thouseform::addSource(const char *name, data::DataSet *dataSet)
{
    auto *source = new ui::DataSource(dataSet, this);
    source->setObjectName(QString::fromLatin1(name));
    return source;
}

void Thouseform::addPanelCommand(const char *buttonName, const QString &caption, const QIcon &icon, Panel panel)
{
    QAction *command = ui::command(this, caption);
    // Left to itself, Qt derives the icon text from the caption without the access key, so
    // "查询(&1)" would lose its 1.
    command->setIconText(caption); // with its access key under the picture
    command->setToolTip(ui::accessibleText(caption));
    command->setIcon(icon);
    // The panel is captured by value, because the lambda outlives this call.
    connect(command, &QAction::triggered, this, [this, panel] { Q_EMIT menuRequested(panel); });
    // at() throws if Panel gains a ninth value while the array still holds eight.
    m_panelCommands.at(std::size_t(panel)) = command;

    // The button takes text, icon, tool tip and enabled state from the command, so disabling the
    // command greys the button too.
    auto *b = new QToolButton(m_toolBar);
    b->setObjectName(QString::fromLatin1(buttonName));
    b->setDefaultAction(command);
    b->setAccessibleName(ui::accessibleText(caption));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Tab reaches the button, but a mouse click does not take the focus from the panel.
    b->setFocusPolicy(Qt::TabFocus);
    m_toolBar->addWidget(b);
}

QAction *Thouseform::panelCommand(Panel panel) const
{
    return m_panelCommands.at(std::size_t(panel));
}

void Thouseform::addPanel(QWidget *panel)
{
    // A panel keeps its natural size; in a small workspace window it scrolls.
    auto *scroll = new QScrollArea(m_panels);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the panel, and panel() later unwraps it again.
    scroll->setWidget(panel);
    m_panels->addWidget(scroll);
}

// The ordinary user searches and reads; entry, printing, statistics and deals are closed.
void Thouseform::applyOperatorLimits()
{
    m_ordinaryUser = ui::operatorRole::isOrdinaryUser(); // this program's operator, not the shared `user` row
    if (!m_ordinaryUser)
        return;
    // A disabled command does not trigger, so it emits no menuRequested(). Search, both article
    // libraries and customers stay enabled.
    for (Panel closed : {Panel::Entry, Panel::Print, Panel::Statistics, Panel::Deals})
        panelCommand(closed)->setEnabled(false);
    m_searchPanel->applyOrdinaryUserLimits();
}

void Thouseform::showPanel(Panel p)
{
    m_panels->setCurrentIndex(int(p));
    // The panel opens ready for typing, not with the focus left on a tool button.
    ui::focusFirstControl(panel(p));
}

Panel Thouseform::currentPanel() const
{
    return Panel(m_panels->currentIndex());
}

QWidget *Thouseform::panel(Panel p) const
{
    // The cast holds because pages enter the stack only through addPanel(), which wraps each in a
    // QScrollArea.
    return static_cast<QScrollArea *>(m_panels->widget(int(p)))->widget();
}

// The count is refreshed after the table has been re-read, and also when the re-read is skipped
// because the table is closed or being edited.
void Thouseform::FormActivate()
{
    // Writes of this program reach the views by themselves; another program's (a second
    // workstation) are read here: re-read the count, unless a row of it is being edited.
    if (m_module->inputtable->state() == data::DataSet::State::Browse)
        ui::guarded(this, [this] { m_module->inputtable->refresh(); });
    m_entryPanel->refreshCount();
}

void Thouseform::changedbchar()
{
    m_statisticsPanel->changedbchar();
}

void Thouseform::matchCustomers(qint64 listing)
{
    const qint64 chosen = customers::chooseMatchingCustomer(this, QString::fromLatin1(data::TDataModule2::connectionName), listing);
    // The page changes only if a customer was chosen and the customer panel could show it; a
    // result of 0 or less leaves the current panel in front.
    if (chosen > 0 && m_customerPanel->showCustomer(chosen))
        showPanel(Panel::Customers);
}

void Thouseform::printDealContract(qint64 dealNumber)
{
    // Building the contract and previewing it both run inside guarded(), so an error in either is
    // handled there. Capturing by reference assumes guarded() runs the lambda before it returns.
    ui::guarded(this, [&] { reports::previewReport(this, reports::dealContract(m_module, dealNumber)); });
}

} // namespace workspace
