// The statement trace of a connection: every statement the data layer sends, whichever way it
// sends it, told once with its values written in as literals, so that the same text run alone
// gives the same rows; and nothing once the trace ends. Once per engine.

#include "data/database.h"
#include "support/testdb.h"

#include <QtTest>

namespace {

const QString kConnection = QStringLiteral("traced");
// A value of each kind that a literal must carry: a text with a quote, a number, a date.
const QString kSelect = QStringLiteral("SELECT \"中介编号\" FROM house WHERE \"地点\" = ? AND \"建筑面积\" > ? AND \"登记日期\" = ?");
const QVariantList kValues = {QStringLiteral("王's 阳光新村"), 80.5, QDate(2004, 3, 7)};

// The ways the data layer sends a statement: each engine sends them differently.
enum class Way { Execute, PageRead, RowByRow, Prepared };

qint64 firstKey(data::db::Rows rows)
{
    return rows.next() ? rows.value(0).toLongLong() : -1;
}

// Stores a listing of the place, area and day (its flags all off); its number.
qint64 addListing(const data::db::Connection &db, const QVariantList &placeAreaDay)
{
    QString flags, zeros;
    for (const char16_t *f : {u"水", u"电", u"煤气", u"闭路电视", u"封阳台", u"车库", u"电话", u"热水器", u"空调", u"彩电", u"冰箱",
                              u"洗衣机", u"家具", u"推荐中介"}) {
        flags += QStringLiteral(", \"%1\"").arg(QString::fromUtf16(f));
        zeros += QStringLiteral(", FALSE");
    }
    return firstKey(data::db::execute(db,
                                      QStringLiteral("INSERT INTO house (\"地点\", \"建筑面积\", \"登记日期\", \"交易类型\"%1) "
                                                     "VALUES (?, ?, ?, '买卖'%2) RETURNING \"中介编号\"")
                                          .arg(flags, zeros),
                                      placeAreaDay));
}

} // namespace

class StatementTraceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); }
    void tracedStatementRunsTheSame_data();
    void tracedStatementRunsTheSame();
    void oneStatementOnceUntilTheTraceEnds();
};

void StatementTraceTest::tracedStatementRunsTheSame_data()
{
    QTest::addColumn<Way>("way");
    QTest::newRow("execute") << Way::Execute;
    QTest::newRow("a page read") << Way::PageRead;
    QTest::newRow("row by row") << Way::RowByRow;
    QTest::newRow("a prepared statement") << Way::Prepared;
}

void StatementTraceTest::tracedStatementRunsTheSame()
{
    QFETCH(Way, way);
    testing::TestDb test;
    const data::db::Connection db = data::db::connect(kConnection);
    const qint64 key = addListing(db, {kValues[0], 88.5, kValues[2]});
    QVERIFY(key > 0);

    QStringList traced;
    data::db::setStatementTrace(kConnection, [&traced](const QString &sql) { traced << sql; });
    qint64 found = -1;
    const QList<data::schema::Type> types = {data::schema::Type::Integer};
    switch (way) {
    case Way::Execute: found = firstKey(data::db::execute(db, kSelect, kValues)); break;
    case Way::PageRead: {
        const QVector<data::FetchedRow> rows = data::db::fetchRows(db, kSelect, kValues, types, false);
        found = rows.isEmpty() ? -1 : rows.first().values.value(0).toLongLong();
        break;
    }
    case Way::RowByRow:
        data::db::forEachRow(db, kSelect, kValues, types, false, [&found](data::FetchedRow &row) {
            found = row.values.value(0).toLongLong();
            return false;
        });
        break;
    case Way::Prepared: {
        data::db::Statement statement(db, kSelect);
        statement.bind(0, data::schema::Type::Text, kValues[0]);
        statement.bind(1, data::schema::Type::Float, kValues[1]);
        statement.bind(2, data::schema::Type::Date, kValues[2]);
        found = statement.exec().toLongLong();
        break;
    }
    }
    data::db::setStatementTrace(kConnection, {});
    QCOMPARE(found, key);

    QCOMPARE(traced.size(), 1);
    const QString &sql = traced.first();
    QVERIFY2(sql.contains(QStringLiteral("'王''s 阳光新村'")), qPrintable(sql));
    QVERIFY2(sql.contains(QStringLiteral("2004-03-07")), qPrintable(sql));
    QVERIFY2(!sql.contains(u'?') && !sql.contains(QStringLiteral("$1")), qPrintable(sql));
    QCOMPARE(firstKey(data::db::execute(db, sql, {})), key);
}

void StatementTraceTest::oneStatementOnceUntilTheTraceEnds()
{
    // A listing's delete also runs the trigger that deletes its photos: still one statement.
    testing::TestDb test;
    const data::db::Connection db = data::db::connect(kConnection);
    const qint64 key = addListing(db, {QStringLiteral("和平里"), 60.0, QDate(2004, 5, 1)});
    QVERIFY(key > 0);
    QStringList traced;
    data::db::setStatementTrace(kConnection, [&traced](const QString &sql) { traced << sql; });
    data::db::execute(db, QStringLiteral("DELETE FROM house WHERE \"中介编号\" = ?"), {key});
    data::db::setStatementTrace(kConnection, {});
    data::db::execute(db, QStringLiteral("SELECT COUNT(*) FROM house"), {});
    // The server reads the key from its text, as it reads a value sent apart.
    const QString value = test.isPostgreSQL() ? QStringLiteral("'%1'").arg(key) : QString::number(key);
    QCOMPARE(traced, QStringList{QStringLiteral("DELETE FROM house WHERE \"中介编号\" = %1").arg(value)});
}

QTEST_MAIN(StatementTraceTest)
#include "tst_statementtrace.moc"
