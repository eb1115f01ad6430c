// Setting up, backing up, restoring and upgrading a database: init, private files, versions and
// their upgrade steps, backups checked and restored whole.

#include "agencydb/demodata.h"
#include "datafixture.h"
#include "data/backup.h"
#include "data/officefile.h"

#include <QThread>
#include <csignal>
#include <sys/file.h>

#include <QtTest>

class DataBackupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void initRefusesExistingDatabase();
    void initMakesFilesPrivate_data();
    void initMakesFilesPrivate();
    void initRefusesUnknownGroup();
    void backupHasTheDatabasesPermissions_data();
    void backupHasTheDatabasesPermissions();
    void versionIsRecordedAndChecked();
    void upgradeRunsStepsInOneTransaction();
    void databaseOfBeforeVersionsIsVersionOne();
    void backupIsCheckedAndRestored();
    void restoreTakesOnlyOwnBackups_data();
    void restoreTakesOnlyOwnBackups();
    void restoreNamesTheOtherEnginesBackup();
    void restoreRefusesWhatTheProgramDoesNotMake_data();
    void restoreRefusesWhatTheProgramDoesNotMake();
    void restoreMakesTablesAndTriggersItself();
    void restoreRebuildsAnAlteredOwnSchema_data();
    void restoreRebuildsAnAlteredOwnSchema();
    void ownBackupRestoresAlikeByPagesAndByRows_data();
    void ownBackupRestoresAlikeByPagesAndByRows();
    void restoreRefusesValuesOfAnotherType();
    void olderBackupIsRestoredWhole();
    void backupWhileAnotherProgramWrites();
    void backupCleansUpAfterAKilledRun();
    void officeFilesStayPrivate();
    void upgradeLeavesOtherDatabasesAlone_data();
    void upgradeLeavesOtherDatabasesAlone();
    void restoreRefusedWhileTheDatabaseIsOpen();
};

void DataBackupTest::initRefusesExistingDatabase()
{
    // A TestDb made without an argument already has the system's tables, which is what init must
    // refuse here; TestDb(false) further down starts without them.
    testing::TestDb db;
    try {
        data::setup::initialize("x", "y");
        QFAIL("init on an initialised database should fail");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("已经有数据表"), qPrintable(e.message()));
    }
    // The stored passwords are in hash form and unchanged.
    QVERIFY(db.scalar("select password from password where operator='系统管理员'").startsWith("$argon2id$"));

    // SQLite by default creates a missing file when it is opened, so a failed connect alone proves
    // little: the file must not have appeared either.
    testing::TestDb fresh(false);
    QVERIFY_THROWS_EXCEPTION(DataError, data::db::connect("house")); // the program never creates it
    QVERIFY(!QFile::exists(fresh.path()));
}

void DataBackupTest::initMakesFilesPrivate_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("owner only") << false;
    QTest::newRow("an office group") << true;
}

void DataBackupTest::initMakesFilesPrivate()
{
    QFETCH(bool, shared);
    testing::TestDb db(false);
    if (db.isPostgreSQL())
        QSKIP("the server keeps its own files");
    // The process's own effective group is used because an ordinary user may give a file only to a
    // group he belongs to, so the test needs no root rights.
    const struct group *own = ::getgrgid(::getegid());
    QVERIFY(own);
    const QString group = shared ? QString::fromLocal8Bit(own->gr_name) : QString();
    const mode_t expected = shared ? 0660 : 0600;
    data::setup::initialize("a", "b", group);
    auto h = openTable("house"); // the engine's journal files exist while a connection is open
    addListing(*h, "甲");
    // The -wal file holds the latest changes before they reach the main file, so it is as
    // confidential as the database and must carry the same mode and group.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString file = db.path() + suffix;
        QVERIFY2(QFile::exists(file), qPrintable(file));
        QCOMPARE(permissions(file), expected);
        if (shared)
            QCOMPARE(groupOf(file), own->gr_gid);
    }
}

// An unknown group must stop init without leaving a database behind; a half-made file would make
// the next init or connect meet something that is neither absent nor usable.
void DataBackupTest::initRefusesUnknownGroup()
{
    testing::TestDb db(false);
    if (db.isPostgreSQL())
        QSKIP("the server keeps its own files");
    try {
        data::setup::initialize("a", "b", "no-such-office-group");
        QFAIL("init with an unknown group should fail");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("no-such-office-group"), qPrintable(e.message()));
    }
    QVERIFY(!QFile::exists(db.path()));
}

void DataBackupTest::backupHasTheDatabasesPermissions_data()
{
    // The first column is the mode given to the database, the second the mode its backup must
    // have. Owner and group bits carry over and those for others are dropped: 0644 becomes 0640,
    // while 0600 and 0640 stay as they are.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expected");
    QTest::newRow("owner only") << 0600 << 0600;
    QTest::newRow("group may read") << 0640 << 0640;
    QTest::newRow("everyone may read") << 0644 << 0640; // office data is never everyone's to read
}

void DataBackupTest::backupHasTheDatabasesPermissions()
{
    QFETCH(int, mode);
    QFETCH(int, expected);
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the copy is made of the embedded database");
    QVERIFY(::chmod(QFile::encodeName(db.path()).constData(), mode_t(mode)) == 0);
    auto h = openTable("house");
    addListing(*h, "甲");
    QTemporaryDir dir;
    const QString target = dir.filePath("备份.sqlite3");
    {
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier backup");
        earlier.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
    data::db::backup("house", target);
    QCOMPARE(permissions(target), mode_t(expected));
    QVERIFY(data::PartFile::named(target).isEmpty());
    QCOMPARE(testing::sqliteFileScalar(target, "select 地点 from house"), QString("甲"));

    // The database in use is never replaced by its own copy.
    QVERIFY_THROWS_EXCEPTION(DataError, data::db::backup("house", db.path()));
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
}

void DataBackupTest::versionIsRecordedAndChecked()
{
    testing::TestDb db;
    const int latest = data::version::latest();
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(latest));
    // Connections are dropped around each change of the version, so that the next connect opens
    // the database anew and meets the changed number instead of carrying on with an accepted
    // connection.
    data::db::disconnectAll();

    // A database of a later program is refused by the program and by agencydb, before any use.
    db.exec(QString("update schema_version set version = %1").arg(latest + 1));
    data::db::disconnectAll();
    const auto [fault, message] = faultOf([] { data::db::connect("house"); });
    QCOMPARE(fault, data::Fault::NewerSchema);
    QVERIFY2(message.contains(QString("第 %1 版").arg(latest + 1)) && message.contains("新版的程序"), qPrintable(message));
    const Run check = agencydb({"check"});
    QCOMPARE(check.code, 1);
    QVERIFY2(check.err.contains("新版的程序"), qPrintable(check.err));
    const Run upgrade = agencydb({"upgrade"});
    QCOMPARE(upgrade.code, 1);
    QVERIFY2(upgrade.err.contains("新版的程序"), qPrintable(upgrade.err));

    // With the recorded version back at the latest there is nothing to do, and that counts as
    // success: exit code 0, where the refusals above gave 1.
    db.exec(QString("update schema_version set version = %1").arg(latest));
    data::db::disconnectAll();
    const Run current = agencydb({"upgrade"});
    QCOMPARE(current.code, 0);
    QVERIFY2(current.out.contains("不需要升级"), qPrintable(current.out));
}

void DataBackupTest::upgradeRunsStepsInOneTransaction()
{
    testing::TestDb db;
    const int latest = data::version::latest();
    QList<data::version::Step> steps = data::version::steps();
    steps << data::version::Step{latest + 1, "加上一张表", [](data::db::Connection &c, const data::Dialect &) {
        data::db::run(c, "CREATE TABLE added_by_step (name TEXT)");
    }};
    // The list is copied before the bad step is added, so `steps` stays usable for the second
    // half. If the latest version is 5, `steps` ends at 6 and `failing` at 7.
    QList<data::version::Step> failing = steps;
    // The step first creates a table and only then fails, so the rollback has to undo work of the
    // failing step itself as well as the complete step before it. Both engines can roll back
    // CREATE TABLE.
    failing << data::version::Step{latest + 2, "一步会失败的升级", [](data::db::Connection &c, const data::Dialect &) {
        data::db::run(c, "CREATE TABLE broken (name TEXT)");
        data::db::run(c, "INSERT INTO no_such_table VALUES (1)");
    }};

    // A failing step leaves nothing changed, not even the steps before it.
    data::db::connectForCreate("upgrade");
    QVERIFY_THROWS_EXCEPTION(DataError, data::version::upgrade("upgrade", failing));
    data::db::disconnectAll();
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(latest));
    // The query fails because the table does not exist, which scalar reports as "<no row>". An
    // existing but empty table would give "0", as it does after the successful upgrade below.
    QCOMPARE(db.scalar("select count(*) from added_by_step"), QString("<no row>"));
    QCOMPARE(db.scalar("select count(*) from broken"), QString("<no row>"));

    data::db::connectForCreate("upgrade");
    const data::version::Upgrade done = data::version::upgrade("upgrade", steps);
    // The list passed in also holds the steps the database already has. Only those above the
    // recorded version may run, so the result names the one new step and spans exactly one
    // version.
    QCOMPARE(done.from, latest);
    QCOMPARE(done.to, latest + 1);
    QCOMPARE(done.done, QStringList{"加上一张表"});
    data::db::disconnectAll();
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(latest + 1));
    QCOMPARE(db.scalar("select count(*) from added_by_step"), QString("0"));
}

void DataBackupTest::databaseOfBeforeVersionsIsVersionOne()
{
    // A database made before versions were recorded holds the tables of version 1: on the server
    // tables without a key had no row number and text compared in the server's locale.
    testing::TestDb db;
    {
        auto model = openTable("model");
        // The room types are stored out of text order (2, 1, 3), so that rows coming back sorted
        // by text would be noticed at the end.
        for (const char *m : {"2室1厅", "1室1厅", "3室2厅"}) {
            model->append();
            model->setText("交易类型", "买卖");
            model->setValue("年份", 2004);
            model->setText("房型", m);
            model->setValue("数量", 1);
            model->post();
        }
    }
    db.exec("drop table schema_version");
    if (db.isPostgreSQL()) {
        // Only tables without a key carry the agency_row column, so taking it from just those
        // gives the server the older layout. The embedded database needs no such change.
        for (const data::schema::Table &t : data::schema::tables())
            if (t.key.isEmpty())
                db.exec(QString("alter table \"%1\" drop column agency_row").arg(t.name));
        db.exec("alter table model alter column 房型 type text collate \"default\"");
    }
    data::db::disconnectAll();
    // With schema_version gone, the version has to be concluded as 1. The connection is made with
    // connectForCreate because connect refuses a database that needs an upgrade, as checked below.
    QCOMPARE(data::version::recorded(data::db::connectForCreate("upgrade")), 1);
    const bool needed = data::version::needsUpgrade(data::db::connectForCreate("upgrade"));
    data::db::disconnectAll();

    // Reads as: on the server an upgrade must be needed, on SQLite either answer is allowed. The
    // two branches below then hold connect to whichever answer was given.
    QVERIFY(needed || !db.isPostgreSQL()); // the server's tables of version 1 lack the row numbers
    if (needed) {
        const auto [fault, message] = faultOf([] { data::db::connect("house"); });
        QCOMPARE(fault, data::Fault::OlderSchema);
        QVERIFY2(message.contains("agencydb upgrade"), qPrintable(message));
    } else {
        data::db::connect("house"); // no step has anything to do here: it opens as it did
        data::db::disconnectAll();
    }
    // The command runs in both cases. Even where connect accepted the database, its schema_version
    // table was dropped, and the latest version has to be on record afterwards.
    const Run upgrade = agencydb({"upgrade"});
    QVERIFY2(upgrade.code == 0, qPrintable(upgrade.err));
    QVERIFY2(upgrade.out.contains(QString("第 %1 版").arg(data::version::latest())), qPrintable(upgrade.out));
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(data::version::latest()));
    data::db::disconnectAll();

    // The rows are all there, in the order they were stored, and stay in it after an update.
    auto model = openTable("model");
    QCOMPARE(model->recordCount(), 3);
    // PostgreSQL writes an updated row as a new version elsewhere in the table, so a read without
    // an explicit order could return it last. The row number has to keep it in its place.
    model->edit();
    model->setValue("数量", 5);
    model->post();
    // A second connection name gives this set a connection of its own, so the order comes from the
    // database and not from the set that was just edited.
    auto again = openTable("model", "house1");
    QStringList order;
    for (again->first(); !again->eof(); again->next())
        order << again->text("房型");
    QCOMPARE(order, QStringList({"2室1厅", "1室1厅", "3室2厅"}));
}

void DataBackupTest::backupIsCheckedAndRestored()
{
    testing::TestDb db;
    {
        auto h = openTable("house");
        for (const char *place : {"甲", "乙", "丙"})
            addListing(*h, place);
    }
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    const Run backup = agencydb({"backup", file});
    QVERIFY2(backup.code == 0, qPrintable(backup.err));
    QVERIFY2(backup.out.contains("已检查"), qPrintable(backup.out));
    QVERIFY(data::PartFile::named(file).isEmpty());
    const auto rows = data::db::backupRows(data::db::connect("house"), file);
    QCOMPARE(rows.value("house"), 3);
    QCOMPARE(rows.value("password"), 2);
    data::db::disconnectAll();

    // A database with data is replaced only when asked.
    db.exec("delete from house where 地点 = '甲'");
    db.exec("insert into cs (标题) values ('后来的文章')");
    data::db::disconnectAll();
    const Run refused = agencydb({"restore", file});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains("--replace"), qPrintable(refused.err));
    QCOMPARE(db.scalar("select count(*) from house"), QString("2"));
    data::db::disconnectAll();
    const Run restored = agencydb({"restore", file, "--replace"});
    QVERIFY2(restored.code == 0, qPrintable(restored.err));
    QCOMPARE(db.scalar("select count(*) from house"), QString("3"));
    QCOMPARE(db.scalar("select count(*) from cs"), QString("0"));
    QCOMPARE(db.scalar("select 地点 from house where 中介编号 = 1"), QString("甲"));
    data::db::disconnectAll();
    auto h = openTable("house");
    addListing(*h, "丁"); // keys go on after the restored ones
    QCOMPARE(h->integer("中介编号"), 4);
    h.reset();
    data::db::disconnectAll();

    // A file that is no sound backup is refused before anything changes.
    QFile junk(dir.filePath("坏的"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    const Run bad = agencydb({"restore", junk.fileName(), "--replace"});
    QCOMPARE(bad.code, 1);
    QVERIFY2(bad.err.contains("坏的"), qPrintable(bad.err));
    QCOMPARE(db.scalar("select count(*) from house"), QString("4"));
}

void DataBackupTest::restoreTakesOnlyOwnBackups_data()
{
    QTest::addColumn<bool>("initialise");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("told");
    QTest::newRow("another program's listings")
        << false << QStringList{"create table house (地点 text, 售价 integer)", "insert into house values ('别人的', 1)"} << "不是本系统的数据库";
    QTest::newRow("a later version")
        << true << QStringList{QString("update schema_version set version = %1").arg(data::version::latest() + 1)} << "新版的程序";
    // The version still says latest, so the missing table is an error. The same gap in a backup
    // that records an older version is accepted, as olderBackupIsRestoredWhole shows with
    // customer.
    QTest::newRow("a table of its version missing") << true << QStringList{"drop table cs"} << "缺少数据表 cs";
    QTest::newRow("a column missing") << true << QStringList{"alter table zc drop column 内容"} << "表 zc 的列 内容";
}

void DataBackupTest::restoreTakesOnlyOwnBackups()
{
    QFETCH(bool, initialise);
    QFETCH(QStringList, changes);
    QFETCH(QString, told);
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    {
        testing::TestDb source(initialise);
        for (const QString &sql : changes)
            source.exec(sql);
        // The engine's own tool makes the copy, so the altered database reaches the restore
        // without passing through the program's backup, and the refusal is the restore's doing.
        engineCopy(source, file);
    }
    testing::TestDb db;
    {
        auto h = openTable("house");
        addListing(*h, "本店的");
    }
    // Kept to compare after the refusal: the source may have operators too, and a password table
    // replaced on the way would lock the office out even if the listings survived.
    const QString hash = db.scalar("select password from password where operator = '系统管理员'");
    data::db::disconnectAll();

    const Run restore = agencydb({"restore", file, "--replace"});
    QCOMPARE(restore.code, 1);
    QVERIFY2(restore.err.contains(told) && restore.err.contains("备份"), qPrintable(restore.err));
    QCOMPARE(db.scalar("select 地点 from house"), QString("本店的"));
    QCOMPARE(db.scalar("select password from password where operator = '系统管理员'"), hash);
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(data::version::latest()));
}

// A backup of the other engine is not taken, and is not called damaged either.
void DataBackupTest::restoreNamesTheOtherEnginesBackup()
{
    testing::TestDb db;
    {
        auto h = openTable("house");
        addListing(*h, "本店的");
    }
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    QFile other(file);
    QVERIFY(other.open(QIODevice::WriteOnly));
    // Only the start of the file is what the other engine would write; the rest is zeros. The
    // explicit length 16 keeps the zero byte that ends the SQLite signature, and with 4080 more
    // bytes the file is 4096 long.
    other.write(db.isPostgreSQL() ? QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0')
                                  : QByteArray("PGDMP\x01\x0e\0\x04\x08\x01\x01") + QByteArray(500, '\0'));
    other.close();

    const Run restore = agencydb({"restore", file, "--replace"});
    QCOMPARE(restore.code, 1);
    const QString told = db.isPostgreSQL() ? "是 SQLite 数据库文件" : "是服务器数据库（PostgreSQL）的备份";
    QVERIFY2(restore.err.contains(told) && !restore.err.contains("损坏"), qPrintable(restore.err));
    QCOMPARE(db.scalar("select 地点 from house"), QString("本店的"));
}

// What a backup may carry beside the rows: code that would run at the desks once restored. The
// trigger gives the administrator the ordinary user's password at the next listing stored.
namespace {

const QString kStealSql = "UPDATE password SET password = (SELECT password FROM password WHERE operator = '普通用户') "
                          "WHERE operator = '系统管理员';";

QStringList stealingTrigger(bool server, const QString &name, const QString &when)
{
    if (!server)
        return {QString("CREATE TRIGGER %1 %2 FOR EACH ROW BEGIN %3 END").arg(name, when, kStealSql)};
    return {QString("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN %2 RETURN NULL; END $$").arg(name, kStealSql),
            QString("CREATE OR REPLACE TRIGGER %1 %2 FOR EACH ROW EXECUTE FUNCTION %1()").arg(name, when)};
}

} // namespace

void DataBackupTest::restoreRefusesWhatTheProgramDoesNotMake_data()
{
    QTest::addColumn<QStringList>("embedded"); // made on the backup's database; none: no such thing there
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<QString>("told");
    QTest::newRow("a trigger") << stealingTrigger(false, "steal", "AFTER INSERT ON house") << stealingTrigger(true, "steal", "AFTER INSERT ON house")
                               << "触发器 steal";
    const QStringList view{"CREATE VIEW hashes AS SELECT password FROM password"};
    QTest::newRow("a view") << view << view << "视图";
    const QStringList column{"ALTER TABLE house ADD COLUMN extra TEXT"};
    QTest::newRow("a column") << column << column << "表 house 的列 extra";
    const QStringList table{"CREATE TABLE loot (hash TEXT)"};
    QTest::newRow("a table") << table << table << "数据表 loot";
    QTest::newRow("a server function") << QStringList{} << QStringList{"CREATE FUNCTION helper() RETURNS integer LANGUAGE sql AS 'SELECT 1'"}
                                       << "函数 helper";
    QTest::newRow("a column of another type")
        << QStringList{"DROP TABLE user", "CREATE TABLE user (username BLOB)"} << QStringList{} << "表 user 的列 username 的类型";
}

void DataBackupTest::restoreRefusesWhatTheProgramDoesNotMake()
{
    QFETCH(QStringList, embedded);
    QFETCH(QStringList, server);
    QFETCH(QString, told);
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    {
        testing::TestDb source;
        const QStringList changes = source.isPostgreSQL() ? server : embedded;
        if (changes.isEmpty())
            QSKIP("the engine has no such thing");
        for (const QString &sql : changes)
            source.exec(sql);
        // Nor is a backup made of such a database: it could not be restored.
        data::db::disconnectAll();
        try {
            data::db::backup("house", (data::db::connect("house"), dir.filePath("再备份")));
            QFAIL("the backup should have been refused");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(told), qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(dir.filePath("再备份")));
        engineCopy(source, file);
    }
    testing::TestDb db;
    {
        auto h = openTable("house");
        addListing(*h, "本店的");
    }
    const QString hash = db.scalar("select password from password where operator = '系统管理员'");
    data::db::disconnectAll();

    const Run restore = agencydb({"restore", file, "--replace"});
    QCOMPARE(restore.code, 1);
    QVERIFY2(restore.err.contains(told) && restore.err.contains("备份") && !restore.out.contains("已用备份恢复"), qPrintable(restore.err));
    // Nothing changed, and nothing of the file runs when the office goes on working.
    {
        auto h = openTable("house");
        QCOMPARE(h->text("地点"), QString("本店的"));
        addListing(*h, "之后的");
    }
    data::db::disconnectAll();
    QCOMPARE(db.scalar("select password from password where operator = '系统管理员'"), hash);
}

// A backup's own triggers never come in, even under the program's names: the restored tables get
// the catalogue's, and what the database held beside its tables before is gone.
void DataBackupTest::restoreMakesTablesAndTriggersItself()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    QString hash; // the backup's administrator's
    {
        testing::TestDb source;
        {
            auto h = openTable("house");
            for (const char *place : {"甲", "乙", "丙"})
                addListing(*h, place);
        }
        source.exec(source.isPostgreSQL() ? "insert into house_photo (中介编号, 序号, 封面, 照片, 缩略图) values (1, 1, true, '\\x00', '\\x00')"
                                          : "insert into house_photo (中介编号, 序号, 封面, 照片, 缩略图) values (1, 1, 1, x'00', x'00')");
        source.exec("delete from house where 中介编号 = 3"); // the key it gave last is not given again
        const bool server = source.isPostgreSQL();
        if (!server)
            source.exec("DROP TRIGGER house_photo_with_house");
        for (const QString &sql : stealingTrigger(server, "house_photo_with_house", "AFTER DELETE ON house"))
            source.exec(sql);
        hash = source.scalar("select password from password where operator = '系统管理员'");
        engineCopy(source, file);
    }
    testing::TestDb db;
    for (const QString &sql : stealingTrigger(db.isPostgreSQL(), "steal", "AFTER INSERT ON house"))
        db.exec(sql); // left by an earlier program, or by hand
    data::db::disconnectAll();

    const Run restore = agencydb({"restore", file, "--replace"});
    QVERIFY2(restore.code == 0, qPrintable(restore.err));
    QCOMPARE(db.scalar("select count(*) from house_photo"), QString("1"));
    {
        auto h = openTable("house");
        QCOMPARE(h->recordCount(), 2);
        QCOMPARE(addListing(*h, "丁"), 4);
    }
    data::db::disconnectAll();
    db.exec("delete from house where 中介编号 = 1"); // its photo goes with it: the catalogue's trigger deletes it
    QCOMPARE(db.scalar("select count(*) from house_photo"), QString("0"));
    QCOMPARE(db.scalar("select password from password where operator = '系统管理员'"), hash);
    QVERIFY(db.scalar("select password from password where operator = '普通用户'") != hash);
    QCOMPARE(db.scalar("select count(*) from house"), QString("2"));
    const Run check = agencydb({"check"});
    QVERIFY2(check.code == 0, qPrintable(check.err + check.out));
}

namespace {

// What the engine's own shell dumps of an SQLite file: every schema statement and every row, the
// keys' sequences too, one a line and sorted (tables made in another order dump alike). A
// sequence at 0 is none: no key was given yet.
QStringList dumpOf(const QString &file)
{
    QProcess shell;
    shell.start("sqlite3", {file, ".dump"});
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0)
        return {"sqlite3 .dump failed: " + QString::fromLocal8Bit(shell.readAllStandardError())};
    QStringList lines = QString::fromUtf8(shell.readAllStandardOutput()).split('\n');
    lines.removeIf([](const QString &l) { return l.startsWith("INSERT INTO sqlite_sequence") && l.endsWith(",0);"); });
    lines.sort();
    return lines;
}

// The schema of an SQLite file: every entry of the engine's catalogue but where it is kept.
QString schemaOf(const QString &file)
{
    return testing::sqliteFileScalar(file, "select group_concat(e, char(10)) from (select type || ' ' || name || ' ' || tbl_name || ' ' || "
                                           "ifnull(sql, '') as e from sqlite_master order by 1)");
}

} // namespace

// A backup whose entries under the program's own names differ from the catalogue's is not the
// program's schema: its rows come into the catalogue's tables, indexes and triggers.
void DataBackupTest::restoreRebuildsAnAlteredOwnSchema_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::newRow("a trigger body under the program's trigger name")
        << QStringList{"DROP TRIGGER house_photo_with_house",
                       "CREATE TRIGGER house_photo_with_house AFTER DELETE ON house FOR EACH ROW BEGIN " + kStealSql + " END"};
    QTest::newRow("an index of the program's on other columns")
        << QStringList{"DROP INDEX house_photo_listing", "CREATE INDEX house_photo_listing ON house_photo (照片)"};
    QTest::newRow("the same trigger spelt otherwise")
        << QStringList{"DROP TRIGGER house_photo_with_house",
                       "CREATE TRIGGER house_photo_with_house AFTER DELETE ON house FOR EACH ROW BEGIN DELETE FROM house_photo WHERE 中介编号 = OLD.中介编号; END"};
}

void DataBackupTest::restoreRebuildsAnAlteredOwnSchema()
{
    QFETCH(QStringList, changes);
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    QString hash;
    {
        testing::TestDb source;
        if (source.isPostgreSQL())
            QSKIP("the server's restore takes data only, whatever the dump's schema (restoreMakesTablesAndTriggersItself)");
        {
            auto h = openTable("house");
            for (const char *place : {"甲", "乙"})
                addListing(*h, place);
        }
        source.exec("insert into house_photo (中介编号, 序号, 封面, 照片, 缩略图) values (1, 1, 1, x'00', x'00')");
        hash = source.scalar("select password from password where operator = '系统管理员'");
        data::db::disconnectAll();
        QVERIFY(testing::sqliteFile(source.path(), changes));
        const Run backup = agencydb({"backup", file}); // the check takes it: its names are all the program's
        QVERIFY2(backup.code == 0, qPrintable(backup.err));
    }
    testing::TestDb db;
    data::db::disconnectAll();
    const QString own = schemaOf(db.path()); // as init made it

    const Run restore = agencydb({"restore", file, "--replace"});
    QVERIFY2(restore.code == 0, qPrintable(restore.err));
    QCOMPARE(schemaOf(db.path()), own);
    QCOMPARE(db.scalar("select count(*) from house_photo"), QString("1"));
    db.exec("delete from house where 中介编号 = 1");
    QCOMPARE(db.scalar("select count(*) from house_photo"), QString("0"));
    QCOMPARE(db.scalar("select password from password where operator = '系统管理员'"), hash);
}

// A backup of the program's own schema is copied whole, page by page; one with anything more (here
// the statistics the engine's ANALYZE keeps) has its rows copied. Both give the same database:
// every row, photo and key sequence of the backup, in the write-ahead journal, sound.
void DataBackupTest::ownBackupRestoresAlikeByPagesAndByRows_data()
{
    QTest::addColumn<bool>("copied");   // the file copied as it lies, in its write-ahead journal mode, rather than by agencydb backup
    QTest::addColumn<bool>("analyzed"); // ANALYZE run on the backup
    QTest::addColumn<bool>("replace");  // over a database with data, rather than into a new one
    QTest::newRow("by pages, a new database") << false << false << false;
    QTest::newRow("by pages, over a database with data") << false << false << true;
    QTest::newRow("by pages, a copy of the file, a new database") << true << false << false;
    QTest::newRow("by pages, a copy of the file, over a database with data") << true << false << true;
    QTest::newRow("by rows, a new database") << false << true << false;
    QTest::newRow("by rows, over a database with data") << false << true << true;
}

void DataBackupTest::ownBackupRestoresAlikeByPagesAndByRows()
{
    QFETCH(bool, copied);
    QFETCH(bool, analyzed);
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    {
        testing::TestDb source;
        if (source.isPostgreSQL())
            QSKIP("the server's backups are pg_dump's, restored as data only");
        {
            auto h = openTable("house");
            for (const char *place : {"甲", "乙", "丙", "丁"})
                addListing(*h, place);
        }
        source.exec("insert into house_photo (中介编号, 序号, 封面, 照片, 缩略图) values (1, 1, 1, x'ffd8ff00', x'ffd8')");
        source.exec("insert into house_photo (中介编号, 序号, 封面, 照片, 缩略图) values (2, 1, 1, randomblob(300000), x'00')");
        source.exec("delete from house where 中介编号 in (2, 4)"); // the highest key given, and pages left free
        data::db::disconnectAll();
        if (copied) {
            engineCopy(source, file);
        } else {
            const Run backup = agencydb({"backup", file});
            QVERIFY2(backup.code == 0, qPrintable(backup.err));
        }
    }
    const QStringList expected = dumpOf(file);
    QVERIFY(expected.join('\n').contains("X'ffd8ff00'", Qt::CaseInsensitive));
    const int freePages = testing::sqliteFileScalar(file, "pragma freelist_count").toInt();
    QVERIFY(freePages > 20);
    if (analyzed)
        QVERIFY(testing::sqliteFile(file, {"ANALYZE"}));

    testing::TestDb db;
    const QByteArray alias = qgetenv("AGENCYDB");
    struct RestoreAlias {
        QByteArray alias;
        ~RestoreAlias() { qputenv("AGENCYDB", alias); }
    } restoreAlias{alias};
    QString target = db.path();
    if (replace) {
        auto h = openTable("house");
        addListing(*h, "本店的");
        data::db::disconnectAll();
    } else {
        target = dir.filePath("新的/agencydb.sqlite3");
        qputenv("AGENCYDB", ("sqlite:" + target).toUtf8());
    }
    const Run restore = agencydb(replace ? QStringList{"restore", file, "--replace"} : QStringList{"restore", file});
    QVERIFY2(restore.code == 0, qPrintable(restore.err));
    QCOMPARE(dumpOf(target), expected);
    // The pages are the backup's, free ones included, or the tables are new.
    QCOMPARE(testing::sqliteFileScalar(target, "pragma freelist_count").toInt() == freePages, !analyzed);
    QCOMPARE(testing::sqliteFileScalar(target, "select count(*) from sqlite_master where name = 'sqlite_stat1'"), QString("0"));
    QCOMPARE(testing::sqliteFileScalar(target, "pragma journal_mode"), QString("wal"));
    for (const char *journal : {"-wal", "-journal"})
        QVERIFY2(!QFile::exists(target + journal), journal);
    QCOMPARE(permissions(target), mode_t(0600));
    {
        auto h = openTable("house");
        QCOMPARE(h->recordCount(), 2);
        QCOMPARE(addListing(*h, "戊"), 5); // after the highest the backup gave, deleted or not
    }
    data::db::disconnectAll();
    const Run check = agencydb({"check"});
    QVERIFY2(check.code == 0, qPrintable(check.err + check.out));
}

// The server's dump tells no column's type where the rows are: a column of another type shows
// when its values go into the catalogue's column, and the whole restore is refused then.
void DataBackupTest::restoreRefusesValuesOfAnotherType()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    {
        testing::TestDb source;
        if (!source.isPostgreSQL())
            QSKIP("the embedded file's check names the column's type (restoreRefusesWhatTheProgramDoesNotMake)");
        {
            auto h = openTable("house");
            addListing(*h, "备份的");
        }
        source.exec("ALTER TABLE house ALTER COLUMN 销售价 TYPE text");
        source.exec("UPDATE house SET 销售价 = '很贵'");
        engineCopy(source, file);
    }
    testing::TestDb db;
    {
        auto h = openTable("house");
        addListing(*h, "本店的");
    }
    data::db::disconnectAll();
    const Run restore = agencydb({"restore", file, "--replace"});
    QCOMPARE(restore.code, 1);
    QVERIFY2(restore.err.contains("销售价") && restore.err.contains("很贵") && restore.err.contains("没有改动"), qPrintable(restore.err));
    QVERIFY2(!restore.err.contains("QProcess"), qPrintable(restore.err)); // the dump tool is stopped, not left running
    QCOMPARE(db.scalar("select 地点 from house"), QString("本店的"));
}

void DataBackupTest::olderBackupIsRestoredWhole()
{
    // A backup made before the customers were kept: version 2, without their table.
    QTemporaryDir dir;
    const QString file = dir.filePath("旧备份");
    {
        testing::TestDb source;
        {
            auto h = openTable("house");
            addListing(*h, "旧的");
        }
        source.exec("drop table customer");
        if (source.isPostgreSQL()) // and what told of its changes, as before version 5
            source.exec("drop function agency_notify_customer()");
        source.exec("update schema_version set version = 2");
        engineCopy(source, file);
    }
    testing::TestDb db;
    {
        auto h = openTable("house");
        addListing(*h, "今天的");
    }
    // The backup has no customer table at all. A restore that replaced only the tables it finds in
    // the file would leave this row, and the count of 0 after the upgrade would fail.
    db.exec("insert into customer (交易类型, 房屋用途, 状态, 姓名) values ('买卖', '居住用房', '有效', '今天的客户')");
    data::db::disconnectAll();

    const Run restore = agencydb({"restore", file, "--replace"});
    QVERIFY2(restore.code == 0, qPrintable(restore.err));
    QVERIFY2(restore.out.contains("第 2 版") && restore.out.contains("agencydb upgrade"), qPrintable(restore.out));
    const Run upgrade = agencydb({"upgrade"});
    QVERIFY2(upgrade.code == 0, qPrintable(upgrade.err));
    // The database is the backup's, whole: none of today's rows are left beside it.
    QCOMPARE(db.scalar("select 地点 from house"), QString("旧的"));
    QCOMPARE(db.scalar("select count(*) from customer"), QString("0"));
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(data::version::latest()));
}

void DataBackupTest::backupWhileAnotherProgramWrites()
{
    testing::TestDb db;
    demodata::addDemoData(3000);
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString file = dir.filePath("备份.sqlite3");
    const Run first = agencydb({"backup", file});
    QVERIFY2(first.code == 0, qPrintable(first.err));

    // Another desk stores listings all the time, each batch in a transaction of its own.
    const QString stop = dir.filePath("stop");
    QProcess writer;
    writer.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    writer.start("/bin/sh", {"-c", QString("while [ ! -e '%1' ]; do '%2' demo 5 >/dev/null || exit 1; done")
                                       .arg(stop, testing::agencydbPath())});
    QVERIFY(writer.waitForStarted());
    const qint64 before = db.scalar("select count(*) from house").toLongLong();
    data::db::disconnectAll();
    QList<Run> runs;
    for (int i = 0; i < 4; ++i) {
        runs << agencydb({"backup", file});
        if (runs.last().code != 0)
            break;
        // The backup holds exactly the rows it reports, those of the moment it was made.
        qint64 held = 0;
        for (qint64 n : data::db::backupRows(data::db::connect("house"), file))
            held += n;
        data::db::disconnectAll();
        QVERIFY2(runs.last().out.contains(QString("共 %1 行").arg(held)), qPrintable(runs.last().out));
    }
    QFile(stop).open(QIODevice::WriteOnly);
    QVERIFY(writer.waitForFinished(60000));
    QCOMPARE(writer.exitCode(), 0);
    QVERIFY(db.scalar("select count(*) from house").toLongLong() > before); // it did write meanwhile
    for (const Run &r : runs)
        QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(QFile::exists(file));
    QVERIFY(data::PartFile::named(file).isEmpty());
}

// A backup killed midway leaves its partial file beside the target; the next backup removes it,
// and only it: files of the office's own that look alike, and the file of a run under way, stay.
void DataBackupTest::backupCleansUpAfterAKilledRun()
{
    testing::TestDb db;
    demodata::addDemoData(3000);
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    const QStringList own{file + ".part", file + ".agency-1234.part", file + ".agency-0123abcd.part.txt"};
    for (const QString &name : own) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the office's own");
    }
    bool killed = false;
    for (int attempt = 0; attempt < 20 && !killed; ++attempt) {
        QProcess run;
        run.start(testing::agencydbPath(), {"backup", file});
        QVERIFY(run.waitForStarted());
        const pid_t pid = pid_t(run.processId());
        QVERIFY(pid > 0);
        QElapsedTimer waited;
        waited.start();
        bool finished = false;
        while (data::PartFile::named(file).isEmpty() && !(finished = run.waitForFinished(0)) && waited.elapsed() < 20000)
            QThread::usleep(100);
        if (!finished)
            ::kill(pid, SIGKILL);
        run.waitForFinished();
        killed = !data::PartFile::named(file).isEmpty();
    }
    QVERIFY2(killed, "no backup was caught while it wrote");

    // Another run is writing its copy beside the same target meanwhile.
    const QString underWay = file + ".agency-0123abcd.part";
    const int held = ::open(QFile::encodeName(underWay).constData(), O_CREAT | O_RDWR, 0600);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
    const Run backup = agencydb({"backup", file});
    QVERIFY2(backup.code == 0, qPrintable(backup.err));
    QCOMPARE(data::PartFile::named(file), QStringList{underWay});
    ::close(held);
    for (const QString &name : own)
        QVERIFY2(QFile::exists(name), qPrintable(name));
    QCOMPARE(data::db::backupRows(data::db::connect("house"), file).value("house"), 3000);
    data::db::disconnectAll();
    QFile::remove(underWay);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), own.size() + 1); // no journal of a copy either
}

void DataBackupTest::officeFilesStayPrivate()
{
    testing::TestDb db;
    {
        auto h = openTable("house");
        addListing(*h, "甲");
    }
    data::db::disconnectAll();
    // umask returns the previous mask while setting the new one, so the initialiser does both, and
    // the destructor puts the old mask back even when a failed check leaves the test early. The
    // command inherits 022, under which a file created with 0666 ends as 0644; a mode of 0600 must
    // therefore come from the program itself.
    struct RestoreUmask {
        mode_t mask;
        ~RestoreUmask() { ::umask(mask); }
    } restoreUmask{::umask(022)}; // what most desktops have
    QTemporaryDir dir;
    // A backup holds the operators' password hashes, the owners' names and telephones.
    const QString file = dir.filePath("备份");
    const Run backup = agencydb({"backup", file});
    QVERIFY2(backup.code == 0, qPrintable(backup.err));
    QCOMPARE(permissions(file), mode_t(0600));
    // So do the exchange files and the printed lists.
    const QString exported = dir.filePath("房源.txt"), printed = dir.filePath("出售.pdf");
    for (const auto &[args, written] : {std::pair{QStringList{"export", "--nature", "all", exported}, exported},
                                        std::pair{QStringList{"report", "sale-list", "--pdf", printed}, printed}}) {
        const Run run = agencydb(args);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(permissions(written), mode_t(0600));
    }
    if (db.isPostgreSQL())
        return; // a server's restored database is the server's files
    // A database restored to a new place is the office's database, as init would have made it.
    const QString moved = dir.filePath("新的位置/agencydb.sqlite3");
    const QByteArray alias = qgetenv("AGENCYDB");
    // Both this process and the command it starts now find the database at the new place. No
    // --replace is needed, as nothing is there to be replaced.
    qputenv("AGENCYDB", ("sqlite:" + moved).toUtf8());
    const Run restore = agencydb({"restore", file});
    QVERIFY2(restore.code == 0, qPrintable(restore.err));
    QCOMPARE(permissions(moved), mode_t(0600));
    {
        auto h = openTable("house");
        QCOMPARE(h->text("地点"), QString("甲"));
        // These files are created by this process on opening the restored database, still under
        // the mask 022, and must be as private as the main file.
        for (const char *suffix : {"-wal", "-shm"})
            QCOMPARE(permissions(moved + suffix), mode_t(0600));
    }
    // The connections go before the setting is put back, so that none under a usual name still
    // leads to the moved database.
    data::db::disconnectAll();
    qputenv("AGENCYDB", alias);
}

void DataBackupTest::upgradeLeavesOtherDatabasesAlone_data()
{
    QTest::addColumn<QStringList>("changes"); // made on a database without the system's tables
    QTest::addColumn<QString>("told");
    QTest::newRow("no database") << QStringList{} << "agencydb init";
    QTest::newRow("another program's listings")
        << QStringList{"create table house (地点 text)", "insert into house values ('别人的')"} << "不是本系统的数据库";
}

void DataBackupTest::upgradeLeavesOtherDatabasesAlone()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, told);
    testing::TestDb db(false);
    // The embedded file is written directly rather than through the program's connection, which
    // might leave its own settings in it and spoil the comparison of bytes.
    if (db.isPostgreSQL()) {
        for (const QString &sql : changes)
            db.exec(sql);
    } else if (!changes.isEmpty()) {
        QVERIFY(testing::sqliteFile(db.path(), changes)); // as that program keeps it
    }
    data::db::disconnectAll();
    // The path of the address starts with a slash, which mid(1) drops: "/abc" gives "abc". The
    // name is used only on the server.
    const QString name = QUrl(qEnvironmentVariable("AGENCYDB")).path().mid(1);
    auto bytes = [&db] {
        QFile f(db.path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();

    const Run upgrade = agencydb({"upgrade"});
    QCOMPARE(upgrade.code, 1);
    QVERIFY2(upgrade.err.contains(told), qPrintable(upgrade.err));
    QVERIFY2(!upgrade.out.contains("升级到"), qPrintable(upgrade.out));
    if (changes.isEmpty()) {
        // Nothing is made where there was nothing.
        QCOMPARE(db.isPostgreSQL() ? serverHasDatabase(name) : QFile::exists(db.path()), false);
        return;
    }
    if (!db.isPostgreSQL()) {
        QVERIFY(bytes() == before); // not a byte of its file, not even its journal mode
        QVERIFY(!QFile::exists(db.path() + "-wal"));
    }
    QCOMPARE(db.scalar("select 地点 from house"), QString("别人的"));
    // The absent version and customer tables show that the refusal came before any step ran; the
    // foreign house table alone must not pass for an old database of this system.
    QCOMPARE(db.scalar("select count(*) from schema_version"), QString("<no row>"));
    QCOMPARE(db.scalar("select count(*) from customer"), QString("<no row>"));
}

void DataBackupTest::restoreRefusedWhileTheDatabaseIsOpen()
{
    testing::TestDb db;
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    {
        auto h = openTable("house");
        addListing(*h, "甲");
    }
    data::db::disconnectAll();
    const Run backup = agencydb({"backup", file});
    QVERIFY2(backup.code == 0, qPrintable(backup.err));

    // This test is the office program of another desk: it has the database open and works on it.
    auto h = openTable("house");
    addListing(*h, "乙");
    const Run refused = agencydb({"restore", file, "--replace"});
    QCOMPARE(refused.code, 1);
    // The message has to name the program that holds the database, which is this test's own
    // executable. The process number is expected for the embedded database only.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY2(refused.err.contains("正被别的程序使用") && refused.err.contains(program), qPrintable(refused.err));
    if (!db.isPostgreSQL())
        QVERIFY2(refused.err.contains(QString("进程号 %1").arg(QCoreApplication::applicationPid())), qPrintable(refused.err));
    // The refused restore must not disturb the open session: the set still shows its two listings
    // and can store a third.
    QCOMPARE(h->recordCount(), 2);
    addListing(*h, "丙");
    QCOMPARE(db.scalar("select count(*) from house"), QString("3"));

    // Once it has closed the database, the restore goes ahead.
    h.reset();
    data::db::disconnectAll();
    const Run restored = agencydb({"restore", file, "--replace"});
    QVERIFY2(restored.code == 0, qPrintable(restored.err));
    // The backup was made when only the first listing existed, so the two added since are gone: 3
    // becomes 1.
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
}

// Runs the tests under a QCoreApplication, which needs no display and is enough for the
// application path asked for above.
QTEST_GUILESS_MAIN(DataBackupTest)
#include "tst_backup.moc"
