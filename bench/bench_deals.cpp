// How fast the deal panel's queries open and show their first screen, and how fast one deal is
// recorded, next to the sqlite3 shell running the same statements on the same file.
//
//   bench_deals [--listings N] [--deals N] [--keep FILE]
//
// Without --keep, AGENCY_BENCH_CACHE names a directory to keep the generated file in (each run
// records a few more deals in it); a kept file that does not open as this program's database
// (tables of an older version, say) is made again.
//
// The database (default 1,000,000 listings, 100,000 deals) is generated in a child process with
// set-based SQL, so the measuring process starts clean and its peak memory is its own; the file is
// then written out and read once through, so that the first run meets it as the later ones. Steps,
// best of five:
//   the six deal queries and "所有记录": the query (or the deal table) opened through the data
//     module's data set as the panel opens it, then the first screen of the deal grid (40 rows,
//     every column as text). The shell runs the statement's count and its first 40 rows.
//   recording one deal: deals::recordDeal through the module's data sets (contract, deal copy,
//     statistics, all in one transaction, then the deal table reopened on its last row). The
//     shell runs the same inserts and updates in one transaction.
// It always exits 0: it reports, it does not judge.

#include "common/dataerror.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/setup.h"
#include "deals/dealrecording.h"

#include "benchcache.h"
#include "benchline.h"
#include "benchtools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

using bench::kScreenRows;
using bench::readScreen;
using bench::say;

constexpr int kRepetitions = 5;
constexpr double kRatioTarget = 2.0;
constexpr double kMemoryTargetMb = 150.0;

data::db::Rows exec(const data::db::Connection &db, const QString &sql)
{
    return data::db::execute(db, sql, {});
}

// --- generation (in the child) ------------------------------------------------------------------

// Listings and deals by recursive statements: varied enough for the indexes to matter, quick
// to make. A tenth of the listings are sold, on days spread over 2002 to 2024.
void generate(int listings, int deals)
{
    data::setup::initialize(QStringLiteral("a"), QStringLiteral("u"));
    const data::db::Connection q = data::db::connect(QStringLiteral("bench-generate"));
    exec(q, QStringLiteral("PRAGMA synchronous=OFF"));
    exec(q, QStringLiteral("BEGIN"));
    exec(q, QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO house (\"地区\", \"地点\", \"位置\", \"建筑面积\", \"使用面积\", \"层次\", \"楼高\", \"交易类型\", \"房屋用途\", "
        "\"房屋类型\", \"房屋性质\", \"备注说明\", \"联系人\", \"联系电话\", \"email\", \"朝向\", \"房型室\", \"房型厅\", \"房型卫\", "
        "\"房型\", \"月租金\", \"销售价\", \"水\", \"电\", \"煤气\", \"闭路电视\", \"封阳台\", \"车库\", \"电话\", \"热水器\", \"空调\", "
        "\"彩电\", \"冰箱\", \"洗衣机\", \"家具\", \"详情\", \"登记日期\", \"推荐中介\", \"套型\", \"建筑年份\", \"数据性质\") "
        "SELECT '城' || (i % 9) || '区', '新村' || (i % 97), (i % 40) || '幢' || (i % 6) || '单元', 40 + i % 160, 30 + i % 120, "
        "1 + i % 18, 18, CASE WHEN i % 10 < 6 THEN '买卖' ELSE '租赁' END, '居住用房', '二手房', '商品房', '交通便利，采光好', "
        "'王先生', '0571-8' || (1000000 + i % 8999999), 'owner' || i || '@example.com', '南', 1 + i % 4, 1 + i % 2, 1, "
        "(1 + i % 4) || (1 + i % 2) || '1', CASE WHEN i % 10 < 6 THEN NULL ELSE 800 + i % 40 * 50 END, "
        "CASE WHEN i % 10 < 6 THEN 30 + i % 300 ELSE NULL END, 1, 1, i % 2, 1, 0, i % 3 = 0, 1, 1, i % 2, 1, 1, 0, 0, "
        "'简单装修', date('2004-01-01', '+' || (i % 3000) || ' days'), 0, '中套', '1998', CAST(i % 3 AS TEXT) FROM n").arg(listings));
    exec(q, QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO bargain (\"中介编号\", \"成交日期\", \"地区\", \"地点\", \"位置\", \"建筑面积\", \"使用面积\", \"层次\", \"楼高\", "
        "\"交易类型\", \"房屋用途\", \"房屋类型\", \"房屋性质\", \"备注说明\", \"联系人\", \"联系电话\", \"Email\", \"朝向\", \"房型室\", "
        "\"房型厅\", \"房型卫\", \"房型\", \"月租金\", \"销售价\", \"水\", \"电\", \"煤气\", \"闭路电视\", \"封阳台\", \"车库\", \"电话\", "
        "\"热水器\", \"空调\", \"彩电\", \"冰箱\", \"洗衣机\", \"家具\", \"详情\", \"登记日期\", \"推荐中介\", \"套型\", \"建筑年份\", "
        "\"数据性质\", \"买方姓名\") "
        "SELECT CAST(h.\"中介编号\" AS TEXT), date('2002-01-01', '+' || (n.i * 8423 % 8400) || ' days'), h.\"地区\", h.\"地点\", "
        "h.\"位置\", h.\"建筑面积\", h.\"使用面积\", h.\"层次\", h.\"楼高\", h.\"交易类型\", h.\"房屋用途\", h.\"房屋类型\", "
        "h.\"房屋性质\", h.\"备注说明\", h.\"联系人\", h.\"联系电话\", h.email, h.\"朝向\", h.\"房型室\", h.\"房型厅\", h.\"房型卫\", "
        "h.\"房型\", h.\"月租金\", h.\"销售价\", h.\"水\", h.\"电\", h.\"煤气\", h.\"闭路电视\", h.\"封阳台\", h.\"车库\", h.\"电话\", "
        "h.\"热水器\", h.\"空调\", h.\"彩电\", h.\"冰箱\", h.\"洗衣机\", h.\"家具\", h.\"详情\", h.\"登记日期\", h.\"推荐中介\", "
        "h.\"套型\", h.\"建筑年份\", h.\"数据性质\", '买主' || (n.i % 5000) "
        "FROM n JOIN house h ON h.\"中介编号\" = n.i * %2").arg(deals).arg(std::max(1, listings / std::max(1, deals))));
    exec(q, QStringLiteral("COMMIT"));
}

// Runs in the child: 0 generated, 3 reused, 1 failed. A file in the cache directory (`cached`)
// that does not open as this program's database, or holds other rows, is made again; a file
// named with --keep is the caller's and only reused.
int prepare(const QString &file, int listings, int deals, bool keep, bool cached)
{
    try {
        if (QFileInfo::exists(file) && cached) {
            bool failed = false;
            if (!bench::keptFileUsable(file, QStringLiteral("bench-check"), &failed) && failed)
                return 1;
        }
        if (QFileInfo::exists(file)) {
            if (keep) {
                data::db::Rows q = exec(data::db::connect(QStringLiteral("bench-check")),
                                        QStringLiteral("SELECT (SELECT COUNT(*) FROM house), (SELECT COUNT(*) FROM bargain)"));
                q.next();
                const qint64 haveListings = q.value(0).toLongLong(), haveDeals = q.value(1).toLongLong();
                data::db::disconnectAll();
                if (haveListings == listings && haveDeals >= deals) {
                    say(QStringLiteral("reusing %1").arg(file));
                    return 3;
                }
                if (cached) {
                    say(QStringLiteral("making %1 again: it holds %2 listings and %3 deals, not %4 and %5")
                            .arg(file).arg(haveListings).arg(haveDeals).arg(listings).arg(deals));
                    if (!bench::removeSqliteFile(file)) {
                        say(QStringLiteral("cannot remove %1").arg(file));
                        return 1;
                    }
                    return prepare(file, listings, deals, keep, cached);
                }
                say(QStringLiteral("%1 holds %2 listings and %3 deals, not %4 and %5; remove it or name another file")
                        .arg(file).arg(haveListings).arg(haveDeals).arg(listings).arg(deals));
                return 1;
            }
            say(QStringLiteral("%1 exists; remove it or name another file").arg(file));
            return 1;
        }
        QElapsedTimer t;
        t.start();
        generate(listings, deals);
        data::db::disconnectAll();
        say(QStringLiteral("generated %1 listings and %2 deals in %3 s (%4 MB; not measured)")
                .arg(listings).arg(deals).arg(t.elapsed() / 1000.0, 0, 'f', 1).arg(QFileInfo(file).size() / 1048576.0, 0, 'f', 0));
        return 0;
    } catch (const common::DataError &e) {
        say(QStringLiteral("generation failed: %1").arg(e.message()));
        data::db::disconnectAll();
        return 1;
    }
}

// The file just made (or kept from an earlier run) written out and read once through, so that the
// first run of either side neither waits for the disk to take the new pages nor reads them from it,
// as the later runs do not.
void warmFile(const QString &file)
{
    for (const char *suffix : {"", "-wal"}) {
        const int fd = ::open(QFile::encodeName(file + QLatin1String(suffix)).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        static char buffer[1 << 20];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }
}

// --- the steps ------------------------------------------------------------------------------------

struct Step {
    QString name;
    std::function<void()> ours;
    QString shell; // the same work for the sqlite3 shell, one line
};

// The shell's best time per step: each step's line repeated `repeat` times and divided back.
std::vector<double> shellTimes(const QString &file, const std::vector<Step> &steps, const std::vector<int> &repeat, QString *error)
{
    QString script = QStringLiteral(".timer on\n.output /dev/null\n");
    for (const Step &s : steps) // warm-up, not counted
        script += s.shell + u'\n';
    for (int r = 0; r < kRepetitions; ++r)
        for (size_t i = 0; i < steps.size(); ++i)
            script += steps[i].shell.repeated(repeat[i]) + u'\n';
    const size_t lines = steps.size() * (kRepetitions + 1);
    const std::vector<double> readings = bench::shellTimings(file, script, int(lines), error);
    if (readings.empty())
        return {};
    std::vector<double> best(steps.size(), std::numeric_limits<double>::infinity());
    size_t k = steps.size();
    for (int r = 0; r < kRepetitions; ++r)
        for (size_t i = 0; i < steps.size(); ++i)
            best[i] = std::min(best[i], readings[k++] / repeat[i]);
    return best;
}

QString firstScreen(const QString &select)
{
    return QStringLiteral("SELECT COUNT(*) FROM (%1); %1 LIMIT %2;").arg(select).arg(kScreenRows);
}

void measure(const QString &file, int listings)
{
    data::TDataModule2 module;
    data::DataSet *query = module.bargainquery;
    const int dealCount = module.bargaintable->recordCount();
    const int someDeal = std::max(1, dealCount / 2);
    const QString someListing = [&] {
        module.bargaintable->moveTo(someDeal - 1);
        return module.bargaintable->text(QStringLiteral("中介编号"));
    }();
    const QDate someDay = module.bargaintable->date(QStringLiteral("成交日期"));
    const QString day = someDay.toString(Qt::ISODate);

    auto dealQuery = [query](const char16_t *sql, const std::function<void()> &bind) {
        return [query, sql, bind] {
            query->setSql(QString::fromUtf16(sql));
            bind();
            query->open();
            readScreen(*query);
        };
    };
    std::vector<Step> steps = {
        {QStringLiteral("1 记录编号"),
         dealQuery(u"select * from bargain where 成交编号=:s1", [&] { query->bindInteger(QStringLiteral("s1"), someDeal); }),
         firstScreen(QStringLiteral("select * from bargain where 成交编号=%1").arg(someDeal))},
        {QStringLiteral("2 中介编号"),
         dealQuery(u"select * from bargain where  中介编号=:s1", [&] { query->bindText(QStringLiteral("s1"), someListing); }),
         firstScreen(QStringLiteral("select * from bargain where  中介编号='%1'").arg(someListing))},
        {QStringLiteral("3 买方姓名"),
         dealQuery(u"select * from bargain where 买方姓名=:s1", [&] { query->bindText(QStringLiteral("s1"), QStringLiteral("买主42")); }),
         firstScreen(QStringLiteral("select * from bargain where 买方姓名='买主42'"))},
        {QStringLiteral("4 成交日期>"),
         dealQuery(u"select * from bargain where 成交日期>:s1 order by 成交日期,成交编号", [&] { query->bindDate(QStringLiteral("s1"), someDay); }),
         firstScreen(QStringLiteral("select * from bargain where 成交日期>'%1' order by 成交日期,成交编号").arg(day))},
        {QStringLiteral("5 成交日期="),
         dealQuery(u"select * from bargain where 成交日期=:s1 order by 成交日期,成交编号", [&] { query->bindDate(QStringLiteral("s1"), someDay); }),
         firstScreen(QStringLiteral("select * from bargain where 成交日期='%1' order by 成交日期,成交编号").arg(day))},
        {QStringLiteral("6 成交日期<"),
         dealQuery(u"select * from bargain where 成交日期<:s1 order by 成交日期,成交编号;", [&] { query->bindDate(QStringLiteral("s1"), someDay); }),
         firstScreen(QStringLiteral("select * from bargain where 成交日期<'%1' order by 成交日期,成交编号").arg(day))},
        {QStringLiteral("所有记录"),
         [&] {
             module.bargaintable->close();
             module.bargaintable->open();
             readScreen(*module.bargaintable);
         },
         QStringLiteral("SELECT COUNT(*) FROM bargain; SELECT * FROM bargain ORDER BY \"成交编号\" LIMIT %1;").arg(kScreenRows)},
    };

    // Recording: the listing in the middle of the table, 36 filled boxes.
    module.inputtable->moveTo(listings / 2);
    const QString listing = module.inputtable->text(QStringLiteral("中介编号"));
    QStringList boxes;
    for (int i = 1; i <= 36; ++i)
        boxes << QStringLiteral("第%1项内容").arg(i);
    QStringList copied;
    for (const data::schema::DealCopy &c : data::schema::dealCopy())
        copied << QStringLiteral("\"%1\"").arg(c.deal->name);
    QStringList source;
    for (const data::schema::DealCopy &c : data::schema::dealCopy())
        source << QStringLiteral("\"%1\"").arg(c.listing->name);
    QStringList boxValues;
    for (const QString &b : boxes)
        boxValues << QStringLiteral("'%1'").arg(b);
    const QDate today = QDate::currentDate();
    const QString trade = module.inputtable->text(QStringLiteral("交易类型"));
    auto bump = [&](const char *table, const char *value, const QString &category, const QString &amount) {
        return QStringLiteral("UPDATE \"%1\" SET \"%2\" = COALESCE(\"%2\", 0) + %3 WHERE \"交易类型\" = '%4' AND \"年份\" = %5 AND %6; ")
            .arg(QString::fromLatin1(table), QString::fromUtf8(value), amount, trade).arg(today.year()).arg(category);
    };
    const QString month = QStringLiteral("\"月份\" = %1").arg(today.month());
    const QString shellRecord =
        QStringLiteral("BEGIN; INSERT INTO bargain (\"中介编号\", \"成交日期\", %3) SELECT '%1', '%4', %5 "
                       "FROM house WHERE \"中介编号\" = %1; INSERT INTO buy VALUES ('%1', %2, (SELECT MAX(\"成交编号\") FROM bargain)); ")
            .arg(listing, boxValues.join(u", "), copied.join(u", "), today.toString(Qt::ISODate), source.join(u", "))
        + bump("count", "套数", month, QStringLiteral("1")) + bump("money1", "金额", month, QStringLiteral("100"))
        + bump("area", "面积", month, QStringLiteral("80")) + bump("model", "数量", QStringLiteral("\"房型\" = '321'"), QStringLiteral("1"))
        + bump("floor", "数量", QStringLiteral("\"层次\" = 3"), QStringLiteral("1"))
        + bump("place", "数量", QStringLiteral("\"地点\" = '新村1'"), QStringLiteral("1"))
        + QStringLiteral("SELECT COUNT(*) FROM bargain; SELECT \"成交编号\" FROM bargain ORDER BY \"成交编号\" DESC LIMIT 1; COMMIT;");
    steps.push_back({QStringLiteral("recording a deal"),
                     [&] { deals::recordDeal({module.inputtable, module.buyTable, module.bargaintable}, boxes, today); },
                     shellRecord});

    for (Step &s : steps) // warm-up
        s.ours();
    std::vector<double> best(steps.size(), std::numeric_limits<double>::infinity());
    QElapsedTimer t;
    for (int r = 0; r < kRepetitions; ++r)
        for (size_t i = 0; i < steps.size(); ++i) {
            t.start();
            steps[i].ours();
            best[i] = std::min(best[i], t.nsecsElapsed() / 1e6);
        }
    query->close();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = usage.ru_maxrss / 1024.0;

    std::vector<int> repeat;
    for (double ms : best)
        repeat.push_back(bench::shellRepeats(ms, 500));
    QString error;
    const std::vector<double> shell = shellTimes(file, steps, repeat, &error);

    say(QString());
    say(QStringLiteral("listings: %1   deals: %2   file: %3").arg(listings).arg(dealCount).arg(file));
    say(QStringLiteral("timing: best of %1; ours through the data module's data sets; sqlite3: each step's line repeated (x) and divided back")
            .arg(kRepetitions));
    if (!error.isEmpty())
        say(error);
    say(QStringLiteral("%1 %2 %3 %4  %5").arg(QStringLiteral("step"), -18).arg(QStringLiteral("ours ms"), 10)
            .arg(QStringLiteral("sqlite3 ms"), 11).arg(QStringLiteral("ratio"), 7).arg(QStringLiteral("result")));
    QStringList over;
    for (size_t i = 0; i < steps.size(); ++i) {
        QString shellMs = QStringLiteral("—"), ratio = QStringLiteral("—"), result = QStringLiteral("n/a");
        if (!shell.empty()) {
            const double rt = best[i] / shell[i];
            shellMs = QString::number(shell[i], 'f', 3);
            ratio = QString::number(rt, 'f', 2);
            result = rt <= kRatioTarget ? QStringLiteral("OK") : QStringLiteral("OVER");
            if (rt > kRatioTarget)
                over << steps[i].name;
        }
        say(QStringLiteral("%1 %2 %3 %4  %5 (x%6)").arg(steps[i].name, -18).arg(QString::number(best[i], 'f', 3), 10)
                .arg(shellMs, 11).arg(ratio, 7).arg(result).arg(repeat[i]));
    }
    const bool memoryOk = peakMb < kMemoryTargetMb;
    if (!memoryOk)
        over << QStringLiteral("peak memory");
    say(QStringLiteral("%1 %2  (target < %3 MB) %4").arg(QStringLiteral("peak memory"), -18)
            .arg(QStringLiteral("%1 MB").arg(peakMb, 0, 'f', 1), 10).arg(kMemoryTargetMb, 0, 'f', 0)
            .arg(memoryOk ? QStringLiteral("OK") : QStringLiteral("OVER")));
    say(over.isEmpty() ? QStringLiteral("all within target (ratio ≤ %1)").arg(kRatioTarget, 0, 'f', 1) : QStringLiteral("over target: ") + over.join(u", "));

    for (size_t i = 0; i < steps.size(); ++i) {
        const QString name = QStringLiteral("deals %1").arg(steps[i].name);
        if (shell.empty())
            bench::skipped(name, error);
        else
            bench::ratio(name, best[i], shell[i], kRatioTarget, QStringLiteral("sqlite3 shell, same statements (x%1)").arg(repeat[i]));
    }
    bench::limit(QStringLiteral("deals peak memory"), peakMb, QStringLiteral("MB"), kMemoryTargetMb);
}

} // namespace

int main(int argc, char **argv)
{
    int listings = 1000000, deals = 100000;
    QString keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString a = QString::fromLocal8Bit(argv[i]), v = QString::fromLocal8Bit(argv[i + 1]);
        if (a == QLatin1String("--listings"))
            listings = std::max(1, v.toInt());
        else if (a == QLatin1String("--deals"))
            deals = std::max(1, v.toInt());
        else if (a == QLatin1String("--keep"))
            keep = QFileInfo(v).absoluteFilePath();
    }
    deals = std::min(deals, listings);
    if (!bench::server().isEmpty()) {
        // The generation is written in the embedded engine's SQL, and the comparison is its shell.
        say(QStringLiteral("bench_deals measures the embedded engine only"));
        bench::skipped(QStringLiteral("deals (all steps)"), QStringLiteral("not on the server: generated in SQLite's SQL, compared with its shell"));
        return 0;
    }
    bool cached = false;
    keep = bench::keptFile(keep, QStringLiteral("deals-%1-%2.sqlite3").arg(listings).arg(deals), &cached);
    QTemporaryDir dir;
    const QString file = keep.isEmpty() ? dir.filePath(QStringLiteral("deals.sqlite3")) : keep;
    qputenv("AGENCYDB", (QStringLiteral("sqlite:") + file).toLocal8Bit());

    if (!bench::prepareInChild(argc, argv, [&] { return prepare(file, listings, deals, !keep.isEmpty(), cached); }))
        return 0;
    warmFile(file);

    QCoreApplication app(argc, argv);
    try {
        measure(file, listings);
    } catch (const common::DataError &e) {
        say(QStringLiteral("benchmark failed: %1").arg(e.message()));
    }
    data::db::disconnectAll();
    return 0;
}
