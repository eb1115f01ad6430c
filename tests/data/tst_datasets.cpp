// Data sets: editing, key lookups, paging over a table larger than a page in a fixed order,
// query parameters, visibility across connections, and rows refused inside a transaction.

#include "data/appender.h"
#include "data/history.h"
#include "datafixture.h"

#include <QtTest>
#include <algorithm>
#include <numeric>

class DataSetsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void appendEditDelete();
    void editOnEmptyStartsRow();
    void findByKey();
    void findByKeyRejectsText();
    void findOnIndexes();
    void pagingMatchesTheTable();
    void queryParameters();
    void forEachRowReadsInOnePass();
    void queryIsReadOnly();
    void crossConnectionVisibility();
    void cursorsFollowWritesOfTheProgram();
    void editOfRowChangedElsewhere_data();
    void editOfRowChangedElsewhere();
    void removeOfRowChangedElsewhere();
    void rowsDeletedElsewhereKeepKeysApart_data();
    void rowsDeletedElsewhereKeepKeysApart();
    void unchangedRowIsNotWritten();
    void historyNamesTheAdministratorInFull();
    void suspendedViewsGetOneReset();
    void dataModuleOpens();
    void dataSetsHaveOneOwner();
    void appendRowsStopsAtRefusedRow_data();
    void appendRowsStopsAtRefusedRow();
    void transactionTellsSubscribersItsEnd();
    void pagesReadInAFixedOrder();
    void pagesReadAgainAfterTheirTableChanged();
    void keylessRowsKeepTheirPlace();
    void nullsSortFirstOnBothEngines();
    void textSortsInCodePointOrder();
    void sortedTablePages_data();
    void sortedTablePages();
    void sortedTableEdits();
    void sortedQueries();
    void refusedRowLeavesTheTransaction();
    void failedCommitIsAnError();
};

void DataSetsTest::appendEditDelete()
{
    testing::TestDb db;
    auto h = openTable("house");
    const qint64 a = addListing(*h, "甲");
    const qint64 b = addListing(*h, "乙");
    QCOMPARE(b, a + 1);
    QCOMPARE(h->recordCount(), 2);
    QCOMPARE(h->position(), 1); // the new row is current
    QCOMPARE(h->text("地点"), QString("乙"));

    h->first();
    h->edit();
    h->setText("地点", "丙");
    h->post();
    QCOMPARE(h->text("地点"), QString("丙"));
    QCOMPARE(db.scalar(QString("select 地点 from house where 中介编号=%1").arg(a)), QString("丙"));

    h->remove();
    QCOMPARE(h->recordCount(), 1);
    QCOMPARE(h->integer("中介编号"), b);
    h->remove();
    QCOMPARE(h->recordCount(), 0);
    QVERIFY(h->eof());
    QVERIFY_THROWS_EXCEPTION(DataError, h->remove());

    // Keys are never reused after a delete.
    QCOMPARE(addListing(*h, "丁"), b + 1);
}

void DataSetsTest::editOnEmptyStartsRow()
{
    testing::TestDb db;
    auto u = openTable("user");
    QCOMPARE(u->recordCount(), 0);
    u->first();
    u->edit();
    QCOMPARE(u->state(), DataSet::State::Insert);
    u->setText("username", "普通用户");
    u->post();
    u->first();
    u->edit();
    QCOMPARE(u->state(), DataSet::State::Edit);
    u->setText(0, "系统管理员");
    u->post();
    QCOMPARE(db.scalar("select count(*) from \"user\""), QString("1"));
    QCOMPARE(db.scalar("select username from \"user\""), QString("系统管理员"));
}

void DataSetsTest::findByKey()
{
    testing::TestDb db;
    auto h = openTable("house");
    QList<qint64> keys;
    for (int i = 0; i < 5; ++i)
        keys << addListing(*h, QString::number(i));
    h->first();
    QVERIFY(h->findKey(QString::number(keys[3])));
    QCOMPARE(h->position(), 3);
    QCOMPARE(h->text("地点"), QString("3"));
    QVERIFY(h->findKey(keys[1]));
    QCOMPARE(h->position(), 1);
    QVERIFY(!h->findKey(9999));
    QCOMPARE(h->position(), 1); // the current row stays
    QVERIFY(!h->findKey(QString()));

    auto p = openTable("password");
    QVERIFY(p->findKey("普通用户"));
    QCOMPARE(p->text("operator"), QString("普通用户"));
    QVERIFY(!p->findKey("没有此人"));
}

void DataSetsTest::findByKeyRejectsText()
{
    testing::TestDb db;
    auto h = openTable("house");
    addListing(*h, "甲");
    try {
        h->findKey("12x");
        QFAIL("a key that is not a whole number should be refused");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("12x") && e.message().contains("中介编号"), qPrintable(e.message()));
    }
    QCOMPARE(h->position(), 0);
}

void DataSetsTest::findOnIndexes()
{
    testing::TestDb db;
    auto cs = openTable("cs");
    const QList<std::pair<QString, QString>> rows = {{"贷款", "2004/3/1"}, {"产权", "2004/3/2"}, {"税费", "2004/3/1"}, {"合同", "2004/3/5"}};
    for (const auto &[title, date] : rows) {
        cs->append();
        cs->setText("标题", title);
        cs->setText("录入日期", date);
        cs->post();
    }
    // Equal on the date: the first article of that day in key order.
    QVERIFY(cs->findEqual("录入日期", "2004/3/1"));
    QCOMPARE(cs->text("标题"), QString("贷款"));
    QVERIFY(!cs->findEqual("录入日期", "2004/3/3"));
    QCOMPARE(cs->text("标题"), QString("贷款"));
    // Nearest on the title: equal or the next in title order; past the end, the last.
    QVERIFY(cs->findNearest("标题", "税费"));
    QCOMPARE(cs->text("标题"), QString("税费"));
    QVERIFY(cs->findNearest("标题", "产"));
    QCOMPARE(cs->text("标题"), QString("产权"));
    QCOMPARE(cs->position(), 1);
    QVERIFY(cs->findNearest("标题", "齐"));
    QCOMPARE(cs->text("标题"), QString("贷款")); // highest code point among the titles
}

void DataSetsTest::pagingMatchesTheTable()
{
    // More rows than several pages, with gaps in the keys, read in every direction.
    testing::TestDb db;
    {
        auto h = openTable("house");
        data::Transaction tx("house");
        for (int i = 0; i < 1000; ++i)
            addListing(*h, QString("p%1").arg(i));
        tx.commit();
    }
    db.exec("delete from house where 中介编号 % 7 = 0");
    QList<QString> expected;
    for (int i = 0; i < 1000; ++i)
        if ((i + 1) % 7 != 0)
            expected << QString("p%1").arg(i);

    auto h = openTable("house", "house1");
    QCOMPARE(h->recordCount(), expected.size());
    const int place = h->columnIndex("地点");
    h->last();
    QCOMPARE(h->text("地点"), expected.last());
    h->first();
    QCOMPARE(h->text("地点"), expected.first());
    for (int row : {500, 129, 130, 127, 128, 856, 3, int(expected.size()) - 2, 400, 401, 255, 256})
        QCOMPARE(h->textAt(row, place), expected.at(row));
    // Walk backwards from the end, crossing page boundaries through the anchors.
    h->last();
    for (int row = expected.size() - 1; row >= 0; --row) {
        QCOMPARE(h->position(), row);
        QCOMPARE(h->text("地点"), expected.at(row));
        h->prior();
    }
    QVERIFY(h->bof());
    // A key found far from any page read so far.
    QVERIFY(h->findKey(701));
    QCOMPARE(h->position(), 600);
    QCOMPARE(h->text("地点"), QString("p700"));
    h->next();
    QCOMPARE(h->text("地点"), QString("p701"));
    // Located in a cursor that has read nothing near it: its page is read from the row found, both
    // ways, and holds the rows before and after it in the page.
    auto located = openTable("house", "house2");
    QVERIFY(located->findKey(701));
    for (int row : {512, 599, 600, 601, 639, 640})
        QCOMPARE(located->textAt(row, place), expected.at(row));
}

void DataSetsTest::queryParameters()
{
    testing::TestDb db;
    auto h = openTable("house");
    const qint64 a = addListing(*h, "甲", "买卖", "1");
    addListing(*h, "乙", "租赁", "1");
    addListing(*h, "丙", "买卖", "2");
    h->first();
    h->edit();
    h->setText("登记日期", "2004/3/7");
    h->setText("层次", "3");
    h->post();

    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house where 交易类型=:y and 数据性质<>:z"));
    QCOMPARE(q->parameterNames(), QStringList({"y", "z"}));
    QVERIFY_THROWS_EXCEPTION(DataError, q->open()); // no values bound
    q->bindText("y", "买卖");
    q->bindText(1, "2");
    q->open();
    QCOMPARE(q->recordCount(), 1);
    QCOMPARE(q->integer("中介编号"), a);
    QCOMPARE(q->columnCount(), 45);
    QCOMPARE(q->text("水"), QString("False")); // column types come from the catalogue

    // A date compares as a date, whether given as date or as short-date text.
    q->setSql("select * from house where 登记日期>:s1 order by 中介编号;");
    q->bindDateText("s1", "2004/3/6");
    q->open();
    QCOMPARE(q->recordCount(), 1);
    q->setSql("select * from house where 登记日期=:s1");
    q->bindDate("s1", QDate(2004, 3, 7));
    q->open();
    QCOMPARE(q->recordCount(), 1);
    // A number given as text against a number column.
    q->setSql("select * from house where 层次=:b and 交易类型=:y");
    q->bindText("b", "3");
    q->bindText("y", "买卖");
    q->open();
    QCOMPARE(q->recordCount(), 1);
    // Text that would be SQL stays a value.
    q->setSql("select * from house where 地点=:p");
    q->bindText("p", "甲' or '1'='1");
    q->open();
    QCOMPARE(q->recordCount(), 0);
    QVERIFY_THROWS_EXCEPTION(DataError, q->bindText("nope", "x"));
}

void DataSetsTest::forEachRowReadsInOnePass()
{
    testing::TestDb db;
    auto h = openTable("house");
    for (int i = 0; i < 300; ++i)
        addListing(*h, QString("p%1").arg(i), i % 3 ? "买卖" : "租赁");
    db.exec("delete from house where 中介编号 = 2");
    // A table in key order, with typed values.
    QStringList places;
    h->forEachRow([&](const QVector<QVariant> &row) {
        places << row[2].toString();
        return true;
    });
    QCOMPARE(places.size(), 299);
    QCOMPARE(places.first(), QString("p0"));
    QCOMPARE(places.at(1), QString("p2"));
    QCOMPARE(places.last(), QString("p299"));
    // A query with its parameters; the visitor can stop.
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house where 交易类型=:y order by 中介编号 desc"));
    q->bindText("y", "租赁");
    q->open();
    int seen = 0;
    QVariant firstFlag;
    q->forEachRow([&](const QVector<QVariant> &row) {
        if (seen++ == 0)
            firstFlag = row[q->columnIndex("水")];
        return seen < 5;
    });
    QCOMPARE(seen, 5);
    QCOMPARE(firstFlag.typeId(), int(QMetaType::Bool));
    QCOMPARE(q->recordCount(), 100);
}

void DataSetsTest::queryIsReadOnly()
{
    testing::TestDb db;
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house"));
    q->open();
    QVERIFY_THROWS_EXCEPTION(DataError, q->append());
    QVERIFY_THROWS_EXCEPTION(DataError, q->edit());
}

void DataSetsTest::crossConnectionVisibility()
{
    testing::TestDb db;
    auto h = openTable("house", "house");
    auto before = openTable("house", "csfg");
    addListing(*h, "甲");
    auto after = openTable("house", "house2");
    QCOMPARE(after->recordCount(), 1);
    QCOMPARE(after->text("地点"), QString("甲"));
    before->refresh();
    QCOMPARE(before->recordCount(), 1);
}

void DataSetsTest::cursorsFollowWritesOfTheProgram()
{
    testing::TestDb db;
    auto writer = openTable("house", "house");
    auto view = openTable("house", "house");
    auto edited = openTable("house", "csfg");
    for (const char *place : {"甲", "乙", "丙"})
        addListing(*writer, place);
    QCoreApplication::processEvents();
    QCOMPARE(view->recordCount(), 3);

    // A lookup catches up at once, before the event loop turns: the row found is the one asked.
    view->first();
    const qint64 fourth = addListing(*writer, "丁");
    QVERIFY(view->findKey(fourth));
    QCOMPARE(view->text("地点"), QString("丁"));
    QCOMPARE(view->recordCount(), 4);

    // A row being edited is kept; its post counts the rows stored meanwhile.
    QCoreApplication::processEvents();
    edited->last();
    edited->edit();
    edited->setText("地点", "丁二");
    addListing(*writer, "戊");
    QCoreApplication::processEvents();
    QCOMPARE(edited->state(), DataSet::State::Edit);
    edited->post();
    QCOMPARE(edited->recordCount(), 5);
    QCOMPARE(edited->text("地点"), QString("丁二"));

    // Rows rolled back are gone from the views again.
    {
        data::Transaction transaction("house");
        addListing(*writer, "己");
        QCoreApplication::processEvents();
        QCOMPARE(view->recordCount(), 6);
    }
    QCoreApplication::processEvents();
    QCOMPARE(view->recordCount(), 5);
    QCOMPARE(writer->recordCount(), 5);
}

// A row changed or deleted by another program since it was read is not written over: the post
// is refused naming the change, the row stays in edit state with its values, and a post again
// writes over the newest version. Every write is in the history with its values.
void DataSetsTest::editOfRowChangedElsewhere_data()
{
    QTest::addColumn<QString>("elsewhere");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("changed") << "update house set 详情='别处', agency_version=agency_version+1" << false;
    QTest::newRow("deleted") << "delete from house" << true;
}

void DataSetsTest::editOfRowChangedElsewhere()
{
    QFETCH(QString, elsewhere);
    QFETCH(bool, deleted);
    testing::TestDb db;
    auto h = openTable("house");
    const qint64 key = addListing(*h, "甲");
    db.exec(elsewhere);
    h->edit();
    h->setText("地点", "乙");
    try {
        h->post();
        QFAIL("written over");
    } catch (const data::ConflictError &e) {
        QCOMPARE(e.deleted(), deleted);
        QCOMPARE(e.key(), QString::number(key));
        QCOMPARE(e.message(), QString("房源 %1 已被另一工作站%2，没有保存你的修改。").arg(key).arg(deleted ? "删除" : "修改"));
        QCOMPARE(e.theirs().isEmpty(), deleted);
        QCOMPARE(e.yours().value(h->columnIndex("地点")).toString(), QString("乙"));
    }
    QCOMPARE(h->state(), DataSet::State::Edit);
    QCOMPARE(h->text("地点"), QString("乙"));
    QCOMPARE(db.scalar("select count(*) from house where 地点='乙'"), QString("0"));
    QCOMPARE(db.scalar("select count(*) from history"), QString("1")); // the row's addition alone
    if (deleted) {
        QVERIFY_THROWS_EXCEPTION(data::ConflictError, h->post());
        return;
    }
    h->post(); // knowingly, over the newest version
    QCOMPARE(db.scalar("select 地点 || coalesce(详情, '（空）') || agency_version from house"), QString("乙（空）3"));
    QCOMPARE(db.scalar("select 操作 || 修改前 || 修改后 from history order by 编号 desc limit 1"),
             QString(R"(修改{"地点":"甲","详情":"别处"}{"地点":"乙","详情":null})"));
    h->remove();
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
    QCOMPARE(db.scalar("select 操作 || 记录编号 from history order by 编号 desc limit 1"), QString("删除%1").arg(key));
}

// A delete of a row changed since it was read is refused; the rows are read afresh and a delete
// again removes the row as it is now.
void DataSetsTest::removeOfRowChangedElsewhere()
{
    testing::TestDb db;
    auto h = openTable("house");
    addListing(*h, "甲");
    db.exec("update house set 地点='丙', agency_version=agency_version+1");
    QVERIFY_THROWS_EXCEPTION(data::ConflictError, h->remove());
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
    QCOMPARE(h->text("地点"), QString("丙"));
    h->remove();
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
}

// Rows deleted by another program, heard of or not yet: a lookup by key lands on that key's
// row, and a row edited by its key is that row, wherever the rows read before stand.
void DataSetsTest::rowsDeletedElsewhereKeepKeysApart_data()
{
    QTest::addColumn<QString>("sortedBy"); // empty: key order
    QTest::addColumn<bool>("heard");       // the data set has re-read the table since
    QTest::newRow("key order, heard of") << QString() << true;
    QTest::newRow("key order, not yet heard of") << QString() << false;
    QTest::newRow("sorted, heard of") << "地点" << true;
    QTest::newRow("sorted, not yet heard of") << "地点" << false;
}

void DataSetsTest::rowsDeletedElsewhereKeepKeysApart()
{
    QFETCH(QString, sortedBy);
    QFETCH(bool, heard);
    testing::TestDb db;
    auto h = openTable("house");
    QList<qint64> keys;
    for (int i = 0; i < 12; ++i)
        keys << addListing(*h, QString("地点%1").arg(i, 2, 10, QChar('0')));
    if (!sortedBy.isEmpty())
        h->sortBy(sortedBy);
    // The views have read the rows; the current one is deleted by another program.
    for (int row = 0; row < h->recordCount(); ++row)
        h->textAt(row, 0);
    QVERIFY(h->findKey(keys[5]));
    db.exec(QString("delete from house where 中介编号 = %1").arg(keys[5]));
    if (heard)
        h->refresh();
    QVERIFY(!h->findKey(keys[5]));
    QVERIFY(h->findKey(keys[6]));
    QCOMPARE(h->integer("中介编号"), keys[6]);
    QCOMPARE(h->textAt(h->position(), h->columnIndex("中介编号")), QString::number(keys[6]));

    QVERIFY(!h->editKey(keys[5]));
    QCOMPARE(h->state(), DataSet::State::Browse);
    QVERIFY(h->editKey(keys[7]));
    QCOMPARE(h->text("地点"), QString("地点07"));
    QCOMPARE(h->textAt(h->position(), h->columnIndex("中介编号")), QString::number(keys[7]));
    h->setText("备注说明", "改的这一条");
    h->post();
    QCOMPARE(db.scalar("select 中介编号 from house where 备注说明 = '改的这一条'"), QString::number(keys[7]));
    QCOMPARE(db.scalar("select 记录编号 from history order by 编号 desc limit 1"), QString::number(keys[7]));
    QCOMPARE(h->integer("中介编号"), keys[7]);

    // Sorted again once the current row is gone: the first row in the new order is current.
    db.exec(QString("delete from house where 中介编号 = %1").arg(keys[7]));
    h->sortBy(sortedBy.isEmpty() ? QString("地点") : QString(), true);
    QCOMPARE(h->position(), 0);
    QCOMPARE(h->integer("中介编号"), sortedBy.isEmpty() ? keys[11] : keys[0]);
}

// A row stored with the values it was loaded with is not written: its version stays and the
// history has no entry, so that another desk's save of it goes through; a row changed since it
// was loaded is still refused, naming who changed it.
void DataSetsTest::unchangedRowIsNotWritten()
{
    testing::TestDb db;
    data::history::setRole(data::history::kAdministrator);
    auto here = openTable("house");
    auto there = openTable("house", "desk-b");
    const qint64 key = addListing(*here, "甲");
    there->refresh();
    QVERIFY(there->findKey(key));
    const qint64 loaded = there->rowVersion();

    QVERIFY(here->editKey(key));
    here->setText("地点", "甲");
    here->post();
    QCOMPARE(db.scalar("select agency_version from house"), QString::number(loaded));
    QCOMPARE(db.scalar("select count(*) from history"), QString("1")); // the addition alone

    QVERIFY(there->editKey(key, loaded));
    there->setText("地点", "乙");
    there->post();
    QCOMPARE(db.scalar("select 地点 from house"), QString("乙"));

    // Unchanged, but loaded before the other desk's change: refused, with who and when.
    QVERIFY(here->editKey(key, loaded));
    here->setText("地点", "甲");
    try {
        here->post();
        QFAIL("written over");
    } catch (const data::ConflictError &e) {
        QVERIFY2(e.message().startsWith(QString("房源 %1 已被另一工作站修改（系统管理员，").arg(key)), qPrintable(e.message()));
    }
}

// The history names the administrator as the program does, also in entries written by earlier
// versions, which called it "管理员".
void DataSetsTest::historyNamesTheAdministratorInFull()
{
    testing::TestDb db;
    data::history::setRole(data::history::kAdministrator);
    auto h = openTable("house");
    const qint64 key = addListing(*h, "甲");
    QCOMPARE(db.scalar("select 角色 from history"), QString("系统管理员"));
    db.exec("update history set 角色 = '管理员'");
    const QList<data::history::Entry> entries = data::history::entriesOf(data::db::connect("house"), "house", QString::number(key));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().role, QString("系统管理员"));
}

void DataSetsTest::suspendedViewsGetOneReset()
{
    testing::TestDb db;
    auto h = openTable("house");
    QSignalSpy resets(h.get(), &DataSet::reset);
    QSignalSpy moves(h.get(), &DataSet::currentChanged);
    h->disableControls();
    addListing(*h, "甲");
    addListing(*h, "乙");
    h->first();
    QCOMPARE(resets.count(), 0);
    QCOMPARE(moves.count(), 0);
    h->enableControls();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(moves.count(), 1);
}

void DataSetsTest::dataModuleOpens()
{
    testing::TestDb db;
    data::TDataModule2 module;
    QVERIFY(module.inputtable->isOpen());
    QVERIFY(module.printdetail->isOpen());
    QVERIFY(!module.housequery1->isOpen());
    QCOMPARE(module.changeusertable->recordCount(), 2);
    QCOMPARE(module.printdetail->columnCount(), 14);
    QCOMPARE(module.bargaintable->columnCount(), 52);
    // `no`, the 36 boxes where they always were, then the deal the contract row belongs to.
    QCOMPARE(module.buyTable->columnCount(), 38);
    QCOMPARE(module.buyTable->column(1).name, QString("1"));
    QCOMPARE(module.buyTable->column(36).name, QString("36"));
    QCOMPARE(module.buyTable->column(37).name, QString("成交编号"));
    QCOMPARE(module.bargaintable->column(18).name, QString("Email"));
}

// A data set is owned once: by the caller's unique_ptr the factories return, or by the QObject it
// is given to, which deletes it with itself (the data module its twenty shared data sets).
void DataSetsTest::dataSetsHaveOneOwner()
{
    static_assert(std::is_same_v<decltype(DataSet::table(QString(), QString())), std::unique_ptr<DataSet>>);
    static_assert(std::is_same_v<decltype(DataSet::query(QString())), std::unique_ptr<DataSet>>);
    testing::TestDb db;
    QPointer<DataSet> held;
    {
        std::unique_ptr<DataSet> q = DataSet::query("house", "select * from house");
        q->open();
        QVERIFY(!q->parent());
        held = q.get();
    }
    QVERIFY(held.isNull());

    auto window = std::make_unique<QObject>();
    DataSet *given = data::ownedBy(window.get(), DataSet::table("house", "house"));
    QCOMPARE(given->parent(), window.get());
    given->open();
    held = given;
    window.reset();
    QVERIFY(held.isNull());

    QList<QPointer<DataSet>> shared;
    {
        data::TDataModule2 module;
        for (DataSet *ds : module.findChildren<DataSet *>(Qt::FindDirectChildrenOnly))
            shared << ds;
        QCOMPARE(shared.size(), 20);
    }
    QVERIFY(std::all_of(shared.begin(), shared.end(), [](const QPointer<DataSet> &ds) { return ds.isNull(); }));
}

void DataSetsTest::appendRowsStopsAtRefusedRow_data()
{
    QTest::addColumn<bool>("inTransaction");
    QTest::addColumn<bool>("lacksValue"); // the refused row lacks a required value, or repeats a number
    QTest::newRow("repeated number in a transaction") << true << false;
    QTest::newRow("repeated number alone") << false << false;
    QTest::newRow("required value missing") << true << true;
}

// A batch of rows stops at the row that the table refuses: the rows before it are stored, the row
// and those after it are not, and the error names it.
void DataSetsTest::appendRowsStopsAtRefusedRow()
{
    QFETCH(bool, inTransaction);
    QFETCH(bool, lacksValue);
    testing::TestDb db;
    db.exec("create unique index house_phone on house (联系电话)");
    auto h = openTable("house");
    constexpr int kRows = 2500, kRefused = 1700;
    data::RowBlock rows(h->columnCount());
    const int phone = h->columnIndex("联系电话");
    for (int r = 0; r < kRows; ++r) {
        rows.addRow();
        for (int i = 0; i < h->columnCount(); ++i)
            if (h->column(i).required)
                rows.setBoolean(i, r % 2 == 0);
        rows.setText(phone, QString("0571-%1").arg(r == kRefused && !lacksValue ? 3 : r));
        if (r == kRefused && lacksValue)
            rows.setNull(h->columnIndex("推荐中介"));
    }
    std::optional<data::Transaction> tx;
    if (inTransaction)
        tx.emplace("house");
    data::TableAppender appender("house", "house");
    try {
        appender.append(rows);
        QFAIL("the batch should stop");
    } catch (const data::RefusedRow &e) {
        QCOMPARE(e.row(), kRefused);
        if (lacksValue)
            QCOMPARE(e.message(), QString("列“推荐中介”必须有值"));
        try {
            e.rethrowCause();
        } catch (const data::DatabaseError &cause) {
            QVERIFY(!lacksValue);
            QCOMPARE(cause.message(), e.message());
        } catch (const DataError &cause) {
            QVERIFY(lacksValue);
            QCOMPARE(cause.message(), e.message());
        }
    }
    if (tx)
        tx->commit();
    h->showAppended(appender.finish(), appender.lastId());
    QCOMPARE(h->recordCount(), kRefused);
    QCOMPARE(db.scalar("select count(*) from house").toInt(), kRefused);
    QCOMPARE(db.scalar("select max(联系电话) from house"), QString("0571-999"));
}

// Whoever subscribes to a connection's transactions hears how each ends, whether its writes were
// stored, until the subscription goes; those of another connection hear nothing.
void DataSetsTest::transactionTellsSubscribersItsEnd()
{
    testing::TestDb db;
    auto h = openTable("house");
    QList<bool> heard, heardElsewhere, heardAnywhere;
    std::optional<data::Transaction::Subscription> mine =
        data::Transaction::onEnd("house", [&heard](bool stored) { heard << stored; });
    const data::Transaction::Subscription elsewhere =
        data::Transaction::onEnd("house1", [&heardElsewhere](bool stored) { heardElsewhere << stored; });
    const data::Transaction::Subscription anywhere =
        data::Transaction::onEnd({}, [&heardAnywhere](bool stored) { heardAnywhere << stored; });
    {
        data::Transaction tx("house");
        addListing(*h, "kept");
        tx.commit();
    }
    {
        data::Transaction tx("house");
        addListing(*h, "dropped");
    }
    QCOMPARE(heard, QList<bool>({true, false}));
    mine.reset();
    {
        data::Transaction tx("house");
        tx.commit();
    }
    QCOMPARE(heard, QList<bool>({true, false}));
    QCOMPARE(heardAnywhere, QList<bool>({true, false, true}));
    QVERIFY(heardElsewhere.isEmpty());
    // The rolled-back row is gone from the cursor that stored it.
    QTRY_COMPARE(h->recordCount(), 1);
    QCOMPARE(db.scalar("select count(*) from house").toInt(), 1);
}


void DataSetsTest::pagesReadInAFixedOrder()
{
    // Rows updated after they were stored: a server hands out such rows in another physical
    // order, so a page of a statement without its own order must be read in the key's order.
    testing::TestDb db;
    {
        auto h = openTable("house");
        data::Transaction tx("house");
        for (int i = 0; i < 300; ++i)
            addListing(*h, QString("p%1").arg(i), i % 2 ? "买卖" : "租赁");
        tx.commit();
    }
    db.exec("update house set 备注说明 = '改过' where 中介编号 % 3 = 1");
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house where 数据性质 = :n"));
    q->bindText("n", "1");
    q->open();
    QCOMPARE(q->recordCount(), 300);
    for (int row : {0, 1, 127, 128, 255, 299})
        QCOMPARE(q->textAt(row, 0), QString::number(row + 1));
    // The statement's own order comes first; the key decides among equals.
    q->setSql("select 中介编号, 交易类型 from house order by 交易类型 desc");
    q->open();
    QCOMPARE(q->text("交易类型"), QString("租赁"));
    QCOMPARE(q->textAt(0, 0), QString("1"));
    QCOMPARE(q->textAt(149, 0), QString("299"));
    QCOMPARE(q->textAt(150, 0), QString("2"));
    // Writing a result out reads it in the same order.
    QStringList numbers;
    q->forEachRow([&numbers](const QVector<QVariant> &values) {
        numbers << values[0].toString();
        return numbers.size() < 2;
    });
    QCOMPARE(numbers, QStringList({"1", "3"}));
}

void DataSetsTest::pagesReadAgainAfterTheirTableChanged()
{
    // The engines keep a page's statement prepared for the next read of the same page; a table
    // made anew under it (another program's restore, with a column of another type) is read as
    // it is now, and many different pages leave only a few statements behind.
    testing::TestDb db;
    db.exec("create table scratch (a integer, b text)");
    db.exec("insert into scratch values (1, '旧')");
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from scratch"));
    q->open();
    QCOMPARE(q->textAt(0, 1), QString("旧"));
    q->close();
    db.exec("drop table scratch");
    db.exec("create table scratch (a text, b integer)");
    db.exec("insert into scratch values ('新', 7)");
    q->open();
    QCOMPARE(q->textAt(0, 0), QString("新"));
    QCOMPARE(q->textAt(0, 1), QString("7"));

    for (int k = 0; k < 40; ++k) {
        q->setSql(QString("select b from scratch where b <> %1").arg(k + 100));
        q->open();
        QCOMPARE(q->textAt(0, 0), QString("7"));
    }
    if (db.isPostgreSQL()) {
        data::db::Rows kept = data::db::execute(data::db::connect("house"), "select count(*) from pg_prepared_statements", {});
        QVERIFY(kept.next());
        QVERIFY2(kept.value(0).toInt() <= 17, qPrintable(kept.value(0).toString()));
    }
    q->setSql("select * from scratch");
    q->open();
    QCOMPARE(q->textAt(0, 0), QString("新"));
}

void DataSetsTest::keylessRowsKeepTheirPlace()
{
    testing::TestDb db;
    auto count = openTable("count");
    for (int month = 1; month <= 3; ++month) {
        count->append();
        count->setText("交易类型", "买卖");
        count->setValue("年份", 2004);
        count->setValue("月份", month);
        count->setValue("套数", month * 10);
        count->post();
    }
    count->first();
    count->edit();
    count->setValue("套数", 99);
    count->post();
    QCOMPARE(count->position(), 0);
    count->next();
    count->edit();
    count->setValue("套数", 98);
    count->post();
    QCOMPARE(count->position(), 1);

    auto other = openTable("count", "house1");
    QList<int> months, values;
    for (other->first(); !other->eof(); other->next()) {
        months << int(other->integer("月份"));
        values << int(other->integer("套数"));
    }
    QCOMPARE(months, QList<int>({1, 2, 3}));
    QCOMPARE(values, QList<int>({99, 98, 30}));
    // A query of the table shows only the table's columns.
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from count where 年份 = 2004"));
    q->open();
    QCOMPARE(q->columnCount(), 4);
    QCOMPARE(q->textAt(2, 2), QString("3"));
}

void DataSetsTest::nullsSortFirstOnBothEngines()
{
    testing::TestDb db;
    auto h = openTable("house");
    addListing(*h, "乙");
    h->append();
    h->setText("交易类型", "买卖");
    h->setText("数据性质", "1");
    fillFlags(*h);
    h->post(); // no place
    addListing(*h, "甲");

    // Nearest to nothing is the first in the column's order: the row without a place.
    QVERIFY(h->findNearest("地点", ""));
    QCOMPARE(h->integer("中介编号"), 2);
    // After every place: the last in that order.
    QVERIFY(h->findNearest("地点", "龟"));
    QCOMPARE(h->text("地点"), QString("甲")); // U+7532, after 乙 (U+4E59)
    std::unique_ptr<DataSet> q(DataSet::query("house", "select 中介编号 from house order by 地点"));
    q->open();
    QCOMPARE(q->text("中介编号"), QString("2"));
    q->setSql("select 中介编号 from house order by 地点 desc");
    q->open();
    q->last();
    QCOMPARE(q->text("中介编号"), QString("2"));
}

void DataSetsTest::textSortsInCodePointOrder()
{
    // In code point order 中 (U+4E2D) comes before 安 (U+5B89) and 波 (U+6CE2); a Chinese
    // locale puts 安 and 波 first (by their sound).
    testing::TestDb db;
    auto cs = openTable("cs");
    for (const char *title : {"波", "中", "安"}) {
        cs->append();
        cs->setText("标题", title);
        cs->post();
    }
    std::unique_ptr<DataSet> q(DataSet::query("house", "select 标题 from cs order by 标题"));
    q->open();
    QStringList titles;
    for (q->first(); !q->eof(); q->next())
        titles << q->text("标题");
    QCOMPARE(titles, QStringList({"中", "安", "波"}));
    QVERIFY(cs->findNearest("标题", "乙")); // U+4E59: after 中, before 安
    QCOMPARE(cs->text("标题"), QString("安"));
    if (db.isPostgreSQL())
        QCOMPARE(db.scalar("select datcollate from pg_database where datname = current_database()"), QString("C"));
}

namespace {

// 300 listings, more than two pages, whose places, prices and dates repeat and are sometimes
// empty: the place as null or '', the price and the date as null. Returns each listing's values by
// key (1 to 300): the key, place, price, date and the flag 水.
QList<QVariantList> fillSortFixture(const testing::TestDb &db)
{
    const QStringList places = {"", "乙", "甲", "a", "B", "中"};
    QList<QVariantList> rows;
    QStringList values;
    for (int i = 1; i <= 300; ++i) {
        const QVariant place = i % 7 == 0 ? QVariant() : QVariant(places[i % 6]);
        const QVariant price = i % 5 == 0 ? QVariant() : QVariant((i * 37 % 11) * 1.5);
        const QVariant date = i % 4 == 0 ? QVariant() : QVariant(QDate(2004, 1 + i % 12, 1 + i % 3));
        rows << QVariantList{i, place, price, date, false}; // every flag false
        values << QString("(%1,%2,%3,'买卖','1',false,false,false,false,false,false,false,false,false,false,false,false,false,false)")
                      .arg(place.isNull() ? "null" : "'" + place.toString() + "'")
                      .arg(price.isNull() ? "null" : QString::number(price.toDouble()))
                      .arg(date.isNull() ? "null" : "'" + date.toDate().toString(Qt::ISODate) + "'");
    }
    // Numbered 1 to 300 by the engine, in the order given.
    db.exec("insert into house (地点,销售价,登记日期,交易类型,数据性质,水,电,煤气,闭路电视,封阳台,车库,电话,热水器,空调,彩电,冰箱,洗衣机,家具,推荐中介) values "
            + values.join(","));
    return rows;
}

// Ascending: nulls first, then the values (texts by code point), equal values by key; descending
// is the same list reversed.
QStringList sortedKeys(QList<QVariantList> rows, int field, bool descending)
{
    std::sort(rows.begin(), rows.end(), [field](const QVariantList &a, const QVariantList &b) {
        const QVariant &x = a[field], &y = b[field];
        if (x.isNull() != y.isNull())
            return x.isNull();
        if (!x.isNull()) {
            const int c = QVariant::compare(x, y) == QPartialOrdering::Less ? -1 : QVariant::compare(x, y) == QPartialOrdering::Greater ? 1 : 0;
            if (c != 0)
                return c < 0;
        }
        return a[0].toInt() < b[0].toInt();
    });
    QStringList keys;
    for (const QVariantList &r : rows)
        keys << r[0].toString();
    if (descending)
        std::reverse(keys.begin(), keys.end());
    return keys;
}

QStringList keysOf(const DataSet &ds, const QList<int> &rows)
{
    QStringList keys;
    for (int row : rows)
        keys << ds.textAt(row, 0);
    return keys;
}

} // namespace

void DataSetsTest::sortedTablePages_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("descending");
    QTest::newRow("text") << "地点" << 1 << false;
    QTest::newRow("text descending") << "地点" << 1 << true;
    QTest::newRow("number") << "销售价" << 2 << false;
    QTest::newRow("number descending") << "销售价" << 2 << true;
    QTest::newRow("date descending") << "登记日期" << 3 << true;
    QTest::newRow("key descending") << "中介编号" << 0 << true;
    QTest::newRow("flag, all equal") << "水" << 4 << false;
}

void DataSetsTest::sortedTablePages()
{
    QFETCH(QString, column);
    QFETCH(int, field);
    QFETCH(bool, descending);
    testing::TestDb db;
    const QList<QVariantList> rows = fillSortFixture(db);
    const QStringList expected = sortedKeys(rows, field, descending);
    QList<int> all(expected.size()), backwards(expected.size());
    std::iota(all.begin(), all.end(), 0);
    std::reverse_copy(all.begin(), all.end(), backwards.begin());

    // Sorting keeps the current record, found where the order puts it.
    auto h = openTable("house");
    QVERIFY(h->findKey(151));
    h->sortBy(column, descending);
    QCOMPARE(h->sortColumn(), column);
    QCOMPARE(h->integer("中介编号"), 151);
    QCOMPARE(h->position(), expected.indexOf("151"));
    // Read forwards from the first row, crossing pages from one to the next.
    QCOMPARE(keysOf(*h, all), expected);

    // Backwards from the last row, as Ctrl+End and then Page Up read them; then jumps.
    auto back = std::unique_ptr<DataSet>(DataSet::table("house", "house"));
    back->sortBy(column, descending); // chosen before it opens
    back->open();
    QCOMPARE(keysOf(*back, backwards), QStringList(expected.crbegin(), expected.crend()));
    auto jumps = openTable("house", "house");
    jumps->sortBy(column, descending);
    jumps->last();
    QCOMPARE(jumps->text("中介编号"), expected.last());
    QCOMPARE(keysOf(*jumps, {299, 0, 170, 169, 40, 128, 127, 298}),
             QStringList({expected[299], expected[0], expected[170], expected[169], expected[40], expected[128], expected[127], expected[298]}));
    // A lookup lands where the order puts the row; the row after it is its neighbour in that order.
    QVERIFY(jumps->findKey(7));
    QCOMPARE(jumps->position(), expected.indexOf("7"));
    jumps->next();
    const QString after = expected.value(expected.indexOf("7") + 1, "7"); // at the end: stays
    QCOMPARE(jumps->text("中介编号"), after);
    // Found in a cursor that has read nothing yet, the row's whole page reads as the order has it.
    auto found = openTable("house", "house");
    found->sortBy(column, descending);
    QVERIFY(found->findKey(151));
    const int page = found->position() / 128 * 128;
    QList<int> pageRows;
    for (int row = page; row < std::min(page + 128, int(expected.size())); ++row)
        pageRows << row;
    QCOMPARE(keysOf(*found, pageRows), expected.mid(page, pageRows.size()));
    // A search for the rows that meet a condition goes through them in that order, one after
    // another from the current row, and finds none after the last.
    QStringList met;
    for (bool next = found->findWhere("\"中介编号\" % :m = 0", {{"m", 3}}); next; next = found->findWhere("\"中介编号\" % :m = 0", {{"m", 3}}, true))
        met << found->text("中介编号");
    QStringList everyThird;
    std::copy_if(expected.cbegin(), expected.cend(), std::back_inserter(everyThird), [](const QString &key) { return key.toInt() % 3 == 0; });
    QCOMPARE(met, everyThird);
    QCOMPARE(found->text("中介编号"), everyThird.last()); // stays on the last
    QVERIFY(!found->findWhere("\"中介编号\" = :k", {{"k", 100000}}));
    QCOMPARE(found->text("中介编号"), everyThird.last());
    // Writing the rows out follows the order too.
    QStringList written;
    jumps->forEachRow([&written](const QVector<QVariant> &values) {
        written << values[0].toString();
        return true;
    });
    QCOMPARE(written, expected);
    // The own order back: the key's.
    jumps->sortBy(QString());
    QCOMPARE(jumps->sortColumn(), QString());
    QCOMPARE(jumps->text("中介编号"), after);
    QCOMPARE(jumps->position(), after.toInt() - 1);
}

void DataSetsTest::sortedTableEdits()
{
    testing::TestDb db;
    QList<QVariantList> rows = fillSortFixture(db);
    auto h = openTable("house");
    h->sortBy("销售价", true);
    // A changed price moves the row to its new place, and it stays current there.
    QVERIFY(h->findKey(42));
    h->edit();
    h->setText("销售价", "1000");
    h->post();
    rows[41][2] = 1000.0;
    QCOMPARE(h->integer("中介编号"), 42);
    QCOMPARE(h->position(), 0);
    QCOMPARE(keysOf(*h, {0, 1, 2}), sortedKeys(rows, 2, true).mid(0, 3));
    // A new row lands where the order puts it: without a price, among the last when descending
    // (the first of them, having the highest key).
    const qint64 added = addListing(*h, "新");
    rows << QVariantList{added, "新", QVariant(), QVariant(), false};
    QCOMPARE(h->integer("中介编号"), added);
    QCOMPARE(h->position(), 240);
    QCOMPARE(sortedKeys(rows, 2, true).indexOf(QString::number(added)), 240);
    QCOMPARE(h->recordCount(), 301);
    // Deleting takes the row out of the order; the next in that order becomes current.
    QVERIFY(h->findKey(43));
    const QStringList before = sortedKeys(rows, 2, true);
    const int at = h->position();
    h->remove();
    rows.removeAt(42);
    QCOMPARE(h->text("中介编号"), before.value(at + 1));
    QCOMPARE(keysOf(*h, {0, 150, 299}), QStringList({sortedKeys(rows, 2, true)[0], sortedKeys(rows, 2, true)[150], sortedKeys(rows, 2, true)[299]}));
    // Another cursor of the table keeps its own order, and the lookups still find by value.
    auto other = openTable("house", "house");
    QCOMPARE(other->text("中介编号"), QString("1"));
    QVERIFY(h->findNearest("地点", "甲"));
    QCOMPARE(h->text("地点"), QString("甲"));
}

void DataSetsTest::sortedQueries()
{
    testing::TestDb db;
    const QList<QVariantList> rows = fillSortFixture(db);
    // A query of one table: sorted on the engine, its own order replaced; the current record
    // stays current by its key.
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house where 交易类型 = :t order by 登记日期"));
    q->bindText("t", "买卖");
    q->open();
    q->moveTo(200);
    const QString current = q->text("中介编号");
    q->sortBy("地点");
    QCOMPARE(q->text("中介编号"), current);
    const QStringList expected = sortedKeys(rows, 1, false);
    QCOMPARE(q->position(), expected.indexOf(current));
    QCOMPARE(keysOf(*q, {0, 1, 150, 299}), QStringList({expected[0], expected[1], expected[150], expected[299]}));
    // Its last pages are read from the end, in the same order.
    q->sortBy("销售价", true);
    const QStringList byPrice = sortedKeys(rows, 2, true);
    QCOMPARE(keysOf(*q, {299, 256, 255, 200, 127, 0}),
             QStringList({byPrice[299], byPrice[256], byPrice[255], byPrice[200], byPrice[127], byPrice[0]}));
    q->sortBy("地点");
    // The choice holds for the next statement that has the column.
    q->setSql("select 中介编号, 地点 from house where 中介编号 > :n");
    q->bindInteger("n", 200);
    q->open();
    QCOMPARE(q->sortColumn(), QString("地点"));
    QStringList above;
    for (const QString &k : expected)
        if (k.toInt() > 200)
            above << k;
    QCOMPARE(keysOf(*q, {0, 1, 99}), QStringList({above[0], above[1], above[99]}));
    // A grouped statement is sorted as a whole, nulls first on both engines.
    q->setSql("select 地点, count(*) as n from house group by 地点");
    q->open();
    QCOMPARE(q->sortColumn(), QString("地点"));
    QStringList places;
    for (q->first(); !q->eof(); q->next())
        places << (q->isNull("地点") ? QString("null") : "'" + q->text("地点") + "'");
    QCOMPARE(places, QStringList({"null", "''", "'B'", "'a'", "'中'", "'乙'", "'甲'"}));
    q->sortBy("n", true);
    QCOMPARE(q->textAt(0, 1).toInt() >= q->textAt(6, 1).toInt(), true);
    // A column the result lacks leaves the statement's own order.
    q->setSql("select 中介编号 from house order by 中介编号 desc");
    q->open();
    QCOMPARE(q->sortColumn(), QString());
    QCOMPARE(q->text("中介编号"), QString("300"));
}

void DataSetsTest::refusedRowLeavesTheTransaction()
{
    // A row the database refuses, in the middle of a longer transaction (an import's batch):
    // the rows before and after it are stored when the transaction commits, on both engines.
    testing::TestDb db;
    if (db.isPostgreSQL())
        db.exec("alter table house add constraint refused check (地点 <> '拒收')");
    else
        db.exec("create trigger refused before insert on house when new.地点 = '拒收' "
                "begin select raise(abort, 'refused'); end");
    data::db::disconnectAll();
    auto h = openTable("house");
    {
        data::Transaction tx("house");
        addListing(*h, "甲");
        QVERIFY_THROWS_EXCEPTION(DataError, addListing(*h, "拒收"));
        addListing(*h, "乙");
        tx.commit();
    }
    QCOMPARE(db.scalar("select count(*) from house"), QString("2"));
    QCOMPARE(h->recordCount(), 2);
    h->last();
    QCOMPARE(h->text("地点"), QString("乙"));
}

void DataSetsTest::failedCommitIsAnError()
{
    testing::TestDb db;
    if (!db.isPostgreSQL())
        QSKIP("the embedded engine keeps a transaction after a failed statement");
    auto h = openTable("house");
    data::Transaction tx("house");
    addListing(*h, "甲");
    QVERIFY_THROWS_EXCEPTION(data::DatabaseError, data::db::execute(data::db::connect("house"), "select no_such_column from house", {}));
    QVERIFY_THROWS_EXCEPTION(data::DatabaseError, tx.commit());
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
}

QTEST_GUILESS_MAIN(DataSetsTest)
#include "tst_datasets.moc"
