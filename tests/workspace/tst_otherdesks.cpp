// Two desks on one database: what another program commits shows in this program's entry grid,
// count label and deal grid by itself, without any action here; the grid keeps its place, a
// listing being changed here is never replaced under the operator, and a database replaced
// under the program is opened again with a message.

#include "data/catalogue.h"
#include "data/changewatcher.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "agencydb/demodata.h"
#include "data/setup.h"
#include "shell/mainfrm.h"
#include "support/agencydb.h"
#include "support/controls.h"
#include "support/testdb.h"
#include "support/workspace.h"
#include "ui/datagrid.h"
#include "ui/operatorrole.h"
#include "workspace/housefrm.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

using testing::control;

// This program with its workspace on one panel, as an operator has it open at a desk.
struct Desk : testing::WorkspaceWindow {
    QWidget *entry = nullptr;

    explicit Desk(int demoListings, workspace::Panel panel = workspace::Panel::Entry)
    {
        demodata::addDemoData(demoListings);
        data::db::disconnectAll();
        open(panel, {1000, 700}, OtherDesks::Followed);
        entry = form->panel(workspace::Panel::Entry);
    }
    ui::DataGrid *grid() const { return control<ui::DataGrid>(entry, "DBGrid1"); }
    QString countLabel() const { return control<QLabel>(entry, "countlabel")->text(); }
    QString count() const { return QStringLiteral("当前记录总数为：") + db.scalar("select count(*) from house"); }
    void click(ui::DataGrid *g, int row) const
    {
        g->scrollTo(g->model()->index(row, 1));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 1)).center());
    }
    QString keyAt(ui::DataGrid *g, int row) const { return g->model()->index(row, 0).data().toString(); }
    void doubleClick(ui::DataGrid *g, int row) const
    {
        g->scrollTo(g->model()->index(row, 1));
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 1)).center());
    }
    // A grid cell by its column's name.
    static QModelIndex cell(ui::DataGrid *g, int row, const QString &column)
    {
        for (int c = 0; c < g->model()->columnCount(); ++c)
            if (g->model()->headerData(c, Qt::Horizontal).toString() == column)
                return g->model()->index(row, c);
        qFatal("no column %s", qPrintable(column));
    }
};

} // namespace

class OtherDesksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void entryGridFollowsAnotherDesk_data();
    void entryGridFollowsAnotherDesk();
    void dealGridFollowsAnotherDesk();
    void listingBeingChangedIsKept_data();
    void listingBeingChangedIsKept();
    void cellBeingEditedKeepsItsListing();
    void saveGoesToTheListingInTheBoxes_data();
    void saveGoesToTheListingInTheBoxes();
    void unchangedSaveElsewhereRefusesNothing();
    void dealGoesToTheListingOfTheContract_data();
    void dealGoesToTheListingOfTheContract();
    void replacedDatabaseIsOpenedAgain();
    void commitsWhileTheServerWasAwayAreShown();
};

void OtherDesksTest::entryGridFollowsAnotherDesk_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("stored by agencydb") << "demo";
    QTest::newRow("changed") << "update";
    QTest::newRow("deleted above the cursor") << "delete";
}

void OtherDesksTest::entryGridFollowsAnotherDesk()
{
    QFETCH(QString, what);
    Desk desk(300);
    VERIFY_SET_UP(desk);
    ui::DataGrid *grid = desk.grid();
    QCOMPARE(grid->model()->rowCount(), 300);
    // The operator has scrolled down and picked a row.
    grid->verticalScrollBar()->setValue(150);
    const int top = grid->verticalScrollBar()->value();
    const int row = grid->rowAt(grid->viewport()->height() / 2);
    desk.click(grid, row);
    const QString key = desk.keyAt(grid, row);
    QCOMPARE(desk.module->inputtable->text("中介编号"), key);
    QCOMPARE(grid->verticalScrollBar()->value(), top);

    if (what == "demo") {
        const testing::Run run = testing::runAgencydb({"demo", "5"});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 305, 5000);
    } else if (what == "update") {
        desk.db.exec(QString("update house set 地点 = '另一工作站改的' where 中介编号 = %1").arg(key));
        QTRY_COMPARE_WITH_TIMEOUT(Desk::cell(grid, row, "地点").data().toString(), QString("另一工作站改的"), 5000);
    } else {
        desk.db.exec(QString("delete from house where 中介编号 = %1").arg(desk.keyAt(grid, 3)));
        QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 299, 5000);
    }
    QCOMPARE(desk.countLabel(), desk.count());
    // The same listing is current, in the grid and in the data set, and the view stayed put.
    QCOMPARE(desk.module->inputtable->text("中介编号"), key);
    QCOMPARE(desk.keyAt(grid, grid->currentIndex().row()), key);
    QCOMPARE(grid->verticalScrollBar()->value(), top);
    QVERIFY(desk.messages.entries.isEmpty());
}

void OtherDesksTest::dealGridFollowsAnotherDesk()
{
    Desk desk(30, workspace::Panel::Deals);
    VERIFY_SET_UP(desk);
    auto *deals = control<ui::DataGrid>(desk.form->panel(workspace::Panel::Deals), "DBGrid3");
    const int before = deals->model()->rowCount();
    // A copy of a deal, as another desk records one.
    const data::schema::Table &bargain = data::schema::table("bargain");
    QStringList columns;
    for (const data::schema::Column &c : bargain.columns)
        if (c.name != bargain.key)
            columns << data::db::quoteIdentifier(c.name);
    desk.db.exec(QString("insert into bargain (%1) select %1 from bargain where %2 = (select min(%2) from bargain)")
                     .arg(columns.join(", "), data::db::quoteIdentifier(bargain.key)));
    QTRY_COMPARE_WITH_TIMEOUT(deals->model()->rowCount(), before + 1, 5000);
    QCOMPARE(QString::number(deals->model()->rowCount()), desk.db.scalar("select count(*) from bargain"));
}

void OtherDesksTest::listingBeingChangedIsKept_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("note");
    QTest::newRow("changed") << "update house set 地点 = '另一工作站改的' where 中介编号 = %1" << "修改过";
    QTest::newRow("deleted") << "delete from house where 中介编号 = %1" << "删除";
}

void OtherDesksTest::listingBeingChangedIsKept()
{
    QFETCH(QString, statement);
    QFETCH(QString, note);
    Desk desk(20);
    VERIFY_SET_UP(desk);
    ui::DataGrid *grid = desk.grid();
    // The listing loaded into the boxes for changing.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(4, 1)).center());
    const QString key = desk.keyAt(grid, 4);
    const QString place = control<QLineEdit>(desk.entry, "ainput3")->text();
    QVERIFY(!place.isEmpty());
    auto *changed = control<QLabel>(desk.entry, "changedNote");
    QVERIFY(!changed->isVisible());

    // A listing the operator does not hold, changed at another desk: no note.
    desk.db.exec(QString("update house set 地点 = '别的房源' where 中介编号 = %1").arg(desk.keyAt(grid, 9)));
    QTRY_COMPARE_WITH_TIMEOUT(Desk::cell(grid, 9, "地点").data().toString(), QString("别的房源"), 5000);
    QVERIFY(!changed->isVisible());

    desk.db.exec(statement.arg(key));
    QTRY_VERIFY_WITH_TIMEOUT(changed->isVisible(), 5000);
    QVERIFY2(changed->text().contains(note) && changed->text().contains("另一工作站"), qPrintable(changed->text()));
    // The boxes keep what the operator loaded, and "修  改" is still the way on; a deleted
    // listing may be stored anew at once by "添  加", as its note says.
    QCOMPARE(control<QLineEdit>(desk.entry, "ainput3")->text(), place);
    QVERIFY(control<QWidget>(desk.entry, "Button2")->isEnabled());
    QCOMPARE(control<QWidget>(desk.entry, "Button1")->isEnabled(), note == "删除");
    QCOMPARE(desk.countLabel(), desk.count());
}

void OtherDesksTest::cellBeingEditedKeepsItsListing()
{
    // The deal panel's listing grid takes typing into its cells.
    Desk desk(20, workspace::Panel::Deals);
    VERIFY_SET_UP(desk);
    auto *grid = control<ui::DataGrid>(desk.form->panel(workspace::Panel::Deals), "DBGrid2");
    desk.click(grid, 10);
    const QString key = desk.keyAt(grid, 10);
    grid->setCurrentIndex(Desk::cell(grid, 10, "地点"));
    QTest::keyClick(grid, Qt::Key_F2);
    QVERIFY(grid->indexWidget(grid->currentIndex()) || grid->focusWidget() != grid);

    // Another desk deletes a listing above while the cell is being edited.
    QSignalSpy heard(desk.module->changeWatcher, &data::ChangeWatcher::tablesChanged);
    desk.db.exec(QString("delete from house where 中介编号 = %1").arg(desk.keyAt(grid, 2)));
    QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), 5000);
    QCoreApplication::processEvents(); // the data sets' turn after the watcher's

    QWidget *editor = QApplication::focusWidget();
    QVERIFY(qobject_cast<QLineEdit *>(editor));
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "Changed in the cell");
    QTest::keyClick(editor, Qt::Key_Return);
    // Stored in the listing the cell was opened on (the view commits queued).
    QTRY_COMPARE_WITH_TIMEOUT(desk.db.scalar(QString("select 地点 from house where 中介编号 = %1").arg(key)), QString("Changed in the cell"), 5000);
    QCOMPARE(desk.db.scalar("select count(*) from house where 地点 = 'Changed in the cell'"), QString("1"));
    // Once the cell is stored the grid shows the other desk's deletion.
    QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 19, 5000);
    QCOMPARE(desk.keyAt(grid, grid->currentIndex().row()), key);
}

void OtherDesksTest::saveGoesToTheListingInTheBoxes_data()
{
    QTest::addColumn<QString>("sortedBy"); // the grid's order: empty for the key
    QTest::addColumn<bool>("followed");    // the grid has shown the other desk's deletion before the next load
    QTest::newRow("key order, grid followed") << QString() << true;
    QTest::newRow("key order, grid not yet followed") << QString() << false;
    QTest::newRow("sorted, grid followed") << "建筑面积" << true;
    QTest::newRow("sorted, grid not yet followed") << "建筑面积" << false;
}

void OtherDesksTest::saveGoesToTheListingInTheBoxes()
{
    QFETCH(QString, sortedBy);
    QFETCH(bool, followed);
    Desk desk(20);
    VERIFY_SET_UP(desk);
    ui::DataGrid *grid = desk.grid();
    if (!sortedBy.isEmpty())
        desk.module->inputtable->sortBy(sortedBy);
    // The operator loads a listing; another desk deletes it; "修  改" says so.
    const int first = 8;
    const QString gone = desk.keyAt(grid, first);
    desk.doubleClick(grid, first);
    const testing::Run run = testing::runOtherDesk({"delete", "house", gone});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    if (followed)
        QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 19, 5000);
    QTest::mouseClick(control<QPushButton>(desk.entry, "Button2"), Qt::LeftButton);
    QCOMPARE(desk.messages.entries.size(), 1);
    QVERIFY2(desk.messages.last().contains(gone) && desk.messages.last().contains("删除"), qPrintable(desk.messages.last()));
    desk.messages.clear();

    // The listing the grid shows next to it is loaded, its remark changed and saved.
    const int row = first + 1;
    const QString key = desk.keyAt(grid, row);
    QVERIFY(key != gone);
    const QString table = "select %1 from house where 中介编号 = %2";
    desk.doubleClick(grid, row);
    QCOMPARE(control<QLineEdit>(desk.entry, "ainput13")->text(), desk.db.scalar(table.arg("coalesce(备注说明, '')", key)));
    auto *remark = control<QLineEdit>(desk.entry, "ainput13");
    remark->clear();
    QTest::keyClicks(remark, "changed here");
    QTest::mouseClick(control<QPushButton>(desk.entry, "Button2"), Qt::LeftButton);
    QVERIFY2(desk.messages.entries.isEmpty(), qPrintable(desk.messages.texts().join("\n")));
    // That listing holds it, no other listing changed, and the history names that listing.
    QCOMPARE(desk.db.scalar(table.arg("备注说明", key)), QString("changed here"));
    QCOMPARE(desk.db.scalar("select count(*) from house where 备注说明 = 'changed here'"), QString("1"));
    QCOMPARE(desk.db.scalar("select 记录编号 from history where 操作 = '修改' order by 编号 desc limit 1"), key);
    // The form, the grid and the data set are at that listing.
    QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 19, 5000);
    QCOMPARE(desk.module->inputtable->text("中介编号"), key);
    QCOMPARE(desk.keyAt(grid, grid->currentIndex().row()), key);
}

void OtherDesksTest::unchangedSaveElsewhereRefusesNothing()
{
    Desk desk(20);
    VERIFY_SET_UP(desk);
    ui::DataGrid *grid = desk.grid();
    desk.doubleClick(grid, 4);
    const QString key = desk.keyAt(grid, 4);
    const QString version = desk.db.scalar(QString("select agency_version from house where 中介编号 = %1").arg(key));
    const QString entries = desk.db.scalar("select count(*) from history");
    // Another desk saves the listing as it is.
    const QString place = desk.db.scalar(QString("select 地点 from house where 中介编号 = %1").arg(key));
    const testing::Run run = testing::runOtherDesk({"change", "house", key, "地点", place});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(desk.db.scalar(QString("select agency_version from house where 中介编号 = %1").arg(key)), version);
    QCOMPARE(desk.db.scalar("select count(*) from history"), entries);

    // This desk's change is stored, not refused.
    auto *remark = control<QLineEdit>(desk.entry, "ainput13");
    remark->clear();
    QTest::keyClicks(remark, "changed here");
    QTest::mouseClick(control<QPushButton>(desk.entry, "Button2"), Qt::LeftButton);
    QVERIFY2(desk.messages.entries.isEmpty(), qPrintable(desk.messages.texts().join("\n")));
    QCOMPARE(desk.db.scalar(QString("select 备注说明 from house where 中介编号 = %1").arg(key)), QString("changed here"));
}

void OtherDesksTest::dealGoesToTheListingOfTheContract_data()
{
    QTest::addColumn<QString>("sortedBy");   // the listing grid's order: empty for the key
    QTest::addColumn<bool>("contractsOwn");  // the other desk deletes the listing of the open contract, or the one before it
    QTest::newRow("key order, its listing deleted") << QString() << true;
    QTest::newRow("key order, the listing before deleted") << QString() << false;
    QTest::newRow("sorted, its listing deleted") << "建筑面积" << true;
    QTest::newRow("sorted, the listing before deleted") << "建筑面积" << false;
}

void OtherDesksTest::dealGoesToTheListingOfTheContract()
{
    QFETCH(QString, sortedBy);
    QFETCH(bool, contractsOwn);
    Desk desk(20, workspace::Panel::Deals);
    VERIFY_SET_UP(desk);
    auto *grid = control<ui::DataGrid>(desk.form->panel(workspace::Panel::Deals), "DBGrid2");
    desk.db.exec("update house set 交易类型 = '买卖'");
    QTRY_COMPARE_WITH_TIMEOUT(Desk::cell(grid, 0, "交易类型").data().toString(), QString("买卖"), 5000);
    if (!sortedBy.isEmpty())
        desk.module->inputtable->sortBy(sortedBy);
    const int row = 8;
    const QString key = desk.keyAt(grid, row);
    const QString deleted = contractsOwn ? key : desk.keyAt(grid, row - 1);
    const QString place = desk.db.scalar(QString("select 地点 from house where 中介编号 = %1").arg(key));
    const QString deals = desk.db.scalar("select count(*) from bargain");
    const QString contracts = desk.db.scalar("select count(*) from buy");
    QDialog *form = nullptr;
    QString opened; // the form's name
    const auto inForm = [&] {
        // Another desk deletes a listing while the contract is being typed; the grid follows.
        const testing::Run run = testing::runOtherDesk({"delete", "house", deleted});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 19, 5000);
        auto *seller = control<QLineEdit>(form, "Edit8010");
        seller->setFocus();
        QTest::keyClicks(seller, "Wang Jianguo");
        QTest::mouseClick(control<QPushButton>(form, "Button1"), Qt::LeftButton);
        if (contractsOwn) {
            // Nothing recorded, the message says why, and the contract stays as typed.
            QCOMPARE(desk.messages.entries.size(), 1);
            QCOMPARE(desk.messages.entries.first().kind, ui::MessageKind::Error);
            QVERIFY2(desk.messages.last().contains(key) && desk.messages.last().contains("另一工作站删除")
                         && desk.messages.last().contains("没有记录成交"),
                     qPrintable(desk.messages.last()));
            QVERIFY(form->isVisible());
            QCOMPARE(seller->text(), QString("Wang Jianguo"));
            QVERIFY(control<QLabel>(form, "dealNote")->text().isEmpty());
        } else {
            QVERIFY2(desk.messages.entries.isEmpty(), qPrintable(desk.messages.texts().join("\n")));
        }
    };
    QTimer::singleShot(0, [&] {
        form = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!form)
            return;
        opened = form->objectName();
        inForm();
        form->reject(); // also when a check above failed
    });
    desk.doubleClick(grid, row);
    QCOMPARE(opened, QString("TbuyForm"));
    if (QTest::currentTestFailed())
        return;
    if (contractsOwn) {
        QCOMPARE(desk.db.scalar("select count(*) from bargain"), deals);
        QCOMPARE(desk.db.scalar("select count(*) from buy"), contracts);
    } else {
        // The deal and its contract are the open contract's listing's, with its values.
        QCOMPARE(desk.db.scalar("select count(*) from bargain"), QString::number(deals.toInt() + 1));
        QCOMPARE(desk.db.scalar("select 中介编号 from bargain order by 成交编号 desc limit 1"), key);
        QCOMPARE(desk.db.scalar("select 地点 from bargain order by 成交编号 desc limit 1"), place);
        QCOMPARE(desk.db.scalar("select no from buy where \"1\" = 'Wang Jianguo'"), key);
    }
}

void OtherDesksTest::replacedDatabaseIsOpenedAgain()
{
    testing::TestDb db;
    testing::Messages messages;
    demodata::addDemoData(12);
    QTemporaryDir dir;
    const QString backup = dir.filePath("备份");
    if (!db.isPostgreSQL()) {
        const testing::Run run = testing::runAgencydb({"backup", backup});
        QVERIFY2(run.code == 0, qPrintable(run.err));
    }
    demodata::addDemoData(8);
    data::db::disconnectAll();

    ui::operatorRole::setRole(ui::operatorRole::kAdministrator);
    auto window = std::make_unique<shell::Tmainform>();
    auto module = std::make_unique<data::TDataModule2>();
    window->setDataModule(module.get());
    window->show();
    window->createchildhouseform(workspace::Panel::Entry);
    QWidget *entry = window->houseform()->panel(workspace::Panel::Entry);
    auto *grid = control<ui::DataGrid>(entry, "DBGrid1");
    QCOMPARE(grid->model()->rowCount(), 20);

    if (!db.isPostgreSQL()) {
        // The backup copied beside the database and put in its place, as by hand.
        QVERIFY(QFile::copy(backup, db.path() + ".new"));
        QCOMPARE(std::rename(QFile::encodeName(db.path() + ".new").constData(), QFile::encodeName(db.path()).constData()), 0);
    } else {
        // A restore by the server's own tools: the tables made anew with the backup's rows.
        data::db::Connection other = data::db::connectForCreate("other-desk");
        data::Transaction tx("other-desk");
        data::db::run(other, "create table kept as select * from house order by 中介编号 limit 12");
        data::db::run(other, "drop table house");
        const data::schema::Table &house = data::schema::table("house");
        for (const QString &sql : data::catalogue::createTableAndIndexes(house, data::db::dialect(other)))
            data::db::run(other, sql);
        data::db::run(other, "insert into house select * from kept");
        data::db::run(other, "drop table kept");
        tx.commit();
        data::db::disconnect("other-desk");
    }
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts(), QStringList{data::ChangeWatcher::replacedMessage()}, 5000);
    QCOMPARE(messages.entries.first().kind, ui::MessageKind::Information);
    QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 12, 5000);
    QCOMPARE(control<QLabel>(entry, "countlabel")->text(), QString("当前记录总数为：12"));
    // Stored from here, it goes to the database now in place.
    data::DataSet *house = module->inputtable;
    house->first();
    house->edit();
    house->setText("地点", "替换后存的");
    house->post();
    QCOMPARE(db.scalar("select count(*) from house where 地点 = '替换后存的'"), QString("1"));
    window.reset();
}

void OtherDesksTest::commitsWhileTheServerWasAwayAreShown()
{
    Desk desk(10);
    VERIFY_SET_UP(desk);
    if (!desk.db.isPostgreSQL())
        QSKIP("the embedded engine's change counter is in the file: nothing to lose and come back");
    // The server ends the listening connection (as when it restarts); another desk stores a
    // listing before it is back.
    desk.db.exec("select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database() "
                 "and query like 'LISTEN%'");
    const data::schema::Table &house = data::schema::table("house");
    QStringList columns;
    for (const data::schema::Column &c : house.columns)
        if (c.name != house.key)
            columns << data::db::quoteIdentifier(c.name);
    desk.db.exec(QString("insert into house (%1) select %1 from house where %2 = (select min(%2) from house)")
                     .arg(columns.join(", "), data::db::quoteIdentifier(house.key)));
    QTRY_COMPARE_WITH_TIMEOUT(desk.grid()->model()->rowCount(), 11, 5000);
    QCOMPARE(desk.countLabel(), desk.count());
    QVERIFY(desk.messages.entries.isEmpty());
}

QTEST_MAIN(OtherDesksTest)
#include "tst_otherdesks.moc"
