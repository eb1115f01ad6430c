// Recording a deal without windows: the contract and deal rows as a second connection reads
// them, the one transaction around contract, deal and statistics, rental deals, and the
// statistics rebuild from the deals table.

#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "deals/dealrecording.h"
#include "deals/dealstatistics.h"
#include "support/agencydb.h"
#include "support/testdb.h"

#include <QProcess>
#include <QtTest>
#include <memory>

using data::DataSet;

namespace {

using Values = QList<std::pair<const char16_t *, QString>>;

// A listing with every kind of column filled (text, float, small integer, flag, date) and the
// deletion date and rent left empty.
Values saleListing()
{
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

Values rentalListing()
{
    return {{u"地点", QStringLiteral("翠苑小区")}, {u"建筑面积", QStringLiteral("60")}, {u"层次", QStringLiteral("5")},
            {u"交易类型", QStringLiteral("租赁")}, {u"房型", QStringLiteral("211")}, {u"月租金", QStringLiteral("1500")},
            {u"数据性质", QStringLiteral("2")}};
}

// Stores a listing through a connection of its own; the 14 flags alternate. Returns its number.
int seedListing(const Values &values)
{
    std::unique_ptr<DataSet> house(DataSet::table(QStringLiteral("seed"), QStringLiteral("house")));
    house->open();
    house->append();
    bool flag = true;
    for (const data::schema::Column *c : data::schema::listingFields())
        if (c->type == data::schema::Type::Boolean) {
            house->setBool(c->name, flag);
            flag = !flag;
        }
    for (const auto &[column, text] : values)
        house->setText(QString::fromUtf16(column), text);
    house->post();
    house->last();
    return int(house->integer(QStringLiteral("中介编号")));
}

QStringList boxTexts(int count, const QString &prefix)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts << (i % 5 == 0 ? QString() : QStringLiteral("%1%2").arg(prefix).arg(i)); // every fifth box left empty
    return texts;
}

// The module with `inputtable` on the listing.
struct Office {
    explicit Office(int listing)
    {
        if (!module.inputtable->findKey(listing))
            qFatal("listing %d not found", listing);
    }
    deals::DealTables sale() { return {module.inputtable, module.buyTable, module.bargaintable}; }
    data::TDataModule2 module;
};

// The six tables' rows as "table|type|year|category|value" lines, sorted.
QStringList statisticsRows()
{
    QStringList rows;
    for (const QString &t : deals::statisticsTables()) {
        std::unique_ptr<DataSet> ds(DataSet::table(QStringLiteral("check-stats"), t));
        ds->open();
        for (ds->first(); !ds->eof(); ds->next()) {
            rows << QStringList{t, ds->text(0), ds->text(1), ds->text(2), ds->text(3)}.join(u'|');
            if (ds->atLast())
                break;
        }
    }
    rows.sort();
    return rows;
}

void addStatisticsRow(const testing::TestDb &db, const QString &table, const QString &type, int year, const QString &category,
                      const QString &value)
{
    const data::schema::Table &t = data::schema::table(table);
    db.exec(QStringLiteral("INSERT INTO \"%1\" VALUES ('%2', %3, %4, %5)")
                .arg(table, type).arg(year)
                .arg(t.columns.at(2).type == data::schema::Type::Text ? QStringLiteral("'%1'").arg(category) : category, value));
}

// Makes the next insert into `bargain` fail inside the engine.
void failDealInserts(const testing::TestDb &db)
{
    if (db.isPostgreSQL()) {
        db.exec(QStringLiteral("CREATE FUNCTION refuse_deal() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'injected failure'; END $$ LANGUAGE plpgsql"));
        db.exec(QStringLiteral("CREATE TRIGGER refuse_deal BEFORE INSERT ON bargain FOR EACH ROW EXECUTE FUNCTION refuse_deal()"));
    } else {
        db.exec(QStringLiteral("CREATE TRIGGER refuse_deal BEFORE INSERT ON bargain BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
    }
}

const QDate kDay(2024, 5, 17);

} // namespace

class DealRecordingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
};

void DealRecordingTest::storesContractAndDealCopyingTheListing()
{
    testing::TestDb db;
    const int listing = seedListing(saleListing());
    const QString houseBefore = db.scalar(QStringLiteral("SELECT COUNT(*) FROM house"));
    Office office(listing);

    const int number = deals::recordDeal(office.sale(), boxTexts(36, QStringLiteral("框")), kDay);

    // The contract: `no` and the 36 texts, in order; empty boxes empty.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT no FROM buy")), QString::number(listing));
    for (int i = 1; i <= 36; ++i) {
        const QString stored = db.scalar(QStringLiteral("SELECT COALESCE(\"%1\", '') FROM buy").arg(i));
        QCOMPARE(stored, i % 5 == 0 ? QString() : QStringLiteral("框%1").arg(i));
    }

    // The deal: number, listing number as text, the day, buyer columns empty.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain")), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"成交编号\" FROM bargain")), QString::number(number));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"中介编号\" FROM bargain")), QString::number(listing));
    std::unique_ptr<DataSet> deal(DataSet::table(QStringLiteral("check"), QStringLiteral("bargain")));
    deal->open();
    QCOMPARE(deal->date(QStringLiteral("成交日期")), kDay);
    for (const char16_t *buyer : {u"买方姓名", u"买方电话", u"买方BP机", u"买方Email", u"买方住址"})
        QVERIFY2(deal->isNull(QString::fromUtf16(buyer)), qPrintable(QString::fromUtf16(buyer)));

    // Every listing column copied value for value, with its stored type.
    QStringList same;
    for (const data::schema::DealCopy &c : data::schema::dealCopy()) {
        const QString h = QStringLiteral("h.\"%1\"").arg(c.listing->name), b = QStringLiteral("b.\"%1\"").arg(c.deal->name);
        same << (db.isPostgreSQL() ? QStringLiteral("%1 IS NOT DISTINCT FROM %2").arg(h, b)
                                   : QStringLiteral("%1 IS %2 AND typeof(%1) = typeof(%2)").arg(h, b));
    }
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM house h JOIN bargain b ON b.\"中介编号\" = CAST(h.\"中介编号\" AS VARCHAR(10)) WHERE ")
                       + same.join(QStringLiteral(" AND "))),
             QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"Email\" FROM bargain")), QStringLiteral("wang@example.com"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"销售价\" FROM bargain")).toDouble(), 120.5);

    // The listing stays; the deal table is reopened on the new deal.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM house")), houseBefore);
    QCOMPARE(office.module.inputtable->integer(QStringLiteral("中介编号")), listing);
    QVERIFY(office.module.bargaintable->isOpen());
    QCOMPARE(office.module.bargaintable->recordCount(), 1);
    QCOMPARE(office.module.bargaintable->integer(QStringLiteral("成交编号")), number);
}

void DealRecordingTest::secondRecordingIsASecondDeal()
{
    testing::TestDb db;
    Office office(seedListing(saleListing()));
    const int first = deals::recordDeal(office.sale(), boxTexts(36, QStringLiteral("甲")), kDay);
    const int second = deals::recordDeal(office.sale(), boxTexts(36, QStringLiteral("甲")), kDay);
    QVERIFY(second > first);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")), QStringLiteral("2"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(DISTINCT \"成交日期\") FROM bargain")), QStringLiteral("1"));
    QCOMPARE(office.module.bargaintable->recordCount(), 2);
    QCOMPARE(office.module.bargaintable->integer(QStringLiteral("成交编号")), second);
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"套数\" FROM \"count\" WHERE \"年份\" = 2024 AND \"月份\" = 5")), QStringLiteral("2"));
}

void DealRecordingTest::failedDealInsertStoresNothing()
{
    testing::TestDb db;
    Office office(seedListing(saleListing()));
    deals::recordDeal(office.sale(), boxTexts(36, QStringLiteral("甲")), kDay);
    const QStringList statisticsBefore = statisticsRows();
    failDealInserts(db);

    try {
        deals::recordDeal(office.sale(), boxTexts(36, QStringLiteral("乙")), kDay);
        QFAIL("the deal was stored");
    } catch (const common::DataError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("injected failure")), qPrintable(e.message()));
    }
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM bargain")), QStringLiteral("1"));
    QCOMPARE(statisticsRows(), statisticsBefore);
    // The data sets count what is stored, not what was rolled back.
    QCoreApplication::processEvents();
    QCOMPARE(office.module.buyTable->recordCount(), 1);
    QCOMPARE(office.module.bargaintable->recordCount(), 1);
    QCOMPARE(office.module.buyTable->state(), DataSet::State::Browse);
}

// The listing dealt is the one the tables name, as the database holds it, wherever the cursor of
// the listings stands; a listing deleted meanwhile gets no deal and no contract.
void DealRecordingTest::dealIsForTheListingNumbered()
{
    testing::TestDb db;
    const int sold = seedListing(saleListing());
    const int other = seedListing(rentalListing());
    Office office(other);
    deals::DealTables tables = office.sale();
    tables.listing = sold;
    deals::recordDeal(tables, boxTexts(36, QStringLiteral("甲")), kDay);
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"中介编号\" || \"地点\" || \"交易类型\" FROM bargain")),
             QStringLiteral("%1阳光新村买卖").arg(sold));
    QCOMPARE(db.scalar(QStringLiteral("SELECT no FROM buy")), QString::number(sold));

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
    std::unique_ptr<DataSet> hire(DataSet::table(data::TDataModule2::connectionName, QStringLiteral("hire")));
    hire->open();

    deals::recordDeal({office.module.inputtable, hire.get(), office.module.bargaintable}, boxTexts(47, QStringLiteral("租")), kDay);

    QCOMPARE(db.scalar(QStringLiteral("SELECT no FROM hire")), QString::number(listing));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"1\" FROM hire")), QStringLiteral("租1"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"47\" FROM hire")), QStringLiteral("租47"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM buy")), QStringLiteral("0"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"交易类型\" FROM bargain")), QStringLiteral("租赁"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"金额\" FROM money1 WHERE \"交易类型\" = '租赁'")).toDouble(), 1500.0);
}

void DealRecordingTest::statisticsFollowTheDeal()
{
    testing::TestDb db;
    // An existing row of the month gains; rows of another year or trade type stay as they are.
    addStatisticsRow(db, QStringLiteral("count"), QStringLiteral("买卖"), 2024, QStringLiteral("5"), QStringLiteral("4"));
    addStatisticsRow(db, QStringLiteral("count"), QStringLiteral("买卖"), 2023, QStringLiteral("5"), QStringLiteral("7"));
    addStatisticsRow(db, QStringLiteral("count"), QStringLiteral("租赁"), 2024, QStringLiteral("5"), QStringLiteral("9"));
    addStatisticsRow(db, QStringLiteral("money1"), QStringLiteral("买卖"), 2024, QStringLiteral("5"), QStringLiteral("10.5"));
    Office office(seedListing(saleListing()));

    deals::recordDeal(office.sale(), boxTexts(36, QString()), kDay);

    const QStringList expected = {
        QStringLiteral("area|买卖|2024|5|85.5"),   QStringLiteral("count|买卖|2023|5|7"),  QStringLiteral("count|买卖|2024|5|5"),
        QStringLiteral("count|租赁|2024|5|9"),     QStringLiteral("floor|买卖|2024|3|1"), QStringLiteral("model|买卖|2024|321|1"),
        QStringLiteral("money1|买卖|2024|5|131"),  QStringLiteral("place|买卖|2024|阳光新村|1"),
    };
    QCOMPARE(statisticsRows(), expected);
    // The module's statistics tables follow.
    QCoreApplication::processEvents();
    QCOMPARE(office.module.placeTable->recordCount(), 1);
}

void DealRecordingTest::emptyValuesAddNothing()
{
    testing::TestDb db;
    // No price, area, layout, storey or place: only the deal count grows.
    Office office(seedListing({{u"交易类型", QStringLiteral("买卖")}}));
    deals::recordDeal(office.sale(), boxTexts(36, QString()), kDay);
    QCOMPARE(statisticsRows(), QStringList{QStringLiteral("count|买卖|2024|5|1")});
}

void DealRecordingTest::rebuildMatchesRecordingAndKeepsOtherYears()
{
    testing::TestDb db;
    addStatisticsRow(db, QStringLiteral("count"), QStringLiteral("买卖"), 2002, QStringLiteral("1"), QStringLiteral("12"));
    Office sale(seedListing(saleListing()));
    deals::recordDeal(sale.sale(), boxTexts(36, QString()), kDay);
    deals::recordDeal(sale.sale(), boxTexts(36, QString()), QDate(2025, 1, 3));
    const int rental = seedListing(rentalListing());
    QVERIFY(sale.module.inputtable->findKey(rental));
    deals::recordDeal(sale.sale(), boxTexts(36, QString()), kDay);
    const QStringList recorded = statisticsRows();

    // An office edited its tables by hand; the rebuild puts back what the deals say.
    db.exec(QStringLiteral("UPDATE \"count\" SET \"套数\" = 99 WHERE \"年份\" = 2024"));
    db.exec(QStringLiteral("DELETE FROM place"));
    const deals::RebuildSummary summary = deals::rebuildStatistics(QStringLiteral("rebuild"));
    QCOMPARE(summary.years, (QList<int>{2024, 2025}));
    QCOMPARE(summary.deals, 3);
    QCOMPARE(statisticsRows(), recorded);
    QCOMPARE(summary.rows, int(recorded.size()) - 1); // all but the 2002 row
    QVERIFY(statisticsRows().contains(QStringLiteral("count|买卖|2002|1|12")));
    QCOMPARE(summary.line(), QStringLiteral("已按 3 条成交记录重算 2024、2025 年的统计，写入 %1 行").arg(summary.rows));
}

void DealRecordingTest::rebuildOfOneYear()
{
    testing::TestDb db;
    Office office(seedListing(saleListing()));
    deals::recordDeal(office.sale(), boxTexts(36, QString()), kDay);
    deals::recordDeal(office.sale(), boxTexts(36, QString()), QDate(2025, 1, 3));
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
    deals::recordDeal(office.sale(), boxTexts(36, QString()), QDate(2025, 1, 3));
    db.exec(QStringLiteral("UPDATE \"count\" SET \"套数\" = 99"));
    const auto agencydb = [](const QStringList &args) {
        const testing::Run r = testing::runAgencydb(args);
        return std::pair{r.code, r.out + r.err};
    };
    const auto [code, output] = agencydb({QStringLiteral("stats"), QStringLiteral("rebuild"), QStringLiteral("--year"), QStringLiteral("2025")});
    QCOMPARE(code, 0);
    QVERIFY2(output.contains(QStringLiteral("2025")), qPrintable(output));
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"套数\" FROM \"count\" WHERE \"年份\" = 2025")), QStringLiteral("1"));
    QCOMPARE(agencydb({QStringLiteral("stats"), QStringLiteral("rebuild"), QStringLiteral("--year"), QStringLiteral("两千")}).first, 1);
}

QTEST_GUILESS_MAIN(DealRecordingTest)
#include "tst_dealrecording.moc"
