// Listing text files: the line format against hand-made GBK and GB18030 fixtures, export and import with
// their choices and errors, the two dialogs' wiring and the agencydb export/import commands.

#include "common/gb18030.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "listings/exchange.h"
#include "listings/inputfrm.h"
#include "listings/listingtext.h"
#include "listings/outfrm.h"
#include "support/agencydb.h"
#include "support/testdb.h"

#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>
#include <unistd.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using common::DataError;
using data::DataSet;
using listings::NatureChoice;

Q_DECLARE_METATYPE(listings::NatureChoice)

namespace {

// The values of the two lines of tests/fixtures/listing-lines.txt, field by field.
QStringList fixtureValues(int line)
{
    if (line == 0)
        return {"城南区", "和平里", "5号楼2单元", "85.5", "70", "-1", "6", "买卖", "居住用房", "二手房", "商品房",
                "近地铁", "张先生", "0571-8888", "", "zh@example.com", "A1", "南", "3", "2", "1", "321", "", "120",
                "True", "False", "True", "True", "False", "False", "True", "True", "True", "False", "True", "False",
                "True", "精装修", "2004/3/7", "True", "", "中套", "1998", "1"};
    return {"", "", "", "60", "", "2", "5", "租赁", "办公用房", "新房", "商品房", "", "", "", "", "", "", "北", "1",
            "1", "1", "111", "1500.25", "", "False", "False", "False", "False", "False", "False", "False", "False",
            "False", "False", "False", "False", "False", "", "2004/12/31", "False", "", "小套", "", "0"};
}

QString fixturePath()
{
    return QStringLiteral(AGENCY_FIXTURES "/listing-lines.txt");
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

QList<QByteArray> fileLines(const QString &path)
{
    QList<QByteArray> lines = readAll(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &l : lines)
        l.chop(1); // the CR
    return lines;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray gbk(const QString &text)
{
    return common::gb18030::encode(text).value_or("<not gbk>");
}

QString lineOf(const QStringList &values)
{
    QString line;
    for (const QString &v : values)
        line += v + u',';
    return line;
}

// Appends a listing whose fields take the given texts.
void addListing(DataSet &t, const QStringList &values)
{
    const auto &columns = listings::lineColumns();
    t.append();
    for (int k = 0; k < values.size(); ++k)
        t.setText(columns[k]->name, values[k]);
    t.post();
}

QString cell(const testing::TestDb &db, qint64 key, const QString &column)
{
    return db.scalar(QStringLiteral("select \"%1\" from house where 中介编号 = %2").arg(column).arg(key));
}

// The counts of listings that a message says were imported.
QList<int> importedCounts(const QString &message)
{
    QList<int> counts;
    static const QRegularExpression imported(QStringLiteral("已导入 (\\d+) 条房源"));
    for (auto it = imported.globalMatch(message); it.hasNext();)
        counts << it.next().captured(1).toInt();
    return counts;
}

// True when the text holds a control character other than the line breaks of a message.
bool holdsRawControl(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return (c.unicode() < 0x20 && c != u'\n') || (c.unicode() >= 0x7F && c.unicode() < 0xA0);
    });
}

using testing::Run;

// Runs agencydb on the test database; `limit` sets a resource limit of the process.
Run runAgencydb(const QStringList &args, int resource = -1, rlim_t limit = 0)
{
    testing::RunOptions options;
    options.resource = resource;
    options.limit = limit;
    options.timeoutMs = 60000;
    return testing::runAgencydb(args, options);
}

// Listings of a large file: the fixture's two lines in turn, with values that the indexes of
// `house` order (area, price, registration date) spread over their range.
QStringList manyValues(int i)
{
    QStringList v = fixtureValues(i % 2);
    v[3] = QString::number(40 + i % 211);
    if (i % 2 == 0)
        v[23] = QString::number(100 + i % 503);
    v[38] = QStringLiteral("%1/%2/%3").arg(1990 + i % 30).arg(1 + i % 12).arg(1 + i % 28);
    return v;
}

// The lines of a file of `count` such listings, and the file's bytes.
QList<QByteArray> manyLines(int count, QByteArray *bytes)
{
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i) {
        lines << gbk(lineOf(manyValues(i)));
        *bytes += lines.last() + "\r\n";
    }
    return lines;
}

// More lines than the import takes batch by batch into a small table.
constexpr int kBulkFileLines = 100500;

// The definitions of the indexes of `house`, as the engine holds them, in name order.
QString houseIndexes(const testing::TestDb &db)
{
    return db.scalar(db.isPostgreSQL()
                         ? "select string_agg(indexdef, ';' order by indexname) from pg_indexes where tablename = 'house'"
                         : "select group_concat(sql, ';') from (select sql from sqlite_master where type = 'index' "
                           "and tbl_name = 'house' order by name)");
}

// agencydb run with a disk of its own of `kilobytes` at `folder`: a tmpfs in a mount namespace of
// the run's own, gone when the run ends. With `database`, the SQLite database is copied onto it
// and the rest of that disk filled. The last line of its output says what was left on the disk
// ("left: …"). Code 97: this system lets the test have no such disk.
Run runOnSmallDisk(const QString &folder, int kilobytes, bool database, const QStringList &args)
{
    static const char script[] = R"sh(
disk=$1; size=$2; shift 2
mount -t tmpfs -o size="$size"k tmpfs "$disk" 2>/dev/null || exit 97
if [ -n "$DATABASE_COPY" ]; then
  cp "$DATABASE_COPY" "$disk/office.sqlite3" || exit 97
  export AGENCYDB="sqlite:$disk/office.sqlite3"
  cat /dev/zero > "$disk/fill" 2>/dev/null
fi
"$@"; code=$?
echo "left: $(ls -A "$disk" | tr '
' ' ')"
exit $code
)sh";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (database)
        env.insert("DATABASE_COPY", qEnvironmentVariable("AGENCYDB").remove(QRegularExpression("^sqlite:")));
    p.setProcessEnvironment(env);
    const QStringList user = ::geteuid() == 0 ? QStringList{} : QStringList{"--map-root-user"};
    p.start("unshare", user + QStringList{"--mount", "sh", "-c", script, "sh", folder, QString::number(kilobytes), testing::agencydbPath()} + args);
    Run run;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
        run.code = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

} // namespace

class ExchangeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void lineMatchesFixture_data();
    void lineMatchesFixture();
    void readLineSplits_data();
    void readLineSplits();
    void separatorsInTextAreReplaced();
    void exportWritesStoredFormsAsLines_data();
    void exportWritesStoredFormsAsLines();
    void exportWritesEscapedBytesAndFlags();
    void exportWritesTextBeyondGbk_data();
    void exportWritesTextBeyondGbk();
    void lineWithoutEncodingIsRefused();
    void fixtureFilesRoundTrip_data();
    void fixtureFilesRoundTrip();
    void exportThenImportCopies();
    void exportSelection_data();
    void exportSelection();
    void importChoices_data();
    void importChoices();
    void importStoresPinyin_data();
    void importStoresPinyin();
    void shortLinesAndLinesWithoutComma();
    void everyLineEnd_data();
    void everyLineEnd();
    void importStopsAtBadLine_data();
    void importStopsAtBadLine();
    void fullDatabaseCountsWhatIsKept();
    void hugeValuesQuotedShort();
    void unopenableFiles();
    void stopThroughProgress();
    void exportDialog();
    void importDialog();
    void commandLine();
    void commandLineFaults();
    void exportIsWrittenWholeAndPrivate();
    void fullDiskIsSaidInChinese_data();
    void fullDiskIsSaidInChinese();
    void twoWorkstationsAtOnceLoseNothing();
    void importStoresValuesExactly();
    void refusedLineStopsTheImportThere_data();
    void refusedLineStopsTheImportThere();
    void serverGoneMidImport();
    void largeFileIntoSmallTable_data();
    void largeFileIntoSmallTable();
    void killedLargeImportLeavesWholeBatches_data();
    void killedLargeImportLeavesWholeBatches();
    void largeImportBesideAnOpenReader();
    void importAfterTheServerRestarted();
};

void ExchangeTest::lineMatchesFixture_data()
{
    QTest::addColumn<int>("line");
    QTest::newRow("detailed, every type") << 0;
    QTest::newRow("non-detailed, nulls and fractions") << 1;
}

void ExchangeTest::lineMatchesFixture()
{
    QFETCH(int, line);
    testing::TestDb db;
    data::TDataModule2 module;
    addListing(*module.inputtable2, fixtureValues(line));

    const QByteArray fixture = readAll(fixturePath());
    const qsizetype start = line == 0 ? 0 : fixture.indexOf("\r\n") + 2;
    const QByteArray expected = fixture.mid(start, fixture.indexOf("\r\n", start) + 2 - start);
    int changed = 0;
    QCOMPARE(listings::writeLine(*module.inputtable2, &changed), expected);
    QCOMPARE(changed, 0);

    const std::optional<QStringList> values = listings::readLine(expected.chopped(2));
    QVERIFY(values);
    QCOMPARE(*values, fixtureValues(line));
}

void ExchangeTest::readLineSplits_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("no comma") << QByteArray("abc") << true << QStringList();
    QTest::newRow("empty line") << QByteArray() << true << QStringList();
    QTest::newRow("text after the last comma") << QByteArray("a,b,c") << true << QStringList{"a", "b"};
    QTest::newRow("empty values") << QByteArray(",,") << true << QStringList{"", ""};
    QTest::newRow("full-width comma is text") << gbk("近，远,南,") << true << QStringList{"近，远", "南"};
    QStringList many;
    for (int i = 1; i <= 44; ++i)
        many << QString::number(i);
    QTest::newRow("beyond the 44th comma ignored") << (lineOf(many) + "45,46,\xff").toLatin1() << true << many;
    QTest::newRow("44th value without its comma") << lineOf(many).chopped(1).toLatin1() << true << many;
    QTest::newRow("nothing after the 43rd comma") << lineOf(many.mid(0, 43)).toLatin1() << true << many.mid(0, 43);
    QTest::newRow("utf-8 text") << QString("城南区,和平里,").toUtf8() << false << QStringList();
    QTest::newRow("lead byte without trail") << QByteArray("a\x81,b,") << false << QStringList();
}

void ExchangeTest::readLineSplits()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(QStringList, values);
    const std::optional<QStringList> read = listings::readLine(line);
    QCOMPARE(bool(read), valid);
    if (valid)
        QCOMPARE(*read, values);
}

void ExchangeTest::separatorsInTextAreReplaced()
{
    testing::TestDb db;
    data::TDataModule2 module;
    QStringList values = fixtureValues(0);
    values[1] = "a\nb";              // 地点
    values[11] = "近地铁,学校,超市"; // 备注说明
    values[37] = "一楼\r\n带花园";    // 详情
    addListing(*module.inputtable2, values);

    QTemporaryDir dir;
    const QString file = dir.filePath("out.txt");
    const listings::ExportSummary s = listings::exportListings(*module.outQuery, NatureChoice::All, file);
    QCOMPARE(s.written, 1);
    QCOMPARE(s.changed, 3); // values, not characters

    const QByteArray bytes = readAll(file);
    QCOMPARE(bytes.count(','), 44);
    QCOMPARE(bytes.count('\n'), 1);
    QCOMPARE(bytes.count('\r'), 1);
    QVERIFY(bytes.endsWith(",\r\n"));

    listings::ListingImport import(*module.inputtable2, NatureChoice::All);
    import.run(file);
    QCOMPARE(import.stored(), 1);
    QCOMPARE(cell(db, 2, "地点"), QString("a b"));
    QCOMPARE(cell(db, 2, "备注说明"), QString("近地铁，学校，超市"));
    QCOMPARE(cell(db, 2, "详情"), QString("一楼 带花园"));
    QCOMPARE(cell(db, 2, "数据性质"), QString("1"));
}

void ExchangeTest::exportWritesStoredFormsAsLines_data()
{
    // Values as another program may have stored them: the export writes each as the line of the
    // row read through the data set would hold it.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored"); // an SQL expression
    QTest::addColumn<bool>("sqliteOnly"); // a form only the embedded engine's loose types hold
    QTest::newRow("null text") << "备注说明" << "null" << false;
    QTest::newRow("empty text") << "备注说明" << "''" << false;
    QTest::newRow("two-byte and euro") << "备注说明" << "'ü€½·'" << false;
    QTest::newRow("byte order mark inside") << "详情" << QString("'a%1b'").arg(QChar(0xFEFF)) << false;
    QTest::newRow("largest integer") << "层次" << "32767" << false;
    QTest::newRow("negative float") << "月租金" << "-0.000125" << false;
    QTest::newRow("float of 16 digits") << "销售价" << "1234567890.123456" << false;
    QTest::newRow("float of exponent 15") << "销售价" << "1e15" << false;
    QTest::newRow("early year") << "登记日期" << "'0999-01-02'" << false;
    QTest::newRow("float as text") << "建筑面积" << "'85.50'" << true;
    QTest::newRow("float as integer") << "建筑面积" << "86" << true;
    QTest::newRow("integer as real") << "层次" << "3.0" << true;
    QTest::newRow("integer as text") << "层次" << "'7'" << true;
    QTest::newRow("flag as text") << "水" << "'True'" << true;
    QTest::newRow("flag as real") << "水" << "0.0" << true;
    QTest::newRow("date as short date") << "登记日期" << "'2004/3/7'" << true;
    QTest::newRow("date as julian day") << "登记日期" << "2453072.5" << true;
    QTest::newRow("text as integer") << "备注说明" << "42" << true;
    QTest::newRow("text as real") << "备注说明" << "1.5" << true;
    QTest::newRow("text as blob") << "备注说明" << "x'e8bf91'" << true;
    QTest::newRow("text cut inside a character") << "备注说明" << "cast(x'41e8bf' as text)" << true;
    QTest::newRow("text in overlong form") << "备注说明" << "cast(x'41e08181' as text)" << true;
}

void ExchangeTest::exportWritesStoredFormsAsLines()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(bool, sqliteOnly);
    testing::TestDb db;
    if (sqliteOnly && db.isPostgreSQL())
        QSKIP("the server keeps every value in its column's type");
    data::TDataModule2 module;
    addListing(*module.inputtable2, fixtureValues(0));
    addListing(*module.inputtable2, fixtureValues(1));
    db.exec(QStringLiteral("update house set \"%1\" = %2 where 中介编号 = 2").arg(column, stored));

    QByteArray expected;
    QString expectedError;
    DataSet &rows = *module.inputtable2;
    rows.refresh();
    for (rows.first(); !rows.eof(); rows.next()) {
        try {
            expected += listings::writeLine(rows);
        } catch (const DataError &e) {
            expectedError = e.message();
            break;
        }
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("out.txt");
    try {
        listings::exportListings(*module.outQuery, NatureChoice::All, file);
        QVERIFY2(expectedError.isEmpty(), qPrintable(expectedError));
        QCOMPARE(readAll(file), expected);
    } catch (const DataError &e) {
        QCOMPARE(e.message(), QString("中介编号为 2 的房源不能导出：%1\n文件没有写入。").arg(expectedError));
    }
}

void ExchangeTest::exportWritesEscapedBytesAndFlags()
{
    // Text holding the bytes that the server's transfer of rows escapes, a null, and every flag:
    // the file holds each as the rows read through the data set give it.
    testing::TestDb db;
    data::TDataModule2 module;
    DataSet &t = *module.inputtable2;
    addListing(t, fixtureValues(0));
    addListing(t, fixtureValues(1));
    const QList<std::pair<QString, QString>> texts = {
        {"备注说明", "a\\b\\\\c\\"}, {"详情", "\\N"}, {"地点", "tab\tin\ttext"},
        {"位置", "line\nbreak\r\nend\r"}, {"房型", "\b\f\v\\t\\n"}, {"联系人", "\\x41\\101"},
    };
    t.first();
    t.edit();
    for (const auto &[column, text] : texts)
        t.setValue(column, text);
    t.setValue("地区", QVariant());
    int flags = 0;
    for (const data::schema::Column *c : listings::lineColumns())
        if (c->type == data::schema::Type::Boolean) {
            t.setValue(c->name, !t.boolean(c->name));
            ++flags;
        }
    QCOMPARE(flags, 14);
    t.post();

    QByteArray expected;
    t.refresh();
    for (t.first(); !t.eof(); t.next())
        expected += listings::writeLine(t);
    for (const auto &[column, text] : texts)
        QVERIFY2(expected.contains(gbk(QString(text).replace("\r\n", " ").replace('\n', ' ').replace('\r', ' '))),
                 qPrintable(text));
    QVERIFY(expected.startsWith(",tab\tin\ttext,")); // the null 地区 first
    QTemporaryDir dir;
    const QString file = dir.filePath("out.txt");
    QCOMPARE(listings::exportListings(*module.outQuery, NatureChoice::All, file).written, 2);
    QCOMPARE(readAll(file), expected);
}

void ExchangeTest::exportWritesTextBeyondGbk_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("beyond the BMP") << QString("近地铁😀") << QByteArray::fromHex("bdfcb5d8ccfa9439fc36");
    QTest::newRow("hangul") << QString("한국") << QByteArray::fromHex("833684338237f430");
    QTest::newRow("comma before it") << QString("近,한") << QByteArray::fromHex("bdfca3ac83368433");
    // Four bytes for each character of two in UTF-8.
    QTest::newRow("latin beyond GBK") << QString(25, QChar(0xC0)) << QByteArray::fromHex("81308638").repeated(25);
}

void ExchangeTest::exportWritesTextBeyondGbk()
{
    // A value that another program stored with characters GBK lacks is written in GB18030's four
    // bytes, in a later block of rows too, and reads back the same.
    QFETCH(QString, text);
    QFETCH(QByteArray, written);
    testing::TestDb db;
    data::TDataModule2 module;
    addListing(*module.inputtable2, fixtureValues(0));
    QStringList columns;
    for (const data::schema::Column *c : listings::lineColumns())
        columns << QStringLiteral("\"%1\"").arg(c->name);
    for (int k = 0; k < 11; ++k) // 2048 listings
        db.exec(QStringLiteral("insert into house (%1) select %1 from house order by 中介编号").arg(columns.join(u',')));
    db.exec(QStringLiteral("update house set 备注说明 = '%1' where 中介编号 = 1500").arg(text));

    QTemporaryDir dir;
    const QString file = dir.filePath("out.txt");
    QCOMPARE(listings::exportListings(*module.outQuery, NatureChoice::All, file).written, 2048);
    const QList<QByteArray> lines = fileLines(file);
    QCOMPARE(lines.size(), 2048);
    QCOMPARE(listings::fieldBytes(lines[1499], 12), written);
    QCOMPARE(listings::readLine(lines[1499])->at(11), QString(text).replace(u',', QChar(0xFF0C)));
    QCOMPARE(lines[1498], lines[1500]);
}

void ExchangeTest::lineWithoutEncodingIsRefused()
{
    // A lone surrogate is no character: the one text that has no GB18030 form.
    QStringList values = fixtureValues(0);
    values[11] = QStringLiteral("近地铁") + QChar(0xD83D);
    try {
        listings::writeLine(QVector<QVariant>(values.begin(), values.end()));
        QFAIL("written");
    } catch (const DataError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("列“备注说明”的值“近地铁")) && e.message().contains("GBK 编码无法表示"),
                 qPrintable(e.message()));
    }
}

// The values of the lines of tests/fixtures/listing-gb18030.txt: the GBK fixture's, with characters
// of four bytes (𠀀, 㐀, À), Extension A in the two-byte region (䶮), two characters that
// GB18030-2022 moved to two bytes (U+9FB4 as FE59, U+FE10 as A6D9) and the euro sign as GBK's 0x80.
QStringList gb18030Values(int line)
{
    QStringList v = fixtureValues(line);
    if (line == 0) {
        v[1] = QStringLiteral("𠀀村");
        v[2] = QStringLiteral("㐀巷5号");
        v[11] = QString(QChar(0x9FB4)) + QChar(0xFE10) + QStringLiteral("近地铁€5");
        v[12] = QStringLiteral("刘䶮");
    } else {
        v[0] = QStringLiteral("𠀀").repeated(5); // 20 bytes: the width of 地区
        v[11] = QString(25, QChar(0xC0));        // 100 bytes: the width of 备注说明
    }
    return v;
}

void ExchangeTest::fixtureFilesRoundTrip_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::newRow("GBK") << fixturePath() << fixtureValues(0) << fixtureValues(1);
    QTest::newRow("GB18030") << QStringLiteral(AGENCY_FIXTURES "/listing-gb18030.txt") << gb18030Values(0) << gb18030Values(1);
}

void ExchangeTest::fixtureFilesRoundTrip()
{
    // A file imported stores each text as it reads, and the export writes the file again byte for
    // byte.
    QFETCH(QString, fixture);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    testing::TestDb db;
    data::TDataModule2 module;
    listings::ListingImport import(*module.inputtable2, NatureChoice::All);
    import.run(fixture);
    QCOMPARE(import.stored(), 2);
    const auto &columns = listings::lineColumns();
    auto stored = [](const QString &value) { return value.isEmpty() ? QStringLiteral("<null>") : value; };
    for (int k = 0; k < columns.size(); ++k)
        if (columns[k]->isTextual()) {
            QCOMPARE(cell(db, 1, columns[k]->name), stored(first[k]));
            QCOMPARE(cell(db, 2, columns[k]->name), stored(second[k]));
        }

    QTemporaryDir dir;
    const QString file = dir.filePath("again.txt");
    QCOMPARE(listings::exportListings(*module.outQuery, NatureChoice::All, file).written, 2);
    QCOMPARE(readAll(file), readAll(fixture));
}

void ExchangeTest::exportThenImportCopies()
{
    testing::TestDb db;
    data::TDataModule2 module;
    QStringList shared = fixtureValues(0);
    shared[43] = "2";
    shared[3] = "0.1";
    shared[5] = "-32768";
    for (const QStringList &v : {fixtureValues(0), fixtureValues(1), shared})
        addListing(*module.inputtable2, v);

    QTemporaryDir dir;
    const QString file = dir.filePath("all.txt");
    QCOMPARE(listings::exportListings(*module.outQuery, NatureChoice::All, file).written, 3);
    listings::ListingImport import(*module.inputtable2, NatureChoice::All);
    import.run(file);
    QCOMPARE(import.stored(), 3);

    std::unique_ptr<DataSet> house(DataSet::table("house", "house"));
    house->open();
    QCOMPARE(house->recordCount(), 6);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(house->textAt(r + 3, 0), QString::number(r + 4)); // a new number
        for (int c = 1; c < house->columnCount(); ++c)
            QCOMPARE(house->valueAt(r + 3, c), house->valueAt(r, c));
    }
}

void ExchangeTest::exportSelection_data()
{
    QTest::addColumn<NatureChoice>("choice");
    QTest::addColumn<QList<int>>("fixtureLines");

    QTest::newRow("all") << NatureChoice::All << QList<int>{0, 1};
    QTest::newRow("detailed") << NatureChoice::Detailed << QList<int>{0};
    QTest::newRow("non-detailed") << NatureChoice::NonDetailed << QList<int>{1};
    QTest::newRow("shared: none, empty file") << NatureChoice::Shared << QList<int>{};
}

void ExchangeTest::exportSelection()
{
    QFETCH(NatureChoice, choice);
    QFETCH(QList<int>, fixtureLines);
    testing::TestDb db;
    data::TDataModule2 module;
    addListing(*module.inputtable2, fixtureValues(0));
    addListing(*module.inputtable2, fixtureValues(1));

    QTemporaryDir dir;
    const QString file = dir.filePath("out.txt");
    writeFile(file, "an older, longer file that the export replaces\r\n");
    QCOMPARE(listings::exportListings(*module.outQuery, choice, file).written, fixtureLines.size());

    const QList<QByteArray> fixture = fileLines(fixturePath());
    const QList<QByteArray> lines = fileLines(file);
    QCOMPARE(lines.size(), fixtureLines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i], fixture[fixtureLines[i]]);
        const QStringList values = *listings::readLine(lines[i]);
        QCOMPARE(values[40], QString()); // 删除日期
        if (values[43] == "0")
            for (int field : {1, 2, 3, 13, 14, 15, 16, 17})
                QCOMPARE(values[field - 1], QString());
    }
    if (fixtureLines.isEmpty())
        QCOMPARE(QFileInfo(file).size(), 0);
}

void ExchangeTest::importChoices_data()
{
    QTest::addColumn<NatureChoice>("choice");
    QTest::addColumn<QStringList>("natures");
    QTest::addColumn<bool>("keepsLocation");

    QTest::newRow("all keeps each line's own") << NatureChoice::All << QStringList{"1", "0"} << true;
    QTest::newRow("detailed") << NatureChoice::Detailed << QStringList{"1", "1"} << true;
    QTest::newRow("non-detailed drops location and contact") << NatureChoice::NonDetailed << QStringList{"0", "0"} << false;
    QTest::newRow("shared") << NatureChoice::Shared << QStringList{"2", "2"} << true;
}

void ExchangeTest::importChoices()
{
    QFETCH(NatureChoice, choice);
    QFETCH(QStringList, natures);
    QFETCH(bool, keepsLocation);
    testing::TestDb db;
    data::TDataModule2 module;

    listings::ListingImport import(*module.inputtable2, choice);
    import.run(fixturePath());
    QCOMPARE(import.stored(), 2);
    QCOMPARE(cell(db, 1, "数据性质"), natures[0]);
    QCOMPARE(cell(db, 2, "数据性质"), natures[1]);
    const QStringList location = {"地区", "地点", "位置", "联系人", "联系电话", "BP机", "email", "提供者帐号"};
    const QStringList values = fixtureValues(0);
    for (const QString &column : location) {
        const int field = int(std::find_if(listings::lineColumns().begin(), listings::lineColumns().end(),
                                           [&](auto *c) { return c->name == column; })
                              - listings::lineColumns().begin());
        const QString expected = keepsLocation && !values[field].isEmpty() ? values[field] : QString("<null>");
        QCOMPARE(cell(db, 1, column), expected);
    }
    QCOMPARE(cell(db, 1, "备注说明"), QString("近地铁")); // everything else as in the line
    QCOMPARE(cell(db, 1, "销售价"), QString("120"));
}

// A GBK file imported through the dialog: each listing's pinyin forms are stored beside it (of
// the columns the choice keeps), and stay out of what is written again: the exchange file reads
// as the one imported, and a spreadsheet has no column more.
void ExchangeTest::importStoresPinyin_data()
{
    QTest::addColumn<NatureChoice>("choice");
    QTest::addColumn<QString>("forms"); // of the first line's listing
    QTest::newRow("all") << NatureChoice::All << " chengnanqu cnq hepingli hpl 5haolou2danyuan 5hl2dy zhangxiansheng zxs jinditie jdt jindetie";
    QTest::newRow("non-detailed") << NatureChoice::NonDetailed << " jinditie jdt jindetie";
}

void ExchangeTest::importStoresPinyin()
{
    QFETCH(NatureChoice, choice);
    QFETCH(QString, forms);
    if (!QFileInfo::exists(testing::agencydbPath()))
        QSKIP("agencydb is not built");
    testing::TestDb db;
    {
        testing::Messages messages;
        data::TDataModule2 module;
        listings::Tinputform form(&module);
        form.chooseFile = [] { return fixturePath(); };
        QTest::mouseClick(form.findChild<QRadioButton *>(QString("RadioGroup1Item%1").arg(int(choice))), Qt::LeftButton);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    }
    QCOMPARE(cell(db, 1, "agency_pinyin"), forms);
    QCOMPARE(cell(db, 2, "agency_pinyin"), QString()); // a line without text
    QCOMPARE(db.scalar("select count(*) from house where agency_pinyin like '% hpl%'"), QString(choice == NatureChoice::All ? "1" : "0"));

    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString text = dir.filePath("out.txt"), csv = dir.filePath("out.csv");
    QCOMPARE(runAgencydb({"export", "--nature", "all", text}).code, 0);
    QCOMPARE(runAgencydb({"export", "--nature", "all", "--csv", csv}).code, 0);
    if (choice == NatureChoice::All)
        QCOMPARE(readAll(text), readAll(fixturePath()));
    const QList<QByteArray> lines = fileLines(text);
    QCOMPARE(lines.size(), 2);
    for (const QByteArray &line : lines)
        QCOMPARE(line.count(','), 44);
    const QString table = QString::fromUtf8(readAll(csv));
    QVERIFY2(!table.contains("agency_") && !table.contains("jdt"), qPrintable(table));
    QCOMPARE(table.section('\n', 0, 0).count(','), 44); // the key and the 44 columns after it
}

void ExchangeTest::shortLinesAndLinesWithoutComma()
{
    testing::TestDb db;
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString file = dir.filePath("short.txt");
    const QStringList forty = fixtureValues(0).mid(0, 40);
    writeFile(file, "\r\n" + gbk("没有逗号的一行\r\n" + lineOf(forty) + "\r\n\r\n") + "no line end");

    listings::ListingImport import(*module.inputtable2, NatureChoice::All);
    import.run(file);
    QCOMPARE(import.stored(), 1);
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
    QCOMPARE(cell(db, 1, "推荐中介"), QString("1"));
    for (const char *column : {"删除日期", "套型", "建筑年份", "数据性质"})
        QCOMPARE(cell(db, 1, column), QString("<null>"));
    QCOMPARE(import.lastLine(), lineOf(forty));
}

void ExchangeTest::everyLineEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("finalComma");

    const QByteArray fixture = readAll(fixturePath());
    auto ending = [&](const char *end) { return QByteArray(fixture).replace("\r\n", end); };
    QTest::newRow("CR LF") << fixture << 2 << true;
    QTest::newRow("LF") << ending("\n") << 2 << true;
    QTest::newRow("CR alone") << ending("\r") << 2 << true;
    QTest::newRow("CR alone, none after the last line") << ending("\r").chopped(1) << 2 << true;
    QTest::newRow("mixed, blank lines between") << ending("\n\r\r\n") << 6 << true;
    // Another program may leave out the comma after the last value.
    QTest::newRow("no comma after the 44th value") << QByteArray(fixture).replace(",\r\n", "\r\n") << 2 << false;
    QTest::newRow("no comma after the 44th value, CR alone") << QByteArray(fixture).replace(",\r\n", "\r") << 2 << false;

    // Long files are read a piece at a time (a MiB): a CR LF split between two pieces is one line
    // end, and what follows the 44th value may be longer than any line, and is skipped.
    const QList<QByteArray> lines = fileLines(fixturePath());
    const qsizetype blanks = (1 << 20) - 1 - (lines[0].size() + 2) - lines[1].size();
    QTest::newRow("CR LF across two reads") << (lines[0] + "\r\n" + QByteArray(blanks, '\n') + lines[1] + "\r\n")
                                            << int(2 + blanks) << true;
    QTest::newRow("megabytes after the 44th value") << (lines[0] + QByteArray(3 << 20, 'x') + ",y\r\n" + lines[1] + "\r\n")
                                                    << 2 << true;
}

void ExchangeTest::everyLineEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    QFETCH(bool, finalComma);
    testing::TestDb db;
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString file = dir.filePath("in.txt");
    writeFile(file, bytes);

    qint64 lastDone = 0, lastTotal = 0;
    listings::ListingImport import(*module.inputtable2, NatureChoice::All);
    import.run(file, [&](qint64 done, qint64 total) {
        lastDone = done;
        lastTotal = total;
        return true;
    });
    QCOMPARE(import.stored(), 2);
    QCOMPARE(lastDone, lines); // lines as read, as counted ahead for the progress
    QCOMPARE(lastTotal, lines);
    QCOMPARE(import.lastLine(), lineOf(fixtureValues(1)).chopped(finalComma ? 0 : 1));

    // Every value arrived where it belongs: the export writes the fixture again.
    const QString out = dir.filePath("out.txt");
    QCOMPARE(listings::exportListings(*module.outQuery, NatureChoice::All, out).written, 2);
    QCOMPARE(readAll(out), readAll(fixturePath()));
}

void ExchangeTest::importStopsAtBadLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QStringList>("mentions");

    auto with = [](int field, const QString &text) {
        QStringList v = fixtureValues(0);
        v[field - 1] = text;
        return lineOf(v);
    };
    const QString good = lineOf(fixtureValues(0));
    auto file = [](const QStringList &lines) { return gbk(lines.join("\r\n") + "\r\n"); };

    QTest::newRow("number") << file({good, with(4, "八十五"), good}) << 1 << QStringList{"第 2 行", "第 4 项", "建筑面积", "八十五"};
    QTest::newRow("small int range") << file({with(7, "40000")}) << 0 << QStringList{"第 1 行", "楼高", "40000"};
    // A number the column would keep changed: more digits than it holds, or beyond its range.
    QTest::newRow("price of 18 digits") << file({good, with(24, "123456789012345678")}) << 1
                                        << QStringList{"第 2 行", "第 24 项", "销售价", "123456789012345678", "范围"};
    QTest::newRow("area of 1e308") << file({with(4, "1e308")}) << 0 << QStringList{"第 1 行", "第 4 项", "建筑面积", "“1e308”", "范围"};
    QTest::newRow("17 digits on the fast way") << file({good, good, with(5, "123456.78901234567")}) << 2
                                               << QStringList{"第 3 行", "第 5 项", "使用面积", "17 位有效数字", "15 位"};
    QTest::newRow("largest double") << file({with(23, "1.7976931348623157e308")}) << 0 << QStringList{"第 1 行", "月租金", "范围"};
    QTest::newRow("date") << file({good, good, with(39, "7.3.2004")}) << 2 << QStringList{"第 3 行", "登记日期", "7.3.2004"};
    QTest::newRow("boolean") << file({with(25, "yes")}) << 0 << QStringList{"第 1 行", "水", "yes"};
    QTest::newRow("empty boolean") << file({good, with(26, "")}) << 1 << QStringList{"第 2 行", "第 26 项", "电"};
    QTest::newRow("missing boolean") << file({good, lineOf(fixtureValues(0).mid(0, 30))}) << 1
                                     << QStringList{"第 2 行", "31 项", "电话"};
    QTest::newRow("too wide") << file({with(1, QString(11, u'区'))}) << 0 << QStringList{"第 1 行", "地区", "宽度"};
    QTest::newRow("too wide, four bytes a character") << file({good, with(1, QStringLiteral("𠀀").repeated(5) + "村")}) << 1
                                                      << QStringList{"第 2 行", "地区", "22 个字节", "宽度 20"};
    const QByteArray start = gbk(good + "\r\n城南区,和平");
    QTest::newRow("four bytes cut short") << QByteArray(start + QByteArray::fromHex("953282") + ",5号,\r\n") << 1
                                          << QStringList{"第 2 行", "第 2 项", "地点", "GB18030"};
    QTest::newRow("four bytes of no character") << QByteArray(start + QByteArray::fromHex("8431a530") + ",5号,\r\n") << 1
                                                << QStringList{"第 2 行", "第 2 项", "地点", "GB18030"};
    QTest::newRow("utf-8 line") << QByteArray(gbk(good + "\r\n") + with(2, "阳光新村").toUtf8() + "\r\n") << 1
                                << QStringList{"第 2 行", "第 1 项", "地区", "城南区", "GBK"};
    QTest::newRow("utf-8 file") << readAll(AGENCY_FIXTURES "/listing-utf8.txt") << 0 << QStringList{"第 1 行", "地区", "城南区", "UTF-8"};
    // A GBK file that an editor saved with UTF-8's byte-order mark before it, and the same mark
    // where such a file was appended to another.
    QTest::newRow("byte-order mark before GBK") << readAll(AGENCY_FIXTURES "/listing-bom.txt") << 0
                                                << QStringList{"第 1 行", "第 1 项", "地区", "“城南区”", "字节顺序标记"};
    QTest::newRow("byte-order mark on a later line") << QByteArray(file({good}) + readAll(AGENCY_FIXTURES "/listing-bom.txt")) << 1
                                                     << QStringList{"第 2 行", "第 1 项", "地区", "字节顺序标记"};
    // A NUL inside a number used to end its text there ("1\0abc" stored as 1), and inside a text
    // it cut the server's statement short; both are refused with their field on either engine.
    QTest::newRow("NUL in a small integer") << readAll(AGENCY_FIXTURES "/listing-nul.txt") << 1
                                            << QStringList{"第 2 行", "第 6 项", "层次", "1\\x00abc", "NUL"};
    QTest::newRow("NUL in a text") << QByteArray(file({good}) + gbk(with(12, QStringLiteral("近") + QChar(0) + "地铁") + "\r\n")) << 1
                                   << QStringList{"第 2 行", "第 12 项", "备注说明", "近\\x00地铁", "NUL"};
    QTest::newRow("NUL in a text of the fast way") << QByteArray(file({good, with(2, QStringLiteral("和平") + QChar(0))})) << 1
                                                   << QStringList{"第 2 行", "第 2 项", "地点", "NUL"};
    // QDate takes a year before 1, which the database cannot store.
    QTest::newRow("negative year") << file({good, with(39, "-999/1/1")}) << 1 << QStringList{"第 2 行", "登记日期", "-999/1/1"};
    QTest::newRow("data nature") << file({good, good, with(44, "3")}) << 2 << QStringList{"第 3 行", "第 44 项", "数据性质", "“3”"};
    QTest::newRow("data nature with a blank") << file({with(44, "1 ")}) << 0 << QStringList{"第 1 行", "数据性质"};
    QTest::newRow("lines end with CR alone") << gbk(QStringList{good, good, with(4, "八十五")}.join("\r") + "\r") << 2
                                             << QStringList{"第 3 行", "建筑面积", "八十五"};
    QTest::newRow("value longer than any line") << file({good, with(12, QString(300000, u'长'))}) << 1
                                                << QStringList{"第 2 行", "第 12 项", "备注说明", "长长…", "太长"};
    QTest::newRow("line of one endless value") << QByteArray(gbk(good + "\r\n") + QByteArray(5 << 20, 'x')) << 1
                                               << QStringList{"第 2 行", "第 1 项", "地区", "xxx…"};
}

void ExchangeTest::importStopsAtBadLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, stored);
    QFETCH(QStringList, mentions);
    testing::TestDb db;
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString file = dir.filePath("bad.txt");
    writeFile(file, bytes);

    listings::ListingImport import(*module.inputtable2, NatureChoice::All);
    try {
        import.run(file);
        QFAIL("the import should stop");
    } catch (const DataError &e) {
        for (const QString &m : mentions)
            QVERIFY2(e.message().contains(m), qPrintable(e.message()));
        QVERIFY2(e.message().size() < 600, qPrintable(e.message().left(600)));
        QCOMPARE(importedCounts(e.message()), QList<int>{stored});
    }
    QCOMPARE(import.stored(), stored);
    QCOMPARE(db.scalar("select count(*) from house"), QString::number(stored));
    QCOMPARE(module.inputtable2->state(), DataSet::State::Browse); // the half-filled row is gone
}

void ExchangeTest::fullDatabaseCountsWhatIsKept()
{
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the page limit is the embedded engine's");
    testing::Messages messages;
    data::TDataModule2 module;
    addListing(*module.inputtable2, fixtureValues(0));
    QTemporaryDir dir;
    const QString file = dir.filePath("many.txt");
    writeFile(file, gbk(lineOf(fixtureValues(0)) + "\r\n").repeated(3000));

    // The database file may grow by a few pages only: it is full long before the last line.
    const data::db::Connection connection = data::db::connect(module.inputtable2->connectionName());
    data::db::Rows pages = data::db::execute(connection, "PRAGMA page_count", {});
    QVERIFY(pages.next());
    data::db::execute(connection, QStringLiteral("PRAGMA max_page_count = %1").arg(pages.value(0).toInt() + 30), {});

    listings::Tinputform form(&module);
    form.chooseFile = [&] { return file; };
    form.RadioGroup1->setItemIndex(0);
    QTest::mouseClick(form.Button1, Qt::LeftButton);

    QCOMPARE(messages.entries.size(), 1);
    QCOMPARE(messages.entries.last().kind, ui::MessageKind::Error);
    const QString kept = db.scalar("select count(*) from house");
    QVERIFY2(kept.toInt() < 3001, qPrintable(kept));
    // SQLite rolls the whole transaction back when it finds the disk full: none of the rows
    // posted before are kept, and no message may say otherwise.
    const QList<int> counts = importedCounts(messages.last());
    QVERIFY2(!counts.isEmpty(), qPrintable(messages.last()));
    for (int count : counts)
        QCOMPARE(count + 1, kept.toInt());
    QVERIFY2(!messages.last().contains("不能导入"), qPrintable(messages.last())); // the line is not at fault
    QCOMPARE(module.inputtable2->recordCount(), kept.toInt());
}

void ExchangeTest::hugeValuesQuotedShort()
{
    testing::TestDb db;
    testing::Messages messages;
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString file = dir.filePath("huge.txt");
    listings::Tinputform form(&module);
    form.chooseFile = [&] { return file; };
    form.RadioGroup1->setItemIndex(0);

    // A terminal escape and a NUL at the start of a value far longer than a line can be, and a
    // short value with escapes in a field that checks its text.
    QStringList values = fixtureValues(0);
    values[1] = "\x1b]0;owned\x07\x1b[2J" + QString(QChar(0)) + QString(10 << 20, u'x');
    QStringList nature = fixtureValues(0);
    nature[43] = "\x1b[31m\x07";
    for (const QStringList &line : {values, nature}) {
        writeFile(file, gbk(lineOf(line) + "\r\n"));
        messages.clear();
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(messages.entries.size(), 1);
        const QString shown = messages.last();
        QVERIFY2(shown.size() < 400, qPrintable(shown.left(400)));
        QVERIFY2(!holdsRawControl(shown), qPrintable(shown));
        QVERIFY2(shown.contains("第 1 行") && shown.contains("\\x1B"), qPrintable(shown));
    }
    QVERIFY2(messages.last().contains("“\\x1B[31m\\x07”"), qPrintable(messages.last()));
    QVERIFY(form.Label1->text().size() < 20000); // the start of the long line, not all of it
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
}

void ExchangeTest::unopenableFiles()
{
    testing::TestDb db;
    data::TDataModule2 module;
    addListing(*module.inputtable2, fixtureValues(0));
    QTemporaryDir dir;

    const QString missing = dir.filePath("missing.txt");
    listings::ListingImport import(*module.inputtable2, NatureChoice::All);
    try {
        import.run(missing);
        QFAIL("a missing file cannot be imported");
    } catch (const DataError &e) {
        QFile probe(missing);
        probe.open(QIODevice::ReadOnly);
        QVERIFY2(e.message().contains(missing) && e.message().contains(probe.errorString()), qPrintable(e.message()));
    }

    const QString unwritable = dir.filePath("no/such/folder/out.txt");
    QVERIFY_THROWS_EXCEPTION(DataError, listings::exportListings(*module.outQuery, NatureChoice::All, unwritable));
    QVERIFY(!QFileInfo::exists(unwritable));
    QCOMPARE(db.scalar("select count(*) from house"), QString("1"));
}

void ExchangeTest::stopThroughProgress()
{
    testing::TestDb db;
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString many = dir.filePath("many.txt");
    writeFile(many, gbk(lineOf(fixtureValues(0)) + "\r\n").repeated(3000));

    qint64 lastTotal = 0;
    listings::ListingImport import(*module.inputtable2, NatureChoice::All);
    import.run(many, [&](qint64 done, qint64 total) {
        lastTotal = total;
        return done < 1000;
    });
    QVERIFY(import.cancelled());
    QCOMPARE(lastTotal, 3000);
    QVERIFY(import.stored() >= 1000 && import.stored() < 3000);
    QCOMPARE(db.scalar("select count(*) from house"), QString::number(import.stored())); // kept

    const QString out = dir.filePath("out.txt");
    writeFile(out, "earlier file\r\n");
    const listings::ExportSummary s =
        listings::exportListings(*module.outQuery, NatureChoice::All, out, [](qint64 done, qint64) { return done < 1000; });
    QVERIFY(s.cancelled);
    QCOMPARE(readAll(out), QByteArray("earlier file\r\n")); // a stopped export leaves the file alone
}

void ExchangeTest::exportDialog()
{
    testing::TestDb db;
    testing::Messages messages;
    data::TDataModule2 module;
    addListing(*module.inputtable2, fixtureValues(0));
    addListing(*module.inputtable2, fixtureValues(1));
    QTemporaryDir dir;
    const QString file = dir.filePath("out.txt");

    listings::Toutform form(&module);
    QCOMPARE(form.windowTitle(), QString("文件导出"));
    QCOMPARE(form.RadioGroup1->title(), QString("数据类型"));
    QStringList items;
    for (QRadioButton *b : form.RadioGroup1->findChildren<QRadioButton *>())
        items << b->text();
    QCOMPARE(items, QStringList({"全部数据(&A)", "详细数据(&D)", "非详细数据(&N)", "共享数据(&S)"}));
    QCOMPARE(form.RadioGroup1->itemIndex(), 3);
    QVERIFY(form.findChild<QRadioButton *>("RadioGroup1Item3")->isChecked());
    QCOMPARE(form.Button1->text(), QString("确  定(&O)"));

    int asked = 0;
    form.chooseFile = [&] {
        ++asked;
        return QString();
    };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(asked, 1);
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(messages.entries.isEmpty());

    form.chooseFile = [&] { return file; };
    form.RadioGroup1->setItemIndex(2);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(fileLines(file), QList<QByteArray>{fileLines(fixturePath())[1]});
    QVERIFY(messages.entries.isEmpty()); // nothing is shown when nothing was changed

    QStringList comma = fixtureValues(1);
    comma[11] = "近地铁,学校";
    addListing(*module.inputtable2, comma);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(fileLines(file).size(), 2);
    QCOMPARE(messages.entries.size(), 1);
    QVERIFY2(messages.last().contains("1 个") && messages.last().contains("，"), qPrintable(messages.last()));

    form.chooseFile = [&] { return dir.filePath("no/such/folder/out.txt"); };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(messages.entries.last().kind, ui::MessageKind::Error);
}

void ExchangeTest::importDialog()
{
    testing::TestDb db;
    testing::Messages messages;
    data::TDataModule2 module;

    listings::Tinputform form(&module);
    QCOMPARE(form.windowTitle(), QString("文件导入"));
    QCOMPARE(form.RadioGroup1->title(), QString("导入为："));
    QCOMPARE(form.findChildren<QRadioButton *>().size(), 4);
    QCOMPARE(form.RadioGroup1->itemIndex(), 3);
    QCOMPARE(form.Label1->text(), QString());

    form.chooseFile = [] { return QString(); };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
    QVERIFY(messages.entries.isEmpty());

    form.chooseFile = [] { return fixturePath(); };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(db.scalar("select count(*) from house where 数据性质 = '2'"), QString("2"));
    QCOMPARE(form.Label1->text(), lineOf(fixtureValues(1)));
    QVERIFY(messages.entries.isEmpty());

    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.txt");
    QStringList v = fixtureValues(0);
    v[4] = "七十";
    writeFile(bad, gbk(lineOf(fixtureValues(0)) + "\r\n" + lineOf(v) + "\r\n"));
    form.chooseFile = [&] { return bad; };
    form.RadioGroup1->setItemIndex(0);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(db.scalar("select count(*) from house"), QString("3"));
    QCOMPARE(messages.entries.size(), 1);
    QCOMPARE(messages.entries.last().kind, ui::MessageKind::Error);
    QVERIFY2(messages.last().contains("第 2 行") && messages.last().contains("使用面积"), qPrintable(messages.last()));
    QCOMPARE(form.Label1->text(), lineOf(v)); // the line that stopped the import
}

void ExchangeTest::commandLine()
{
    const QString program = testing::agencydbPath();
    if (!QFileInfo::exists(program))
        QSKIP("agencydb is not built");
    testing::TestDb db;
    {
        data::TDataModule2 module;
        addListing(*module.inputtable2, fixtureValues(0));
        addListing(*module.inputtable2, fixtureValues(1));
    }
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString file = dir.filePath("out.txt");
    const QString bad = dir.filePath("bad.txt");
    writeFile(bad, gbk(lineOf(fixtureValues(0)) + "\r\n,,,x,\r\n"));

    auto run = [](const QStringList &args) { return runAgencydb(args); };

    Run r = run({"export", "--nature", "all", file});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("已导出 2 条房源"), qPrintable(r.out));
    QCOMPARE(readAll(file), readAll(fixturePath()));

    r = run({"export", file}); // shared by default, as in the dialog
    QCOMPARE(r.code, 0);
    QCOMPARE(QFileInfo(file).size(), 0);

    r = run({"import", "--as", "all", fixturePath()});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("已导入 2 条房源"), qPrintable(r.out));
    r = run({"import", fixturePath()});
    QCOMPARE(r.code, 0);
    QCOMPARE(db.scalar("select count(*) from house where 数据性质 = '2'"), QString("2"));

    r = run({"import", "--as", "all", bad});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("第 2 行") && r.err.contains("建筑面积"), qPrintable(r.err));
    QVERIFY2(r.out.contains("已导入 1 条房源"), qPrintable(r.out));
    QCOMPARE(db.scalar("select count(*) from house"), QString("7"));

    r = run({"export", "--nature", "all", dir.filePath("no/such/folder/x.txt")});
    QCOMPARE(r.code, 1);
    QVERIFY(!r.err.isEmpty());
    r = run({"import", "--as", "everything", fixturePath()});
    QVERIFY(r.code != 0);
    QCOMPARE(db.scalar("select count(*) from house"), QString("7"));
}

void ExchangeTest::commandLineFaults()
{
    if (!QFileInfo::exists(testing::agencydbPath()))
        QSKIP("agencydb is not built");
    testing::TestDb db;
    if (db.isPostgreSQL())
        QSKIP("the file limits are the embedded engine's");
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QByteArray good = gbk(lineOf(fixtureValues(0)));

    // Lines ending with CR alone are lines.
    const QString cr = dir.filePath("cr.txt");
    writeFile(cr, (good + "\r").repeated(3));
    Run r = runAgencydb({"import", "--as", "all", cr});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("已导入 3 条房源"), qPrintable(r.out));

    // A disk that fills while the rows are written out at the commit: none of them are kept,
    // and the summary says so.
    const QString many = dir.filePath("many.txt");
    writeFile(many, (good + "\r\n").repeated(3000));
    r = runAgencydb({"import", "--as", "all", many}, RLIMIT_FSIZE, 256 * 1024);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains("已导入 0 条房源") && importedCounts(r.out + r.err) == QList<int>({0, 0}),
             qPrintable(r.out + r.err));
    QCOMPARE(db.scalar("select count(*) from house"), QString("3"));

#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer reserves more address space than the limit below allows");
#endif
    // A line of a gigabyte is refused from its start, in little memory; the message quotes a
    // short start of it with its escapes visible.
    const QString huge = dir.filePath("huge.txt");
    writeFile(huge, good + "\r\n" + gbk("城南区,\x1b[2J"));
    {
        QFile f(huge);
        QVERIFY(f.resize(qint64(1) << 30)); // the rest is NUL bytes, without a line end
    }
    r = runAgencydb({"import", "--as", "all", huge}, RLIMIT_AS, rlim_t(600) << 20);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("第 2 行") && r.err.contains("第 2 项") && r.err.contains("\\x1B[2J\\x00\\x00"), qPrintable(r.err));
    QVERIFY2(r.err.size() < 400 && !holdsRawControl(r.err), qPrintable(r.err.left(400)));
    QVERIFY2(r.out.contains("已导入 1 条房源"), qPrintable(r.out));
    QCOMPARE(db.scalar("select count(*) from house"), QString("4"));
}

// An export holds names and telephones: it gets the database's permissions whatever the umask,
// a failed write leaves the earlier file of that name as it was, and a pipe or a device is never
// replaced by a file.
void ExchangeTest::exportIsWrittenWholeAndPrivate()
{
    if (!QFileInfo::exists(testing::agencydbPath()))
        QSKIP("agencydb is not built");
    testing::TestDb db;
    {
        data::TDataModule2 module;
        for (int k = 0; k < 400; ++k)
            addListing(*module.inputtable2, fixtureValues(k % 2));
    }
    data::db::disconnectAll();
    QTemporaryDir dir;
    const mode_t umaskWas = ::umask(0022);
    const QString file = dir.filePath("out.txt");

    Run r = runAgencydb({"export", "--nature", "all", file});
    QCOMPARE(r.code, 0);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));

    // The limit lets the database's own files be read, but not the whole export be written.
    writeFile(file, "earlier");
    r = runAgencydb({"export", "--nature", "all", file}, RLIMIT_FSIZE, 64 * 1024);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("无法写入文件"), qPrintable(r.err));
    QCOMPARE(readAll(file), QByteArray("earlier"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.txt"});

    const QString fifo = dir.filePath("pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    r = runAgencydb({"export", "--nature", "all", fifo});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("不是普通文件"), qPrintable(r.err));
    QVERIFY(::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    ::umask(umaskWas);
}

void ExchangeTest::fullDiskIsSaidInChinese_data()
{
    QTest::addColumn<QStringList>("args"); // "DISK" stands for the small disk
    QTest::addColumn<bool>("database");    // the database on that disk, full
    QTest::newRow("text file") << QStringList{"export", "--nature", "all", "DISK/listings.txt"} << false;
    QTest::newRow("workbook") << QStringList{"export", "--nature", "all", "--xlsx", "DISK/listings.xlsx"} << false;
    QTest::newRow("csv") << QStringList{"export", "--nature", "all", "--csv", "DISK/listings.csv"} << false;
    QTest::newRow("pdf") << QStringList{"report", "detailed", "--pdf", "DISK/listings.pdf"} << false;
    QTest::newRow("database on the full disk") << QStringList{"export", "--nature", "all", "listings.txt"} << true;
}

// A full disk is said as such, in Chinese alone, whatever was being written; nothing half-written
// is left behind.
void ExchangeTest::fullDiskIsSaidInChinese()
{
    QFETCH(QStringList, args);
    QFETCH(bool, database);
    testing::TestDb db;
    if (database && db.isPostgreSQL())
        QSKIP("the server keeps its own files");
    data::TDataModule2 module;
    for (int i = 0; i < 300; ++i)
        addListing(*module.inputtable2, manyValues(i));
    data::db::disconnectAll();
    QTemporaryDir disk, here;
    for (QString &a : args)
        a.replace("DISK", disk.path());
    if (database)
        args.last() = here.filePath(args.last());
    const qint64 databaseBytes = database ? QFileInfo(qEnvironmentVariable("AGENCYDB").remove("sqlite:")).size() : 0;
    const Run run = runOnSmallDisk(disk.path(), int(databaseBytes / 1024) + 48, database, args);
    if (run.code == 97)
        QSKIP("no disk of its own can be mounted for the test here");
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("磁盘已满"), qPrintable(run.err));
    // The library's lines and the engine's misleading I/O error are gone; the database's message
    // keeps the system's own reason as its detail, as every database message does.
    for (const char *english : {"ERROR", "rror", "Zip", "disk I/O"})
        QVERIFY2(!run.err.contains(english), qPrintable(run.err));
    if (!database)
        QVERIFY2(!run.err.contains(QRegularExpression("[A-Za-z]{2,}(?![^“]*”)")), qPrintable(run.err)); // no English beside the file's name
    if (!database)
        QCOMPARE(run.out.section("left: ", 1).trimmed(), QString());
}

// Two workstations importing into one database at once while this one adds listings: every row
// is kept, every key is given once, and no lock that cleared is reported.
void ExchangeTest::twoWorkstationsAtOnceLoseNothing()
{
    testing::TestDb db;
    testing::Messages messages;
    QTemporaryDir dir;
    const QString file = dir.filePath("office.txt");
    constexpr int kLines = 10000;
    writeFile(file, gbk(lineOf(fixtureValues(0)) + "\r\n").repeated(kLines));

    QList<QProcess *> others;
    for (int i = 0; i < 2; ++i) {
        auto *p = new QProcess(this);
        p->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p->start(testing::agencydbPath(), {"import", "--as", "all", file});
        others << p;
    }
    data::TDataModule2 module;
    constexpr int kAdded = 50;
    for (int i = 0; i < kAdded; ++i)
        addListing(*module.inputtable, fixtureValues(1));
    for (QProcess *p : others) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitCode(), 0);
        QVERIFY2(p->readAllStandardOutput().contains(QByteArray::number(kLines)), "each import stored every line");
        delete p;
    }
    QCOMPARE(db.scalar("select count(*) from house").toInt(), 2 * kLines + kAdded);
    QCOMPARE(db.scalar("select count(distinct 中介编号) from house").toInt(), 2 * kLines + kAdded);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
}

// The values of an import arrive as their conversion gives them, on either engine, however odd
// their text: what the server's bulk path writes and reads back is what an insert stores.
void ExchangeTest::importStoresValuesExactly()
{
    struct Case {
        const char *name;
        int field;
        QString text;
    };
    const QList<Case> cases = {
        {"backslashes", 12, QStringLiteral(R"(C:\new\table\\x\)")},
        {"the copy format's null", 12, QStringLiteral(R"(\N)")},
        {"the copy format's end", 12, QStringLiteral(R"(\.)")},
        {"quotes", 12, QStringLiteral("他说'好'\"对\"''")},
        {"tab", 12, QStringLiteral("前\t后\t")},
        {"control characters", 12, QStringLiteral("\x01\x1b[2J\x7f")},
        {"full-width", 12, QStringLiteral("，＂＇＼（全角）ＡＢＣ１２３")},
        {"empty text", 12, QString()},
        {"fraction", 4, QStringLiteral("0.1")},
        {"fifteen digits", 5, QStringLiteral("123456.789012345")},
        {"largest number", 23, QStringLiteral("999999999999999")},
        {"tiny number", 24, QStringLiteral("-2.5e-300")},
        {"trailing zeros", 24, QStringLiteral("0012.50000000000000000000")},
        {"smallest storey", 6, QStringLiteral("-32768")},
        {"largest height", 7, QStringLiteral("32767")},
        {"first date", 39, QStringLiteral("0001/1/1")},
        {"last date", 39, QStringLiteral("9999/12/31")},
        {"empty date", 39, QString()},
        {"false flag", 40, QStringLiteral("false")},
        // Forms other than the export's, which the columns' conversion takes as well.
        {"number with blanks", 4, QStringLiteral(" 85.5 ")},
        {"number with exponent", 23, QStringLiteral("1.5e3")},
        {"number without a whole part", 5, QStringLiteral(".5")},
        {"integer with a sign", 6, QStringLiteral("+3")},
        {"short flag", 25, QStringLiteral("t")},
        {"dashed date", 39, QStringLiteral("2004-03-07")},
        {"full-width blank around text", 1, QStringLiteral("\u3000城南区 ")},
    };
    testing::TestDb db;
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString file = dir.filePath("odd.txt");
    std::unique_ptr<DataSet> house(DataSet::table(module.inputtable2->connectionName(), "house"));
    house->open();
    const auto &columns = listings::lineColumns();
    // A file for each value: a row that the bulk path cannot take goes the insert's way alone,
    // which must not hide a value that the bulk path would store changed.
    for (const Case &c : cases) {
        QStringList values = fixtureValues(0);
        values[c.field - 1] = c.text;
        writeFile(file, gbk(lineOf(values) + "\r\n"));
        listings::ListingImport import(*module.inputtable2, NatureChoice::All);
        import.run(file);
        QCOMPARE(import.stored(), 1);

        house->refresh();
        house->last();
        for (int k = 0; k < columns.size(); ++k) {
            const data::schema::Column &column = *columns[k];
            const QVariant expected = DataSet::convert(column, values[k]);
            const QVariant stored = house->value(column.name);
            const bool same = expected.isNull() ? stored.isNull()
                : column.type == data::schema::Type::Float ? !stored.isNull() && stored.toDouble() == expected.toDouble()
                                                           : stored == expected;
            QVERIFY2(same, qPrintable(QStringLiteral("%1, %2: %3 stored as %4")
                                          .arg(c.name, column.name, expected.toString(), stored.toString())));
        }
    }
    QCOMPARE(house->recordCount(), int(cases.size()));
}

void ExchangeTest::refusedLineStopsTheImportThere_data()
{
    QTest::addColumn<int>("listings"); // in the file
    QTest::addColumn<int>("repeated"); // the listing (from 1) whose telephone number an earlier one has
    QTest::addColumn<int>("badValue"); // a listing after it whose area is no number, or 0
    QTest::newRow("first line") << 20 << 1 << 0;
    QTest::newRow("inside the first batch") << 1500 << 700 << 0;
    QTest::newRow("last of a batch") << 1500 << 1023 << 0;
    QTest::newRow("in a later batch") << 2500 << 2100 << 0;
    QTest::newRow("before a bad value") << 1500 << 300 << 400;
}

// A line the database refuses (here a telephone number that the table may hold once) stops the
// import at that very line, however the rows are sent: the listings before it are stored and
// counted, none after it is, and the line is the one shown last.
void ExchangeTest::refusedLineStopsTheImportThere()
{
    QFETCH(int, listings);
    QFETCH(int, repeated);
    QFETCH(int, badValue);
    testing::TestDb db;
    db.exec("create unique index house_phone on house (联系电话)");
    data::TDataModule2 module;
    QStringList stored = fixtureValues(0);
    stored[13] = "0571-0";
    addListing(*module.inputtable2, stored);

    QString text;
    QString repeatedLine;
    int lineNumber = 0;
    int refusedAt = 0;
    for (int i = 1; i <= listings; ++i) {
        QStringList values = fixtureValues(0);
        values[13] = i == repeated ? (i == 1 ? "0571-0" : "0571-1") : QString("0571-%1").arg(i);
        if (i == badValue)
            values[3] = "八十五";
        text += lineOf(values) + "\r\n";
        ++lineNumber;
        if (i == repeated) {
            refusedAt = lineNumber;
            repeatedLine = lineOf(values);
        }
        if (i == 5) {
            text += "\r\n"; // a line without a listing
            ++lineNumber;
        }
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("phones.txt");
    writeFile(file, gbk(text));

    listings::ListingImport import(*module.inputtable2, NatureChoice::All);
    try {
        import.run(file);
        QFAIL("the import should stop");
    } catch (const DataError &e) {
        QVERIFY2(e.message().startsWith(QString("数据库没能存入文件第 %1 行的房源：").arg(refusedAt)), qPrintable(e.message()));
        QVERIFY2(e.message().contains("导入在这一行停止"), qPrintable(e.message()));
        QCOMPARE(importedCounts(e.message()), QList<int>{repeated - 1});
    }
    QCOMPARE(import.stored(), repeated - 1);
    QCOMPARE(import.lastLine(), repeatedLine);
    QCOMPARE(db.scalar("select count(*) from house").toInt(), repeated);
    QCOMPARE(db.scalar("select count(*) from house where 联系电话 = '0571-1'").toInt(), repeated > 1 ? 1 : 0);
    QCOMPARE(module.inputtable2->recordCount(), repeated);
}

// The server ends the session of an import under way: the message says that the connection was
// lost and how many listings are stored (as many as the database holds), and nothing of the
// driver's, in English, reaches standard error.
void ExchangeTest::serverGoneMidImport()
{
    if (!QFileInfo::exists(testing::agencydbPath()))
        QSKIP("agencydb is not built");
    testing::TestDb db;
    if (!db.isPostgreSQL())
        QSKIP("the embedded engine has no server connection to lose");
    QTemporaryDir dir;
    const QString file = dir.filePath("many.txt");
    writeFile(file, gbk(lineOf(fixtureValues(0)) + "\r\n").repeated(100000));

    QProcess import;
    import.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    import.start(testing::agencydbPath(), {"import", "--as", "all", file});
    QTRY_VERIFY_WITH_TIMEOUT(db.scalar("select count(*) from house").toInt() > 0, 60000);
    // Once a batch is stored, the table is locked, so that the import waits in its next one,
    // and its session is ended there.
    db.exec("begin");
    db.exec("lock table house in access exclusive mode");
    const int stored = db.scalar("select count(*) from house").toInt();
    db.exec("select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid()");
    db.exec("rollback");
    QVERIFY(import.waitForFinished(60000));

    const QString out = QString::fromUtf8(import.readAllStandardOutput());
    const QString err = QString::fromUtf8(import.readAllStandardError());
    QCOMPARE(import.exitCode(), 1);
    QVERIFY2(err.contains("与数据库服务器的连接断开了"), qPrintable(err));
    QVERIFY2(!err.contains(QRegularExpression("[A-Za-z]{3,}")), qPrintable(err));
    QVERIFY2(stored > 0 && importedCounts(out + err) == QList<int>({stored, stored}), qPrintable(out + err));
    QVERIFY2(err.contains(QString("文件第 %1 行和以后各行没有导入").arg(stored + 1)), qPrintable(err));
    QCOMPARE(db.scalar("select count(*) from house").toInt(), stored);
}

// A large file into a small table, through the dialog: the table ends as a batch-by-batch import
// leaves it, with the same rows, the same indexes and a clean integrity check, also when a bad
// last line stops the import.
void ExchangeTest::largeFileIntoSmallTable_data()
{
    QTest::addColumn<bool>("badLastLine");
    QTest::newRow("whole file") << false;
    QTest::newRow("bad last line") << true;
}

void ExchangeTest::largeFileIntoSmallTable()
{
    QFETCH(bool, badLastLine);
    if (!QFileInfo::exists(testing::agencydbPath()))
        QSKIP("agencydb is not built");
    testing::TestDb db;
    const QString indexes = houseIndexes(db);
    const data::schema::Table &house = data::schema::table("house");
    const qsizetype textIndexes = db.isPostgreSQL() ? data::Dialect(data::Engine::PostgreSQL).textIndex(house, house.textIndexes.first()).kept.size() : 0;
    QCOMPARE(indexes.count("CREATE INDEX"), int(house.indexes.size() + textIndexes));
    QTemporaryDir dir;
    const QString file = dir.filePath("many.txt");
    QByteArray bytes;
    const QList<QByteArray> lines = manyLines(kBulkFileLines, &bytes);
    if (badLastLine)
        bytes += ",,,x,\r\n";
    writeFile(file, bytes);

    {
        testing::Messages messages;
        data::TDataModule2 module;
        listings::Tinputform form(&module);
        form.chooseFile = [&] { return file; };
        form.RadioGroup1->setItemIndex(0);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        if (badLastLine) {
            QCOMPARE(messages.entries.size(), 1);
            QVERIFY2(messages.last().contains(QString("文件第 %1 行").arg(kBulkFileLines + 1))
                         && importedCounts(messages.last()) == QList<int>{kBulkFileLines},
                     qPrintable(messages.last()));
        } else {
            QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
        }
        QCOMPARE(module.inputtable2->recordCount(), kBulkFileLines);
    }
    data::db::disconnectAll();
    QCOMPARE(houseIndexes(db), indexes);
    const Run check = runAgencydb({"check"});
    QVERIFY2(check.code == 0, qPrintable(check.err));
    const QString exported = dir.filePath("out.txt");
    QCOMPARE(runAgencydb({"export", "--nature", "all", exported}).code, 0);
    QVERIFY(fileLines(exported) == lines);
}

// agencydb import of a large file killed at some moment: the table holds whole batches only (a
// bulk load's being the whole file), all its indexes, and passes the integrity check.
void ExchangeTest::killedLargeImportLeavesWholeBatches_data()
{
    QTest::addColumn<int>("killAfterMs");
    QTest::newRow("soon") << 300;
    QTest::newRow("later") << 900;
    QTest::newRow("near the end") << 1500;
}

void ExchangeTest::killedLargeImportLeavesWholeBatches()
{
    QFETCH(int, killAfterMs);
    if (!QFileInfo::exists(testing::agencydbPath()))
        QSKIP("agencydb is not built");
    testing::TestDb db;
    const QString indexes = houseIndexes(db);
    QTemporaryDir dir;
    const QString file = dir.filePath("many.txt");
    QByteArray bytes;
    manyLines(kBulkFileLines, &bytes);
    writeFile(file, bytes);

    QProcess import;
    import.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    import.start(testing::agencydbPath(), {"import", "--as", "all", file});
    QVERIFY(import.waitForStarted());
    // Done before the moment, it is not killed (a pid of 0 would name the test's own group).
    if (!import.waitForFinished(killAfterMs) && import.processId() > 0)
        ::kill(pid_t(import.processId()), SIGKILL);
    QVERIFY(import.state() == QProcess::NotRunning || import.waitForFinished(60000));

    const int stored = db.scalar("select count(*) from house").toInt();
    QVERIFY2(stored % 20000 == 0 || stored == kBulkFileLines, qPrintable(QString::number(stored)));
    QCOMPARE(houseIndexes(db), indexes);
    const Run check = runAgencydb({"check"});
    QVERIFY2(check.code == 0, qPrintable(check.err));
    const Run again = runAgencydb({"import", "--as", "all", fixturePath()});
    QVERIFY2(again.code == 0 && again.out.contains("已导入 2 条房源"), qPrintable(again.err));
}

// Another desk reads the table in a transaction it holds open: the indexes cannot be dropped for
// a bulk load, and the large file goes in batch by batch instead of waiting for that desk.
void ExchangeTest::largeImportBesideAnOpenReader()
{
    if (!QFileInfo::exists(testing::agencydbPath()))
        QSKIP("agencydb is not built");
    testing::TestDb db;
    if (!db.isPostgreSQL())
        QSKIP("readers of the embedded engine hold no lock on its indexes");
    const QString indexes = houseIndexes(db);
    QTemporaryDir dir;
    const QString file = dir.filePath("many.txt");
    QByteArray bytes;
    manyLines(kBulkFileLines, &bytes);
    writeFile(file, bytes);

    db.exec("begin");
    QCOMPARE(db.scalar("select count(*) from house"), QString("0"));
    const Run r = runAgencydb({"import", "--as", "all", file});
    db.exec("rollback");
    QVERIFY2(r.code == 0 && r.out.contains(QString("已导入 %1 条房源").arg(kBulkFileLines)), qPrintable(r.out + r.err));
    QCOMPARE(db.scalar("select count(*) from house").toInt(), kBulkFileLines);
    QCOMPARE(houseIndexes(db), indexes);
}

// The server ended the program's session while it stood idle, as a restart does: the next import
// through the dialog opens the connection again and stores the file, without a word from the
// driver.
void ExchangeTest::importAfterTheServerRestarted()
{
    testing::TestDb db;
    if (!db.isPostgreSQL())
        QSKIP("the embedded engine has no server connection to lose");
    testing::Messages messages;
    data::TDataModule2 module;
    listings::Tinputform form(&module);
    form.chooseFile = [] { return fixturePath(); };
    form.RadioGroup1->setItemIndex(0);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(db.scalar("select count(*) from house"), QString("2"));

    db.exec("select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid()");
    QTRY_COMPARE(db.scalar("select count(*) from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid()"),
                 QString("0"));
    QTest::failOnWarning(QRegularExpression("."));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    QCOMPARE(db.scalar("select count(*) from house"), QString("4"));
    QCOMPARE(module.inputtable2->recordCount(), 4);
}

QTEST_MAIN(ExchangeTest)
#include "tst_exchange.moc"
