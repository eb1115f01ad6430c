// Every window of the program as the operator meets it: each caption of its buttons, menu titles
// and menu items has an access key, no key reaches two controls shown together, and screen
// readers hear the caption without its key.

#include "customers/matchdialog.h"
#include "data/conflicterror.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "deals/contractform.h"
#include "deals/contracttext.h"
#include "help/aboutbox.h"
#include "help/guidewindow.h"
#include "listings/inputfrm.h"
#include "listings/outfrm.h"
#include "reports/contractlayouts.h"
#include "reports/previewwindow.h"
#include "shell/changepasswordfrm.h"
#include "shell/changeuserfrm.h"
#include "shell/mainfrm.h"
#include "shell/pass.h"
#include "support/accesskeys.h"
#include "support/dialogs.h"
#include "support/testdb.h"
#include "ui/conflict.h"
#include "ui/historydialog.h"
#include "ui/operatorrole.h"
#include "workspace/housefrm.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>

using workspace::Panel;

namespace {

// Collects the window's faults as text and fails with one fault per line. QVERIFY2 returns from
// this helper alone, so the calling test goes on to its next window with the failure already
// recorded.
void verifyKeys(QWidget *window)
{
    // Shown before the check, because the check leaves hidden controls out, and the children of a
    // window not yet shown do not count as visible in Qt either.
    window->show();
    const QStringList faults = testing::accessKeyFaults(window);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Checks the modal dialog that `open` brings up, then closes it.
void verifyNextDialog(const std::function<void()> &open, const char *what)
{
    // Without `seen`, a dialog that did not come up would leave the lambda unrun and the test
    // would pass having checked nothing. The handler is registered before `open`, which does not
    // return until the modal dialog is closed.
    bool seen = false;
    testing::onNextDialog([](QDialog *dialog) { verifyKeys(dialog); }, &seen);
    open();
    QVERIFY2(seen, what);
}

// The database, the data module and one listing that the windows need in order to open.
struct Office {
    Office()
    {
        // The role is shared by the whole program rather than held by this object, so a test that
        // wants another one sets it again after building an Office.
        ui::operatorRole::setRole(ui::operatorRole::kAdministrator);
        module = std::make_unique<data::TDataModule2>();
        data::DataSet *house = module->inputtable;
        house->append();
        house->setText(QStringLiteral("交易类型"), QStringLiteral("买卖"));
        // Boolean columns are given an explicit false, so that the row is not posted with them
        // unset.
        for (const auto &c : house->columns())
            if (c.type == data::schema::Type::Boolean)
                house->setBool(c.name, false);
        house->post();
        // Read back from the posted row, since nothing here assigns the number. The match and
        // history dialogs look the listing up by it.
        listing = house->integer(QStringLiteral("中介编号"));
    }
    // Declared before `module`: the database exists when the constructor body creates the module,
    // and is destroyed after it.
    testing::TestDb db;
    std::unique_ptr<data::TDataModule2> module;
    qint64 listing = 0;
};

} // namespace

// Qt Test runs the slots in the order declared, so the check is itself tested before the windows
// are judged by it.
class AccessKeysTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checkFindsFaults();
    void mainWindowWithEachPanel_data();
    void mainWindowWithEachPanel();
    void dialogs();
};

// The check itself: a caption without a key, a key taken twice, a key spoken with the caption.
void AccessKeysTest::checkFindsFaults()
{
    // The key is the character after a single ampersand. A doubled one stands for a literal "&",
    // so "R&&D" has no key.
    QCOMPARE(testing::accessKey(QStringLiteral("修  改(&M)")), QChar(u'M'));
    QCOMPARE(testing::accessKey(QStringLiteral("R&&D")), QChar());
    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    auto *add = new QPushButton(QStringLiteral("添加(&A)"), &window);
    add->setAccessibleName(QStringLiteral("添加"));
    // Lower case on purpose: "&a" must clash with "&A" above.
    auto *again = new QPushButton(QStringLiteral("全部(&a)"), &window);
    again->setAccessibleName(QStringLiteral("全部"));
    new QPushButton(QStringLiteral("删除"), &window);
    // Also on A, but hidden before the check, so it must not join the clash.
    auto *hidden = new QPushButton(QStringLiteral("导入(&A)"), &window);
    hidden->setAccessibleName(QStringLiteral("导入"));
    hidden->hide();
    // With no accessible name set, this one is announced by its caption, "打印(P)", key included.
    new QPushButton(QStringLiteral("打印(&P)"), &window);
    new QPushButton(QStringLiteral("▶|"), &window); // a picture, not a caption
    window.show();
    const QStringList faults = testing::accessKeyFaults(&window);
    // Three faults: the pair on Alt+A counted once, 删除 without a key, and 打印 spoken with its key.
    // A fourth would mean that the hidden button or the picture was reported.
    QCOMPARE(faults.size(), 3);
    QVERIFY2(faults.filter(QStringLiteral("Alt+A")).size() == 1 && !faults.filter(QStringLiteral("Alt+A")).first().contains(QStringLiteral("导入")),
             qPrintable(faults.join('\n')));
    QVERIFY(faults.filter(QStringLiteral("“删除” has no access key")).size() == 1);
    QVERIFY(faults.filter(QStringLiteral("is named “打印(P)”")).size() == 1);
}

void AccessKeysTest::mainWindowWithEachPanel_data()
{
    QTest::addColumn<int>("panel"); // -1: no workspace open
    QTest::addColumn<QString>("role");
    QTest::newRow("menus alone") << -1 << ui::operatorRole::kAdministrator;
    QTest::newRow("search") << int(Panel::Search) << ui::operatorRole::kAdministrator;
    QTest::newRow("entry") << int(Panel::Entry) << ui::operatorRole::kAdministrator;
    QTest::newRow("print") << int(Panel::Print) << ui::operatorRole::kAdministrator;
    QTest::newRow("statistics") << int(Panel::Statistics) << ui::operatorRole::kAdministrator;
    QTest::newRow("deals") << int(Panel::Deals) << ui::operatorRole::kAdministrator;
    QTest::newRow("knowledge") << int(Panel::Knowledge) << ui::operatorRole::kAdministrator;
    QTest::newRow("regulations") << int(Panel::Regulations) << ui::operatorRole::kAdministrator;
    QTest::newRow("customers") << int(Panel::Customers) << ui::operatorRole::kAdministrator;
    QTest::newRow("ordinary user, search") << int(Panel::Search) << ui::operatorRole::kOrdinaryUser;
}

void AccessKeysTest::mainWindowWithEachPanel()
{
    QFETCH(int, panel);
    QFETCH(QString, role);
    Office office;
    // Must follow Office, whose constructor sets the administrator, and precede the main window;
    // otherwise the ordinary user's row would check the administrator's window.
    ui::operatorRole::setRole(role);
    shell::Tmainform main;
    main.setDataModule(office.module.get());
    if (panel >= 0)
        main.createchildhouseform(Panel(panel));
    verifyKeys(&main);
}

// The windows built here each have a scope of their own, so one is destroyed before the next is
// shown.
void AccessKeysTest::dialogs()
{
    Office office;
    testing::Messages messages; // the question before the other desk's values: yes
    data::TDataModule2 *module = office.module.get();
    {
        shell::Tpasswordform login;
        verifyKeys(&login);
    }
    {
        shell::Tchangeuserform f(module);
        verifyKeys(&f);
    }
    {
        shell::Tchangepasswordform f(module);
        verifyKeys(&f);
    }
    {
        help::Taboutform f;
        verifyKeys(&f);
    }
    {
        help::GuideWindow f;
        verifyKeys(&f);
    }
    {
        listings::Toutform f(module);
        verifyKeys(&f);
    }
    {
        listings::Tinputform f(module);
        verifyKeys(&f);
    }
    for (const deals::ContractLayout *layout : {&deals::saleContract(), &deals::leaseContract()}) {
        deals::ContractForm f(*layout, {});
        verifyKeys(&f);
    }
    {
        customers::CustomerMatchDialog f(QString::fromLatin1(data::TDataModule2::connectionName), office.listing);
        verifyKeys(&f);
    }
    {
        reports::PreviewWindow f(reports::leaseDocument());
        verifyKeys(&f);
    }
    const QString conn = QString::fromLatin1(data::TDataModule2::connectionName);
    verifyNextDialog([&] { ui::showRowHistory(nullptr, conn, QStringLiteral("house"), QString::number(office.listing)); },
                     "修改记录");
    verifyNextDialog([&] { ui::showDeletedListings(nullptr, conn); }, "恢复已删除的房源");
    const qsizetype width = data::schema::findTable(QStringLiteral("cs"))->columns.size();
    // Both versions hold one null value per column of `cs`, so this conflict has no differing
    // column to choose for.
    const data::ConflictError conflict(QStringLiteral("cs"), QStringLiteral("1"), false, {}, QVector<QVariant>(width),
                                       QVector<QVariant>(width));
    verifyNextDialog([&] { ui::showConflict(nullptr, conflict); }, "另一工作站保存的内容");
    // The comparison of a form's refused save, with a column both desks changed to choose for.
    const int title = data::schema::findTable(QStringLiteral("cs"))->indexOf(QStringLiteral("标题"));
    // Indexed by column position, like the table's columns. 标题 differs in all three, so both desks
    // have changed it from the loaded value.
    QVector<QVariant> loaded(width), theirs(width), yours(width);
    loaded[title] = QStringLiteral("原来的");
    theirs[title] = QStringLiteral("对方的");
    yours[title] = QStringLiteral("本站的");
    const data::ConflictError both(QStringLiteral("cs"), QStringLiteral("1"), false, {}, theirs, yours);
    const std::unique_ptr<data::DataSet> articles(data::DataSet::table(conn, QStringLiteral("cs")));
    // The dialog is closed without a choice, so the conflict stays unsettled and settleConflict
    // returns false.
    verifyNextDialog([&] { QVERIFY(!ui::settleConflict(nullptr, both, loaded, *articles)); }, "合并两个工作站的修改");
}

QTEST_MAIN(AccessKeysTest)
#include "tst_accesskeys.moc"
