// Recording a deal without windows: the contract and deal rows as a second connection reads
// them, the one transaction around contract, deal and statistics, rental deals, and the
// statistics rebuild from the deals table. Taking a deal back in the deal panel (作废) and bringing
// it back, and a deal edited in its grid, each with its statistics.

#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "deals/dealpanel.h"
#include "deals/dealrecording.h"
#include "deals/dealstatistics.h"
#include "support/agencydb.h"
#include "support/controls.h"
#include "support/dialogs.h"
#include "support/setup.h"
#include "support/testdb.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/operatorrole.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <functional>
#include <memory>

using data::DataSet;

namespace {

using testing::whenDialogOpens;

using Values = QList<std::pair<const char16_t *, QString>>;

// A listing with every kind of column filled (text, float, small integer, flag, date) and the
// deletion date and rent left empty.
Values saleListing()
{
    // The values are text, as an operator would type them, and the tests count on several: price
    // 120.5, area 85.5, storey 3, layout 321 and place 阳光新村 each turn up again as a statistics
    // category or figure. Changing one here means changing the expected rows too.
    return {{u"地区", QStringLiteral("城东区")}, {u"地点", QStringLiteral("阳光新村")}, {u"位置", QStringLiteral("3幢2单元301室")},
            {u"建筑面积", QStringLiteral("85.5")}, {u"使用面积", QStringLiteral("70.25")}, {u"层次", QStringLiteral("3")},
            {u"楼高", QStringLiteral("6")}, {u"交易类型", QStringLiteral("买卖")}, {u"房屋用途", QStringLiteral("居住用房")},
            {u"房屋类型", QStringLiteral("二手房")}, {u"房屋性质", QStringLiteral("商品房")}, {u"备注说明", QStringLiteral("近地铁，采光好")},
            {u"联系人", QStringLiteral("王先生")}, {u"联系电话", QStringLiteral("0571-88886666")}, {u"BP机", QStringLiteral("127-123456")},
            {u"email", QStringLiteral("wang@example.com")}, {u"提供者帐号", QStringLiteral("A1001")}, {u"朝向", QStringLiteral("南")},
            {u"房型室", QStringLiteral("3")}, {u"房型厅", QStringLiteral("2")}, {u"房型卫", QStringLiteral("1")},
            {u"房型", QStringLiteral("321")}, {u"销售价", QStringLiteral("120.5")}, {u"详情", QStringLiteral("精装修")},
            {u"登记日期", QStringLiteral("2004/3/7")}, {u"套型", QStringLiteral("中套")}, {u"建筑年份", QStringLiteral("1998")},
            {u"数据性质", QStringLiteral("1")}};
}

// A rental sets 月租金 and leaves 销售价 empty, the reverse of the sale listing, so a test can tell
// which of the two the statistics took. Place, area, storey and layout also differ from the sale
// listing's.
Values rentalListing()
{
    return {{u"地点", QStringLiteral("翠苑小区")}, {u"建筑面积", QStringLiteral("60")}, {u"层次", QStringLiteral("5")},
            {u"交易类型", QStringLiteral("租赁")}, {u"房型", QStringLiteral("211")}, {u"月租金", QStringLiteral("1500")},
            {u"数据性质", QStringLiteral("2")}};
}

// Stores a listing through a connection of its own; the 14 flags alternate. Returns its number.
int seedListing(const Values &values)
{
    // The caller must have its TestDb in place before this runs. Reading and writing go through
    // the connection "seed", so a module opened later has to find the listing in the database
    // itself.
    std::unique_ptr<DataSet> house(DataSet::table(QStringLiteral("seed"), QStringLiteral("house")));
    house->open();
    house->append();
    bool flag = true;
    // Alternating gives neighbouring flags opposite values, so a deal that copied a flag from the
    // column next to it would not match the listing.
    for (const data::schema::Column *c : data::schema::listingFields())
        if (c->type == data::schema::Type::Boolean) {
            house->setBool(c->name, flag);
            flag = !flag;
        }
    for (const auto &[column, text] : values)
        house->setText(QString::fromUtf16(column), text);
    // The listing number exists once the row is posted. last() then goes to the newest row, which
    // relies on the table being ordered by that number.
    house->post();
    house->last();
    return int(house->integer(QStringLiteral("中介编号")));
}

// Boxes count from 1, so with 36 of them numbers 5, 10, 15 and so on to 35 are empty and box 36 is
// filled. The prefix 框 gives 框1, 框2; an empty prefix still gives the bare numbers 1, 2, so those
// boxes are not blank.
QStringList boxTexts(int count, const QString &prefix)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts << (i % 5 == 0 ? QString() : QStringLiteral("%1%2").arg(prefix).arg(i)); // every fifth box left empty
    return texts;
}

// The module with `inputtable` on the listing.
struct Office : testing::SetUp {
    // A constructor cannot end the test by itself, so a missing listing is noted with fail() and
    // the test checks it with VERIFY_SET_UP right after building the object. In Office
    // office(seedListing(...)) the argument is evaluated first, so the listing is stored before
    // the module is constructed.
    explicit Office(int listing)
    {
        if (!module.inputtable->findKey(listing))
            fail(QStringLiteral("listing %1 not found").arg(listing));
    }
    // No listing number is given here, so the deal goes to the listing `inputtable` stands on. A
    // test that wants another one moves that cursor first or sets `listing` in the returned value.
    deals::DealTables sale() { return {module.inputtable, module.buyTable, module.bargaintable}; }
    data::TDataModule2 module;
};

// The six tables' rows as "table|type|year|category|value" lines, sorted.
QStringList statisticsRows()
{
    // The tables are read over a connection of their own, so the lines show what was committed and
    // not what the module's data sets hold in memory.
    QStringList rows;
    for (const QString &t : deals::statisticsTables()) {
        std::unique_ptr<DataSet> ds(DataSet::table(QStringLiteral("check-stats"), t));
        ds->open();
        // The loop ends on the last row without stepping past it. An empty table is at its end
        // straight away and adds no line.
        for (ds->first(); !ds->eof(); ds->next()) {
            rows << QStringList{t, ds->text(0), ds->text(1), ds->text(2), ds->text(3)}.join(u'|');
            if (ds->atLast())
                break;
        }
    }
    // Sorting makes two snapshots comparable whatever order the engine returns rows in. A list of
    // expected rows written by hand must be in this same string order.
    rows.sort();
    return rows;
}

// Writes the row with plain SQL, past the code that keeps the statistics, so it stands for a
// figure no recorded deal accounts for.
void addStatisticsRow(const testing::TestDb &db, const QString &table, const QString &type, int year, const QString &category,
                      const QString &value)
{
    // The category is text in some of these tables and a number in others, so the schema decides
    // whether it is quoted. For `count` in May the result is INSERT INTO "count" VALUES ('买卖',
    // 2024, 5, 4); a place name would get quotes.
    const data::schema::Table &t = data::schema::table(table);
    db.exec(QStringLiteral("INSERT INTO \"%1\" VALUES ('%2', %3, %4, %5)")
                .arg(table, type).arg(year)
                .arg(t.columns.at(2).type == data::schema::Type::Text ? QStringLiteral("'%1'").arg(category) : category, value));
}

// Makes the next insert into `bargain` fail inside the engine.
void failDealInserts(const testing::TestDb &db)
{
    // PostgreSQL needs a function for the trigger to call, while SQLite takes the body in the
    // trigger itself. There RAISE(ABORT) undoes just the failing statement and leaves the
    // transaction open, so removing the contract is up to the recording code. The trigger stays,
    // and later inserts in this database fail as well.
    if (db.isPostgreSQL()) {
        db.exec(QStringLiteral("CREATE FUNCTION refuse_deal() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'injected failure'; END $$ LANGUAGE plpgsql"));
        db.exec(QStringLiteral("CREATE TRIGGER refuse_deal BEFORE INSERT ON bargain FOR EACH ROW EXECUTE FUNCTION refuse_deal()"));
    } else {
        db.exec(QStringLiteral("CREATE TRIGGER refuse_deal BEFORE INSERT ON bargain BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
    }
}

// The usual deal day; its statistics fall under year 2024 and, in the monthly tables, category 5.
const QDate kDay(2024, 5, 17);

// The statistics agree with the deals: a rebuild from them changes nothing.
bool statisticsAgreeWithDeals()
{
    // The snapshot has to come before the rebuild, which overwrites the tables: after a false
    // result they hold the rebuilt figures. Years without a deal are left alone by the rebuild, so
    // rows there are not checked by this comparison.
    const QStringList kept = statisticsRows();
    deals::rebuildStatistics(QStringLiteral("rebuild"));
    const QStringList rebuilt = statisticsRows();
    if (kept != rebuilt)
        qWarning("kept:\n%s\nrebuilt:\n%s", qPrintable(kept.join(u'\n')), qPrintable(rebuilt.join(u'\n')));
    return kept == rebuilt;
}

// Makes every write of the statistics table fail inside the engine.
void failStatisticsWrites(const testing::TestDb &db, const QString &table)
{
    // One PostgreSQL trigger can cover all three events, and its function takes the table name
    // from nowhere, as it merely raises the error.
    if (db.isPostgreSQL()) {
        db.exec(QStringLiteral("CREATE FUNCTION refuse_figure() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'injected failure'; END $$ LANGUAGE plpgsql"));
        db.exec(QStringLiteral("CREATE TRIGGER refuse_figure BEFORE INSERT OR UPDATE OR DELETE ON \"%1\" FOR EACH ROW EXECUTE FUNCTION refuse_figure()").arg(table));
    } else {
        // An SQLite trigger handles one event, so three are created. %2 is used twice, for the
        // name and the event, which gives refuse_INSERT, refuse_UPDATE and refuse_DELETE.
        for (const char *event : {"INSERT", "UPDATE", "DELETE"})
            db.exec(QStringLiteral("CREATE TRIGGER refuse_%2 BEFORE %2 ON \"%1\" BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                        .arg(table, QString::fromLatin1(event)));
    }
}

// Types into the grid's current cell, as the operator does: the first key opens its editor, the
// rest go there; Enter stores the cell.
void typeIntoCell(ui::DataGrid *grid, const QString &text)
{
    // The target is looked up again for each character because the focus moves: of "99", the first
    // 9 goes to the grid and opens the editor, the second must go to that editor. The key code is
    // Key_unknown, as characters such as 翠 have no key; the text carries them.
    for (QChar c : text) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // At this point the focus is in the editor, so Return goes there. The grid must have had the
    // focus before the first character, which select() sees to.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// The deal panel over the module, as the workspace builds it, on the deals of one sale listing.
struct DealWindow : testing::SetUp {
    DealWindow()
        : listings(module.inputtable), dealsAll(module.bargaintable), dealsFound(module.bargainquery),
          panel(&module, &listings, &dealsAll, &dealsFound)
    {
        // The role is set before the panel is shown, because the panel decides on showing whether
        // the cancel and restore buttons are visible.
        ui::operatorRole::setRole(ui::operatorRole::kAdministrator);
        panel.resize(1000, 700);
        panel.show();
        // Keys sent to the focused widget need an active window; without one
        // QApplication::focusWidget() would be null and typeIntoCell() would have no editor to
        // type into.
        if (!QTest::qWaitForWindowActive(&panel))
            fail(QStringLiteral("the deal panel did not become active"));
    }
    ui::DataGrid *dealGrid() { return testing::control<ui::DataGrid>(&panel, QStringLiteral("DBGrid3")); }
    // Puts the deal grid's cursor on the deal, in the column named, with the focus in the grid.
    void select(qint64 deal, const QString &column = QStringLiteral("成交编号"))
    {
        // The data set moves to the deal first, since its position then gives the grid row; the
        // column comes from its index in the same data set. The focus is set before the current
        // cell so that typing starts there.
        QVERIFY(module.bargaintable->findKey(deal));
        ui::DataGrid *grid = dealGrid();
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(module.bargaintable->position(), module.bargaintable->columnIndex(column)));
    }

    // The order of these members matters. `messages` comes first so that it is there while the
    // rest is built and outlives it; the data sources point into `module`, and `panel` points to
    // both, so each is built after what it uses and destroyed before it.
    testing::Messages messages;
    data::TDataModule2 module;
    ui::DataSource listings, dealsAll, dealsFound;
    deals::DealPanel panel;
};

} // namespace

// Each test creates its own TestDb as its first step, before listings, module or window, so no
// rows pass from one test to the next. Being declared first, the database is also destroyed last,
// after the data sets that use it.
class DealRecordingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows added here are global data in Qt Test, and they multiply with a test's own rows: the
    // grid editing test has five, so it runs five times on each engine.
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void storesContractAndDealCopyingTheListing();
    void secondRecordingIsASecondDeal();
    void failedDealInsertStoresNothing();
    void dealIsForTheListingNumbered();
    void rentalDealStoresLeaseAndDeal();
    void statisticsFollowTheDeal();
    void emptyValuesAddNothing();
    void rebuildMatchesRecordingAndKeepsOtherYears();
    void rebuildOfOneYear();
    void rebuildFromTheCommandLine();
    void cancelledInThePanelAndBroughtBack();
    void cancelIsTheAdministrators();
    void customerBroughtBackInTheWindow();
    void dealEditedInTheGridMovesItsStatistics_data();
    void dealEditedInTheGridMovesItsStatistics();
    void failedStatisticsKeepTheCellAsItWas();
};

void DealRecordingTest::storesContractAndDealCopyingTheListing()
{
    testing::TestDb db;
    const int listing = seedListing(saleListing());
    // Counted before the deal, to show at the end that recording neither removes nor adds a
    // listing.
    const QString houseBefore = db.scalar(QStringLiteral("SELECT COUNT(*) FROM house"));
    Office office(listing);
    VERIFY_SET_UP(office);

    // Returns the number of the new deal, not that of the listing or of the contract.
    const int number = deals::recordDeal(office.sale(), boxTexts(36, QStringLiteral("框")), kDay);

    // The contract: `no` and the 36 texts, in order; empty boxes empty.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")), QStringLiteral("1"));
    // No WHERE is needed, as the table was just found to hold one row.
    QCOMPARE(db.scalar(QStringLiteral("SELECT no FROM buy")), QString::number(listing));
    // The contract's columns are named "1" to "36". COALESCE makes a null and an empty text look
    // the same, so boxes 5, 10 and so on pass in either form.
    for (int i = 1; i <= 36; ++i) {
        const QString stored = db.scalar(QStringLiteral("SELECT COALESCE(\"%1\", '') FROM buy").arg(i));
        QCOMPARE(stored, i % 5 == 0 ? QString() : QStringLiteral("框%1").arg(i));
    }

    // The deal: number, listing number as text, the day, buyer columns empty.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain")), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"成交编号\" FROM bargain")), QString::number(number));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"中介编号\" FROM bargain")), QString::number(listing));
    // The day is read through a data set, which gives a QDate on both engines, so the test does
    // not depend on how each one writes dates in SQL.
    std::unique_ptr<DataSet> deal(DataSet::table(QStringLiteral("check"), QStringLiteral("bargain")));
    deal->open();
    QCOMPARE(deal->date(QStringLiteral("成交日期")), kDay);
    // A listing has nothing to fill these columns from. They must be null; an empty text would
    // fail here.
    for (const char16_t *buyer : {u"买方姓名", u"买方电话", u"买方BP机", u"买方Email", u"买方住址"})
        QVERIFY2(deal->isNull(QString::fromUtf16(buyer)), qPrintable(QString::fromUtf16(buyer)));

    // Every listing column copied value for value, with its stored type.
    QStringList same;
    // Builds one condition per copied column that also holds when both sides are null. With a
    // plain = the empty rent would compare as null and drop the row. SQLite keeps a type with each
    // value, so typeof also catches 85.5 stored as text on one side and as a number on the other.
    for (const data::schema::DealCopy &c : data::schema::dealCopy()) {
        const QString h = QStringLiteral("h.\"%1\"").arg(c.listing->name), b = QStringLiteral("b.\"%1\"").arg(c.deal->name);
        same << (db.isPostgreSQL() ? QStringLiteral("%1 IS NOT DISTINCT FROM %2").arg(h, b)
                                   : QStringLiteral("%1 IS %2 AND typeof(%1) = typeof(%2)").arg(h, b));
    }
    // The deal keeps the listing number as text, hence the cast in the join. The count is 1 only
    // if every condition holds; a single differing column makes it 0.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM house h JOIN bargain b ON b.\"中介编号\" = CAST(h.\"中介编号\" AS VARCHAR(10)) WHERE ")
                       + same.join(QStringLiteral(" AND "))),
             QStringLiteral("1"));
    // The listing spells this column `email` and the deal `Email`, so the copy goes by the
    // schema's pairs and not by equal names.
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"Email\" FROM bargain")), QStringLiteral("wang@example.com"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"销售价\" FROM bargain")).toDouble(), 120.5);

    // The listing stays; the deal table is reopened on the new deal.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM house")), houseBefore);
    // Recording reads the listing without moving the cursor, so the operator stays on the same
    // row.
    QCOMPARE(office.module.inputtable->integer(QStringLiteral("中介编号")), listing);
    QVERIFY(office.module.bargaintable->isOpen());
    QCOMPARE(office.module.bargaintable->recordCount(), 1);
    QCOMPARE(office.module.bargaintable->integer(QStringLiteral("成交编号")), number);
}

void DealRecordingTest::secondRecordingIsASecondDeal()
{
    testing::TestDb db;
    Office office(seedListing(saleListing()));
    VERIFY_SET_UP(office);
    const int first = deals::recordDeal(office.sale(), boxTexts(36, QStringLiteral("甲")), kDay);
    const int second = deals::recordDeal(office.sale(), boxTexts(36, QStringLiteral("甲")), kDay);
    // Numbers grow, which lets the newest deal be told apart even from one with the same listing,
    // day and contract texts.
    QVERIFY(second > first);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")), QStringLiteral("2"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(DISTINCT \"成交日期\") FROM bargain")), QStringLiteral("1"));
    QCOMPARE(office.module.bargaintable->recordCount(), 2);
    // After each recording the deal table stands on the deal just made, here the second of two.
    QCOMPARE(office.module.bargaintable->integer(QStringLiteral("成交编号")), second);
    // Two identical deals count twice: the month's row goes from 1 to 2 and no second row appears,
    // since scalar() reads the one for May 2024.
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"套数\" FROM \"count\" WHERE \"年份\" = 2024 AND \"月份\" = 5")), QStringLiteral("2"));
}

void DealRecordingTest::failedDealInsertStoresNothing()
{
    testing::TestDb db;
    Office office(seedListing(saleListing()));
    VERIFY_SET_UP(office);
    // A first deal goes through before the trigger exists. The counts afterwards are then 1 and
    // not 0, so the test shows both that nothing was added and that nothing earlier was lost.
    deals::recordDeal(office.sale(), boxTexts(36, QStringLiteral("甲")), kDay);
    const QStringList statisticsBefore = statisticsRows();
    failDealInserts(db);

    try {
        // recordDeal() reports the engine's refusal by throwing, with the engine's own text in the
        // message.
        deals::recordDeal(office.sale(), boxTexts(36, QStringLiteral("乙")), kDay);
        QFAIL("the deal was stored");
    } catch (const common::DataError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("injected failure")), qPrintable(e.message()));
    }
    // A contract stored on its own, outside the deal's transaction, would make this 2.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain")), QStringLiteral("1"));
    QCOMPARE(statisticsRows(), statisticsBefore);
    // The data sets count what is stored, not what was rolled back.
    QCoreApplication::processEvents();
    QCOMPARE(office.module.buyTable->recordCount(), 1);
    QCOMPARE(office.module.bargaintable->recordCount(), 1);
    // The contract table must not be left in the middle of an insert, or the next recording would
    // start from a half-filled row.
    QCOMPARE(office.module.buyTable->state(), DataSet::State::Browse);
}

// The listing dealt is the one the tables name, as the database holds it, wherever the cursor of
// the listings stands; a listing deleted meanwhile gets no deal and no contract.
void DealRecordingTest::dealIsForTheListingNumbered()
{
    testing::TestDb db;
    const int sold = seedListing(saleListing());
    const int other = seedListing(rentalListing());
    // The cursor is put on the rental on purpose while the deal is to be for the sale listing.
    Office office(other);
    VERIFY_SET_UP(office);
    deals::DealTables tables = office.sale();
    tables.listing = sold;
    deals::recordDeal(tables, boxTexts(36, QStringLiteral("甲")), kDay);
    // Joins three columns into one text: for listing 1 it reads 1阳光新村买卖. Had the cursor's listing
    // been taken, it would end in 翠苑小区租赁.
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"中介编号\" || \"地点\" || \"交易类型\" FROM bargain")),
             QStringLiteral("%1阳光新村买卖").arg(sold));
    QCOMPARE(db.scalar(QStringLiteral("SELECT no FROM buy")), QString::number(sold));

    // Plain SQL deletes the row without telling the module, whose tables may still show it. The
    // refusal therefore has to come from a look at the database.
    db.exec(QStringLiteral("DELETE FROM house WHERE \"中介编号\" = %1").arg(sold));
    const QStringList statisticsBefore = statisticsRows();
    try {
        deals::recordDeal(tables, boxTexts(36, QStringLiteral("乙")), kDay);
        QFAIL("a deal was stored for a deleted listing");
    } catch (const common::DataError &e) {
        QCOMPARE(e.message(), QStringLiteral("房源 %1 已被另一工作站删除，没有记录成交。").arg(sold));
    }
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain")), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")), QStringLiteral("1"));
    QCOMPARE(statisticsRows(), statisticsBefore);
}

void DealRecordingTest::rentalDealStoresLeaseAndDeal()
{
    testing::TestDb db;
    const int listing = seedListing(rentalListing());
    Office office(listing);
    VERIFY_SET_UP(office);
    // The lease table is opened on the module's own connection, because the contract and the deal
    // have to be written in the same transaction, and a transaction belongs to one connection.
    std::unique_ptr<DataSet> hire(DataSet::table(data::TDataModule2::connectionName, QStringLiteral("hire")));
    hire->open();

    // The second place takes the contract table, here `hire` instead of `buy`, and the number of
    // texts matches it: 47 for a lease, 36 for a sale.
    deals::recordDeal({office.module.inputtable, hire.get(), office.module.bargaintable}, boxTexts(47, QStringLiteral("租")), kDay);

    QCOMPARE(db.scalar(QStringLiteral("SELECT no FROM hire")), QString::number(listing));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"1\" FROM hire")), QStringLiteral("租1"));
    // 47 is not a multiple of 5, so the last box is filled and shows that the texts reach the
    // final column.
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"47\" FROM hire")), QStringLiteral("租47"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")), QStringLiteral("0"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"交易类型\" FROM bargain")), QStringLiteral("租赁"));
    // For a rental the amount is the monthly rent, 1500; for a sale it is the selling price.
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"金额\" FROM money1 WHERE \"交易类型\" = '租赁'")).toDouble(), 1500.0);
}

void DealRecordingTest::statisticsFollowTheDeal()
{
    testing::TestDb db;
    // An existing row of the month gains; rows of another year or trade type stay as they are.
    addStatisticsRow(db, QStringLiteral("count"), QStringLiteral("买卖"), 2024, QStringLiteral("5"), QStringLiteral("4"));
    // These two rows differ from the deal in one key each, the year or the trade type, so an
    // update that left either out of its condition would change them.
    addStatisticsRow(db, QStringLiteral("count"), QStringLiteral("买卖"), 2023, QStringLiteral("5"), QStringLiteral("7"));
    addStatisticsRow(db, QStringLiteral("count"), QStringLiteral("租赁"), 2024, QStringLiteral("5"), QStringLiteral("9"));
    addStatisticsRow(db, QStringLiteral("money1"), QStringLiteral("买卖"), 2024, QStringLiteral("5"), QStringLiteral("10.5"));
    Office office(seedListing(saleListing()));
    VERIFY_SET_UP(office);

    deals::recordDeal(office.sale(), boxTexts(36, QString()), kDay);

    // The existing rows gain: 4 + 1 = 5 deals, and 10.5 + 120.5 = 131 in `money1`. The other four
    // tables had no row for the deal and get a new one, the area with 85.5 and the rest with 1.
    const QStringList expected = {
        QStringLiteral("area|买卖|2024|5|85.5"),   QStringLiteral("count|买卖|2023|5|7"),  QStringLiteral("count|买卖|2024|5|5"),
        QStringLiteral("count|租赁|2024|5|9"),     QStringLiteral("floor|买卖|2024|3|1"), QStringLiteral("model|买卖|2024|321|1"),
        QStringLiteral("money1|买卖|2024|5|131"),  QStringLiteral("place|买卖|2024|阳光新村|1"),
    };
    QCOMPARE(statisticsRows(), expected);
    // The module's statistics tables follow.
    QCoreApplication::processEvents();
    // The module's data sets are refreshed through the event loop, so this count is right only
    // after events have been processed.
    QCOMPARE(office.module.placeTable->recordCount(), 1);
}

void DealRecordingTest::emptyValuesAddNothing()
{
    testing::TestDb db;
    // No price, area, layout, storey or place: only the deal count grows.
    Office office(seedListing({{u"交易类型", QStringLiteral("买卖")}}));
    VERIFY_SET_UP(office);
    deals::recordDeal(office.sale(), boxTexts(36, QString()), kDay);
    // An empty value adds no row at all, not even one with a zero or an empty category.
    QCOMPARE(statisticsRows(), QStringList{QStringLiteral("count|买卖|2024|5|1")});
}

void DealRecordingTest::rebuildMatchesRecordingAndKeepsOtherYears()
{
    testing::TestDb db;
    // No deal in the test is from 2002, so this figure could not be computed again if the rebuild
    // removed it.
    addStatisticsRow(db, QStringLiteral("count"), QStringLiteral("买卖"), 2002, QStringLiteral("1"), QStringLiteral("12"));
    Office sale(seedListing(saleListing()));
    VERIFY_SET_UP(sale);
    deals::recordDeal(sale.sale(), boxTexts(36, QString()), kDay);
    deals::recordDeal(sale.sale(), boxTexts(36, QString()), QDate(2025, 1, 3));
    const int rental = seedListing(rentalListing());
    // The rental was stored through another connection after the module had opened its tables, and
    // findKey() still has to reach it. The next deal is for the listing found here.
    QVERIFY(sale.module.inputtable->findKey(rental));
    // The contract goes to `buy` even though this is a rental. That does not matter to the
    // figures, which follow the trade type copied into the deal.
    deals::recordDeal(sale.sale(), boxTexts(36, QString()), kDay);
    const QStringList recorded = statisticsRows();

    // An office edited its tables by hand; the rebuild puts back what the deals say.
    db.exec(QStringLiteral("UPDATE \"count\" SET \"套数\" = 99 WHERE \"年份\" = 2024"));
    // Takes away rows of both years, so the rebuild has to insert missing rows as well as correct
    // the wrong count.
    db.exec(QStringLiteral("DELETE FROM place"));
    const deals::RebuildSummary summary = deals::rebuildStatistics(QStringLiteral("rebuild"));
    QCOMPARE(summary.years, (QList<int>{2024, 2025}));
    QCOMPARE(summary.deals, 3);
    QCOMPARE(statisticsRows(), recorded);
    // Each of the three deals has its own year or trade type, so each gives a row in all six
    // tables: 3 × 6 = 18 written, 19 with the row from 2002.
    QCOMPARE(summary.rows, int(recorded.size()) - 1); // all but the 2002 row
    QVERIFY(statisticsRows().contains(QStringLiteral("count|买卖|2002|1|12")));
    QCOMPARE(summary.line(), QStringLiteral("已按 3 条成交记录重算 2024、2025 年的统计，写入 %1 行").arg(summary.rows));
}

void DealRecordingTest::rebuildOfOneYear()
{
    testing::TestDb db;
    Office office(seedListing(saleListing()));
    VERIFY_SET_UP(office);
    deals::recordDeal(office.sale(), boxTexts(36, QString()), kDay);
    deals::recordDeal(office.sale(), boxTexts(36, QString()), QDate(2025, 1, 3));
    // Spoils both years alike, so the 99 left in 2024 afterwards proves that year was not touched.
    db.exec(QStringLiteral("UPDATE \"count\" SET \"套数\" = 99"));

    const deals::RebuildSummary summary = deals::rebuildStatistics(QStringLiteral("rebuild"), 2025);
    QCOMPARE(summary.years, QList<int>{2025});
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"套数\" FROM \"count\" WHERE \"年份\" = 2025")), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"套数\" FROM \"count\" WHERE \"年份\" = 2024")), QStringLiteral("99"));
    // A year without deals changes nothing.
    QCOMPARE(deals::rebuildStatistics(QStringLiteral("rebuild"), 2003).years, QList<int>{});
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"套数\" FROM \"count\" WHERE \"年份\" = 2024")), QStringLiteral("99"));
}

void DealRecordingTest::rebuildFromTheCommandLine()
{
    testing::TestDb db;
    Office office(seedListing(saleListing()));
    VERIFY_SET_UP(office);
    deals::recordDeal(office.sale(), boxTexts(36, QString()), QDate(2025, 1, 3));
    db.exec(QStringLiteral("UPDATE \"count\" SET \"套数\" = 99"));
    // Gives the exit code with both output streams joined, so the checks do not depend on which
    // stream a line was printed to.
    const auto agencydb = [](const QStringList &args) {
        const testing::Run r = testing::runAgencydb(args);
        return std::pair{r.code, r.out + r.err};
    };
    const auto [code, output] = agencydb({QStringLiteral("stats"), QStringLiteral("rebuild"), QStringLiteral("--year"), QStringLiteral("2025")});
    QCOMPARE(code, 0);
    QVERIFY2(output.contains(QStringLiteral("2025")), qPrintable(output));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"套数\" FROM \"count\" WHERE \"年份\" = 2025")), QStringLiteral("1"));
    // A year that is not written in digits is refused with exit code 2, not read as zero or as all
    // years.
    QCOMPARE(agencydb({QStringLiteral("stats"), QStringLiteral("rebuild"), QStringLiteral("--year"), QStringLiteral("两千")}).first, 2);
}

// Ctrl+Del in the deal grid cancels the deal current there: the deal, its own contract and its
// share of the statistics go; the panel's "恢复作废的成交" brings all of it back.
void DealRecordingTest::cancelledInThePanelAndBroughtBack()
{
    testing::TestDb db;
    const int listing = seedListing(saleListing());
    DealWindow w;
    VERIFY_SET_UP(w);
    QVERIFY(w.module.inputtable->findKey(listing));
    const deals::DealTables tables{w.module.inputtable, w.module.buyTable, w.module.bargaintable};
    // Both deals are for the same listing, so the listing number cannot tell their contracts
    // apart; the texts 甲 and 乙 can. The second deal falls in June and has its own rows in the
    // monthly tables.
    const int first = deals::recordDeal(tables, boxTexts(36, QStringLiteral("甲")), kDay);
    const int second = deals::recordDeal(tables, boxTexts(36, QStringLiteral("乙")), QDate(2024, 6, 2));
    const QStringList figures = statisticsRows();
    // In SQL one null makes the whole joined text null, so the four columns are ones the sale
    // listing or the deal day fills.
    const QString wholeDeal = db.scalar(QStringLiteral("SELECT \"地点\" || '|' || \"销售价\" || '|' || \"成交日期\" || '|' || \"房型\" FROM bargain WHERE \"成交编号\" = %1").arg(first));

    w.select(first);
    // The answer is queued before the key is pressed, because the question is asked and answered
    // while keyClick() is still running.
    w.messages.answers << true;
    QTest::keyClick(w.dealGrid(), Qt::Key_Delete, Qt::ControlModifier);
    // Two messages: the question, then the report that the deal was cancelled.
    QCOMPARE(w.messages.entries.size(), 2);
    QVERIFY2(w.messages.entries[0].text.startsWith(QStringLiteral("确实要作废成交 %1（房源 %2，阳光新村，2024/5/17）吗？").arg(first).arg(listing)),
             qPrintable(w.messages.entries[0].text));
    QCOMPARE(w.messages.last(), QStringLiteral("成交 %1 已作废。").arg(first));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain")), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"1\" FROM buy")), QStringLiteral("乙1")); // the second sale keeps its own
    QCOMPARE(w.module.bargaintable->recordCount(), 1);
    QVERIFY(statisticsRows() != figures);
    // 2024 still has the second deal, so the rebuild covers that year and the comparison means
    // something.
    QVERIFY(statisticsAgreeWithDeals());

    // "No" keeps the deal.
    w.select(second);
    w.messages.clear();
    w.messages.answers << false;
    QTest::mouseClick(testing::control<QPushButton>(&w.panel, QStringLiteral("cancelDealButton")), Qt::LeftButton);
    // Just the question this time; after "No" nothing is reported.
    QCOMPARE(w.messages.entries.size(), 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain")), QStringLiteral("1"));

    // The handler is set up before the click further down, since the dialog is modal and the click
    // does not return until it is closed. Everything to be done in the dialog must therefore
    // happen in here.
    whenDialogOpens(QStringLiteral("deletedRowsDialog"), [&](QDialog *dialog) {
        QCOMPARE(testing::control<QComboBox>(dialog, QStringLiteral("deletedTable"))->currentText(), QStringLiteral("成交记录"));
        auto *rows = testing::control<QTableWidget>(dialog, QStringLiteral("deletedRows"));
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->item(0, 0)->text(), QString::number(first));
        QCOMPARE(rows->item(0, 4)->text(), QStringLiteral("作废"));
        QCOMPARE(rows->item(0, 5)->text(), QStringLiteral("房源 %1，阳光新村，2024/5/17").arg(listing));
        w.messages.answers << true;
        QTest::mouseClick(testing::control<QPushButton>(dialog, QStringLiteral("restoreButton")), Qt::LeftButton);
        // The row leaves the list while the dialog is still open, so the same deal cannot be
        // restored twice from it.
        QCOMPARE(rows->rowCount(), 0);
        QTest::mouseClick(testing::control<QPushButton>(dialog, QStringLiteral("closeButton")), Qt::LeftButton);
    });
    QTest::mouseClick(testing::control<QPushButton>(&w.panel, QStringLiteral("restoreDealButton")), Qt::LeftButton);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"地点\" || '|' || \"销售价\" || '|' || \"成交日期\" || '|' || \"房型\" FROM bargain WHERE \"成交编号\" = %1").arg(first)),
             wholeDeal);
    // The contract comes back tied to the same deal number, which is what links it to its deal and
    // not to the other one for this listing.
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"1\" FROM buy WHERE \"成交编号\" = %1").arg(first)), QStringLiteral("甲1"));
    // The same lines as before the cancellation, in all six tables, so cancelling and restoring
    // cancel out exactly.
    QCOMPARE(statisticsRows(), figures);
    QCOMPARE(w.module.bargaintable->recordCount(), 2);
    // The cursor goes to the deal brought back, although the second deal has the higher number.
    QCOMPARE(w.module.bargaintable->integer(QStringLiteral("成交编号")), first);
}

void DealRecordingTest::cancelIsTheAdministrators()
{
    testing::TestDb db;
    DealWindow w;
    VERIFY_SET_UP(w);
    ui::operatorRole::setRole(ui::operatorRole::kOrdinaryUser);
    // The buttons follow the role when the panel is shown, so a change of role takes effect after
    // hiding and showing it.
    w.panel.hide();
    w.panel.show();
    QVERIFY(!testing::control<QPushButton>(&w.panel, QStringLiteral("cancelDealButton"))->isVisible());
    QVERIFY(!testing::control<QPushButton>(&w.panel, QStringLiteral("restoreDealButton"))->isVisible());
    // Calls the handler directly, as the button cannot be clicked while hidden. The role is
    // checked there again, so another way in, such as the grid's key, does not depend on the
    // button's visibility.
    w.panel.onCancelDealClicked();
    QCOMPARE(w.messages.last(), QStringLiteral("只有系统管理员能作废成交。"));
    ui::operatorRole::setRole(ui::operatorRole::kAdministrator);
    w.panel.hide();
    w.panel.show();
    QVERIFY(testing::control<QPushButton>(&w.panel, QStringLiteral("cancelDealButton"))->isVisible());
}

// The deleted rows dialog brings back a customer another desk deleted, whole, under its number.
void DealRecordingTest::customerBroughtBackInTheWindow()
{
    testing::TestDb db;
    {
        // The block closes this data set before the other desk deletes the row.
        std::unique_ptr<DataSet> customers(DataSet::table(QStringLiteral("seed"), QStringLiteral("customer")));
        customers->open();
        customers->append();
        // Naming std::pair decays the literals to pointers, which gives all the pairs one type
        // although the texts differ in length; the loop needs that.
        for (const auto &[column, text] : {std::pair{u"姓名", u"李女士"}, std::pair{u"电话", u"13800001111"}, std::pair{u"交易类型", u"租赁"},
                                           std::pair{u"房屋用途", u"居住用房"}, std::pair{u"状态", u"有效"}, std::pair{u"价格上限", u"2500"}})
            customers->setText(QString::fromUtf16(column), QString::fromUtf16(text));
        customers->post();
    }
    const QString customer = QStringLiteral("SELECT \"姓名\" || '|' || \"电话\" || '|' || \"交易类型\" || '|' || \"价格上限\" FROM customer WHERE \"编号\" = 1");
    const QString before = db.scalar(customer);
    // The table was empty, so the customer just stored has number 1.
    QCOMPARE(testing::runOtherDesk({QStringLiteral("delete"), QStringLiteral("customer"), QStringLiteral("1")}).code, 0);
    // The window is opened after the deletion, so its module never held the customer and the
    // dialog has to find the row in the database.
    DealWindow w;
    VERIFY_SET_UP(w);
    whenDialogOpens(QStringLiteral("deletedRowsDialog"), [&](QDialog *dialog) {
        auto *tables = testing::control<QComboBox>(dialog, QStringLiteral("deletedTable"));
        auto *rows = testing::control<QTableWidget>(dialog, QStringLiteral("deletedRows"));
        QCOMPARE(rows->rowCount(), 0); // no deal was cancelled
        tables->setFocus();
        QCOMPARE(tables->currentText(), QStringLiteral("成交记录"));
        // The list starts on deals, and two steps down pass listings and reach customers. Each
        // change of table fills the rows anew, from 0 to 1 here.
        QTest::keyClick(tables, Qt::Key_Down); // 房源
        QTest::keyClick(tables, Qt::Key_Down); // 客户
        QCOMPARE(tables->currentText(), QStringLiteral("客户"));
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->item(0, 4)->text(), QStringLiteral("删除"));
        QCOMPARE(rows->item(0, 5)->text(), QStringLiteral("李女士，13800001111"));
        rows->selectRow(0);
        w.messages.answers << true;
        QTest::mouseClick(testing::control<QPushButton>(dialog, QStringLiteral("restoreButton")), Qt::LeftButton);
        QCOMPARE(rows->rowCount(), 0);
        QTest::mouseClick(testing::control<QPushButton>(dialog, QStringLiteral("closeButton")), Qt::LeftButton);
    });
    QTest::mouseClick(testing::control<QPushButton>(&w.panel, QStringLiteral("restoreDealButton")), Qt::LeftButton);
    // Restoring adds no report after its question, so the last message is still the question
    // itself.
    QVERIFY2(w.messages.last().startsWith(QStringLiteral("确实要恢复客户 1（李女士，13800001111）吗？")), qPrintable(w.messages.last()));
    QCOMPARE(db.scalar(customer), before);
}

// A deal cell typed into in the deal grid takes its share of the statistics with it.
void DealRecordingTest::dealEditedInTheGridMovesItsStatistics_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    // With two equal deals on record, the month's amount goes from 241 to 120.5 + 99 = 219.5, and
    // no other table changes.
    QTest::newRow("price") << QStringLiteral("销售价") << QStringLiteral("99");
    // The year is part of the key in all six tables, so the deal's whole share moves. The typed
    // date must be in the form the column displays, as the test reads it back as text.
    QTest::newRow("date, another year") << QStringLiteral("成交日期") << QStringLiteral("2025/2/3");
    QTest::newRow("place") << QStringLiteral("地点") << QStringLiteral("翠苑");
    QTest::newRow("trade type") << QStringLiteral("交易类型") << QStringLiteral("租赁");
    // The counterexample: no statistic depends on the buyer, so the figures have to stay as they
    // are.
    QTest::newRow("buyer, nothing moves") << QStringLiteral("买方姓名") << QStringLiteral("赵");
}

void DealRecordingTest::dealEditedInTheGridMovesItsStatistics()
{
    QFETCH(QString, column);
    QFETCH(QString, typed);
    testing::TestDb db;
    addStatisticsRow(db, QStringLiteral("count"), QStringLiteral("买卖"), 2002, QStringLiteral("1"), QStringLiteral("12")); // from outside
    const int listing = seedListing(saleListing());
    DealWindow w;
    VERIFY_SET_UP(w);
    QVERIFY(w.module.inputtable->findKey(listing));
    const deals::DealTables tables{w.module.inputtable, w.module.buyTable, w.module.bargaintable};
    // A second, equal deal remains on the old keys. A change of place must turn a count of 2 into
    // 1 and 1, not remove the row, and 2024 keeps a deal, so the rebuild at the end still covers
    // it.
    deals::recordDeal(tables, boxTexts(36, QString()), kDay);
    const int edited = deals::recordDeal(tables, boxTexts(36, QString()), kDay);
    const QStringList figures = statisticsRows();

    w.select(edited, column);
    typeIntoCell(w.dealGrid(), typed);
    // Storing the cell may finish after the key press returns, so the test waits for the data set
    // to leave editing before it reads anything.
    QTRY_COMPARE(w.module.bargaintable->state(), DataSet::State::Browse);
    QVERIFY2(w.messages.entries.isEmpty(), qPrintable(w.messages.last()));
    QCOMPARE(w.module.bargaintable->text(column), typed);
    // One comparison serves all five rows: the figures are equal exactly when the buyer's name was
    // the column edited.
    QCOMPARE(statisticsRows() == figures, column == QStringLiteral("买方姓名"));
    QVERIFY(statisticsRows().contains(QStringLiteral("count|买卖|2002|1|12")));
    // Comes last because it rewrites the statistics; the checks before it must see what the edit
    // left.
    QVERIFY(statisticsAgreeWithDeals());
}

// The statistics and the edited cell are stored together: when the statistics cannot be, the
// cell is not either.
void DealRecordingTest::failedStatisticsKeepTheCellAsItWas()
{
    testing::TestDb db;
    const int listing = seedListing(saleListing());
    DealWindow w;
    VERIFY_SET_UP(w);
    QVERIFY(w.module.inputtable->findKey(listing));
    const int deal = deals::recordDeal({w.module.inputtable, w.module.buyTable, w.module.bargaintable}, boxTexts(36, QString()), kDay);
    const QStringList figures = statisticsRows();
    // Set after the deal is recorded, since recording writes to `money1` too and would fail. The
    // price is the column edited because its change has to reach this table.
    failStatisticsWrites(db, QStringLiteral("money1"));

    w.select(deal, QStringLiteral("销售价"));
    typeIntoCell(w.dealGrid(), QStringLiteral("99"));
    QTRY_VERIFY(!w.messages.entries.isEmpty());
    QVERIFY2(w.messages.last().contains(QStringLiteral("injected failure")), qPrintable(w.messages.last()));
    // The old price is still in the database, so the cell was not stored ahead of its statistics.
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"销售价\" FROM bargain")).toDouble(), 120.5);
    QCOMPARE(statisticsRows(), figures);
}

// The widgets need a QApplication, which this main() creates as QtWidgets is in use. The class is
// declared in a .cpp file, so its moc output has to be included below it.
QTEST_MAIN(DealRecordingTest)
#include "tst_dealrecording.moc"
