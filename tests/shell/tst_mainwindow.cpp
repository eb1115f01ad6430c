// The main window driven through its menu items, the workspace's tool buttons and the operator
// dialogs; the two dialogs also on their own, with the outcomes checked in the database.

#include "common/passwordhash.h"
#include "data/backup.h"
#include "data/datamodule.h"
#include "workspace/housefrm.h"
#include "shell/changepasswordfrm.h"
#include "shell/changeuserfrm.h"
#include "shell/mainfrm.h"
#include "listings/entrypanel.h"
#include "listings/outfrm.h"
#include "listings/searchpanel.h"
#include "reports/contractlayouts.h"
#include "reports/printing.h"
#include "reports/printpanel.h"
#include "shell/operatorcheck.h"
#include "shell/pass.h"
#include "support/controls.h"
#include "support/dialogs.h"
#include "support/program.h"
#include "support/testdb.h"
#include "ui/datasource.h"
#include "ui/dbcontrols.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/operatorrole.h"
#include "ui/translations.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QHeaderView>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

using workspace::Panel;
using shell::Tchangepasswordform;
using shell::Tchangeuserform;
using shell::Tmainform;

namespace {

// The role names exactly as the database keeps them in `user.username` and `password.operator`, as
// the operator types them into the dialogs, and as the status bar ends its text.
const QString kAdmin = QStringLiteral("系统管理员");
const QString kUser = QStringLiteral("普通用户");

using testing::onNextDialog;
using testing::Program;

// Finds the button by its object name, so a test that renames a button must keep the pointer it
// fetched before.
QToolButton *toolButton(const workspace::Thouseform *w, const char *name)
{
    return testing::control<QToolButton>(w, QString::fromLatin1(name));
}

// The menu items only an administrator may use.
QList<QAction *> roleItems(const testing::Program &p)
{
    // The tests read these states before the menu N8 is opened. Opening it also greys N35 and N36
    // by the state of the panel shown, even for an administrator, as
    // menuAndButtonsShareThePanelsCommands checks.
    const Tmainform *f = p.form.get();
    return {f->N4, f->N5, f->N10, f->N11, f->N12, f->N13, f->N34, f->N35, f->N36, f->N37};
}

// Prepares the answer to the switch dialog and returns at once, so it must be called before
// `N29->trigger()`. Role and password are captured by value because the lambda runs after this
// function has returned.
void switchTo(const QString &role, const QString &password)
{
    onNextDialog([role, password](QDialog *d) {
        auto *f = qobject_cast<Tchangeuserform *>(d);
        QVERIFY(f);
        f->ComboBox1->setEditText(role);
        f->Edit1->setText(password);
        f->BitBtn1->click();
    });
}

// Fills the three boxes without pressing anything: Edit2 takes the present password, Edit3 the new
// one and Edit4 its repetition.
void typePasswords(Tchangepasswordform &f, const QString &old, const QString &fresh, const QString &repeated)
{
    f.Edit2->setText(old);
    f.Edit3->setText(fresh);
    f.Edit4->setText(repeated);
}

// Every item below a heading as "name caption", separators as "name -".
QStringList itemsOf(QMenu *menu)
{
    QStringList items;
    // QMenu keeps its actions in the order shown, so comparing the result with a list checks the
    // position of items and separators as well as their captions.
    for (QAction *a : menu->actions())
        items << a->objectName() + ' ' + (a->isSeparator() ? QStringLiteral("-") : a->text());
    return items;
}

// Finishes a close within the test. Deferred deletions are sent explicitly because processEvents
// alone does not carry out a deleteLater asked for at this loop level; the events that the
// deletions leave behind are processed second.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Posts rows through the data set, without any window. They carry just the trade type and false in
// the Boolean columns, so 地点 stays unset and a test can recognise the row it changes later.
void addListings(data::DataSet &house, int count)
{
    for (int i = 0; i < count; ++i) {
        house.append();
        house.setText(QStringLiteral("交易类型"), QStringLiteral("买卖"));
        for (const auto &c : house.columns())
            if (c.type == data::schema::Type::Boolean)
                house.setBool(c.name, false);
        house.post();
    }
}


// A key pressed anywhere in the main window, as the operator types it.
void press(Tmainform &f, int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
{
    // QTest sends a key to the widget it is given, not to the focus. The key therefore goes to the
    // focused widget when that lies in this window, and to the window itself when nothing or
    // another window has the focus. Ctrl is the default modifier, so `press(f, Qt::Key_F4)` is
    // Ctrl+F4.
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == &f ? focus : static_cast<QWidget *>(&f), Qt::Key(key), modifiers);
}

// Needs an open workspace, because `houseform()` is dereferenced without a check. The pointer it
// returns ends with the workspace; fetch it again after a close.
QWidget *entryBox(const Tmainform &f, const char *name)
{
    return testing::control<QWidget>(f.houseform()->panel(Panel::Entry), QString::fromLatin1(name));
}
} // namespace

// The tests share no data: each builds its own TestDb, and its Program after it, so that the
// program is destroyed before the database. Where a testing::Messages stands in between, it
// records the messages that the program would show and supplies the answers to its questions,
// which lets the test go on without a box on the screen.
class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void initTestCase(); // as the program starts
    void menuTree();
    void roleAtCreation_data();
    void roleAtCreation();
    void switchOperatorThroughTheMenu();
    void openWorkspaceBlocksTheSwitchOnly();
    void workspacePanelsAndReuse();
    void ordinaryUserWorkspace();
    void anotherCopysLoginChangesNoRights_data();
    void anotherCopysLoginChangesNoRights();
    void everyControlIsNamed();
    void exitFreesTheWorkspace();
    void clock();
    void waitForAnotherProgramIsShown();
    void keyboardReachesTheMenu();
    void dailyShortcuts_data();
    void dailyShortcuts();
    void deleteKeyOnTheGridOnly();
    void windowPlaceIsRemembered();
    void lastPanelReopened_data();
    void lastPanelReopened();
    void chartChoicesRemembered();
    void fileDialogsRememberTheirFolder_data();
    void fileDialogsRememberTheirFolder();
    void resetThroughTheMenu();

    void switchAttemptsAndSameRole();
    void enterOnAFocusedButton_data();
    void enterOnAFocusedButton();
    void switchSeesPasswordsWrittenElsewhere();
    void changeRefusals();
    void changeSucceeds_data();
    void changeSucceeds();
    void changeByKeyboardAndFourthPress();

    void backupWritesACopy();
    void backupCancelledOrOntoItself();
    void workspaceClosesByKeyAndMenu();
    void menuAndButtonsShareThePanelsCommands();
    void restoreFromTheMenu();
    void backupOnAServer();
    void backupDialogProposesTheEnginesFile();
    void qtsOwnTextsInChinese();
};

void MainWindowTest::initTestCase()
{
    ui::loadQtTranslations();
    // Set up once for the whole application, before the first test. enterOnAFocusedButton checks
    // the behaviour that this call installs.
    ui::enterPressesFocusedButton();
}

void MainWindowTest::menuTree()
{
    testing::TestDb db;
    Program p(db, kAdmin);
    // Comes before the first use of `p.form`, so that a failed set-up ends the test here.
    VERIFY_SET_UP(p);
    Tmainform &f = *p.form;
    QCOMPARE(f.windowTitle(), QString("中介管理系统"));
    QVERIFY(qobject_cast<QMdiArea *>(f.centralWidget()));

    QStringList bar;
    for (QAction *a : f.menuBar()->actions())
        bar << a->objectName() + ' ' + a->text();
    // The comparison covers object names, captions, access keys and order together. A heading
    // moved, or its key changed, fails here even though its commands still work.
    QCOMPARE(bar, (QStringList{"N1 系统管理(&S)", "N8 房源管理(&L)", "N16 招聘信息(&Z)", "N17 家政管理(&J)", "N18 婚恋信息(&Y)", "N19 帮助(&H)"}));
    QCOMPARE(itemsOf(f.N1), (QStringList{"N29 更改用户(&U)", "N2 修改密码(&P)...", "N3 -", "N4 数据备份(&B)...", "N31 数据恢复(&R)...",
                                         "N5 系统初始化(&I)", "N32 恢复默认布局(&L)", "N6 -", "N7 退出(&X)"}));
    QCOMPARE(itemsOf(f.N8), (QStringList{"N9 数据查询(&Q)", "N10 数据录入(&E)", "N11 数据打印(&P)", "N12 信息统计(&T)", "N13 成交管理(&J)",
                                         "N28 -", "N14 购房常识(&K)", "N15 政策法规(&G)", "N30 客户需求(&C)", "N33 -",
                                         "N34 新建房源(&N)", "N35 修改房源(&M)", "N36 删除房源(&D)", "N37 打印预览(&V)", "N38 -",
                                         "N39 关闭房源管理窗口(&W)"}));
    // A shortcut is not part of `text()`, so the lists above would not notice a lost Ctrl+N or
    // Ctrl+F.
    QCOMPARE(f.N34->shortcut(), QKeySequence(QStringLiteral("Ctrl+N"))); // shown beside the item
    QCOMPARE(f.N9->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    QCOMPARE(itemsOf(f.N16), (QStringList{"N23 数据查询(&Q)", "N24 数据录入(&E)", "N25 数据打印(&P)", "N26 信息统计(&T)",
                                          "N27 成交管理(&J)"}));
    QCOMPARE(itemsOf(f.N19), (QStringList{"N20 系统帮助(&H)", "N21 -", "N22 关于(&A)..."}));
    // An item of one menu, an item of another and a heading must be reachable from the form by
    // object name, not just through the public members.
    for (const char *name : {"N9", "N29", "N17"})
        QVERIFY2(f.findChild<QAction *>(name), name);

    // 650 and 150 make 800 pixels for the two fields, which is why the tests that restore a
    // window's geometry choose widths above that, 900 and 880.
    QCOMPARE(f.StatusBar1Panel0->width(), 650);
    QCOMPARE(f.StatusBar1Panel1->width(), 150);
    QVERIFY(f.StatusBar1Panel1->alignment() & Qt::AlignRight);
}

void MainWindowTest::roleAtCreation_data()
{
    // `recorded` is the role that the program is started with and that the `user` row must hold;
    // the other two columns are what the main window makes of it.
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("status");
    QTest::newRow("administrator") << kAdmin << true << "当前用户：系统管理员";
    QTest::newRow("ordinary user") << kUser << false << "当前用户：普通用户";
}

void MainWindowTest::roleAtCreation()
{
    QFETCH(QString, recorded);
    QFETCH(bool, enabled);
    QFETCH(QString, status);
    testing::TestDb db;
    Program p(db, recorded);
    VERIFY_SET_UP(p);
    QCOMPARE(db.scalar("select username from \"user\""), recorded); // still written for other readers
    for (QAction *a : roleItems(p))
        QCOMPARE(a->isEnabled(), enabled);
    // These stay open to both roles: switching the operator, the password change, leaving, the
    // search, and the two reading panels.
    for (QAction *a : {p.form->N29, p.form->N2, p.form->N7, p.form->N9, p.form->N14, p.form->N15})
        QVERIFY(a->isEnabled());
    QCOMPARE(p.form->StatusBar1Panel0->text(), status);
}

void MainWindowTest::switchOperatorThroughTheMenu()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    Tmainform &f = *p.form;

    switchTo(kUser, testing::kUserPassword);
    f.N29->trigger();
    // A switch has three effects, checked in turn: the row in `user`, the enabled state of the
    // administrator's items, and the status bar.
    QCOMPARE(db.scalar("select username from \"user\""), kUser);
    for (QAction *a : roleItems(p))
        QVERIFY(!a->isEnabled());
    QCOMPARE(f.StatusBar1Panel0->text(), QString("当前用户：普通用户"));

    // A cancelled switch changes nothing.
    bool seen = false;
    // `seen` proves that the dialog came up and was cancelled. Without it, a menu item that did
    // nothing would pass the checks below as well.
    onNextDialog([](QDialog *d) { qobject_cast<Tchangeuserform *>(d)->BitBtn2->click(); }, &seen);
    f.N29->trigger();
    QVERIFY(seen);
    QCOMPARE(f.StatusBar1Panel0->text(), QString("当前用户：普通用户"));
    QCOMPARE(db.scalar("select username from \"user\""), kUser);

    switchTo(kAdmin, testing::kAdminPassword);
    f.N29->trigger();
    for (QAction *a : roleItems(p))
        QVERIFY(a->isEnabled());
    QCOMPARE(f.StatusBar1Panel0->text(), QString("当前用户：系统管理员"));

    // The switch sets this program's operator: a second copy's later login changes nothing here.
    switchTo(kUser, testing::kUserPassword);
    f.N29->trigger();
    db.exec("update \"user\" set username='系统管理员'");
    // At this point the row says administrator while this program's operator is the ordinary user.
    // The workspace must open with the rights of the latter, so ToolButton2 is greyed.
    f.N9->trigger();
    QVERIFY(f.houseform());
    QVERIFY(f.houseform()->ordinaryUser());
    QVERIFY(!toolButton(f.houseform(), "ToolButton2")->isEnabled());
    // Checked last, so it covers the whole sequence: none of the switches, the cancelled one
    // included, may have shown a message.
    QVERIFY(messages.entries.isEmpty());
}

void MainWindowTest::openWorkspaceBlocksTheSwitchOnly()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    Tmainform &f = *p.form;
    f.N9->trigger();
    QVERIFY(f.houseform());

    bool seen = false;
    // A handler for a dialog that must not come. It has nothing to do but set `seen`, should the
    // switch dialog open in spite of the workspace.
    onNextDialog([](QDialog *) {}, &seen);
    f.N29->trigger();
    QCOMPARE(messages.texts(), QStringList{"在更改用户之前，请先关闭子窗口！"});
    // Gives a dialog opened with a delay the chance to appear before `seen` is read.
    settle();
    QVERIFY(!seen);

    QString status, role;
    // The values are copied out and compared after the trigger. A failed QCOMPARE inside the
    // lambda would leave only the lambda, and the dialog no longer exists once the command has
    // returned.
    onNextDialog([&](QDialog *d) {
        auto *c = qobject_cast<Tchangepasswordform *>(d);
        QVERIFY(c);
        status = c->StatusBar1Panel0->text();
        role = c->role();
    });
    f.N2->trigger();
    QCOMPARE(role, kAdmin);
    QCOMPARE(status, QString("当前用户：系统管理员"));
    QVERIFY(f.houseform());
}

void MainWindowTest::workspacePanelsAndReuse()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    Tmainform &f = *p.form;
    f.show();
    QVERIFY(!f.houseform());

    f.N10->trigger();
    // QPointer becomes null when the workspace is deleted, which is how the test later tells a
    // real deletion from a window that is merely hidden.
    QPointer<workspace::Thouseform> first = f.houseform();
    QVERIFY(first);
    QCOMPARE(first->currentPanel(), Panel::Entry);
    QCOMPARE(f.mdiArea->subWindowList().size(), 1);
    QMdiSubWindow *window = f.mdiArea->subWindowList().first();
    QVERIFY(window->isMaximized());
    QCOMPARE(window->widget(), first.data());
    // A maximised window hides its normal size, so it is restored to reveal the 800 by 550. That
    // also sets up the next step, where choosing another panel has to maximise the same window
    // again.
    window->showNormal(); // the restored size
    QCOMPARE(window->size(), QSize(800, 550));

    f.N15->trigger();
    QVERIFY(window->isMaximized());
    // Same object, other panel: a menu choice reuses the open workspace instead of adding a second
    // subwindow.
    QCOMPARE(f.houseform(), first.data());
    QCOMPARE(first->currentPanel(), Panel::Regulations);
    QTest::mouseClick(toolButton(first, "ToolButton1"), Qt::LeftButton);
    QCOMPARE(first->currentPanel(), Panel::Search);
    toolButton(first, "ToolButton4")->click();
    QCOMPARE(first->currentPanel(), Panel::Statistics);
    toolButton(first, "ToolButton7")->click();
    QCOMPARE(first->currentPanel(), Panel::Knowledge);
    QCOMPARE(f.mdiArea->subWindowList().size(), 1);

    // Closing the subwindow frees the workspace and its frame; the next choice starts afresh.
    window->close();
    // The deletion is deferred, so the pointers are examined after settle. From here on `window`
    // points to a destroyed object and must not be used.
    settle();
    QVERIFY(!first);
    QVERIFY(!f.houseform());
    QVERIFY(f.mdiArea->subWindowList().isEmpty());
    f.N9->trigger();
    QVERIFY(f.houseform());
    // The reopened workspace shows the panel just chosen, not Knowledge, where the closed one had
    // been left.
    QCOMPARE(f.houseform()->currentPanel(), Panel::Search);
    QCOMPARE(f.mdiArea->subWindowList().size(), 1);

    // Closed from inside, the workspace also takes its frame along.
    f.houseform()->close();
    settle();
    QVERIFY(!f.houseform());
    QVERIFY(f.mdiArea->subWindowList().isEmpty());
    QVERIFY(messages.entries.isEmpty());
}

void MainWindowTest::ordinaryUserWorkspace()
{
    testing::TestDb db;
    Program p(db, kUser);
    VERIFY_SET_UP(p);
    p.form->N9->trigger();
    workspace::Thouseform *w = p.form->houseform();
    QVERIFY(w);
    for (QToolButton *b : {toolButton(w, "ToolButton2"), toolButton(w, "ToolButton3"), toolButton(w, "ToolButton4"), toolButton(w, "ToolButton5")})
        QVERIFY(!b->isEnabled());
    // One button left to the ordinary user moves the panel to Regulations, so that the check after
    // N10 has a known panel to compare with.
    toolButton(w, "ToolButton8")->click();
    QCOMPARE(w->currentPanel(), Panel::Regulations);
    p.form->N10->trigger(); // disabled: nothing happens
    QCOMPARE(w->currentPanel(), Panel::Regulations);
}

void MainWindowTest::anotherCopysLoginChangesNoRights_data()
{
    QTest::addColumn<QString>("here");  // the operator logged in to this program
    QTest::addColumn<QString>("there"); // the operator a second copy logs in afterwards
    QTest::newRow("ordinary user here, administrator there") << kUser << kAdmin;
    QTest::newRow("administrator here, ordinary user there") << kAdmin << kUser;
}

void MainWindowTest::anotherCopysLoginChangesNoRights()
{
    // Both copies share the database and its one `user` row; the rights of each stay those of
    // its own login, through the main window, the workspace and the password change.
    QFETCH(QString, here);
    QFETCH(QString, there);
    const bool ordinary = here == kUser;
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, here);
    VERIFY_SET_UP(p);
    // Written after Program has logged in. In the first data row this leaves 系统管理员 in the table
    // while `ordinary` is true, so reading the rights from the table would enable the buttons and
    // fail.
    db.exec(QStringLiteral("update \"user\" set username='%1'").arg(there));

    p.form->N9->trigger();
    workspace::Thouseform *w = p.form->houseform();
    QVERIFY(w);
    QCOMPARE(w->ordinaryUser(), ordinary);
    for (QToolButton *b : {toolButton(w, "ToolButton2"), toolButton(w, "ToolButton3"), toolButton(w, "ToolButton4"), toolButton(w, "ToolButton5")})
        QCOMPARE(b->isEnabled(), !ordinary);
    QCOMPARE(w->panel(workspace::Panel::Search)->findChild<QWidget *>("binput2")->isEnabled(), !ordinary); // location and contact boxes
    QCOMPARE(w->panel(workspace::Panel::Search)->findChild<QWidget *>("binput45")->isEnabled(), !ordinary);
    for (QAction *a : roleItems(p))
        QCOMPARE(a->isEnabled(), !ordinary);
    QCOMPARE(p.form->StatusBar1Panel0->text(), QStringLiteral("当前用户：") + here);

    QString role;
    onNextDialog([&](QDialog *d) { role = qobject_cast<Tchangepasswordform *>(d)->role(); });
    p.form->N2->trigger();
    // The password dialog must work on the account of this program's login; taken from the shared
    // row, it would change the other operator's password.
    QCOMPARE(role, here);
    QVERIFY(messages.entries.isEmpty());
    // The row still holds the other operator, so the checks above did run against a differing row,
    // and nothing in this program wrote its own role back.
    QCOMPARE(db.scalar("select username from \"user\""), there);
}

void MainWindowTest::everyControlIsNamed()
{
    // Screen readers and UI automation find every input control and button by name: its label,
    // an accessible name, or its caption.
    testing::TestDb db;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    p.form->N9->trigger();
    QVERIFY(p.form->houseform());
    QStringList missing;
    // The search through the children takes in hidden widgets too, so a control need not be in
    // view to be checked.
    for (QWidget *w : p.form->findChildren<QWidget *>()) {
        if (w->objectName().startsWith(QLatin1String("qt_")) || w->window() != p.form.get() || qobject_cast<QHeaderView *>(w)
            || w->inherits("QTableCornerButton"))
            continue; // Qt's own parts: headers, corner buttons, pop-up lists, tool bar extension
        QWidget *parent = w->parentWidget();
        if (qobject_cast<QLineEdit *>(w) && (qobject_cast<QComboBox *>(parent) || qobject_cast<QAbstractSpinBox *>(parent)))
            continue; // the line edit inside a combo box or date picker: the outer control is named
        const bool input = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w)
            || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QAbstractItemView *>(w);
        auto *button = qobject_cast<QAbstractButton *>(w);
        if (!input && !button)
            continue;
        // The fallback to the caption is for buttons alone. The text of an input is its value, not
        // its name, so an input without an accessible name counts as missing.
        const QString name = !w->accessibleName().isEmpty() ? w->accessibleName() : button ? button->text() : QString();
        // Collected instead of failing at once, so that one run lists all the unnamed controls
        // with their classes.
        if (name.trimmed().isEmpty())
            missing << QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    for (QAction *a : p.form->findChildren<QAction *>())
        if (a->objectName().startsWith(QLatin1Char('N')) && !a->isSeparator())
            QVERIFY2(!a->text().isEmpty(), qPrintable(a->objectName()));
}

void MainWindowTest::exitFreesTheWorkspace()
{
    testing::TestDb db;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    p.form->show();
    p.form->N13->trigger();
    QPointer<workspace::Thouseform> w = p.form->houseform();
    QVERIFY(w);
    p.form->N7->trigger();
    QVERIFY(!p.form->isVisible());
    // There is no settle() before this check: the workspace must already be deleted when the exit
    // command returns. The main window itself is only hidden, since `p` still owns it.
    QVERIFY(!w);
}

void MainWindowTest::clock()
{
    testing::TestDb db;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    QVERIFY(p.form->Timer1->isActive());
    QCOMPARE(p.form->Timer1->interval(), 1000);
    // Empty because the event loop has not yet delivered a tick. The handler is then called
    // directly, which saves waiting out the second.
    QCOMPARE(p.form->StatusBar1Panel1->text(), QString());
    p.form->Timer1Timer();
    const QString text = p.form->StatusBar1Panel1->text();
    // Month and day may have one digit, while the time is padded to two, as in 2003/7/5 09:05:02.
    QVERIFY2(QRegularExpression("^\\d{4}/\\d{1,2}/\\d{1,2} \\d{2}:\\d{2}:\\d{2}$").match(text).hasMatch(), qPrintable(text));
}

void MainWindowTest::keyboardReachesTheMenu()
{
    testing::TestDb db;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    p.form->show();
    // Qt routes menu keys and shortcuts by the active window, so the key must wait until this
    // window is active.
    QVERIFY(QTest::qWaitForWindowActive(p.form.get()));
    QTest::keyClick(p.form.get(), Qt::Key_F10);
    // F10 must land on the first heading, 系统管理. The menu may open a moment later, hence the retry
    // on its visibility.
    QCOMPARE(p.form->menuBar()->activeAction(), p.form->N1->menuAction());
    QTRY_VERIFY(p.form->N1->isVisible());
    // An open pop-up menu grabs the keyboard, so it is closed before the test ends.
    p.form->N1->close();
}

void MainWindowTest::dailyShortcuts_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("from");    // the panel shown before the key, -1 for none
    QTest::addColumn<int>("expected"); // the panel shown after it, -1 for none
    const int none = -1;
    QTest::newRow("Ctrl+N from the search") << kAdmin << int(Qt::Key_N) << int(Panel::Search) << int(Panel::Entry);
    QTest::newRow("Ctrl+N with nothing open") << kAdmin << int(Qt::Key_N) << none << int(Panel::Entry);
    // The expected panel equals the starting one: creating a listing is not the ordinary user's
    // command, so the key leaves the search as it was.
    QTest::newRow("Ctrl+N, ordinary user") << kUser << int(Qt::Key_N) << int(Panel::Search) << int(Panel::Search);
    QTest::newRow("Ctrl+F from the entry") << kAdmin << int(Qt::Key_F) << int(Panel::Entry) << int(Panel::Search);
    QTest::newRow("Ctrl+F, ordinary user") << kUser << int(Qt::Key_F) << none << int(Panel::Search);
    QTest::newRow("Ctrl+P from the entry") << kAdmin << int(Qt::Key_P) << int(Panel::Entry) << int(Panel::Print);
    QTest::newRow("Ctrl+P, ordinary user") << kUser << int(Qt::Key_P) << int(Panel::Knowledge) << int(Panel::Knowledge);
    // Here and in the next row the command belongs to the panel shown but has nothing to act on:
    // the table is empty, and no listing has been loaded into the boxes.
    QTest::newRow("Ctrl+D, no listing") << kAdmin << int(Qt::Key_D) << int(Panel::Entry) << int(Panel::Entry);
    QTest::newRow("Ctrl+M, none loaded") << kAdmin << int(Qt::Key_M) << int(Panel::Entry) << int(Panel::Entry);
}

// The day's commands by their keys wherever the cursor is; a key whose command cannot act now
// (the ordinary user's, or with no listing) does nothing, without a message.
void MainWindowTest::dailyShortcuts()
{
    QFETCH(QString, role);
    QFETCH(int, key);
    QFETCH(int, from);
    QFETCH(int, expected);
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, role);
    VERIFY_SET_UP(p);
    Tmainform &f = *p.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    if (from >= 0)
        f.createchildhouseform(Panel(from));
    // A text is put into a box with the cursor left there. The key is thus pressed in the middle
    // of typing, and the text shows afterwards whether the command disturbed the entry.
    if (from == int(Panel::Entry)) {
        qobject_cast<QLineEdit *>(entryBox(f, "ainput3"))->setText("解放路");
        entryBox(f, "ainput3")->setFocus();
    }
    press(f, key);
    QCOMPARE(f.houseform() ? int(f.houseform()->currentPanel()) : -1, expected);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    if (expected >= 0 && expected != from) // the panel opens ready for typing
        QVERIFY(f.houseform()->panel(Panel(expected))->isAncestorOf(QApplication::focusWidget()));
    // A new listing starts with blank boxes and the cursor in ainput9.
    if (key == Qt::Key_N && expected == int(Panel::Entry)) {
        QVERIFY(qobject_cast<QLineEdit *>(entryBox(f, "ainput3"))->text().isEmpty());
        // A compound control hands its focus to an inner widget, its focus proxy, and that is what
        // `focusWidget()` reports. Comparing with the outer control alone would fail for such a
        // box.
        QCOMPARE(QApplication::focusWidget(), entryBox(f, "ainput9")->focusProxy() ? entryBox(f, "ainput9")->focusProxy() : entryBox(f, "ainput9"));
    }
    if (from == int(Panel::Entry) && expected == from) // what was typed is still there
        QCOMPARE(qobject_cast<QLineEdit *>(entryBox(f, "ainput3"))->text(), QString("解放路"));
    // The table starts empty and must stay so: Ctrl+N prepares a listing but does not store one.
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
}

// Ctrl+D and Del on the grid delete the current listing after asking; Del in a box deletes a
// character; Ctrl+M stores the loaded listing's changes.
void MainWindowTest::deleteKeyOnTheGridOnly()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    // Two listings, so that a refused deletion (2 left) and a confirmed one (1 left) can be told
    // apart, with one row remaining for the change at the end.
    addListings(*p.module->inputtable, 2);
    Tmainform &f = *p.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.N10->trigger();
    auto *place = qobject_cast<QLineEdit *>(entryBox(f, "ainput3"));
    place->setFocus();
    QTest::keyClicks(place, "ab");
    // Home puts the cursor before "a", so Del turns "ab" into "b". Had the grid's command taken
    // the key, the text would be whole and a question would have been recorded.
    QTest::keyClick(place, Qt::Key_Home);
    QTest::keyClick(place, Qt::Key_Delete);
    QCOMPARE(place->text(), QString("b"));
    QVERIFY(messages.entries.isEmpty());

    auto *grid = testing::control<QAbstractItemView>(f.houseform()->panel(Panel::Entry), "DBGrid1");
    grid->setFocus();
    // Answers are set before the key, because the question is asked and answered while the key is
    // being handled.
    messages.answers = {false};
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(messages.texts(), QStringList{"确实要删除这条记录吗？"});
    QCOMPARE(db.scalar("select count(*) from house"), QString("2"));
    messages.clear();
    messages.answers = {true};
    // The cursor is still in the grid, and Ctrl+D must ask the same question as Del did.
    press(f, Qt::Key_D);
    QCOMPARE(messages.texts(), QStringList{"确实要删除这条记录吗？"});
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));

    // Loaded from the grid and changed, the listing is stored by Ctrl+M.
    messages.clear();
    // The rectangle is in viewport coordinates, so the double click goes to the viewport rather
    // than to the grid. Row 0 is the one listing left.
    const QRect cell = grid->visualRect(grid->model()->index(0, 1));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    place->setText("解放路");
    // The cursor goes back into the box so that Ctrl+M is pressed from where the operator types,
    // not from the grid.
    place->setFocus();
    press(f, Qt::Key_M);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    QCOMPARE(db.scalar("select 地点 from house"), QString("解放路"));
}

void MainWindowTest::windowPlaceIsRemembered()
{
    testing::TestDb db;
    const QRect moved(60, 80, 900, 560); // wider than the status bar needs
    {
        // The scope ends this program before the next one starts, so the geometry can reach the
        // second window only through what the first one stored.
        Program p(db, kAdmin);
        VERIFY_SET_UP(p);
        p.form->showAsRemembered();
        QVERIFY(p.form->isMaximized()); // the first time
        // Restored first, so that the rectangle set next is the window's normal place and the
        // window does not leave as a maximised one.
        p.form->showNormal();
        p.form->setGeometry(moved);
        // Waits until the window is really on the screen with the new geometry before the program
        // is left.
        QVERIFY(QTest::qWaitForWindowExposed(p.form.get()));
        p.form->N7->trigger(); // 退出
    }
    {
        Program p(db, kAdmin);
        VERIFY_SET_UP(p);
        p.form->showAsRemembered();
        QVERIFY(!p.form->isMaximized());
        QCOMPARE(p.form->geometry(), moved);
        // Left by closing the window this time, where the first run used the menu's exit item.
        p.form->close();
    }
    // Each operator has a place of their own.
    Program p(db, kUser);
    VERIFY_SET_UP(p);
    p.form->showAsRemembered();
    // The ordinary user has stored nothing yet and gets the first-time state, not the
    // administrator's 900 by 560.
    QVERIFY(p.form->isMaximized());
}

void MainWindowTest::lastPanelReopened_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("left");     // the panel shown at the end, -1 with the workspace closed
    QTest::addColumn<int>("reopened"); // the panel shown at the next start, -1 for none
    QTest::newRow("administrator, knowledge") << kAdmin << int(Panel::Knowledge) << int(Panel::Knowledge);
    QTest::newRow("administrator, statistics") << kAdmin << int(Panel::Statistics) << int(Panel::Statistics);
    // -1 on the left means that the workspace was opened and closed again, which must be
    // remembered as no panel at all.
    QTest::newRow("workspace closed") << kAdmin << -1 << -1;
    QTest::newRow("ordinary user, search") << kUser << int(Panel::Search) << int(Panel::Search);
    QTest::newRow("ordinary user, entry") << kUser << int(Panel::Entry) << -1; // not the user's to open
}

void MainWindowTest::lastPanelReopened()
{
    QFETCH(QString, role);
    QFETCH(int, left);
    QFETCH(int, reopened);
    testing::TestDb db;
    {
        Program p(db, role);
        VERIFY_SET_UP(p);
        // Called before the panel is opened, as at a real start; this call is also what reopens a
        // remembered panel.
        p.form->showAsRemembered();
        // Opens the panel directly, past the menu's greyed items. That is how the ordinary user's
        // last row gets an entry panel to remember, which the next start must then refuse to
        // reopen.
        p.form->createchildhouseform(left >= 0 ? Panel(left) : Panel::Search);
        if (left < 0) {
            p.form->houseform()->close();
            // The workspace has to be gone before the main window closes, or it could still be
            // taken for open.
            settle();
        }
        p.form->close();
    }
    Program p(db, role);
    VERIFY_SET_UP(p);
    p.form->showAsRemembered();
    QCOMPARE(p.form->houseform() ? int(p.form->houseform()->currentPanel()) : -1, reopened);
}

// The chart opens on the trade type and year chosen last, also after the program starts again.
void MainWindowTest::chartChoicesRemembered()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    p.form->N12->trigger();
    QWidget *panel = p.form->houseform()->panel(Panel::Statistics);
    QTest::mouseClick(testing::control<QRadioButton>(panel, "planRadioGroup1_1"), Qt::LeftButton);
    auto *year = testing::control<QComboBox>(panel, "planComboBox");
    // Chosen by its text, so the test does not depend on where the year stands in the list.
    year->setCurrentIndex(year->findText("2003"));
    p.form->houseform()->close();
    settle();
    p.form->N12->trigger();
    // Fetched again, because closing the workspace destroyed the old panel along with its radio
    // buttons and combo box.
    panel = p.form->houseform()->panel(Panel::Statistics);
    QVERIFY(testing::control<QRadioButton>(panel, "planRadioGroup1_1")->isChecked());
    QCOMPARE(testing::control<QComboBox>(panel, "planComboBox")->currentText(), QString("2003"));
    QVERIFY(messages.entries.isEmpty());
}

void MainWindowTest::fileDialogsRememberTheirFolder_data()
{
    // The dialog's kind picks one of three commands below. Each row has a database and a program
    // of its own, so each begins with no remembered folder.
    QTest::addColumn<QString>("dialog");
    QTest::newRow("数据备份") << "backup";
    QTest::newRow("文件导出") << "export";
    QTest::newRow("保存为 PDF") << "pdf";
}

// A file dialog opens in the folder where the last file of its kind was chosen.
void MainWindowTest::fileDialogsRememberTheirFolder()
{
    QFETCH(QString, dialog);
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    listings::Toutform exchange(p.module.get());
    // Wrapped in one function because it runs twice: the first call stores the folder, the second
    // shows whether it was kept.
    const std::function<void()> open = [&] {
        if (dialog == "backup")
            p.form->askBackupFile(p.form.get());
        else if (dialog == "export")
            exchange.chooseFile();
        else
            reports::saveReportAsPdf(p.form.get(), reports::leaseDocument());
    };
    QTemporaryDir dir;
    onNextDialog([&](QDialog *d) {
        auto *files = qobject_cast<QFileDialog *>(d);
        QVERIFY(files);
        QCOMPARE(files->directory().absolutePath(), QDir::home().absolutePath()); // the first time
        files->selectFile(QDir(dir.path()).filePath("周一"));
        // Works on Qt's own file dialog, which has a button box among its children; a native
        // dialog would offer nothing to find here.
        files->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    });
    open();
    QString opened;
    onNextDialog([&](QDialog *d) {
        opened = qobject_cast<QFileDialog *>(d)->directory().absolutePath();
        // Cancelled, since the folder at opening is all that the second round needs. It is
        // compared after the dialog has closed.
        d->reject();
    });
    open();
    QCOMPARE(opened, QFileInfo(dir.path()).absoluteFilePath());
}

// 系统管理 → 恢复默认布局 asks first; a yes forgets the place and the panel and maximises the
// window at once.
void MainWindowTest::resetThroughTheMenu()
{
    testing::TestDb db;
    testing::Messages messages;
    const QRect moved(40, 50, 880, 540);
    {
        Program p(db, kAdmin);
        VERIFY_SET_UP(p);
        p.form->showAsRemembered();
        p.form->showNormal();
        p.form->setGeometry(moved);
        // Leaves both things that a reset must forget: a window place and an open panel, here
        // Knowledge.
        p.form->N14->trigger();
        p.form->close();
    }
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    p.form->showAsRemembered();
    // Confirms that place and panel did come back. Without this, the checks after the reset would
    // prove nothing.
    QCOMPARE(p.form->geometry(), moved);
    QVERIFY(p.form->houseform());

    bool asked = false;
    onNextDialog([&](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        QVERIFY(box);
        asked = box->text().contains("恢复默认布局");
        box->button(QMessageBox::No)->click();
    });
    {
        // Taking the recorder away makes the question appear as a real box. It is put back right
        // after the trigger, because the second question below is answered through `messages`.
        const ui::Responder recorder = ui::setResponder({}); // the real question box, answered by its buttons
        p.form->N32->trigger();
        ui::setResponder(recorder);
    }
    QVERIFY(asked);
    // A "no" must leave the window where it was.
    QVERIFY(!p.form->isMaximized());

    messages.answers = {true};
    p.form->N32->trigger();
    QCOMPARE(messages.entries.size(), 1);
    QVERIFY(p.form->isMaximized());
    // Started while `p` is still running, so the stored layout must have been cleared by the
    // command itself and not when the first window closes.
    Program next(db, kAdmin); // as at the next start, before this one ends
    VERIFY_SET_UP(next);
    next.form->showAsRemembered();
    QVERIFY(next.form->isMaximized());
    QVERIFY(!next.form->houseform());
}

void MainWindowTest::switchAttemptsAndSameRole()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    {
        Tchangeuserform f(p.module.get());
        QCOMPARE(f.windowTitle(), QString("更改用户"));
        f.show();
        // Three refusals keep the dialog open, and each gives a message. Role and password are
        // entered anew in each round, so the test does not rely on what a refusal leaves in the
        // boxes.
        for (int i = 0; i < 3; ++i) {
            f.ComboBox1->setEditText(kUser);
            f.Edit1->setText("wrong");
            f.BitBtn1->click();
            QVERIFY(f.isVisible());
        }
        f.ComboBox1->setEditText(kUser);
        f.Edit1->setText(testing::kUserPassword);
        // The fourth press closes the dialog as rejected even though the password is right, and
        // without a fourth message. The role in `user` is therefore still the administrator.
        f.BitBtn1->click();
        QVERIFY(!f.isVisible());
        QCOMPARE(f.result(), int(QDialog::Rejected));
        QCOMPARE(messages.texts(), QStringList(3, "您输入了错误的密码"));
        QCOMPARE(db.scalar("select username from \"user\""), kAdmin);
    }
    // The role already logged in, with its password: `user` is written again and OK returned.
    db.exec("delete from \"user\"");
    Tchangeuserform f(p.module.get());
    f.show();
    f.ComboBox1->setEditText(kAdmin);
    f.Edit1->setText(testing::kAdminPassword);
    f.BitBtn1->click();
    QCOMPARE(f.result(), int(QDialog::Accepted));
    // The row was deleted just before, so a count of 1 shows that the switch writes a row where
    // there is none; a plain update would have left 0.
    QCOMPARE(db.scalar("select count(*) from \"user\""), QString("1"));
    QCOMPARE(db.scalar("select username from \"user\""), kAdmin);
}

void MainWindowTest::enterOnAFocusedButton_data()
{
    // `attempts` counts presses of the OK button: 0 when Enter pressed Abort, 1 when it pressed
    // OK. The test derives the message count and the dialog's visibility from it.
    QTest::addColumn<bool>("switching"); // the switch dialog, else the login
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("attempts");
    QTest::newRow("login, Abort") << false << "BitBtn2" << 0;
    QTest::newRow("login, OK") << false << "BitBtn1" << 1;
    QTest::newRow("switch, Abort") << true << "BitBtn2" << 0;
    QTest::newRow("switch, OK") << true << "BitBtn1" << 1;
}

void MainWindowTest::enterOnAFocusedButton()
{
    // Tab to the button, then Enter: that button is pressed, once, and no other.
    QFETCH(bool, switching);
    QFETCH(QString, button);
    QFETCH(int, attempts);
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    // One pointer serves both dialogs, because Tchangeuserform derives from Tpasswordform and
    // shares its boxes, its buttons and its count of attempts.
    std::unique_ptr<shell::Tpasswordform> f;
    if (switching)
        f = std::make_unique<Tchangeuserform>(p.module.get());
    else
        f = std::make_unique<shell::Tpasswordform>();
    f->show();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    f->ComboBox1->setEditText(kUser);
    f->Edit1->setFocus();
    QTest::keyClicks(f->Edit1, "wrong");
    QTest::keyClick(f->Edit1, Qt::Key_Tab);
    // One Tab leads from the password box to OK and a second one to Abort. The focus is checked by
    // name before Enter, so a changed tab order fails there and not in a misleading later check.
    if (button == "BitBtn2")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), button);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(f->attempts(), attempts);
    QCOMPARE(messages.entries.size(), attempts); // "您输入了错误的密码" once for OK, none for Abort
    // A wrong password leaves the dialog open for another try, while Abort closes it. Had Enter
    // reached the dialog's default button instead, the Abort rows would show one attempt.
    QCOMPARE(f->isVisible(), attempts > 0);
    if (attempts == 0)
        QCOMPARE(f->result(), int(QDialog::Rejected));
    // Neither path may change the operator: the password is wrong in the OK rows and not examined
    // in the Abort rows.
    QCOMPARE(ui::operatorRole::role(), kAdmin);
}

void MainWindowTest::switchSeesPasswordsWrittenElsewhere()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    QVERIFY(p.module->changeusertable->findKey(kUser)); // the module has read the row already
    QVERIFY(!p.module->changeusertable->text("password").isEmpty());
    // Changed behind the module's back, after its data set has read the row. The dialog accepts
    // "plain" only if it reads the table afresh.
    db.exec("update password set password='plain' where operator='普通用户'");
    Tchangeuserform f(p.module.get());
    f.show();
    f.ComboBox1->setEditText(kUser);
    f.Edit1->setText("plain");
    f.BitBtn1->click();
    QCOMPARE(f.result(), int(QDialog::Accepted));
    // The password was stored as plain text, and the successful switch has replaced it with its
    // hash.
    QVERIFY(common::password::isHashForm(db.scalar("select password from password where operator='普通用户'")));
}

void MainWindowTest::changeRefusals()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    // Kept to compare with at the end. The stored form is compared rather than the password, so
    // even rehashing the same password would show.
    const QString before = db.scalar("select password from password where operator='系统管理员'");
    Tchangepasswordform f(p.module.get());
    // Tells the dialog whose password it changes. In the program the main window does this before
    // showing it.
    f.setRole(kAdmin);
    f.show();

    // The old password is right and the two new ones differ. This refusal keeps all three boxes,
    // so that the operator can correct the slip.
    typePasswords(f, testing::kAdminPassword, "new-1", "new-2");
    f.BitBtn1->click();
    QCOMPARE(messages.last(), QString("请确认你所输入的新密码是否一样"));
    QCOMPARE(f.Edit2->text(), testing::kAdminPassword);
    QCOMPARE(f.Edit3->text(), QString("new-1"));
    QCOMPARE(f.Edit4->text(), QString("new-2"));

    // Now the new passwords agree and the old one is wrong. This time the boxes are emptied.
    typePasswords(f, "wrong", "new-1", "new-1");
    f.BitBtn1->click();
    QCOMPARE(messages.last(), QString("您输入了错误的密码"));
    QVERIFY(f.Edit2->text().isEmpty() && f.Edit3->text().isEmpty() && f.Edit4->text().isEmpty());
    QVERIFY(f.isVisible());
    // Both presses count, the mismatch of the new passwords as well as the wrong old one.
    QCOMPARE(f.attempts(), 2);
    QCOMPARE(db.scalar("select password from password where operator='系统管理员'"), before);
}

void MainWindowTest::changeSucceeds_data()
{
    QTest::addColumn<QString>("stored"); // null: the hash made at set-up
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("fresh");
    QTest::newRow("hash stored") << QString() << testing::kAdminPassword << "新密码-2";
    QTest::newRow("plain stored") << "Plain-1" << "Plain-1" << "新密码-2";
    // An empty new password is accepted like any other and is hashed too.
    QTest::newRow("empty new password") << QString() << testing::kAdminPassword << "";
}

void MainWindowTest::changeSucceeds()
{
    QFETCH(QString, stored);
    QFETCH(QString, old);
    QFETCH(QString, fresh);
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    // A null `stored` keeps the hash made at set-up. With "Plain-1" the account starts from plain
    // text, and the change has to accept it as the old password.
    if (!stored.isNull())
        db.exec(QString("update password set password='%1' where operator='系统管理员'").arg(stored));
    Tchangepasswordform f(p.module.get());
    f.setRole(kAdmin);
    f.show();
    typePasswords(f, old, fresh, fresh);
    f.BitBtn1->click();
    QCOMPARE(messages.texts(), QStringList{"更改密码成功！"});
    QCOMPARE(f.result(), int(QDialog::Accepted));
    QVERIFY(!f.isVisible());
    // Whether the account started from a hash or from plain text, what is stored afterwards is a
    // hash.
    QVERIFY(common::password::isHashForm(db.scalar("select password from password where operator='系统管理员'")));
    QVERIFY(common::password::matches(db.scalar("select password from password where operator='普通用户'"),
                                      testing::kUserPassword)); // the other account is untouched

    using shell::CheckResult;
    // Asks the login's own check, so the test covers what the operator meets next: the old
    // password is refused and the new one opens.
    QCOMPARE(shell::checkOperator(*p.module->changeusertable, *p.module->userTable, kAdmin, old),
             CheckResult::WrongPassword);
    QCOMPARE(shell::checkOperator(*p.module->changeusertable, *p.module->userTable, kAdmin, fresh),
             CheckResult::Accepted);
}

void MainWindowTest::changeByKeyboardAndFourthPress()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kUser);
    VERIFY_SET_UP(p);
    Tchangepasswordform f(p.module.get());
    QCOMPARE(f.windowTitle(), QString("更改密码"));
    // The buddy gives the label's access key a box to go to, and the accessible name is what a
    // screen reader reads for that box.
    QCOMPARE(f.Label5->buddy(), f.Edit4);
    QCOMPARE(f.Edit4->accessibleName(), QString("确认新密码"));
    QCOMPARE(f.Edit2->echoMode(), QLineEdit::Password);
    f.setRole(kUser);
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // Each round goes through the boxes by Tab and ends with Enter in the last one. Both new
    // entries are "x", so the refusal can come only from the wrong old password.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClicks(f.Edit2, "wrong");
        QTest::keyClick(f.Edit2, Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), "x");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.Edit4);
        QTest::keyClicks(f.Edit4, "x");
        QTest::keyClick(f.Edit4, Qt::Key_Return);
        QVERIFY(f.isVisible());
    }
    QCOMPARE(messages.entries.size(), 3);
    typePasswords(f, testing::kUserPassword, "y", "y");
    // The fourth press is refused with the right password too, and silently: the message count
    // stays at 3 and the stored password is unchanged.
    QTest::keyClick(f.Edit4, Qt::Key_Return);
    QVERIFY(!f.isVisible());
    QCOMPARE(f.result(), int(QDialog::Rejected));
    QCOMPARE(messages.entries.size(), 3);
    QVERIFY(common::password::matches(db.scalar("select password from password where operator='普通用户'"),
                                      testing::kUserPassword));
}

void MainWindowTest::waitForAnotherProgramIsShown()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the wait for a lock held by another program is the embedded engine's");
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    Tmainform &f = *p.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.N10->trigger();
    QWidget *entry = f.houseform()->panel(workspace::Panel::Entry);

    // Another program holds the write lock for a second and a half.
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked");
    QProcess other;
    // BEGIN IMMEDIATE takes SQLite's write lock at once. The shell command then creates the file
    // `locked` as a signal and sleeps with the lock held, and COMMIT releases it.
    other.start("sqlite3", {db.path(), "BEGIN IMMEDIATE;", ".system touch " + locked + " && sleep 1.5", "COMMIT;"});
    // Waits for the signal file, because a click made before the lock is taken would succeed
    // without waiting and show no note.
    QTRY_VERIFY(QFile::exists(locked));

    auto *note = f.findChild<QLabel *>("waitNote");
    QVERIFY(note && !note->isVisible());
    // The click returns after the listing has been stored, so the whole wait happens inside this
    // call.
    QTest::mouseClick(entry->findChild<QPushButton *>("Button1"), Qt::LeftButton); // 添  加 waits
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
    // Shown during the wait, gone once the event loop turns again.
    QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    // Still visible because no event loop has run since the click returned. The retry below runs
    // one, and with it note and wait cursor must go.
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().contains("另一个程序"), qPrintable(note->text()));
    QTRY_VERIFY(!note->isVisible());
    QVERIFY(!QApplication::overrideCursor());
    // `waitForFinished` returns false for a process that has already ended, hence the look at its
    // state first.
    if (other.state() != QProcess::NotRunning)
        QVERIFY(other.waitForFinished());
    QCOMPARE(other.exitCode(), 0);
}

void MainWindowTest::backupWritesACopy()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the copy is made of the embedded database");
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    addListings(*p.module->inputtable, 3);
    QTemporaryDir dir;
    const QString target = dir.filePath("备份.sqlite3");
    {
        QFile junk(target); // an earlier file the dialog asked to overwrite
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("old");
    }
    // The file question is a replaceable function of the form, so the test hands over a path
    // without opening the save dialog.
    p.form->askBackupFile = [&](QWidget *) { return target; };
    p.form->N4->trigger();
    QCOMPARE(messages.entries.size(), 1);
    QVERIFY2(messages.last().startsWith("数据备份完成"), qPrintable(messages.last()));
    QVERIFY(messages.last().contains("备份.sqlite3"));
    // No partial file may remain beside the finished copy.
    QVERIFY(!QFile::exists(target + ".part"));
    // The count is read by opening the target as a database, so the earlier content "old" must
    // have been replaced entirely. The 2 passwords are those of the two accounts.
    QCOMPARE(testing::sqliteFileScalar(target, "select count(*) from house"), QString("3"));
    QCOMPARE(testing::sqliteFileScalar(target, "select count(*) from password"), QString("2"));
    QCOMPARE(p.form->windowTitle(), QString("中介管理系统"));
}

void MainWindowTest::backupCancelledOrOntoItself()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the copy is made of the embedded database");
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    // An empty path is how the question reports that the dialog was cancelled; the command must
    // then end without a message.
    p.form->askBackupFile = [](QWidget *) { return QString(); };
    p.form->N4->trigger();
    QVERIFY(messages.entries.isEmpty());

    // The database in use is never replaced by its own copy.
    p.form->askBackupFile = [&](QWidget *) { return db.path(); };
    p.form->N4->trigger();
    QCOMPARE(messages.entries.size(), 1);
    // The refusal must come as an error, and the query after it shows that the database in use
    // still answers with its two accounts.
    QCOMPARE(messages.entries.first().kind, ui::MessageKind::Error);
    QCOMPARE(db.scalar("select count(*) from password"), QString("2"));
}

// 数据恢复 asks for the backup, names what it holds, and after a yes the program goes on with the
// backup's data; with the workspace open it asks for it to be closed first.
// The workspace closes without the mouse: Ctrl+F4 wherever the cursor is in it, or the menu item
// by its access keys; then the operator may be switched.
void MainWindowTest::workspaceClosesByKeyAndMenu()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    Tmainform &f = *p.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QVERIFY(!f.N39->isEnabled()); // nothing to close
    // The first round closes by Ctrl+F4 and the second by the menu. That the workspace opens again
    // for the second also shows that the first close left nothing behind.
    for (bool byMenu : {false, true}) {
        f.N10->trigger();
        QVERIFY(f.houseform());
        QVERIFY(f.N39->isEnabled());
        // The cursor must be inside the workspace, so that the key is tried from there and not
        // from the main window.
        QVERIFY(f.houseform()->isAncestorOf(QApplication::focusWidget()));
        if (byMenu) {
            // Alt+L is the access key of the heading 房源管理, and W, sent to the opened menu, that of
            // its item 关闭房源管理窗口.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
            QMenu *menu = f.N8;
            QTRY_VERIFY(menu->isVisible());
            QTest::keyClick(menu, Qt::Key_W);
        } else {
            press(f, Qt::Key_F4);
        }
        // Retried, since the workspace is deleted by the event loop after the command has
        // returned.
        QTRY_VERIFY(!f.houseform());
        QTRY_VERIFY(f.mdiArea->subWindowList().isEmpty());
        QVERIFY(!f.N39->isEnabled());
    }
    // With a workspace open this switch would be refused with a message, so its success shows that
    // the program takes the workspace for closed.
    switchTo(kUser, testing::kUserPassword);
    f.N29->trigger();
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    QCOMPARE(f.StatusBar1Panel0->text(), QString("当前用户：普通用户"));
}

namespace {
// The heading "房源管理" opened by its access key, as the operator opens it; null when it did not
// open.
QMenu *openListingMenu(Tmainform &f)
{
    f.activateWindow(); // again after a dialog
    if (!QTest::qWaitForWindowActive(&f))
        return nullptr;
    // Nothing may have the focus yet, as when the window has just been shown; the key then goes to
    // the window itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget *>(&f), Qt::Key_L, Qt::AltModifier);
    // Waiting for the menu also brings its items up to date, so the tests open it here before they
    // read N35 and N36.
    return QTest::qWaitFor([&] { return f.N8->isVisible(); }) ? f.N8 : nullptr;
}

void closeMenu(QMenu *menu)
{
    // The macro below returns from this helper alone; a menu that stays open is recorded as a
    // failure, but the test goes on.
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
}
} // namespace

// The menu's listing commands and the tool bar are the panels' own commands, whatever their
// buttons are named: the open menu greys 修改房源 and 删除房源 as the entry panel's commands are
// greyed, and choosing an item runs the panel's command.
void MainWindowTest::menuAndButtonsShareThePanelsCommands()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    Tmainform &f = *p.form;
    addListings(*p.module->inputtable, 2);
    f.show();
    QMenu *menu = openListingMenu(f);
    QVERIFY(menu);
    QTest::keyClick(menu, Qt::Key_E); // 数据录入
    QVERIFY(f.houseform());
    QWidget *entry = f.houseform()->panel(Panel::Entry);
    // A reference into the panel, valid as long as the workspace is open. The test therefore
    // changes panels but does not close the workspace.
    const listings::EntryPanel::Commands &commands = f.houseform()->entryPanel()->commands();
    auto *modifyButton = testing::control<QPushButton>(entry, "Button2");
    auto *deleteButton = testing::control<QPushButton>(entry, "Button4");
    // Renamed after the pointers were fetched. A menu that looked for its commands by button name
    // would find nothing from here on, and the checks below would fail.
    modifyButton->setObjectName("renamedModify");
    deleteButton->setObjectName("renamedDelete");

    menu = openListingMenu(f);
    QVERIFY(menu);
    QVERIFY(!f.N35->isEnabled()); // nothing loaded into the boxes
    QVERIFY(!modifyButton->isEnabled());
    QVERIFY(f.N36->isEnabled()); // on a listing
    // Greyed on the panel while the menu is open, the item follows at once.
    commands.remove->setEnabled(false);
    // Disabling the command greys the button too, since both follow one action.
    QVERIFY(!deleteButton->isEnabled());
    QVERIFY(!f.N36->isEnabled());
    closeMenu(menu);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::ControlModifier); // its key does nothing either
    QVERIFY(messages.entries.isEmpty());
    // Enabled again, because the deletion through the menu further down needs it.
    commands.remove->setEnabled(true);
    QVERIFY(deleteButton->isEnabled());

    // A listing loaded into the boxes: 修改房源 stores it through the panel's command.
    auto *grid = testing::control<QAbstractItemView>(entry, "DBGrid1");
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
    QVERIFY(modifyButton->isEnabled());
    qobject_cast<QLineEdit *>(entryBox(f, "ainput3"))->setText("解放路");
    // Counts how often the panel's own command runs. A menu item with a copy of the work would
    // store the change and yet leave the count at 0.
    QSignalSpy modified(commands.modify, &QAction::triggered);
    menu = openListingMenu(f);
    QVERIFY(menu);
    QVERIFY(f.N35->isEnabled());
    QTest::keyClick(menu, Qt::Key_M);
    QCOMPARE(modified.size(), 1);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    QCOMPARE(db.scalar("select count(*) from house where 地点 = '解放路'"), QString("1"));
    QVERIFY(!modifyButton->isEnabled()); // back to adding

    // 删除房源 asks as 删  除 does.
    QSignalSpy removed(commands.remove, &QAction::triggered);
    menu = openListingMenu(f);
    QVERIFY(menu);
    QVERIFY(!f.N35->isEnabled());
    // A "no" is enough here: the question proves that the command ran, and both listings stay.
    messages.answers = {false};
    QTest::keyClick(menu, Qt::Key_D);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(messages.texts(), QStringList{"确实要删除这条记录吗？"});
    QCOMPARE(db.scalar("select count(*) from house"), QString("2"));

    // On another panel the items do nothing.
    f.N9->trigger();
    menu = openListingMenu(f);
    QVERIFY(menu);
    QVERIFY(!f.N35->isEnabled());
    QVERIFY(!f.N36->isEnabled());
    closeMenu(menu);

    // 打印预览 on the print panel is the preview command of the list the cursor is in.
    f.N11->trigger();
    QWidget *print = f.houseform()->panel(Panel::Print);
    const reports::PrintPanel::Commands &printCommands = f.houseform()->printPanel()->commands();
    // The preview buttons are renamed for the same reason as those of the entry panel.
    for (const char *name : {"SpeedButton5", "SpeedButton11"})
        testing::control<QToolButton>(print, QString::fromLatin1(name))->setObjectName(QStringLiteral("renamed"));
    QSignalSpy detailed(printCommands.detailedPreview, &QAction::triggered);
    QSignalSpy brief(printCommands.briefPreview, &QAction::triggered);

    // The two boxes lie in different lists of the print panel. After both rounds each preview
    // command must have run once, so the same menu item followed the cursor.
    for (const char *box : {"Edit12", "Edit9"}) {
        testing::control<QWidget>(print, QString::fromLatin1(box))->setFocus();
        menu = openListingMenu(f);
        QVERIFY(menu);
        QString shown;
        onNextDialog([&](QDialog *d) { shown = QString::fromLatin1(d->metaObject()->className()); });
        QTest::keyClick(menu, Qt::Key_V);
        // Retried, because the preview may open after the key press has been handled.
        QTRY_COMPARE(shown, QString("reports::PreviewWindow"));
    }
    QCOMPARE(brief.size(), 1);
    QCOMPARE(detailed.size(), 1);

    // Greyed on the panel, the preview does nothing from the menu either.
    printCommands.detailedPreview->setEnabled(false);
    bool seen = false;
    menu = openListingMenu(f);
    QVERIFY(menu);
    // The last round left the cursor in the list of the detailed preview, so with that command
    // disabled the item has nothing to run and `seen` must stay false.
    onNextDialog([](QDialog *) {}, &seen);
    QTest::keyClick(menu, Qt::Key_V);
    settle();
    QVERIFY(!seen);
    QCOMPARE(detailed.size(), 1);

    // The workspace's tool buttons show its panel commands: caption, access key and enabled state.
    f.activateWindow(); // again after the previews
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.N9->trigger();
    workspace::Thouseform *w = f.houseform();
    QToolButton *deals = toolButton(w, "ToolButton5");
    deals->setObjectName("renamed");
    // The caption carries the access key 5, while the tool tip shows the same name without it.
    QCOMPARE(deals->text(), QString("成交(&5)"));
    QCOMPARE(deals->toolTip(), QString("成交"));

    w->panelCommand(Panel::Deals)->setEnabled(false);
    QVERIFY(!deals->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_5, Qt::AltModifier);
    QTest::qWait(300); // an access key presses its button after a moment
    // The button is greyed, so Alt+5 leaves the search in place. Without the wait above, this
    // check could pass before a wrong press had taken effect.
    QCOMPARE(w->currentPanel(), Panel::Search);
    w->panelCommand(Panel::Deals)->setEnabled(true);
    QVERIFY(deals->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_5, Qt::AltModifier);
    QTRY_COMPARE(w->currentPanel(), Panel::Deals);
    // Triggered on the command itself, with no button or menu between, which must show the panel
    // just as well.
    w->panelCommand(Panel::Knowledge)->trigger();
    QCOMPARE(w->currentPanel(), Panel::Knowledge);
    // The refused deletion is still the one message recorded; the previews, keys and panel changes
    // since then added none.
    QVERIFY2(messages.texts() == QStringList{"确实要删除这条记录吗？"}, qPrintable(messages.texts().join('\n')));
}

void MainWindowTest::restoreFromTheMenu()
{
    testing::TestDb db;
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    addListings(*p.module->inputtable, 3);
    QTemporaryDir dir;
    const QString backup = dir.filePath(db.isPostgreSQL() ? "备份.dump" : "备份.sqlite3");
    data::db::backup("house", backup);
    // The backup holds 3 listings and the database now 5, so the counts below tell which of the
    // two the program is working on.
    addListings(*p.module->inputtable, 2);
    p.form->askRestoreFile = [&](QWidget *) { return backup; };

    p.form->N10->trigger(); // the workspace reads the database
    p.form->N31->trigger();
    QCOMPARE(messages.texts(),
             QStringList{"在恢复数据之前，请先关闭“房源管理”窗口：选菜单“房源管理”中的“关闭房源管理窗口”，或按 Ctrl+F4。"});
    p.form->houseform()->close();
    QTRY_VERIFY(!p.form->houseform());

    messages.clear();
    // The question names the backup's 3 listings before anything is replaced, and a "no" leaves
    // all 5 in the database.
    messages.answers = {false};
    p.form->N31->trigger();
    QCOMPARE(messages.entries.size(), 1);
    QVERIFY2(messages.last().contains("房源 3 条"), qPrintable(messages.last()));
    QCOMPARE(db.scalar("select count(*) from house"), QString("5"));

    messages.clear();
    messages.answers = {true};
    p.form->N31->trigger();
    // Two messages: the question, and the report that the data came from the backup.
    QCOMPARE(messages.entries.size(), 2);
    QVERIFY2(messages.last().startsWith("数据已从备份"), qPrintable(messages.texts().join('\n')));
    QCOMPARE(db.scalar("select count(*) from house"), QString("3"));
    // The program's own data sets go on with the restored rows.
    QTRY_COMPARE(p.module->inputtable->recordCount(), 3);
    // The workspace must open on the restored data as it did before.
    p.form->N10->trigger();
    QVERIFY(p.form->houseform());
}

void MainWindowTest::backupOnAServer()
{
    testing::TestDb db;
    if (!db.isPostgreSQL())
        QSKIP("the server's own dump");
    testing::Messages messages;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    addListings(*p.module->inputtable, 2);
    QTemporaryDir dir;
    const QString target = dir.filePath("备份.dump");
    p.form->askBackupFile = [&](QWidget *) { return target; };
    p.form->N4->trigger();
    QCOMPARE(messages.entries.size(), 1);
    QVERIFY2(messages.last().startsWith("数据备份完成"), qPrintable(messages.last()));
    // Reads the finished archive back and finds the 2 listings just added, so a dump that is
    // merely present would not be enough.
    QCOMPARE(data::db::backupRows(data::db::connect("house"), target).value("house"), 2); // checked, and it holds them
}

// The save dialog proposes a file of the kind the engine's backup is: a SQLite database, or the
// server's dump archive.
void MainWindowTest::backupDialogProposesTheEnginesFile()
{
    testing::TestDb db;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    const QString suffix = db.isPostgreSQL() ? "dump" : "sqlite3";
    QString proposed, filter, added;
    onNextDialog([&](QDialog *d) {
        auto *files = qobject_cast<QFileDialog *>(d);
        QVERIFY(files);
        // `value(0)` gives an empty string when no file is proposed, which then fails the check of
        // the name below instead of reading past the list.
        proposed = files->selectedFiles().value(0);
        filter = files->selectedNameFilter();
        added = files->defaultSuffix();
        files->reject();
    });
    // `askBackupFile` is not replaced here, so the real dialog opens; rejected by the handler, it
    // returns an empty path.
    QCOMPARE(p.form->askBackupFile(p.form.get()), QString());
    // The proposed name ends with today's date as eight digits and the engine's suffix. The filter
    // and the default suffix must agree with it, or a name typed without an ending would get the
    // wrong one.
    QVERIFY2(proposed.endsWith(QDate::currentDate().toString("yyyyMMdd") + "." + suffix), qPrintable(proposed));
    QVERIFY2(filter.contains("*." + suffix), qPrintable(filter));
    QCOMPARE(added, suffix);
}

void MainWindowTest::qtsOwnTextsInChinese()
{
    // Qt's own buttons and dialogs, as the program shows them: a question box, and the backup's
    // save dialog with its question before replacing a file.
    QVERIFY2(!ui::loadQtTranslations().isEmpty(), "Qt's Chinese catalogues are not installed");
    testing::TestDb db;
    Program p(db, kAdmin);
    VERIFY_SET_UP(p);
    QStringList buttons;
    onNextDialog([&](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        QVERIFY(box);
        // Only the captions are read here; the access keys in them belong to Qt's translation and
        // are compared as well.
        buttons << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
    });
    // This test has no testing::Messages, so the question comes up as a real box with Qt's own
    // buttons.
    ui::askYesNo(p.form.get(), QStringLiteral("确实要删除吗？"));
    QCOMPARE(buttons, (QStringList{"是(&Y)", "否(&N)"}));

    QTemporaryDir dir;
    const QString earlier = dir.filePath("备份.sqlite3");
    // The temporary QFile closes at the end of the statement and leaves an empty file, which is
    // enough for the save dialog to ask about replacing it.
    QFile(earlier).open(QIODevice::WriteOnly);
    QStringList labels;
    QString question;
    onNextDialog([&](QDialog *d) {
        auto *files = qobject_cast<QFileDialog *>(d);
        QVERIFY(files);
        labels << files->labelText(QFileDialog::LookIn) << files->labelText(QFileDialog::Accept)
               << files->labelText(QFileDialog::Reject);
        files->selectFile(earlier);
        // Registered inside the first handler and before Save is pressed, because that press is
        // what opens the question while the save dialog is still up.
        onNextDialog([&](QDialog *replace) {
            auto *box = qobject_cast<QMessageBox *>(replace);
            QVERIFY(box);
            question = box->text();
            // "No" returns to the save dialog without choosing the file, so the earlier file is
            // not replaced.
            box->button(QMessageBox::No)->click();
        });
        auto *box = files->findChild<QDialogButtonBox *>();
        QVERIFY(box && box->button(QDialogButtonBox::Save));
        box->button(QDialogButtonBox::Save)->click();
    });
    QCOMPARE(p.form->askBackupFile(p.form.get()), QString()); // replacing refused, then cancelled
    QCOMPARE(labels, (QStringList{"查找范围：", "保存(&S)", "取消"}));
    QVERIFY2(question.contains("已存在") && question.contains("替换"), qPrintable(question));
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
