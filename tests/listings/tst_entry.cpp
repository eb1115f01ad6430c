// Listing entry: the store operation on its own, and the entry panel driven through its controls
// (keyboard walk, key filters, byte limits, Add, Load, Modify, Delete, Locate).

#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "agencydb/demodata.h"
#include "listings/entryboxes.h"
#include "listings/entrypanel.h"
#include "workspace/housefrm.h"
#include "listings/inputfrm.h"
#include "listings/listingstore.h"
#include "listings/outfrm.h"
#include "support/agencydb.h"
#include "support/controls.h"
#include "support/dialogs.h"
#include "support/mergedialog.h"
#include "support/typing.h"
#include "support/workspace.h"
#include "support/testdb.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/keyboard.h"
#include "ui/operatorrole.h"

#include <QCheckBox>
#include <QDialog>
#include <QTableWidget>
#include <QTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSysInfo>
#include <QPushButton>
#include <QClipboard>
#include <QtTest>
#include <memory>

using listings::EntryPanel;
using listings::ListingBoxes;

namespace {

using testing::control;
using testing::whenDialogOpens;

// A listing with every box filled.
ListingBoxes sample()
{
    // Indexes are column positions from 2 to 44. Position 23 (房型) is left out because the store
    // builds it from boxes 20 to 22, and 42 (删除日期) has no box. The data type keeps its default,
    // with which a stored listing gets 数据性质 1; modifyStoresTheForm counts on that.
    ListingBoxes b;
    b[2] = "城南区";
    b[3] = "和平里";
    b[4] = "5号楼2单元";
    b[5] = "85.5";
    b[6] = "70";
    b[7] = "3";
    b[8] = "7";
    b[9] = "买卖";
    b[10] = "居住用房";
    b[11] = "二手房";
    b[12] = "商品房";
    b[13] = "南北通透";
    b[14] = "张先生";
    b[15] = "13900001111";
    b[16] = "127-123456";
    b[17] = "zh@example.cn";
    b[18] = "A-1024";
    b[19] = "南";
    b[20] = "3";
    b[21] = "2";
    b[22] = "1";
    b[24] = "1500";
    b[25] = "420000.5";
    b[39] = "家电齐全";
    b[43] = "中套";
    b[44] = "1998";
    b.registered = QDate(2004, 3, 7);
    // Flags 26, 28, 33 and 41 are on and the rest off, so a test can tell a stored 是 from a stored
    // 否: 水 (26) must come back true and its neighbour 电 (27) false.
    b.flag(26) = b.flag(28) = b.flag(33) = b.flag(41) = true;
    return b;
}

// Compares texts and flags at each position from 2 to 44, whether or not the position has a box,
// then the date and the data type, which are kept outside the numbered slots. A new member of
// ListingBoxes has to be added here, or the load test will not notice it.
bool same(const ListingBoxes &a, const ListingBoxes &b)
{
    for (int p = 2; p <= 44; ++p)
        if (a[p] != b[p] || a.flag(p) != b.flag(p))
            return false;
    return a.registered == b.registered && a.dataType == b.dataType;
}

// Stores a new listing through the given dataset and returns its key. The key is read from the
// current row, so this relies on the dataset standing on the new listing after the store. A text
// that a column refuses leaves here as common::DataError.
qint64 add(data::DataSet &house, const ListingBoxes &b)
{
    house.append();
    listings::storeListing(house, b);
    return house.integer("中介编号");
}

// Reads one column straight from the database, past the dataset, so the tests see what was really
// stored and not a value the dataset still holds. Everything comes back as text: an empty column
// as "<null>", a flag as "0" or "1".
QString column(const testing::TestDb &db, qint64 key, const QString &name)
{
    return db.scalar(QStringLiteral("select \"%1\" from house where 中介编号=%2").arg(name).arg(key));
}

// The 44 columns after the key, as the database holds them.
QStringList row(const testing::TestDb &db, qint64 key)
{
    // Each value carries its column name, so a failed comparison of two rows names the column that
    // differs. The order is that of the schema, which lets keyboardEntryAddsListing take the first
    // five entries as 地区 to 使用面积. The key is not among them.
    QStringList values;
    for (const data::schema::Column *c : data::schema::listingFields())
        values << c->name + "=" + column(db, key, c->name);
    return values;
}

using testing::focused;

// The workspace with its entry panel shown and active, over `demoListings` listings.
struct Workspace : testing::WorkspaceWindow {
    // Null until the constructor has opened the workspace, and still null if the form's entry
    // panel is not an EntryPanel. The tests run VERIFY_SET_UP right after construction, before
    // they use it.
    EntryPanel *panel = nullptr;

    // Demo listings go into the database before the window opens, so the panel's first count and
    // grid already include them. With the default 0 the table starts empty and the first listing a
    // test adds is the only one.
    explicit Workspace(int demoListings = 0)
    {
        if (demoListings > 0)
            demodata::addDemoData(demoListings);
        open(workspace::Panel::Entry);
        panel = qobject_cast<EntryPanel *>(form->panel(workspace::Panel::Entry));
    }

    // Loads a listing the way an operator does. The row counts from 0 in the grid's order, so row
    // 2 is listing 3 while no listing has been deleted. visualRect answers in viewport
    // coordinates, so the click is sent to the viewport and not to the grid around it.
    void doubleClick(int gridRow) const
    {
        ui::DataGrid *grid = control<ui::DataGrid>(panel, "DBGrid1");
        const QRect cell = grid->visualRect(grid->model()->index(gridRow, 1));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Asks for the focus widget anew on each call, because Enter moves the focus: repeated calls
    // walk from box to box, and on a button the same key presses it.
    void enter() const { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }
};

// The texts of a table's column, top to bottom.
QStringList columnTexts(const QTableWidget *table, int column)
{
    // A cell without an item gives an empty string instead of being skipped, so an index in the
    // list is also the row number. The history test uses that when it looks up a field's line with
    // indexOf.
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << (table->item(r, column) ? table->item(r, column)->text() : QString());
    return texts;
}

} // namespace

// Each slot is a test of its own with its own database, so keys start from 1 and no test depends
// on another's listings. A slot ending in _data supplies the rows for the slot of the same name.
// The first group works on TestDb and TDataModule2 alone; the panel group builds a Workspace and
// works through the controls, found by object name, then checks the database behind them.
class EntryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // These are global rows, which QTest multiplies with a test's own: keyFilters with its seven
    // rows runs seven times for each engine.
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void initTestCase();

    // The store operation without widgets.
    void addStoresTheForm_data();
    void addStoresTheForm();
    void modifyStoresTheForm_data();
    void modifyStoresTheForm();
    void roomLayoutAndEmptyBoxes_data();
    void roomLayoutAndEmptyBoxes();
    void conversionErrorsStoreNothing_data();
    void conversionErrorsStoreNothing();
    void loadGivesTheBoxesBack();

    // The panel.
    void enterWalksTheBoxes_data();
    void enterWalksTheBoxes();
    void keyboardEntryAddsListing();
    void nonDetailedEntrySkipsLocationAndContact();
    void keyFilters_data();
    void keyFilters();
    void byteLimits();
    void loadThenModifyRoundTrips();
    void nonDetailedModifyKeepsLocation();
    void failedStoreKeepsTheBoxes();
    void deleteTakesTheRowUnderTheCursor();
    void deleteOnEmptyTable();
    void activationCountsListingsStoredElsewhere();
    void locateByNumber_data();
    void locateByNumber();
    void entryStoresPinyin();
    void locateByPinyin_data();
    void locateByPinyin();
    void modifyOfDeletedListing();
    void modifyOfListingChangedAtAnotherDesk();
    void deleteOfListingChangedAtAnotherDesk();
    void listingHistoryAndRestore();
    void historyIsTheAdministrators();
    void backgroundClickAndDialogs();
    void firstBoxSelectedAfterCommand_data();
    void firstBoxSelectedAfterCommand();
    void namesAndTabStops();
    void tableHoldsTheSystemsBoxes();
    void enterFollowsTheTable();
    void opensReadyForTyping();
    void checkBoxesByKeyboard();
};

void EntryTest::initTestCase()
{
    // Set before the first test, so whatever formats or reads with the default locale gives the
    // same texts on any machine, whatever its own settings.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

// --- the store operation --------------------------------------------------------------------

void EntryTest::addStoresTheForm_data()
{
    // nature is the code expected in 数据性质. A data type that is none of the three known texts
    // stores an empty code on a new listing, yet its location and contact are stored; only 非详细数据
    // holds those back.
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<QString>("nature");
    QTest::addColumn<bool>("withLocation");
    QTest::newRow("detailed") << "详细数据" << "1" << true;
    QTest::newRow("shared") << "共享数据" << "2" << true;
    QTest::newRow("non-detailed") << "非详细数据" << "0" << false;
    QTest::newRow("typed by hand") << "其它数据" << "<null>" << true;
}

// Stores the sample as a new listing under each data type and checks which columns the type
// governs. The location and contact columns depend on it; the areas, prices, types and flags are
// expected the same in all four rows.
void EntryTest::addStoresTheForm()
{
    QFETCH(QString, dataType);
    QFETCH(QString, nature);
    QFETCH(bool, withLocation);
    testing::TestDb db;
    data::TDataModule2 module;
    ListingBoxes b = sample();
    b.dataType = dataType;
    const qint64 key = add(*module.inputtable, b);

    QCOMPARE(column(db, key, "数据性质"), nature);
    const QStringList located = {"地区", "地点", "位置", "联系人", "联系电话", "BP机", "email", "提供者帐号"};
    // The sample fills all eight boxes, so an empty column here can only come from the data type.
    // Comparing the two booleans checks both directions: stored when it should be, and left empty
    // when it should not.
    for (const QString &c : located)
        QCOMPARE(column(db, key, c) != "<null>", withLocation);
    if (withLocation) {
        QCOMPARE(column(db, key, "地点"), QString("和平里"));
        QCOMPARE(column(db, key, "email"), QString("zh@example.cn"));
    }
    // From here on the values do not depend on the data type. Decimals must come back with the
    // digits typed, 85.5 and 420000.5, without added zeros or rounding.
    QCOMPARE(column(db, key, "建筑面积"), QString("85.5"));
    QCOMPARE(column(db, key, "销售价"), QString("420000.5"));
    QCOMPARE(column(db, key, "层次"), QString("3"));
    QCOMPARE(column(db, key, "房屋类型"), QString("二手房"));
    QCOMPARE(column(db, key, "备注说明"), QString("南北通透"));
    QCOMPARE(column(db, key, "详情"), QString("家电齐全"));
    QCOMPARE(column(db, key, "建筑年份"), QString("1998"));
    // The date and the flags are read through the dataset, which still stands on the listing just
    // added, so this also checks that it holds them as typed values and not merely as text.
    QCOMPARE(module.inputtable->date("登记日期"), QDate(2004, 3, 7));
    QCOMPARE(module.inputtable->boolean("水"), true);
    QCOMPARE(module.inputtable->boolean("电"), false);
    QCOMPARE(module.inputtable->boolean("热水器"), true);
    QCOMPARE(module.inputtable->boolean("推荐中介"), true);
    // No box feeds 删除日期, so a store must leave it empty.
    QVERIFY(module.inputtable->isNull("删除日期"));
}

void EntryTest::modifyStoresTheForm_data()
{
    // place tells whether the location group was written: 滨江花苑 is the new text from the boxes, 和平里
    // the one stored before. A data type typed by hand leaves the old code 1 in place, where the
    // same text on a new listing gives an empty one.
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<QString>("nature");
    QTest::addColumn<QString>("place");
    QTest::newRow("detailed to non-detailed keeps location") << "非详细数据" << "0" << "和平里";
    QTest::newRow("detailed to shared") << "共享数据" << "2" << "滨江花苑";
    QTest::newRow("typed by hand keeps the old nature") << "随便" << "1" << "滨江花苑";
}

void EntryTest::modifyStoresTheForm()
{
    QFETCH(QString, dataType);
    QFETCH(QString, nature);
    QFETCH(QString, place);
    testing::TestDb db;
    data::TDataModule2 module;
    // The first store gives code 1 and a full location and contact, the state each row then
    // changes.
    const qint64 key = add(*module.inputtable, sample());

    ListingBoxes b = sample();
    // Three kinds of change: a new text in the location group, an emptied box in the contact
    // group, and a new 月租金, which belongs to neither and must be stored under every data type.
    b[3] = "滨江花苑";
    b[14] = "";
    b[24] = "1800";
    b.dataType = dataType;
    // edit() takes the current row, which is the listing just added. With append() here the same
    // call would store a second listing, and the count below would be 2.
    module.inputtable->edit();
    listings::storeListing(*module.inputtable, b);

    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
    QCOMPARE(column(db, key, "数据性质"), nature);
    QCOMPARE(column(db, key, "地点"), place);
    // An emptied 联系人 is stored as an empty column when the group is written. For 非详细数据 the group
    // is left alone, so 张先生 stays even though the box was empty: empty boxes must not wipe a
    // location or contact that is being kept.
    QCOMPARE(column(db, key, "联系人"), place == "和平里" ? QString("张先生") : QString("<null>"));
    QCOMPARE(column(db, key, "月租金"), QString("1800"));
}

void EntryTest::roomLayoutAndEmptyBoxes_data()
{
    QTest::addColumn<QStringList>("rooms");
    // 房型 is the three counts joined as text: 3, 2 and 1 give 321. A missing count adds nothing, so
    // 2, empty, 1 gives 21, and three empty boxes give an empty column rather than an empty text.
    QTest::addColumn<QStringList>("stored"); // 房型室, 房型厅, 房型卫, 房型
    QTest::newRow("3 2 1") << QStringList{"3", "2", "1"} << QStringList{"3", "2", "1", "321"};
    QTest::newRow("empty") << QStringList{"", "", ""} << QStringList{"<null>", "<null>", "<null>", "<null>"};
    QTest::newRow("hall missing") << QStringList{"2", "", "1"} << QStringList{"2", "<null>", "1", "21"};
}

void EntryTest::roomLayoutAndEmptyBoxes()
{
    QFETCH(QStringList, rooms);
    QFETCH(QStringList, stored);
    testing::TestDb db;
    data::TDataModule2 module;
    // Apart from the three counts the boxes stay as constructed, which makes this the test of a
    // listing stored with nearly nothing typed.
    ListingBoxes b;
    b[20] = rooms[0];
    b[21] = rooms[1];
    b[22] = rooms[2];
    const qint64 key = add(*module.inputtable, b);
    QCOMPARE((QStringList{column(db, key, "房型室"), column(db, key, "房型厅"), column(db, key, "房型卫"), column(db, key, "房型")}),
             stored);
    // Empty boxes store empty columns of every type; the flags are always set.
    for (const QString &c : QStringList{"建筑面积", "层次", "交易类型", "联系人", "登记日期"})
        QCOMPARE(column(db, key, c), QString("<null>"));
    // A flag that is off is stored as 0, not as an empty column, so a condition such as "not 电"
    // also finds listings whose boxes were never ticked.
    QCOMPARE(column(db, key, "水"), QString("0"));
}

void EntryTest::conversionErrorsStoreNothing_data()
{
    // Each row puts one bad text into one box: position is the box, columnName the column the
    // message must name. 32768 is one more than a signed 16-bit integer holds; 1e308 is a valid
    // double, so it is refused for the column's range and not for its form.
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("columnName");
    QTest::newRow("point alone in a decimal box") << 25 << "." << "销售价";
    QTest::newRow("storey beyond a small integer") << 7 << "32768" << "层次";
    QTest::newRow("pasted Chinese in a room count") << 21 << "两" << "房型厅";
    QTest::newRow("trade type wider than its column") << 9 << "买卖买卖买" << "交易类型";
    QTest::newRow("price beyond what its column keeps") << 25 << "1e308" << "销售价";
    QTest::newRow("area of sixteen digits") << 5 << "0.1234567890123456" << "建筑面积";
}

// Tries each bad text as a new listing and as a change to a stored one. Both must throw, name the
// text and the column, and leave the table and the dataset as they were.
void EntryTest::conversionErrorsStoreNothing()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QString, columnName);
    testing::TestDb db;
    data::TDataModule2 module;
    data::DataSet &house = *module.inputtable;
    const qint64 key = add(house, sample());
    const QStringList before = row(db, key);

    ListingBoxes b = sample();
    // A good change goes along with the bad text. If the store wrote column by column and stopped
    // at the error, the new 地点 would show up in the row comparison below.
    b[3] = "改过的地点";
    b[position] = text;
    // Append comes first, so the second pass also shows that a refused append leaves the dataset
    // usable: edit() must find the stored listing as the current row again.
    for (bool modify : {false, true}) {
        if (modify)
            house.edit();
        else
            house.append();
        try {
            listings::storeListing(house, b);
            // Reached only if nothing was thrown. QFAIL records the failure and leaves the test,
            // so the checks below never run on a listing that was wrongly stored.
            QFAIL("the store took a text its column cannot hold");
        } catch (const common::DataError &e) {
            QVERIFY2(e.message().contains(text) && e.message().contains(columnName), qPrintable(e.message()));
        }
        // The dataset must be back in Browse, with no half-made row pending; otherwise the next
        // append() or edit() would start from the remains of this one.
        QCOMPARE(house.state(), data::DataSet::State::Browse);
        QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
        QCOMPARE(row(db, key), before);
    }
}

// Loading is the reverse of storing: what sample() put in must come out, except where the database
// was changed in between. Two such changes are made so that the number format and the data type
// code are checked as well.
void EntryTest::loadGivesTheBoxesBack()
{
    testing::TestDb db;
    data::TDataModule2 module;
    data::DataSet &house = *module.inputtable;
    const ListingBoxes stored = sample();
    const qint64 key = add(house, stored);
    // Changed behind the dataset's back, hence the refresh() before loading. 70.50 must load as
    // 70.5, without the trailing zero, and code 0 must turn into 非详细数据.
    db.exec(QStringLiteral("update house set 使用面积=70.50, 数据性质='0' where 中介编号=%1").arg(key));
    house.refresh();

    ListingBoxes loaded;
    // Preset to another type than the one expected, so a load that did not touch the data type
    // would fail the comparison.
    loaded.dataType = "详细数据";
    listings::loadListing(house, loaded);
    ListingBoxes expected = stored;
    expected[6] = "70.5";
    expected.dataType = "非详细数据";
    QVERIFY(same(loaded, expected));

    // Another code leaves the data type as it was; empty columns load as empty boxes.
    db.exec(QStringLiteral("update house set 数据性质='9', 登记日期=null, 层次=null where 中介编号=%1").arg(key));
    house.refresh();
    // 共享数据 differs from the type loaded just before and from the default, so finding it unchanged
    // shows that code 9 neither set a type nor reset it.
    loaded.dataType = "共享数据";
    listings::loadListing(house, loaded);
    QCOMPARE(loaded.dataType, QString("共享数据"));
    QCOMPARE(loaded[7], QString());
    QVERIFY(!loaded.registered.isValid());
}

// --- the panel ------------------------------------------------------------------------------

void EntryTest::enterWalksTheBoxes_data()
{
    // The part all rows share, from 交易类型 to 朝向. After it the walk depends on the data type: greyed
    // boxes are passed over, which for 非详细数据 leaves ainput40, 13 and 39. The last stop is the
    // command of the current mode, Button1 when adding and Button2 when editing.
    const QStringList head = {"ainput9", "ainput10", "ainput11", "ainput12", "ainput43", "ainput7", "ainput8",
                              "ainput20", "ainput21", "ainput22", "ainput25", "ainput24", "ainput5", "ainput6",
                              "ainput44", "ainput19"};
    QTest::addColumn<bool>("nonDetailed");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("detailed, adding")
        << false << false
        << head + QStringList{"ainput14", "ainput15", "ainput16", "ainput17", "ainput40", "ainput18", "ainput2",
                              "ainput3", "ainput4", "ainput13", "ainput39", "Button1"};
    QTest::newRow("non-detailed, adding") << true << false << head + QStringList{"ainput40", "ainput13", "ainput39", "Button1"};
    QTest::newRow("non-detailed, editing") << true << true << head + QStringList{"ainput40", "ainput13", "ainput39", "Button2"};
}

// Presses Enter from the first box on and records the name of each widget that gets the focus, to
// compare the whole route at once.
void EntryTest::enterWalksTheBoxes()
{
    QFETCH(bool, nonDetailed);
    QFETCH(bool, editing);
    QFETCH(QStringList, order);
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    // Editing mode is entered by loading a listing. This has to come before the data type is
    // chosen below, because the load sets the type from the listing, here 详细数据, and would enable
    // the boxes again.
    if (editing) {
        add(*w.module->inputtable, sample());
        w.doubleClick(0);
        QVERIFY(!control<QPushButton>(p, "Button1")->isEnabled());
    }
    // The type is chosen by index, as from the list. Putting the text in with setEditText would
    // leave the boxes enabled, as nonDetailedEntrySkipsLocationAndContact shows.
    if (nonDetailed)
        control<QComboBox>(p, "aComboBox")->setCurrentIndex(control<QComboBox>(p, "aComboBox")->findText("非详细数据"));
    control<QComboBox>(p, "ainput9")->setFocus();
    QStringList walked = {focused()};
    // Stops as soon as the expected number of names is reached, so the last Enter lands on the
    // button without pressing it and nothing is stored.
    while (walked.size() < order.size()) {
        w.enter();
        walked << focused();
    }
    QCOMPARE(walked, order);
}

// Enters a whole listing from the first box to 添加 and then checks columns, boxes, flags and count
// label. The values must be typed in the walking order; a change of that order shifts each later
// value into the wrong box.
void EntryTest::keyboardEntryAddsListing()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    // Enter does not stop at the check boxes, so they are ticked beforehand. The date is set here
    // too, and the walk later passes its box without changing it.
    control<QCheckBox>(p, "ainput26")->setChecked(true);
    control<QCheckBox>(p, "ainput38")->setChecked(true);
    const QDate date(2004, 5, 1);
    control<ui::DatePicker>(p, "ainput40")->setDate(date);

    control<QComboBox>(p, "ainput9")->setFocus();
    // The combo boxes open on a default, here 买卖, so one Down selects the next entry. Where the
    // default is wanted, a plain Enter takes it, as for 房屋类型 and 房屋归属 kinds of boxes below.
    QTest::keyClick(control<QComboBox>(p, "ainput9"), Qt::Key_Down); // 租赁
    w.enter();
    QTest::keyClick(control<QComboBox>(p, "ainput10"), Qt::Key_Down); // 办公用房
    w.enter();
    w.enter();                                   // 新房
    w.enter();                                   // 商品房
    QTest::keyClick(control<QComboBox>(p, "ainput43"), Qt::Key_Up);    // 大套
    w.enter();
    // In walking order these go to boxes 7, 8, 20, 21, 22, 25, 24, 5, 6 and 44. The empty one
    // falls on 销售价 (25), which must stay empty in the database, while 2500.5 goes to 月租金 (24). An
    // empty text sends no keys, so its box is just passed with Enter.
    const QStringList typed = {"3", "12", "3", "2", "1", "", "2500.5", "96", "80.25", "2001"};
    for (const QString &t : typed) {
        QTest::keyClicks(QApplication::focusWidget(), t);
        w.enter();
    }
    QCOMPARE(focused(), QString("ainput19"));
    QTest::keyClick(control<QComboBox>(p, "ainput19"), Qt::Key_Down); // 东
    w.enter();
    QCOMPARE(focused(), QString("ainput14"));
    // QTest::keyClicks cannot type Chinese, so such texts are set directly and only the Enter
    // after them is a key press. The rare name checks that characters outside everyday use survive
    // the store.
    control<QLineEdit>(p, "ainput14")->setText("刘䶮"); // a rare name: U+4DAE
    w.enter();
    // For 联系电话, BP机 and email; the empty BP机 must be stored as an empty column.
    for (const QString &t : QStringList{"010-6543", "", "li@example.cn"}) {
        QTest::keyClicks(QApplication::focusWidget(), t);
        w.enter();
    }
    w.enter(); // the date as set
    QTest::keyClicks(QApplication::focusWidget(), "P-7");
    w.enter();
    control<QLineEdit>(p, "ainput2")->setText("高新区");
    w.enter();
    control<QLineEdit>(p, "ainput3")->setText("𠀀村小区"); // U+20000, beyond the BMP
    w.enter();
    QTest::keyClicks(QApplication::focusWidget(), "8-2-301");
    w.enter();
    control<QLineEdit>(p, "ainput13")->setText("近地铁");
    w.enter();
    QTest::keyClicks(QApplication::focusWidget(), "tv, fridge");
    w.enter();
    QCOMPARE(focused(), QString("Button1"));
    // The focus is on 添加 now, so this Enter presses it and stores the listing.
    w.enter();

    QCOMPARE(w.db.scalar("select count(*) from house"), QString("1"));
    const qint64 key = w.db.scalar("select max(中介编号) from house").toLongLong();
    // The five columns at the head of row(), compared with their names. 地点 holds a character that
    // takes two UTF-16 units, so a store that cut or converted by unit would show here.
    const QStringList expected = {
        "地区=高新区", "地点=𠀀村小区", "位置=8-2-301", "建筑面积=96", "使用面积=80.25"};
    QCOMPARE(row(w.db, key).mid(0, 5), expected);
    const auto value = [&](const QString &c) { return column(w.db, key, c); };
    QCOMPARE(value("交易类型"), QString("租赁"));
    QCOMPARE(value("房屋用途"), QString("办公用房"));
    QCOMPARE(value("房屋类型"), QString("新房"));
    QCOMPARE(value("套型"), QString("大套"));
    QCOMPARE(value("层次"), QString("3"));
    QCOMPARE(value("楼高"), QString("12"));
    QCOMPARE(value("房型"), QString("321"));
    QCOMPARE(value("销售价"), QString("<null>"));
    QCOMPARE(value("月租金"), QString("2500.5"));
    QCOMPARE(value("建筑年份"), QString("2001"));
    QCOMPARE(value("朝向"), QString("东"));
    QCOMPARE(value("联系人"), QString("刘䶮"));
    QCOMPARE(value("BP机"), QString("<null>"));
    QCOMPARE(value("email"), QString("li@example.cn"));
    QCOMPARE(value("提供者帐号"), QString("P-7"));
    QCOMPARE(value("备注说明"), QString("近地铁"));
    QCOMPARE(value("详情"), QString("tv, fridge"));
    QCOMPARE(value("数据性质"), QString("1"));
    QCOMPARE(w.module->inputtable->date("登记日期"), date);
    QCOMPARE(value("水"), QString("1"));
    QCOMPARE(value("家具"), QString("1"));
    QCOMPARE(value("电"), QString("0"));

    // The boxes are empty again, the cursor is in 交易类型, flags and date stay.
    QCOMPARE(focused(), QString("ainput9"));
    // The combo boxes with a default go back to it, and not to an empty text: 租赁 to 买卖, 大套 to 中套.
    // 层次 has no default and empties like the line edits.
    QCOMPARE(control<QComboBox>(p, "ainput9")->currentText(), QString("买卖"));
    QCOMPARE(control<QComboBox>(p, "ainput10")->currentText(), QString("居住用房"));
    QCOMPARE(control<QComboBox>(p, "ainput43")->currentText(), QString("中套"));
    QCOMPARE(control<QComboBox>(p, "ainput19")->currentText(), QString("南"));
    for (QLineEdit *e : {control<QLineEdit>(p, "ainput2"), control<QLineEdit>(p, "ainput3"), control<QLineEdit>(p, "ainput14"), control<QLineEdit>(p, "ainput20"), control<QLineEdit>(p, "ainput25"), control<QLineEdit>(p, "ainput39"), control<QLineEdit>(p, "ainput44")})
        QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
    QVERIFY(control<QComboBox>(p, "ainput7")->currentText().isEmpty());
    QVERIFY(control<QCheckBox>(p, "ainput26")->isChecked());
    QCOMPARE(control<ui::DatePicker>(p, "ainput40")->date(), date);
    QCOMPARE(control<QLabel>(p, "countlabel")->text(), QString("当前记录总数为：1"));
    QVERIFY(control<QPushButton>(p, "Button1")->isEnabled());
    QVERIFY(!control<QPushButton>(p, "Button2")->isEnabled());
}

void EntryTest::nonDetailedEntrySkipsLocationAndContact()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    // Filled before the data type is changed, so the boxes still hold texts when they are greyed.
    // The store must skip them for the data type, not because they happen to be empty.
    control<QLineEdit>(p, "ainput2")->setText("城东区");
    control<QLineEdit>(p, "ainput14")->setText("王五");
    control<QComboBox>(p, "aComboBox")->setCurrentIndex(control<QComboBox>(p, "aComboBox")->findText("非详细数据"));
    for (QWidget *box : {static_cast<QWidget *>(control<QLineEdit>(p, "ainput2")), static_cast<QWidget *>(control<QLineEdit>(p, "ainput3")), static_cast<QWidget *>(control<QLineEdit>(p, "ainput4")),
                         static_cast<QWidget *>(control<QLineEdit>(p, "ainput14")), static_cast<QWidget *>(control<QLineEdit>(p, "ainput15")),
                         static_cast<QWidget *>(control<QLineEdit>(p, "ainput16")), static_cast<QWidget *>(control<QLineEdit>(p, "ainput17")),
                         static_cast<QWidget *>(control<QLineEdit>(p, "ainput18"))})
        QVERIFY(!box->isEnabled());
    // A greyed box is painted in the window's own background colour, so it must not look like a
    // box that takes text.
    QCOMPARE(control<QLineEdit>(p, "ainput2")->palette().color(QPalette::Disabled, QPalette::Base),
             control<QLineEdit>(p, "ainput2")->palette().color(QPalette::Active, QPalette::Window));

    // 详情 is the last box of the walk: the first Enter goes to 添加 and the second presses it.
    control<QLineEdit>(p, "ainput39")->setFocus();
    QTest::keyClicks(control<QLineEdit>(p, "ainput39"), "quiet");
    w.enter();
    w.enter();
    const qint64 key = w.db.scalar("select max(中介编号) from house").toLongLong();
    QCOMPARE(column(w.db, key, "数据性质"), QString("0"));
    for (const QString &c : QStringList{"地区", "地点", "位置", "联系人", "联系电话", "BP机", "email", "提供者帐号"})
        QCOMPARE(column(w.db, key, c), QString("<null>"));
    QCOMPARE(column(w.db, key, "详情"), QString("quiet"));
    // The reset leaves the data type and the greyed boxes as they were.
    QCOMPARE(control<QComboBox>(p, "aComboBox")->currentText(), QString("非详细数据"));
    QVERIFY(!control<QLineEdit>(p, "ainput2")->isEnabled());
    // Clearing after a store reaches the disabled boxes as well; otherwise 城东区 would reappear, and
    // be stored, once the type is changed back.
    QVERIFY(control<QLineEdit>(p, "ainput2")->text().isEmpty());

    // A typed data type changes nothing; 共享数据 enables the boxes again.
    control<QComboBox>(p, "aComboBox")->setEditText("别的");
    QVERIFY(!control<QLineEdit>(p, "ainput2")->isEnabled());
    control<QComboBox>(p, "aComboBox")->setCurrentIndex(control<QComboBox>(p, "aComboBox")->findText("共享数据"));
    QVERIFY(control<QLineEdit>(p, "ainput2")->isEnabled() && control<QLineEdit>(p, "ainput18")->isEnabled());
}

void EntryTest::keyFilters_data()
{
    // shown is what the box holds after all keys. In "1a2.5.x3" the letters and the second point
    // are dropped one by one, which leaves 12.53. The two rows with a backspace show that the
    // filter lets editing keys through: 19x98 becomes 1998 and then 199.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("backspace");
    QTest::addColumn<QString>("shown");
    QTest::newRow("decimal") << "ainput25" << "12.5" << false << "12.5";
    QTest::newRow("second point and letters") << "ainput24" << "1a2.5.x3" << false << "12.53";
    QTest::newRow("backspace in a decimal box") << "ainput5" << "12.5" << true << "12.";
    QTest::newRow("point in a digits box") << "ainput20" << "1.2" << false << "12";
    QTest::newRow("digits combo box") << "ainput7" << "-3.b5" << false << "35";
    QTest::newRow("year") << "ainput44" << "19x98" << true << "199";
    QTest::newRow("any") << "ainput15" << "a.1-B" << false << "a.1-B";
}

void EntryTest::keyFilters()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(bool, backspace);
    QFETCH(QString, shown);
    Workspace w;
    VERIFY_SET_UP(w);
    // This variable hides the helper control() for the rest of the test. The box is looked up as a
    // plain QWidget because some rows name a line edit and one names a combo box; the cast below
    // picks the right way to read its text.
    auto *control = w.panel->findChild<QWidget *>(box);
    QVERIFY(control);
    control->setFocus();
    QTest::keyClicks(control, typed);
    if (backspace)
        QTest::keyClick(control, Qt::Key_Backspace);
    auto *combo = qobject_cast<QComboBox *>(control);
    QCOMPARE(combo ? combo->currentText() : static_cast<QLineEdit *>(control)->text(), shown);
}

void EntryTest::byteLimits()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    // 联系人 takes 8 bytes: four Chinese characters, or eight letters.
    control<QLineEdit>(p, "ainput14")->insert("张三李四王");
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("张三李四"));
    control<QLineEdit>(p, "ainput14")->clear();
    control<QLineEdit>(p, "ainput14")->setFocus();
    QTest::keyClicks(control<QLineEdit>(p, "ainput14"), "abcdefghij");
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("abcdefgh"));
    control<QLineEdit>(p, "ainput14")->clear();
    // Three letters and two characters make seven bytes. One byte is left, but the next character
    // needs two, so it is dropped whole and the box ends below its limit.
    control<QLineEdit>(p, "ainput14")->insert("abc张三李");
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("abc张三"));
    // Text pasted in the middle is cut, what was there stays.
    control<QLineEdit>(p, "ainput14")->setText("王六");
    // The cursor stands between 王 and 六, which take four of the eight bytes. That leaves room for
    // 一二 out of the inserted text; the 六 behind the cursor must not be pushed out.
    control<QLineEdit>(p, "ainput14")->setCursorPosition(1);
    control<QLineEdit>(p, "ainput14")->insert("一二三四");
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("王一二六"));
    // A character beyond GBK counts four bytes, and is never split.
    control<QLineEdit>(p, "ainput14")->clear();
    // 刘 takes two bytes, 𠀀 four and 村 two, which makes exactly eight, so 一 no longer fits. In the
    // reverse case below, three characters take six bytes and the four of 𠀀 would make ten, so it
    // is left out as a whole.
    control<QLineEdit>(p, "ainput14")->insert("刘𠀀村一");
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("刘𠀀村"));
    control<QLineEdit>(p, "ainput14")->clear();
    control<QLineEdit>(p, "ainput14")->insert("村村村𠀀");
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("村村村"));
    // Room counts take four digits.
    control<QLineEdit>(p, "ainput20")->setFocus();
    QTest::keyClicks(control<QLineEdit>(p, "ainput20"), "123456");
    QCOMPARE(control<QLineEdit>(p, "ainput20")->text(), QString("1234"));

    // A stored value wider than the box loads whole; typing more is refused, deleting works.
    ListingBoxes b = sample();
    // Eight characters are sixteen bytes, twice what the box takes when typed into. Cutting it on
    // load would shorten the stored contact with the next 修改, even if the operator had not touched
    // the box.
    b[14] = "一二三四五六七八";
    add(*w.module->inputtable, b);
    w.doubleClick(0);
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("一二三四五六七八"));
    control<QLineEdit>(p, "ainput14")->setFocus();
    // The cursor goes to the end without selecting. With the loaded text selected, the x would
    // replace it instead of being refused, and the backspace would empty the box.
    control<QLineEdit>(p, "ainput14")->end(false);
    QTest::keyClicks(control<QLineEdit>(p, "ainput14"), "x");
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("一二三四五六七八"));
    QTest::keyClick(control<QLineEdit>(p, "ainput14"), Qt::Key_Backspace);
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("一二三四五六七"));
}

// Loads a listing and stores it again without touching a box. The row must be the same afterwards,
// so loading and storing have to be exact opposites for every column a box feeds, whatever the
// data nature.
void EntryTest::loadThenModifyRoundTrips()
{
    Workspace w(30);
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    data::DataSet &house = *w.module->inputtable;
    QCOMPARE(control<QLabel>(p, "countlabel")->text(), QString("当前记录总数为：30"));
    // One of each data nature among the demo listings, and one without a registration date.
    w.db.exec("update house set 登记日期=null, 建筑面积=85.50 where 中介编号=5");
    house.refresh();
    for (int gridRow : {0, 1, 2, 4, 9, 29}) {
        w.doubleClick(gridRow);
        const qint64 key = house.integer("中介编号");
        QCOMPARE(p->editKey(), key);
        QVERIFY(!control<QPushButton>(p, "Button1")->isEnabled());
        QVERIFY(control<QPushButton>(p, "Button2")->isEnabled());
        QCOMPARE(focused(), QString("ainput9"));
        if (key == 5)
            QCOMPARE(control<QLineEdit>(p, "ainput5")->text(), QString("85.5"));
        // Taken after the load and before 修改, so the comparison covers just the store.
        const QStringList before = row(w.db, key);
        // A click on a disabled button does nothing. If it did, the listing being edited would be
        // added a second time and the count would be 31.
        control<QPushButton>(p, "Button1")->click(); // disabled: nothing
        QCOMPARE(w.db.scalar("select count(*) from house"), QString("30"));
        control<QPushButton>(p, "Button2")->click();
        QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
        QCOMPARE(row(w.db, key), before);
        QVERIFY(control<QPushButton>(p, "Button1")->isEnabled());
        QVERIFY(!control<QPushButton>(p, "Button2")->isEnabled());
        QVERIFY(control<QLineEdit>(p, "ainput3")->text().isEmpty());
    }
}

void EntryTest::nonDetailedModifyKeepsLocation()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    const qint64 key = add(*w.module->inputtable, sample());
    w.doubleClick(0);
    QCOMPARE(control<QLineEdit>(p, "ainput3")->text(), QString("和平里"));
    control<QComboBox>(p, "aComboBox")->setCurrentIndex(control<QComboBox>(p, "aComboBox")->findText("非详细数据"));
    // setText works on a disabled box too, so the box really holds 别处 when 修改 is pressed. The
    // stored 和平里 stays because the data type keeps the whole group from being written.
    control<QLineEdit>(p, "ainput3")->setText("别处");
    control<QLineEdit>(p, "ainput13")->setText("已装修");
    control<QPushButton>(p, "Button2")->click();
    QCOMPARE(column(w.db, key, "地点"), QString("和平里"));
    QCOMPARE(column(w.db, key, "联系人"), QString("张先生"));
    QCOMPARE(column(w.db, key, "备注说明"), QString("已装修"));
    QCOMPARE(column(w.db, key, "数据性质"), QString("0"));

    // The next load shows them in the greyed boxes.
    control<QComboBox>(p, "aComboBox")->setCurrentIndex(control<QComboBox>(p, "aComboBox")->findText("详细数据"));
    w.doubleClick(0);
    QCOMPARE(control<QComboBox>(p, "aComboBox")->currentText(), QString("非详细数据"));
    QVERIFY(!control<QLineEdit>(p, "ainput3")->isEnabled());
    QCOMPARE(control<QLineEdit>(p, "ainput3")->text(), QString("和平里"));
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("张先生"));
}

// Follows one listing through refused stores: an add, then a change with a bad storey, then one
// with a bad price. Each gives one message and leaves the operator's boxes as typed, so the bad
// text can be corrected in place.
void EntryTest::failedStoreKeepsTheBoxes()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    control<QLineEdit>(p, "ainput3")->setText("和平里");
    // A lone point passes the key filter as the start of a number, so the refusal has to come from
    // the store.
    control<QLineEdit>(p, "ainput25")->setText(".");
    control<QPushButton>(p, "Button1")->click();
    QCOMPARE(w.messages.entries.size(), 1);
    QVERIFY(w.messages.last().contains("销售价"));
    QCOMPARE(w.db.scalar("select count(*) from house"), QString("0"));
    QCOMPARE(control<QLineEdit>(p, "ainput3")->text(), QString("和平里"));
    QCOMPARE(control<QLineEdit>(p, "ainput25")->text(), QString("."));
    QCOMPARE(control<QLabel>(p, "countlabel")->text(), QString("当前记录总数为：0"));

    // A failed Modify keeps the listing, the boxes and editing mode.
    control<QLineEdit>(p, "ainput25")->setText("5");
    control<QPushButton>(p, "Button1")->click();
    w.doubleClick(0);
    control<QComboBox>(p, "ainput7")->setEditText("32768");
    control<QPushButton>(p, "Button2")->click();
    QCOMPARE(w.messages.entries.size(), 2);
    QVERIFY(w.messages.last().contains("32768") && w.messages.last().contains("层次"));
    QCOMPARE(w.db.scalar("select 层次 from house"), QString("<null>"));
    QCOMPARE(control<QComboBox>(p, "ainput7")->currentText(), QString("32768"));
    QVERIFY(control<QPushButton>(p, "Button2")->isEnabled());
    QCOMPARE(w.module->inputtable->state(), data::DataSet::State::Browse);

    // A price pasted that the column would keep changed is refused with the same box.
    control<QComboBox>(p, "ainput7")->setEditText("3");
    auto *price = control<QLineEdit>(p, "ainput25");
    price->clear();
    QApplication::clipboard()->setText("1e308");
    price->setFocus();
    // The text of this key press is the control character 0x16, neither digit nor point, and the
    // key filter must let it through or pasting would not work. The pasted text itself is not
    // filtered by key, so 1e308 arrives whole, with its letter, and the store has to refuse it.
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16))); // as a keyboard sends it
    QApplication::sendEvent(price, &paste);
    QCOMPARE(price->text(), QString("1e308"));
    control<QPushButton>(p, "Button2")->click();
    QCOMPARE(w.messages.entries.size(), 3);
    QVERIFY2(w.messages.last().contains("1e308") && w.messages.last().contains("销售价") && w.messages.last().contains("范围"),
             qPrintable(w.messages.last()));
    QCOMPARE(w.db.scalar("select 销售价 from house"), QString("5"));
    QCOMPARE(w.db.scalar("select 层次 from house"), QString("<null>"));
}

// The boxes and the grid's cursor may stand on different listings: 甲 is loaded for editing while
// the cursor is on 丙. 删除 must take the cursor's row and leave the loaded one alone.
void EntryTest::deleteTakesTheRowUnderTheCursor()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    data::DataSet &house = *w.module->inputtable;
    for (const QString &place : QStringList{"甲", "乙", "丙"}) {
        ListingBoxes b = sample();
        b[3] = place;
        add(house, b);
    }
    // The listings were added through the dataset, past the panel's own commands, so its count
    // label has to be brought up to date.
    p->refreshCount();
    w.doubleClick(0);
    control<ui::DataGrid>(p, "DBGrid1")->setFocus();
    // The arrow keys move the dataset's current row without loading it; a load takes a
    // double-click.
    QTest::keyClick(control<ui::DataGrid>(p, "DBGrid1"), Qt::Key_Down);
    QTest::keyClick(control<ui::DataGrid>(p, "DBGrid1"), Qt::Key_Down);
    QCOMPARE(house.text("地点"), QString("丙"));

    // Answers are queued before the click, because the question is asked and answered while
    // click() runs. The first is a no, which must leave all three listings.
    w.messages.answers << false;
    control<QPushButton>(p, "Button4")->click();
    QCOMPARE(w.db.scalar("select count(*) from house"), QString("3"));
    w.messages.answers << true;
    control<QPushButton>(p, "Button4")->click();
    QCOMPARE(w.messages.texts(), (QStringList{"确实要删除这条记录吗？", "确实要删除这条记录吗？"}));
    QCOMPARE(w.messages.entries.first().kind, ui::MessageKind::Question);
    QCOMPARE(w.db.scalar("select count(*) from house where 地点 in ('甲', '乙')"), QString("2"));
    QCOMPARE(w.db.scalar("select count(*) from house"), QString("2"));
    // The boxes and the mode stay; the count label follows the table.
    QCOMPARE(control<QLineEdit>(p, "ainput3")->text(), QString("甲"));
    QVERIFY(control<QPushButton>(p, "Button2")->isEnabled());
    QCOMPARE(control<QLabel>(p, "countlabel")->text(), QString("当前记录总数为：2"));
    QCOMPARE(control<ui::DataGrid>(p, "DBGrid1")->model()->rowCount(), 2);
}

void EntryTest::deleteOnEmptyTable()
{
    Workspace w;
    VERIFY_SET_UP(w);
    control<QPushButton>(w.panel, "Button4")->click();
    // Two messages, since the question comes first even with nothing to delete, and the error
    // follows it.
    QCOMPARE(w.messages.entries.size(), 2);
    QCOMPARE(w.messages.entries.last().kind, ui::MessageKind::Error);
    QCOMPARE(w.messages.last(), QString("表中没有记录，无法删除"));
    QCOMPARE(control<QLabel>(w.panel, "countlabel")->text(), QString("当前记录总数为：0"));
}

void EntryTest::activationCountsListingsStoredElsewhere()
{
    // An import stores through the module's second table view; activating the workspace shows
    // the true total in the count label and the grid.
    Workspace w;
    VERIFY_SET_UP(w);
    add(*w.module->inputtable2, sample());
    add(*w.module->inputtable2, sample());
    QCOMPARE(control<QLabel>(w.panel, "countlabel")->text(), QString("当前记录总数为：0"));
    // The panel does not count again by itself when inputtable2 stores, so the label is still at 0
    // above. The activation is called directly here.
    w.form->FormActivate();
    QCOMPARE(control<QLabel>(w.panel, "countlabel")->text(), QString("当前记录总数为：2"));
    QCOMPARE(control<ui::DataGrid>(w.panel, "DBGrid1")->model()->rowCount(), 2);
}

void EntryTest::locateByNumber_data()
{
    // Only the first row moves the cursor. A number that is not there and an empty box leave it
    // without a word, while 2a is answered with a message that quotes the text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("place"); // of the current row afterwards
    QTest::addColumn<QString>("message");
    QTest::newRow("found") << "3" << "丙" << "";
    QTest::newRow("no such number") << "99" << "甲" << "";
    QTest::newRow("empty") << "" << "甲" << "";
    QTest::newRow("not a whole number") << "2a" << "甲" << "“2a”";
}

void EntryTest::locateByNumber()
{
    QFETCH(QString, text);
    QFETCH(QString, place);
    QFETCH(QString, message);
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    data::DataSet &house = *w.module->inputtable;
    for (const QString &pl : QStringList{"甲", "乙", "丙"}) {
        ListingBoxes b;
        b[3] = pl;
        add(house, b);
    }
    // Adding leaves the cursor on the last listing, 丙. It goes back to 甲, so the row "found" has
    // to move it and the others can show that it stayed.
    house.first();
    control<QLineEdit>(p, "Edit3")->setFocus();
    QTest::keyClicks(control<QLineEdit>(p, "Edit3"), text);
    QTest::keyClick(control<QLineEdit>(p, "Edit3"), Qt::Key_Return);
    QCOMPARE(house.text("地点"), place);
    // The grid's current row must follow the dataset, or the operator would see one listing marked
    // and delete another.
    QCOMPARE(control<ui::DataGrid>(p, "DBGrid1")->currentIndex().row(), house.position());
    QCOMPARE(control<QLineEdit>(p, "Edit3")->text(), text);
    if (message.isEmpty()) {
        QVERIFY(w.messages.entries.isEmpty());
    } else {
        QCOMPARE(w.messages.entries.size(), 1);
        QVERIFY(w.messages.last().contains(message) && w.messages.last().contains("中介编号"));
    }
}

// Chinese committed into the boxes by an input method; its pinyin forms are stored beside it when
// the listing is added, and follow the boxes when it is changed.
void EntryTest::entryStoresPinyin()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    // Sends the text as one commit, as an input method does, without key presses. selectAll()
    // makes it replace what a load put into the box instead of being added to it.
    const auto commit = [&](const char *box, const QString &text) {
        auto *edit = control<QLineEdit>(p, box);
        edit->setFocus();
        edit->selectAll();
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QApplication::sendEvent(edit, &typed);
    };
    commit("ainput3", "和平里小区");
    commit("ainput14", "张先生");
    control<QPushButton>(p, "Button1")->click();
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    const qint64 key = w.module->inputtable->integer("中介编号");
    // Each filled box gives its full pinyin and then the initials, each form after a space: 和平里小区
    // becomes hepinglixiaoqu and hplxq.
    QCOMPARE(column(w.db, key, "agency_pinyin"), QString(" hepinglixiaoqu hplxq zhangxiansheng zxs"));

    w.doubleClick(0);
    commit("ainput3", "朝阳门");
    commit("ainput13", "3号楼A座");
    control<QPushButton>(p, "Button2")->click();
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    // 朝 has two readings, so 朝阳门 is stored under both, chaoyangmen and zhaoyangmen, each with its
    // initials. Digits stay and letters turn small: 3号楼A座 gives 3haolouazuo and 3hlaz. The forms
    // of the old 地点 must be gone.
    QCOMPARE(column(w.db, key, "agency_pinyin"), QString(" chaoyangmen cym zhaoyangmen zym zhangxiansheng zxs 3haolouazuo 3hlaz"));
}

// The locate box takes text and pinyin besides numbers: Enter goes to the first listing in the
// grid's order that fits, Enter again to the next, after the last back to the first; a number
// still locates by number, whatever listing's text holds it.
void EntryTest::locateByPinyin_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("places"); // of the current row after each Enter
    QTest::addColumn<QString>("message");
    // Of the five listings two begin with hpl, so three presses go to the first, the second and
    // back to the first. With two words both must fit the same listing, but in any order and in
    // different columns: hpl is from the 地点 of 和平里东 and qian from its contact 钱七. The words may
    // also be parted by a full-width space.
    QTest::newRow("initials") << "hpl" << QStringList{"和平里", "和平里东", "和平里"} << "";
    QTest::newRow("whole pinyin, capitals") << "HePingLiDong" << QStringList{"和平里东", "和平里东"} << "";
    QTest::newRow("the contact") << "lis" << QStringList{"乙"} << "";
    QTest::newRow("chinese text") << "平里东" << QStringList{"和平里东"} << "";
    QTest::newRow("two words, pinyin") << "hpl qian" << QStringList{"和平里东", "和平里东"} << "";
    QTest::newRow("two words, chinese") << "赵六　和平" << QStringList{"和平里", "和平里"} << "";
    QTest::newRow("a word that fits none") << "hpl zzz" << QStringList{"甲"} << "没有找到与“hpl zzz”相符的房源";
    QTest::newRow("a number is a number") << "3" << QStringList{"丙"} << "";
    QTest::newRow("nothing fits") << "zzz" << QStringList{"甲"} << "没有找到与“zzz”相符的房源";
}

void EntryTest::locateByPinyin()
{
    QFETCH(QString, text);
    QFETCH(QStringList, places);
    QFETCH(QString, message);
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    data::DataSet &house = *w.module->inputtable;
    const QList<QPair<QString, QString>> listings = {
        {"甲", "王五"}, {"乙", "李四"}, {"丙", "3号"}, {"和平里", "赵六"}, {"和平里东", "钱七"}};
    for (const auto &[place, contact] : listings) {
        ListingBoxes b;
        b[3] = place;
        b[14] = contact;
        add(house, b);
    }
    // The search starts from 甲, which fits none of the texts, so a cursor still on 甲 means that
    // nothing was found.
    house.first();
    auto *box = control<QLineEdit>(p, "Edit3");
    box->setFocus();
    // The first character decides how the whole text is entered, so a row should be either all
    // ASCII or begin with Chinese.
    if (text.front().unicode() < 0x80) {
        QTest::keyClicks(box, text);
    } else { // Chinese is committed by an input method
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QApplication::sendEvent(box, &typed);
    }
    for (const QString &place : places) {
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(house.text("地点"), place);
        QCOMPARE(control<ui::DataGrid>(p, "DBGrid1")->currentIndex().row(), house.position());
    }
    QCOMPARE(box->text(), text);
    if (message.isEmpty()) {
        QCOMPARE(w.messages.texts(), QStringList());
    } else {
        // Each Enter without a match gives a message of its own, so the rows that expect one
        // message have a single place.
        QCOMPARE(w.messages.entries.size(), 1);
        QVERIFY2(w.messages.last().contains(message), qPrintable(w.messages.last()));
    }
}

void EntryTest::modifyOfDeletedListing()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    const qint64 key = add(*w.module->inputtable, sample());
    w.doubleClick(0);
    control<QLineEdit>(p, "ainput3")->setText("新地点");
    // Deleted past the dataset, which still shows the listing; the panel finds out only when it
    // tries to store.
    w.db.exec(QStringLiteral("delete from house where 中介编号=%1").arg(key));
    control<QPushButton>(p, "Button2")->click();
    QCOMPARE(w.messages.texts(), QStringList{QString("房源 %1 已被另一工作站删除，没有保存你的修改。").arg(key)});
    QCOMPARE(w.messages.entries.first().kind, ui::MessageKind::Error);
    QCOMPARE(control<QLineEdit>(p, "ainput3")->text(), QString("新地点"));
    QCOMPARE(control<QLineEdit>(p, "ainput14")->text(), QString("张先生"));
    // The panel goes back to adding mode but keeps the boxes, since there is no listing left to
    // change. What was typed can then be stored as a new listing with 添加, as the next step does.
    QVERIFY(control<QPushButton>(p, "Button1")->isEnabled());
    QVERIFY(!control<QPushButton>(p, "Button2")->isEnabled());

    control<QPushButton>(p, "Button1")->click();
    QCOMPARE(w.db.scalar("select count(*) from house"), QString("1"));
    QCOMPARE(w.db.scalar("select 地点 || 联系人 from house"), QString("新地点张先生"));
    // The old number must not be given out again, as the deleted listing's history still goes by
    // it.
    QVERIFY(w.db.scalar("select 中介编号 from house").toLongLong() != key);
}

// Two desks load listing 3; the other one changes 备注说明 and stores it; this one changes 销售价 and
// presses 修改: refused, and the comparison shows each column as loaded, as the other desk stored
// it and as typed here. Cancelled, nothing is stored and 修改 again compares again; saved, only
// 销售价 is written and the other desk's 备注说明 stays.
void EntryTest::modifyOfListingChangedAtAnotherDesk()
{
    Workspace w(5);
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    w.doubleClick(2);
    QCOMPARE(p->editKey(), 3);
    // The remark is taken from the box, because the comparison dialog shows texts as the boxes do;
    // the price is taken from the database, to check below that cancelling stored nothing.
    const QString oldRemark = control<QLineEdit>(p, "ainput13")->text();
    const QString oldPrice = column(w.db, 3, "销售价");
    auto *price = control<QLineEdit>(p, "ainput25");
    price->setFocus();
    price->selectAll();
    QTest::keyClicks(price, "123.5");

    const testing::Run other = testing::runOtherDesk({"change", "house", "3", "备注说明", "对方的备注"});
    QVERIFY2(other.code == 0, qPrintable(other.err));
    testing::MergeSeen cancelled;
    // Prepared before the click, because the dialog is modal and click() returns only after it has
    // been closed. The false closes it without saving.
    testing::answerMerge(&cancelled, {}, false);
    control<QPushButton>(p, "Button2")->click();
    QVERIFY(cancelled.opened);
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    // The two desks changed different columns, so there is nothing to choose between and saving is
    // possible at once.
    QCOMPARE(cancelled.choices, QStringList());
    QVERIFY(cancelled.saveEnabledAtFirst);
    const testing::MergeRow remark = cancelled.rows.value("备注说明");
    QCOMPARE(remark.loaded, oldRemark);
    QCOMPARE(remark.theirs, QString("对方的备注"));
    // This desk did not touch 备注说明, so its value equals the loaded one and the other desk's is
    // kept. For 销售价 it is the other way round.
    QCOMPARE(remark.yours, oldRemark);
    QCOMPARE(remark.saved, QString("另一工作站的"));
    QCOMPARE(cancelled.rows.value("销售价").yours, QString("123.5"));
    QCOMPARE(cancelled.rows.value("销售价").saved, QString("你输入的"));
    QCOMPARE(column(w.db, 3, "销售价"), oldPrice);
    QCOMPARE(price->text(), QString("123.5"));
    QVERIFY(control<QPushButton>(p, "Button2")->isEnabled());

    testing::MergeSeen saved;
    testing::answerMerge(&saved, {});
    control<QPushButton>(p, "Button2")->click();
    QVERIFY(saved.opened);
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    QCOMPARE(column(w.db, 3, "销售价"), QString("123.5"));
    QCOMPARE(column(w.db, 3, "备注说明"), QString("对方的备注"));
    // Stored as a successful 修改 is: the boxes emptied for the next listing, adding mode.
    QVERIFY(control<QPushButton>(p, "Button1")->isEnabled());
    QCOMPARE(price->text(), QString());
}

void EntryTest::deleteOfListingChangedAtAnotherDesk()
{
    Workspace w(3);
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    w.doubleClick(1);
    QCOMPARE(w.module->inputtable->integer("中介编号"), 2);
    QVERIFY(testing::runOtherDesk({"change", "house", "2", "详情", "对方的详情"}).code == 0);
    // The delete is refused because the row no longer is what this desk had loaded. Listing 2 and
    // its new 详情 must still be there after the question and the notice.
    w.messages.answers << true << false; // delete it; no look at the other desk's values
    control<QPushButton>(p, "Button4")->click();
    QCOMPARE(w.messages.entries.size(), 2);
    QVERIFY2(w.messages.last().startsWith("房源 2 已被另一工作站修改（系统管理员，") && w.messages.last().contains("没有删除它。"),
             qPrintable(w.messages.last()));
    QCOMPARE(w.db.scalar("select 详情 from house where 中介编号=2"), QString("对方的详情"));
    // Asked again, the listing goes as it is now; another desk deleting it first is told so.
    w.messages.clear();
    w.messages.answers << true;
    control<QPushButton>(p, "Button4")->click();
    // Just the question this time: after the refusal the desk has the current values, so nothing
    // stands in the way of a second try.
    QCOMPARE(w.messages.entries.size(), 1);
    QCOMPARE(w.db.scalar("select count(*) from house"), QString("2"));
    // With listing 2 gone the cursor is on the next one, 3, which the other desk now deletes
    // before this one does.
    QCOMPARE(w.module->inputtable->integer("中介编号"), 3);
    QVERIFY(testing::runOtherDesk({"delete", "house", "3"}).code == 0);
    w.messages.clear();
    w.messages.answers << true;
    control<QPushButton>(p, "Button4")->click();
    // The desk in the history's words, not as the history stores it.
    QVERIFY2(w.messages.last().startsWith(QString("房源 3 已被另一工作站删除（系统管理员，%1（otherdesk），").arg(QSysInfo::machineHostName())),
             qPrintable(w.messages.last()));
    QCOMPARE(w.messages.entries.last().kind, ui::MessageKind::Error);
}

// The administrator's history of the current listing, and a deleted listing brought back whole.
void EntryTest::listingHistoryAndRestore()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    const qint64 key = add(*w.module->inputtable, sample());
    w.doubleClick(0);
    control<QLineEdit>(p, "ainput13")->setText("改过的备注");
    control<QPushButton>(p, "Button2")->click();
    QVERIFY(testing::runOtherDesk({"change", "house", QString::number(key), "联系人", "李四"}).code == 0);
    // Includes this desk's change and the other desk's. The restored listing is compared with it
    // at the end.
    const QStringList before = row(w.db, key);
    // The workspace hears of it, as from the other desks' commits (data::ChangeWatcher).
    data::DataSet::tableChanged("house");
    // The dataset may take up the notice later, from the event loop, so the check is repeated
    // until the value arrives or the time runs out.
    QTRY_COMPARE(w.module->inputtable->text("联系人"), QString("李四"));

    // Registered before the click on historyButton. The function runs while that click waits for
    // the dialog, and it has to press closeButton itself, or click() would not return.
    whenDialogOpens("rowHistoryDialog", [&](QDialog *dialog) {
        // One line a changed field, the entry's time, operator, desk and kind on its first line.
        const auto *entries = control<QTableWidget>(dialog, "historyEntries");
        QStringList kinds = columnTexts(entries, 3);
        // An entry with several changed fields shows its kind on the first line and leaves it
        // blank on the rest. Without the blanks one kind is left per entry: the add, this desk's
        // change and the other desk's.
        kinds.removeAll(QString());
        QCOMPARE(kinds, (QStringList{"新增", "修改", "修改"}));
        // One line as texts: 0 time, 1 operator, 2 desk, 3 kind, 4 field, 5 value before, 6 value
        // after.
        const auto line = [&](int row) {
            QStringList cells;
            for (int c = 0; c < entries->columnCount(); ++c)
                cells << entries->item(row, c)->text();
            return cells;
        };
        const int last = entries->rowCount() - 1;
        QCOMPARE(line(last - 1).mid(3), (QStringList{"修改", "备注说明", "南北通透", "改过的备注"}));
        // The desk is compared with itself here, since it holds the machine's name; the next check
        // looks at its form.
        QCOMPARE(line(last).mid(1), (QStringList{"系统管理员", line(last)[2], "修改", "联系人", "张先生", "李四"}));
        QVERIFY2(line(last)[2].endsWith("（otherdesk）") && !line(last)[2].contains('['), qPrintable(line(last)[2]));
        QVERIFY(QDateTime::fromString(line(last)[0], "yyyy/M/d HH:mm:ss").isValid());
        // The added listing's values in the grids' words: flags, the layout, the data nature.
        const QStringList fields = columnTexts(entries, 4);
        // Entries run from oldest to newest, so the first line with a field's name belongs to the
        // add, and cell 6 is the value it was added with.
        const auto added = [&](const QString &field) { return line(int(fields.indexOf(field)))[6]; };
        QCOMPARE(added("数据性质"), QString("详细数据"));
        QCOMPARE(added("房型"), QString("3室2厅1卫"));
        // listingFields() begins with column 2, so column n is at index n - 2. Column 26 is ticked
        // in the sample and 27 is not.
        QCOMPARE(added(data::schema::listingFields().at(26 - 2)->name), QString("是"));
        QCOMPARE(added(data::schema::listingFields().at(27 - 2)->name), QString("否"));
        // Each line one text high, and the time and the operator whole.
        QCOMPARE(entries->rowHeight(0), entries->rowHeight(last));
        QVERIFY(entries->rowHeight(last) < 2 * entries->fontMetrics().height());
        for (int c : {0, 1})
            QVERIFY(entries->columnWidth(c) >= entries->fontMetrics().horizontalAdvance(line(last)[c]));
        control<QPushButton>(dialog, "closeButton")->click();
    });
    control<QPushButton>(p, "historyButton")->click();
    QVERIFY(!QApplication::activeModalWidget());

    w.messages.answers << true;
    control<QPushButton>(p, "Button4")->click();
    QCOMPARE(w.db.scalar("select count(*) from house"), QString("0"));
    whenDialogOpens("deletedRowsDialog", [&](QDialog *dialog) {
        QCOMPARE(control<QComboBox>(dialog, "deletedTable")->currentText(), QString("房源"));
        const auto *deleted = control<QTableWidget>(dialog, "deletedRows");
        QCOMPARE(columnTexts(deleted, 0), QStringList{QString::number(key)});
        QCOMPARE(columnTexts(deleted, 4), QStringList{"删除"});
        QCOMPARE(columnTexts(deleted, 5), QStringList{"和平里"});
        // Queued inside the dialog, just before the click that asks for confirmation.
        w.messages.answers << true;
        control<QPushButton>(dialog, "restoreButton")->click();
        QCOMPARE(deleted->rowCount(), 0);
        control<QPushButton>(dialog, "closeButton")->click();
    });
    w.messages.clear();
    control<QPushButton>(p, "restoreDeletedButton")->click();
    QVERIFY2(w.messages.last().startsWith(QString("确实要恢复房源 %1（和平里）吗？").arg(key)), qPrintable(w.messages.last()));
    // The listing returns under its old number with each column as it was before the delete, and
    // becomes the current row.
    QCOMPARE(row(w.db, key), before);
    QCOMPARE(control<QLabel>(p, "countlabel")->text(), QString("当前记录总数为：1"));
    QCOMPARE(w.module->inputtable->integer("中介编号"), key);
}

void EntryTest::historyIsTheAdministrators()
{
    // The role applies to the whole program and must be set before the window is built. The block
    // closes the first workspace before the role changes, and the second leaves the
    // administrator's role for the tests that follow.
    ui::operatorRole::setRole(ui::operatorRole::kOrdinaryUser);
    {
        Workspace w;
        VERIFY_SET_UP(w);
        QVERIFY(!control<QPushButton>(w.panel, "historyButton")->isVisible());
        QVERIFY(!control<QPushButton>(w.panel, "restoreDeletedButton")->isVisible());
    }
    ui::operatorRole::setRole(ui::operatorRole::kAdministrator);
    Workspace w;
    VERIFY_SET_UP(w);
    QVERIFY(control<QPushButton>(w.panel, "historyButton")->isVisible());
    QVERIFY(control<QPushButton>(w.panel, "restoreDeletedButton")->isVisible());
}

void EntryTest::backgroundClickAndDialogs()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    control<QLineEdit>(p, "Edit3")->setFocus();
    // A point in the panel's corner, outside its controls.
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(focused(), QString("ainput9"));

    QStringList opened;
    // Notes which dialog is open and closes it. A zero timer queued before the click fires in the
    // dialog's own event loop, while click() is still waiting. If no dialog or another one is
    // open, "?" is noted and the comparison below fails.
    auto closeDialog = [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        opened << (qobject_cast<listings::Toutform *>(dialog) ? "export" : qobject_cast<listings::Tinputform *>(dialog) ? "import" : "?");
        if (dialog)
            dialog->close();
    };
    QTimer::singleShot(0, closeDialog);
    control<QPushButton>(p, "Button5")->click();
    QTimer::singleShot(0, closeDialog);
    control<QPushButton>(p, "Button3")->click();
    QCOMPARE(opened, (QStringList{"export", "import"}));
}

void EntryTest::firstBoxSelectedAfterCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("添加 by mouse") << "add";
    QTest::newRow("添加 by Enter") << "enter";
    QTest::newRow("修改 by mouse") << "modify";
    QTest::newRow("load by double-click") << "load";
    QTest::newRow("click on the panel") << "panel";
}

// After each command the cursor is in 交易类型 with its text selected, so typing replaces it.
void EntryTest::firstBoxSelectedAfterCommand()
{
    QFETCH(QString, command);
    // The listings are there for the modify and load rows; the others work in adding mode.
    Workspace w(3);
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    if (command == "add") {
        QTest::mouseClick(control<QPushButton>(p, "Button1"), Qt::LeftButton);
    } else if (command == "enter") {
        control<QPushButton>(p, "Button1")->setFocus();
        QTest::keyClick(control<QPushButton>(p, "Button1"), Qt::Key_Return);
    } else if (command == "modify") {
        w.doubleClick(0);
        QTest::mouseClick(control<QPushButton>(p, "Button2"), Qt::LeftButton);
    } else if (command == "load") {
        w.doubleClick(1);
        QVERIFY(!control<QComboBox>(p, "ainput9")->currentText().isEmpty());
    } else {
        control<QLineEdit>(p, "Edit3")->setFocus();
        QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(2, 2));
    }
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    QCOMPARE(focused(), QString("ainput9"));
    // No key stands for a Chinese character, so each is sent as an unknown key carrying its text.
    // The first replaces the selection and the second is added behind it; without a selection the
    // default would remain and give 买卖租赁.
    for (QChar c : QString("租赁"))
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(control<QComboBox>(p, "ainput9")->currentText(), QString("租赁"));

    // Only the load row is still in editing mode here. There the typed value goes into the loaded
    // listing through 修改, and otherwise into a new one, found as the highest number.
    const bool editing = control<QPushButton>(p, "Button2")->isEnabled();
    const qint64 key = editing ? p->editKey() : 0;
    QTest::mouseClick(editing ? control<QPushButton>(p, "Button2") : control<QPushButton>(p, "Button1"), Qt::LeftButton);
    const QString stored = editing ? column(w.db, key, "交易类型")
                                   : w.db.scalar("select 交易类型 from house order by 中介编号 desc limit 1");
    QCOMPARE(stored, QString("租赁"));
}

void EntryTest::namesAndTabStops()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    for (int position = 2; position <= 44; ++position) {
        const listings::EntryBox *row = listings::entryBox(position);
        // Positions without a box, 23 and 42, have no entry in the table.
        if (!row)
            continue;
        auto *box = p->findChild<QWidget *>(QStringLiteral("ainput%1").arg(position));
        QVERIFY2(box && !box->accessibleName().isEmpty(), qPrintable(QString::number(position)));
        QVERIFY2(box->focusPolicy() & Qt::TabFocus, qPrintable(row->objectName)); // check boxes too
    }
    QCOMPARE(control<QComboBox>(p, "ainput9")->accessibleName(), QString("交易类型"));
    QCOMPARE(control<QComboBox>(p, "ainput43")->accessibleName(), QString("套型"));
    QCOMPARE(control<QLineEdit>(p, "ainput21")->accessibleName(), QString("房型厅"));
    QCOMPARE(control<QPushButton>(p, "Button1")->accessibleName(), QString("添加"));
    // These are left out of the Tab order so that Tab stays within the boxes and the store
    // command. They must still have a name for assistive tools.
    for (QWidget *other : {static_cast<QWidget *>(control<QComboBox>(p, "aComboBox")), static_cast<QWidget *>(control<QLineEdit>(p, "Edit3")),
                           static_cast<QWidget *>(control<QPushButton>(p, "Button3")), static_cast<QWidget *>(control<QPushButton>(p, "Button4")),
                           static_cast<QWidget *>(control<QPushButton>(p, "Button5")), static_cast<QWidget *>(control<ui::DataGrid>(p, "DBGrid1"))}) {
        QVERIFY2(!(other->focusPolicy() & Qt::TabFocus), qPrintable(other->objectName()));
        QVERIFY(!other->accessibleName().isEmpty());
    }
    // Number boxes take no input-method text, which the key filters would not see.
    QVERIFY(!control<QLineEdit>(p, "ainput25")->testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(!control<QComboBox>(p, "ainput7")->testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(control<QLineEdit>(p, "ainput14")->testAttribute(Qt::WA_InputMethodEnabled));
}

// The entry table names every box of the panel by the system's name, once, after its column.
void EntryTest::tableHoldsTheSystemsBoxes()
{
    QStringList names;
    for (const listings::EntryBox &row : listings::entryBoxes()) {
        QCOMPARE(row.objectName, QStringLiteral("ainput%1").arg(row.column));
        names << row.objectName;
    }
    QStringList expected;
    for (int column = 2; column <= 44; ++column)
        if (column != 23 && column != 42) // 房型 and 删除日期 have no box
            expected << QStringLiteral("ainput%1").arg(column);
    // The table is in walking order and not in column order, so both lists are sorted before they
    // are compared. A box listed twice or left out makes the lists differ: 41 names are expected,
    // 43 positions less two.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(names, expected);
}

// Enter visits the boxes in the table's order, each box the kind of control the table says.
void EntryTest::enterFollowsTheTable()
{
    Workspace w;
    VERIFY_SET_UP(w);
    // The form's rows left to right, top to bottom, then "添  加".
    const QStringList order = {"ainput9",  "ainput10", "ainput11", "ainput12", "ainput43", "ainput7",  "ainput8",
                               "ainput20", "ainput21", "ainput22", "ainput25", "ainput24", "ainput5",  "ainput6",
                               "ainput44", "ainput19", "ainput14", "ainput15", "ainput16", "ainput17", "ainput40",
                               "ainput18", "ainput2",  "ainput3",  "ainput4",  "ainput13", "ainput39", "Button1"};
    QStringList table;
    for (const listings::EntryBox &row : listings::entryBoxes()) {
        QWidget *box = w.panel->findChild<QWidget *>(row.objectName);
        QVERIFY2(box, qPrintable(row.objectName));
        // Any kind other than Combo, Edit or Date is taken to be a check box, so a new kind needs
        // a branch of its own here.
        const bool kindMatches = row.kind == listings::BoxKind::Combo ? bool(qobject_cast<QComboBox *>(box))
                                 : row.kind == listings::BoxKind::Edit ? bool(qobject_cast<QLineEdit *>(box))
                                 : row.kind == listings::BoxKind::Date ? bool(qobject_cast<ui::DatePicker *>(box))
                                                                       : bool(qobject_cast<QCheckBox *>(box));
        QVERIFY2(kindMatches, qPrintable(row.objectName));
        // The 14 check boxes do not take Enter, which leaves 27 boxes and the button in the walk.
        if (row.takesEnter())
            table << row.objectName;
    }
    table << "Button1";
    QCOMPARE(table, order); // the panel is built in the order it is walked
    w.panel->findChild<QWidget *>(order.first())->setFocus();
    QStringList walked = {focused()};
    while (walked.size() < order.size()) {
        w.enter();
        walked << focused();
    }
    QCOMPARE(walked, order);
}

// The panel opens with the cursor in 交易类型, its text selected: typing replaces it at once.
void EntryTest::opensReadyForTyping()
{
    Workspace w;
    VERIFY_SET_UP(w);
    QCOMPARE(focused(), QString("ainput9"));
    // Nothing sets the focus or the selection first; both must come from opening the panel.
    for (QChar c : QString("租赁"))
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(control<QComboBox>(w.panel, "ainput9")->currentText(), QString("租赁"));
}

// Tab goes from 详情 through the check boxes to "添  加"; Space ticks the one with the focus, and
// Enter moves on past the others, so a listing with its equipment is entered by keyboard alone.
void EntryTest::checkBoxesByKeyboard()
{
    Workspace w;
    VERIFY_SET_UP(w);
    EntryPanel *p = w.panel;
    // 水 to 家具 (26 to 38), then 推荐中介.
    QStringList checks;
    for (int column = 26; column <= 38; ++column)
        checks << QStringLiteral("ainput%1").arg(column);
    checks << "ainput41";
    control<QLineEdit>(p, "ainput39")->setFocus(Qt::TabFocusReason);
    QStringList walked;
    // One Tab for each of the 14 check boxes and one more to reach 添加.
    while (walked.size() < checks.size() + 1) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << focused();
    }
    QCOMPARE(walked, checks + QStringList{"Button1"});

    control<QLineEdit>(p, "ainput39")->setFocus(Qt::TabFocusReason);
    // Tab goes to 水 and Space ticks it; two more Tabs pass 电 and stop at 煤气. Space must act on the
    // focused box alone, so 电 stays off.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // 水
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // 煤气
    QCOMPARE(focused(), QString("ainput28"));
    QVERIFY(control<QCheckBox>(p, "ainput26")->isChecked() && control<QCheckBox>(p, "ainput28")->isChecked());
    QVERIFY(!control<QCheckBox>(p, "ainput27")->isChecked());
    // Enter on a check box goes straight to 添加 and does not visit the boxes behind it, and the
    // second Enter stores the listing.
    w.enter();
    QCOMPARE(focused(), QString("Button1"));
    w.enter();
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    QCOMPARE(w.db.scalar("select count(*) from house where 水 and not 电 and 煤气"), QString("1"));
}

QTEST_MAIN(EntryTest)
#include "tst_entry.moc"
