// The text of a query as the data layer runs it: :name parameters turned into '?', the names
// found, and how a result is paged (in key order, or as the statement stands), for the statements
// the program runs and for text that only looks like a parameter or a clause. Then, once per
// engine, statements of that kind run through a query data set.

#include "customers/matching.h"
#include "data/dataset.h"
#include "data/querytext.h"
#include "support/testdb.h"

#include <QRegularExpression>
#include <QtTest>
#include <memory>

using data::DataSet;
using data::Dialect;
using data::Engine;
using data::QueryText;

// A table-driven test: each _data slot fills rows of input and expected result, and the slot of
// the same name without the suffix checks one row at a time. The first three tests work on
// statement texts alone; the last two store rows in a TestDb and read them back through data sets,
// so that a rewritten statement is also seen to run.
class QueryTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows made here are global in Qt Test: every test function runs again for each of them, on
    // top of its own rows.
    void initTestCase_data() { testing::engineRows(); }
    void parameters_data();
    void parameters();
    void paging_data();
    void paging();
    void matchStatements();
    void commentsAndQuotedOrderRun();
    void containsRule_data();
    void containsRule();
};

void QueryTextTest::parameters_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("positional");
    QTest::addColumn<QStringList>("names");
    // One number for each '?', in text order: the index in names of the parameter whose value goes
    // there.
    QTest::addColumn<QList<int>>("occurrences");

    QTest::newRow("listing search")
        << "select * from house where 交易类型=:y and 数据性质<>:z and 房屋用途=:a and 层次=:b and 房型室=:c1 and 房型厅=:c2"
        << "select * from house where 交易类型=? and 数据性质<>? and 房屋用途=? and 层次=? and 房型室=? and 房型厅=?"
        << QStringList{"y", "z", "a", "b", "c1", "c2"} << QList<int>{0, 1, 2, 3, 4, 5};
    // The closing semicolon is dropped from the positional text, so that more can be put after it.
    QTest::newRow("deal search, final semicolon")
        << "select * from bargain where 成交日期<:s1 order by 成交日期,成交编号;"
        << "select * from bargain where 成交日期<? order by 成交日期,成交编号" << QStringList{"s1"} << QList<int>{0};
    // A name needs no space around it: it starts right after an operator or a bracket and ends
    // before the first character that cannot belong to it, as before '<' in ":b<>''". The single
    // minus in "-:c" opens no comment.
    QTest::newRow("names next to operators")
        << "select * from bargain where 成交编号<=:n and 成交日期>:d and (:a) and 买方姓名||:b<>'' and -:c<0"
        << "select * from bargain where 成交编号<=? and 成交日期>? and (?) and 买方姓名||?<>'' and -?<0"
        << QStringList{"n", "d", "a", "b", "c"} << QList<int>{0, 1, 2, 3, 4};
    // A name is listed once, where it is first met, but each use gets its own '?'. Here l is 0 and
    // who is 1, so the four marks read 0, 1, 1, 0, and the value of l must be given to the first
    // and the last.
    QTest::newRow("repeated name")
        << "select * from bargain where 中介编号=:l and (买方姓名=:who or 卖方姓名=:who) and 成交编号<=:l"
        << "select * from bargain where 中介编号=? and (买方姓名=? or 卖方姓名=?) and 成交编号<=?"
        << QStringList{"l", "who"} << QList<int>{0, 1, 1, 0};
    QTest::newRow("colons in quoted strings")
        << "select * from house where 地点 = 'a:b' and 备注说明 <> ':c' and 层次=:b"
        << "select * from house where 地点 = 'a:b' and 备注说明 <> ':c' and 层次=?" << QStringList{"b"} << QList<int>{0};
    // The doubled quote does not end the string, so :x stays text; the string must still end in
    // time for :b to be found.
    QTest::newRow("doubled quote in a string")
        << "select * from house where 地点 = 'it''s :x' and 层次=:b"
        << "select * from house where 地点 = 'it''s :x' and 层次=?" << QStringList{"b"} << QList<int>{0};
    QTest::newRow("colon in a quoted name")
        << "select \"a:b\" from \"house\" where \"层次\"=:b"
        << "select \"a:b\" from \"house\" where \"层次\"=?" << QStringList{"b"} << QList<int>{0};
    // A double colon is a cast and neither half of it starts a parameter. In ":n::integer" the
    // name ends at the cast, which stays behind the '?'.
    QTest::newRow("casts on the server")
        << "select 层次::text from house where 中介编号 = :n::integer"
        << "select 层次::text from house where 中介编号 = ?::integer" << QStringList{"n"} << QList<int>{0};
    // The SQL text is '\' with one backslash. It must not be read as escaping the closing quote,
    // or the string would run on and swallow :storey_from.
    QTest::newRow("escape of a pattern")
        << "select * from house h where h.\"地点\" LIKE :place ESCAPE '\\' and h.\"层次\" >= CAST(:storey_from AS DOUBLE PRECISION)"
        << "select * from house h where h.\"地点\" LIKE ? ESCAPE '\\' and h.\"层次\" >= CAST(? AS DOUBLE PRECISION)"
        << QStringList{"place", "storey_from"} << QList<int>{0, 1};
    // A comment is no parameter, and a quote in it opens no string.
    QTest::newRow("line comment")
        << "select * from house -- the office's own: :all\nwhere 层次=:b"
        << "select * from house  \nwhere 层次=?" << QStringList{"b"} << QList<int>{0};
    // Each comment leaves one space, so the words on its two sides never join: with the spaces
    // already around it that makes three before "where". An unclosed comment runs to the end of
    // the text, and the blanks left at the end are cut.
    QTest::newRow("block comment")
        << "select * from house /* don't :skip */ where 层次=:b /* unclosed :c"
        << "select * from house   where 层次=?" << QStringList{"b"} << QList<int>{0};
    QTest::newRow("comment at the end")
        << "select * from house where 层次=:b -- last"
        << "select * from house where 层次=?" << QStringList{"b"} << QList<int>{0};
    QTest::newRow("dashes in a string")
        << "select * from house where 地点 = '--:x' and 层次=:b"
        << "select * from house where 地点 = '--:x' and 层次=?" << QStringList{"b"} << QList<int>{0};
    // An unclosed string reaches to the end of the text, so :a is inside it and the statement is
    // passed on unchanged.
    QTest::newRow("unclosed string") << "select * from house where 地点 = ':a" << "select * from house where 地点 = ':a"
                                     << QStringList{} << QList<int>{};
    // A colon with no name after it stays as it is, also as the very last character, where there
    // is nothing more to read.
    QTest::newRow("lone colons") << "select 1 : 2, ':' from house where 1=1:" << "select 1 : 2, ':' from house where 1=1:"
                                 << QStringList{} << QList<int>{};
}

void QueryTextTest::parameters()
{
    QFETCH(QString, sql);
    QFETCH(QString, positional);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, occurrences);
    const QueryText text(sql);
    // Only positional() is rewritten; sql() gives back the text as it came, with its names,
    // comments and semicolon.
    QCOMPARE(text.sql(), sql);
    QCOMPARE(text.positional(), positional);
    QCOMPARE(text.parameterNames(), names);
    QCOMPARE(text.occurrences(), occurrences);
}

// The key the ordered statements end with is given as "K".
void QueryTextTest::paging_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");    // the catalogue's table, or empty
    // The positional text without the statement's own ORDER BY, since a count does not depend on
    // the order.
    QTest::addColumn<QString>("unordered"); // what is counted
    // SQLite sorts nulls as the lowest values and PostgreSQL as the highest. For the same order on
    // both, the server's text has NULLS FIRST on ascending terms and NULLS LAST on descending
    // ones, while the SQLite text needs neither.
    QTest::addColumn<QString>("sqlite");    // the pages' statement on each engine
    QTest::addColumn<QString>("server");

    QTest::newRow("whole table") << "select * from house" << "house" << "select * from house"
                                 << "select * from house ORDER BY K" << "select * from house ORDER BY K";
    QTest::newRow("print list")
        << "select 中介编号,地点  from house where 交易类型=:s1 and 登记日期>:s2" << "house"
        << "select 中介编号,地点  from house where 交易类型=? and 登记日期>?"
        << "select 中介编号,地点  from house where 交易类型=? and 登记日期>? ORDER BY K"
        << "select 中介编号,地点  from house where 交易类型=? and 登记日期>? ORDER BY K";
    // The key comes after the statement's own terms: it changes nothing in their order but settles
    // ties, so that rows of equal 房型 cannot change places between one page and the next.
    QTest::newRow("statistics")
        << "select * from model where 交易类型=:atype and 年份=:year order by 房型" << "model"
        << "select * from model where 交易类型=? and 年份=?"
        << "select * from model where 交易类型=? and 年份=? ORDER BY 房型, K"
        << "select * from model where 交易类型=? and 年份=? ORDER BY 房型 NULLS FIRST, K";
    QTest::newRow("deals by date")
        << "select * from bargain where 成交日期<:s1 order by 成交日期 DESC,成交编号;" << "bargain"
        << "select * from bargain where 成交日期<?"
        << "select * from bargain where 成交日期<? ORDER BY 成交日期 DESC, 成交编号, K"
        << "select * from bargain where 成交日期<? ORDER BY 成交日期 DESC NULLS LAST, 成交编号 NULLS FIRST, K";
    // The default "asc" is left out. A term that places its nulls itself is taken over word for
    // word on both engines, as a second NULLS clause would be a syntax error.
    QTest::newRow("nulls placed by the statement")
        << "select * from house order by 层次 asc, 地点 desc nulls last" << "house" << "select * from house"
        << "select * from house ORDER BY 层次, 地点 desc nulls last, K"
        << "select * from house ORDER BY 层次 NULLS FIRST, 地点 desc nulls last, K";
    QTest::newRow("contract of a listing")
        << "select * from buy where no=:l order by rowid" << "buy" << "select * from buy where no=?"
        << "select * from buy where no=? ORDER BY rowid, K" << "select * from buy where no=? ORDER BY rowid NULLS FIRST, K";
    // The table is found inside the parentheses, and the order and key go on the outer statement.
    // The name given to the subquery does not stop paging in key order, unlike a name given to the
    // table itself.
    QTest::newRow("printed in another order")
        << "select * from (select * from house where 中介编号=:s1) printed_rows order by 地点" << "house"
        << "select * from (select * from house where 中介编号=?) printed_rows"
        << "select * from (select * from house where 中介编号=?) printed_rows ORDER BY 地点, K"
        << "select * from (select * from house where 中介编号=?) printed_rows ORDER BY 地点 NULLS FIRST, K";
    // Terms with quoted names, calls and commas inside them are terms all the same.
    QTest::newRow("quoted and computed terms")
        << "select * from house where 层次 > 0 order by \"地点\" desc, coalesce(层次, 0), substr(地点, 1, 2)" << "house"
        << "select * from house where 层次 > 0"
        << "select * from house where 层次 > 0 ORDER BY \"地点\" DESC, coalesce(层次, 0), substr(地点, 1, 2), K"
        << "select * from house where 层次 > 0 ORDER BY \"地点\" DESC NULLS LAST, coalesce(层次, 0) NULLS FIRST, "
           "substr(地点, 1, 2) NULLS FIRST, K";
    // An ORDER BY inside parentheses is not the statement's own.
    QTest::newRow("order of a subquery")
        << "select * from house where 中介编号 in (select 中介编号 from bargain order by 成交编号)" << "house"
        << "select * from house where 中介编号 in (select 中介编号 from bargain order by 成交编号)"
        << "select * from house where 中介编号 in (select 中介编号 from bargain order by 成交编号) ORDER BY K"
        << "select * from house where 中介编号 in (select 中介编号 from bargain order by 成交编号) ORDER BY K";
    // What a string holds is no clause, nor the table read.
    QTest::newRow("clauses in a string")
        << "select * from house where 地点 <> 'join us from bargain' order by 地点" << "house"
        << "select * from house where 地点 <> 'join us from bargain'"
        << "select * from house where 地点 <> 'join us from bargain' ORDER BY 地点, K"
        << "select * from house where 地点 <> 'join us from bargain' ORDER BY 地点 NULLS FIRST, K";
    // Comments are gone before the clause is looked for, so the first one does not hide the ORDER
    // BY on the next line, and the last one does not end up in the term.
    QTest::newRow("comment before the order")
        << "select * from house -- all of them\norder by 地点 /* by place */" << "house" << "select * from house"
        << "select * from house ORDER BY 地点, K" << "select * from house ORDER BY 地点 NULLS FIRST, K";

    // Read as they stand: no table of the catalogue, or not one table as such.
    const auto asItStands = [](const char *tag, const QString &sql, const QString &table, const QString &unordered) {
        // The statement itself is expected from both engines. paging() compares with the
        // positional text, so statements given here must have no parameter, comment or final
        // semicolon, which would make the two differ.
        QTest::newRow(tag) << sql << table << unordered << sql << sql;
    };
    asItStands("no table", "select 1 as 数量", "", "select 1 as 数量");
    // Without a catalogue table there is no key to add, yet the ORDER BY is still taken off for
    // counting.
    asItStands("table not in the catalogue", "select * from sqlite_master order by name", "", "select * from sqlite_master");
    // The first table is still reported, but the rows come from two, so the key of one could not
    // order them.
    asItStands("years of the statistics", "select distinct 年份 from count union select distinct 年份 from area", "count",
               "select distinct 年份 from count union select distinct 年份 from area");
    // A result row stands for a whole group of deals, so it has no single key to be ordered by.
    asItStands("group", "select 交易类型, count(*) from bargain group by 交易类型 order by 交易类型", "bargain",
               "select 交易类型, count(*) from bargain group by 交易类型");
    asItStands("join", "select * from house join bargain on bargain.中介编号 = house.中介编号 order by 成交编号", "house",
               "select * from house join bargain on bargain.中介编号 = house.中介编号");
    asItStands("table with a name of its own", "select * from \"house\" h where h.\"层次\" = 1 order by h.\"地点\"", "house",
               "select * from \"house\" h where h.\"层次\" = 1");
    asItStands("limit of its own", "select * from house order by 地点 limit 5", "house", "select * from house");
}

void QueryTextTest::paging()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QFETCH(QString, unordered);
    QFETCH(QString, sqlite);
    QFETCH(QString, server);
    const QueryText text(sql);
    // With no table the result is a null QString and the row holds an empty one; QString compares
    // the two as equal.
    QCOMPARE(text.table() ? text.table()->name : QString(), table);
    QCOMPARE(text.unordered(), unordered);
    // Derived from the row and not given in it: if the expected SQLite text differs from the
    // positional one, a key was added. "whole table" gains "ORDER BY K" and expects true; the
    // asItStands rows expect false.
    QCOMPARE(text.pagedInKeyOrder(), sqlite != text.positional());
    // Both dialects are built by name and no database is opened, so each run checks both texts,
    // whichever engine it is for.
    QCOMPARE(text.keyOrdered(Dialect(Engine::SQLite), "K"), sqlite);
    QCOMPARE(text.keyOrdered(Dialect(Engine::PostgreSQL), "K"), server);
}

// The statements that matching builds: the parameters found are those the statement binds, and
// nothing of them is left in the text.
void QueryTextTest::matchStatements()
{
    customers::Wish wish;
    wish.tradeType = customers::kSale;
    wish.use = "住宅";
    wish.rooms = 2;
    wish.area = {60, 90};
    // Price and storey are each given on one side only, area on both, so that the statements are
    // built with open and closed ranges alike.
    wish.price = {50, std::nullopt};
    wish.storey = {std::nullopt, 10};
    wish.district = "浦东";
    // The value itself looks like a pattern and a parameter. Were it written into the SQL as a
    // string, positional() would keep ":b" as it stands, and the check for a colon followed by a
    // word character would fail.
    wish.place = "50%_a:b";
    customers::ListingFacts listing{customers::kRental, "住宅", 3, 80.5, 3000, 6, "浦东", "张江"};
    const customers::MatchStatement listings = customers::listingsFor(wish, false);
    const auto ordinary = data::rights::Role::OrdinaryUser;
    for (const customers::MatchStatement &s : {listings, customers::listingsFor(wish, true), customers::dealtAmong(listings),
                                               customers::customersFor(listing), customers::listingsFor(wish, true, ordinary),
                                               customers::customersFor(listing, ordinary)}) {
        const QueryText text(s.sql);
        QStringList bound;
        for (const auto &p : s.parameters)
            bound << p.name;
        QStringList found = text.parameterNames();
        // Sorted because parameters may be bound in another order than the text uses them. Names
        // found are listed once each, so a name bound twice fails here as well.
        bound.sort();
        found.sort();
        QCOMPARE(found, bound);
        // This also rules out a '?' that stands in the statement for anything but a parameter.
        QCOMPARE(text.positional().count(u'?'), text.occurrences().size());
        QVERIFY2(!text.positional().contains(QRegularExpression(":\\w")), qPrintable(text.positional()));
        // Their order is on the result's own columns: counted without it, paged as it stands.
        QVERIFY(!text.pagedInKeyOrder());
        // Only the statement's own ORDER BY is cut; one inside parentheses stays. Statements that
        // start with SELECT COUNT(*) are therefore let off.
        QVERIFY2(!text.unordered().contains("ORDER BY") || s.sql.startsWith("SELECT COUNT(*)"), qPrintable(text.unordered()));
    }
}

// Through a query data set: a comment with a quote and a colon in it, and an order on a quoted name
// of a statement paged in key order, over more rows than a page.
void QueryTextTest::commentsAndQuotedOrderRun()
{
    // Declared first, so it is destroyed last, after the data sets that use it.
    testing::TestDb db;
    std::unique_ptr<DataSet> h(DataSet::table("house", "house"));
    h->open();
    // The values follow from i: 甲 and 乙 take turns, every third row is a rental, and the storey
    // runs from 0 to 4. The counts expected below rest on these cycles.
    for (int i = 0; i < 300; ++i) {
        h->append();
        // The Boolean columns are taken from the data set's own list, so one added to the table
        // later is filled too.
        for (const data::schema::Column &c : h->columns())
            if (c.type == data::schema::Type::Boolean)
                h->setBool(c.name, false);
        h->setText("地点", i % 2 ? "乙" : "甲");
        h->setText("交易类型", i % 3 ? "买卖" : "租赁");
        h->setText("层次", QString::number(i % 5));
        h->post();
    }

    // If either apostrophe opened a string, the parameters after it would be lost; if :all
    // counted, it would be a third name with no value bound.
    std::unique_ptr<DataSet> q(DataSet::query("house", "select 中介编号, 层次 from house -- the floor's: :all\n"
                                                       "where 交易类型 = :y /* a rental's */ and 层次 >= :b"));
    QCOMPARE(q->parameterNames(), QStringList({"y", "b"}));
    q->bindText("y", "买卖");
    q->bindInteger("b", 3);
    q->open();
    // Sales have i % 3 other than 0, and the storey is at least 3 for i % 5 of 3 or 4. That is 2/3
    // of 2/5, or 4 rows in every 15, and 300 rows hold 20 such runs: 80.
    QCOMPARE(q->recordCount(), 80);

    // The same data set takes a new statement and is opened again; this one has no parameters, so
    // nothing is bound. Every storey is at least 0, so all 300 rows come back.
    q->setSql("select 中介编号, 地点 from house where 层次 >= 0 order by \"地点\" desc");
    q->open();
    QCOMPARE(q->recordCount(), 300);
    QStringList seen;
    qint64 previous = 0;
    for (int row = 0; row < 300; ++row) {
        q->moveTo(row);
        const QString place = q->text("地点");
        const qint64 number = q->integer("中介编号");
        // 甲 before 乙 (code point order), and within each in key order, across the pages.
        QCOMPARE(place, QString(row < 150 ? "甲" : "乙"));
        // Row 150 is the first 乙, where the key order starts over, so its number is not compared
        // with the last 甲. It is still remembered, and row 151 is checked against it.
        if (row != 150)
            QVERIFY2(number > previous, qPrintable(QString("row %1").arg(row)));
        previous = number;
    }
}

// The one rule of a text inside a text, on both engines and both ways round: the Latin letters A
// to Z in either case, every other character only itself, wildcards and the escape character
// taken literally.
void QueryTextTest::containsRule_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("part");
    // Whether stored holds part. containsRule() asks it twice, so one answer has to fit both
    // directions.
    QTest::addColumn<bool>("holds");
    QTest::newRow("capital stored") << "文化路A座" << "a座" << true;
    QTest::newRow("small stored") << "b栋3单元" << "B栋" << true;
    QTest::newRow("whole") << "Loft" << "lOFT" << true;
    // Full-width letters have cases too, but lie outside A to Z, so they are not folded.
    QTest::newRow("full-width letters") << "Ａ座" << "ａ座" << false;
    QTest::newRow("Greek letters") << "Δ栋" << "δ栋" << false;
    QTest::newRow("percent sign") << "采光100%" << "0%" << true;
    // As a wildcard the percent sign would stand for the middle 0 and "1%0" would match 100.
    QTest::newRow("percent sign is no wildcard") << "采光100" << "1%0" << false;
    QTest::newRow("underscore is no wildcard") << "a座" << "_座" << false;
    QTest::newRow("underscore as itself") << "a_座" << "_座" << true;
    // The texts are C:\房源 and :\房, with one backslash each. The colon does no harm, as the text is
    // bound and not part of the statement.
    QTest::newRow("backslash as itself") << "C:\\房源" << ":\\房" << true;
    // The part is a backslash and a percent sign. Read as an escape it would mean a plain percent
    // sign, which "a%b" has; taken literally it is not there.
    QTest::newRow("backslash is no escape") << "a%b" << "\\%" << false;
}

void QueryTextTest::containsRule()
{
    QFETCH(QString, stored);
    QFETCH(QString, part);
    QFETCH(bool, holds);
    // A database for each row of the table: the counts below are 0 or 1 only if no other listing
    // can match.
    testing::TestDb db;
    std::unique_ptr<DataSet> h(DataSet::table("house", "house"));
    h->open();
    h->append();
    for (const data::schema::Column &c : h->columns())
        if (c.type == data::schema::Type::Boolean)
            h->setBool(c.name, false);
    // One listing carries both texts, the longer in 地点 and the part in 地区, so each direction can
    // read one from its column and have the other bound.
    h->setText("地点", stored);
    h->setText("地区", part);
    h->post();
    const Dialect dialect = Dialect::ofAlias();
    // Both statements name their parameter p, so one helper can bind and count for either
    // direction.
    auto count = [](const QString &sql, const QString &value) {
        std::unique_ptr<DataSet> q(DataSet::query("house", sql));
        q->bindText("p", value);
        q->open();
        return q->recordCount();
    };
    // The column is searched for a bound part. The part must go through containsPattern() first,
    // which makes it the pattern that contains() expects.
    QCOMPARE(count("select 中介编号 from house where " + dialect.contains("地点", "p"), Dialect::containsPattern(part)), holds ? 1 : 0);
    // The other way round: the bound text is searched for what the column holds. It is bound as it
    // is, because it is the text searched and not the pattern.
    QCOMPARE(count("select 中介编号 from house where " + dialect.containedIn("p", "地区"), stored), holds ? 1 : 0);
}

// Runs with a QCoreApplication, so no display is needed. The moc file has to be included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(QueryTextTest)
#include "tst_querytext.moc"
