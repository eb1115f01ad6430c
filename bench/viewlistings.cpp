// The listings of the listing view and sort benchmarks, their generation on both engines, and the
// steps both time on them against the engine's own tool.

#include "viewlistings.h"

#include "benchcache.h"
#include "benchline.h"
#include "benchtools.h"
#include "statementtrace.h"

#include "common/dataerror.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "data/setup.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace bench::viewlistings {

using bench::houseRows;
using bench::say;

// --- generation -------------------------------------------------------------------------------

namespace {

// The generator's draws, the same for the same seed: a number of a range, an item of a list.
struct Draw {
    // The standard fixes this engine's sequence but not how uniform_int_distribution maps it, so
    // equal seeds give equal listings with one standard library, not necessarily across two.
    std::mt19937 rng;
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // The list must not be empty: a size of 0 would ask for a number between 0 and -1, which the
    // distribution does not allow. The result refers into the list, so the list has to outlive it.
    template <typename T>
    const T &pick(const QList<T> &items) { return items[between(0, int(items.size()) - 1)]; }
};

} // namespace

// Puts the statement in front of the engine's message, as in "DROP INDEX x: message", so that a
// failure during generation tells which of the many statements it was.
data::db::Rows execOrThrow(const data::db::Connection &db, const QString &sql)
{
    try {
        return data::db::execute(db, sql, {});
    } catch (const common::DataError &e) {
        throw common::DataError(QStringLiteral("%1: %2").arg(sql, e.message()));
    }
}

namespace {

// The columns generated listings fill: every column of `house` but its automatic key, in order.
QList<const data::schema::Column *> generatedColumns()
{
    // The order here is the contract between the generator and both fill functions: the names in
    // the INSERT or \copy list and the values of a row are matched by position alone.
    QList<const data::schema::Column *> columns;
    // The automatic key is left out so that the engine numbers the rows itself.
    for (const data::schema::Column &c : data::schema::table(QStringLiteral("house")).columns)
        if (c.type != data::schema::Type::AutoInc)
            columns << &c;
    return columns;
}

// Makes `rows` plausible listings, the same ones for the same count on either engine, and hands
// each to `visit` as one value per generated column (null where the listing has none).
void generateListings(int rows, const std::function<void(const QVariantList &)> &visit)
{
    // Column names are turned into positions once, before the first row. A name the schema lacks
    // throws here, so a renamed column stops the generation before anything is inserted rather
    // than leaving a column empty.
    const QList<const data::schema::Column *> columns = generatedColumns();
    const int width = int(columns.size());
    auto slot = [&](const char16_t *name) {
        for (int s = 0; s < width; ++s)
            if (columns[s]->name == QString::fromUtf16(name))
                return s;
        throw common::DataError(QStringLiteral("house has no column %1").arg(QString::fromUtf16(name)));
    };
    const int cDistrict = slot(u"地区"), cPlace = slot(u"地点"), cSpot = slot(u"位置"), cArea = slot(u"建筑面积"),
              cUsable = slot(u"使用面积"), cFloor = slot(u"层次"), cHeight = slot(u"楼高"), cTrade = slot(u"交易类型"),
              cUse = slot(u"房屋用途"), cKind = slot(u"房屋类型"), cTitle = slot(u"房屋性质"), cRemark = slot(u"备注说明"),
              cContact = slot(u"联系人"), cPhone = slot(u"联系电话"), cPager = slot(u"BP机"), cMail = slot(u"email"),
              cAccount = slot(u"提供者帐号"), cFacing = slot(u"朝向"), cRooms = slot(u"房型室"), cHalls = slot(u"房型厅"),
              cBaths = slot(u"房型卫"), cLayout = slot(u"房型"), cRent = slot(u"月租金"), cPrice = slot(u"销售价"),
              cDetail = slot(u"详情"), cRegistered = slot(u"登记日期"), cDeleted = slot(u"删除日期"), cSize = slot(u"套型"),
              cBuilt = slot(u"建筑年份"), cNature = slot(u"数据性质");
    // The yes-or-no columns, which are all drawn alike further down.
    std::vector<int> flags;
    for (const char16_t *b : {u"水", u"电", u"煤气", u"闭路电视", u"封阳台", u"车库", u"电话", u"热水器", u"空调", u"彩电",
                              u"冰箱", u"洗衣机", u"家具", u"推荐中介"})
        flags.push_back(slot(b));

    const QStringList districts = {QStringLiteral("城东区"), QStringLiteral("城西区"), QStringLiteral("城南区"), QStringLiteral("城北区"), QStringLiteral("高新区"),
                                   QStringLiteral("开发区"), QStringLiteral("江北区"), QStringLiteral("滨湖区"), QStringLiteral("老城区"), QStringLiteral("经济开发区")};
    const QStringList places = {QStringLiteral("阳光新村"), QStringLiteral("翠苑小区"), QStringLiteral("文化路"), QStringLiteral("建设大街"), QStringLiteral("锦绣花园"),
                                QStringLiteral("滨江花苑"), QStringLiteral("人民路"), QStringLiteral("和平里"), QStringLiteral("金桥小区"), QStringLiteral("湖畔雅居"),
                                QStringLiteral("桂花园"), QStringLiteral("紫金港"), QStringLiteral("东方花园"), QStringLiteral("世纪新城"), QStringLiteral("南湖小区"),
                                QStringLiteral("北山街"), QStringLiteral("解放路"), QStringLiteral("中山北路"), QStringLiteral("凤凰城"), QStringLiteral("香樟苑"),
                                QStringLiteral("梧桐苑"), QStringLiteral("玉泉山庄"), QStringLiteral("丰收路"), QStringLiteral("青年公寓"), QStringLiteral("幸福家园"),
                                QStringLiteral("明月嘉苑"), QStringLiteral("长安里"), QStringLiteral("新华路"), QStringLiteral("学院路"), QStringLiteral("朝晖六区")};
    // An entry listed more than once is drawn more often: the first use stands three times among
    // six, so about half the listings get it. The lists below weight their values the same way.
    const QStringList uses = {QStringLiteral("居住用房"), QStringLiteral("居住用房"), QStringLiteral("居住用房"), QStringLiteral("办公用房"), QStringLiteral("营业用房"), QStringLiteral("厂房仓库")};
    const QStringList kinds = {QStringLiteral("新房"), QStringLiteral("二手房"), QStringLiteral("二手房")};
    const QStringList titles = {QStringLiteral("商品房"), QStringLiteral("商品房"), QStringLiteral("房改房"), QStringLiteral("经济适用房"), QStringLiteral("私房")};
    const QStringList phrases = {QStringLiteral("交通便利"), QStringLiteral("近地铁站"), QStringLiteral("南北通透"), QStringLiteral("采光好"), QStringLiteral("学区房"),
                                 QStringLiteral("近重点小学"), QStringLiteral("精装修"), QStringLiteral("拎包入住"), QStringLiteral("小区环境优美"), QStringLiteral("物业管理好"),
                                 QStringLiteral("业主急售"), QStringLiteral("价格可谈"), QStringLiteral("满五唯一"), QStringLiteral("楼层好"), QStringLiteral("视野开阔"),
                                 QStringLiteral("带露台"), QStringLiteral("送车位"), QStringLiteral("靠近菜场"), QStringLiteral("安静不临街"), QStringLiteral("随时看房")};
    const QStringList surnames = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"), QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄"),
                                  QStringLiteral("周"), QStringLiteral("吴"), QStringLiteral("徐"), QStringLiteral("孙")};
    const QStringList given = {QStringLiteral("先生"), QStringLiteral("女士"), QStringLiteral("建国"), QStringLiteral("秀英"), QStringLiteral("志强"), QStringLiteral("丽华"), QStringLiteral("海燕"), QStringLiteral("国平")};
    const QStringList faces = {QStringLiteral("南"), QStringLiteral("南"), QStringLiteral("南北"), QStringLiteral("东南"), QStringLiteral("东"), QStringLiteral("西"), QStringLiteral("北")};
    const QStringList finishes = {QStringLiteral("简单装修"), QStringLiteral("精装修"), QStringLiteral("毛坯"), QStringLiteral("豪华装修")};
    const QStringList sizes = {QStringLiteral("大套"), QStringLiteral("中套"), QStringLiteral("小套")};
    // "1" comes up for about half the listings, "0" and "2" for a quarter each; "0" decides below
    // which columns stay null.
    const QStringList natures = {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2")};
    const QString sale = QStringLiteral("买卖"), rent = QStringLiteral("租赁");


    // Every draw moves the same sequence on, so adding, removing or reordering one changes all the
    // values drawn after it, in this row and the later ones.
    Draw draw{std::mt19937(2004)};
    // Dates are counted back from the day of generation: the same seed gives the same distances in
    // days, but a data set made on another day holds other dates.
    const QDate today = QDate::currentDate();
    // One list serves every row. visit gets a reference to it and has to use or copy the values
    // before it returns, as the next row overwrites them.
    QVariantList v(width);
    for (int i = 0; i < rows; ++i) {
        // Several columns are set only under a condition, so without this reset a listing would
        // inherit the pager, mail, price or deletion date of an earlier one.
        std::fill(v.begin(), v.end(), QVariant());
        // Of the ten numbers 0 to 9 six are below 6, so about 60 % of the listings are sales and
        // the rest rentals.
        const bool isSale = draw.between(0, 9) < 6;
        const QString &nature = draw.pick(natures);
        const int rooms = draw.between(1, 5), halls = draw.between(1, 2), baths = draw.between(1, 3);
        // Drawn in tenths: 855 becomes 85.5, and the range runs from 30.0 to 250.0.
        const double area = draw.between(300, 2500) / 10.0;
        // Drawn before the floor, which is then taken from 1 to this height, so no listing lies
        // above its own building.
        const int height = draw.between(2, 33);
        // A listing of nature "0" has no district, place, contact, phone, pager, mail or account;
        // these stay null, which gives the benchmarks null values to filter and sort.
        if (nature != QLatin1String("0")) {
            v[cDistrict] = draw.pick(districts);
            v[cPlace] = draw.pick(places);
            v[cContact] = draw.pick(surnames) + draw.pick(given);
            // An even draw between two shapes: a fixed prefix with seven digits, or "13" with nine
            // more digits. The lower bounds such as 1000000 keep the number of digits constant
            // without padding.
            v[cPhone] = draw.between(0, 1) ? QStringLiteral("0571-8%1").arg(draw.between(1000000, 9999999))
                                           : QStringLiteral("13%1%2").arg(draw.between(0, 9)).arg(draw.between(10000000, 99999999));
            if (draw.between(0, 3) == 0)
                v[cPager] = QStringLiteral("127-%1").arg(draw.between(100000, 999999));
            // About one listing in three has an address; the row number makes each of them
            // different.
            if (draw.between(0, 2) == 0)
                v[cMail] = QStringLiteral("owner%1@example.com").arg(i + 1);
            v[cAccount] = QStringLiteral("A%1").arg(draw.between(1000, 9999));
        }
        v[cSpot] = QStringLiteral("%1幢%2单元%3室").arg(draw.between(1, 40)).arg(draw.between(1, 6)).arg(draw.between(101, 1802));
        v[cArea] = area;
        // 78 % of the floor area, rounded to one decimal: 85.5 * 7.8 = 666.9, rounded to 667,
        // gives 66.7.
        v[cUsable] = std::round(area * 7.8) / 10.0;
        v[cFloor] = draw.between(1, height);
        v[cHeight] = height;
        v[cTrade] = isSale ? sale : rent;
        v[cUse] = draw.pick(uses);
        v[cKind] = draw.pick(kinds);
        v[cTitle] = draw.pick(titles);
        // Up to three phrases, drawn independently, so one may appear twice. With none the column
        // stays null instead of becoming an empty text.
        const int count = draw.between(0, 3);
        QStringList remark;
        for (int k = 0; k < count; ++k)
            remark << draw.pick(phrases);
        if (!remark.isEmpty())
            v[cRemark] = remark.join(u"，");
        v[cFacing] = draw.pick(faces);
        v[cRooms] = rooms;
        v[cHalls] = halls;
        v[cBaths] = baths;
        // The three counts run together as digits: 3 rooms, 2 halls and 1 bath give "321". Each
        // count is a single digit, so the places stay unambiguous.
        v[cLayout] = QStringLiteral("%1%2%3").arg(rooms).arg(halls).arg(baths);
        // Exactly one of the two amounts is set and the other stays null. A sale at area 100.0
        // with a draw of 50 gives 100 * 50 / 10 = 500, then 50.0; a rent is a multiple of 50 from
        // 400 to 10000.
        if (isSale)
            v[cPrice] = std::round(area * draw.between(30, 400) / 10.0) / 10.0;
        else
            v[cRent] = double(draw.between(8, 200) * 50);
        // Three draws in four give 1 and the rest 0, so these columns hold a value in every
        // listing.
        for (int f : flags)
            v[f] = draw.between(0, 3) != 0 ? 1 : 0;
        // Reads the floor back from the row, so it must stay below the line that sets it; the text
        // then agrees with the columns.
        v[cDetail] = QStringLiteral("%1室%2厅%3卫，%4，%5层/共%6层")
                         .arg(rooms).arg(halls).arg(baths).arg(draw.pick(finishes)).arg(v[cFloor].toInt()).arg(height);
        // Up to 2200 days back, roughly six years. About one listing in twenty also gets a
        // deletion date, counted from this day so that it falls after the registration.
        const QDate registered = today.addDays(-draw.between(0, 2200));
        v[cRegistered] = registered.toString(Qt::ISODate);
        if (draw.between(0, 19) == 0)
            v[cDeleted] = registered.addDays(draw.between(1, 300)).toString(Qt::ISODate);
        v[cSize] = draw.pick(sizes);
        v[cBuilt] = QString::number(draw.between(1980, 2023));
        v[cNature] = nature;
        visit(v);
    }
}

// Fills `house` of the SQLite file with `rows` listings through one prepared INSERT in one
// transaction.
void fillSqlite(const QString &conn, int rows)
{
    const data::db::Connection db = data::db::connect(conn);
    const data::db::Connection &pragma = db;
    // Without waiting for the disk a crash could spoil the file, which costs little here because
    // it can be generated again. The setting belongs to this connection and ends with it.
    execOrThrow(pragma, QStringLiteral("PRAGMA synchronous=OFF"));
    // A negative size counts in KiB instead of pages: 262144 KiB are 256 MiB.
    execOrThrow(pragma, QStringLiteral("PRAGMA cache_size=-262144"));
    // The big insert skips the WAL where the engine lets the journal mode change; otherwise it
    // goes through the WAL, only slower.
    bool walOff = true;
    // SQLite does not leave or enter WAL mode inside a transaction, so this stands before BEGIN
    // and the way back after COMMIT.
    try {
        data::db::execute(db, QStringLiteral("PRAGMA journal_mode=DELETE"), {});
    } catch (const common::DataError &) {
        // Remembered so that the end of the function does not switch back a mode that was not
        // changed.
        walOff = false;
    }

    // The three lists are filled in one loop and share their index: position k is the column name,
    // its placeholder and the type its value is bound with.
    QStringList names, marks;
    QList<data::schema::Type> types;
    for (const data::schema::Column *c : generatedColumns()) {
        names << data::db::quoteIdentifier(c->name);
        marks << QStringLiteral("?");
        types << c->type;
    }
    // Dropping the indexes, the inserts and building the indexes again are one transaction, so a
    // failure part way does not leave a committed table without its indexes.
    execOrThrow(db, QStringLiteral("BEGIN"));
    // The secondary indexes are built once at the end, which is quicker than keeping them up to date.
    QStringList indexes;
    // Indexes that SQLite makes itself for a key or a UNIQUE constraint have no SQL text and
    // cannot be dropped, so the last condition leaves them out.
    data::db::Rows found = execOrThrow(pragma, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'house' "
                                                              "AND sql IS NOT NULL"));
    // The names are gathered first and dropped after the loop, because SQLite refuses to drop an
    // index while a query is still reading.
    QStringList dropped;
    while (found.next()) {
        dropped << found.value(0).toString();
        indexes << found.value(1).toString();
    }
    for (const QString &name : dropped)
        execOrThrow(pragma, QStringLiteral("DROP INDEX %1").arg(data::db::quoteIdentifier(name)));

    {
        // The block ends the life of the prepared statement before the indexes are built and the
        // transaction is committed.
        data::db::Statement insert(db, QStringLiteral("INSERT INTO \"house\" (%1) VALUES (%2)").arg(names.join(u", "), marks.join(u", ")));
        // Null values are bound as well, so each execution sets every placeholder and none keeps
        // the value of the row before.
        generateListings(rows, [&](const QVariantList &v) {
            for (int k = 0; k < v.size(); ++k)
                insert.bind(k, types[k], v[k]);
            insert.exec();
        });
    }
    // These are the CREATE INDEX texts SQLite had stored, run again unchanged, so the indexes
    // match the schema without being spelled out here.
    for (const QString &sql : indexes)
        execOrThrow(pragma, sql);
    execOrThrow(db, QStringLiteral("COMMIT"));
    // The mode is stored in the file, so whoever opens it next, the benchmark or the shell, finds
    // it in WAL mode.
    if (walOff)
        execOrThrow(pragma, QStringLiteral("PRAGMA journal_mode=WAL"));
}

} // namespace

// Runs in the child: 0 generated, 3 reused, 1 failed. A file in the cache directory (`cached`)
// that does not open as this program's database, or holds another number of listings, is made
// again; a file named with --keep is the caller's and only reused.
int prepareDatabase(const QString &file, int rows, bool keep, bool cached)
{
    // `file` must be the one runOnListings put into AGENCYDB, since initialize and fillSqlite are
    // not handed a path.
    try {
        if (QFileInfo::exists(file)) {
            bool failed = false;
            // A file the caller named is left as it is when it cannot be used: the run stops with
            // a message instead of making it again.
            if (!cached) {
                if (const QString why = bench::whyNotUsable(QStringLiteral("bench-check")); !why.isEmpty()) {
                    say(QStringLiteral("cannot use %1: %2").arg(file, why));
                    return 1;
                }
            } else if (!bench::keptFileUsable(file, QStringLiteral("bench-check"), &failed)) {
                // Without `failed`, an unusable cached file is no error. It may be gone by now,
                // which is why its existence is tested again below before its listings are
                // counted.
                if (failed)
                    return 1;
            }
            if (QFileInfo::exists(file)) {
                const qint64 have = houseRows(QStringLiteral("bench-check"));
                // The count is all that was needed. The connection is closed here so that the file
                // is not held open while it is removed, or when the child ends.
                data::db::disconnectAll();
                if (keep && have == rows) {
                    say(QStringLiteral("reusing %1: it holds %2 listings").arg(file).arg(rows));
                    return 3;
                }
                // Same rule as above: another number of listings in the caller's own file ends the
                // run, and only a file of the cache goes on to be removed.
                if (!cached) {
                    say(QStringLiteral("%1 exists and holds %2 listings, not %3; remove it or name another file")
                            .arg(file).arg(have).arg(rows));
                    return 1;
                }
                say(QStringLiteral("making %1 again: it holds %2 listings, not %3").arg(file).arg(have).arg(rows));
                if (!bench::removeSqliteFile(file)) {
                    say(QStringLiteral("cannot remove %1").arg(file));
                    return 1;
                }
            }
        }
        QElapsedTimer t;
        t.start();
        // Has to come before the fill, which looks up the indexes of `house` and inserts into it.
        data::setup::initialize(QStringLiteral("a"), QStringLiteral("u"));
        fillSqlite(QStringLiteral("bench-generate"), rows);
        // SQLite moves the WAL into the main file when the last connection closes, so the size
        // reported below covers all the data.
        data::db::disconnectAll();
        say(QStringLiteral("generated %1 listings in %2 s (%3, %4 MB; not measured)")
                .arg(rows).arg(t.elapsed() / 1000.0, 0, 'f', 1).arg(file)
                .arg(QFileInfo(file).size() / 1048576.0, 0, 'f', 0));
        return 0;
    } catch (const common::DataError &e) {
        say(QStringLiteral("generation failed: %1").arg(e.message()));
        data::db::disconnectAll();
        return 1;
    }
}

namespace {

// --- the server -------------------------------------------------------------------------------

// The URL of database `name` on the server `admin` names.
QString onServer(const QString &admin, const QString &name)
{
    // Host, port and user stay as they are in the admin URL; only the path changes, and the query
    // part is dropped, so parameters given there do not carry over.
    QUrl url(admin);
    url.setPath(QLatin1Char('/') + name);
    url.setQuery(QString());
    return url.toString();
}

// psql running one command on `url`; its standard output, or an error in `*error`.
QString psql(const QString &url, const QString &command, QString *error)
{
    // `*error` is written on failure and not cleared on success, so callers pass an empty string
    // and test it afterwards. An empty result alone does not mean failure.
    QProcess p;
    // No start-up file, no alignment and no headings: a count comes back as a bare "1", which
    // prepareServer compares as text.
    p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                                     QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), url,
                                     QStringLiteral("-c"), command});
    if (!p.waitForStarted()) {
        *error = QStringLiteral("psql could not be started: %1").arg(p.errorString());
        return {};
    }
    // No time limit, because dropping a large database can take longer than Qt's default wait.
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("psql failed: %1").arg(QString::fromUtf8(p.readAllStandardError()).trimmed());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A generated value as a field of a CSV line for psql's \copy: nothing for null, text quoted.
void addCsvField(QByteArray &line, const QVariant &v)
{
    // In CSV mode PostgreSQL reads an empty unquoted field as null and a quoted empty one as an
    // empty text, so writing nothing here and quoting every text below keeps the two apart.
    if (!v.isValid() || v.isNull())
        return;
    switch (v.typeId()) {
    case QMetaType::QString: {
        QByteArray text = v.toString().toUtf8();
        line += '"';
        // A quote inside the text is doubled, as CSV asks: a"b is sent as "a""b". Commas and line
        // breaks need nothing more than the outer quotes.
        line += text.replace('"', "\"\"");
        line += '"';
        break;
    }
    // Fifteen significant digits give back the short decimals the generator made: 66.7 is written
    // as 66.7, not as a long binary expansion.
    case QMetaType::Double: line += QByteArray::number(v.toDouble(), 'g', 15); break;
    default: line += v.toString().toUtf8(); break;
    }
}

// Fills `house` of the server database with `rows` listings: the same generated rows as the
// SQLite file, sent as CSV through psql's \copy, the secondary indexes built at the end; then the
// table is vacuumed and analysed, as a server's autovacuum would have done with a table that
// grew over time.
void fillServer(const QString &conn, const QString &url, int rows)
{
    const data::db::Connection db = data::db::connect(conn);
    const data::db::Connection &q = db;
    // An index that backs a constraint carries the constraint's name, and PostgreSQL refuses to
    // drop it on its own, so those are left out.
    data::db::Rows found = execOrThrow(q, QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema() "
                                                         "AND tablename = 'house' AND indexname NOT IN "
                                                         "(SELECT conname FROM pg_constraint WHERE conrelid = 'house'::regclass)"));
    QStringList dropped, indexes;
    while (found.next()) {
        dropped << found.value(0).toString();
        indexes << found.value(1).toString();
    }
    // There is no BEGIN around this, unlike in fillSqlite: psql loads the rows over a connection
    // of its own, and would wait for the table's lock as long as a transaction here held it.
    for (const QString &name : dropped)
        execOrThrow(q, QStringLiteral("DROP INDEX %1").arg(data::db::quoteIdentifier(name)));

    QStringList names;
    for (const data::schema::Column *c : generatedColumns())
        names << data::db::quoteIdentifier(c->name);
    QProcess copy;
    // What psql complains about goes straight to this process's error output, so the exception
    // below needs to give only the exit code.
    copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copy.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                        QStringLiteral("-d"), url, QStringLiteral("-c"),
                                        QStringLiteral("\\copy house (%1) from stdin with (format csv)").arg(names.join(u", "))});
    if (!copy.waitForStarted())
        throw common::DataError(QStringLiteral("psql could not be started: %1").arg(copy.errorString()));
    QByteArray chunk;
    // Waits until psql has taken the whole chunk, which keeps the unsent data near one chunk
    // however many rows there are. If psql has died the loop ends, and the exit code checked below
    // reports it.
    auto send = [&] {
        copy.write(chunk);
        while (copy.bytesToWrite() > 0 && copy.state() == QProcess::Running)
            copy.waitForBytesWritten(-1);
        chunk.clear();
    };
    generateListings(rows, [&](const QVariantList &v) {
        for (int k = 0; k < v.size(); ++k) {
            if (k)
                chunk += ',';
            addCsvField(chunk, v[k]);
        }
        chunk += '\n';
        // 1 << 20 bytes are 1 MiB. The test comes after a complete row, so a chunk exceeds that by
        // less than one line and does not cut a row in two.
        if (chunk.size() > (1 << 20))
            send();
    });
    // The last rows, which did not fill a chunk.
    send();
    // The end of input is what ends the copy; without it psql would wait for more rows and the
    // wait below, which has no limit, would not return.
    copy.closeWriteChannel();
    copy.waitForFinished(-1);
    if (copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0)
        throw common::DataError(QStringLiteral("psql \\copy into house failed (exit %1)").arg(copy.exitCode()));
    for (const QString &sql : indexes)
        execOrThrow(q, sql);
    // PostgreSQL does not run VACUUM inside a transaction, one more reason why this function opens
    // none.
    execOrThrow(q, QStringLiteral("VACUUM ANALYZE \"house\""));
}

// Runs in the child, like prepareDatabase: the database `name` on the server, kept there between
// runs. One that does not open as this program's database or holds another number of listings
// is dropped and made again.
int prepareServer(const QString &admin, const QString &name, int rows)
{
    const QString url = onServer(admin, name);
    qputenv("AGENCYDB", url.toLocal8Bit());
    try {
        QString error;
        // Asked on the admin database, as the one looked for may not exist. The name goes into the
        // SQL as it stands; here it is a fixed prefix and a number.
        const QString exists = psql(admin, QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1'").arg(name), &error);
        if (!error.isEmpty()) {
            say(error);
            return 1;
        }
        if (exists == QLatin1String("1")) {
            const QString why = bench::whyNotUsable(QStringLiteral("bench-check"));
            // A database that cannot be used is not counted; -1 cannot equal a requested number,
            // which is at least 1.
            const qint64 have = why.isEmpty() ? houseRows(QStringLiteral("bench-check")) : -1;
            // Our own checking connection is closed before the database may be dropped, and
            // initialize starts with none left over.
            data::db::disconnectAll();
            if (why.isEmpty() && have == rows) {
                say(QStringLiteral("reusing database %1 on the server: it holds %2 listings").arg(name).arg(rows));
                return 3;
            }
            say(QStringLiteral("making database %1 on the server again: %2")
                    .arg(name, why.isEmpty() ? QStringLiteral("it holds %1 listings, not %2").arg(have).arg(rows) : why));
            // Goes through the admin database because a session cannot drop the database it is
            // connected to. FORCE ends other sessions that would otherwise block the drop.
            psql(admin, QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name), &error);
            if (!error.isEmpty()) {
                say(error);
                return 1;
            }
        }
        QElapsedTimer t;
        t.start();
        // Nothing here issues a CREATE DATABASE: on a first run, or after the drop, making the
        // database is left to this call.
        data::setup::initialize(QStringLiteral("a"), QStringLiteral("u"));
        data::db::disconnectAll();
        fillServer(QStringLiteral("bench-generate"), url, rows);
        data::db::disconnectAll();
        say(QStringLiteral("generated %1 listings in %2 s (database %3 on the server, kept for later runs; not measured)")
                .arg(rows).arg(t.elapsed() / 1000.0, 0, 'f', 1).arg(name));
        return 0;
    } catch (const common::DataError &e) {
        say(QStringLiteral("generation failed: %1").arg(e.message()));
        data::db::disconnectAll();
        return 1;
    }
}

// Returns 0 like each return of runOnListings: that a benchmark could not run is told in the text,
// not in the exit status.
int usage(const char *program)
{
    say(QStringLiteral("usage: %1 [--rows N] [--keep FILE]").arg(QString::fromLatin1(program)));
    return 0;
}

} // namespace

// Reads the options, picks the server or a file as the target, names it in AGENCYDB, lets a child
// process fill it and then runs `measure` here, so the memory spent on generating does not count
// in the peak measured later.
int runOnListings(int argc, char **argv, const char *program, const std::function<int(const Target &, int rows)> &measure)
{
    int rows = 1000000;
    QString keep;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // An option given last, without its value, fails the i + 1 test and ends in the usage
        // text.
        if (a == QLatin1String("--rows") && i + 1 < argc) {
            bool ok = false;
            rows = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            if (!ok || rows < 1)
                return usage(program);
        } else if (a == QLatin1String("--keep") && i + 1 < argc) {
            // Made absolute, so the path means the same file whatever the working directory is
            // later.
            keep = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        } else {
            return usage(program);
        }
    }

    Target target;
    const QString admin = bench::server();
    // Removes itself with its contents when this function returns, so it has to live here, beyond
    // the measuring.
    QTemporaryDir dir;
    bool cached = false;
    if (!admin.isEmpty()) {
        // A database of the server's own, kept there between runs as the cache keeps the file.
        target.server = true;
        // The row count is part of the name, so runs of different sizes keep separate databases
        // and do not remake each other's. The cached file is named the same way.
        target.name = QStringLiteral("agency_bench_view_%1").arg(rows);
        target.url = onServer(admin, target.name);
        qputenv("AGENCYDB", target.url.toLocal8Bit());
    } else {
        // From here on an empty `keep` means a file in the temporary directory, made for this run
        // alone; the directory's validity matters only in that case.
        keep = bench::keptFile(keep, QStringLiteral("listing-view-%1.sqlite3").arg(rows), &cached);
        if (keep.isEmpty() && !dir.isValid()) {
            say(QStringLiteral("cannot create a temporary directory"));
            return 0;
        }
        target.file = keep.isEmpty() ? dir.filePath(QStringLiteral("listings.sqlite3")) : keep;
        qputenv("AGENCYDB", (QStringLiteral("sqlite:") + target.file).toLocal8Bit());
    }

    // Generation in a child, before this process has opened the database.
    if (!bench::prepareInChild(argc, argv, [&] {
            return target.server ? prepareServer(admin, target.name, rows) : prepareDatabase(target.file, rows, !keep.isEmpty(), cached);
        }))
        return 0;

    QCoreApplication app(argc, argv);
    try {
        measure(target, rows);
    } catch (const common::DataError &e) {
        say(QStringLiteral("benchmark failed: %1").arg(e.message()));
        data::db::disconnectAll();
    }
    // This only tells the user; the removal itself happens when `dir` goes out of scope.
    if (!target.server && keep.isEmpty())
        say(QStringLiteral("removing %1").arg(dir.path()));
    return 0;
}

// --- the shell --------------------------------------------------------------------------------

QStringList readingSettings(const QString &connection)
{
    QStringList settings;
    for (const char *name : {"cache_size", "mmap_size", "temp_store"})
        if (data::db::Rows pragma = execOrThrow(data::db::connect(connection), QStringLiteral("PRAGMA %1").arg(QLatin1String(name))); pragma.next())
            settings << QStringLiteral("PRAGMA %1=%2").arg(QLatin1String(name), pragma.value(0).toString());
    return settings;
}

// Returns the milliseconds of one run of each step, with 0 for a step without statements, or an
// empty list when the shell's readings cannot be used. `sql` and `repeat` must hold `steps`
// entries each.
std::vector<double> shellPass(const QString &file, const QStringList &settings, const QStringList *sql, const int *repeat,
                              int steps, QString *error)
{
    // Puts a step's statements, as often as asked, on one line of input: A and B twice become "A;
    // B; A; B;".
    auto line = [&](int s, int times) {
        QStringList parts;
        for (int i = 0; i < times; ++i)
            for (const QString &stmt : sql[s])
                parts << stmt + u';';
        return parts.join(u' ') + u'\n';
    };
    QString script;
    for (const QString &setting : settings) // the connection's own, so that both read alike
        script += setting + QStringLiteral(";\n");
    // The settings stand before the timer is switched on, so they add no readings to those counted
    // below.
    script += QStringLiteral(".timer on\n.output /dev/null\n");
    int lines = 0;
    // All steps run untimed first and then all again timed. With three steps that have statements
    // this makes six lines: readings 0 to 2 are the warm-up, 3 to 5 the ones used.
    for (int times : {0, 1}) // the untimed line of each step, then the timed one
        for (int s = 0; s < steps; ++s)
            if (!sql[s].isEmpty()) {
                script += line(s, times == 0 ? 1 : repeat[s]);
                ++lines;
            }

    const std::vector<double> readings = shellTimings(file, script, lines, error);
    // Readings are matched to steps by position alone, so with one missing or one too many none of
    // them could be assigned.
    if (readings.size() != size_t(lines))
        return {};
    std::vector<double> ms(size_t(steps), 0);
    size_t k = size_t(lines / 2); // the timed lines
    // Skips the same steps as the loop that wrote the script, so k stays in line with the
    // readings. A reading of 200 ms for 40 repeats gives 5 ms.
    for (int s = 0; s < steps; ++s)
        if (!sql[s].isEmpty())
            ms[size_t(s)] = readings[k++] / repeat[s];
    return ms;
}

namespace {

// A tool's version: the word `field` (from 0) of what `program argument` prints.
QString toolVersion(const QString &program, const QString &argument, int field)
{
    // The output is cut at single spaces: psql answers "psql (PostgreSQL) 15.5", so its version is
    // word 2, while the sqlite3 shell begins with the number, word 0.
    QProcess p;
    p.start(program, {argument});
    // A program that is not installed or does not end in Qt's default time gives "?", so the
    // report still appears.
    if (!p.waitForFinished())
        return QStringLiteral("?");
    return QString::fromUtf8(p.readAllStandardOutput()).section(u' ', field, field).trimmed();
}

} // namespace

// A statement with a long select list shortened for the report.
QString shortened(const QString &sql)
{
    // Matches a list of at least two columns whose first is a quoted name. The second group is
    // greedy and runs to the last " FROM " in the statement.
    static const QRegularExpression list(QStringLiteral("^SELECT (\"[^\"]+\"), (.*) FROM "));
    const auto m = list.match(sql);
    if (!m.hasMatch())
        return sql;
    // One more than the commas: SELECT "a", "b", "c", "d" FROM "t" is shown as SELECT "a", <3
    // columns> FROM "t".
    const qsizetype columns = m.captured(2).count(u',') + 1;
    return QStringLiteral("SELECT %1, <%2 columns> FROM ").arg(m.captured(1)).arg(columns) + sql.mid(m.capturedEnd());
}

// --- the steps against the tool ---------------------------------------------------------------

namespace {

constexpr int kRepetitions = 10;
// Compared with the peak of this whole process, not of a single step.
constexpr double kMemoryTargetMb = 150.0;

struct Pass {
    std::vector<double> ms;
    int rows = 0;
};

// One pass of all steps on a fresh data set; with a trace, `sql` collects each step's statements.
Pass runPass(const Steps &steps, StatementTrace *trace, QStringList *sql)
{
    // steps.pass calls back with a step's index and its work. Only that work is timed, so whatever
    // the pass does between steps, such as preparing the next one, stays out of the figures.
    Pass p;
    p.ms.assign(size_t(steps.names.size()), 0);
    QElapsedTimer t;
    p.rows = steps.pass([&](int s, const std::function<void()> &work) {
        // The trace is set before the clock starts and ended after it is read. Writing the
        // statements down still slows the work itself, so the times of a traced pass are not used
        // for the comparison.
        if (trace)
            trace->record(&sql[s]);
        t.start();
        work();
        p.ms[size_t(s)] = t.nsecsElapsed() / 1e6;
        if (trace)
            trace->record(nullptr);
    });
    return p;
}

} // namespace

int compareSteps(const Steps &steps, const Target &target, int rows)
{
    const int count = int(steps.names.size());
    // The steps have to use the connection of this name, because the trace listens on no other.
    const QString connection = QStringLiteral("house");
    const double *ratioTarget = target.server ? steps.serverRatioTarget : steps.ratioTarget;
    const QString tool = target.server ? QStringLiteral("psql") : QStringLiteral("sqlite3");

    // The statements of each step, recorded during the untimed warm-up pass.
    std::vector<QStringList> sql(static_cast<size_t>(count));
    StatementTrace trace(connection);
    const Pass warm = runPass(steps, &trace, sql.data());
    // Refers into `trace`, which lives to the end of the function, so it can still be printed
    // after the connections are closed.
    const QString &libVersion = trace.libVersion();
    // A different count is only noted: the comparison still holds, as both sides read the same
    // table.
    if (warm.rows != rows)
        say(QStringLiteral("note: the table holds %1 listings, not %2").arg(warm.rows).arg(rows));
    const QStringList settings = target.server ? QStringList() : readingSettings(connection);

    // The repetitions alternate between ours and the tool's, so that both meet the machine in the
    // same state: a step of ours runs once in well under a millisecond, and a machine that others
    // share is slower for a while now and then. The shell repeats each step on one line long
    // enough for its timer, as often as our first repetition says.
    const double infinity = std::numeric_limits<double>::infinity();
    // Infinity lets the first reading win the minimum. An emptied `toolMs` also serves as the mark
    // that there are no figures from the tool, and is tested as such from here to the end.
    std::vector<double> best(size_t(count), infinity), toolMs(size_t(count), infinity), psqlTimerMs(size_t(count), infinity);
    std::vector<int> repeat(size_t(count), 1);
    QString toolError;
    bool psqlTimed = false; // psql's own \timing read besides
    for (int r = 0; r < kRepetitions; ++r) {
        runPass(steps, nullptr, nullptr); // untimed, as the tool's first line is: back from waiting for it
        const Pass p = runPass(steps, nullptr, nullptr);
        for (int s = 0; s < count; ++s)
            best[size_t(s)] = std::min(best[size_t(s)], p.ms[size_t(s)]);
        // Once the tool has failed it is not tried again, while our own passes go on to the full
        // number of repetitions.
        if (toolMs.empty())
            continue;
        // Set in the first repetition and kept, so all readings of a step come from lines of the
        // same length and the report can name one number. On the server it stays 1.
        if (r == 0 && !target.server)
            for (int s = 0; s < count; ++s)
                repeat[size_t(s)] = shellRepeats(p.ms[size_t(s)], 2000);
        std::vector<double> timer;
        const std::vector<double> ms = target.server ? steps.psqlPass(target.url, sql.data(), &toolError, &timer)
                                                     : shellPass(target.file, settings, sql.data(), repeat.data(), count, &toolError);
        // One failed pass also discards the tool's earlier readings, so the report does not mix
        // figures from fewer repetitions with ours.
        if (ms.empty()) {
            toolMs.clear();
            continue;
        }
        psqlTimed = psqlTimed || !timer.empty();
        for (int s = 0; s < count; ++s) {
            toolMs[size_t(s)] = std::min(toolMs[size_t(s)], ms[size_t(s)]);
            if (!timer.empty())
                psqlTimerMs[size_t(s)] = std::min(psqlTimerMs[size_t(s)], timer[size_t(s)]);
        }
    }
    // The measuring is over. The peak read next is a high-water mark, so closing the connections
    // does not lower it.
    data::db::disconnectAll();

    rusage usage{};
    // RUSAGE_SELF leaves out child processes, so neither the generation nor the shell or psql
    // counts towards our peak.
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = usage.ru_maxrss / 1024.0; // kilobytes on Linux

    say(QString());
    if (target.server) {
        say(QStringLiteral("listings: %1   server database: %2").arg(warm.rows).arg(target.name));
        say(QStringLiteral("PostgreSQL server %1, psql %2 on the same server").arg(libVersion, toolVersion(QStringLiteral("psql"), QStringLiteral("--version"), 2)));
        say(QStringLiteral("warm-up: one untimed pass of every step ran first on both sides, so the server's buffers hold the pages."));
        say(QStringLiteral("timing:  best of %1, ours and psql's in turn. Ours: an untimed pass, then each step once, on a\n"
                           "         fresh DataSet. psql: a process per repetition, an untimed pass of the statements, then the timed\n"
                           "         one: %2")
                .arg(kRepetitions).arg(steps.psqlTiming));
    } else {
        say(QStringLiteral("listings: %1   file: %2").arg(warm.rows).arg(target.file));
        say(QStringLiteral("SQLite library %1, sqlite3 shell %2; the shell reads with the connection's %3")
                .arg(libVersion, toolVersion(QStringLiteral("sqlite3"), QStringLiteral("-version"), 0), settings.join(u", ")));
        say(QStringLiteral("warm-up: one untimed pass of every step ran first on both sides, so the OS page cache holds the file."));
        say(QStringLiteral("timing:  best of %1, ours and the shell's in turn. Ours: an untimed pass, then each step once, on a\n"
                           "         fresh DataSet. sqlite3: a process per repetition, an untimed line of each step, then the timed one;\n"
                           "         its timer shows whole ms, so a step's statements run back to back on one input line\n"
                           "         (repeats below) and the line's time is divided by the repeats.")
                .arg(kRepetitions));
    }
    if (!toolError.isEmpty())
        say(toolError);
    say(QString());
    // QString::arg aligns to the left for a negative width and to the right for a positive one, so
    // names start and figures end in line.
    const int width = -steps.nameWidth;
    say(QStringLiteral("%1 %2 %3 %4  %5  %6")
            .arg(QStringLiteral("step"), width)
            .arg(QStringLiteral("ours ms"), 10)
            .arg(tool + QStringLiteral(" ms"), 11)
            .arg(QStringLiteral("ratio"), 7)
            .arg(QStringLiteral("target"), -9)
            .arg(QStringLiteral("result")));
    QStringList over;
    for (int s = 0; s < count; ++s) {
        QString toolText = QStringLiteral("—"), ratio = QStringLiteral("—"), result;
        if (toolMs.empty()) {
            result = QStringLiteral("n/a");
        } else if (sql[size_t(s)].isEmpty()) {
            // Tested before the division below: a step without statements has 0 as the shell's
            // time.
            result = QStringLiteral("OK (no SQL: rows served from the data set's pages)");
        } else {
            // Judged unrounded: 1.004 against a target of 1.0 is OVER although the table prints
            // 1.00.
            const double rt = best[size_t(s)] / toolMs[size_t(s)];
            toolText = QString::number(toolMs[size_t(s)], 'f', 3);
            ratio = QString::number(rt, 'f', 2);
            result = rt <= ratioTarget[s] ? QStringLiteral("OK") : QStringLiteral("OVER");
            if (rt > ratioTarget[s])
                over << steps.names[s];
        }
        say(QStringLiteral("%1 %2 %3 %4  %5  %6")
                .arg(steps.names[s], width)
                .arg(QString::number(best[size_t(s)], 'f', 3), 10)
                .arg(toolText, 11)
                .arg(ratio, 7)
                .arg(QStringLiteral("≤ %1").arg(ratioTarget[s], 0, 'f', 1), -9)
                .arg(result));
    }
    // The limit itself is already too much: 153600 kilobytes are 150.0 MB and count as OVER.
    const bool memoryOk = peakMb < kMemoryTargetMb;
    if (!memoryOk)
        over << QStringLiteral("peak memory");
    say(QStringLiteral("%1 %2 %3 %4  %5  %6")
            .arg(QStringLiteral("peak memory"), width)
            .arg(QStringLiteral("%1 MB").arg(peakMb, 0, 'f', 1), 10)
            .arg(QString(), 11)
            .arg(QString(), 7)
            .arg(QStringLiteral("< %1 MB").arg(kMemoryTargetMb, 0, 'f', 0), -9)
            .arg(memoryOk ? QStringLiteral("OK") : QStringLiteral("OVER")));

    // Without a reading from psql's timer these values would still be infinity, so the line is
    // left out.
    if (target.server && !toolMs.empty() && psqlTimed) {
        // psql's own timer, which leaves out the printing, for comparison: not the figure judged.
        QStringList own;
        for (int s = 0; s < count; ++s)
            if (!sql[size_t(s)].isEmpty())
                own << QStringLiteral("%1 %2 ms (ours %3x)").arg(steps.names[s])
                           .arg(psqlTimerMs[size_t(s)], 0, 'f', 3).arg(best[size_t(s)] / psqlTimerMs[size_t(s)], 0, 'f', 2);
        say(QStringLiteral("psql's own \\timing (no printing): ") + own.join(QStringLiteral(", ")));
    }
    say(QString());
    say(QStringLiteral("statements per step (recorded during the warm-up; %1 ran them %2):")
            .arg(tool, toolMs.empty() ? QStringLiteral("not") : QStringLiteral("as listed")));
    // Lists what was really compared, so a reader can run the same statements by hand; the repeats
    // explain how the shell's time was divided.
    for (int s = 0; s < count; ++s) {
        QString how = QStringLiteral(":");
        if (sql[size_t(s)].isEmpty())
            how = QStringLiteral(": none");
        else if (!target.server)
            how = QStringLiteral(" (shell line repeats %1x):").arg(repeat[size_t(s)]);
        say(QStringLiteral("  %1%2").arg(steps.names[s], how));
        for (const QString &stmt : sql[size_t(s)])
            say(QStringLiteral("      ") + shortened(stmt));
    }
    say(QString());
    say(over.isEmpty() ? QStringLiteral("all within target") : QStringLiteral("over target: ") + over.join(u", "));

    const QString note = target.server ? QStringLiteral("psql, same statements") : QStringLiteral("sqlite3 shell, same statements");
    // The result lines repeat the choice made in the table, in the same order: no tool, no SQL,
    // then a ratio. A change to one needs the same change in the other.
    for (int s = 0; s < count; ++s) {
        const QString name = QStringLiteral("%1 %2").arg(steps.prefix, steps.names[s]);
        if (toolMs.empty())
            bench::skipped(name, toolError.isEmpty() ? QStringLiteral("no %1 comparison").arg(tool) : toolError);
        else if (sql[size_t(s)].isEmpty())
            bench::line(name, best[size_t(s)], NAN, QStringLiteral("ms"), QStringLiteral("-"),
                        QStringLiteral("no SQL: rows served from the data set's pages, nothing to compare"));
        else
            bench::ratio(name, best[size_t(s)], toolMs[size_t(s)], ratioTarget[s], note);
    }
    bench::limit(QStringLiteral("%1 peak memory").arg(steps.prefix), peakMb, QStringLiteral("MB"), kMemoryTargetMb);
    // A step over its target does not change the return value; the verdict is in the lines written
    // above.
    return 0;
}

} // namespace bench::viewlistings
