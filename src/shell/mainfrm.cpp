/*
 * Builds the program's main window: menus, a status bar with operator and clock, and an MDI area
 * holding a single workspace window. Menu items, shortcuts and requests from the workspace itself
 * meet in createchildhouseform, which creates the workspace when there is none and then switches
 * its panel. The operator's role decides which items are enabled, and switching the operator or
 * restoring a backup is refused while the workspace is open. setDataModule has to be called before
 * a panel can open. The layout is saved on closing and brought back by showAsRemembered.
 */
#include "shell/mainfrm.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/backup.h"
#include "data/database.h"
#include "data/version.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "workspace/housefrm.h"
#include "help/aboutbox.h"
#include "help/guide.h"
#include "help/guidewindow.h"
#include "help/helpkey.h"
#include "listings/entrypanel.h"
#include "reports/printpanel.h"
#include "shell/changepasswordfrm.h"
#include "shell/changeuserfrm.h"
#include "shell/operatorcheck.h"
#include "ui/accessibility.h"
#include "ui/rememberedlayout.h"
#include "ui/messages.h"
#include "ui/operatorrole.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

namespace shell {

using workspace::Panel;

namespace {

const QString kSwitchRefused = QStringLiteral("在更改用户之前，请先关闭子窗口！");
const QString kRestoreRefused =
    QStringLiteral("在恢复数据之前，请先关闭“房源管理”窗口：选菜单“房源管理”中的“关闭房源管理窗口”，或按 Ctrl+F4。");
// What the window remembers for the operator (ui/rememberedlayout.h).
const QString kGeometryKey = QStringLiteral("mainwindow/geometry");
const QString kPanelKey = QStringLiteral("mainwindow/panel"); // the panel shown at the end, -1 for none
const QString kBackupFolder = QStringLiteral("backup");       // backups written and restored

QAction *addItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QAction *addSeparator(QMenu *menu, const char *name)
{
    QAction *a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QMenu *addHeading(QMenuBar *bar, const char *name, const QString &caption)
{
    QMenu *menu = bar->addMenu(caption);
    // The menu and the action that opens it are two objects and get two names: for N1 the menu is
    // "N1Menu" and its entry in the bar is "N1".
    menu->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

// The save dialog of the backup: asks before overwriting, adds the suffix when none is typed.
// The file proposed is of the kind the engine writes.
QString askBackupFileByDialog(QWidget *parent)
{
    const data::db::BackupFileKind kind = data::db::backupFileKind();
    const QString &suffix = kind.suffix;
    const QString &filter = kind.filter;
    // With the year first, the proposed names sort by day within a folder. A second backup on the
    // same day is offered the same name and so meets the overwrite question.
    const QString proposal = QDir(ui::rememberedLayout::folder(kBackupFolder)).filePath(
        QStringLiteral("中介数据备份-%1.%2").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")), suffix));
    QFileDialog dialog(parent, QStringLiteral("数据备份"), proposal, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Reached only after the dialog was accepted, so cancelling leaves the remembered folder as it
    // was. The caller takes the empty result of a cancel as nothing to do.
    ui::rememberedLayout::rememberFolder(kBackupFolder, dialog.selectedFiles().value(0));
    return dialog.selectedFiles().value(0);
}

} // namespace

// The order of the steps matters: the connection is opened before userTable reads through it, and
// FormCreate comes last because applyRole needs the actions made by buildMenus and the label
// StatusBar1Panel0.
Tmainform::Tmainform(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainform"));
    setWindowTitle(QStringLiteral("中介管理系统"));
    // N4Click calls whatever function stands here, so the dialog can be exchanged for another
    // source of the file name. askRestoreFile plays the same part for N31Click, which falls back
    // to its own dialog when none is set.
    askBackupFile = askBackupFileByDialog;

    const QString conn = QString::fromLatin1(connectionName);
    data::db::connect(conn);
    userTable = data::ownedBy(this, data::DataSet::table(conn, QStringLiteral("user")));
    userTable->setObjectName(QStringLiteral("userTable"));
    userTable->open();

    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(mdiArea);
    connect(mdiArea, &QMdiArea::subWindowActivated, this, &Tmainform::subWindowActivated);

    buildMenus();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1Panel0 = new QLabel(StatusBar1);
    StatusBar1Panel0->setObjectName(QStringLiteral("StatusBar1Panel0"));
    StatusBar1Panel0->setFixedWidth(650);
    StatusBar1Panel1 = new QLabel(StatusBar1);
    StatusBar1Panel1->setObjectName(QStringLiteral("StatusBar1Panel1"));
    StatusBar1Panel1->setFixedWidth(150);
    StatusBar1Panel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StatusBar1Panel1->setAccessibleName(QStringLiteral("时钟"));
    waitNote = new QLabel(StatusBar1);
    waitNote->setObjectName(QStringLiteral("waitNote"));
    waitNote->setStyleSheet(QStringLiteral("color: #b23a48;"));
    waitNote->hide();
    StatusBar1->addWidget(StatusBar1Panel0);
    StatusBar1->addWidget(waitNote);
    StatusBar1->addPermanentWidget(StatusBar1Panel1);
    setStatusBar(StatusBar1);
    // While a store waits for another program's lock, the window says so: the window cannot
    // repaint by itself then, since the wait holds the event loop.
    data::db::setWaitObserver([this](int waitedMs) {
        // The observer holds the address of this window, which is why the destructor takes it away
        // before anything else.
        showDatabaseWait(waitedMs);
        return true;
    });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The clock label stays blank until the first tick, a second after the start, unless a
    // database wait fills it earlier.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Tmainform::Timer1Timer);
    Timer1->start();

    FormCreate();
}

Tmainform::~Tmainform()
{
    // Cleared first, since a wait reported later would reach a destroyed window. FormClose then
    // runs while the menu actions still exist: the end of the workspace switches N39 off, which
    // needs a living N39.
    data::db::setWaitObserver({});
    FormClose();
}

void Tmainform::setDataModule(data::TDataModule2 *dataModule)
{
    // Much depends on the module: without it createchildhouseform throws, while N29Click and
    // N2Click do nothing. Null is accepted and returns before a watcher is asked for.
    module = dataModule;
    if (!module)
        return;
    // The windows show what the other desks commit.
    data::ChangeWatcher *watcher = module->followOtherDesks();
    connect(watcher, &data::ChangeWatcher::databaseReplaced, this,
            [this](const QString &message) { ui::information(this, message); });
    connect(watcher, &data::ChangeWatcher::reopenFailed, this,
            [this](const QString &message) { ui::error(this, message); });
}

void Tmainform::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    N1 = addHeading(bar, "N1", QStringLiteral("系统管理(&S)"));
    N29 = addItem(N1, "N29", QStringLiteral("更改用户(&U)"));
    N2 = addItem(N1, "N2", QStringLiteral("修改密码(&P)..."));
    N3 = addSeparator(N1, "N3");
    N4 = addItem(N1, "N4", QStringLiteral("数据备份(&B)..."));
    N31 = addItem(N1, "N31", QStringLiteral("数据恢复(&R)..."));
    N5 = addItem(N1, "N5", QStringLiteral("系统初始化(&I)"));
    N32 = addItem(N1, "N32", QStringLiteral("恢复默认布局(&L)"));
    N6 = addSeparator(N1, "N6");
    N7 = addItem(N1, "N7", QStringLiteral("退出(&X)"));

    N8 = addHeading(bar, "N8", QStringLiteral("房源管理(&L)"));
    N9 = addItem(N8, "N9", QStringLiteral("数据查询(&Q)"));
    N10 = addItem(N8, "N10", QStringLiteral("数据录入(&E)"));
    N11 = addItem(N8, "N11", QStringLiteral("数据打印(&P)"));
    N12 = addItem(N8, "N12", QStringLiteral("信息统计(&T)"));
    N13 = addItem(N8, "N13", QStringLiteral("成交管理(&J)"));
    N28 = addSeparator(N8, "N28");
    N14 = addItem(N8, "N14", QStringLiteral("购房常识(&K)"));
    N15 = addItem(N8, "N15", QStringLiteral("政策法规(&G)"));
    N30 = addItem(N8, "N30", QStringLiteral("客户需求(&C)"));
    N33 = addSeparator(N8, "N33");
    N34 = addItem(N8, "N34", QStringLiteral("新建房源(&N)"));
    N35 = addItem(N8, "N35", QStringLiteral("修改房源(&M)"));
    N36 = addItem(N8, "N36", QStringLiteral("删除房源(&D)"));
    N37 = addItem(N8, "N37", QStringLiteral("打印预览(&V)"));
    N38 = addSeparator(N8, "N38");
    N39 = addItem(N8, "N39", QStringLiteral("关闭房源管理窗口(&W)"));
    // The keys of the day's work, shown beside their items; none is a text box's own key.
    N9->setShortcut(QKeySequence::Find);
    N34->setShortcut(QKeySequence::New);
    N35->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    N36->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    N37->setShortcut(QKeySequence::Print);
    // Closes the workspace as its frame's × does: the way to an operator switch or a restore.
    N39->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    // Off until there is a workspace to close: createchildhouseform switches it on, and the
    // destruction of the workspace switches it off again.
    N39->setEnabled(false);
    connect(N39, &QAction::triggered, this, [this] {
        if (m_houseWindow)
            m_houseWindow->close();
    });
    // The four commands share one handler that is told which item was chosen, because what they do
    // depends on the panel in front.
    for (QAction *command : {N34, N35, N36, N37})
        connect(command, &QAction::triggered, this, [this, command] { listingCommand(command); });
    connect(N8, &QMenu::aboutToShow, this, &Tmainform::updateListingCommands);
    // updateListingCommands may grey N35 and N36 while the menu is open, and a disabled action
    // ignores its shortcut as well. Going back to the role's state on closing keeps Ctrl+M and
    // Ctrl+D alive; otherwise they would stay dead after the entry panel came to the front, until
    // the menu was opened again.
    connect(N8, &QMenu::aboutToHide, this, &Tmainform::applyRole);

    N16 = addHeading(bar, "N16", QStringLiteral("招聘信息(&Z)"));
    N23 = addItem(N16, "N23", QStringLiteral("数据查询(&Q)"));
    N24 = addItem(N16, "N24", QStringLiteral("数据录入(&E)"));
    N25 = addItem(N16, "N25", QStringLiteral("数据打印(&P)"));
    N26 = addItem(N16, "N26", QStringLiteral("信息统计(&T)"));
    N27 = addItem(N16, "N27", QStringLiteral("成交管理(&J)"));

    // Two headings without items: plain entries of the menu bar that do nothing.
    N17 = bar->addAction(QStringLiteral("家政管理(&J)"));
    N17->setObjectName(QStringLiteral("N17"));
    N18 = bar->addAction(QStringLiteral("婚恋信息(&Y)"));
    N18->setObjectName(QStringLiteral("N18"));

    N19 = addHeading(bar, "N19", QStringLiteral("帮助(&H)"));
    N20 = addItem(N19, "N20", QStringLiteral("系统帮助(&H)"));
    N21 = addSeparator(N19, "N21");
    N22 = addItem(N19, "N22", QStringLiteral("关于(&A)..."));

    // The items an ordinary user may not use. An item left out, such as N9, N14, N15 or N30, stays
    // enabled for both roles.
    m_roleItems = {N4, N31, N5, N10, N11, N12, N13, N34, N35, N36, N37};

    connect(N29, &QAction::triggered, this, &Tmainform::N29Click);
    connect(N2, &QAction::triggered, this, &Tmainform::N2Click);
    connect(N4, &QAction::triggered, this, &Tmainform::N4Click);
    connect(N31, &QAction::triggered, this, &Tmainform::N31Click);
    connect(N32, &QAction::triggered, this, &Tmainform::N32Click);
    connect(N7, &QAction::triggered, this, &Tmainform::N7Click);
    connect(N9, &QAction::triggered, this, &Tmainform::N9Click);
    connect(N10, &QAction::triggered, this, &Tmainform::N10Click);
    connect(N11, &QAction::triggered, this, &Tmainform::N11Click);
    connect(N12, &QAction::triggered, this, &Tmainform::N12Click);
    connect(N13, &QAction::triggered, this, &Tmainform::N13Click);
    connect(N14, &QAction::triggered, this, &Tmainform::N14Click);
    connect(N15, &QAction::triggered, this, &Tmainform::N15Click);
    // This panel has no slot of its own, which is why menuHandler reaches it through the action's
    // trigger().
    connect(N30, &QAction::triggered, this, [this] { ui::guarded(this, [this] { createchildhouseform(Panel::Customers); }); });
    // The user guide, and F1 anywhere for the chapter of the window in front.
    connect(N20, &QAction::triggered, this, [this] { help::showGuide(help::chapterFor(this), this); });
    connect(N22, &QAction::triggered, this, [this] {
        ui::guarded(this, [this] {
            help::Taboutform about(this);
            about.exec();
        });
    });
    help::installHelpKey();
    ui::nameMenuItemsByTheirCaption(); // "系统管理", not "系统管理(S)"

    // F10 opens the first menu, from where the arrow keys reach every item.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("menuShortcut"));
    connect(f10, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(N1->menuAction()); });
}

void Tmainform::FormCreate()
{
    applyRole();
}

void Tmainform::applyRole()
{
    // Nothing here watches the role, so this has to run again after each change of it, as N29Click
    // does once its dialog is accepted. It sets every role item afresh and so also undoes what
    // updateListingCommands set for the open menu.
    const bool ordinary = ui::operatorRole::isOrdinaryUser();
    for (QAction *a : std::as_const(m_roleItems))
        a->setEnabled(!ordinary);
    StatusBar1Panel0->setText(QStringLiteral("当前用户：") + (ordinary ? kOrdinaryUser : kAdministrator));
}

void Tmainform::createchildhouseform(Panel panel)
{
    // Thrown for the caller to handle, which is why the menu slots make this call inside
    // ui::guarded.
    if (!module)
        throw common::DataError(QStringLiteral("数据模块尚未建立，无法打开房源管理。"));
    // One workspace serves all panels. While it lives this block is skipped and only the panel
    // changes, so the connections below are made once for each workspace.
    if (!m_houseform) {
        delete m_houseWindow; // a frame left behind by a workspace that is gone
        auto *form = new workspace::Thouseform(module);
        QMdiSubWindow *window = mdiArea->addSubWindow(form);
        window->setObjectName(QStringLiteral("houseformWindow"));
        // Closing has to destroy the workspace, not just hide it: a hidden one would keep
        // m_houseform set, and the operator switch and the restore would go on being refused.
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Whichever way the workspace goes, its frame goes with it.
        connect(form, &QObject::destroyed, window, &QObject::deleteLater);
        connect(form, &QObject::destroyed, N39, [this] { N39->setEnabled(false); });
        // Ctrl+F4 is the menu item's; the frame's own close, which never took it, gives it up.
        if (QMenu *frameMenu = window->systemMenu())
            for (QAction *a : frameMenu->actions()) {
                // Qt treats a key held by two enabled actions as ambiguous and triggers neither,
                // so the key is taken from the frame's action while any other shortcuts of that
                // action are kept.
                QList<QKeySequence> keys = a->shortcuts();
                if (keys.removeAll(N39->shortcut()) > 0)
                    a->setShortcuts(keys);
            }
        N39->setEnabled(true);
        connect(form, &workspace::Thouseform::menuRequested, this, &Tmainform::menuHandler);
        // An open menu follows the entry panel's commands as they change.
        const listings::EntryPanel::Commands &entry = form->entryPanel()->commands();
        for (QAction *command : {entry.modify, entry.removeListing})
            connect(command, &QAction::changed, this, [this] {
                // With the menu closed the items follow the role alone, so that their shortcuts
                // keep working; mirroring the panel then could leave them disabled.
                if (N8->isVisible())
                    updateListingCommands();
            });
        window->resize(800, 550);
        m_houseform = form;
        m_houseWindow = window;
    }
    // Done for a new and for an existing workspace alike, so a frame that was minimized or lies
    // behind comes to the front before its panel is switched.
    m_houseWindow->showMaximized();
    mdiArea->setActiveSubWindow(m_houseWindow);
    m_houseform->showPanel(panel);
    if (panel == Panel::Statistics)
        m_houseform->changedbchar();
}

void Tmainform::showAsRemembered()
{
    // Nothing is stored on a first run, and restoreGeometry returns false for data it cannot use;
    // either way the first-run layout is taken. restoreGeometry does not show the window by
    // itself, hence the show() in the other branch.
    const QByteArray geometry = ui::rememberedLayout::value(kGeometryKey).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        showFirstRunLayout();
    else
        show();
    // The panel the operator left open, through its menu item: a panel this operator may not
    // open stays closed.
    const QMap<int, QAction *> items = {{int(Panel::Search), N9},       {int(Panel::Entry), N10},
                                        {int(Panel::Print), N11},        {int(Panel::Statistics), N12},
                                        {int(Panel::Deals), N13},        {int(Panel::Knowledge), N14},
                                        {int(Panel::Regulations), N15},  {int(Panel::Customers), N30}};
    // The default of -1 is also what saveLayout stores when no workspace is open. It is not a key
    // of the map, so value() returns null and nothing is opened; a stored number that matches no
    // panel ends the same way.
    QAction *item = items.value(ui::rememberedLayout::value(kPanelKey, -1).toInt());
    if (item && item->isEnabled())
        item->trigger();
}

void Tmainform::showFirstRunLayout()
{
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 720);
    setWindowState(Qt::WindowNoState);
    // The normal geometry is set before maximizing, so that it is what the window returns to
    // later. On an available area of 1920 by 1040 that is 1024 by 720 at position 448, 160; on one
    // of 800 by 600 it is the whole area.
    const QSize size(std::min(1024, screen.width()), std::min(720, screen.height()));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen));
    showMaximized();
}

void Tmainform::saveLayout()
{
    // Has to run while the workspace still exists, since the panel is read from it; afterwards -1
    // would be stored.
    ui::rememberedLayout::setValue(kGeometryKey, saveGeometry());
    ui::rememberedLayout::setValue(kPanelKey, m_houseform ? int(m_houseform->currentPanel()) : -1);
}

void Tmainform::N32Click()
{
    if (!ui::askYesNo(this, QStringLiteral("要恢复默认布局吗？\n主窗口的大小和位置、启动时打开的面板、表格的列、统计图的选择和"
                                           "文件对话框打开的文件夹，都会回到初次使用时的样子。")))
        return;
    // The reset holds for what is stored now. When the window closes, saveLayout writes the
    // geometry and panel of that moment again.
    ui::rememberedLayout::reset();
    showFirstRunLayout();
}

QAction *Tmainform::entryCommand(const QAction *item) const
{
    // The entry panel owns the real commands, and the menu items stand for them only while that
    // panel is in front. Null means that the item has nothing to act on: no workspace, another
    // panel, or an item other than N35 and N36.
    if (!m_houseform || m_houseform->currentPanel() != Panel::Entry)
        return nullptr;
    const listings::EntryPanel::Commands &commands = m_houseform->entryPanel()->commands();
    return item == N35 ? commands.modify : item == N36 ? commands.removeListing : nullptr;
}

void Tmainform::listingCommand(QAction *item)
{
    ui::guarded(this, [&] {
        // Works from any panel: the workspace is created if need be and switched to entry before
        // the new listing is begun, so m_houseform is set by the time it is used.
        if (item == N34) {
            createchildhouseform(Panel::Entry);
            m_houseform->entryPanel()->newListing();
            return;
        }
        if (item == N37) {
            // From elsewhere the command just opens the print panel, where the operator can choose
            // what to print. Given again with that panel in front, it previews the current list.
            if (!m_houseform || m_houseform->currentPanel() != Panel::Print) {
                createchildhouseform(Panel::Print);
                return;
            }
            m_houseform->printPanel()->previewOfCurrentList()->trigger();
            return;
        }
        // Without the entry panel in front there is no command, and Ctrl+M or Ctrl+D passes
        // without effect or message.
        if (QAction *command = entryCommand(item))
            command->trigger(); // nothing while it is disabled
    });
}

void Tmainform::updateListingCommands()
{
    // applyRole has already disabled both items for an ordinary user; going on could enable them
    // again from the state of the panel's own commands.
    if (ui::operatorRole::isOrdinaryUser())
        return;
    for (QAction *item : {N35, N36}) {
        const QAction *command = entryCommand(item);
        item->setEnabled(command && command->isEnabled());
    }
}

void Tmainform::menuHandler(Panel panel)
{
    // A request from inside the workspace takes the same route as the menu, so panel changes and
    // their error handling stay in one place. A new Panel value needs a case here and an entry in
    // the map of showAsRemembered.
    switch (panel) {
    case Panel::Search: N9Click(); break;
    case Panel::Entry: N10Click(); break;
    case Panel::Print: N11Click(); break;
    case Panel::Statistics: N12Click(); break;
    case Panel::Deals: N13Click(); break;
    case Panel::Knowledge: N14Click(); break;
    case Panel::Regulations: N15Click(); break;
    case Panel::Customers: N30->trigger(); break;
    }
}

void Tmainform::N9Click() { ui::guarded(this, [this] { createchildhouseform(Panel::Search); }); }
void Tmainform::N10Click() { ui::guarded(this, [this] { createchildhouseform(Panel::Entry); }); }
void Tmainform::N11Click() { ui::guarded(this, [this] { createchildhouseform(Panel::Print); }); }
void Tmainform::N12Click() { ui::guarded(this, [this] { createchildhouseform(Panel::Statistics); }); }
void Tmainform::N13Click() { ui::guarded(this, [this] { createchildhouseform(Panel::Deals); }); }
void Tmainform::N14Click() { ui::guarded(this, [this] { createchildhouseform(Panel::Knowledge); }); }
void Tmainform::N15Click() { ui::guarded(this, [this] { createchildhouseform(Panel::Regulations); }); }

void Tmainform::subWindowActivated(QMdiSubWindow *window)
{
    // Qt reports a null window when no subwindow is active any more. The other tests leave out a
    // frame that is not the current one and a workspace that is already gone.
    if (window && window == m_houseWindow && m_houseform)
        ui::guarded(this, [this] { m_houseform->FormActivate(); });
}

void Tmainform::N29Click()
{
    // applyRole changes the items of this window and not an open workspace, so the workspace has
    // to be closed before the role may change.
    if (m_houseform) {
        ui::information(this, kSwitchRefused);
        return;
    }
    ui::guarded(this, [this] {
        if (!module)
            return;
        Tchangeuserform dialog(module, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Skipped when the dialog is cancelled, so the items and the operator shown stay as they
        // were.
        applyRole();
    });
}

void Tmainform::N2Click()
{
    ui::guarded(this, [this] {
        if (!module)
            return;
        Tchangepasswordform dialog(module, this);
        // Read once and used twice, so the role whose password is changed and the role shown in
        // the dialog are the same.
        const QString role = ui::operatorRole::role();
        dialog.setRole(role);
        dialog.StatusBar1Panel0->setText(QStringLiteral("当前用户：") + role);
        dialog.exec();
    });
}

void Tmainform::N4Click()
{
    ui::guarded(this, [this] {
        const QString file = askBackupFile ? askBackupFile(this) : QString();
        if (file.isEmpty())
            return;
        backUp(file);
        // Reached only if backUp returns normally; an exception from it skips the message of
        // success.
        ui::information(this, QStringLiteral("数据备份完成：") + QDir::toNativeSeparators(file));
    });
}

namespace {

// The open dialog of the restore, for the backups the engine writes.
QString askRestoreFileByDialog(QWidget *parent)
{
    const data::db::BackupFileKind kind = data::db::backupFileKind();
    // The filter for all files lets a backup be picked that was renamed to another suffix.
    // ExistingFile keeps a typed name that does not exist from being accepted.
    QFileDialog dialog(parent, QStringLiteral("数据恢复"), ui::rememberedLayout::folder(kBackupFolder), kind.filter + QStringLiteral(";;所有文件(*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    ui::rememberedLayout::rememberFolder(kBackupFolder, dialog.selectedFiles().value(0));
    return dialog.selectedFiles().value(0);
}

// What a backup holds, for the question before it replaces the database.
QString backupContents(const QMap<QString, qint64> &rows)
{
    // Tables with a wording of their own, in the order they are shown. With 120 rows in house, 8
    // in bargain and 3 in user the result is 房源 120 条、成交 8 笔、其他数据 3 行: shown is 128, all is 131,
    // and the difference goes into the last part. A table missing from the backup is left out,
    // while one present without rows is shown with 0.
    const std::pair<const char *, const char *> named[] = {
        {"house", "房源 %1 条"}, {"bargain", "成交 %1 笔"}, {"customer", "客户 %1 位"}, {"cs", "购房常识 %1 篇"}, {"zc", "政策法规 %1 篇"}};
    QStringList parts;
    qint64 shown = 0;
    for (const auto &[table, text] : named)
        if (rows.contains(QLatin1String(table))) {
            parts << QString::fromUtf8(text).arg(rows.value(QLatin1String(table)));
            shown += rows.value(QLatin1String(table));
        }
    qint64 all = 0;
    for (qint64 n : rows)
        all += n;
    if (all > shown)
        parts << QStringLiteral("其他数据 %1 行").arg(all - shown);
    return parts.join(QStringLiteral("、"));
}

} // namespace

void Tmainform::N31Click()
{
    ui::guarded(this, [this] {
        // Every window of the program reads the database: the workspace is closed first, as for an
        // operator switch, so that no form holds rows of the database being replaced.
        if (m_houseform) {
            ui::information(this, kRestoreRefused);
            return;
        }
        const QString file = askRestoreFile ? askRestoreFile(this) : askRestoreFileByDialog(this);
        if (file.isEmpty())
            return;
        const QString name = QString::fromLatin1(connectionName);
        // The backup is read before the question, which quotes the counts, and before the watcher
        // is stopped or a connection closed. An exception here leaves the running program as it
        // was.
        const QMap<QString, qint64> rows = data::db::backupRows(data::db::connect(name), file);
        const QString when = QFileInfo(file).lastModified().toString(QStringLiteral("yyyy/M/d HH:mm"));
        // The three values are filled in by one call of arg, so a file name containing %3 is not
        // mistaken for a placeholder.
        if (!ui::askYesNo(this, QStringLiteral("要用 %1 的备份“%2”（%3）替换数据库中现在的全部数据吗？\n"
                                               "数据库中现在的数据会被备份中的数据取代，不能撤销。")
                                    .arg(when, QDir::toNativeSeparators(file), backupContents(rows))))
            return;
        // The restore works on a database no connection of this program holds, the watching of
        // other desks' commits included; the data sets open theirs again at their next use and
        // re-read what they show.
        data::ChangeWatcher *watcher = module ? module->changeWatcher : nullptr;
        // The restart sits in a destructor so that it also happens when disconnectAll or restore
        // throws. The data sets are told of the change first and the watcher starts after that.
        // The DataError is caught because an exception leaving a destructor would end the program.
        struct Resume {
            data::ChangeWatcher *watcher;
            ~Resume()
            {
                data::DataSet::tableChanged(QString());
                if (watcher) {
                    try {
                        watcher->start();
                    } catch (const common::DataError &) {
                        // the next change of the data sets opens the database again
                    }
                }
            }
        } resume{watcher};
        if (watcher)
            watcher->stop();
        // Also closes the connection opened above for counting the rows. The watcher is stopped
        // before this and the restore comes after it.
        data::db::disconnectAll();
        const int version = data::db::restore(name, file, true);
        QString done = QStringLiteral("数据已从备份“%1”恢复，本程序已重新打开数据库。").arg(QDir::toNativeSeparators(file));
        // The restored tables keep the version of the backup. With a backup of version 3 and a
        // program at version 5 the message gains the advice to upgrade; with equal versions it
        // stays as it is.
        if (version < data::version::latest())
            done += QStringLiteral("\n备份中的数据表是第 %1 版，本程序用第 %2 版：请让管理员运行 agencydb upgrade 升级数据库，再使用本程序。")
                        .arg(version).arg(data::version::latest());
        ui::information(this, done);
    });
}

void Tmainform::backUp(const QString &fileName)
{
    data::db::backup(QString::fromLatin1(connectionName), fileName);
}

void Tmainform::N7Click()
{
    // Goes through closeEvent, so leaving by the menu saves the layout just as closing the frame
    // does.
    close();
}

void Tmainform::showDatabaseWait(int waitedMs)
{
    // Called again and again during one wait, but override cursors stack in Qt and each needs its
    // own restore. The flag lets the first call alone set the cursor and queue the clean-up, so
    // one set meets one restore.
    if (!m_waiting) {
        m_waiting = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Runs once the wait is over and the event loop turns again.
        QTimer::singleShot(0, this, [this] {
            m_waiting = false;
            waitNote->hide();
            QApplication::restoreOverrideCursor();
        });
    }
    // Whole seconds, rounded down: 2700 ms is shown as 2, and a wait under a second as 0.
    waitNote->setText(QStringLiteral("数据库正被另一个程序使用，正在等待……（%1 秒）").arg(waitedMs / 1000));
    waitNote->show();
    Timer1Timer(); // the clock goes on
    // repaint() draws at once, whereas update() would only queue a paint event that the blocked
    // event loop could not deliver.
    StatusBar1->repaint();
}

void Tmainform::Timer1Timer()
{
    StatusBar1Panel1->setText(common::text::clock(QDateTime::currentDateTime()));
}

void Tmainform::closeEvent(QCloseEvent *event)
{
    // Saved before FormClose, which deletes the workspace that saveLayout asks for its panel.
    saveLayout();
    FormClose();
    event->accept();
}

void Tmainform::FormClose()
{
    // Runs from closeEvent and again from the destructor. Both pointers read null once their
    // objects are gone, so the second run deletes nothing. The second delete matters for a
    // workspace that is not inside its frame.
    delete m_houseWindow.data(); // frees the workspace with it
    delete m_houseform.data();
}

} // namespace shell
