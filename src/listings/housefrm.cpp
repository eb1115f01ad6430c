/*
 * Assembles the workspace window: data sets are opened first, data sources are put over them, and
 * the tool bar and the stacked panels come last because the panels take those sources. A tool
 * button does not switch panels itself; it emits menuRequested, and the panel changes when
 * showPanel is called. The Panel enum ties the parts together, since its values serve as page
 * indexes in the stack. FormCreate ends the construction by applying the operator's limits, and
 * FormActivate refreshes the shared data later.
 */
#include "listings/housefrm.h"

#include "articles/articlepanel.h"
#include "data/datamodule.h"
#include "listings/entrypanel.h"
#include "listings/searchpanel.h"
#include "ui/datasource.h"
#include "ui/messages.h"
#include "ui/session.h"
#include "ui/style.h"

#include <QIcon>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace listings {

namespace {

// Stands in the stack as an empty page, so that the pages after it keep the index their Panel
// value names.
QWidget *placeholderPanel(const char *name, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

Thouseform::Thouseform(data::TDataModule2 *dm, QWidget *parent) : QMainWindow(parent), module(dm)
{
    setObjectName(QStringLiteral("houseform"));
    setWindowTitle(QStringLiteral("房源管理"));
    // Closing the window deletes it, so a pointer kept elsewhere is invalid after that.
    setAttribute(Qt::WA_DeleteOnClose);

    const QString conn = QString::fromLatin1(connectionName);
    // The connection is made before the data sets below, which refer to it by name.
    data::db::connect(conn);
    cstable = data::DataSet::table(conn, QStringLiteral("cs"), this);
    cstable->setObjectName(QStringLiteral("cstable"));
    fgtable = data::DataSet::table(conn, QStringLiteral("zc"), this);
    fgtable->setObjectName(QStringLiteral("fgtable"));
    planQuery = data::DataSet::query(conn, QStringLiteral("select * from count where 交易类型='买卖' and 年份=2002 order by 月份"), this);
    planQuery->setObjectName(QStringLiteral("planQuery"));
    // These opens are not wrapped in ui::guarded, so a failure leaves the constructor as an
    // exception and the creator has to deal with it.
    cstable->open();
    fgtable->open();
    planQuery->open();

    auto source = [this](const char *name, data::DataSet *ds) {
        auto *s = new ui::DataSource(ds, this);
        s->setObjectName(QString::fromLatin1(name));
        return s;
    };
    // From here to bargain2source the data sets belong to the module and are shared with its other
    // users; the last two sources are over this window's own tables.
    inputsource = source("inputsource", module->inputtable);
    housesource1 = source("housesource1", module->housequery1);
    printsource = source("printsource", module->printquery);
    printdetailsource = source("printdetailsource", module->printdetail);
    bargainSource = source("bargainSource", module->bargaintable);
    bargain2source = source("bargain2source", module->bargainquery);
    csdatasource = source("csdatasource", cstable);
    fgdatasource = source("fgdatasource", fgtable);

    mdiToolBar = new QToolBar(this);
    mdiToolBar->setObjectName(QStringLiteral("mdiToolBar"));
    mdiToolBar->setMovable(false);
    mdiToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    mdiToolBar->setIconSize(QSize(24, 24));
    addToolBar(mdiToolBar);
    ToolButton1 = addToolButton("ToolButton1", QStringLiteral("查询"), ui::glyphIcon(QStringLiteral("查"), QColor(0x2f6fb0)), Panel::Search);
    ToolButton2 = addToolButton("ToolButton2", QStringLiteral("录入"), ui::glyphIcon(QStringLiteral("录"), QColor(0x3a8f4b)), Panel::Entry);
    ToolButton3 = addToolButton("ToolButton3", QStringLiteral("打印"), ui::glyphIcon(QStringLiteral("印"), QColor(0x5b5f97)), Panel::Print);
    ToolButton4 = addToolButton("ToolButton4", QStringLiteral("统计"), ui::glyphIcon(QStringLiteral("统"), QColor(0xc0762c)), Panel::Statistics);
    ToolButton5 = addToolButton("ToolButton5", QStringLiteral("成交"), ui::glyphIcon(QStringLiteral("成"), QColor(0xb23a48)), Panel::Deals);
    // The separator takes the name ToolButton6, which is why the buttons go from 5 to 7.
    mdiToolBar->addSeparator()->setObjectName(QStringLiteral("ToolButton6"));
    ToolButton7 = addToolButton("ToolButton7", QStringLiteral("常识"), ui::glyphIcon(QStringLiteral("识"), QColor(0x1f8a8a)), Panel::Knowledge);
    ToolButton8 = addToolButton("ToolButton8", QStringLiteral("法规"), ui::glyphIcon(QStringLiteral("法"), QColor(0x6b4c9a)), Panel::Regulations);

    panels = new QStackedWidget(this);
    panels->setObjectName(QStringLiteral("panels"));
    searchpanel = new SearchPanel(module, housesource1, panels);
    inputpanel = new EntryPanel(module, inputsource, panels);
    printpanel = placeholderPanel("printpanel", panels);
    planpanel = placeholderPanel("planpanel", panels);
    successpanel = placeholderPanel("successpanel", panels);
    cs = new articles::ArticlePanel(articles::ArticlePanel::knowledgeNames(), cstable, csdatasource, panels);
    fg = new articles::ArticlePanel(articles::ArticlePanel::regulationNames(), fgtable, fgdatasource, panels);
    // The order here must be that of the Panel enum, because showPanel and panel() use the enum
    // value as the page index: Panel::Deals is 4, so successpanel has to stand fifth. A new panel
    // needs its place in both lists. The casts give the braced list a single element type, without
    // which the loop would not compile.
    for (QWidget *p : {static_cast<QWidget *>(searchpanel), static_cast<QWidget *>(inputpanel), printpanel, planpanel,
                       successpanel, static_cast<QWidget *>(cs), static_cast<QWidget *>(fg)})
    {
        // A panel keeps its natural size; in a small workspace window it scrolls.
        auto *scroll = new QScrollArea(panels);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The scroll area takes ownership of the panel, and the stack holds the scroll area
        // instead, so panel() has to unwrap it.
        scroll->setWidget(p);
        panels->addWidget(scroll);
    }
    setCentralWidget(panels);

    // Runs last because it uses the tool buttons and both the search and the entry panel.
    FormCreate();
}

Thouseform::~Thouseform() = default;

QToolButton *Thouseform::addToolButton(const char *name, const QString &caption, const QIcon &icon, Panel panel)
{
    auto *b = new QToolButton(mdiToolBar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setAccessibleName(caption);
    b->setToolTip(caption);
    b->setIcon(icon);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFocusPolicy(Qt::TabFocus);
    mdiToolBar->addWidget(b);
    // The panel is captured by value, since the parameter is gone by the time of a click.
    connect(b, &QToolButton::clicked, this, [this, panel] { Q_EMIT menuRequested(panel); });
    return b;
}

void Thouseform::FormCreate()
{
    setGeometry(10, 20, 800, 600);
    m_ordinaryUser = ui::session::isOrdinaryUser(); // this program's operator, not the shared `user` row
    if (m_ordinaryUser) {
        // Search and the two article libraries stay enabled for an ordinary user; entry, print,
        // statistics and deals do not.
        for (QToolButton *b : {ToolButton2, ToolButton3, ToolButton4, ToolButton5})
            b->setEnabled(false);
        searchpanel->applyOrdinaryUserLimits();
    }
    // Called for every operator, also for one whose entry button was just disabled.
    inputpanel->startAdding();
}

void Thouseform::showPanel(Panel p)
{
    // The stack ignores an index without a page, so a Panel value not added in the constructor
    // would leave the shown page as it is.
    panels->setCurrentIndex(int(p));
}

Panel Thouseform::currentPanel() const
{
    return Panel(panels->currentIndex());
}

QWidget *Thouseform::panel(Panel p) const
{
    // The cast relies on each page being a QScrollArea, as the constructor's loop makes them.
    return static_cast<QScrollArea *>(panels->widget(int(p)))->widget();
}

void Thouseform::FormActivate()
{
    // Writes of this program reach the views by themselves; another program's (a second
    // workstation) are read here: re-read the count, unless a row of it is being edited.
    if (module->inputtable->state() == data::DataSet::State::Browse)
        ui::guarded(this, [this] { module->inputtable->refresh(); });
    // Runs even when the refresh was skipped or failed inside the guard.
    inputpanel->refreshCount();
}

void Thouseform::changedbchar()
{
    // The statistics panel is built by a later change; until then it shows nothing.
}

} // namespace listings
