// The admin command agencydb as the administrator meets it on the shell: asking it for help, a
// mistyped option, the progress of its long commands on the terminal and the office its demo
// makes; and scripts/run.sh, which builds it and the program on the first start.

#include "support/agencydb.h"
#include "support/testdb.h"

#include "agencydb/demodata.h"
#include "common/pinyin.h"
#include "data/backup.h"
#include "data/database.h"
#include "data/setup.h"
#include "data/schema.h"
#include "data/version.h"
#include "common/passwordhash.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "deals/dealrecording.h"

#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using testing::Run;

// Runs agencydb in `directory` as an administrator's shell does (TERM set), its output in pipes,
// or with standard error on a terminal of its own.
Run agencydb(const QStringList &args, const QString &directory, bool terminal = false)
{
    testing::RunOptions options;
    options.directory = directory;
    options.environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    options.terminal = terminal;
    return testing::runAgencydb(args, options);
}

Run onTerminal(const QStringList &args, const QString &directory)
{
    return agencydb(args, directory, true);
}

QStringList withFile(QStringList args, const QString &file)
{
    for (QString &a : args)
        if (a == QLatin1String("FILE"))
            a = file;
    return args;
}

QByteArray contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString listingCount(const testing::TestDb &db)
{
    return db.scalar(QStringLiteral("select count(*) from house"));
}

// Every row of a table, a line each with its values, in that order: what a second connection reads.
QStringList wholeTable(const QString &table, const QString &order)
{
    const data::db::Connection db = data::db::connectForCreate(QStringLiteral("whole-table"));
    QStringList columns;
    for (const data::schema::Column &c : data::schema::table(table).columns)
        columns << data::db::quoteIdentifier(c.name);
    data::db::Rows rows = data::db::execute(db, QStringLiteral("select %1 from \"%2\" order by %3").arg(columns.join(u','), table, order), {});
    QStringList lines;
    while (rows.next()) {
        QStringList values;
        for (int i = 0; i < columns.size(); ++i)
            values << (rows.value(i).isNull() ? QStringLiteral("-") : rows.value(i).toString());
        lines << values.join(u'|');
    }
    return lines;
}

// The six statistics tables, a line a row, sorted.
QStringList statistics()
{
    QStringList lines;
    for (const char *t : {"count", "money1", "area", "model", "floor", "place"})
        for (const QString &line : wholeTable(QString::fromLatin1(t), QStringLiteral("1, 2, 3")))
            lines << QString::fromLatin1(t) + u'|' + line;
    lines.sort();
    return lines;
}

} // namespace

class AgencydbTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); }
    void helpIsShownAndNeverAFile_data();
    void helpIsShownAndNeverAFile();
    void version();
    void readmeShowsTheUsage();
    void helpOfACommandIsItsPartOfTheUsage();
    void optionsAreNeverValues_data();
    void optionsAreNeverValues();
    void fileNamesAfterDoubleDash();
    void filesNeverReplaceTheDatabase_data();
    void filesNeverReplaceTheDatabase();
    void progressOnTerminalOnly_data();
    void progressOnTerminalOnly();
    void initAsksForThePasswords_data();
    void initAsksForThePasswords();
    void demoMakesALivedInOffice();
    void demoAgainAddsListingsOnly();
    void runScriptBuildsOnlyWhatItStarts();
    void spreadsheetsHoldTheCells();
    void historyOfAListingAndItsReturn();
    void historyCommandLine_data();
    void historyCommandLine();
    void dealCancelledAndBroughtBack();
    void removedRowsComeBack_data();
    void removedRowsComeBack();
    void passwordIsReset_data();
    void passwordIsReset();
    void upgradeGivesRowsVersionsAndHistory();
    void commandsListenForNoOtherDesk();
    void upgradeFillsPinyinForms();
    void upgradeFollowsTheDictionary();
    void upgradeLinksContractsToDeals();
    void searchListsThePanelsHits_data();
    void searchListsThePanelsHits();
};

// A listing changed and deleted at another desk: its entries, the deleted list, and its return
// whole under its own number; old entries pruned.
void AgencydbTest::historyOfAListingAndItsReturn()
{
    testing::TestDb db;
    QTemporaryDir dir;
    QCOMPARE(agencydb({"demo", "3"}, dir.path()).code, 0);
    const QString wholeRow = "select 地区 || '|' || 地点 || '|' || coalesce(联系人, '') || '|' || 建筑面积 || '|' || 登记日期 || '|' "
                             "|| 水 || '|' || 数据性质 from house where 中介编号 = 3";
    const QString before = db.scalar(wholeRow);
    const QString oldDetails = db.scalar("select 详情 from house where 中介编号 = 2");
    QCOMPARE(testing::runOtherDesk({"change", "house", "2", "详情", "对方的详情"}).code, 0);
    QCOMPARE(testing::runOtherDesk({"delete", "house", "3"}).code, 0);

    Run r = agencydb({"history", "--listing", "2"}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // One line a changed field: time, operator, desk, kind, field, before, after.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].contains("\tagencydb\t") && lines[0].endsWith("\t新增\t编号范围\t\t1 到 3"), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith("\t新增\t行数\t\t3"), qPrintable(lines[1]));
    const QStringList changed = lines[2].split('\t');
    QCOMPARE(changed.size(), 7);
    QVERIFY(QDateTime::fromString(changed[0], "yyyy/M/d HH:mm:ss").isValid());
    QCOMPARE(changed[1], QString("系统管理员"));
    QVERIFY2(changed[2].endsWith("（otherdesk）") && !changed[2].contains('['), qPrintable(changed[2]));
    QCOMPARE(changed.mid(3), (QStringList{"修改", "详情", oldDetails, "对方的详情"}));
    QCOMPARE(r.err, QString("房源 2 有 2 条修改记录\n"));

    r = agencydb({"history", "--deleted"}, dir.path());
    QCOMPARE(r.code, 0);
    lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("3\t") && lines[0].contains("\t系统管理员\t"), qPrintable(lines[0]));

    r = agencydb({"history", "--restore", "3"}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(db.scalar(wholeRow), before);
    QCOMPARE(db.scalar("select count(*) from house"), QString("3"));
    QCOMPARE(agencydb({"history", "--deleted"}, dir.path()).out, QString());
    r = agencydb({"history", "--listing", "3"}, dir.path());
    QVERIFY2(r.out.split('\n', Qt::SkipEmptyParts).last().contains("\tagencydb\t") && r.out.contains("\t新增\t中介编号\t\t3\n"), qPrintable(r.out));
    r = agencydb({"history", "--restore", "3"}, dir.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("并没有被删除"), qPrintable(r.err));

    r = agencydb({"history", "--prune-before", QDate::currentDate().addDays(1).toString(Qt::ISODate)}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(db.scalar("select count(*) from history"), QString("0"));
}

// A deal recorded by mistake taken back with its own contract and its share of the statistics,
// and brought back whole: the listing was sold twice, and the second sale keeps its contract.
void AgencydbTest::dealCancelledAndBroughtBack()
{
    testing::TestDb db;
    QTemporaryDir dir;
    QCOMPARE(agencydb({"demo", "5"}, dir.path()).code, 0);
    {
        data::TDataModule2 module;
        QVERIFY(module.inputtable->findKey(2));
        module.inputtable->edit();
        module.inputtable->setText(QStringLiteral("交易类型"), QStringLiteral("买卖"));
        module.inputtable->setText(QStringLiteral("销售价"), QStringLiteral("88.5"));
        module.inputtable->setText(QStringLiteral("地点"), QStringLiteral("阳光新村"));
        module.inputtable->post();
        for (const auto &[seller, day] : {std::pair{"卖方甲", QDate(2025, 3, 1)}, std::pair{"卖方乙", QDate(2025, 4, 2)}}) {
            QStringList boxes(36);
            boxes[0] = QString::fromUtf8(seller);
            deals::recordDeal({module.inputtable, module.buyTable, module.bargaintable}, boxes, day);
        }
    }
    QCOMPARE(agencydb({"stats", "rebuild"}, dir.path()).code, 0); // the statistics as the deals give them
    const QString rowOrder = QStringLiteral("\"成交编号\"");
    const QStringList deals = wholeTable("bargain", "1"), contracts = wholeTable("buy", rowOrder), figures = statistics();
    const QString first = db.scalar("select min(成交编号) from bargain where 中介编号 = '2'");

    Run r = agencydb({"deal", "cancel", "--deal", first}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out, QString("已作废成交 %1（房源 2，2025/3/1）：成交记录、合同和统计已一起退回；可用 agencydb history --restore %1 --kind deal 找回\n").arg(first));
    QCOMPARE(db.scalar("select count(*) from bargain where 成交编号 = " + first), QString("0"));
    QCOMPARE(db.scalar("select count(*) from buy where no = '2'"), QString("1"));
    QCOMPARE(db.scalar("select \"1\" from buy where no = '2'"), QString("卖方乙"));
    QCOMPARE(wholeTable("buy", rowOrder).size(), contracts.size() - 1);
    // The statistics are what the deals left give: a rebuild changes nothing.
    const QStringList cancelled = statistics();
    QVERIFY(cancelled != figures);
    QCOMPARE(agencydb({"stats", "rebuild"}, dir.path()).code, 0);
    QCOMPARE(statistics(), cancelled);

    r = agencydb({"history", "--deal", first}, dir.path());
    QVERIFY2(r.out.contains("\t作废\t合同\t买卖合同\t\n") && r.out.contains("\t作废\t中介编号\t2\t\n"), qPrintable(r.out));
    r = agencydb({"history", "--deleted", "--kind", "deal"}, dir.path());
    QVERIFY2(r.out.startsWith(first + "\t") && r.out.endsWith("\t作废\t房源 2，阳光新村，2025/3/1\n"),
             qPrintable(r.out));

    r = agencydb({"history", "--restore", first, "--kind", "deal"}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(wholeTable("bargain", "1"), deals);
    QCOMPARE(wholeTable("buy", rowOrder), contracts);
    QCOMPARE(statistics(), figures);
    QCOMPARE(agencydb({"history", "--deleted", "--kind", "deal"}, dir.path()).out, QString());
    // Its own contract prints again.
    r = agencydb({"report", "contract", "--deal", first, "--pdf", dir.filePath("contract.pdf")}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    r = agencydb({"history", "--restore", first, "--kind", "deal"}, dir.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("并没有被删除"), qPrintable(r.err));
}

// A customer or an article deleted at another desk comes back under its own number, as it was.
void AgencydbTest::removedRowsComeBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("summary");
    QTest::newRow("customer") << "customer" << "customer" << "李女士，13800001111";
    QTest::newRow("knowledge") << "knowledge" << "cs" << "";
    QTest::newRow("policy") << "policy" << "zc" << "";
}

void AgencydbTest::removedRowsComeBack()
{
    QFETCH(QString, kind);
    QFETCH(QString, table);
    QFETCH(QString, summary);
    testing::TestDb db;
    QTemporaryDir dir;
    QCOMPARE(agencydb({"demo", "3"}, dir.path()).code, 0);
    {
        std::unique_ptr<data::DataSet> customers(data::DataSet::table(QStringLiteral("seed"), QStringLiteral("customer")));
        customers->open();
        customers->append();
        for (const auto &[column, text] : {std::pair{u"姓名", u"李女士"}, std::pair{u"电话", u"13800001111"}, std::pair{u"交易类型", u"买卖"},
                                           std::pair{u"房屋用途", u"居住用房"}, std::pair{u"状态", u"有效"}, std::pair{u"面积下限", u"60.5"}})
            customers->setText(QString::fromUtf16(column), QString::fromUtf16(text));
        customers->post();
    }
    if (summary.isEmpty())
        summary = db.scalar(QStringLiteral("select 标题 from %1 where 编号 = 1").arg(table));
    const QStringList before = wholeTable(table, "1");
    QCOMPARE(testing::runOtherDesk({"delete", table, "1"}).code, 0);
    QCOMPARE(wholeTable(table, "1").size(), before.size() - 1);

    Run r = agencydb({"history", "--deleted", "--kind", kind}, dir.path());
    QVERIFY2(r.code == 0 && r.out.startsWith("1\t") && r.out.endsWith("\t删除\t" + summary + "\n"), qPrintable(r.out + r.err));
    r = agencydb({"history", "--restore", "1", "--kind", kind}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(wholeTable(table, "1"), before);
    r = agencydb({"history", "--" + kind, "1"}, dir.path());
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.last().contains("\tagencydb\t") && r.out.contains("\t删除\t编号\t1\t\n") && r.out.contains("\t新增\t编号\t\t1\n"),
             qPrintable(r.out));
}

// A forgotten password replaced from the variable init reads, or asked twice on the terminal; the
// history says it changed and keeps no hash.
void AgencydbTest::passwordIsReset_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("password"); // the one that logs in afterwards
    QTest::newRow("from the variable") << "admin" << "新的密码-1" << QByteArray() << 0 << "新的密码-1";
    QTest::newRow("asked twice") << "user" << QString() << QByteArray("pw 2\npw 2\n") << 0 << "pw 2";
    QTest::newRow("never twice the same") << "admin" << QString() << QByteArray("a\nb\nc\nd\ne\nf\n") << 1 << testing::kAdminPassword;
    QTest::newRow("nothing typed") << "user" << QString() << QByteArray() << 1 << testing::kUserPassword;
}

void AgencydbTest::passwordIsReset()
{
    QFETCH(QString, who);
    QFETCH(QString, variable);
    QFETCH(QByteArray, typed);
    QFETCH(int, code);
    QFETCH(QString, password);
    testing::TestDb db;
    const QString role = who == "admin" ? "系统管理员" : "普通用户";
    const QString old = who == "admin" ? testing::kAdminPassword : testing::kUserPassword;
    testing::RunOptions options;
    options.unset << "AGENCYDB_ADMIN_PASSWORD" << "AGENCYDB_USER_PASSWORD";
    if (!variable.isEmpty())
        options.environment.insert(who == "admin" ? "AGENCYDB_ADMIN_PASSWORD" : "AGENCYDB_USER_PASSWORD", variable);
    options.input = typed;
    const Run r = testing::runAgencydb({"password", who}, options);
    QVERIFY2(r.code == code, qPrintable(r.out + r.err));
    const QString stored = db.scalar("select password from password where operator = '" + role + "'");
    QVERIFY(common::password::isHashForm(stored));
    QVERIFY(common::password::matches(stored, password));
    QCOMPARE(common::password::matches(stored, old), password == old);
    // The other operator's password is as it was.
    const QString other = db.scalar(QString("select password from password where operator = '%1'").arg(who == "admin" ? "普通用户" : "系统管理员"));
    QVERIFY(common::password::matches(other, who == "admin" ? testing::kUserPassword : testing::kAdminPassword));
    QCOMPARE(db.scalar("select count(*) from history where 数据表 = 'password' and 记录编号 = '" + role + "'"), QString::number(code == 0 ? 1 : 0));
    QCOMPARE(db.scalar("select count(*) from history where 修改前 like '%argon%' or 修改后 like '%argon%'"), QString("0"));
    if (code == 0)
        QCOMPARE(r.out, QString("已为“%1”设定新密码：%2\n").arg(role, data::Alias::fromEnvironment().describe()));
}

void AgencydbTest::historyCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("no option") << QStringList{"history"} << 2 << "缺少选项";
    QTest::newRow("two options") << QStringList{"history", "--listing", "1", "--deleted"} << 2 << "只能给出一个";
    QTest::newRow("option as value") << QStringList{"history", "--listing", "--deleted"} << 2 << "用法";
    QTest::newRow("nothing deleted") << QStringList{"history", "--restore", "7"} << 1 << "没有房源 7 被删除的记录";
    QTest::newRow("no such deal cancelled") << QStringList{"history", "--restore", "7", "--kind", "deal"} << 1 << "没有成交记录 7 被删除的记录";
    QTest::newRow("kind of a row") << QStringList{"history", "--customer", "1", "--kind", "deal"} << 2 << "--kind 只和";
    QTest::newRow("cancel what") << QStringList{"deal", "--deal", "1"} << 2 << "“deal”后面应为“cancel”";
    QTest::newRow("cancel no deal") << QStringList{"deal", "cancel", "--deal", "9"} << 1 << "没有成交编号为 9 的成交记录";
    QTest::newRow("password of nobody") << QStringList{"password"} << 2 << "缺少参数";
}

void AgencydbTest::historyCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, said);
    testing::TestDb db;
    QTemporaryDir dir;
    const Run r = agencydb(arguments, dir.path());
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QCOMPARE(db.scalar("select count(*) from history"), QString("0"));
}

// A database of version 3 gets the rows' versions and the history table from `upgrade`, its rows
// as they were; the program then refuses a stale write on it.
void AgencydbTest::upgradeGivesRowsVersionsAndHistory()
{
    testing::TestDb db;
    QTemporaryDir dir;
    QCOMPARE(agencydb({"demo", "2"}, dir.path()).code, 0);
    db.exec("drop table history");
    for (const data::schema::Table &t : data::schema::tables())
        if (t.tracked)
            db.exec(QString("alter table \"%1\" drop column agency_version").arg(t.name));
    db.exec("update schema_version set version = 3");
    const QString first = db.scalar("select 地点 from house where 中介编号 = 1");
    QCOMPARE(agencydb({"history", "--deleted"}, dir.path()).code, 1); // the program wants the upgrade first

    const Run r = agencydb({"upgrade"}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("修改记录表"), qPrintable(r.out));
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(data::version::latest()));
    QCOMPARE(db.scalar("select 地点 from house where 中介编号 = 1"), first);
    QCOMPARE(db.scalar("select count(*) from house where agency_version = 1"), QString("2"));
    QCOMPARE(testing::runOtherDesk({"change", "house", "1", "详情", "升级以后"}).code, 0);
    QCOMPARE(db.scalar("select agency_version from house where 中介编号 = 1"), QString("2"));
    QCOMPARE(db.scalar("select count(*) from history"), QString("1"));
}

// A database of version 7 has contract rows that name no deal: the upgrade gives each row the
// deal it was stored with, the listing's deals of its trade type taken in order, so that a flat
// let once and then sold twice, with another listing's sale between, prints each sale's parties.
void AgencydbTest::upgradeLinksContractsToDeals()
{
    testing::TestDb db;
    QTemporaryDir dir;
    QCOMPARE(agencydb({"demo", "20"}, dir.path()).code, 0);
    QStringList flags;
    for (const data::schema::Column &c : data::schema::table("bargain").columns)
        if (c.type == data::schema::Type::Boolean)
            flags << QString("\"%1\"").arg(c.name);
    // A deal and its contract row, as the program of version 7 stored them.
    const auto record = [&](const QString &listing, const QString &trade, const QString &party) {
        db.exec(QString("insert into bargain (中介编号, 成交日期, 交易类型, %1) values ('%2', '2026-12-01', '%3'%4)")
                    .arg(flags.join(", "), listing, trade, QString(", false").repeated(flags.size())));
        db.exec(QString("insert into %1 (no, \"1\") values ('%2', '%3')").arg(trade == "租赁" ? "hire" : "buy", listing, party));
        return db.scalar("select max(成交编号) from bargain");
    };
    const QString let = record("3", "租赁", "出租人周");
    const QString firstSale = record("3", "买卖", "第一卖方");
    const QString between = record("4", "买卖", "别家卖方");
    const QString secondSale = record("3", "买卖", "第二卖方");
    const QString demoLinks = db.scalar("select count(*) from buy where 成交编号 is not null");
    for (const char *table : {"buy", "hire"}) {
        db.exec(QString("drop index %1_deal").arg(table));
        db.exec(QString("alter table %1 drop column 成交编号").arg(table));
    }
    db.exec("update schema_version set version = 7");

    const Run r = agencydb({"upgrade"}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("成交编号"), qPrintable(r.out));
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(data::version::latest()));
    QCOMPARE(db.scalar("select 成交编号 from hire where \"1\" = '出租人周'"), let);
    QCOMPARE(db.scalar("select 成交编号 from buy where \"1\" = '第一卖方'"), firstSale);
    QCOMPARE(db.scalar("select 成交编号 from buy where \"1\" = '别家卖方'"), between);
    QCOMPARE(db.scalar("select 成交编号 from buy where \"1\" = '第二卖方'"), secondSale);
    // The demonstration's contracts each named their own deal again.
    QCOMPARE(db.scalar("select count(*) from buy b join bargain d on d.成交编号 = b.成交编号 and d.中介编号 = b.no"),
             QString::number(demoLinks.toInt() + 3));
    QCOMPARE(agencydb({"check"}, dir.path()).code, 0);

    const QString file = dir.filePath("first.pdf");
    QCOMPARE(agencydb({"report", "contract", "--deal", firstSale, "--pdf", file}, dir.path()).code, 0);
    QProcess text;
    text.start("pdftotext", {file, "-"});
    QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(printed.contains("第一卖方") && !printed.contains("第二卖方"), qPrintable(printed));
}

// A database of version 5 has no pinyin forms: the upgrade gives every listing the forms a store
// would have given it, through more rows than it reads at a time, leaves the rows' versions and
// the history as they were.
void AgencydbTest::upgradeFillsPinyinForms()
{
    testing::TestDb db;
    QTemporaryDir dir;
    QCOMPARE(agencydb({"demo", "5300"}, dir.path()).code, 0);
    const QString allForms = db.isPostgreSQL() ? "select string_agg(agency_pinyin, '|' order by 中介编号) from house"
                                               : "select group_concat(agency_pinyin, '|') from (select agency_pinyin from house order by 中介编号)";
    const QString stored = db.scalar(allForms);
    QVERIFY(stored.contains(" hepingli hpl"));
    const QString history = db.scalar("select count(*) from history");
    testing::dropTextIndexes(db);
    db.exec("alter table house drop column agency_pinyin");
    db.exec("update schema_version set version = 5");

    const Run r = agencydb({"upgrade"}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("拼音"), qPrintable(r.out));
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(data::version::latest()));
    QCOMPARE(db.scalar(allForms), stored);
    QCOMPARE(db.scalar("select count(*) from house where agency_version <> 1"), QString("0"));
    QCOMPARE(db.scalar("select count(*) from history"), history);
    QCOMPARE(agencydb({"check"}, dir.path()).code, 0);
}

// The forms of a database of version 8 held one reading per character: the upgrade computes every
// reading from the dictionary and names it; a database whose forms came from another dictionary
// gets them computed again at its version, and then needs nothing more.
void AgencydbTest::upgradeFollowsTheDictionary()
{
    testing::TestDb db;
    QTemporaryDir dir;
    QCOMPARE(agencydb({"demo", "20"}, dir.path()).code, 0);
    const QString latest = QString::number(data::version::latest());
    auto oldForms = [&] { db.exec("update house set 地区 = '重庆', agency_pinyin = ' zhongqing zq' where 中介编号 = 3"); };
    oldForms();
    db.exec("alter table schema_version drop column readings");
    db.exec("update schema_version set version = 8");

    Run r = agencydb({"upgrade"}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(db.scalar("select version from schema_version"), latest);
    QVERIFY(db.scalar("select agency_pinyin from house where 中介编号 = 3").startsWith(" chongqing cq zhongqing zq"));
    QCOMPARE(db.scalar("select readings from schema_version"), common::pinyin::readingsDigest());

    oldForms();
    db.exec("update schema_version set readings = 'luna_pinyin.dict.yaml sha256:0000000000000000; rules 2'");
    r = agencydb({"upgrade"}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("拼音词典"), qPrintable(r.out));
    QCOMPARE(db.scalar("select version from schema_version"), latest);
    QVERIFY(db.scalar("select agency_pinyin from house where 中介编号 = 3").startsWith(" chongqing cq"));
    QCOMPARE(db.scalar("select readings from schema_version"), common::pinyin::readingsDigest());

    r = agencydb({"upgrade"}, dir.path());
    QVERIFY2(r.out.contains("不需要升级"), qPrintable(r.out));
    QCOMPARE(agencydb({"check"}, dir.path()).code, 0);
}

void AgencydbTest::helpIsShownAndNeverAFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shown"); // a usage line that must be there
    QTest::addColumn<bool>("everything"); // the whole usage, every command
    QTest::newRow("--help") << QStringList{"--help"} << "agencydb backup 文件" << true;
    QTest::newRow("-h") << QStringList{"-h"} << "agencydb restore 文件 [--replace]" << true;
    QTest::newRow("help") << QStringList{"help"} << "agencydb --version" << true;
    QTest::newRow("help command") << QStringList{"help", "import"} << "agencydb import [--as" << false;
    QTest::newRow("--help command") << QStringList{"--help", "restore"} << "agencydb restore 文件" << false;
    QTest::newRow("backup --help") << QStringList{"backup", "--help"} << "agencydb backup 文件" << false;
    QTest::newRow("restore --help") << QStringList{"restore", "--help"} << "agencydb restore 文件" << false;
    QTest::newRow("restore --help --replace") << QStringList{"restore", "--help", "--replace"} << "agencydb restore 文件" << false;
    QTest::newRow("export with choice -h") << QStringList{"export", "--nature", "all", "-h"} << "agencydb export" << false;
    QTest::newRow("report --pdf --help") << QStringList{"report", "detailed", "--pdf", "--help"} << "agencydb report contract" << false;
    QTest::newRow("stats rebuild --help") << QStringList{"stats", "rebuild", "--help"} << "agencydb stats rebuild" << false;
}

// Help goes to standard output with exit code 0 and touches neither the database nor any file,
// even with a backup named "--help" in the current directory.
void AgencydbTest::helpIsShownAndNeverAFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shown);
    QFETCH(bool, everything);
    testing::TestDb db;
    QTemporaryDir dir;
    const QString trap = dir.filePath(QStringLiteral("--help"));
    data::db::connect(QStringLiteral("fixture"));
    data::db::backup(QStringLiteral("fixture"), trap); // of the database before it has listings
    data::db::disconnectAll();
    demodata::addDemoData(3);
    const QByteArray trapBytes = contents(trap);

    const Run r = agencydb(arguments, dir.path());
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("用法：")) && r.out.contains(shown), qPrintable(r.out));
    QCOMPARE(r.out.contains(QStringLiteral("agencydb match")), everything);
    QCOMPARE(r.err, QString());
    QCOMPARE(listingCount(db), QString("3"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"--help"});
    QCOMPARE(contents(trap), trapBytes);
}

void AgencydbTest::version()
{
    QTemporaryDir dir;
    const Run r = agencydb({"--version"}, dir.path());
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("agencydb")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("数据表第 %1 版").arg(data::version::latest())), qPrintable(r.out));
    QCOMPARE(r.err, QString());
}

// The README's block of command lines is the usage's, line for line, its placeholders in English
// ("FILE" for "文件"): the same commands, options and choices in the same order.
void AgencydbTest::readmeShowsTheUsage()
{
    const auto shape = [](QString line) {
        static const QRegularExpression placeholder(QStringLiteral("\\p{Han}+|\\b[A-Z]+\\b"));
        return line.replace(placeholder, QStringLiteral("_")).simplified();
    };
    QFile readme(QStringLiteral(AGENCY_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("## The admin command `agencydb`"));
    QVERIFY(section >= 0);
    const qsizetype from = text.indexOf(QStringLiteral("```sh\n"), section) + 6, to = text.indexOf(QStringLiteral("```"), from);
    QStringList documented;
    for (const QString &line : text.mid(from, to - from).split(u'\n', Qt::SkipEmptyParts)) {
        QVERIFY2(line.startsWith(QStringLiteral("build/bin/agencydb ")), qPrintable(line));
        documented << shape(line.section(u'#', 0, 0).mid(19));
    }
    QTemporaryDir dir;
    const Run r = agencydb({"--help"}, dir.path());
    QCOMPARE(r.code, 0);
    QStringList shown;
    for (const QString &line : r.out.split(u'\n'))
        if (line.startsWith(QStringLiteral("  agencydb ")))
            shown << shape(line.mid(11));
    QVERIFY(shown.size() > 20);
    QCOMPARE(documented, shown);
}

// "help 命令" shows the lines the whole usage shows for that command, and nothing else: the two
// come from one table, --version's line too.
void AgencydbTest::helpOfACommandIsItsPartOfTheUsage()
{
    QTemporaryDir dir;
    const Run all = agencydb({"--help"}, dir.path());
    QCOMPARE(all.code, 0);
    QList<std::pair<QString, QString>> blocks; // each command's name and its lines of the usage
    bool inSynopsis = false;
    for (const QString &line : all.out.split(u'\n', Qt::SkipEmptyParts)) {
        const bool synopsis = line.startsWith(QStringLiteral("  agencydb "));
        if (synopsis && !inSynopsis)
            blocks.append({line.mid(11).section(u' ', 0, 0), QString()});
        inSynopsis = synopsis;
        if (!blocks.isEmpty())
            blocks.last().second += line + u'\n';
    }
    QVERIFY(blocks.size() > 15);
    QCOMPARE(blocks.last().first, QString("--version"));
    for (const auto &[name, lines] : blocks) {
        const Run one = agencydb({"help", name}, dir.path());
        QVERIFY2(one.code == 0, qPrintable(name + ": " + one.err));
        QCOMPARE(one.out, QStringLiteral("用法：\n") + lines);
    }
}

void AgencydbTest::optionsAreNeverValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    QTest::newRow("unknown option as the backup") << QStringList{"backup", "--force"} << "未知的选项：--force";
    QTest::newRow("restore without its file") << QStringList{"restore", "--replace"} << "缺少参数：文件";
    QTest::newRow("option as the export file") << QStringList{"export", "--nature", "all", "--as"} << "未知的选项：--as";
    QTest::newRow("option as the choice") << QStringList{"import", "--as", "--nature", "x.txt"} << "选项 --as 缺少值";
    QTest::newRow("option as the pdf") << QStringList{"report", "sale-list", "--pdf", "--on", "2004/3/7"} << "选项 --pdf 缺少值";
    QTest::newRow("pdf at the end") << QStringList{"report", "contract", "--deal", "1", "--pdf"} << "选项 --pdf 缺少值";
    QTest::newRow("contract without its deal") << QStringList{"report", "contract", "--pdf", "x.pdf"} << "缺少 --deal 成交编号";
    QTest::newRow("two print conditions") << QStringList{"report", "detailed", "--number", "1", "--on", "2004/3/7", "--pdf", "x.pdf"}
                                          << "只能给出一个打印条件";
    QTest::newRow("one file too many") << QStringList{"backup", "a.sqlite3", "b.sqlite3"} << "多余的参数：b.sqlite3";
    QTest::newRow("option given twice") << QStringList{"export", "--nature", "all", "--nature", "shared", "x.txt"} << "选项 --nature 只能给出一次";
    QTest::newRow("stats without rebuild") << QStringList{"stats", "--year", "2004"} << "“stats”后面应为“rebuild”";
    QTest::newRow("unknown command") << QStringList{"bakup", "x"} << "没有这个命令：bakup";
    // Qt's own options of a GUI program are options of no command here, not eaten unseen.
    QTest::newRow("Qt's option") << QStringList{"restore", "-reverse", "b.sqlite3"} << "未知的选项：-reverse";
    QTest::newRow("Qt's option with a value") << QStringList{"backup", "-style", "b.sqlite3"} << "未知的选项：-style";
    QTest::newRow("match of nothing") << QStringList{"match"} << "缺少选项：--customer 或 --listing";
    QTest::newRow("match both ways") << QStringList{"match", "--listing", "3", "--customer", "1"} << "--customer 与 --listing 只能给出一个";
    QTest::newRow("history of nothing") << QStringList{"history", "--kind", "deal"} << "缺少选项";
    QTest::newRow("two spreadsheets") << QStringList{"export", "--xlsx", "a.xlsx", "--csv", "b.csv"} << "--xlsx 和 --csv 只能给出一个";
    QTest::newRow("cancel without deal") << QStringList{"deal", "cancel"} << "缺少选项：--deal 成交编号";
    QTest::newRow("photos of no listing") << QStringList{"photos", "list"} << "缺少选项：--listing 中介编号";
    // A value that is not what the option or argument takes: a number, a date, a choice, a text.
    QTest::newRow("no nature") << QStringList{"import", "--as", "bogus", "x.txt"}
                               << "选项 --as 的数据类型应为 all、detailed、non-detailed 或 shared：bogus";
    QTest::newRow("no nature to export") << QStringList{"export", "--nature", "bogus", "x.txt"} << "选项 --nature 的数据类型应为";
    QTest::newRow("no year") << QStringList{"stats", "rebuild", "--year", "abc"} << "选项 --year 的年份应为 1 到 9999 之间的整数：abc";
    QTest::newRow("year out of range") << QStringList{"stats", "rebuild", "--year", "10000"} << "选项 --year 的年份应为 1 到 9999";
    QTest::newRow("no count") << QStringList{"demo", "abc"} << "条数应为 0 到";
    QTest::newRow("count below 0") << QStringList{"demo", "-5"} << "条数应为 0 到";
    QTest::newRow("no listing number") << QStringList{"history", "--listing", "x"} << "选项 --listing 的中介编号应为正整数：x";
    QTest::newRow("deal number 0") << QStringList{"history", "--deal", "0"} << "选项 --deal 的成交编号应为正整数：0";
    QTest::newRow("number too large") << QStringList{"history", "--customer", "99999999999999999999"} << "选项 --customer 的客户编号应为正整数";
    QTest::newRow("restore of no number") << QStringList{"history", "--restore", "x", "--kind", "deal"} << "选项 --restore 的编号应为正整数：x";
    QTest::newRow("unknown kind") << QStringList{"history", "--deleted", "--kind", "house"}
                                  << "选项 --kind 的种类应为 listing、deal、customer、knowledge 或 policy：house";
    QTest::newRow("no date to prune") << QStringList{"history", "--prune-before", "昨天"} << "选项 --prune-before 的日期应写成";
    QTest::newRow("no customer number") << QStringList{"match", "--customer", "x"} << "选项 --customer 的客户编号应为正整数：x";
    QTest::newRow("photos of no number") << QStringList{"photos", "list", "--listing", "x"} << "选项 --listing 的中介编号应为正整数：x";
    QTest::newRow("photo index 0") << QStringList{"photos", "remove", "--listing", "1", "--index", "0"} << "选项 --index 的序号应为正整数：0";
    QTest::newRow("unknown photos action") << QStringList{"photos", "show", "--listing", "1"} << "操作应为 add、list、export 或 remove：show";
    QTest::newRow("unknown report") << QStringList{"report", "summary", "--pdf", "x.pdf"}
                                    << "报表种类应为 detailed、sale-list、rental-list 或 contract：summary";
    QTest::newRow("contract of no number") << QStringList{"report", "contract", "--deal", "一", "--pdf", "x.pdf"} << "选项 --deal 的成交编号应为正整数：一";
    QTest::newRow("report of no number") << QStringList{"report", "detailed", "--number", "x", "--pdf", "x.pdf"} << "选项 --number 的中介编号应为正整数：x";
    QTest::newRow("report of no date") << QStringList{"report", "sale-list", "--on", "2004/2/30", "--pdf", "x.pdf"} << "选项 --on 的日期应写成";
    QTest::newRow("cancel of no number") << QStringList{"deal", "cancel", "--deal", "x"} << "选项 --deal 的成交编号应为正整数：x";
    QTest::newRow("password of whom") << QStringList{"password", "root"} << "操作员应为 admin 或 user：root";
    QTest::newRow("empty group") << QStringList{"init", "--group", ""} << "选项 --group 的组名不能是空的";
    QTest::newRow("empty backup name") << QStringList{"backup", ""} << "文件不能是空的";
    QTest::newRow("search of no trade") << QStringList{"search", "--trade", "出售"} << "选项 --trade 的交易类型应为 买卖 或 租赁：出售";
    QTest::newRow("search price no range") << QStringList{"search", "--price", "80"} << "选项 --price 的价格范围应写成“从-到”";
    QTest::newRow("search area of a dash") << QStringList{"search", "--area", "-"} << "选项 --area 的面积范围应写成“从-到”";
    QTest::newRow("search price no number") << QStringList{"search", "--price", "五十-100"} << "“五十”不是有效的价格";
    QTest::newRow("search area no number") << QStringList{"search", "--trade", "租赁", "--area", "50-x"} << "“x”不是有效的面积";
    QTest::newRow("search text empty") << QStringList{"search", "--text", ""} << "选项 --text 的文字不能是空的";
    QTest::newRow("search text an option") << QStringList{"search", "--text", "--trade", "买卖"} << "选项 --text 缺少值";
}

// A mistyped command line is refused with what is wrong, on one line, and that command's usage
// (all of them for no command), exit code 2, before the database is used or any file is written:
// on a database that does not exist it is the same refusal.
void AgencydbTest::optionsAreNeverValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    testing::TestDb db;
    demodata::addDemoData(3);
    data::db::disconnectAll();
    QTemporaryDir dir;
    Run usage = agencydb({"help", arguments.first()}, dir.path());
    if (usage.code != 0)
        usage = agencydb({"--help"}, dir.path());

    const Run r = agencydb(arguments, dir.path());
    QCOMPARE(r.code, 2);
    const qsizetype line = r.err.indexOf(u'\n');
    QVERIFY2(r.err.startsWith(problem) && r.err.mid(line + 1) == usage.out, qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(listingCount(db), QString("3"));

    const QString missing = dir.filePath("missing.sqlite3");
    testing::RunOptions options;
    options.directory = dir.path();
    options.environment.insert("AGENCYDB", "sqlite:" + missing);
    const Run nowhere = testing::runAgencydb(arguments, options);
    QCOMPARE(nowhere.code, 2);
    QCOMPARE(nowhere.err, r.err);
    QVERIFY(!QFile::exists(missing));
}

// A file whose name begins with "-" is reached after "--", or by its path.
void AgencydbTest::fileNamesAfterDoubleDash()
{
    testing::TestDb db;
    demodata::addDemoData(4);
    data::db::disconnectAll();
    QTemporaryDir dir;

    Run r = agencydb({"export", "--nature", "all", "--", "-listings.txt"}, dir.path());
    QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral("已导出 4 条房源")), qPrintable(r.out + r.err));
    r = agencydb({"import", "./-listings.txt", "--as", "all"}, dir.path()); // options after the file, too
    QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral("已导入 4 条房源")), qPrintable(r.out + r.err));
    QCOMPARE(listingCount(db), QString("8"));
}

void AgencydbTest::filesNeverReplaceTheDatabase_data()
{
    QTest::addColumn<QStringList>("arguments"); // DB: the database file; LINK: a link to it
    QTest::newRow("export onto the database") << QStringList{"export", "--nature", "all", "DB"};
    QTest::newRow("export through a link") << QStringList{"export", "LINK"};
    QTest::newRow("PDF onto the database") << QStringList{"report", "sale-list", "--pdf", "DB"};
    QTest::newRow("PDF onto its log") << QStringList{"report", "detailed", "--pdf", "DB-wal"};
}

// An export or a PDF given the database's own file (a slip in a file name, a link) is refused and
// the database stays whole.
void AgencydbTest::filesNeverReplaceTheDatabase()
{
    QFETCH(QStringList, arguments);
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("a server's database is no file of this computer");
    demodata::addDemoData(4);
    data::db::disconnectAll();
    db.exec("pragma journal_mode"); // the log file beside the database exists
    QTemporaryDir dir;
    QVERIFY(QFile::link(db.path(), dir.filePath("link.sqlite3")));
    for (QString &a : arguments)
        a = a == "LINK" ? dir.filePath("link.sqlite3") : QString(a).replace("DB", db.path());

    const Run r = agencydb(arguments, dir.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("正在使用的数据库文件")), qPrintable(r.err));
    data::db::disconnectAll();
    QCOMPARE(listingCount(db), QString("4"));
}

void AgencydbTest::progressOnTerminalOnly_data()
{
    QTest::addColumn<QStringList>("prepare"); // run first, quietly; FILE is a file in a directory of the test's
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("summary");
    QTest::newRow("demo") << QStringList{} << QStringList{"demo", "2500"} << "正在加入演示房源……1,000 / 2,500 条（40%）"
                          << "已加入演示数据";
    QTest::newRow("export") << QStringList{} << QStringList{"export", "--nature", "all", "FILE"} << "正在导出房源……"
                            << "已导出 30 条房源";
    QTest::newRow("import") << QStringList{"export", "--nature", "all", "FILE"} << QStringList{"import", "FILE"}
                            << "正在导入房源……30 / 30 行（100%）" << "已导入 30 条房源";
    QTest::newRow("report") << QStringList{} << QStringList{"report", "detailed", "--pdf", "FILE"} << "正在写 PDF 文件……"
                            << "已写入 30 页";
    QTest::newRow("backup") << QStringList{} << QStringList{"backup", "FILE"} << "正在检查备份……" << "数据备份完成并已检查";
    QTest::newRow("restore") << QStringList{"backup", "FILE"} << QStringList{"restore", "FILE", "--replace"}
                             << "正在恢复数据……" << "数据库已用备份恢复";
    QTest::newRow("stats rebuild") << QStringList{} << QStringList{"stats", "rebuild"} << "条成交记录（100%）"
                                   << "重算";
}

// The long commands show how far they are on standard error when it is a terminal, and wipe that
// line before the summary; into a pipe they say nothing besides their summary.
void AgencydbTest::progressOnTerminalOnly()
{
    QFETCH(QStringList, prepare);
    QFETCH(QStringList, arguments);
    QFETCH(QString, progress);
    QFETCH(QString, summary);
    testing::TestDb db;
    demodata::addDemoData(30);
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("work.file"));
    if (!prepare.isEmpty())
        QCOMPARE(agencydb(withFile(prepare, file), dir.path()).code, 0);

    const Run shown = onTerminal(withFile(arguments, file), dir.path());
    QVERIFY2(shown.code == 0 && shown.out.contains(summary), qPrintable(shown.out + shown.err));
    QVERIFY2(shown.err.contains(progress), qPrintable(shown.err));
    QVERIFY2(shown.err.endsWith(QStringLiteral("\r\x1b[K")), qPrintable(shown.err.right(40))); // wiped at the end

    const Run quiet = agencydb(withFile(arguments, file), dir.path());
    QVERIFY2(quiet.code == 0 && quiet.out.contains(summary), qPrintable(quiet.out + quiet.err));
    QCOMPARE(quiet.err, QString());
}

void writeScript(const QString &file, const QByteArray &text)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + text);
    f.close();
    QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

// scripts/run.sh on a checkout whose build is configured: it builds the program and the admin
// command only, says so, makes the database and starts the program. The tools it calls stand in
// as scripts that note their arguments.
void AgencydbTest::initAsksForThePasswords_data()
{
    QTest::addColumn<QByteArray>("adminPassword"); // from the environment; none when empty
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("both typed twice") << QByteArray() << QByteArray("管理员\n管理员\n普通\n普通\n") << 0 << QString("数据库已建立");
    QTest::newRow("mistyped once") << QByteArray() << QByteArray("管理员\n管理\n管理员\n管理员\n普通\n普通\n") << 0
                                   << QString("两次输入的密码不一样，请重新输入。");
    QTest::newRow("one from the environment") << QByteArray("管理员") << QByteArray("普通\n普通\n") << 0 << QString("数据库已建立");
    QTest::newRow("input ends") << QByteArray() << QByteArray("管理员\n") << 1 << QString("没有得到密码，数据库没有建立。");
}

// init without the passwords in the environment asks for each twice on standard input, as an
// administrator types them; it builds nothing when the input ends first.
void AgencydbTest::initAsksForThePasswords()
{
    QFETCH(QByteArray, adminPassword);
    QFETCH(QByteArray, typed);
    QFETCH(int, code);
    QFETCH(QString, said);
    testing::TestDb db(false);
    testing::RunOptions options;
    options.input = typed;
    options.unset = QStringList{"AGENCYDB_ADMIN_PASSWORD", "AGENCYDB_USER_PASSWORD"};
    if (!adminPassword.isEmpty())
        options.environment.insert("AGENCYDB_ADMIN_PASSWORD", QString::fromUtf8(adminPassword));
    const Run r = testing::runAgencydb({"init"}, options);
    QCOMPARE(r.code, code);
    QVERIFY2((r.out + r.err).contains(said), qPrintable(r.out + r.err));
    QCOMPARE(listingCount(db), code == 0 ? QString("0") : QString("<no row>"));
}

// `demo` fills the database with an office that looks lived in: listings of every data nature (the
// non-detailed ones without their location), deals each with its contract as the contract window
// stores it, articles and statistics.
void AgencydbTest::demoMakesALivedInOffice()
{
    testing::TestDb db;
    const Run r = agencydb({QStringLiteral("demo"), QStringLiteral("60")}, QString());
    QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral("已加入演示数据：房源 60 条")), qPrintable(r.out + r.err));
    QCOMPARE(listingCount(db), QStringLiteral("60"));
    QVERIFY(db.scalar(QStringLiteral("select count(*) from bargain")).toInt() > 0);
    for (const char *nature : {"0", "1", "2"})
        QVERIFY(db.scalar(QStringLiteral("select count(*) from house where 数据性质='%1'").arg(QLatin1String(nature))).toInt() > 0);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from house where 数据性质='0' and 地区 is not null")), QStringLiteral("0"));
    QVERIFY(db.scalar(QStringLiteral("select count(*) from count where 年份=2002 and 交易类型='买卖'")).toInt() == 12);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from buy")), db.scalar(QStringLiteral("select count(*) from bargain")));
    // Each contract names its own deal.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from buy b join bargain d on d.成交编号 = b.成交编号 and d.中介编号 = b.no")),
             db.scalar(QStringLiteral("select count(*) from bargain")));
    // Blank contract boxes hold empty text, as a contract typed in the window does.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from buy where \"36\" is null or \"1\" is null")), QStringLiteral("0"));
    QVERIFY(db.scalar(QStringLiteral("select count(*) from buy where \"36\" = ''")).toInt() > 0);
    QVERIFY(db.scalar(QStringLiteral("select count(*) from zc")).toInt() > 0);
}

// Run again, `demo` adds listings only, more of them than go to the table at once: every one
// arrives, the same ones again (the same seed), and no second set of deals, articles or statistics.
void AgencydbTest::demoAgainAddsListingsOnly()
{
    testing::TestDb db;
    constexpr int kListings = 2300;
    const QStringList demo = {QStringLiteral("demo"), QString::number(kListings)};
    const Run first = agencydb(demo, QString());
    QVERIFY2(first.code == 0, qPrintable(first.out + first.err));
    const QString deals = db.scalar(QStringLiteral("select count(*) from bargain"));
    const Run again = agencydb(demo, QString());
    QVERIFY2(again.code == 0 && again.out.contains(QStringLiteral("已加入演示数据：房源 %1 条，成交 0 笔，文章 0 篇，统计 0 行").arg(kListings)),
             qPrintable(again.out + again.err));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from bargain")), deals);
    QCOMPARE(listingCount(db).toInt(), 2 * kListings);
    QStringList same;
    for (const data::schema::Column *c : data::schema::listingFields())
        same << QStringLiteral("a.\"%1\" is not distinct from b.\"%1\"").arg(c->name);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from house a join house b on b.中介编号 = a.中介编号 + %1 where %2")
                           .arg(kListings).arg(same.join(QStringLiteral(" and ")))).toInt(), kListings);
}

void AgencydbTest::runScriptBuildsOnlyWhatItStarts()
{
    QFETCH_GLOBAL(QString, engine);
    if (engine != QLatin1String("sqlite"))
        QSKIP("the start script builds the same on every engine; its run on the embedded one shows it");
    QTemporaryDir root;
    const QString log = root.filePath(QStringLiteral("calls.log"));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("scripts")) && QDir(root.path()).mkpath(QStringLiteral("build/bin"))
            && QDir(root.path()).mkpath(QStringLiteral("tools")));
    for (const char *script : {"run.sh", "setup.sh"})
        QVERIFY(QFile::copy(QStringLiteral(AGENCY_SOURCE_DIR "/scripts/") + QLatin1String(script),
                            root.filePath(QStringLiteral("scripts/") + QLatin1String(script))));
    QFile(root.filePath(QStringLiteral("build/build.ninja"))).open(QIODevice::WriteOnly);
    writeScript(root.filePath(QStringLiteral("tools/dpkg-query")), "echo 'install ok installed'\n");
    writeScript(root.filePath(QStringLiteral("tools/cmake")),
                "echo \"cmake $*\" >> \"$CALLS\"\n"
                "case \"$*\" in *' -n'*) echo '[1/3] Building CXX object a.o'; echo '[2/3] Building CXX object b.o';"
                " echo '[3/3] Linking CXX executable bin/agency';; esac\n");
    writeScript(root.filePath(QStringLiteral("build/bin/agencydb")), "echo \"agencydb $*\" >> \"$CALLS\"\n");
    writeScript(root.filePath(QStringLiteral("build/bin/agency")), "echo \"agency $*\" >> \"$CALLS\"\n");

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), root.filePath(QStringLiteral("tools")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("CALLS"), log);
    env.insert(QStringLiteral("AGENCYDB"), QStringLiteral("sqlite:") + root.filePath(QStringLiteral("office.sqlite3")));
    env.remove(QStringLiteral("AGENCY_BUILD_DIR"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {root.filePath(QStringLiteral("scripts/run.sh"))});
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(p.exitCode() == 0, qPrintable(out + p.readAllStandardError()));
    QVERIFY2(out.contains(QStringLiteral("Building agency agencydb (3 steps)")), qPrintable(out));

    const QStringList calls = QString::fromUtf8(contents(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList builds;
    for (const QString &call : calls)
        if (call.startsWith(QLatin1String("cmake --build")) && !call.contains(QLatin1String(" -n")))
            builds << call;
    QCOMPARE(builds, QStringList{"cmake --build build --target agency agencydb -- --quiet"});
    QCOMPARE(calls.mid(calls.size() - 2), (QStringList{"agencydb init", "agency "}));
}

// A listing with the values a spreadsheet reads wrongly unless they are written with care: a text
// with a comma, quotes and a line break, one that looks like a formula, a telephone with "+",
// the room layout, a flag, a date and a number.
void AgencydbTest::spreadsheetsHoldTheCells()
{
    testing::TestDb db;
    QTemporaryDir dir;
    QCOMPARE(agencydb({"demo", "1"}, dir.path()).code, 0);
    const QString newline = db.isPostgreSQL() ? QStringLiteral("chr(10)") : QStringLiteral("char(10)");
    db.exec(QStringLiteral("update house set 地点 = 'a,\"b\"' || %1 || 'c', 备注说明 = '=1+1', 联系电话 = '+86 571', "
                           "房型 = '421', 水 = %2, 登记日期 = '2004-03-07', 建筑面积 = 98.5")
                .arg(newline, db.isPostgreSQL() ? QStringLiteral("true") : QStringLiteral("1")));
    data::db::disconnectAll();

    const QString csv = dir.filePath("房源.csv");
    Run r = agencydb({"export", "--nature", "all", "--csv", csv}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QByteArray text = contents(csv);
    QVERIFY(text.startsWith("\xEF\xBB\xBF中介编号,"));
    for (const char *cell : {",\"a,\"\"b\"\"\nc\",", ",\"'=1+1\",", ",+86 571,", ",4室2厅1卫,", ",2004-03-07,", ",98.5,", ",是,"})
        QVERIFY2(text.contains(cell), cell);
    QVERIFY(text.contains("\r\n"));

    const QString xlsx = dir.filePath("房源.xlsx");
    r = agencydb({"export", "--nature", "all", "--xlsx", xlsx}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sys, zipfile; sys.stdout.buffer.write("
                                                            "zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml'))"),
                                             xlsx});
    QVERIFY(python.waitForFinished());
    const QString sheet = QString::fromUtf8(python.readAllStandardOutput());
    QVERIFY2(sheet.contains(QStringLiteral("state=\"frozen\"")), "the header row stays in view");
    QVERIFY2(!sheet.contains(QStringLiteral("<f>")), "no cell is a formula");
    for (const QString &cell : {QStringLiteral("=1+1"), QStringLiteral("+86 571"), QStringLiteral("4室2厅1卫"), QStringLiteral("是"),
                                QStringLiteral("<v>98.5</v>"), QStringLiteral("<v>38053</v>") /* 2004-03-07 */})
        QVERIFY2(sheet.contains(cell), qPrintable(cell));
    // Only the two files: nothing of the workbook's making is left beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

// The admin command does its work and ends: unlike the program's windows it follows no other
// desk's commits, so on the server it holds no listening connection while it works.
void AgencydbTest::commandsListenForNoOtherDesk()
{
    testing::TestDb db;
    if (!db.isPostgreSQL())
        QSKIP("the listening connection is the server's; the embedded engine's feed only reads a counter");
    QTemporaryDir dir;
    QCOMPARE(agencydb({"demo", "5"}, dir.path()).code, 0);
    const QString deal = db.scalar("select min(成交编号) from bargain where 交易类型 = '买卖'");
    QVERIFY(deal.toInt() > 0);

    // Another desk holds the sale contracts locked: the command waits there, in the middle of its work.
    {
        data::db::Connection other = data::db::connect("other-desk");
        data::Transaction tx("other-desk");
        data::db::run(other, "lock table buy in access exclusive mode");
        QProcess command;
        command.setWorkingDirectory(dir.path());
        command.start(testing::agencydbPath(), {"report", "contract", "--deal", deal, "--pdf", dir.filePath("合同.pdf")});
        QVERIFY(command.waitForStarted());
        const QString ours = "select count(*) from pg_stat_activity where datname = current_database() and application_name = 'agencydb'";
        QTRY_COMPARE_WITH_TIMEOUT(db.scalar(ours + " and wait_event_type = 'Lock'"), QString("1"), 20000);
        QCOMPARE(db.scalar(ours + " and query ilike 'listen%'"), QString("0"));
        QCOMPARE(db.scalar(ours), QString("1"));
        tx.commit();
        QVERIFY(command.waitForFinished(60000));
        QVERIFY2(command.exitCode() == 0, command.readAllStandardError().constData());
    }
    QVERIFY(QFileInfo(dir.filePath("合同.pdf")).size() > 0);
}

// search lists what the search panel finds, the office's own listings in key order, sale before
// rent without --trade: every word in any column, as Chinese, pinyin, initials or digits, and the
// ranges of price (the trade's own column) and area, either end open; a listing without a data
// nature is left out, as the panel's searches leave it out. Each hit is a line of the
// result grid's columns, the listing number first.
void AgencydbTest::searchListsThePanelsHits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<qint64>>("keys");
    QTest::newRow("everything own, none without a data nature") << QStringList{} << QList<qint64>{1, 3, 6, 2};
    QTest::newRow("two words, both trades") << QStringList{"--text", "城南区 和平里"} << QList<qint64>{1, 2};
    QTest::newRow("words in the other order") << QStringList{"--text", "和平里 城南区", "--trade", "买卖"} << QList<qint64>{1};
    QTest::newRow("initials and digits") << QStringList{"--text", "hpl 20"} << QList<qint64>{1, 2};
    QTest::newRow("initials, sale then rent") << QStringList{"--text", "hpl"} << QList<qint64>{1, 3, 2};
    QTest::newRow("a word in no column") << QStringList{"--text", "和平里 西城区"} << QList<qint64>{};
    QTest::newRow("rent") << QStringList{"--trade", "租赁"} << QList<qint64>{2};
    QTest::newRow("price from") << QStringList{"--trade", "买卖", "--price", "100-"} << QList<qint64>{3};
    QTest::newRow("price to") << QStringList{"--trade", "买卖", "--price", "-100"} << QList<qint64>{1, 6};
    QTest::newRow("rent by its monthly rent") << QStringList{"--price", "2000-4000"} << QList<qint64>{2};
    QTest::newRow("area, both trades") << QStringList{"--area", "60-80"} << QList<qint64>{3, 2};
}

void AgencydbTest::searchListsThePanelsHits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<qint64>, keys);
    testing::TestDb db;
    {
        struct Listing {
            const char16_t *trade, *nature, *district, *place, *position, *price, *area;
        };
        const Listing listings[] = {
            {u"买卖", u"1", u"城南区", u"和平里小区", u"20号楼", u"80", u"90"},    // 1
            {u"租赁", u"1", u"城南区", u"和平里", u"20号楼", u"3000", u"70"},      // 2
            {u"买卖", u"0", u"城北区", u"和平里", u"5号楼", u"120", u"60"},        // 3
            {u"买卖", u"2", u"城南区", u"和平里", u"20号楼", u"50", u"70"},        // 4: shared, never listed
            {u"买卖", u"", u"东城区", u"湖畔花园", u"3幢", u"60", u"50"},          // 5: no data nature, as shared
            {u"买卖", u"0", u"东城区", u"湖畔花园", u"3幢", u"60", u"50"},         // 6
        };
        std::unique_ptr<data::DataSet> h(data::DataSet::table(QStringLiteral("seed"), QStringLiteral("house")));
        h->open();
        for (const Listing &l : listings) {
            h->append();
            for (const data::schema::Column *c : data::schema::listingFields())
                if (c->type == data::schema::Type::Boolean)
                    h->setBool(c->name, false);
            h->setText("交易类型", QString::fromUtf16(l.trade));
            h->setText("数据性质", QString::fromUtf16(l.nature));
            h->setText("地区", QString::fromUtf16(l.district));
            h->setText("地点", QString::fromUtf16(l.place));
            h->setText("位置", QString::fromUtf16(l.position));
            h->setText(QString::fromUtf16(l.trade) == u"买卖" ? "销售价" : "月租金", QString::fromUtf16(l.price));
            h->setText("建筑面积", QString::fromUtf16(l.area));
            h->setText("联系人", QStringLiteral("王先生"));
            h->post();
        }
    }
    data::db::disconnectAll();
    QTemporaryDir dir;
    const Run r = agencydb(QStringList{"search"} + arguments, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.err, QStringLiteral("找到 %1 套房源\n").arg(keys.size()));
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QList<qint64> found;
    const data::schema::Table &house = data::schema::table(QStringLiteral("house"));
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'\t');
        QCOMPARE(fields.size(), house.columns.size());
        found << fields[0].toLongLong();
        QCOMPARE(fields[house.indexOf(QStringLiteral("联系人"))], QStringLiteral("王先生"));
    }
    QCOMPARE(found, keys);
}

QTEST_MAIN(AgencydbTest)
#include "tst_agencydb.moc"
