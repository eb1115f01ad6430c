// The data layer's columns: conversions to and from each type, display forms, nulls, widths
// counted in GB18030 bytes, required columns, and statements and values reaching the engine as written.

#include "data/appender.h"
#include "datafixture.h"

#include <QtTest>

class DataConversionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void conversions_data();
    void conversions();
    void displayForms();
    void nullReads();
    void widthsCountGb18030Bytes();
    void requiredColumnsAndDiscardedRow();
    void statementReachesTheEngineAsWritten();
    void valuesTravelApartFromTheStatement();
};

void DataConversionsTest::conversions_data()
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

void DataConversionsTest::conversions()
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

void DataConversionsTest::displayForms()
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

void DataConversionsTest::nullReads()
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

void DataConversionsTest::widthsCountGb18030Bytes()
{
    testing::TestDb db;
    auto h = openTable("house");
    h->append();
    h->setText("地区", "一二三四五六七八九十"); // 20 bytes: fits
    h->setText("数据性质", "ab12");          // 4 bytes: fits
    QCOMPARE(h->text("地区"), QString("一二三四五六七八九十"));
    h->setText("地区", "𠀀𠀀一二三四五六"); // 20 bytes: a character beyond GBK counts four
    QCOMPARE(h->text("地区"), QString("𠀀𠀀一二三四五六"));
    for (const QString &wide : {QString("一二三四五六七八九十a"), QString("𠀀𠀀𠀀𠀀𠀀a")}) {
        if (h->state() == DataSet::State::Browse)
            h->append();
        try {
            h->setText("地区", wide);
            QFAIL("21 bytes should not fit 地区");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains("21") && e.message().contains("地区"), qPrintable(e.message()));
        }
        QCOMPARE(h->state(), DataSet::State::Browse); // the refused row is discarded
    }

    h->append();
    try {
        h->setText("备注说明", QString::fromUtf8("很好") + QChar(0xD83D));
        QFAIL("a lone surrogate should be refused");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("GBK"), qPrintable(e.message()));
    }
    QCOMPARE(h->recordCount(), 0);
}

void DataConversionsTest::requiredColumnsAndDiscardedRow()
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

void DataConversionsTest::statementReachesTheEngineAsWritten()
{
    testing::TestDb db;
    auto h = openTable("house");
    addListing(*h, "2号楼");
    addListing(*h, "1号楼");
    addListing(*h, "12栋");
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house where 地点 like '%2%' and 地点 <> '%1'"));
    q->open();
    QCOMPARE(q->recordCount(), 2);
    QCOMPARE(q->text("地点"), QString("2号楼"));
    q->last();
    QCOMPARE(q->text("地点"), QString("12栋"));
}

// A stored value never becomes part of a statement's text: text that SQL would read as
// statements of its own arrives as written, and a NUL, which would cut such a text short and
// which neither engine keeps in a text, is refused with its column's name.
void DataConversionsTest::valuesTravelApartFromTheStatement()
{
    testing::TestDb db;
    auto h = openTable("house");
    const QString odd = QStringLiteral("');drop table house;--\\' $1 ? :n");
    addListing(*h, odd);
    h->edit();
    h->setText("备注说明", odd);
    h->post();
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
    QCOMPARE(db.scalar("select 地点 from house"), odd);
    QCOMPARE(db.scalar("select 备注说明 from house"), odd);
    // And as the value a query is asked for, in its pages and in a pass over all its rows.
    std::unique_ptr<DataSet> q(DataSet::query("house", "select 地点 from house where 备注说明 = :p"));
    q->bindText("p", odd);
    q->open();
    QCOMPARE(q->recordCount(), 1);
    QCOMPARE(q->text("地点"), odd);
    QStringList places;
    q->forEachRow([&places](const QVector<QVariant> &values) {
        places << values[0].toString();
        return true;
    });
    QCOMPARE(places, QStringList{odd});

    const QString nul = QStringLiteral("近") + QChar(0) + QStringLiteral("地铁");
    for (const auto &[column, text] : {std::pair{QString("备注说明"), nul}, std::pair{QString("层次"), QString("1") + QChar(0) + "abc"}}) {
        h->edit();
        try {
            h->setValue(column, text);
            h->post();
            QFAIL(qPrintable(column + " should refuse a NUL"));
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains("NUL") && e.message().contains(column), qPrintable(e.message()));
        }
        if (h->state() != DataSet::State::Browse)
            h->cancel();
    }
    // Rows given in their stored forms, as an import gives them, reach the same refusal.
    data::RowBlock rows(h->columnCount());
    rows.addRow();
    for (int i = 0; i < h->columnCount(); ++i)
        if (h->column(i).required)
            rows.setBoolean(i, false);
    rows.setText(h->columnIndex("地点"), nul);
    data::TableAppender appender(h->connectionName(), "house");
    QVERIFY_THROWS_EXCEPTION(DataError, appender.append(rows));
    h->showAppended(appender.finish(), appender.lastId());
    QCOMPARE(db.scalar("select count(*) from house where 备注说明 <> 地点 or 层次 is not null"), QString("0"));
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
}

QTEST_GUILESS_MAIN(DataConversionsTest)
#include "tst_conversions.moc"
