// The data layer: column conversions and widths, required columns, editing, key lookups, paging
// over a table larger than a page, query parameters and visibility across connections.

#include "data/database.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/setup.h"
#include "support/testdb.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

using data::DataSet;
using common::DataError;

namespace {

const QStringList kFlags = {"水", "电", "煤气", "闭路电视", "封阳台", "车库", "电话", "热水器", "空调", "彩电", "冰箱", "洗衣机", "家具", "推荐中介"};

void fillFlags(DataSet &h, bool value = false)
{
    for (const QString &f : kFlags)
        h.setBool(f, value);
}

// Appends a listing with the given place and trade type; returns its number.
qint64 addListing(DataSet &h, const QString &place, const QString &trade = "买卖", const QString &nature = "1")
{
    h.append();
    h.setText("地点", place);
    h.setText("交易类型", trade);
    h.setText("数据性质", nature);
    fillFlags(h);
    h.post();
    return h.integer("中介编号");
}

std::unique_ptr<DataSet> openTable(const QString &table, const QString &conn = "house")
{
    std::unique_ptr<DataSet> ds(DataSet::table(conn, table));
    ds->open();
    return ds;
}

} // namespace

class DataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void conversions_data();
    void conversions();
    void displayForms();
    void nullReads();
    void widthsCountGbkBytes();
    void requiredColumnsAndDiscardedRow();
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
    void editOfRowDeletedElsewhere();
    void suspendedViewsGetOneReset();
    void dataModuleOpens();
    void initRefusesExistingDatabase();
    void demoDataIsLivedIn();
};

void DataTest::conversions_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected"); // invalid: a conversion error

    QTest::newRow("empty text is null") << "建筑面积" << "" << QVariant(QVariant::fromValue(nullptr));
    QTest::newRow("decimal") << "建筑面积" << "85.5" << QVariant(85.5);
    QTest::newRow("whole decimal") << "销售价" << "120" << QVariant(120.0);
    QTest::newRow("lone point") << "建筑面积" << "." << QVariant();
    QTest::newRow("decimal comma") << "建筑面积" << "85,5" << QVariant();
    QTest::newRow("letters in number") << "月租金" << "12a" << QVariant();
    QTest::newRow("small int") << "层次" << "7" << QVariant(qint64(7));
    QTest::newRow("small int low edge") << "层次" << "-32768" << QVariant(qint64(-32768));
    QTest::newRow("small int overflow") << "楼高" << "32768" << QVariant();
    QTest::newRow("small int decimal") << "层次" << "1.5" << QVariant();
    QTest::newRow("bool True") << "水" << "True" << QVariant(true);
    QTest::newRow("bool lower case") << "水" << "false" << QVariant(false);
    QTest::newRow("bool leading part") << "电" << "F" << QVariant(false);
    QTest::newRow("bool other") << "电" << "yes" << QVariant();
    QTest::newRow("short date") << "登记日期" << "2004/3/7" << QVariant(QDate(2004, 3, 7));
    QTest::newRow("iso date") << "登记日期" << "2004-03-07" << QVariant(QDate(2004, 3, 7));
    QTest::newRow("impossible date") << "登记日期" << "2004/2/30" << QVariant();
    QTest::newRow("time is no date") << "登记日期" << "12:00" << QVariant();
    QTest::newRow("text as typed") << "地点" << " 阳光 新村 " << QVariant(QString(" 阳光 新村 "));
}

void DataTest::conversions()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    const data::schema::Column &c = *data::schema::table("house").column(column);
    if (!expected.isValid()) {
        try {
            DataSet::convert(c, text);
            QFAIL("conversion should fail");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(text) && e.message().contains(column), qPrintable(e.message()));
        }
        return;
    }
    const QVariant v = DataSet::convert(c, text);
    if (expected.typeId() == QMetaType::Nullptr)
        QVERIFY(v.isNull());
    else
        QCOMPARE(v, expected);
}

void DataTest::displayForms()
{
    testing::TestDb db;
    auto h = openTable("house");
    h->append();
    h->setText("建筑面积", "85.50");
    h->setText("使用面积", "120");
    h->setText("销售价", "0.1");
    h->setText("层次", "-3");
    h->setText("登记日期", "2004-03-07");
    fillFlags(*h, true);
    h->setBool("电", false);
    h->post();
    QCOMPARE(h->text("建筑面积"), QString("85.5"));
    QCOMPARE(h->text("使用面积"), QString("120"));
    QCOMPARE(h->text("销售价"), QString("0.1"));
    QCOMPARE(h->text("层次"), QString("-3"));
    QCOMPARE(h->text("登记日期"), QString("2004/3/7"));
    QCOMPARE(h->text("水"), QString("True"));
    QCOMPARE(h->text("电"), QString("False"));
    // Stored as a date without time, in ISO form, so dates compare as dates in SQL.
    QCOMPARE(db.scalar("select 登记日期 from house"), QString("2004-03-07"));
}

void DataTest::nullReads()
{
    testing::TestDb db;
    auto h = openTable("house");
    addListing(*h, QString());
    QCOMPARE(h->text("地点"), QString());
    QCOMPARE(h->integer("层次"), qint64(0));
    QCOMPARE(h->number("销售价"), 0.0);
    QCOMPARE(h->boolean("删除日期"), false);
    QVERIFY(!h->date("删除日期").isValid());
    QVERIFY(h->isNull("地点"));
    QCOMPARE(db.scalar("select 地点 from house"), QString("<null>"));
}

void DataTest::widthsCountGbkBytes()
{
    testing::TestDb db;
    auto h = openTable("house");
    h->append();
    h->setText("地区", "一二三四五六七八九十"); // 20 bytes: fits
    h->setText("数据性质", "ab12");          // 4 bytes: fits
    QCOMPARE(h->text("地区"), QString("一二三四五六七八九十"));
    try {
        h->setText("地区", "一二三四五六七八九十a");
        QFAIL("21 bytes should not fit 地区");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("21") && e.message().contains("地区"), qPrintable(e.message()));
    }
    QCOMPARE(h->state(), DataSet::State::Browse); // the refused row is discarded

    h->append();
    try {
        h->setText("备注说明", QString::fromUtf8("很好😀"));
        QFAIL("text GBK cannot encode should be refused");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("GBK"), qPrintable(e.message()));
    }
    QCOMPARE(h->recordCount(), 0);
}

void DataTest::requiredColumnsAndDiscardedRow()
{
    testing::TestDb db;
    auto h = openTable("house");
    h->append();
    h->setText("地点", "阳光新村");
    fillFlags(*h);
    h->clearValue("车库");
    try {
        h->post();
        QFAIL("post without 车库 should fail");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("车库"), qPrintable(e.message()));
    }
    QCOMPARE(h->state(), DataSet::State::Browse);
    QCOMPARE(h->recordCount(), 0);
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
    // The next row starts clean: nothing of the refused one is carried over.
    h->append();
    QVERIFY(h->isNull("地点"));
}

void DataTest::appendEditDelete()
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

void DataTest::editOnEmptyStartsRow()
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

void DataTest::findByKey()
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

void DataTest::findByKeyRejectsText()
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

void DataTest::findOnIndexes()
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

void DataTest::pagingMatchesTheTable()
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
}

void DataTest::queryParameters()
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

void DataTest::forEachRowReadsInOnePass()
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

void DataTest::queryIsReadOnly()
{
    testing::TestDb db;
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house"));
    q->open();
    QVERIFY_THROWS_EXCEPTION(DataError, q->append());
    QVERIFY_THROWS_EXCEPTION(DataError, q->edit());
}

void DataTest::crossConnectionVisibility()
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

void DataTest::editOfRowDeletedElsewhere()
{
    testing::TestDb db;
    auto h = openTable("house");
    addListing(*h, "甲");
    db.exec("delete from house");
    h->edit();
    h->setText("地点", "乙");
    QVERIFY_THROWS_EXCEPTION(DataError, h->post());
    QCOMPARE(h->state(), DataSet::State::Browse);
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
}

void DataTest::suspendedViewsGetOneReset()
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

void DataTest::dataModuleOpens()
{
    testing::TestDb db;
    data::TDataModule2 module;
    QVERIFY(module.inputtable->isOpen());
    QVERIFY(module.printdetail->isOpen());
    QVERIFY(!module.housequery1->isOpen());
    QCOMPARE(module.changeusertable->recordCount(), 2);
    QCOMPARE(module.printdetail->columnCount(), 14);
    QCOMPARE(module.bargaintable->columnCount(), 52);
    QCOMPARE(module.buyTable->columnCount(), 37);
    QCOMPARE(module.bargaintable->column(18).name, QString("Email"));
}

void DataTest::initRefusesExistingDatabase()
{
    testing::TestDb db;
    try {
        data::setup::initialize("x", "y");
        QFAIL("init on an initialised database should fail");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("已经有数据表"), qPrintable(e.message()));
    }
    // The stored passwords are in hash form and unchanged.
    QVERIFY(db.scalar("select password from password where operator='系统管理员'").startsWith("$argon2id$"));

    testing::TestDb fresh(false);
    QVERIFY_THROWS_EXCEPTION(DataError, data::db::connect("house")); // the program never creates it
    QVERIFY(!QFile::exists(fresh.path()));
}

void DataTest::demoDataIsLivedIn()
{
    testing::TestDb db;
    const auto counts = data::setup::addDemoData(60);
    QCOMPARE(counts.listings, 60);
    QVERIFY(counts.deals > 0);
    for (const char *nature : {"0", "1", "2"})
        QVERIFY(db.scalar(QString("select count(*) from house where 数据性质='%1'").arg(nature)).toInt() > 0);
    QCOMPARE(db.scalar("select count(*) from house where 数据性质='0' and 地区 is not null"), QString("0"));
    QVERIFY(db.scalar("select count(*) from count where 年份=2002 and 交易类型='买卖'").toInt() == 12);
    QCOMPARE(db.scalar("select count(*) from buy"), db.scalar("select count(*) from bargain"));
    QVERIFY(db.scalar("select count(*) from zc").toInt() > 0);
}

QTEST_GUILESS_MAIN(DataTest)
#include "tst_data.moc"
