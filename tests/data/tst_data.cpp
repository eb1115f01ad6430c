// The data layer: column conversions and widths, required columns, editing, key lookups, paging
// over a table larger than a page, query parameters and visibility across connections.

#include "data/database.h"
#include "data/datamodule.h"
#include "data/appender.h"
#include "data/dataset.h"
#include "data/rowbatch.h"
#include "data/setup.h"
#include "data/version.h"
#include "support/testdb.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using data::DataSet;
using common::DataError;

namespace {

// The boolean columns of house that the tests fill before a post. Rows are refused when a required
// one has no value, as the tests that leave out 车库 and 推荐中介 show, so a helper that stores a
// listing has to go through this list.
const QStringList kFlags = {"水", "电", "煤气", "闭路电视", "封阳台", "车库", "电话", "热水器", "空调", "彩电", "冰箱", "洗衣机", "家具", "推荐中介"};

// Writes the same value to each column of kFlags in the row being entered. The caller must already
// have called append or edit, and post stays with the caller, so single flags can still be changed
// or cleared afterwards.
void fillFlags(DataSet &h, bool value = false)
{
    for (const QString &f : kFlags)
        h.setBool(f, value);
}

// Appends a listing with the given place and trade type; returns its number.
qint64 addListing(DataSet &h, const QString &place, const QString &trade = "买卖", const QString &nature = "1")
{
    // append, the setters and post form one unit: the setters write into the row that append
    // opened, and nothing is stored before post. An empty place is passed through as it is, which
    // is how nullReads gets a listing whose 地点 is null.
    h.append();
    h.setText("地点", place);
    h.setText("交易类型", trade);
    h.setText("数据性质", nature);
    fillFlags(h);
    h.post();
    // After post the new row is the current one, so the number that the database gave it can be
    // read straight from the cursor.
    return h.integer("中介编号");
}

// The mask 07777 drops the file type from st_mode, leaving the access bits, so the result can be
// compared with a literal such as 0600. A failed stat gives mode_t(-1), which no masked value can
// equal, so a missing file fails the comparison instead of passing as some mode.
mode_t permissions(const QString &file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// The owning group of a file, or gid_t(-1) when stat fails. It is compared with the gid of the
// group that init was given.
gid_t groupOf(const QString &file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}

// Whether another program could take a write lock on the bytes [start, start + length) of a file,
// i.e. whether no program holds a lock there. Asked from a child process, as another program would.
bool anotherProgramCouldLock(const QString &file, off_t start, off_t length)
{
    // The name is encoded before the fork, so the child needs little more than system calls. The
    // fork itself is essential: a process's own POSIX locks never conflict with its own request,
    // and closing a descriptor of the file in this process would drop the locks that the engine
    // holds here.
    const QByteArray name = QFile::encodeName(file);
    const pid_t child = ::fork();
    if (child == 0) {
        // Reading rights are enough, since F_GETLK only asks whether the lock could be had and
        // takes nothing.
        const int fd = ::open(name.constData(), O_RDONLY);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = start;
        lock.l_len = length;
        // When nothing stands in the way the kernel sets l_type to F_UNLCK; otherwise it fills the
        // structure with the lock in conflict. A file that cannot be opened counts as not
        // lockable, so a wrong path does not look like a free file.
        const bool free = fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
        ::_exit(free ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 0 stands for lockable. A child ended by a signal gives false as well.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fault of the DatabaseError that `work` raises, with its message; Fault::Other and an empty
// message when it raises none.
std::pair<data::Fault, QString> faultOf(const std::function<void()> &work)
{
    // Just DatabaseError is turned into a result. An exception of another type, a plain DataError
    // for instance, passes through to the caller and fails the test there.
    try {
        work();
    } catch (const data::DatabaseError &e) {
        return {e.fault(), e.message()};
    }
    return {data::Fault::Other, QString()};
}

// Gives a cursor that is already open and owned by the caller. The second argument picks the
// connection by name: the same name shares a connection with its transaction, while another, such
// as house1 or csfg, reads what was stored as a separate user of the database would.
std::unique_ptr<DataSet> openTable(const QString &table, const QString &conn = "house")
{
    std::unique_ptr<DataSet> ds(DataSet::table(conn, table));
    ds->open();
    return ds;
}

} // namespace

// Qt Test runs each private slot as a test, except the special names such as initTestCase_data and
// those ending in _data, so a new test has to be declared here. The rows of a _data function are
// combined with the global engine rows. A test that needs a database makes its own TestDb as a
// local before opening cursors on it; locals are destroyed in reverse order, so the cursors go
// first. Tests bound to one engine ask isPostgreSQL and skip themselves on the other.
class DataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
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
    void cursorsFollowWritesOfTheProgram();
    void suspendedViewsGetOneReset();
    void dataModuleOpens();
    void initRefusesExistingDatabase();
    void demoDataIsLivedIn();
    void demoDataInBatches();
    void appendRowsStopsAtRefusedRow_data();
    void appendRowsStopsAtRefusedRow();
    void transactionTellsSubscribersItsEnd();
    void initMakesFilesPrivate_data();
    void initMakesFilesPrivate();
    void initRefusesUnknownGroup();
    void backupHasTheDatabasesPermissions_data();
    void backupHasTheDatabasesPermissions();
    void faultsAreToldApart_data();
    void faultsAreToldApart();
    void otherSchemaIsNamed();
    void integrityCheckFindsDamage();
    void fullDatabaseIsNamed();
    void lockedDatabaseShowsTheWait_data();
    void lockedDatabaseShowsTheWait();
    void errorTextsInChinese_data();
    void errorTextsInChinese();
    void serverTextOnOneLine();
    void engineLocksSurviveFilesReadBeside();
    void versionIsRecordedAndChecked();
    void upgradeRunsStepsInOneTransaction();
    void databaseOfBeforeVersionsIsVersionOne();
    void statementReachesTheEngineAsWritten();
    void pagesReadInAFixedOrder();
    void keylessRowsKeepTheirPlace();
    void nullsSortFirstOnBothEngines();
    void textSortsInCodePointOrder();
    void refusedRowLeavesTheTransaction();
    void failedCommitIsAnError();
    void lostConnectionIsOpenedAgain();
    void valuesTravelApartFromTheStatement();
    void connectingFaultsInOneSentence();
    void backupIsCheckedAndRestored();
    void restoreTakesOnlyOwnBackups_data();
    void restoreTakesOnlyOwnBackups();
    void restoreNamesTheOtherEnginesBackup();
    void olderBackupIsRestoredWhole();
    void backupWhileAnotherProgramWrites();
    void officeFilesStayPrivate();
    void upgradeLeavesOtherDatabasesAlone_data();
    void upgradeLeavesOtherDatabasesAlone();
    void restoreRefusedWhileTheDatabaseIsOpen();
    void serverAliasNamesOneDatabase();
};

// The rows describe three outcomes through the expected column: an invalid QVariant means that
// convert must raise, a QVariant holding nullptr means a null result, and any other value must
// come back exactly.
void DataTest::conversions_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected"); // invalid: a conversion error

    // A QVariant made from nullptr is valid but null, which keeps this row apart from the default
    // QVariant() that stands for a conversion error.
    QTest::newRow("empty text is null") << "建筑面积" << "" << QVariant(QVariant::fromValue(nullptr));
    QTest::newRow("decimal") << "建筑面积" << "85.5" << QVariant(85.5);
    QTest::newRow("whole decimal") << "销售价" << "120" << QVariant(120.0);
    QTest::newRow("lone point") << "建筑面积" << "." << QVariant();
    QTest::newRow("decimal comma") << "建筑面积" << "85,5" << QVariant();
    QTest::newRow("letters in number") << "月租金" << "12a" << QVariant();
    QTest::newRow("small int") << "层次" << "7" << QVariant(qint64(7));
    // The two edges of a 16-bit number: -32768 is the lowest value that fits, while 32768 in the
    // next row is one above the highest, 32767, and must raise. Accepted values come back as
    // qint64 although the column is narrower.
    QTest::newRow("small int low edge") << "层次" << "-32768" << QVariant(qint64(-32768));
    QTest::newRow("small int overflow") << "楼高" << "32768" << QVariant();
    QTest::newRow("small int decimal") << "层次" << "1.5" << QVariant();
    QTest::newRow("bool True") << "水" << "True" << QVariant(true);
    QTest::newRow("bool lower case") << "水" << "false" << QVariant(false);
    // The beginning of a word is enough: F is read as False. The next row shows that other words
    // for yes and no are refused.
    QTest::newRow("bool leading part") << "电" << "F" << QVariant(false);
    QTest::newRow("bool other") << "电" << "yes" << QVariant();
    QTest::newRow("short date") << "登记日期" << "2004/3/7" << QVariant(QDate(2004, 3, 7));
    QTest::newRow("iso date") << "登记日期" << "2004-03-07" << QVariant(QDate(2004, 3, 7));
    QTest::newRow("impossible date") << "登记日期" << "2004/2/30" << QVariant();
    QTest::newRow("time is no date") << "登记日期" << "12:00" << QVariant();
    // Spaces before, inside and after the text are part of the value; convert does not trim.
    QTest::newRow("text as typed") << "地点" << " 阳光 新村 " << QVariant(QString(" 阳光 新村 "));
}

void DataTest::conversions()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    // convert needs just the column's description from the schema, so this test makes no database.
    // The pointer is dereferenced at once, so each row must name a column that house has.
    const data::schema::Column &c = *data::schema::table("house").column(column);
    // For an expected error the message must contain both the rejected text and the column's name,
    // which is what a user needs to find the faulty field. The return keeps the comparison below
    // from running with an invalid value.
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
    // A null is checked with isNull rather than by comparison, so the type that the null carries
    // does not matter.
    if (expected.typeId() == QMetaType::Nullptr)
        QVERIFY(v.isNull());
    else
        QCOMPARE(v, expected);
}

// Values go in as text, are stored in the column's type and are formatted again when read. The
// text that comes back is therefore the display form of the value and not what was typed.
void DataTest::displayForms()
{
    testing::TestDb db;
    auto h = openTable("house");
    h->append();
    // The trailing zero is lost because the text becomes a number: 85.50 is read back as 85.5.
    h->setText("建筑面积", "85.50");
    h->setText("使用面积", "120");
    h->setText("销售价", "0.1");
    h->setText("层次", "-3");
    // Entered in ISO form and shown as 2004/3/7, without leading zeros; the last check shows that
    // the stored form is ISO all the same.
    h->setText("登记日期", "2004-03-07");
    fillFlags(*h, true);
    // This follows fillFlags, which would otherwise set the column to true again. With one flag
    // false, both display words are covered by a single row.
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

// Reading a null raises nothing. Each getter returns the plain value of its type: empty text, 0,
// 0.0, false or an invalid date. Such a result cannot be told from a stored zero, so code that
// cares has to ask isNull.
void DataTest::nullReads()
{
    testing::TestDb db;
    auto h = openTable("house");
    // A null QString as the place is stored as null. scalar shows a null as the text <null>, so
    // the last check can tell it from an empty text.
    addListing(*h, QString());
    QCOMPARE(h->text("地点"), QString());
    QCOMPARE(h->integer("层次"), qint64(0));
    QCOMPARE(h->number("销售价"), 0.0);
    QCOMPARE(h->boolean("删除日期"), false);
    QVERIFY(!h->date("删除日期").isValid());
    QVERIFY(h->isNull("地点"));
    QCOMPARE(db.scalar("select 地点 from house"), QString("<null>"));
}

// The width of a text column is a number of GBK bytes, not of characters, and it is checked by the
// setter, before post. A refused value throws away the whole row being entered, so the test has to
// call append again for its second half.
void DataTest::widthsCountGbkBytes()
{
    testing::TestDb db;
    auto h = openTable("house");
    h->append();
    h->setText("地区", "一二三四五六七八九十"); // 20 bytes: fits
    h->setText("数据性质", "ab12");          // 4 bytes: fits
    QCOMPARE(h->text("地区"), QString("一二三四五六七八九十"));
    try {
        // Ten Chinese characters take two bytes each, 20 in all, and the letter a takes one more.
        // The message must give that length of 21 together with the column's name.
        h->setText("地区", "一二三四五六七八九十a");
        QFAIL("21 bytes should not fit 地区");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("21") && e.message().contains("地区"), qPrintable(e.message()));
    }
    QCOMPARE(h->state(), DataSet::State::Browse); // the refused row is discarded

    h->append();
    try {
        // The emoji has no GBK code, so the text has no width that could be counted and is refused
        // for that reason, however short it is.
        h->setText("备注说明", QString::fromUtf8("很好😀"));
        QFAIL("text GBK cannot encode should be refused");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("GBK"), qPrintable(e.message()));
    }
    // Neither of the two rows begun here reached post, so the cursor counts none.
    QCOMPARE(h->recordCount(), 0);
}

void DataTest::requiredColumnsAndDiscardedRow()
{
    testing::TestDb db;
    auto h = openTable("house");
    h->append();
    h->setText("地点", "阳光新村");
    fillFlags(*h);
    // Cleared after fillFlags, so that 车库 is the one flag without a value and the message has to
    // name it.
    h->clearValue("车库");
    try {
        h->post();
        QFAIL("post without 车库 should fail");
    } catch (const DataError &e) {
        QVERIFY2(e.message().contains("车库"), qPrintable(e.message()));
    }
    // A refused post ends the entry as a refused setter does: the cursor is back in Browse, the
    // typed row is gone and no cancel is needed.
    QCOMPARE(h->state(), DataSet::State::Browse);
    QCOMPARE(h->recordCount(), 0);
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
    // The next row starts clean: nothing of the refused one is carried over.
    h->append();
    QVERIFY(h->isNull("地点"));
}

// Walks one cursor through append, edit and remove, checking its count and position after the
// steps and, through db.scalar, what the database holds after the edit.
void DataTest::appendEditDelete()
{
    testing::TestDb db;
    auto h = openTable("house");
    const qint64 a = addListing(*h, "甲");
    const qint64 b = addListing(*h, "乙");
    QCOMPARE(b, a + 1);
    QCOMPARE(h->recordCount(), 2);
    // Positions count from 0, so the second of two rows is at 1.
    QCOMPARE(h->position(), 1); // the new row is current
    QCOMPARE(h->text("地点"), QString("乙"));

    h->first();
    h->edit();
    h->setText("地点", "丙");
    h->post();
    QCOMPARE(h->text("地点"), QString("丙"));
    QCOMPARE(db.scalar(QString("select 地点 from house where 中介编号=%1").arg(a)), QString("丙"));

    // The current row is the first, 丙. After its removal the cursor stands on the row that
    // followed, so the key read next is b.
    h->remove();
    QCOMPARE(h->recordCount(), 1);
    QCOMPARE(h->integer("中介编号"), b);
    // Removing the last row leaves the cursor empty and at eof. There is then no current row, and
    // a further remove raises instead of doing nothing.
    h->remove();
    QCOMPARE(h->recordCount(), 0);
    QVERIFY(h->eof());
    QVERIFY_THROWS_EXCEPTION(DataError, h->remove());

    // Keys are never reused after a delete.
    QCOMPARE(addListing(*h, "丁"), b + 1);
}

// edit depends on whether there is a row: with none it starts a new one in state Insert, and with
// one it opens that row in state Edit. A window that calls first and edit can therefore keep a
// single-row table without asking whether the row exists yet.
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
    // Columns can be given by index as well as by name; index 0 is username here, as the last
    // check confirms.
    u->setText(0, "系统管理员");
    u->post();
    // The count is still 1, so the second post changed the row instead of adding another. The
    // table name is quoted because user is a reserved word in PostgreSQL.
    QCOMPARE(db.scalar("select count(*) from \"user\""), QString("1"));
    QCOMPARE(db.scalar("select username from \"user\""), QString("系统管理员"));
}

// findKey takes a number or its text. It returns true and moves to the row when the key exists,
// and returns false without moving when it does not. An empty key counts as not found and raises
// nothing.
void DataTest::findByKey()
{
    testing::TestDb db;
    auto h = openTable("house");
    QList<qint64> keys;
    for (int i = 0; i < 5; ++i)
        keys << addListing(*h, QString::number(i));
    h->first();
    // Keys are collected in storing order, so keys[3] belongs to the listing with place 3 at
    // position 3.
    QVERIFY(h->findKey(QString::number(keys[3])));
    QCOMPARE(h->position(), 3);
    QCOMPARE(h->text("地点"), QString("3"));
    QVERIFY(h->findKey(keys[1]));
    QCOMPARE(h->position(), 1);
    QVERIFY(!h->findKey(9999));
    QCOMPARE(h->position(), 1); // the current row stays
    QVERIFY(!h->findKey(QString()));

    // The key of the password table is a text, the operator's name, so here any text is an
    // acceptable key and an unknown one gives false.
    auto p = openTable("password");
    QVERIFY(p->findKey("普通用户"));
    QCOMPARE(p->text("operator"), QString("普通用户"));
    QVERIFY(!p->findKey("没有此人"));
}

// Text that cannot be a key at all is an error and not merely a miss: 12x raises, naming the text
// and the key column, while a well-formed number without a row returns false. The current row
// stays either way.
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
    // 贷款 and 税费 share a date, so the equal search has to choose between them. The titles in code
    // point order are 产权 (U+4EA7), 合同 (U+5408), 税费 (U+7A0E) and 贷款 (U+8D37), which is not the
    // order in which they are stored.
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
    // The date 2004/3/3 has no article. The search returns false and the cursor stays on the row
    // found before.
    QCOMPARE(cs->text("标题"), QString("贷款"));
    // Nearest on the title: equal or the next in title order; past the end, the last.
    QVERIFY(cs->findNearest("标题", "税费"));
    QCOMPARE(cs->text("标题"), QString("税费"));
    // 产 alone is no title, and a text sorts before the longer ones that start with it, so the next
    // title in order is 产权.
    QVERIFY(cs->findNearest("标题", "产"));
    QCOMPARE(cs->text("标题"), QString("产权"));
    // The search follows title order, but the position is still that of the cursor's own order: 产权
    // was stored second, hence 1.
    QCOMPARE(cs->position(), 1);
    QVERIFY(cs->findNearest("标题", "齐"));
    QCOMPARE(cs->text("标题"), QString("贷款")); // highest code point among the titles
}

// Compares a cursor with a list worked out by hand, by jumps, by a full walk backwards and by a
// key lookup. Gaps in the keys matter because a row's position can then not be computed from its
// key.
void DataTest::pagingMatchesTheTable()
{
    // More rows than several pages, with gaps in the keys, read in every direction.
    testing::TestDb db;
    {
        // The inner block ends this cursor and its transaction before rows are deleted behind
        // them. The transaction also turns a thousand stores into one commit.
        auto h = openTable("house");
        data::Transaction tx("house");
        for (int i = 0; i < 1000; ++i)
            addListing(*h, QString("p%1").arg(i));
        tx.commit();
    }
    // Listing i has key i + 1, so this removes keys 7, 14 and so on up to 994: 142 rows go and 858
    // stay. The loop that fills expected applies the same rule.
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
    // textAt reads any row without moving the cursor. The rows are asked for out of order, with
    // neighbours such as 127 and 128 or 255 and 256 and one just before the end, so a page read
    // for one row must not be taken for another.
    for (int row : {500, 129, 130, 127, 128, 856, 3, int(expected.size()) - 2, 400, 401, 255, 256})
        QCOMPARE(h->textAt(row, place), expected.at(row));
    // Walk backwards from the end, crossing page boundaries through the anchors.
    h->last();
    // prior is called once more on row 0, which leaves the position there but sets bof, as checked
    // after the loop.
    for (int row = expected.size() - 1; row >= 0; --row) {
        QCOMPARE(h->position(), row);
        QCOMPARE(h->text("地点"), expected.at(row));
        h->prior();
    }
    QVERIFY(h->bof());
    // A key found far from any page read so far.
    QVERIFY(h->findKey(701));
    // Of the 700 keys below 701, 100 are multiples of 7 and were deleted. That leaves 600 rows
    // before it, so its position, counted from 0, is 600.
    QCOMPARE(h->position(), 600);
    QCOMPARE(h->text("地点"), QString("p700"));
    h->next();
    QCOMPARE(h->text("地点"), QString("p701"));
}

// One query object is used for several statements: setSql replaces the text, the parameters are
// bound again and open runs it. Values are bound under the parameter's name or its index and are
// matched to the type of the column they are compared with.
void DataTest::queryParameters()
{
    testing::TestDb db;
    auto h = openTable("house");
    // Three listings differ in trade type and nature, and only the first gets a date and a floor
    // afterwards. Each query below can therefore tell by its count whether the bound value was
    // compared as intended.
    const qint64 a = addListing(*h, "甲", "买卖", "1");
    addListing(*h, "乙", "租赁", "1");
    addListing(*h, "丙", "买卖", "2");
    h->first();
    h->edit();
    h->setText("登记日期", "2004/3/7");
    h->setText("层次", "3");
    h->post();

    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house where 交易类型=:y and 数据性质<>:z"));
    // Names are listed in the order in which they appear in the statement, so index 1 used below
    // is z. Opening before both have values raises.
    QCOMPARE(q->parameterNames(), QStringList({"y", "z"}));
    QVERIFY_THROWS_EXCEPTION(DataError, q->open()); // no values bound
    q->bindText("y", "买卖");
    q->bindText(1, "2");
    q->open();
    // 乙 fails on the trade type and 丙 on the nature 2, which leaves 甲.
    QCOMPARE(q->recordCount(), 1);
    QCOMPARE(q->integer("中介编号"), a);
    QCOMPARE(q->columnCount(), 45);
    QCOMPARE(q->text("水"), QString("False")); // column types come from the catalogue

    // A date compares as a date, whether given as date or as short-date text.
    q->setSql("select * from house where 登记日期>:s1 order by 中介编号;");
    // The other two listings have no date. A null is neither later than nor equal to anything, so
    // this query and the next one find just the first listing.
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
    // Pasted into the statement, this text would make the condition true for each row. Bound as a
    // value it is a place that no listing has, so the count is 0.
    q->bindText("p", "甲' or '1'='1");
    q->open();
    QCOMPARE(q->recordCount(), 0);
    // A name that the statement does not contain is refused at the bind itself, so a misspelt
    // parameter does not wait until open.
    QVERIFY_THROWS_EXCEPTION(DataError, q->bindText("nope", "x"));
}

// forEachRow hands the values of each row to a visitor, in the cursor's order, until the rows end
// or the visitor returns false. It works on tables and on queries.
void DataTest::forEachRowReadsInOnePass()
{
    testing::TestDb db;
    auto h = openTable("house");
    for (int i = 0; i < 300; ++i)
        addListing(*h, QString("p%1").arg(i), i % 3 ? "买卖" : "租赁");
    // Key 2 is the listing p1, so the pass must go from p0 straight to p2 and give 299 rows. Its
    // trade type is 买卖, which leaves the 100 rental rows counted below untouched.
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
    // seen is raised before it is compared, so the fifth row makes it 5 and returns false, and a
    // sixth is not delivered.
    q->forEachRow([&](const QVector<QVariant> &row) {
        if (seen++ == 0)
            firstFlag = row[q->columnIndex("水")];
        return seen < 5;
    });
    QCOMPARE(seen, 5);
    // The values arrive typed, a flag as Bool rather than as text or number, even when they come
    // from a query.
    QCOMPARE(firstFlag.typeId(), int(QMetaType::Bool));
    // Stopping a pass early does not shorten the query: the cursor still counts its 100 rows.
    QCOMPARE(q->recordCount(), 100);
}

// A cursor made from a statement can be read but not written. edit is refused even though the
// result is empty, where a table cursor would start a new row.
void DataTest::queryIsReadOnly()
{
    testing::TestDb db;
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house"));
    q->open();
    QVERIFY_THROWS_EXCEPTION(DataError, q->append());
    QVERIFY_THROWS_EXCEPTION(DataError, q->edit());
}

// A row stored through one connection is seen by a cursor opened later on another. The cursor that
// was open before it is asked to refresh here, so this test does not depend on the event loop.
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

// Cursors learn of writes made elsewhere in the program through the event loop, so the checks
// follow a processEvents call. There are exceptions: a lookup catches up by itself, and a row
// being edited is held until its post.
void DataTest::cursorsFollowWritesOfTheProgram()
{
    testing::TestDb db;
    // writer and view share one connection, while edited uses another, so the test covers both
    // news within a connection and news between two.
    auto writer = openTable("house", "house");
    auto view = openTable("house", "house");
    auto edited = openTable("house", "csfg");
    for (const char *place : {"甲", "乙", "丙"})
        addListing(*writer, place);
    QCoreApplication::processEvents();
    QCOMPARE(view->recordCount(), 3);

    // A lookup catches up at once, before the event loop turns: the row found is the one asked.
    view->first();
    const qint64 fourth = addListing(*writer, "丁");
    // No events were processed since the store. findKey has to notice the new row by itself, or it
    // would miss the key or land on a wrong position.
    QVERIFY(view->findKey(fourth));
    QCOMPARE(view->text("地点"), QString("丁"));
    QCOMPARE(view->recordCount(), 4);

    // A row being edited is kept; its post counts the rows stored meanwhile.
    QCoreApplication::processEvents();
    edited->last();
    edited->edit();
    edited->setText("地点", "丁二");
    addListing(*writer, "戊");
    // The news of 戊 arrives while edited has an open edit. Its state must stay Edit, or the text
    // just typed would be lost.
    QCoreApplication::processEvents();
    QCOMPARE(edited->state(), DataSet::State::Edit);
    edited->post();
    // Four rows before the edit and one stored during it make five; the edited row is still the
    // current one.
    QCOMPARE(edited->recordCount(), 5);
    QCOMPARE(edited->text("地点"), QString("丁二"));

    // Rows rolled back are gone from the views again.
    {
        // The transaction is not committed, so leaving the block rolls it back. Until then view,
        // on the same connection, counts the sixth row.
        data::Transaction transaction("house");
        addListing(*writer, "己");
        QCoreApplication::processEvents();
        QCOMPARE(view->recordCount(), 6);
    }
    // The rollback is made known through the event loop too; both view and the cursor that stored
    // the row must return to five.
    QCoreApplication::processEvents();
    QCOMPARE(view->recordCount(), 5);
    QCOMPARE(writer->recordCount(), 5);
}

// The edit begins on a row that the cursor still holds but the database no longer has. post must
// raise when there is nothing left to update, and must not store the row anew; the count of 0
// shows that.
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

// disableControls holds back both signals while rows are added and the cursor moves.
// enableControls then sends one reset and one currentChanged, however many changes there were, so
// a view redraws once.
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

// Constructing the module opens its tables, while housequery1 stays closed. The column counts hold
// the schema's shape, so a column added to or removed from these tables needs the numbers here
// changed as well.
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
    // Columns count from 0, so this is the nineteenth; code that goes by index relies on that
    // order.
    QCOMPARE(module.bargaintable->column(18).name, QString("Email"));
}

// initialize must not touch a database that has tables. The names given here would be new
// passwords, so the check after the refusal looks at the stored one.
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

    // With false the fixture names a database but does not make it. connect must then raise and
    // leave no file behind, since an empty file would later look like a database without tables.
    testing::TestDb fresh(false);
    QVERIFY_THROWS_EXCEPTION(DataError, data::db::connect("house")); // the program never creates it
    QVERIFY(!QFile::exists(fresh.path()));
}

// Checks that the demo rows hang together: listings of each nature, a full year of monthly
// figures, and as many buy contracts as bargains.
void DataTest::demoDataIsLivedIn()
{
    testing::TestDb db;
    const auto counts = data::setup::addDemoData(60);
    QCOMPARE(counts.listings, 60);
    QVERIFY(counts.deals > 0);
    for (const char *nature : {"0", "1", "2"})
        QVERIFY(db.scalar(QString("select count(*) from house where 数据性质='%1'").arg(nature)).toInt() > 0);
    // Listings of nature 0 carry no district; a single one with a district would make the count
    // differ from 0.
    QCOMPARE(db.scalar("select count(*) from house where 数据性质='0' and 地区 is not null"), QString("0"));
    QVERIFY(db.scalar("select count(*) from count where 年份=2002 and 交易类型='买卖'").toInt() == 12);
    QCOMPARE(db.scalar("select count(*) from buy"), db.scalar("select count(*) from bargain"));
    // Blank contract boxes hold empty text, as a contract typed in the window does.
    QCOMPARE(db.scalar("select count(*) from buy where \"36\" is null or \"1\" is null"), QString("0"));
    // At least one box holds an empty text, so the check before it, that none is null, is not met
    // merely because each box was filled.
    QVERIFY(db.scalar("select count(*) from buy where \"36\" = ''").toInt() > 0);
    QVERIFY(db.scalar("select count(*) from zc").toInt() > 0);
}

// More listings than go to the table at once: every one arrives, and the same seed gives the same
// listings again.
void DataTest::demoDataInBatches()
{
    testing::TestDb db;
    // Both runs store this many listings, so the first run has keys 1 to 2300 and the second 2301
    // to 4600. Listing n of one run is found in the other at n + 2300.
    constexpr int kListings = 2300;
    data::setup::addDemoData(kListings);
    data::setup::addDemoData(kListings);
    QCOMPARE(db.scalar("select count(*) from house").toInt(), 2 * kListings);
    QStringList same;
    // The comparison is null-safe: two nulls count as the same, where a plain = would give null
    // and drop the pair from the count.
    for (const data::schema::Column *c : data::schema::listingFields())
        same << QString("a.\"%1\" is not distinct from b.\"%1\"").arg(c->name);
    // A pair is counted when all listing fields agree, so the count reaches 2300 only if each
    // listing of the first run has its exact twin in the second.
    QCOMPARE(db.scalar(QString("select count(*) from house a join house b on b.中介编号 = a.中介编号 + %1 where %2")
                           .arg(kListings).arg(same.join(" and "))).toInt(), kListings);
}

void DataTest::appendRowsStopsAtRefusedRow_data()
{
    QTest::addColumn<bool>("inTransaction");
    QTest::addColumn<bool>("lacksValue"); // the refused row lacks a required value, or repeats a number
    QTest::newRow("repeated number in a transaction") << true << false;
    QTest::newRow("repeated number alone") << false << false;
    QTest::newRow("required value missing") << true << true;
}

// A batch of rows stops at the row that the table refuses: the rows before it are stored, the row
// and those after it are not, and the error names it.
void DataTest::appendRowsStopsAtRefusedRow()
{
    QFETCH(bool, inTransaction);
    QFETCH(bool, lacksValue);
    testing::TestDb db;
    // The index makes the database itself refuse a repeated telephone number, as opposed to the
    // missing value, which is found from the column's description.
    db.exec("create unique index house_phone on house (联系电话)");
    auto h = openTable("house");
    constexpr int kRows = 2500, kRefused = 1700;
    data::RowBatch rows(h->columnCount());
    const int phone = h->columnIndex("联系电话");
    for (int r = 0; r < kRows; ++r) {
        rows.addRow();
        // The required columns are filled in each row, so the refused row has one fault and the
        // test knows which message to expect.
        for (int i = 0; i < h->columnCount(); ++i)
            if (h->column(i).required)
                rows.setBoolean(i, r % 2 == 0);
        // In the first two cases row 1700 gets the number of row 3. In the third it keeps its own
        // number and loses the value of 推荐中介 instead.
        rows.setText(phone, QString("0571-%1").arg(r == kRefused && !lacksValue ? 3 : r));
        if (r == kRefused && lacksValue)
            rows.setNull(h->columnIndex("推荐中介"));
    }
    // An optional lets the same code run with and without a surrounding transaction. The rows
    // before the refused one must be stored in both cases.
    std::optional<data::Transaction> tx;
    if (inTransaction)
        tx.emplace("house");
    data::TableAppender appender("house", "house");
    try {
        appender.append(rows);
        QFAIL("the batch should stop");
    } catch (const data::RefusedRow &e) {
        // The row is given as its index in the batch, counted from 0, so it is also the number of
        // rows stored before it: 1700.
        QCOMPARE(e.row(), kRefused);
        if (lacksValue)
            QCOMPARE(e.message(), QString("列“推荐中介”必须有值"));
        try {
            // rethrowCause raises the original error again, so a caller can tell a refusal by the
            // database from a missing value. DatabaseError is also a DataError, so its handler has
            // to come first.
            e.rethrowCause();
        } catch (const data::DatabaseError &cause) {
            QVERIFY(!lacksValue);
            QCOMPARE(cause.message(), e.message());
        } catch (const DataError &cause) {
            QVERIFY(lacksValue);
            QCOMPARE(cause.message(), e.message());
        }
    }
    // Committing after the refusal is allowed and stores the rows before it.
    if (tx)
        tx->commit();
    // The rows went in through the appender, not through h. finish and lastId tell the cursor what
    // was added so that it can count the new rows.
    h->showAppended(appender.finish(), appender.lastId());
    QCOMPARE(h->recordCount(), kRefused);
    QCOMPARE(db.scalar("select count(*) from house").toInt(), kRefused);
    // The numbers are compared as text: 0571-999 is greater than 0571-1699 because 9 sorts after
    // 1.
    QCOMPARE(db.scalar("select max(联系电话) from house"), QString("0571-999"));
}

// Whoever subscribes to a connection's transactions hears how each ends, whether its writes were
// stored, until the subscription goes; those of another connection hear nothing.
void DataTest::transactionTellsSubscribersItsEnd()
{
    testing::TestDb db;
    auto h = openTable("house");
    QList<bool> heard, heardElsewhere, heardAnywhere;
    // A subscription lasts as long as the returned object, so all three are kept in variables.
    // This one sits in an optional because it has to end before the others.
    std::optional<data::Transaction::Subscription> mine =
        data::Transaction::onEnd("house", [&heard](bool stored) { heard << stored; });
    const data::Transaction::Subscription elsewhere =
        data::Transaction::onEnd("house1", [&heardElsewhere](bool stored) { heardElsewhere << stored; });
    // An empty connection name subscribes to the transactions of all connections.
    const data::Transaction::Subscription anywhere =
        data::Transaction::onEnd({}, [&heardAnywhere](bool stored) { heardAnywhere << stored; });
    {
        data::Transaction tx("house");
        addListing(*h, "kept");
        // commit makes the first transaction report true. The second block has no commit, so its
        // end reports false.
        tx.commit();
    }
    {
        data::Transaction tx("house");
        addListing(*h, "dropped");
    }
    QCOMPARE(heard, QList<bool>({true, false}));
    mine.reset();
    {
        data::Transaction tx("house");
        tx.commit();
    }
    // The third transaction ended after mine was reset, so this list is unchanged, while the
    // subscriber to all connections has a third entry.
    QCOMPARE(heard, QList<bool>({true, false}));
    QCOMPARE(heardAnywhere, QList<bool>({true, false, true}));
    QVERIFY(heardElsewhere.isEmpty());
    // The rolled-back row is gone from the cursor that stored it.
    QTRY_COMPARE(h->recordCount(), 1);
    QCOMPARE(db.scalar("select count(*) from house").toInt(), 1);
}

void DataTest::initMakesFilesPrivate_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("owner only") << false;
    QTest::newRow("an office group") << true;
}

// init creates the database for its owner alone, or for a group when one is named. The journal
// files beside it hold the same data, so they must have the same permissions.
void DataTest::initMakesFilesPrivate()
{
    QFETCH(bool, shared);
    testing::TestDb db(false);
    if (db.isPostgreSQL())
        QSKIP("the server keeps its own files");
    // The group that the test itself runs under. A process may give its files to a group it
    // belongs to without special rights, so the test needs none.
    const struct group *own = ::getgrgid(::getegid());
    QVERIFY(own);
    const QString group = shared ? QString::fromLocal8Bit(own->gr_name) : QString();
    const mode_t expected = shared ? 0660 : 0600;
    data::setup::initialize("a", "b", group);
    auto h = openTable("house"); // the engine's journal files exist while a connection is open
    addListing(*h, "甲");
    // The empty suffix is the database file itself, followed by SQLite's write-ahead log and its
    // index.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString file = db.path() + suffix;
        QVERIFY2(QFile::exists(file), qPrintable(file));
        QCOMPARE(permissions(file), expected);
        if (shared)
            QCOMPARE(groupOf(file), own->gr_gid);
    }
}

// A misspelt group must be noticed before anything is created. Otherwise a database with the wrong
// permissions would be left, and the next init would refuse it as existing.
void DataTest::initRefusesUnknownGroup()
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

void DataTest::backupHasTheDatabasesPermissions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expected");
    QTest::newRow("owner only") << 0600 << 0600;
    QTest::newRow("group may read") << 0640 << 0640;
    // The bits for others are removed and the rest is kept: 0644 becomes 0640.
    QTest::newRow("everyone may read") << 0644 << 0640; // office data is never everyone's to read
}

// The copy takes the database's permissions, less those for everyone, and neither the umask nor a
// file already at the target may change that.
void DataTest::backupHasTheDatabasesPermissions()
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
        // A file that others may read already stands at the target. The backup replaces its
        // content and must not inherit its wider permissions.
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier backup");
        earlier.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
    data::db::backup("house", target);
    QCOMPARE(permissions(target), mode_t(expected));
    // No partial file may be left beside the finished backup.
    QVERIFY(!QFile::exists(target + ".part"));
    {
        // The copy is read through Qt's driver directly, without the data layer. The block
        // matters: the database and query objects must be gone before removeDatabase, which
        // otherwise warns that the connection is still in use.
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "backup-copy");
        copy.setDatabaseName(target);
        QVERIFY(copy.open());
        QSqlQuery q(copy);
        QVERIFY(q.exec("select 地点 from house") && q.next());
        QCOMPARE(q.value(0).toString(), QString("甲"));
    }
    QSqlDatabase::removeDatabase("backup-copy");

    // The database in use is never replaced by its own copy.
    QVERIFY_THROWS_EXCEPTION(DataError, data::db::backup("house", db.path()));
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
}

// Three states of the file that the alias names, each with its own fault. A single dash means that
// no file is made, because an empty content already stands for an empty file.
void DataTest::faultsAreToldApart_data()
{
    QTest::addColumn<QByteArray>("content"); // the file AGENCYDB names; "-" for none
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("told");
    QTest::newRow("no file") << QByteArray("-") << int(data::Fault::Missing) << "不存在";
    QTest::newRow("empty file") << QByteArray() << int(data::Fault::NoTables) << "还没有数据表";
    QTest::newRow("a text file") << QByteArray("地区,地点,\r\n城东区,阳光新村,\r\n").repeated(200)
                                 << int(data::Fault::NotADatabase) << "不是数据库文件";
}

void DataTest::faultsAreToldApart()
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
    // Besides the fault the message must contain the words for this state and the path, so the
    // user sees which file is meant.
    QCOMPARE(int(found), fault);
    QVERIFY2(message.contains(told), qPrintable(message));
    QVERIFY2(message.contains(db.path()), qPrintable(message));
}

// A database with tables, none of them this system's, must be told apart from an empty one: init
// may fill the latter but must leave the former alone.
void DataTest::otherSchemaIsNamed()
{
    testing::TestDb db(false);
    if (db.isPostgreSQL())
        QSKIP("a file of another program");
    {
        // The other program's table is made with the plain driver, and the block releases its
        // objects before the connection is removed.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-program");
        other.setDatabaseName(db.path());
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec("create table customers (name text)"));
    }
    QSqlDatabase::removeDatabase("other-program");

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
    // Asked again after the refused init. The same fault shows that init did not add the system's
    // tables on its way to failing.
    const auto [again, _] = faultOf([] { data::db::connect("house"); });
    QCOMPARE(again, data::Fault::OtherSchema);
}

void DataTest::integrityCheckFindsDamage()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the embedded engine's check");
    {
        auto h = openTable("house");
        // Enough rows to make the file larger than the 65536 bytes required below, so that the
        // middle of it lies well away from the header.
        for (int i = 0; i < 300; ++i)
            addListing(*h, QString("地点%1").arg(i));
    }
    QVERIFY(data::db::integrityProblems(data::db::connect("house")).isEmpty());
    // Closing the connections brings the journal's content into the main file and drops cached
    // pages. The damage written next is then what a new connection reads.
    data::db::disconnectAll();

    // Overwrite the middle of the file, as a failing disk or a stray program would.
    {
        QFile f(db.path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 16 * 4096);
        // 12288 bytes are overwritten from the middle on. The header stays intact, so the file is
        // still recognised as a database.
        f.seek(f.size() / 2);
        f.write(QByteArray(3 * 4096, '\x5a'));
    }
    QStringList problems;
    // Damage may show while connecting, as an error that must have the fault Damaged, or later in
    // the list of problems. Either way the list ends up with an entry.
    try {
        problems = data::db::integrityProblems(data::db::connect("house"));
    } catch (const data::DatabaseError &e) {
        QCOMPARE(e.fault(), data::Fault::Damaged);
        problems << e.message();
    }
    QVERIFY(!problems.isEmpty());
}

void DataTest::fullDatabaseIsNamed()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the embedded engine's page limit stands in for a full disk");
    auto h = openTable("house");
    addListing(*h, "甲");
    // SQLite keeps max_page_count per connection, so it has to be set on the connection that h
    // stores through.
    QSqlQuery limit(QSqlDatabase::database("house"));
    // The limit is the present number of pages, so the file cannot grow; rows still fit until the
    // space inside its pages is used up.
    QVERIFY(limit.exec("PRAGMA max_page_count = " + db.scalar("PRAGMA page_count")));
    const auto [found, message] = faultOf([&] {
        // The loop is expected to end early with the error. Its 2000 rounds are merely an upper
        // limit, so a database that never fills fails the test instead of running on.
        for (int i = 0; i < 2000; ++i) {
            h->append();
            h->setText("交易类型", "买卖");
            // The number is padded with zeros to 90 characters, so each row takes noticeable
            // space.
            h->setText("详情", QString("%1").arg(i, 90, 10, QChar(u'0')));
            fillFlags(*h);
            h->post();
        }
    });
    QCOMPARE(found, data::Fault::Full);
    QVERIFY2(message.startsWith("磁盘已满"), qPrintable(message));
    QVERIFY2(message.contains("database or disk is full"), qPrintable(message));
}

void DataTest::lockedDatabaseShowsTheWait_data()
{
    QTest::addColumn<bool>("inTransaction");
    QTest::newRow("a single store") << false;
    QTest::newRow("a transaction that reads, then stores") << true; // as an import batch does
}

// While another writer holds the database, the data layer waits and reports the wait to an
// observer, which decides whether to go on. Giving up must end in the fault Locked, and the store
// must work once the other writer is gone.
void DataTest::lockedDatabaseShowsTheWait()
{
    QFETCH(bool, inTransaction);
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the embedded engine's locks");
    auto h = openTable("house");
    // Another program's write transaction holds the database.
    QSqlQuery holder(data::db::connect("holder"));
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything. Reading stays
    // possible, so in the second case the refresh succeeds and the store is what has to wait.
    QVERIFY(holder.exec("BEGIN IMMEDIATE"));
    QList<int> waits;
    // Returning true means to keep waiting. The third call finds three entries, returns false and
    // ends the wait, hence the exact count of 3 below.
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
    // The observer refers to the local list waits, so it must be removed before this function
    // ends.
    data::db::setWaitObserver({});
    QCOMPARE(found, data::Fault::Locked);
    QVERIFY2(message.contains("另一个程序使用"), qPrintable(message));
    QCOMPARE(waits.size(), 3);
    QVERIFY(waits.first() > 0 && waits.first() <= waits.last());

    // Once the other program is done, the same store goes through.
    QVERIFY(holder.exec("ROLLBACK"));
    // The refused store can leave the row open for entry. It is cancelled so that addListing can
    // start a new one.
    if (h->state() != DataSet::State::Browse)
        h->cancel();
    addListing(*h, "甲");
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
}

// The server driver's text of a lost connection, as it gives it: libpq's lines, then the error
// code in brackets, which a lost connection has none of. The message shows it on one line.
void DataTest::serverTextOnOneLine()
{
    const QSqlError lost(QStringLiteral("QPSQL: Unable to create query"),
                         QStringLiteral("FATAL:  terminating connection due to administrator command\n"
                                        "server closed the connection unexpectedly\n"
                                        "\tThis probably means the server terminated abnormally\n"
                                        "\tbefore or while processing the request.\n()"),
                         QSqlError::StatementError, QString());
    // A lost connection is told in Chinese first, with the driver's text in brackets. Line breaks,
    // tabs and double spaces become single spaces, and the empty () at the end is left out.
    QCOMPARE(data::db::errorText(lost),
             QStringLiteral("与数据库服务器的连接断开了（服务器可能重新启动过），刚才的操作没有完成：请再做一次。"
                            "（FATAL: terminating connection due to administrator command server closed the connection "
                            "unexpectedly This probably means the server terminated abnormally before or while "
                            "processing the request.）"));
    // The counterpart with an error code: the text is put on one line too, but the code (23505)
    // stays, and no Chinese sentence is added.
    const QSqlError duplicate(QStringLiteral("QPSQL: Unable to create query"),
                              QStringLiteral("ERROR:  duplicate key value violates unique constraint \"house_pkey\"\n"
                                             "DETAIL:  Key (\"中介编号\")=(7) already exists.\n(23505)"),
                              QSqlError::StatementError, QStringLiteral("23505"));
    QCOMPARE(data::db::errorText(duplicate),
             QStringLiteral("ERROR: duplicate key value violates unique constraint \"house_pkey\" "
                            "DETAIL: Key (\"中介编号\")=(7) already exists. (23505)"));
}

// The first rows are SQLite's messages, those from "no file" on are texts of the operating system.
// told is a fragment of the Chinese explanation, so the rest of the sentence can change without
// touching this test.
void DataTest::errorTextsInChinese_data()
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

void DataTest::errorTextsInChinese()
{
    QFETCH(QString, text);
    QFETCH(QString, told);
    const QString shown = data::db::errorText(text);
    QVERIFY2(shown.contains(told), qPrintable(shown));
    QVERIFY2(shown.endsWith("（" + text + "）"), qPrintable(shown)); // the engine's own text as detail
}

// With POSIX locks, closing any descriptor of a file drops all locks the process holds on it,
// including those of the database engine. The test opens and closes each file in the folder and
// then asks from outside whether the locks are still there.
void DataTest::engineLocksSurviveFilesReadBeside()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the embedded engine's locks");
    auto h = openTable("house");
    addListing(*h, "甲");
    const QString index = db.path() + "-shm";
    // Places of SQLite's locks: the bytes from 0x40000002 on that readers lock in the database
    // file, and the byte of the index file that stays locked while a connection uses it.
    const off_t sharedFirst = 0x40000000 + 2, sharedSize = 510, indexInUse = 128;
    // Checked before the files are read, so that a later failure can be put down to the reading.
    QVERIFY(!anotherProgramCouldLock(index, indexInUse, 1));

    // A file dialog showing the folder reads the start of each file to tell its type.
    for (const QFileInfo &file : QDir(QFileInfo(db.path()).absolutePath()).entryInfoList(QDir::Files)) {
        // The QFile closes at the end of each round, and that close, not the reading, is what
        // would drop the locks.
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
    // With the connections closed the same question gets the opposite answer, which also shows
    // that the helper can return true.
    QVERIFY(anotherProgramCouldLock(db.path(), sharedFirst, sharedSize));
    QVERIFY(!QFile::exists(db.path() + "-wal"));
}

// The database's version, read by another program as the checks do: through agencydb check.
struct Run {
    // The exit code, or -1 when the program crashed, so a crash is never taken for the refusal
    // code 1.
    int code;
    QString out;
    QString err;
};

// Runs the command-line program that lies beside the test and waits up to a minute for it. It
// works in its own process with its own connections, so tests usually close theirs first. A
// changed AGENCYDB set with qputenv reaches it through the environment.
Run agencydb(const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment()); // AGENCYDB names the test database
    p.start(QCoreApplication::applicationDirPath() + "/agencydb", args);
    p.waitForFinished(60000);
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
               QString::fromUtf8(p.readAllStandardError())};
}

void DataTest::versionIsRecordedAndChecked()
{
    testing::TestDb db;
    const int latest = data::version::latest();
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(latest));
    data::db::disconnectAll();

    // A database of a later program is refused by the program and by agencydb, before any use.
    db.exec(QString("update schema_version set version = %1").arg(latest + 1));
    // Closed so that the connect below opens the database anew and meets the changed version.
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

    // Back at the present version, upgrade has nothing to do; that is a success with code 0 and
    // not an error.
    db.exec(QString("update schema_version set version = %1").arg(latest));
    data::db::disconnectAll();
    const Run current = agencydb({"upgrade"});
    QCOMPARE(current.code, 0);
    QVERIFY2(current.out.contains("不需要升级"), qPrintable(current.out));
}

// Runs upgrade with invented steps added to the real ones, first with one that fails and then
// without it. All steps share a transaction, so the version and the tables change together or not
// at all.
void DataTest::upgradeRunsStepsInOneTransaction()
{
    testing::TestDb db;
    const int latest = data::version::latest();
    QList<data::version::Step> steps = data::version::steps();
    steps << data::version::Step{latest + 1, "加上一张表", [](QSqlDatabase &c, const data::Dialect &) {
        data::db::run(c, "CREATE TABLE added_by_step (name TEXT)");
    }};
    // The failing list contains the good step as well. Its table must vanish again when the step
    // after it fails, which itself first makes a table and then writes to one that does not exist.
    QList<data::version::Step> failing = steps;
    failing << data::version::Step{latest + 2, "一步会失败的升级", [](QSqlDatabase &c, const data::Dialect &) {
        data::db::run(c, "CREATE TABLE broken (name TEXT)");
        data::db::run(c, "INSERT INTO no_such_table VALUES (1)");
    }};

    // A failing step leaves nothing changed, not even the steps before it.
    data::db::connectForCreate("upgrade");
    QVERIFY_THROWS_EXCEPTION(DataError, data::version::upgrade("upgrade", failing));
    data::db::disconnectAll();
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(latest));
    // scalar gives <no row> when the query yields nothing, here because the table does not exist.
    // After the successful run the same question gives 0: the table is there and empty.
    QCOMPARE(db.scalar("select count(*) from added_by_step"), QString("<no row>"));
    QCOMPARE(db.scalar("select count(*) from broken"), QString("<no row>"));

    data::db::connectForCreate("upgrade");
    const data::version::Upgrade done = data::version::upgrade("upgrade", steps);
    // The result names the version before and after and the titles of the steps that were run,
    // here just the added one.
    QCOMPARE(done.from, latest);
    QCOMPARE(done.to, latest + 1);
    QCOMPARE(done.done, QStringList{"加上一张表"});
    data::db::disconnectAll();
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(latest + 1));
    QCOMPARE(db.scalar("select count(*) from added_by_step"), QString("0"));
}

void DataTest::databaseOfBeforeVersionsIsVersionOne()
{
    // A database made before versions were recorded holds the tables of version 1: on the server
    // tables without a key had no row number and text compared in the server's locale.
    testing::TestDb db;
    {
        auto model = openTable("model");
        // The room types are stored in an order that is neither ascending nor descending, so a
        // result sorted by accident cannot pass for the stored order.
        for (const char *m : {"2室1厅", "1室1厅", "3室2厅"}) {
            model->append();
            model->setText("交易类型", "买卖");
            model->setValue("年份", 2004);
            model->setText("房型", m);
            model->setValue("数量", 1);
            model->post();
        }
    }
    // Without this table the database counts as version 1, as recorded confirms below.
    db.exec("drop table schema_version");
    if (db.isPostgreSQL()) {
        // On the server the tables without a key have an extra column that numbers their rows.
        // Version 1 lacked it, so it is dropped here and the upgrade has to add it again.
        for (const data::schema::Table &t : data::schema::tables())
            if (t.key.isEmpty())
                db.exec(QString("alter table \"%1\" drop column agency_row").arg(t.name));
        db.exec("alter table model alter column 房型 type text collate \"default\"");
    }
    data::db::disconnectAll();
    QCOMPARE(data::version::recorded(data::db::connectForCreate("upgrade")), 1);
    const bool needed = data::version::needsUpgrade(data::db::connectForCreate("upgrade"));
    data::db::disconnectAll();

    QVERIFY(needed || !db.isPostgreSQL()); // the server's tables of version 1 lack the row numbers
    // Whether steps are pending differs by engine, and so does the outcome: with pending steps
    // connect refuses and names the command to run, without them the database opens as usual.
    if (needed) {
        const auto [fault, message] = faultOf([] { data::db::connect("house"); });
        QCOMPARE(fault, data::Fault::OlderSchema);
        QVERIFY2(message.contains("agencydb upgrade"), qPrintable(message));
    } else {
        data::db::connect("house"); // no step has anything to do here: it opens as it did
        data::db::disconnectAll();
    }
    const Run upgrade = agencydb({"upgrade"});
    QVERIFY2(upgrade.code == 0, qPrintable(upgrade.err));
    QVERIFY2(upgrade.out.contains(QString("第 %1 版").arg(data::version::latest())), qPrintable(upgrade.out));
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(data::version::latest()));
    data::db::disconnectAll();

    // The rows are all there, in the order they were stored, and stay in it after an update.
    auto model = openTable("model");
    QCOMPARE(model->recordCount(), 3);
    // The first row is updated on purpose: PostgreSQL writes a new version of an updated row
    // elsewhere, so an unordered read could return it last.
    model->edit();
    model->setValue("数量", 5);
    model->post();
    auto again = openTable("model", "house1");
    QStringList order;
    for (again->first(); !again->eof(); again->next())
        order << again->text("房型");
    QCOMPARE(order, QStringList({"2室1厅", "1室1厅", "3室2厅"}));
}

void DataTest::statementReachesTheEngineAsWritten()
{
    testing::TestDb db;
    auto h = openTable("house");
    addListing(*h, "2号楼");
    addListing(*h, "1号楼");
    addListing(*h, "12栋");
    // The statement contains %1 and %2, which QString::arg would replace. Taken literally, the
    // first condition keeps the two places with a 2 in them, and the second, compared with the
    // text %1, excludes none.
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house where 地点 like '%2%' and 地点 <> '%1'"));
    q->open();
    QCOMPARE(q->recordCount(), 2);
    QCOMPARE(q->text("地点"), QString("2号楼"));
    q->last();
    QCOMPARE(q->text("地点"), QString("12栋"));
}

void DataTest::pagesReadInAFixedOrder()
{
    // Rows updated after they were stored: a server hands out such rows in another physical
    // order, so a page of a statement without its own order must be read in the key's order.
    testing::TestDb db;
    {
        auto h = openTable("house");
        data::Transaction tx("house");
        // Even i, that is odd keys, are rentals and the others are sales, which gives 150 of each.
        for (int i = 0; i < 300; ++i)
            addListing(*h, QString("p%1").arg(i), i % 2 ? "买卖" : "租赁");
        tx.commit();
    }
    db.exec("update house set 备注说明 = '改过' where 中介编号 % 3 = 1");
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from house where 数据性质 = :n"));
    q->bindText("n", "1");
    q->open();
    QCOMPARE(q->recordCount(), 300);
    // The statement has no order of its own, so row r must hold key r + 1, also for the rows
    // updated above and on both sides of 127 and 128.
    for (int row : {0, 1, 127, 128, 255, 299})
        QCOMPARE(q->textAt(row, 0), QString::number(row + 1));
    // The statement's own order comes first; the key decides among equals.
    q->setSql("select 中介编号, 交易类型 from house order by 交易类型 desc");
    q->open();
    QCOMPARE(q->text("交易类型"), QString("租赁"));
    // Descending by code point puts 租赁 (U+79DF) before 买卖 (U+4E70). The rentals with keys 1, 3 up
    // to 299 fill rows 0 to 149, and the sales start at row 150 with key 2.
    QCOMPARE(q->textAt(0, 0), QString("1"));
    QCOMPARE(q->textAt(149, 0), QString("299"));
    QCOMPARE(q->textAt(150, 0), QString("2"));
    // Writing a result out reads it in the same order.
    QStringList numbers;
    q->forEachRow([&numbers](const QVector<QVariant> &values) {
        numbers << values[0].toString();
        return numbers.size() < 2;
    });
    QCOMPARE(numbers, QStringList({"1", "3"}));
}

// The count table has no key column, so the row to update has to be identified in another way.
// Updating two rows must leave them in their places, for this cursor and for one on another
// connection.
void DataTest::keylessRowsKeepTheirPlace()
{
    testing::TestDb db;
    auto count = openTable("count");
    for (int month = 1; month <= 3; ++month) {
        count->append();
        count->setText("交易类型", "买卖");
        count->setValue("年份", 2004);
        count->setValue("月份", month);
        count->setValue("套数", month * 10);
        count->post();
    }
    count->first();
    count->edit();
    count->setValue("套数", 99);
    count->post();
    QCOMPARE(count->position(), 0);
    count->next();
    count->edit();
    count->setValue("套数", 98);
    count->post();
    QCOMPARE(count->position(), 1);

    auto other = openTable("count", "house1");
    QList<int> months, values;
    for (other->first(); !other->eof(); other->next()) {
        months << int(other->integer("月份"));
        values << int(other->integer("套数"));
    }
    QCOMPARE(months, QList<int>({1, 2, 3}));
    // The first two rows carry the new values and the third still has its original 3 * 10.
    QCOMPARE(values, QList<int>({99, 98, 30}));
    // A query of the table shows only the table's columns.
    std::unique_ptr<DataSet> q(DataSet::query("house", "select * from count where 年份 = 2004"));
    q->open();
    // Four columns are the ones filled above. The number by which the server's tables without a
    // key tell their rows apart must not appear in select *.
    QCOMPARE(q->columnCount(), 4);
    QCOMPARE(q->textAt(2, 2), QString("3"));
}

// SQLite sorts nulls first, while PostgreSQL puts them last in ascending order unless told
// otherwise. Both the nearest search and a query's own order by must give the same result on
// either engine.
void DataTest::nullsSortFirstOnBothEngines()
{
    testing::TestDb db;
    auto h = openTable("house");
    addListing(*h, "乙");
    h->append();
    h->setText("交易类型", "买卖");
    h->setText("数据性质", "1");
    fillFlags(*h);
    h->post(); // no place
    addListing(*h, "甲");

    // Nearest to nothing is the first in the column's order: the row without a place.
    QVERIFY(h->findNearest("地点", ""));
    // The listings were stored as 乙, no place and 甲, so key 2 is the one without a place.
    QCOMPARE(h->integer("中介编号"), 2);
    // After every place: the last in that order.
    QVERIFY(h->findNearest("地点", "龟"));
    QCOMPARE(h->text("地点"), QString("甲")); // U+7532, after 乙 (U+4E59)
    std::unique_ptr<DataSet> q(DataSet::query("house", "select 中介编号 from house order by 地点"));
    q->open();
    QCOMPARE(q->text("中介编号"), QString("2"));
    q->setSql("select 中介编号 from house order by 地点 desc");
    q->open();
    // Descending order is the exact reverse, so the row without a place now comes last.
    q->last();
    QCOMPARE(q->text("中介编号"), QString("2"));
}

void DataTest::textSortsInCodePointOrder()
{
    // In code point order 中 (U+4E2D) comes before 安 (U+5B89) and 波 (U+6CE2); a Chinese
    // locale puts 安 and 波 first (by their sound).
    testing::TestDb db;
    auto cs = openTable("cs");
    // Stored in an order that matches neither the code points nor the order by sound, so the query
    // has to do the sorting.
    for (const char *title : {"波", "中", "安"}) {
        cs->append();
        cs->setText("标题", title);
        cs->post();
    }
    std::unique_ptr<DataSet> q(DataSet::query("house", "select 标题 from cs order by 标题"));
    q->open();
    QStringList titles;
    for (q->first(); !q->eof(); q->next())
        titles << q->text("标题");
    QCOMPARE(titles, QStringList({"中", "安", "波"}));
    // No title equals 乙, so the search goes to the next one in code point order. With a Chinese
    // locale it would end elsewhere.
    QVERIFY(cs->findNearest("标题", "乙")); // U+4E59: after 中, before 安
    QCOMPARE(cs->text("标题"), QString("安"));
    if (db.isPostgreSQL())
        QCOMPARE(db.scalar("select datcollate from pg_database where datname = current_database()"), QString("C"));
}

void DataTest::refusedRowLeavesTheTransaction()
{
    // A row the database refuses, in the middle of a longer transaction (an import's batch):
    // the rows before and after it are stored when the transaction commits, on both engines.
    testing::TestDb db;
    // The refusal has to come from the database, past the checks of the data layer: a check
    // constraint on the server and a trigger that aborts the insert in SQLite.
    if (db.isPostgreSQL())
        db.exec("alter table house add constraint refused check (地点 <> '拒收')");
    else
        db.exec("create trigger refused before insert on house when new.地点 = '拒收' "
                "begin select raise(abort, 'refused'); end");
    data::db::disconnectAll();
    auto h = openTable("house");
    {
        data::Transaction tx("house");
        addListing(*h, "甲");
        // In PostgreSQL a failed statement spoils the whole transaction unless it is enclosed in a
        // savepoint. The next listing can be stored only if the refused one was undone by itself.
        QVERIFY_THROWS_EXCEPTION(DataError, addListing(*h, "拒收"));
        addListing(*h, "乙");
        tx.commit();
    }
    QCOMPARE(db.scalar("select count(*) from house"), QString("2"));
    // The cursor must not count the refused row either.
    QCOMPARE(h->recordCount(), 2);
    h->last();
    QCOMPARE(h->text("地点"), QString("乙"));
}

// PostgreSQL answers the commit of a spoilt transaction with a rollback and reports no error.
// commit has to notice this and raise, or the program would believe that its rows were stored.
void DataTest::failedCommitIsAnError()
{
    testing::TestDb db;
    if (!db.isPostgreSQL())
        QSKIP("the embedded engine keeps a transaction after a failed statement");
    auto h = openTable("house");
    data::Transaction tx("house");
    addListing(*h, "甲");
    // This statement runs on the transaction's own connection but past the data layer, so nothing
    // shields the transaction from its failure.
    QSqlQuery bad(data::db::connect("house"));
    QVERIFY(!bad.exec("select no_such_column from house"));
    QVERIFY_THROWS_EXCEPTION(data::DatabaseError, tx.commit());
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
}

// The server ends the session while two cursors are in use. The store that meets the dead
// connection may fail with the fault Lost; after that the connection must be open again and both
// cursors must go on working.
void DataTest::lostConnectionIsOpenedAgain()
{
    testing::TestDb db;
    if (!db.isPostgreSQL())
        QSKIP("the embedded engine has no server connection to lose");
    auto h = openTable("house");
    addListing(*h, "甲");
    auto second = openTable("house");
    addListing(*second, "丁"); // a statement prepared on the connection that goes
    // The server ends the program's session, as a restart does.
    QSqlQuery pid(data::db::connect("house"));
    QVERIFY(pid.exec("select pg_backend_pid()") && pid.next());
    const QString backend = pid.value(0).toString();
    // Lets go of the query before its connection is cut off.
    pid = QSqlQuery();
    db.exec("select pg_terminate_backend(" + backend + ")");
    QTest::qWait(200);

    // The next store is told clearly, or already goes through; the one after goes through.
    h->append();
    h->setText("地点", "乙");
    h->setText("交易类型", "买卖");
    h->setText("数据性质", "1");
    fillFlags(*h);
    // 甲 and 丁 are stored already. Whether 乙 joins them depends on when the loss is noticed, so the
    // expected number is counted along the way: 4 or 5 at the end.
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
    // The statement that second prepared earlier went with the old session, so this store works
    // only if it is prepared again.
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

// A stored value never becomes part of a statement's text: text that SQL would read as
// statements of its own arrives as written, and a NUL, which would cut such a text short and
// which neither engine keeps in a text, is refused with its column's name.
void DataTest::valuesTravelApartFromTheStatement()
{
    testing::TestDb db;
    auto h = openTable("house");
    // One text with the things that could break out of a statement or be taken for a parameter: a
    // quote, the end of a statement, a comment, a backslash and three styles of placeholder.
    const QString odd = QStringLiteral("');drop table house;--\\' $1 ? :n");
    addListing(*h, odd);
    h->edit();
    h->setText("备注说明", odd);
    h->post();
    // A count of 1 shows both that the table still exists and that the edit updated the row
    // instead of adding one.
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
    // The second pair is for a number column: reading up to the NUL would give a valid 1, so the
    // text must be refused as a whole.
    for (const auto &[column, text] : {std::pair{QString("备注说明"), nul}, std::pair{QString("层次"), QString("1") + QChar(0) + "abc"}}) {
        h->edit();
        try {
            h->setValue(column, text);
            h->post();
            QFAIL(qPrintable(column + " should refuse a NUL"));
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains("NUL") && e.message().contains(column), qPrintable(e.message()));
        }
        // If the entry is still open after the refusal it is cancelled here, so that the next
        // round can begin its own edit.
        if (h->state() != DataSet::State::Browse)
            h->cancel();
    }
    // Rows given in their stored forms, as an import gives them, reach the same refusal.
    data::RowBatch rows(h->columnCount());
    rows.addRow();
    // The required columns get values, so the NUL is the one reason left for refusing the row.
    for (int i = 0; i < h->columnCount(); ++i)
        if (h->column(i).required)
            rows.setBoolean(i, false);
    rows.setText(h->columnIndex("地点"), nul);
    data::TableAppender appender(h->connectionName(), "house");
    QVERIFY_THROWS_EXCEPTION(DataError, appender.append(rows));
    h->showAppended(appender.finish(), appender.lastId());
    // The stored row still has the same text in both columns and no floor, so none of the refused
    // values got in, not even shortened.
    QCOMPARE(db.scalar("select count(*) from house where 备注说明 <> 地点 or 层次 is not null"), QString("0"));
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
}

// Each way in which connecting can fail should give a fault of its own and a single sentence that
// the user can act on, without ever showing a password. On the embedded engine just the missing
// file is checked; the rest concerns the server.
void DataTest::connectingFaultsInOneSentence()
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
    // The command-line program prints exactly the sentence that the data layer raises.
    QVERIFY2(check.err.trimmed() == message, qPrintable(check.err));
    data::setup::initialize("a", "b");
    data::db::connect("house");
    data::db::disconnectAll();
    QCOMPARE(db.scalar("select datcollate from pg_database where datname = current_database()"), QString("C"));
    data::db::disconnectAll();

    // No server where the alias points: one sentence, without the password.
    const QByteArray alias = qgetenv("AGENCYDB");
    // Port 1 has no database server. The password is a marker word, so the message can be searched
    // for it.
    QUrl url(QString::fromUtf8(alias));
    url.setPort(1);
    url.setPassword("geheim");
    qputenv("AGENCYDB", url.toString().toUtf8());
    std::tie(fault, message) = faultOf([] { data::db::connect("house"); });
    // The alias is put back before the checks: a failing QCOMPARE returns at once and would leave
    // the wrong alias to the tests that follow.
    qputenv("AGENCYDB", alias);
    QCOMPARE(fault, data::Fault::NoServer);
    QVERIFY2(message.contains("无法连接数据库服务器") && !message.contains("geheim"), qPrintable(message));
    // Counting the full stops makes sure that it is one sentence and not several joined together.
    QCOMPARE(message.count("。"), 1);

    // A wrong password: one sentence naming the user, never the password.
    if (db.scalar("select count(*) from pg_roles where rolname = 'agency_login'") != "1")
        QSKIP("the server has no role that must give a password (scripts/pg-cluster.sh makes one)");
    url = QUrl(QString::fromUtf8(alias));
    url.setUserName("agency_login");
    qputenv("AGENCYDB", url.toString().toUtf8());
    // libpq takes the password from PGPASSWORD. A null value here means that the variable was not
    // set, in which case it has to be removed afterwards rather than set to empty.
    const QByteArray oldPassword = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", "wrong-geheim");
    std::tie(fault, message) = faultOf([] { data::db::connect("house"); });
    // Run while the wrong password is still set, so that the program inherits it; its message must
    // equal the one raised in this process.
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

// Follows a backup from its making to its return: its rows are counted, the database is changed, a
// restore without permission is refused, one with permission brings back the old state, and a
// worthless file changes nothing.
void DataTest::backupIsCheckedAndRestored()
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
    QVERIFY(!QFile::exists(file + ".part"));
    // backupRows gives the number of rows by table as the backup file holds them, so the content
    // can be checked without restoring it. The two rows in password are the operators of a new
    // database.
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
    // After the refusal the database is still the changed one, with two listings.
    QCOMPARE(db.scalar("select count(*) from house"), QString("2"));
    data::db::disconnectAll();
    const Run restored = agencydb({"restore", file, "--replace"});
    QVERIFY2(restored.code == 0, qPrintable(restored.err));
    QCOMPARE(db.scalar("select count(*) from house"), QString("3"));
    // The article was added after the backup. It must be gone, since a restore replaces the
    // content and does not merge it.
    QCOMPARE(db.scalar("select count(*) from cs"), QString("0"));
    QCOMPARE(db.scalar("select 地点 from house where 中介编号 = 1"), QString("甲"));
    data::db::disconnectAll();
    auto h = openTable("house");
    addListing(*h, "丁"); // keys go on after the restored ones
    // Three listings were restored, so the next number is 4. A key counter left behind by the
    // restore would collide with an existing key.
    QCOMPARE(h->integer("中介编号"), 4);
    h.reset();
    data::db::disconnectAll();

    // A file that is no sound backup is refused before anything changes.
    QFile junk(dir.filePath("坏的"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    // Given with --replace, so permission is not what stops it. The message names the file, and
    // the count of 4 below shows that the database was not emptied first.
    const Run bad = agencydb({"restore", junk.fileName(), "--replace"});
    QCOMPARE(bad.code, 1);
    QVERIFY2(bad.err.contains("坏的"), qPrintable(bad.err));
    QCOMPARE(db.scalar("select count(*) from house"), QString("4"));
}

namespace {

// The database the alias names, copied by the engine's own tool as another program would make a
// file of it: the SQLite file itself, or the server's dump (pg_dump, custom format).
void engineCopy(const testing::TestDb &db, const QString &file)
{
    // With its connections closed SQLite has moved the journal into the main file, so copying that
    // one file gives the complete database.
    data::db::disconnectAll();
    if (!db.isPostgreSQL()) {
        QVERIFY(QFile::copy(db.path(), file));
        return;
    }
    const QUrl url(qEnvironmentVariable("AGENCYDB"));
    QString tool = QStandardPaths::findExecutable("pg_dump");
    // Starting at 0 means that a version found in the folder wins over the pg_dump from the search
    // path. pg_dump refuses servers newer than itself, so the newest is the one to take.
    double newest = 0; // the newest installed, as the program picks it
    for (const QString &v : QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo::exists("/usr/lib/postgresql/" + v + "/bin/pg_dump") && v.toDouble() > newest)
            newest = v.toDouble(), tool = "/usr/lib/postgresql/" + v + "/bin/pg_dump";
    QProcess p;
    // The path of the alias begins with a slash, and without it is the name of the database.
    p.start(tool, {"--format=custom", "--host=" + url.host(), QString("--port=%1").arg(url.port(5432)),
                   "--username=" + url.userName(), "--file=" + file, url.path().mid(1)});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

// Whether the server of the test rows has a database of that name, asked without making one.
bool serverHasDatabase(const QString &name)
{
    // The alias is switched to the test server's own database for the length of the question, so
    // that asking about a name does not create a database of that name, and then put back.
    const QByteArray alias = qgetenv("AGENCYDB");
    qputenv("AGENCYDB", qgetenv("AGENCY_TEST_POSTGRESQL"));
    bool found = false;
    {
        // The block destroys the query before its connection is closed below.
        QSqlQuery q(data::db::connectForCreate("test-admin"));
        q.prepare("select count(*) from pg_database where datname = ?");
        q.addBindValue(name);
        found = q.exec() && q.next() && q.value(0).toInt() > 0;
    }
    data::db::disconnect("test-admin");
    qputenv("AGENCYDB", alias);
    return found;
}

} // namespace

void DataTest::restoreTakesOnlyOwnBackups_data()
{
    // initialise says whether the source database starts with the system's tables, changes are the
    // statements that make it unfit, and told is the part of the message that names the reason.
    QTest::addColumn<bool>("initialise");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("told");
    QTest::newRow("another program's listings")
        << false << QStringList{"create table house (地点 text, 售价 integer)", "insert into house values ('别人的', 1)"} << "不是本系统的数据库";
    QTest::newRow("a later version")
        << true << QStringList{QString("update schema_version set version = %1").arg(data::version::latest() + 1)} << "新版的程序";
    QTest::newRow("a table of its version missing") << true << QStringList{"drop table cs"} << "缺少数据表 cs";
    QTest::newRow("a column missing") << true << QStringList{"alter table zc drop column 内容"} << "表 zc 的列 内容";
}

// The file is sound as far as the engine is concerned, but its content is not a backup that this
// program can use. The restore has to find that out before it replaces anything, even when
// --replace was given.
void DataTest::restoreTakesOnlyOwnBackups()
{
    QFETCH(bool, initialise);
    QFETCH(QStringList, changes);
    QFETCH(QString, told);
    QTemporaryDir dir;
    const QString file = dir.filePath("备份");
    {
        // The source exists only inside this block, so the two test databases do not overlap; just
        // the copied file remains.
        testing::TestDb source(initialise);
        for (const QString &sql : changes)
            source.exec(sql);
        engineCopy(source, file);
    }
    testing::TestDb db;
    {
        auto h = openTable("house");
        addListing(*h, "本店的");
    }
    // Argon2 hashes are salted, so another database's hash differs even for the same password. An
    // unchanged hash therefore shows that the password table was not replaced.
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
void DataTest::restoreNamesTheOtherEnginesBackup()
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
    // Writes a file that begins with the signature of the other engine's format: SQLite's 16-byte
    // header text when the test runs on the server, PGDMP of a pg_dump archive otherwise. That
    // beginning is enough to name the kind of file.
    other.write(db.isPostgreSQL() ? QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0')
                                  : QByteArray("PGDMP\x01\x0e\0\x04\x08\x01\x01") + QByteArray(500, '\0'));
    other.close();

    const Run restore = agencydb({"restore", file, "--replace"});
    QCOMPARE(restore.code, 1);
    const QString told = db.isPostgreSQL() ? "是 SQLite 数据库文件" : "是服务器数据库（PostgreSQL）的备份";
    // The message must say what the file is and must not call it damaged, which would make the
    // user give up a good backup.
    QVERIFY2(restore.err.contains(told) && !restore.err.contains("损坏"), qPrintable(restore.err));
    QCOMPARE(db.scalar("select 地点 from house"), QString("本店的"));
}

void DataTest::olderBackupIsRestoredWhole()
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
        // Dropping the table and setting the number back turns the new database into one of
        // version 2 as far as the program can see.
        source.exec("drop table customer");
        source.exec("update schema_version set version = 2");
        engineCopy(source, file);
    }
    testing::TestDb db;
    {
        auto h = openTable("house");
        addListing(*h, "今天的");
    }
    // A row in a table that the backup does not have. If the restore replaced only the tables
    // found in the file, this customer would survive beside the old listings.
    db.exec("insert into customer (交易类型, 房屋用途, 状态, 姓名) values ('买卖', '居住用房', '有效', '今天的客户')");
    data::db::disconnectAll();

    const Run restore = agencydb({"restore", file, "--replace"});
    QVERIFY2(restore.code == 0, qPrintable(restore.err));
    // The restore leaves the data at the backup's version, says so, and names the command that has
    // to follow.
    QVERIFY2(restore.out.contains("第 2 版") && restore.out.contains("agencydb upgrade"), qPrintable(restore.out));
    const Run upgrade = agencydb({"upgrade"});
    QVERIFY2(upgrade.code == 0, qPrintable(upgrade.err));
    // The database is the backup's, whole: none of today's rows are left beside it.
    QCOMPARE(db.scalar("select 地点 from house"), QString("旧的"));
    // The customer table is there again because the upgrade made it, and it is empty.
    QCOMPARE(db.scalar("select count(*) from customer"), QString("0"));
    QCOMPARE(db.scalar("select version from schema_version"), QString::number(data::version::latest()));
}

// Makes backups while another process keeps storing rows. Each backup must succeed and must show
// the database at one moment, so the number of rows it reports has to equal the number it
// contains.
void DataTest::backupWhileAnotherProgramWrites()
{
    testing::TestDb db;
    data::setup::addDemoData(3000);
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString file = dir.filePath("备份.sqlite3");
    const Run first = agencydb({"backup", file});
    QVERIFY2(first.code == 0, qPrintable(first.err));

    // Another desk stores listings all the time, each batch in a transaction of its own.
    const QString stop = dir.filePath("stop");
    QProcess writer;
    writer.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // The shell repeats small demo runs until the stop file appears. It ends with 1 as soon as one
    // of them fails, so its exit code also tells whether a backup ever kept the writer from
    // storing.
    writer.start("/bin/sh", {"-c", QString("while [ ! -e '%1' ]; do '%2' demo 5 >/dev/null || exit 1; done")
                                       .arg(stop, QCoreApplication::applicationDirPath() + "/agencydb")});
    QVERIFY(writer.waitForStarted());
    const qint64 before = db.scalar("select count(*) from house").toLongLong();
    data::db::disconnectAll();
    QList<Run> runs;
    for (int i = 0; i < 4; ++i) {
        runs << agencydb({"backup", file});
        // A failed backup ends the loop but is reported only after the writer has been stopped,
        // together with the other runs.
        if (runs.last().code != 0)
            break;
        // The backup holds exactly the rows it reports, those of the moment it was made.
        qint64 held = 0;
        for (qint64 n : data::db::backupRows(data::db::connect("house"), file))
            held += n;
        data::db::disconnectAll();
        QVERIFY2(runs.last().out.contains(QString("共 %1 行").arg(held)), qPrintable(runs.last().out));
    }
    // Creating the empty file is the signal to stop; the writer sees it before its next round.
    QFile(stop).open(QIODevice::WriteOnly);
    QVERIFY(writer.waitForFinished(60000));
    QCOMPARE(writer.exitCode(), 0);
    QVERIFY(db.scalar("select count(*) from house").toLongLong() > before); // it did write meanwhile
    for (const Run &r : runs)
        QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(QFile::exists(file));
    QVERIFY(!QFile::exists(file + ".part"));
}

// Files with personal data must be readable by the owner alone, whatever the umask would allow.
// This covers backups, exports, printed lists and a database restored to a new place.
void DataTest::officeFilesStayPrivate()
{
    testing::TestDb db;
    {
        auto h = openTable("house");
        addListing(*h, "甲");
    }
    data::db::disconnectAll();
    // Puts the old umask back when the test ends, also when a check fails and returns early. umask
    // returns the previous mask, which is what the object is given; the programs started below
    // inherit the new one.
    struct RestoreUmask {
        mode_t mask;
        ~RestoreUmask() { ::umask(mask); }
    } restoreUmask{::umask(022)}; // what most desktops have
    QTemporaryDir dir;
    // A backup holds the operators' password hashes, the owners' names and telephones.
    const QString file = dir.filePath("备份");
    const Run backup = agencydb({"backup", file});
    QVERIFY2(backup.code == 0, qPrintable(backup.err));
    // With umask 022 an ordinary new file would have 0644, so 0600 shows that the program sets the
    // permissions itself.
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
    qputenv("AGENCYDB", ("sqlite:" + moved).toUtf8());
    const Run restore = agencydb({"restore", file});
    QVERIFY2(restore.code == 0, qPrintable(restore.err));
    QCOMPARE(permissions(moved), mode_t(0600));
    {
        // The open cursor keeps the journal files in existence while their permissions are read.
        auto h = openTable("house");
        QCOMPARE(h->text("地点"), QString("甲"));
        for (const char *suffix : {"-wal", "-shm"})
            QCOMPARE(permissions(moved + suffix), mode_t(0600));
    }
    data::db::disconnectAll();
    qputenv("AGENCYDB", alias);
}

void DataTest::upgradeLeavesOtherDatabasesAlone_data()
{
    QTest::addColumn<QStringList>("changes"); // made on a database without the system's tables
    QTest::addColumn<QString>("told");
    QTest::newRow("no database") << QStringList{} << "agencydb init";
    QTest::newRow("another program's listings")
        << QStringList{"create table house (地点 text)", "insert into house values ('别人的')"} << "不是本系统的数据库";
}

// upgrade may only work on a database of this system. Where there is none it must not create one,
// and another program's database must come out as it went in.
void DataTest::upgradeLeavesOtherDatabasesAlone()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, told);
    testing::TestDb db(false);
    if (db.isPostgreSQL()) {
        for (const QString &sql : changes)
            db.exec(sql);
    } else if (!changes.isEmpty()) {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-program"); // as that program keeps it
        other.setDatabaseName(db.path());
        QVERIFY(other.open());
        for (const QString &sql : changes)
            QVERIFY(QSqlQuery(other).exec(sql));
        other.close();
    }
    QSqlDatabase::removeDatabase("other-program");
    data::db::disconnectAll();
    const QString name = QUrl(qEnvironmentVariable("AGENCYDB")).path().mid(1);
    // Reads the whole file, or gives an empty array if there is none, so the state before and
    // after can be compared byte by byte.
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
        // Merely switching the journal mode on connecting would change the file's header, so the
        // check has to come before the data layer is used on it below.
        QVERIFY(bytes() == before); // not a byte of its file, not even its journal mode
        QVERIFY(!QFile::exists(db.path() + "-wal"));
    }
    QCOMPARE(db.scalar("select 地点 from house"), QString("别人的"));
    // <no row> stands for a missing table here: upgrade added neither its version table nor one of
    // its own tables.
    QCOMPARE(db.scalar("select count(*) from schema_version"), QString("<no row>"));
    QCOMPARE(db.scalar("select count(*) from customer"), QString("<no row>"));
}

// A restore replaces the whole database, so it has to refuse while another process is using it,
// and say which one.
void DataTest::restoreRefusedWhileTheDatabaseIsOpen()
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
    // Stored after the backup, which holds one listing. The count tells later whether the database
    // is the present one or the restored one.
    addListing(*h, "乙");
    const Run refused = agencydb({"restore", file, "--replace"});
    QCOMPARE(refused.code, 1);
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY2(refused.err.contains("正被别的程序使用") && refused.err.contains(program), qPrintable(refused.err));
    // The process number is expected for the embedded engine alone; on the server the name of the
    // program has to do.
    if (!db.isPostgreSQL())
        QVERIFY2(refused.err.contains(QString("进程号 %1").arg(QCoreApplication::applicationPid())), qPrintable(refused.err));
    QCOMPARE(h->recordCount(), 2);
    // The refused restore must not disturb the program at work: its open cursor can go on storing.
    addListing(*h, "丙");
    QCOMPARE(db.scalar("select count(*) from house"), QString("3"));

    // Once it has closed the database, the restore goes ahead.
    h.reset();
    data::db::disconnectAll();
    const Run restored = agencydb({"restore", file, "--replace"});
    QVERIFY2(restored.code == 0, qPrintable(restored.err));
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
}

// An alias whose path has more than one part does not name a database. init must refuse it, show
// the form that is expected, and create nothing.
void DataTest::serverAliasNamesOneDatabase()
{
    testing::TestDb db(false);
    if (!db.isPostgreSQL())
        QSKIP("the alias of a server database");
    QUrl url(qEnvironmentVariable("AGENCYDB"));
    url.setPath("/postgres/office");
    const QByteArray alias = qgetenv("AGENCYDB");
    qputenv("AGENCYDB", url.toString().toUtf8());
    // init takes the two passwords from these variables. They are removed right after the run so
    // that later tests do not inherit them.
    qputenv("AGENCYDB_ADMIN_PASSWORD", "a");
    qputenv("AGENCYDB_USER_PASSWORD", "b");
    const Run init = agencydb({"init"});
    qunsetenv("AGENCYDB_ADMIN_PASSWORD");
    qunsetenv("AGENCYDB_USER_PASSWORD");
    qputenv("AGENCYDB", alias);
    QCOMPARE(init.code, 1);
    QVERIFY2(init.err.contains("postgres/office") && init.err.contains("/数据库名"), qPrintable(init.err));
    // The whole path could be taken as one odd database name, so the server is asked whether such
    // a database was made.
    QVERIFY(!serverHasDatabase("postgres/office"));
}

QTEST_GUILESS_MAIN(DataTest)
#include "tst_data.moc"
