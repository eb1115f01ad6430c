// The engines and their faults: each fault told apart in one Chinese sentence, locks and their
// waits, damage and a full disk, a lost server connection, and connecting.

#include "datafixture.h"

#include <QtTest>

class DataEnginesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void faultsAreToldApart_data();
    void faultsAreToldApart();
    void otherSchemaIsNamed();
    void integrityCheckFindsDamage();
    void fullDatabaseIsNamed();
    void lockedDatabaseShowsTheWait_data();
    void lockedDatabaseShowsTheWait();
    void serverTextOnOneLine();
    void errorTextsInChinese_data();
    void errorTextsInChinese();
    void engineLocksSurviveFilesReadBeside();
    void lostConnectionIsOpenedAgain();
    void connectingFaultsInOneSentence();
    void serverAliasNamesOneDatabase();
    void closedConnectionIsRefused();
};

void DataEnginesTest::faultsAreToldApart_data()
{
    QTest::addColumn<QByteArray>("content"); // the file AGENCYDB names; "-" for none
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("told");
    QTest::newRow("no file") << QByteArray("-") << int(data::Fault::Missing) << "不存在";
    QTest::newRow("empty file") << QByteArray() << int(data::Fault::NoTables) << "还没有数据表";
    QTest::newRow("a text file") << QByteArray("地区,地点,\r\n城东区,阳光新村,\r\n").repeated(200)
                                 << int(data::Fault::NotADatabase) << "不是数据库文件";
}

void DataEnginesTest::faultsAreToldApart()
{
    QFETCH(QByteArray, content);
    QFETCH(int, fault);
    QFETCH(QString, told);
    testing::TestDb db(false);
    if (db.isPostgreSQL())
        QSKIP("files of the embedded engine");
    if (content != "-") {
        QFile f(db.path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const auto [found, message] = faultOf([] { data::db::connect("house"); });
    QCOMPARE(int(found), fault);
    QVERIFY2(message.contains(told), qPrintable(message));
    QVERIFY2(message.contains(db.path()), qPrintable(message));
}

void DataEnginesTest::otherSchemaIsNamed()
{
    testing::TestDb db(false);
    if (db.isPostgreSQL())
        QSKIP("a file of another program");
    QVERIFY(testing::sqliteFile(db.path(), {"create table customers (name text)"}));

    const auto [found, message] = faultOf([] { data::db::connect("house"); });
    QCOMPARE(found, data::Fault::OtherSchema);
    QVERIFY2(message.contains("不是本系统的数据库"), qPrintable(message));
    // init leaves another program's database alone, and says why.
    try {
        data::setup::initialize("a", "b");
        QFAIL("init into another program's database should fail");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("别的程序"), qPrintable(e.message()));
    }
    const auto [again, _] = faultOf([] { data::db::connect("house"); });
    QCOMPARE(again, data::Fault::OtherSchema);
}

void DataEnginesTest::integrityCheckFindsDamage()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the embedded engine's check");
    {
        auto h = openTable("house");
        for (int i = 0; i < 300; ++i)
            addListing(*h, QString("地点%1").arg(i));
    }
    QVERIFY(data::db::integrityProblems(data::db::connect("house")).isEmpty());
    data::db::disconnectAll();

    // Overwrite the middle of the file, as a failing disk or a stray program would.
    {
        QFile f(db.path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 16 * 4096);
        f.seek(f.size() / 2);
        f.write(QByteArray(3 * 4096, '\x5a'));
    }
    QStringList problems;
    try {
        problems = data::db::integrityProblems(data::db::connect("house"));
    } catch (const data::DatabaseError &e) {
        QCOMPARE(e.fault(), data::Fault::Damaged);
        problems << e.message();
    }
    QVERIFY(!problems.isEmpty());
}

void DataEnginesTest::fullDatabaseIsNamed()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the embedded engine's page limit stands in for a full disk");
    auto h = openTable("house");
    addListing(*h, "甲");
    data::db::execute(data::db::connect("house"), "PRAGMA max_page_count = " + db.scalar("PRAGMA page_count"), {});
    const auto [found, message] = faultOf([&] {
        for (int i = 0; i < 2000; ++i) {
            h->append();
            h->setText("交易类型", "买卖");
            h->setText("详情", QString("%1").arg(i, 90, 10, QChar(u'0')));
            fillFlags(*h);
            h->post();
        }
    });
    QCOMPARE(found, data::Fault::Full);
    QVERIFY2(message.startsWith("磁盘已满"), qPrintable(message));
    QVERIFY2(message.contains("database or disk is full"), qPrintable(message));
}

void DataEnginesTest::lockedDatabaseShowsTheWait_data()
{
    QTest::addColumn<bool>("inTransaction");
    QTest::newRow("a single store") << false;
    QTest::newRow("a transaction that reads, then stores") << true; // as an import batch does
}

void DataEnginesTest::lockedDatabaseShowsTheWait()
{
    QFETCH(bool, inTransaction);
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the embedded engine's locks");
    auto h = openTable("house");
    // Another program's write transaction holds the database.
    const data::db::Connection holder = data::db::connect("holder");
    data::db::execute(holder, "BEGIN IMMEDIATE", {});
    QList<int> waits;
    data::db::setWaitObserver([&](int waited) {
        waits << waited;
        return waits.size() < 3;
    });
    const auto [found, message] = faultOf([&] {
        std::optional<data::Transaction> tx;
        if (inTransaction) {
            tx.emplace("house");
            h->refresh();
        }
        addListing(*h, "甲");
        if (tx)
            tx->commit();
    });
    data::db::setWaitObserver({});
    QCOMPARE(found, data::Fault::Locked);
    QVERIFY2(message.contains("另一个程序使用"), qPrintable(message));
    QCOMPARE(waits.size(), 3);
    QVERIFY(waits.first() > 0 && waits.first() <= waits.last());

    // Once the other program is done, the same store goes through.
    data::db::execute(holder, "ROLLBACK", {});
    if (h->state() != DataSet::State::Browse)
        h->cancel();
    addListing(*h, "甲");
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
}

// The server's text of a lost connection, as libpq gives it, in several lines, and of another
// error with its code. The message shows it on one line.
void DataEnginesTest::serverTextOnOneLine()
{
    const data::db::EngineError lost{QStringLiteral("FATAL:  terminating connection due to administrator command\n"
                                                    "server closed the connection unexpectedly\n"
                                                    "\tThis probably means the server terminated abnormally\n"
                                                    "\tbefore or while processing the request.\n"),
                                     QString()};
    QCOMPARE(data::db::errorText(lost),
             QStringLiteral("与数据库服务器的连接断开了（服务器可能重新启动过），刚才的操作没有完成：请再做一次。"
                            "（FATAL: terminating connection due to administrator command server closed the connection "
                            "unexpectedly This probably means the server terminated abnormally before or while "
                            "processing the request.）"));
    const data::db::EngineError duplicate{QStringLiteral("ERROR:  duplicate key value violates unique constraint \"house_pkey\"\n"
                                                         "DETAIL:  Key (\"中介编号\")=(7) already exists.\n(23505)"),
                                          QStringLiteral("23505")};
    QCOMPARE(data::db::errorText(duplicate),
             QStringLiteral("ERROR: duplicate key value violates unique constraint \"house_pkey\" "
                            "DETAIL: Key (\"中介编号\")=(7) already exists. (23505)"));
}

void DataEnginesTest::errorTextsInChinese_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("told");
    QTest::newRow("locked") << "database is locked" << "另一个程序";
    QTest::newRow("disk error") << "disk I/O error" << "读写磁盘时出错";
    QTest::newRow("full") << "database or disk is full" << "磁盘已满";
    QTest::newRow("not a database") << "file is not a database" << "不是数据库文件";
    QTest::newRow("read-only") << "attempt to write a readonly database" << "只能读";
    QTest::newRow("cannot open") << "unable to open database file" << "无法打开数据库文件";
    QTest::newRow("damaged") << "database disk image is malformed" << "已损坏";
    QTest::newRow("no file") << "No such file or directory" << "不存在";
    QTest::newRow("no right") << "Permission denied" << "权限";
    QTest::newRow("device full") << "No space left on device" << "磁盘已满";
    QTest::newRow("read-only system") << "Read-only file system" << "只能读";
}

void DataEnginesTest::errorTextsInChinese()
{
    QFETCH(QString, text);
    QFETCH(QString, told);
    const QString shown = data::db::errorText(text);
    QVERIFY2(shown.contains(told), qPrintable(shown));
    QVERIFY2(shown.endsWith("（" + text + "）"), qPrintable(shown)); // the engine's own text as detail
}

void DataEnginesTest::engineLocksSurviveFilesReadBeside()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the embedded engine's locks");
    auto h = openTable("house");
    addListing(*h, "甲");
    const QString index = db.path() + "-shm";
    const off_t sharedFirst = 0x40000000 + 2, sharedSize = 510, indexInUse = 128;
    QVERIFY(!anotherProgramCouldLock(index, indexInUse, 1));

    // A file dialog showing the folder reads the start of each file to tell its type.
    for (const QFileInfo &file : QDir(QFileInfo(db.path()).absolutePath()).entryInfoList(QDir::Files)) {
        QFile f(file.absoluteFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        f.read(512);
    }
    // Another program still sees this one: it may neither reset the index nor take the database
    // over alone (and check its journal away).
    QVERIFY(!anotherProgramCouldLock(index, indexInUse, 1));
    QVERIFY(!anotherProgramCouldLock(db.path(), sharedFirst, sharedSize));
    addListing(*h, "乙");
    QCOMPARE(db.scalar("select count(*) from house"), QString("2"));

    // Closing the last connection still tidies the journal away.
    h.reset();
    data::db::disconnectAll();
    QVERIFY(anotherProgramCouldLock(db.path(), sharedFirst, sharedSize));
    QVERIFY(!QFile::exists(db.path() + "-wal"));
}

void DataEnginesTest::lostConnectionIsOpenedAgain()
{
    testing::TestDb db;
    if (!db.isPostgreSQL())
        QSKIP("the embedded engine has no server connection to lose");
    auto h = openTable("house");
    addListing(*h, "甲");
    auto second = openTable("house");
    addListing(*second, "丁"); // a statement prepared on the connection that goes
    // The server ends the program's session, as a restart does.
    data::db::Rows pid = data::db::execute(data::db::connect("house"), "select pg_backend_pid()", {});
    QVERIFY(pid.next());
    const QString backend = pid.value(0).toString();
    db.exec("select pg_terminate_backend(" + backend + ")");
    QTRY_COMPARE(db.scalar("select count(*) from pg_stat_activity where pid = " + backend), QString("0"));

    // The next store is told clearly, or already goes through; the one after goes through.
    h->append();
    h->setText("地点", "乙");
    h->setText("交易类型", "买卖");
    h->setText("数据性质", "1");
    fillFlags(*h);
    int stored = 2;
    try {
        h->post();
        ++stored;
    } catch (const data::DatabaseError &e) {
        QCOMPARE(e.fault(), data::Fault::Lost);
        QVERIFY2(e.message().contains("连接断开"), qPrintable(e.message()));
        // One line, without the empty code brackets of a connection that has none.
        QVERIFY2(!e.message().contains(u'\n') && !e.message().contains("()"), qPrintable(e.message()));
    }
    addListing(*h, "丙");
    addListing(*second, "戊");
    stored += 2;
    QCOMPARE(db.scalar("select count(*) from house"), QString::number(stored));
    h->refresh();
    h->last();
    QCOMPARE(h->text("地点"), QString("戊"));
    second.reset();
    auto other = openTable("house", "house");
    QCOMPARE(other->recordCount(), stored);
}

void DataEnginesTest::connectingFaultsInOneSentence()
{
    testing::TestDb db(false);
    if (!db.isPostgreSQL()) {
        const auto [fault, message] = faultOf([] { data::db::connect("house"); });
        QCOMPARE(fault, data::Fault::Missing);
        QVERIFY2(message.contains("agencydb init"), qPrintable(message));
        return;
    }
    // No database yet: said so; init makes it (the test role may create databases).
    auto [fault, message] = faultOf([] { data::db::connect("house"); });
    QCOMPARE(fault, data::Fault::Missing);
    QVERIFY2(message.contains("没有数据库") && message.contains("agencydb init"), qPrintable(message));
    const Run check = agencydb({"check"});
    QCOMPARE(check.code, 1);
    QVERIFY2(check.err.trimmed() == message, qPrintable(check.err));
    data::setup::initialize("a", "b");
    data::db::connect("house");
    data::db::disconnectAll();
    QCOMPARE(db.scalar("select datcollate from pg_database where datname = current_database()"), QString("C"));
    data::db::disconnectAll();

    // No server where the alias points: one sentence, without the password.
    const QByteArray alias = qgetenv("AGENCYDB");
    QUrl url(QString::fromUtf8(alias));
    url.setPort(1);
    url.setPassword("geheim");
    qputenv("AGENCYDB", url.toString().toUtf8());
    std::tie(fault, message) = faultOf([] { data::db::connect("house"); });
    qputenv("AGENCYDB", alias);
    QCOMPARE(fault, data::Fault::NoServer);
    QVERIFY2(message.contains("无法连接数据库服务器") && !message.contains("geheim"), qPrintable(message));
    QCOMPARE(message.count("。"), 1);

    // A wrong password: one sentence naming the user, never the password.
    if (db.scalar("select count(*) from pg_roles where rolname = 'agency_login'") != "1")
        QSKIP("the server has no role that must give a password (scripts/pg-cluster.sh makes one)");
    url = QUrl(QString::fromUtf8(alias));
    url.setUserName("agency_login");
    qputenv("AGENCYDB", url.toString().toUtf8());
    const QByteArray oldPassword = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", "wrong-geheim");
    std::tie(fault, message) = faultOf([] { data::db::connect("house"); });
    const Run refused = agencydb({"check"});
    if (oldPassword.isNull())
        qunsetenv("PGPASSWORD");
    else
        qputenv("PGPASSWORD", oldPassword);
    qputenv("AGENCYDB", alias);
    QCOMPARE(fault, data::Fault::BadLogin);
    QVERIFY2(message.contains("agency_login") && message.contains("密码不对") && !message.contains("geheim"), qPrintable(message));
    QCOMPARE(message.count("。"), 1);
    QCOMPARE(refused.code, 1);
    QCOMPARE(refused.err.trimmed(), message);
}

void DataEnginesTest::serverAliasNamesOneDatabase()
{
    testing::TestDb db(false);
    if (!db.isPostgreSQL())
        QSKIP("the alias of a server database");
    QUrl url(qEnvironmentVariable("AGENCYDB"));
    url.setPath("/postgres/office");
    const QByteArray alias = qgetenv("AGENCYDB");
    qputenv("AGENCYDB", url.toString().toUtf8());
    qputenv("AGENCYDB_ADMIN_PASSWORD", "a");
    qputenv("AGENCYDB_USER_PASSWORD", "b");
    const Run init = agencydb({"init"});
    qunsetenv("AGENCYDB_ADMIN_PASSWORD");
    qunsetenv("AGENCYDB_USER_PASSWORD");
    qputenv("AGENCYDB", alias);
    QCOMPARE(init.code, 1);
    QVERIFY2(init.err.contains("postgres/office") && init.err.contains("/数据库名"), qPrintable(init.err));
    QVERIFY(!serverHasDatabase("postgres/office"));
}

// A connection closed while a caller still holds it, or a statement prepared on it, is refused
// with a sentence, never used; the name opens afresh.
void DataEnginesTest::closedConnectionIsRefused()
{
    testing::TestDb db;
    const data::db::Connection held = data::db::connect("house");
    data::db::Statement insert(held, "INSERT INTO schema_version (version) VALUES (?)");
    data::db::disconnect("house");
    QVERIFY(!held.isOpen());
    const auto [fault, message] = faultOf([&] { data::db::execute(held, "select count(*) from house", {}); });
    QVERIFY2(message.contains("连接已经关闭"), qPrintable(message));
    const auto [statementFault, statementMessage] = faultOf([&] {
        insert.bind(0, data::schema::Type::Integer, 9);
        insert.exec();
    });
    QVERIFY2(!statementMessage.isEmpty(), "a statement of a closed connection ran");
    QCOMPARE(db.scalar("select max(version) from schema_version"), QString::number(data::version::latest()));
    data::db::Rows rows = data::db::execute(data::db::connect("house"), "select count(*) from house", {});
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toInt(), 0);
}

QTEST_GUILESS_MAIN(DataEnginesTest)
#include "tst_engines.moc"
