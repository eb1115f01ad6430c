// The text index of the search: it finds what reading every row finds, for words of every kind,
// and stays right whatever stores the rows (a data set, another program's SQL, a bulk load, the
// upgrade, a restore), on both engines.

#include "common/pinyin.h"
#include "data/appender.h"
#include "data/dataset.h"
#include "data/querytext.h"
#include "data/schema.h"
#include "data/setup.h"
#include "listings/listingsearch.h"
#include "support/agencydb.h"
#include "support/testdb.h"

#include <QProcess>
#include <QUrl>
#include <QtTest>
#include <memory>

using Keys = QList<qint64>;

namespace {

// 地区, 地点, 位置, 联系人, 联系电话, 备注说明 of listings 1, 2, ...
const QStringList kTexts[] = {
    {"城南区", "和平里小区", "26号楼B座303", "薛丽", "13800138000", "近地铁"},
    {"城北区", "湖畔花园", "3单元", "O'Neil", "010-8800", "50%首付 \"学区房\""},
    {"重庆", "解放碑", "5_0号", "Müller", "88001234", "Loft 公寓"},
    {"城南区", "村口", "一单元", "刘", "1380", "带花园"}, // then 𠀀村口 and 刘䶮, see addListings
    {"", "", "", "", "", "a\\b 反斜杠"},
    {"CITY", "Ωmega street", "ΣΑ", "王先生", "", "和平"},
};

// Stores kTexts in order into a new database, so the rows get the numbers 1 to 6 that the expected
// key lists and the later updates rely on. A row added to kTexts shifts no number if it goes last,
// but may belong in some of those lists.
void addListings(const testing::TestDb &db)
{
    std::unique_ptr<data::DataSet> h(data::DataSet::table(QStringLiteral("house"), QStringLiteral("house")));
    h->open();
    for (const QStringList &texts : kTexts) {
        h->append();
        // Each boolean column gets an explicit false, as the bulk rows in readsTheIndex and
        // bulkLoadFillsItOnce do too.
        for (const data::schema::Column *c : data::schema::listingFields())
            if (c->type == data::schema::Type::Boolean)
                h->setBool(c->name, false);
        h->setText("交易类型", "买卖");
        h->setText("数据性质", "1");
        // Pairs by position: texts[i] goes into kTextColumns[i], so an entry of kTexts must keep
        // the order of that array and be no longer than it.
        for (int i = 0; i < texts.size(); ++i)
            h->setText(data::schema::kTextColumns[i], texts[i]);
        h->post();
    }
    // Characters outside GBK, stored by a program that takes them.
    db.exec("update house set 地点 = '𠀀村口', 联系人 = '刘䶮' where 中介编号 = 4");
}

// Reads the data set from first to last. One that is not open, or is empty, gives an empty list.
Keys keysOf(data::DataSet *ds)
{
    Keys keys;
    for (ds->first(); ds->isOpen() && !ds->isEmpty() && !ds->eof(); ds->next())
        keys << ds->integer("中介编号");
    // Sorted, so that a comparison does not depend on the order the query returns. Duplicates stay
    // in the list, so a listing found twice fails the comparison.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// What the search panel finds for the text.
Keys searched(const QString &text)
{
    // The trade is the one addListings stores for its listings, so the text alone decides which of
    // them are found.
    listings::ListingSearch search{"买卖", false, {}, {}, {}, {}};
    search.text = text;
    std::unique_ptr<data::DataSet> q(data::DataSet::query("house"));
    listings::runSearch(q.get(), search);
    return keysOf(q.get());
}

// What reading every row finds: every word is in one of the six columns (the letters A to Z in
// either case) or begins a word of the pinyin forms; or, for pinyin typed in syllables, the word
// they spell together is.
Keys scanned(const QString &text)
{
    const data::Dialect dialect = data::Dialect::ofAlias();
    std::unique_ptr<data::DataSet> q(data::DataSet::query("house"));
    QList<std::pair<QString, QString>> values;
    // Builds the condition of one word and records its values on the way. Each parameter is named
    // after the size of `values` before its own entry is added, which keeps names unique across
    // words: for "hpl" the six columns take c0 to c5 and the pinyin form c6, and a second word
    // would start at c7.
    auto word = [&](const QString &w) {
        QStringList any;
        for (const QString &column : data::schema::kTextColumns) {
            const QString name = QStringLiteral("c%1").arg(values.size());
            any << dialect.contains(column, name);
            values << std::pair{name, data::Dialect::containsPattern(w)};
        }
        // The blank in front of the key ties the match to the start of a word in the pinyin
        // column; without it "pl" would also match in the middle of "hpl".
        if (const QString key = common::pinyin::typedKey(w); !key.isEmpty()) {
            const QString name = QStringLiteral("c%1").arg(values.size());
            any << QStringLiteral("%1 like :%2").arg(data::schema::kPinyinColumn, name);
            values << std::pair{name, "% " + key + "%"};
        }
        // The brackets hold a word's alternatives together when the words are joined with "and".
        // Without them "a or b and c or d" would be read as a or (b and c) or d.
        return "(" + any.join(" or ") + ")";
    };
    const QStringList words = listings::typedWords(text);
    QStringList all;
    for (const QString &w : words)
        all << word(w);
    QString where = "(" + all.join(" and ") + ")";
    // With a single word this would repeat the condition already built. With several, "He Ping" is
    // looked for as one spelling as well, and so finds listings 1 and 6 as "HePing" does.
    if (const QString key = common::pinyin::typedKey(text); words.size() > 1 && !key.isEmpty())
        where += " or " + word(key);
    q->setSql(QStringLiteral("select 中介编号 from house where ") + where);
    for (const auto &[name, value] : values)
        q->bindText(name, value);
    q->open();
    return keysOf(q.get());
}

// The engine's plan of the search for the text, one line a step.
QString planOf(const QString &text)
{
    listings::ListingSearch search{"买卖", false, {}, {}, {}, {}};
    search.text = text;
    const listings::SearchStatement s = listings::buildSearch(search);
    // The statement has named parameters, but execute is given positional ones. The values are
    // therefore listed once per occurrence, in order: a name standing twice in the SQL puts its
    // value in the list twice.
    const data::QueryText query(s.sql);
    QVariantList values;
    for (int occurrence : query.occurrences())
        for (const listings::SearchStatement::Parameter &p : s.parameters)
            if (p.name == query.parameterNames().at(occurrence))
                values << p.value;
    data::db::Connection db = data::db::connect("house");
    const bool server = data::db::dialect(db).engine() == data::Engine::PostgreSQL;
    if (server) // a few rows are read faster whole: the plan of many is wanted
        data::db::execute(db, "SET enable_seqscan = off", {});
    // PostgreSQL returns its plan as one text column. SQLite returns four, with the description of
    // the step in the last, hence column 3 below.
    data::db::Rows plan = data::db::execute(db, (server ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + query.positional(), values);
    QStringList lines;
    while (plan.next())
        lines << plan.value(server ? 0 : 3).toString();
    // The setting lasts as long as the session, so it is switched back for whatever uses the
    // connection next.
    if (server)
        data::db::execute(db, "SET enable_seqscan = on", {});
    return lines.join('\n');
}

} // namespace

// Each test makes its own TestDb and fills it, so none depends on what another stored or on the
// order they run in. The search is held against keys written by hand, against scanned, or both;
// planOf tells whether the index was used, which the keys found cannot show.
class SearchIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt runs every test once for each row of this global table, and a test with data of its own
    // once for each pair of rows.
    void initTestCase_data() { testing::engineRows(); }
    void findsWhatTheScanFinds_data();
    void findsWhatTheScanFinds();
    void readsTheIndex_data();
    void readsTheIndex();
    void followsEveryWriter();
    void bulkLoadFillsItOnce();
    void upgradeMakesAndFillsIt();
    void upgradeOfAServerDatabaseOfCharacterClassC();
    void restoredWithTheRows_data();
    void restoredWithTheRows();
};

// The keys are worked out by hand from kTexts, with the later change to listing 4, so the scan is
// tested as well and not merely trusted as the measure.
void SearchIndexTest::findsWhatTheScanFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Keys>("found");
    QTest::newRow("a district") << "城南区" << Keys{1, 4};
    QTest::newRow("two characters") << "城南" << Keys{1, 4};
    QTest::newRow("one character") << "城" << Keys{1, 2, 4};
    QTest::newRow("inside a word") << "平里小" << Keys{1};
    // Listing 1 has "城南区" and then "和平里小区": run together without a separator, the columns would
    // contain this text.
    QTest::newRow("not across two columns") << "区和平" << Keys{};
    QTest::newRow("chinese, two places") << "和平" << Keys{1, 6};
    QTest::newRow("initials") << "hpl" << Keys{1};
    QTest::newRow("pinyin in capitals") << "HePing" << Keys{1, 6};
    // Listings 1 and 6 match through 和平, listing 2 through 湖畔, which has the same initials.
    QTest::newRow("initials, two letters") << "hp" << Keys{1, 2, 6};
    QTest::newRow("letters and digits") << "26号楼b" << Keys{1};
    QTest::newRow("digits") << "8800" << Keys{2, 3};
    QTest::newRow("percent") << "50%" << Keys{2};
    // Taken as a wildcard, the sign would match every listing; as a plain character it stands in
    // the notes of listing 2 alone. The underscore below is the same case for listing 3.
    QTest::newRow("percent alone") << "%" << Keys{2};
    QTest::newRow("underscore") << "5_0号" << Keys{3};
    QTest::newRow("underscore alone") << "_" << Keys{3};
    QTest::newRow("double quote") << "\"学区房\"" << Keys{2};
    QTest::newRow("double quote alone") << "\"" << Keys{2};
    QTest::newRow("apostrophe") << "O'Neil" << Keys{2};
    QTest::newRow("apostrophe, small letters") << "o'neil" << Keys{2};
    QTest::newRow("backslash") << "a\\b" << Keys{5};
    QTest::newRow("latin in capitals") << "LOFT" << Keys{3};
    // Listing 3 stores "Müller". The letters A to Z match in either case, but Ü and ü stay
    // different, so this finds nothing while the next row does.
    QTest::newRow("A to Z fold, ü as typed") << "mÜller" << Keys{};
    QTest::newRow("ü as stored") << "MüLLER" << Keys{3};
    QTest::newRow("Ω is not ω") << "ωMEGA" << Keys{};
    QTest::newRow("Ω as stored") << "ΩMEGA" << Keys{6};
    QTest::newRow("capitals typed small") << "city" << Keys{6};
    // 𠀀 takes two UTF-16 units, so this QString has size 3 though it holds two characters. A word
    // length taken from size() would treat it as a longer word than it is.
    QTest::newRow("four-byte character, two characters") << "𠀀村" << Keys{4};
    QTest::newRow("four-byte character alone") << "𠀀" << Keys{4};
    QTest::newRow("rare characters") << "刘䶮" << Keys{4};
    QTest::newRow("four-byte character in three") << "𠀀村口" << Keys{4};
    QTest::newRow("blanks around") << "  湖畔花园 " << Keys{2};
    QTest::newRow("nothing") << "不存在的词" << Keys{};
    QTest::newRow("two words, two columns") << "城南区 和平里" << Keys{1};
    QTest::newRow("two words, any order") << "花园 城北区" << Keys{2};
    // 13800 is in the telephone of listing 1; listing 4 has just 1380.
    QTest::newRow("a short word beside a long one") << "薛 13800" << Keys{1};
    QTest::newRow("short words only") << "城 区" << Keys{1, 2, 4};
    QTest::newRow("chinese and initials") << "城南区 hpl" << Keys{1};
    QTest::newRow("pinyin in syllables") << "He Ping" << Keys{1, 6};
    // The full-width blank U+3000 parts words as an ordinary one does: the two words stand in
    // different columns of listing 2.
    QTest::newRow("ideographic space") << "湖畔　3单元" << Keys{2};
    // Each word finds listings by itself, but no listing has both.
    QTest::newRow("a word that finds nothing") << "城南区 湖畔花园" << Keys{};
}

void SearchIndexTest::findsWhatTheScanFinds()
{
    QFETCH(QString, text);
    QFETCH(Keys, found);
    testing::TestDb db;
    data::db::connect("house");
    addListings(db);
    // The scan is compared first: a failure here points to the reference or the expected keys, one
    // on the next line to the search.
    QCOMPARE(scanned(text), found);
    QCOMPARE(searched(text), found);
}

void SearchIndexTest::readsTheIndex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("indexed"); // else every row the other conditions leave is read
    QTest::newRow("a word") << "城南区" << true;
    QTest::newRow("pinyin") << "hpl" << true;
    QTest::newRow("two words") << "城南区 和平里" << true;
    QTest::newRow("a short word beside a long one") << "薛 13800" << true;
    // Two characters are too short for the index, while in the row above one long word is enough
    // for it to be used.
    QTest::newRow("a short word") << "和平" << false;
}

void SearchIndexTest::readsTheIndex()
{
    QFETCH(QString, text);
    QFETCH(bool, indexed);
    testing::TestDb db;
    data::db::connect("house");
    addListings(db);
    // Enough listings that reading them all costs more than reading an index.
    QStringList flags, noFlags;
    // The two lists run in step, a column name in one and its value in the other. "1 = 0" is an
    // expression both engines accept as false for such a column.
    for (const data::schema::Column *c : data::schema::listingFields())
        if (c->type == data::schema::Type::Boolean)
            flags << QString("\"%1\"").arg(c->name), noFlags << "1 = 0";
    // Adds 长江路1 to 长江路3000, none of which contains a text searched for here.
    db.exec(QString("with recursive g(n) as (select 1 union all select n + 1 from g where n < 3000) "
                    "insert into house (交易类型, 数据性质, 地点, 备注说明, %1) select '买卖', '1', '长江路' || n, '近学校', %2 from g")
                .arg(flags.join(", "), noFlags.join(", ")));
    // The planner chooses by its statistics, which have to be gathered after the rows are in.
    db.exec(db.isPostgreSQL() ? "vacuum analyze house" : "analyze");
    const QString plan = planOf(text);
    // Compared with `indexed` instead of just required, so the short word fails the test if its
    // plan does name the index.
    QVERIFY2(plan.contains(db.isPostgreSQL() ? "Bitmap Index Scan on house_text" : "VIRTUAL TABLE INDEX") == indexed, qPrintable(plan));
}

void SearchIndexTest::followsEveryWriter()
{
    testing::TestDb db;
    data::db::connect("house");
    addListings(db);
    // Found before the change, so that the empty result further down proves the old text has left
    // the index.
    QCOMPARE(searched("和平里"), Keys{1});
    {
        // As the grid stores a change.
        std::unique_ptr<data::DataSet> h(data::DataSet::table(QStringLiteral("house"), QStringLiteral("house")));
        h->open();
        QVERIFY(h->findKey(1));
        h->edit();
        h->setText("地点", "新华路小区");
        h->post();
    }
    // Another program's SQL, on a connection of its own.
    db.exec("update house set 联系人 = '张三丰' where 中介编号 = 2");
    db.exec("delete from house where 中介编号 = 3");
    QCOMPARE(searched("和平里"), Keys{});
    // The initials of 新华路: the pinyin form has to follow the changed address as well as the text
    // itself.
    QCOMPARE(searched("xhl"), Keys{1});
    QCOMPARE(searched("新华路"), Keys{1});
    QCOMPARE(searched("张三丰"), Keys{2});
    // Listing 2 no longer has this contact. The scan reads the rows as they now stand, so an entry
    // left behind in the index would show as a difference.
    QCOMPARE(searched("O'Neil"), scanned("O'Neil"));
    QCOMPARE(searched("解放碑"), Keys{});
    QCOMPARE(searched("城南区"), scanned("城南区"));
}

void SearchIndexTest::bulkLoadFillsItOnce()
{
    testing::TestDb db;
    data::db::connect("house");
    addListings(db);
    {
        // Dropping the indexes, loading and building them again all happen in one transaction;
        // finish comes after the commit.
        data::Transaction tx("house");
        data::TableAppender appender("house", "house");
        appender.dropIndexes();
        // Makes sure the indexes really are gone; otherwise the test would pass on rows indexed
        // one by one and say nothing about the bulk build.
        QVERIFY(appender.indexesDropped());
        const data::schema::Table &house = appender.table();
        for (int i = 0; i < 300; ++i) {
            // One value per column, in the table's order. Columns not set below stay null
            // QVariants, among them the listing number, which the database then gives.
            QVector<QVariant> row(house.columns.size());
            for (const data::schema::Column &c : house.columns)
                if (c.type == data::schema::Type::Boolean)
                    row[house.indexOf(c.name)] = false;
            row[house.indexOf("交易类型")] = "买卖";
            row[house.indexOf("数据性质")] = "1";
            row[house.indexOf("地点")] = QStringLiteral("长江路%1号").arg(i);
            appender.append(row);
        }
        appender.buildIndexes();
        tx.commit();
        appender.finish();
    }
    // All 300 loaded rows are found, and the listings from before the load are still in the
    // rebuilt index.
    QCOMPARE(searched("长江路").size(), 300);
    QCOMPARE(searched("城南区"), (Keys{1, 4}));
    // Kept row by row again afterwards.
    db.exec("update house set 地点 = '黄河路' where 中介编号 = 7");
    // The first loaded row follows the six listings as number 7, so moving it to another road
    // leaves 299.
    QCOMPARE(searched("长江路").size(), 299);
    QCOMPARE(searched("黄河路"), Keys{7});
}

void SearchIndexTest::upgradeMakesAndFillsIt()
{
    testing::TestDb db;
    data::db::connect("house");
    addListings(db);
    // Connections are closed before the schema is changed underneath them and the upgrade command
    // takes over the database.
    data::db::disconnectAll();
    testing::dropTextIndexes(db); // as a database of the version before has none
    // One below the version that brought the text index, so the upgrade has that step to do.
    db.exec(QString("update schema_version set version = %1").arg(data::schema::kTextIndexVersion - 1));
    const testing::Run upgrade = testing::runAgencydb({"upgrade"});
    QVERIFY2(upgrade.code == 0, qPrintable(upgrade.err));
    QVERIFY2(upgrade.out.contains("文字索引"), qPrintable(upgrade.out));
    data::db::connect("house");
    // These rows were stored before the upgrade, so finding them shows that the new index was
    // filled and not just created. The update below shows that it is also kept up from then on.
    QCOMPARE(searched("城南区"), (Keys{1, 4}));
    QCOMPARE(searched("hpl"), Keys{1});
    db.exec("update house set 地点 = '黄河路' where 中介编号 = 2");
    QCOMPARE(searched("黄河路"), Keys{2});
    QCOMPARE(searched("湖畔花园"), Keys{});
    data::db::disconnectAll();
    const testing::Run check = testing::runAgencydb({"check"});
    QVERIFY2(check.code == 0, qPrintable(check.err));
}

void SearchIndexTest::upgradeOfAServerDatabaseOfCharacterClassC()
{
    testing::TestDb db(false);
    if (!db.isPostgreSQL())
        QSKIP("a server's databases only");
    // As the program made its databases before: characters classed as in C.
    const QString name = QUrl(qEnvironmentVariable("AGENCYDB")).path().mid(1);
    // The new database does not exist yet, so psql connects to the one AGENCY_TEST_POSTGRESQL
    // names and creates it from there.
    QProcess psql;
    // PostgreSQL accepts a locale different from the template's only with template0. -X keeps a
    // personal psqlrc from altering the run.
    psql.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", qEnvironmentVariable("AGENCY_TEST_POSTGRESQL"), "-c",
                        QString("CREATE DATABASE \"%1\" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'").arg(name)});
    QVERIFY2(psql.waitForFinished() && psql.exitCode() == 0, psql.readAllStandardError().constData());
    // The database was created empty by hand, so the schema has to be set up before anything can
    // connect and store listings.
    data::setup::initialize(testing::kAdminPassword, testing::kUserPassword);
    data::db::connect("house");
    addListings(db);
    data::db::disconnectAll();
    testing::dropTextIndexes(db);
    db.exec(QString("update schema_version set version = %1").arg(data::schema::kTextIndexVersion - 1));
    const testing::Run upgrade = testing::runAgencydb({"upgrade"});
    QVERIFY2(upgrade.code == 0, qPrintable(upgrade.err));
    // The upgrade must succeed on such a database, name its character class, and say that searches
    // still find everything.
    QVERIFY2(upgrade.out.contains("字符分类是 C") && upgrade.out.contains("照样找全"), qPrintable(upgrade.out));
    data::db::connect("house");
    for (const char *text : {"城南区", "和平里 26号楼", "hpl", "刘䶮", "8800"})
        QCOMPARE(searched(text), scanned(text));
    // Comparing with the scan alone would also pass if both found nothing; this fixes one result.
    QCOMPARE(searched("城南区"), (Keys{1, 4}));
}

void SearchIndexTest::restoredWithTheRows_data()
{
    // The embedded engine copies the pages of a backup whose schema is its own, and copies the
    // rows of one that has more (the statistics of ANALYZE); the server always copies rows.
    QTest::addColumn<bool>("byRows");
    // On the server both rows run the same steps, since the test adds statistics to an SQLite
    // backup only.
    QTest::newRow("as it was backed up") << false;
    QTest::newRow("with statistics") << true;
}

void SearchIndexTest::restoredWithTheRows()
{
    QFETCH(bool, byRows);
    testing::TestDb db;
    data::db::connect("house");
    addListings(db);
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString file = dir.filePath(db.isPostgreSQL() ? "office.dump" : "office.sqlite3");
    const testing::Run backup = testing::runAgencydb({"backup", file});
    QVERIFY2(backup.code == 0, qPrintable(backup.err));
    // ANALYZE adds its statistics tables to the backup file, whose schema then no longer equals
    // the program's own, and the restore goes row by row.
    if (byRows && !db.isPostgreSQL())
        QVERIFY(testing::sqliteFile(file, {"ANALYZE"}));
    // Changed after the backup, so the restore has something to undo: afterwards 黄河路 must be gone
    // from the index and 和平里 back in it.
    db.exec("update house set 地点 = '黄河路' where 中介编号 = 1");
    data::db::disconnectAll();
    const testing::Run restore = testing::runAgencydb({"restore", file, "--replace"});
    QVERIFY2(restore.code == 0, qPrintable(restore.err + restore.out));
    data::db::connect("house");
    QCOMPARE(searched("黄河路"), Keys{});
    QCOMPARE(searched("和平里"), Keys{1});
    // The same change once more, now to see that the restored database still updates its index on
    // a write.
    db.exec("update house set 地点 = '黄河路' where 中介编号 = 1");
    QCOMPARE(searched("黄河路"), Keys{1});
}

// The class with Q_OBJECT is declared in a .cpp file, so the output of moc has to be included
// below; without it the meta-object would be undefined at link time.
QTEST_MAIN(SearchIndexTest)
#include "tst_searchindex.moc"
