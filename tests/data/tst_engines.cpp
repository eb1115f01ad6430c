// The engines and their faults: each fault told apart in one Chinese sentence, locks and their
// waits, damage and a full disk, a lost server connection, and connecting.

#include "datafixture.h"
#include "data/tablerows.h"

#include <QtTest>

using namespace Qt::StringLiterals;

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
    void typedValuesBindAlike_data();
    void typedValuesBindAlike();
    void tableRowsByColumn();
    void keylessRowsInInsertionOrder();
};

void DataEnginesTest::faultsAreToldApart_data()
{
    QTest::addColumn<QByteArray>("content"); // the file AGENCYDB names; "-" for none
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("told");
    QTest::newRow("no file") << QByteArray("-") << int(data::Fault::Missing) << "不存在";
    // Empty content is not the "-" of the row above: the file is created here with zero bytes, and
    // the fault changes from Missing to NoTables.
    QTest::newRow("empty file") << QByteArray() << int(data::Fault::NoTables) << "还没有数据表";
    // In UTF-8 the two lines take 16 + 25 = 41 bytes, so 200 repeats give 8200. That is far longer
    // than SQLite's 100-byte header, so the refusal comes from the content and not from a file
    // that is too short.
    QTest::newRow("a text file") << QByteArray("地区,地点,\r\n城东区,阳光新村,\r\n").repeated(200)
                                 << int(data::Fault::NotADatabase) << "不是数据库文件";
}

void DataEnginesTest::faultsAreToldApart()
{
    QFETCH(QByteArray, content);
    QFETCH(int, fault);
    QFETCH(QString, told);
    // With false the fixture leaves the database unmade, which lets the row decide what connect
    // finds at the path.
    testing::TestDb db(false);
    if (db.isPostgreSQL())
        QSKIP("files of the embedded engine");
    if (content != "-") {
        // The block closes f before connect runs, which flushes the buffered bytes. Without it the
        // engine could meet a shorter file than the row describes.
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
    // This is a sound SQLite file, so opening it succeeds and the fault has to come from looking
    // at the tables in it.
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
    // The same fault a second time shows that the refused init added no tables that would make the
    // file pass as this system's own.
    const auto [again, _] = faultOf([] { data::db::connect("house"); });
    QCOMPARE(again, data::Fault::OtherSchema);
}

void DataEnginesTest::integrityCheckFindsDamage()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the embedded engine's check");
    {
        // The 300 rows make the file large enough for the size check below, and the block destroys
        // the dataset before its connection is closed.
        auto h = openTable("house");
        for (int i = 0; i < 300; ++i)
            addListing(*h, QString("地点%1").arg(i));
    }
    // The check must find nothing before the damage, or a problem reported later would prove
    // nothing.
    QVERIFY(data::db::integrityProblems(data::db::connect("house")).isEmpty());
    // Closing the last connection writes SQLite's journal back into the main file and drops cached
    // pages, so the next connect really reads the overwritten bytes.
    data::db::disconnectAll();

    // Overwrite the middle of the file, as a failing disk or a stray program would.
    {
        QFile f(db.path());
        // ReadWrite keeps the existing content, while WriteOnly alone would truncate the file to
        // nothing.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // A file above 65536 bytes has its middle past 32768. The 12288 bytes written there leave
        // the header and first pages whole and end before the end of the file, so its length stays
        // the same.
        QVERIFY(f.size() > 16 * 4096);
        f.seek(f.size() / 2);
        f.write(QByteArray(3 * 4096, '\x5a'));
    }
    // Damage may surface in two ways: connect or the check throws Damaged, or the check returns a
    // list. Both end in problems, so the test accepts either.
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
    // Setting the limit to the present page count stops the file from growing. SQLite keeps this
    // limit per connection and not in the file, so it has to be set on the connection that does
    // the inserts.
    data::db::execute(data::db::connect("house"), "PRAGMA max_page_count = " + db.scalar("PRAGMA page_count"), {});
    const auto [found, message] = faultOf([&] {
        // Pages already allocated still have room for some rows, so the first posts may succeed.
        // 2000 rows with 90 digits each come to 180000 bytes of this one field, well beyond that
        // room, and the exception from post ends the loop.
        for (int i = 0; i < 2000; ++i) {
            h->append();
            h->setText("交易类型", "买卖");
            // Pads the number with zeros to 90 characters: 7 becomes 89 zeros and a 7.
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
    // IMMEDIATE takes the write lock at once. A plain BEGIN would hold no lock until its first
    // statement, and the store below would go through.
    data::db::execute(holder, "BEGIN IMMEDIATE", {});
    QList<int> waits;
    // The observer's result decides whether to go on waiting. It returns true at the first and
    // second call and false at the third, so the store gives up after exactly three waits.
    data::db::setWaitObserver([&](int waited) {
        waits << waited;
        return waits.size() < 3;
    });
    const auto [found, message] = faultOf([&] {
        // The optional opens a transaction for the second row only. Whichever step in the lambda
        // meets the lock, the same fault and the same three waits must come out.
        std::optional<data::Transaction> tx;
        if (inTransaction) {
            tx.emplace("house");
            h->refresh();
        }
        addListing(*h, "甲");
        if (tx)
            tx->commit();
    });
    // The observer refers to the local list waits, so it is removed before an assertion can leave
    // the function and destroy that list.
    data::db::setWaitObserver({});
    QCOMPARE(found, data::Fault::Locked);
    QVERIFY2(message.contains("另一个程序使用"), qPrintable(message));
    QCOMPARE(waits.size(), 3);
    QVERIFY(waits.first() > 0 && waits.first() <= waits.last());

    // Once the other program is done, the same store goes through.
    data::db::execute(holder, "ROLLBACK", {});
    // A failed store can leave the dataset in the middle of a record, which has to be dropped
    // before a new one is added. The count of 1 below also shows that the failed attempt stored
    // nothing.
    if (h->state() != DataSet::State::Browse)
        h->cancel();
    addListing(*h, "甲");
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
}

// The server's text of a lost connection, as libpq gives it, in several lines, and of another
// error with its code. The message shows it on one line.
void DataEnginesTest::serverTextOnOneLine()
{
    // A lost connection carries no error code, so the second field is empty and errorText has just
    // the text to recognise it by.
    const data::db::EngineError lost{QStringLiteral("FATAL:  terminating connection due to administrator command\n"
                                                    "server closed the connection unexpectedly\n"
                                                    "\tThis probably means the server terminated abnormally\n"
                                                    "\tbefore or while processing the request.\n"),
                                     QString()};
    // Line breaks, tabs and double spaces each shrink to one space, and the final line break
    // disappears: "unexpectedly\n\tThis" becomes "unexpectedly This".
    QCOMPARE(data::db::errorText(lost),
             QStringLiteral("与数据库服务器的连接断开了（服务器可能重新启动过），刚才的操作没有完成：请再做一次。"
                            "（FATAL: terminating connection due to administrator command server closed the connection "
                            "unexpectedly This probably means the server terminated abnormally before or while "
                            "processing the request.）"));
    const data::db::EngineError duplicate{QStringLiteral("ERROR:  duplicate key value violates unique constraint \"house_pkey\"\n"
                                                         "DETAIL:  Key (\"中介编号\")=(7) already exists.\n(23505)"),
                                          QStringLiteral("23505")};
    // This code gets no Chinese sentence and no full-width brackets: the server's text is the
    // whole message, merely joined into one line.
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
    // From here on the texts are the operating system's and not SQLite's. Different sources may
    // share a sentence: "No space left on device" and "database or disk is full" both give 磁盘已满.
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
    // These are SQLite's own lock positions: 510 shared bytes from 0x40000002 in the database
    // file, and byte 128 in the -shm index. The first range lies beyond 1 GiB, far past the end of
    // this small file, which POSIX locks allow.
    const off_t sharedFirst = 0x40000000 + 2, sharedSize = 510, indexInUse = 128;
    // The question is put from another program's side, because a process never conflicts with its
    // own POSIX locks. Refusal at this point is the state that the reads below must not change.
    QVERIFY(!anotherProgramCouldLock(index, indexInUse, 1));

    // A file dialog showing the folder reads the start of each file to tell its type.
    for (const QFileInfo &file : QDir(QFileInfo(db.path()).absolutePath()).entryInfoList(QDir::Files)) {
        // POSIX locks belong to the process, and closing any descriptor of a file drops those the
        // process holds on it. Opening, reading and closing the database and its index here is
        // just that case.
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
    // With the connections closed the same range is free, which also shows that the probe can
    // answer yes.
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
    // pg_terminate_backend merely signals the session, which ends a little later. Polling until it
    // has left pg_stat_activity makes sure that the next store meets a dead connection.
    QTRY_COMPARE(db.scalar("select count(*) from pg_stat_activity where pid = " + backend), QString("0"));

    // The next store is told clearly, or already goes through; the one after goes through.
    h->append();
    h->setText("地点", "乙");
    h->setText("交易类型", "买卖");
    h->setText("数据性质", "1");
    fillFlags(*h);
    // Counts the rows expected: 甲 and 丁 so far, 乙 if its post succeeds, then 丙 and 戊. The total is
    // 4 after a reported loss and 5 otherwise.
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
    // The second dataset had its statement prepared on the dead session, so it has to work on the
    // new connection as well.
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
    // The command line must report the same sentence as the library, with exit code 1.
    const Run check = agencydb({"check"});
    QCOMPARE(check.code, 1);
    QVERIFY2(check.err.trimmed() == message, qPrintable(check.err));
    data::setup::initialize("a", "b");
    data::db::connect("house");
    data::db::disconnectAll();
    // Collation C orders text by byte value, so sorting does not depend on the server's locale.
    QCOMPARE(db.scalar("select datcollate from pg_database where datname = current_database()"), QString("C"));
    // No connection may stay open under the name "house", or the connect below could succeed
    // without looking at the changed alias.
    data::db::disconnectAll();

    // No server where the alias points: one sentence, without the password.
    const QByteArray alias = qgetenv("AGENCYDB");
    QUrl url(QString::fromUtf8(alias));
    // Nothing is expected to listen on port 1, so the host stays the same and just the server is
    // missing.
    url.setPort(1);
    url.setPassword("geheim");
    qputenv("AGENCYDB", url.toString().toUtf8());
    std::tie(fault, message) = faultOf([] { data::db::connect("house"); });
    qputenv("AGENCYDB", alias);
    QCOMPARE(fault, data::Fault::NoServer);
    QVERIFY2(message.contains("无法连接数据库服务器") && !message.contains("geheim"), qPrintable(message));
    // A single full stop is the measure for one sentence.
    QCOMPARE(message.count("。"), 1);

    // A wrong password: one sentence naming the user, never the password.
    if (db.scalar("select count(*) from pg_roles where rolname = 'agency_login'") != "1")
        QSKIP("the server has no role that must give a password (scripts/pg-cluster.sh makes one)");
    url = QUrl(QString::fromUtf8(alias));
    url.setUserName("agency_login");
    qputenv("AGENCYDB", url.toString().toUtf8());
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. The restoring code below relies on this to unset the one and set the other.
    const QByteArray oldPassword = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", "wrong-geheim");
    std::tie(fault, message) = faultOf([] { data::db::connect("house"); });
    // Runs while the wrong password is still in the environment, so the command meets the same
    // refusal as the connect above.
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
    // The path has two parts where a server alias takes one database name. It must be refused as a
    // whole, neither shortened to postgres nor used to create a database called "postgres/office".
    url.setPath("/postgres/office");
    const QByteArray alias = qgetenv("AGENCYDB");
    qputenv("AGENCYDB", url.toString().toUtf8());
    // Both passwords are supplied so that a missing one cannot be the reason for exit code 1.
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

void DataEnginesTest::typedValuesBindAlike_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("stored"); // as another program reads it, the same on both engines
    QTest::newRow("date") << "customer" << "登记日期" << QVariant(QDate(2004, 3, 7)) << "2004-03-07";
    QTest::newRow("flag") << "house_photo" << "封面" << QVariant(true) << "1";
    QTest::newRow("flag off") << "house_photo" << "封面" << QVariant(false) << "0";
    QTest::newRow("number") << "customer" << "面积下限" << QVariant(85.5) << "85.5";
    QTest::newRow("whole number") << "customer" << "房型室" << QVariant(qint64(3)) << "3";
    QTest::newRow("text") << "customer" << "姓名" << QVariant(QStringLiteral("王 5%_\\")) << "王 5%_\\";
}

// A value given typed is bound in its column's stored form on either engine, through a statement
// of one's own (db::execute) as through the catalogue's (TableRows): another program reads the
// same, a condition on it finds its row, and it reads back as it was given.
void DataEnginesTest::typedValuesBindAlike()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, stored);
    testing::TestDb db;
    const data::db::Connection conn = data::db::connect("house");
    // The table's other required columns.
    data::db::Values row = table == "customer"
        ? data::db::Values{{"交易类型", "买卖"}, {"房屋用途", "住宅"}, {"状态", "有效"}}
        : data::db::Values{{"中介编号", 1}, {"序号", 1}, {"照片", QByteArray("p")}, {"缩略图", QByteArray("t")}};
    row.append({column, value});
    const data::db::TableRows rows(conn, table);
    const data::db::Where found(column, value);

    QStringList names, marks;
    QVariantList values;
    for (const auto &[name, v] : row) {
        names << data::db::quoteIdentifier(name);
        marks << "?";
        values << v;
    }
    data::db::execute(conn, QString("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(", "), marks.join(", ")), values);
    QCOMPARE(db.scalar(QString("SELECT %1 FROM %2").arg(data::db::quoteIdentifier(column), table)), stored);
    data::db::Rows counted = data::db::execute(conn, QString("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, data::db::quoteIdentifier(column)), {value});
    QVERIFY(counted.next());
    QCOMPARE(counted.value(0).toLongLong(), 1);
    QCOMPARE(rows.select({column}, found), (QVector<QVector<QVariant>>{{value}}));

    QCOMPARE(rows.remove(found), 1);
    rows.insert(row);
    QCOMPARE(db.scalar(QString("SELECT %1 FROM %2").arg(data::db::quoteIdentifier(column), table)), stored);
    QCOMPARE(rows.count(found), 1);
    QCOMPARE(rows.select({column}), (QVector<QVector<QVariant>>{{value}}));
}

// The catalogue's statements: a number added to in place and removed once it is nothing but
// rounding, rows in the order asked and a blob's size read without it; a column the table does
// not have is refused in a sentence.
void DataEnginesTest::tableRowsByColumn()
{
    testing::TestDb db;
    const data::db::Connection conn = data::db::connect("house");
    const data::db::TableRows money(conn, "money1");
    const data::db::Where march = data::db::Where("交易类型", "买卖").equals("年份", 2024).equals("月份", 3);
    money.insert({{"交易类型", "买卖"}, {"年份", 2024}, {"月份", 3}, {"金额", 0.1}});
    money.insert({{"交易类型", "买卖"}, {"年份", 2024}, {"月份", 4}, {"金额", 0.1}});
    QCOMPARE(money.addTo("金额", 0.2, march), 1);
    QCOMPARE(money.addTo("金额", -0.3, march), 1);
    QVERIFY(money.select({u"金额"_s}, march).value(0).value(0).toDouble() != 0); // the trace of rounding
    QCOMPARE(money.remove(data::db::Where(march).nearZero("金额")), 1);
    QCOMPARE(money.remove(data::db::Where("月份", 4).nearZero("金额")), 0);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM money1"), "1");
    QCOMPARE(money.update({{"金额", 7.5}}, data::db::Where("年份", 2024).atLeast("月份", 4).atMost("月份", 4)), 1);
    QCOMPARE(db.scalar("SELECT 金额 FROM money1"), "7.5");

    const data::db::TableRows photos(conn, "house_photo");
    for (int i = 1; i <= 3; ++i)
        photos.insert({{"中介编号", 1}, {"序号", i}, {"封面", i == 2}, {"照片", QByteArray(i * 10, 'x')}, {"缩略图", QByteArray("t")}});
    using Rows = QVector<QVector<QVariant>>;
    QCOMPARE(photos.select({u"序号"_s, data::db::bytesOf(u"照片"_s)}, {"中介编号", 1}, {data::db::descending("序号")}),
             (Rows{{3, 30}, {2, 20}, {1, 10}}));
    QCOMPARE(photos.select({u"序号"_s}, {}, {data::db::descending(u"封面"_s), u"序号"_s}, 1), (Rows{{2}}));
    QCOMPARE(photos.select({u"序号"_s}, data::db::Where("中介编号", 1).above("序号", 1), {u"序号"_s}), (Rows{{2}, {3}}));

    try {
        photos.count({"没有的列", 1});
        QFAIL("a column the table does not have was taken");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("没有的列") && e.message().contains("house_photo"), qPrintable(e.message()));
    }
}

// A table without a key is read in the order its rows were stored, and a row of it deleted by the
// identity it was read with, whatever its values.
void DataEnginesTest::keylessRowsInInsertionOrder()
{
    testing::TestDb db;
    const data::db::Connection conn = data::db::connect("house");
    const data::db::TableRows contracts(conn, "buy");
    for (qint64 deal : {30, 10, 20, 10})
        contracts.insert({{"成交编号", deal}, {"1", QString("合同%1").arg(deal)}});
    const QVector<data::FetchedRow> all = contracts.selectWithId({u"成交编号"_s}, {}, {data::db::inInsertionOrder()});
    QCOMPARE(all.size(), 4);
    QList<qint64> deals;
    for (const data::FetchedRow &r : all)
        deals << r.values.value(0).toLongLong();
    QCOMPARE(deals, (QList<qint64>{30, 10, 20, 10}));
    const QVector<data::FetchedRow> first = contracts.selectWithId({u"1"_s}, {"成交编号", 10}, {data::db::inInsertionOrder()}, 1);
    QCOMPARE(first.size(), 1);
    QCOMPARE(first.first().id, all[1].id);
    QCOMPARE(contracts.removeRow(first.first().id.toLongLong()), 1);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM buy WHERE 成交编号 = 10"), "1");
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM buy"), "3");
}

// The tests need no windows, so a core application without a display is enough.
QTEST_GUILESS_MAIN(DataEnginesTest)
#include "tst_engines.moc"
