// How fast a match list opens: one customer's wish against 1,000,000 listings, and one listing
// against 100,000 customers, next to the sqlite3 shell on the same file.
//
//   bench_match [--listings N] [--customers N] [--keep FILE]
//
// Without --keep, AGENCY_BENCH_CACHE names a directory to keep the generated file in; a kept file
// that does not open as this program's database (tables of an older version, say) is made again.
//
// Each step, best of five on a fresh query data set: runMatch() (the statement, its bound values,
// open: the result's columns, the first page, the count) and the first screen (40 rows x all
// columns) read. Two shell figures:
//   - "same statements": every statement the data set issued for the statement and its first
//     page, recorded through the data layer's trace during an untimed warm-up (the result's columns, the
//     page, and the count the grid's scroll bar needs), as bench_listing_view compares; the
//     target is 2x this;
//   - "page only": the match statement with its values and the first page's LIMIT alone, for
//     scale: the data set's count costs about as much again (more where the page stops early).
// Indexes read: house_sale_match / house_rent_match (交易类型, 房屋用途, price, then area, rooms
// and storey, checked before a row is read) for a wish; customer_match (状态, 交易类型, 房屋用途)
// for a listing.
// It always exits 0: it reports, it does not judge.

#include "common/dataerror.h"
#include "customers/matching.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/setup.h"

#include "benchcache.h"
#include "benchline.h"
#include "benchtools.h"
#include "statementtrace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

using bench::say;

constexpr int kRepetitions = 5;
constexpr double kRatioTarget = 2.0;
const QString kConnection = QStringLiteral("house");

data::db::Rows run(const data::db::Connection &db, const QString &sql)
{
    return data::db::execute(db, sql, {});
}

// --- generation -------------------------------------------------------------------------------

// A value from 0 to range-1 that looks random but depends only on the row number and a salt.
QString spread(int salt, int range)
{
    return QStringLiteral("((n * %1 + %2) % 1000003 % %3)").arg(2654435761LL % 1000003 + salt * 7919).arg(salt * 104729).arg(range);
}

QString pickText(int salt, const QStringList &items)
{
    QString sql = QStringLiteral("CASE ") + spread(salt, int(items.size()));
    for (int i = 0; i < items.size(); ++i)
        sql += QStringLiteral(" WHEN %1 THEN '%2'").arg(i).arg(items[i]);
    return sql + QStringLiteral(" END");
}

// Fills `house` and `customer` with statements the engine runs itself, indexes built afterwards.
void generate(const QString &conn, int listings, int customers)
{
    const data::db::Connection q = data::db::connect(conn);
    run(q, QStringLiteral("PRAGMA synchronous=OFF"));
    run(q, QStringLiteral("PRAGMA cache_size=-262144"));
    bool walOff = true;
    try {
        run(q, QStringLiteral("PRAGMA journal_mode=DELETE"));
    } catch (const common::DataError &) {
        walOff = false;
    }
    QStringList indexes, dropped;
    data::db::Rows found = run(q, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name IN ('house', 'customer') AND sql IS NOT NULL"));
    while (found.next()) {
        dropped << found.value(0).toString();
        indexes << found.value(1).toString();
    }
    run(q, QStringLiteral("BEGIN"));
    for (const QString &name : dropped)
        run(q, QStringLiteral("DROP INDEX \"%1\"").arg(name));

    const QStringList districts = {QStringLiteral("城东区"), QStringLiteral("城西区"), QStringLiteral("城南区"), QStringLiteral("城北区"),
                                   QStringLiteral("高新区"), QStringLiteral("开发区"), QStringLiteral("江北区"), QStringLiteral("滨湖区")};
    const QStringList places = {QStringLiteral("阳光新村"), QStringLiteral("翠苑小区"), QStringLiteral("文化路"), QStringLiteral("建设大街"),
                                QStringLiteral("锦绣花园"), QStringLiteral("滨江花苑"), QStringLiteral("人民路"), QStringLiteral("和平里"),
                                QStringLiteral("金桥小区"), QStringLiteral("湖畔雅居"), QStringLiteral("桂花园"), QStringLiteral("紫金港")};
    const QStringList uses = {QStringLiteral("居住用房"), QStringLiteral("居住用房"), QStringLiteral("居住用房"),
                              QStringLiteral("办公用房"), QStringLiteral("营业用房")};
    const QString sale = QStringLiteral("(%1 < 6)").arg(spread(1, 10));
    const QString area = QStringLiteral("(30 + %1 / 10.0)").arg(spread(2, 2200));
    QStringList flags, zeros;
    for (const char16_t *f : {u"水", u"电", u"煤气", u"闭路电视", u"封阳台", u"车库", u"电话", u"热水器", u"空调", u"彩电", u"冰箱",
                              u"洗衣机", u"家具", u"推荐中介"}) {
        flags << QStringLiteral("\"%1\"").arg(QString::fromUtf16(f));
        zeros << QStringLiteral("0");
    }
    run(q, QStringLiteral(
               "INSERT INTO house (交易类型, 房屋用途, 房型室, 房型厅, 房型, 建筑面积, 销售价, 月租金, 层次, 楼高, 地区, 地点, 数据性质, 登记日期, 联系人, 联系电话, %1) "
               "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < %2) "
               "SELECT CASE WHEN %3 THEN '买卖' ELSE '租赁' END, %4, 1 + %5, 1 + %6, (1 + %5) || '室' || (1 + %6) || '厅', %7, "
               "CASE WHEN %3 THEN round(%7 * (30 + %8) / 100.0, 1) END, CASE WHEN %3 THEN NULL ELSE 400 + 50 * %9 END, "
               "1 + %10, 33, %11, %12, CASE %13 WHEN 0 THEN '0' WHEN 1 THEN '2' ELSE '1' END, date('2004-01-01', '+' || %14 || ' days'), "
               "'王先生', '0571-8' || (1000000 + n), %15 FROM seq")
               .arg(flags.join(QStringLiteral(", ")))
               .arg(listings)
               .arg(sale, pickText(3, uses), spread(4, 5), spread(5, 2), area, spread(6, 370), spread(7, 160), spread(8, 32),
                    pickText(9, districts))
               .arg(pickText(10, places), spread(11, 4), spread(12, 7000), zeros.join(QStringLiteral(", "))));
    // Customers: a few wishes of each kind, most of them still looking.
    const QString csale = QStringLiteral("(%1 < 6)").arg(spread(21, 10));
    const QString low = QStringLiteral("(40 + %1 * 10)").arg(spread(22, 10));
    const QString lowPrice = QStringLiteral("(30 + %1 * 20)").arg(spread(23, 15));
    const QString lowRent = QStringLiteral("(500 + %1 * 250)").arg(spread(24, 20));
    run(q, QStringLiteral(
               "INSERT INTO customer (登记日期, 姓名, 电话, 交易类型, 房屋用途, 地区, 房型室, 面积下限, 面积上限, 价格下限, 价格上限, 层次下限, 层次上限, 状态) "
               "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < %1) "
               "SELECT date('2004-01-01', '+' || %2 || ' days'), '客户' || n, '139' || (10000000 + n), "
               "CASE WHEN %3 THEN '买卖' ELSE '租赁' END, %4, CASE WHEN %5 = 0 THEN %6 END, CASE WHEN %7 > 0 THEN %7 END, "
               "CASE WHEN %8 > 0 THEN %9 END, CASE WHEN %8 > 1 THEN %9 + 60 END, "
               "CASE WHEN %3 THEN %10 ELSE %11 END, CASE WHEN %3 THEN %10 * 2 ELSE %11 * 2 END, "
               "CASE WHEN %12 = 0 THEN 2 END, CASE WHEN %12 = 0 THEN 12 END, "
               "CASE %13 WHEN 0 THEN '已成交' WHEN 1 THEN '已撤销' ELSE '有效' END FROM seq")
               .arg(customers)
               .arg(spread(20, 7000), csale, pickText(25, uses), spread(26, 3), pickText(27, districts), spread(28, 4),
                    spread(29, 3), low)
               .arg(lowPrice, lowRent, spread(30, 3), spread(31, 6)));
    for (const QString &sql : indexes)
        run(q, sql);
    run(q, QStringLiteral("COMMIT"));
    run(q, QStringLiteral("ANALYZE"));
    if (walOff)
        run(q, QStringLiteral("PRAGMA journal_mode=WAL"));
}

qint64 rowsOf(const QString &conn, const QString &table)
{
    try {
        data::db::Rows q = data::db::execute(data::db::connect(conn), QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table), {});
        return q.next() ? q.value(0).toLongLong() : -1;
    } catch (const common::DataError &) {
        return -1;
    }
}

// --- the steps --------------------------------------------------------------------------------

// Opens the match on a fresh data set and reads the first screen; returns the rows matched.
int openAndRead(const customers::MatchStatement &statement)
{
    std::unique_ptr<data::DataSet> ds(data::DataSet::query(kConnection));
    customers::runMatch(ds.get(), statement);
    bench::readScreen(*ds);
    return ds->recordCount();
}

// The best time of `lines` statements in the shell, each line repeated to be long enough to time.
double shellBest(const QString &file, const QStringList &statements, int repeat, QString *error)
{
    QStringList parts;
    for (int i = 0; i < repeat; ++i)
        for (const QString &s : statements)
            parts << s + u';';
    const QString line = parts.join(u' ') + u'\n';
    QString script = QStringLiteral(".timer on\n.output /dev/null\n") + line; // warm-up
    for (int r = 0; r < kRepetitions; ++r)
        script += line;
    const std::vector<double> readings = bench::shellTimings(file, script, kRepetitions + 1, error);
    if (readings.empty())
        return NAN;
    return *std::min_element(readings.begin() + 1, readings.end()) / repeat;
}

struct Measured {
    double ours = 0;
    double statement = 0;  // the shell: the statement with the first page's LIMIT alone
    double same = 0;       // the shell: every statement the data set issued
    int rows = 0;
    QString pageSql;
};

Measured measure(const QString &file, bench::StatementTrace &trace, const customers::MatchStatement &statement)
{
    Measured m;
    QStringList issued;
    trace.record(&issued);
    m.rows = openAndRead(statement); // warm-up, recorded
    trace.record(nullptr);
    double best = std::numeric_limits<double>::infinity();
    for (int r = 0; r < kRepetitions; ++r) {
        QElapsedTimer t;
        t.start();
        openAndRead(statement);
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    m.ours = best;
    // The page statement is the one with the first page's LIMIT and no COUNT.
    for (const QString &s : issued)
        if (!s.startsWith(QLatin1String("SELECT COUNT(*)")) && s.contains(QLatin1String(" LIMIT ")) && !s.endsWith(QLatin1String(" LIMIT 0")))
            m.pageSql = s;
    const int repeat = bench::shellRepeats(best, 500);
    QString error;
    m.statement = shellBest(file, {m.pageSql}, repeat, &error);
    m.same = shellBest(file, issued, repeat, &error);
    if (!error.isEmpty())
        say(error);
    say(QStringLiteral("  statements the data set issued:"));
    for (const QString &s : issued)
        say(QStringLiteral("    ") + (s.size() > 300 ? s.left(300) + QStringLiteral(" …") : s));
    return m;
}

void report(const QString &step, const Measured &m)
{
    say(QStringLiteral("%1: %2 rows matched; ours %3 ms; shell, the same statements %4 ms (ratio %5, target ≤ %6); "
                       "shell, the page statement alone %7 ms (ratio %8)")
            .arg(step).arg(m.rows).arg(m.ours, 0, 'f', 1).arg(m.same, 0, 'f', 1).arg(m.ours / m.same, 0, 'f', 2)
            .arg(kRatioTarget, 0, 'f', 1).arg(m.statement, 0, 'f', 1).arg(m.ours / m.statement, 0, 'f', 2));
    bench::ratio(step, m.ours, m.same, kRatioTarget, QStringLiteral("sqlite3 shell, the statements the data set issued (page and count)"));
    bench::line(step + QStringLiteral(" (page only)"), m.ours, m.statement, QStringLiteral("ms"), QStringLiteral("-"),
                QStringLiteral("sqlite3 shell, the match statement with the first page's LIMIT alone, for scale"));
}

int usage()
{
    say(QStringLiteral("usage: bench_match [--listings N] [--customers N] [--keep FILE]"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int listings = 1000000, customerRows = 100000;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        bool ok = true;
        if (args[i] == QLatin1String("--listings") && i + 1 < args.size())
            listings = args[++i].toInt(&ok);
        else if (args[i] == QLatin1String("--customers") && i + 1 < args.size())
            customerRows = args[++i].toInt(&ok);
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = QFileInfo(args[++i]).absoluteFilePath();
        else
            return usage();
        if (!ok || listings < 1 || customerRows < 1)
            return usage();
    }
    const QStringList steps = {QStringLiteral("match customer to listings"), QStringLiteral("match listing to customers")};
    if (!bench::server().isEmpty()) {
        say(QStringLiteral("bench_match measures the embedded engine only"));
        for (const QString &s : steps)
            bench::skipped(s, QStringLiteral("not on the server: generated in SQLite's SQL, compared with its shell"));
        return 0;
    }
    bool cached = false;
    keep = bench::keptFile(keep, QStringLiteral("match-%1-%2.sqlite3").arg(listings).arg(customerRows), &cached);
    QTemporaryDir dir;
    const QString file = keep.isEmpty() ? dir.filePath(QStringLiteral("match.sqlite3")) : keep;
    qputenv("AGENCYDB", (QStringLiteral("sqlite:") + file).toLocal8Bit());

    try {
        // A file of the cache that does not open as this program's database, or holds other rows,
        // is made again; a file named with --keep is the caller's and only reused.
        if (QFileInfo::exists(file) && cached) {
            bool failed = false;
            if (!bench::keptFileUsable(file, QStringLiteral("bench-check"), &failed) && failed)
                return 0;
        }
        if (QFileInfo::exists(file) && cached
            && (rowsOf(QStringLiteral("bench-check"), QStringLiteral("house")) != listings
                || rowsOf(QStringLiteral("bench-check"), QStringLiteral("customer")) != customerRows)) {
            data::db::disconnectAll();
            say(QStringLiteral("making %1 again: it holds other rows than %2 listings and %3 customers")
                    .arg(file).arg(listings).arg(customerRows));
            if (!bench::removeSqliteFile(file)) {
                say(QStringLiteral("cannot remove %1").arg(file));
                return 0;
            }
        }
        if (QFileInfo::exists(file) && rowsOf(QStringLiteral("bench-check"), QStringLiteral("house")) == listings
            && rowsOf(QStringLiteral("bench-check"), QStringLiteral("customer")) == customerRows) {
            say(QStringLiteral("reusing %1").arg(file));
        } else if (QFileInfo::exists(file)) {
            say(QStringLiteral("%1 exists with other rows; remove it or name another file").arg(file));
            return 0;
        } else {
            QElapsedTimer t;
            t.start();
            data::setup::initialize(QStringLiteral("a"), QStringLiteral("u"));
            generate(QStringLiteral("bench-generate"), listings, customerRows);
            say(QStringLiteral("generated %1 listings and %2 customers in %3 s (not measured)")
                    .arg(listings).arg(customerRows).arg(t.elapsed() / 1000.0, 0, 'f', 1));
        }
        data::db::disconnectAll();

        bench::StatementTrace trace(kConnection);
        // A customer who wants a home of 2 rooms or more, 70 to 120 m², 80 to 200 万元, storey 2
        // to 20, in 城东; and a listing that fits a fair number of customers.
        customers::Wish wish;
        wish.tradeType = customers::kSale;
        wish.use = QStringLiteral("居住用房");
        wish.rooms = 2;
        wish.area = {70, 120};
        wish.price = {80, 200};
        wish.storey = {2, 20};
        wish.district = QStringLiteral("城东");
        say(QStringLiteral("a customer against %1 listings:").arg(listings));
        report(steps[0], measure(file, trace, customers::listingsFor(wish, false)));

        customers::ListingFacts listing;
        listing.tradeType = customers::kSale;
        listing.use = QStringLiteral("居住用房");
        listing.rooms = 3;
        listing.area = 95;
        listing.price = 150;
        listing.storey = 6;
        listing.district = QStringLiteral("城东区");
        listing.place = QStringLiteral("阳光新村");
        say(QStringLiteral("a listing against %1 customers:").arg(customerRows));
        report(steps[1], measure(file, trace, customers::customersFor(listing)));
    } catch (const common::DataError &e) {
        say(QStringLiteral("benchmark failed: %1").arg(e.message()));
    }
    data::db::disconnectAll();
    return 0;
}
