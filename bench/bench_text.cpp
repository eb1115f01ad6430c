// How fast the search panel's free-text condition finds listings among 1,000,000: a Chinese text
// ("和平里", found anywhere in the place, contact and remark columns) and pinyin ("hpl", matched
// against the stored pinyin forms through their index), each up to the first screen of the result
// (the search's statement run as the panel runs it: the count, then 40 rows of every column read).
// Next to the engine's own tool running the very statements the data set sent, recorded through
// the data layer's statement trace during an untimed pass: the sqlite3 shell on the same file, or with
// AGENCY_BENCH_POSTGRESQL naming a server (a role that may create databases) psql on the same
// server database. Best of five, ours and the tool's in turn.
//
//   bench_text [--rows N]
//
// The listings are the demonstration office's (`agencydb demo`), kept between runs: the SQLite file
// text-N.sqlite3 in AGENCY_BENCH_CACHE (default the current directory), the server database
// agency_bench_text_N; one that does not open as this build's database is made again.
// Then the search's text index against the tool's scan of the six columns for the same listings
// (a word, a common one, two words, pinyin, and a word of two characters, which the index does not
// serve): at most a tenth of the scan's time and under 50 ms.
// It always exits 0: it reports, it does not judge.

#include "agencydb/demodata.h"
#include "common/dataerror.h"
#include "common/pinyin.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/querytext.h"
#include "data/schema.h"
#include "data/setup.h"
#include "listings/listingsearch.h"

#include "benchcache.h"
#include "benchline.h"
#include "benchtools.h"
#include "statementtrace.h"
#include "viewlistings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

namespace {

using bench::say;

constexpr int kRepetitions = 5;
constexpr double kRatioTarget = 2.0;
const QString kConnection = QStringLiteral("house");

// psql running one command on `url`; false with the error said when it fails.
bool psql(const QString &url, const QString &command)
{
    QProcess p;
    p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                     QStringLiteral("-d"), url, QStringLiteral("-c"), command});
    p.waitForFinished(-1);
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    say(QStringLiteral("psql failed: %1").arg(QString::fromUtf8(p.readAllStandardError()).trimmed()));
    return false;
}

// The database AGENCYDB names holds `rows` demonstration listings: kept from an earlier run, or
// made now (not measured).
bool prepare(int rows, const QString &admin, const QString &name)
{
    if (bench::whyNotUsable(QStringLiteral("bench-check")).isEmpty() && bench::houseRows(QStringLiteral("bench-check")) == rows) {
        say(QStringLiteral("reusing the %1 listings kept from an earlier run").arg(rows));
        return true;
    }
    data::db::disconnectAll();
    if (admin.isEmpty()) {
        const QString file = qEnvironmentVariable("AGENCYDB").mid(7);
        if (!bench::removeSqliteFile(file))
            return false;
    } else if (!psql(admin, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name))) {
        return false;
    }
    QElapsedTimer t;
    t.start();
    data::setup::initialize(QStringLiteral("a"), QStringLiteral("u"));
    demodata::addDemoData(rows);
    if (!admin.isEmpty())
        data::db::execute(data::db::connect(QStringLiteral("bench-check")), QStringLiteral("VACUUM ANALYZE house"), {});
    data::db::disconnectAll();
    say(QStringLiteral("generated %1 listings in %2 s (not measured)").arg(rows).arg(t.elapsed() / 1000.0, 0, 'f', 1));
    return true;
}

// The search as the panel runs it, with the free-text box holding `text`, to its first screen.
qint64 searchToFirstScreen(const QString &text)
{
    listings::ListingSearch search{QStringLiteral("买卖"), false, {QStringLiteral("房屋用途"), QStringLiteral("房屋用途")},
                                   {QStringLiteral("层次"), QStringLiteral("层次")}, {QStringLiteral("房型"), QStringLiteral("房型")},
                                   {QStringLiteral("房屋类型"), QStringLiteral("房屋类型")}};
    search.text = text;
    std::unique_ptr<data::DataSet> query = data::DataSet::query(kConnection);
    listings::runSearch(query.get(), search);
    bench::readScreen(*query);
    return query->recordCount();
}

// The tool's time for the statements, in a process of its own after an untimed run of the same
// statements (as our untimed pass warms the process): the sum of its timer's readings of the
// second run. Infinite on failure.
double toolMs(bool server, const QString &target, const QStringList &sql, const QStringList &settings)
{
    QString script = server ? QStringLiteral("\\pset pager off\n\\o /dev/null\n\\timing on\n") : QString();
    if (!server) {
        for (const QString &setting : settings)
            script += setting + QStringLiteral(";\n");
        script += QStringLiteral(".timer on\n.output /dev/null\n");
    }
    for (int pass = 0; pass < 2; ++pass)
        for (const QString &statement : sql)
            script += statement + QStringLiteral(";\n");
    QString error;
    const std::vector<double> readings = server ? bench::psqlTimings(bench::psqlOutput(target, script, &error))
                                                : bench::shellTimings(target, script, int(2 * sql.size()), &error);
    if (!error.isEmpty())
        say(error);
    if (readings.size() != size_t(2 * sql.size()))
        return std::numeric_limits<double>::infinity();
    double ms = 0;
    for (size_t i = size_t(sql.size()); i < readings.size(); ++i)
        ms += readings[i];
    return ms;
}

// The keys of every listing whose text fits the typed text, as the search panel's worker reads
// them (it counts them all), through the text index; how many.
qint64 indexedKeys(const QString &text)
{
    const listings::SearchStatement s = listings::textCondition(text);
    const data::QueryText query(QStringLiteral("select 中介编号 from house where ") + s.sql);
    QVariantList values;
    for (int occurrence : query.occurrences())
        for (const listings::SearchStatement::Parameter &p : s.parameters)
            if (p.name == query.parameterNames().at(occurrence))
                values << p.value;
    data::db::Rows keys = data::db::execute(data::db::connect(kConnection), query.positional(), values);
    qint64 n = 0;
    while (keys.next())
        ++n;
    return n;
}

// The same keys as the engine finds them without an index: every word in one of the six columns
// (LIKE, on the server ILIKE, as the search compares) or a pinyin word beginning with it.
QString scanStatement(bool server, const QString &text)
{
    auto literal = [](QString t) { return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); };
    QStringList all;
    for (const QString &word : listings::typedWords(text)) {
        QStringList any;
        for (const QString &column : data::schema::kTextColumns)
            any << QStringLiteral("\"%1\" %2 %3").arg(column, server ? QStringLiteral("ILIKE") : QStringLiteral("LIKE"), literal(QLatin1Char('%') + word + QLatin1Char('%')));
        if (const QString key = common::pinyin::typedKey(word); !key.isEmpty())
            any << QStringLiteral("agency_pinyin LIKE %1").arg(literal(QStringLiteral("% ") + key + QLatin1Char('%')));
        all << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    return QStringLiteral("SELECT \"中介编号\" FROM house WHERE ") + all.join(QStringLiteral(" AND "));
}

// The text index against the tool's scan of the six columns for the same keys: at most a tenth of
// its time, and under 50 ms.
int measureIndexed(bool server, const QString &target)
{
    const QString tool = server ? QStringLiteral("psql") : QStringLiteral("sqlite3");
    const QString engine = server ? QStringLiteral("PostgreSQL ") : QString();
    constexpr double kIndexRatio = 0.1, kIndexMs = 50;
    const struct {
        QString step, text;
    } searches[] = {{QStringLiteral("indexed search: a word"), QStringLiteral("25号楼3单元")},
                    {QStringLiteral("indexed search: a common word"), QStringLiteral("和平里")},
                    {QStringLiteral("indexed search: two words"), QStringLiteral("和平里 25号楼")},
                    {QStringLiteral("indexed search: pinyin"), QStringLiteral("hpyj")},
                    {QStringLiteral("indexed search: a word of two characters"), QStringLiteral("和平")}};
    const QStringList settings = server ? QStringList() : bench::viewlistings::readingSettings(kConnection);
    for (const auto &s : searches) {
        const qint64 found = indexedKeys(s.text); // untimed, as the tool's first run
        const QString scan = scanStatement(server, s.text);
        double ours = std::numeric_limits<double>::infinity(), theirs = std::numeric_limits<double>::infinity();
        for (int r = 0; r < kRepetitions; ++r) {
            QElapsedTimer t;
            t.start();
            indexedKeys(s.text);
            ours = std::min(ours, t.nsecsElapsed() / 1e6);
            theirs = std::min(theirs, toolMs(server, target, {scan}, settings));
        }
        say(QStringLiteral("%1%2 (“%3”, %4 listings found): agency %5 ms, %6 scan %7 ms, ratio %8")
                .arg(engine, s.step, s.text).arg(found).arg(ours, 0, 'f', 1).arg(tool).arg(theirs, 0, 'f', 1).arg(ours / theirs, 0, 'f', 3));
        if (!std::isfinite(theirs)) {
            bench::skipped(engine + s.step, QStringLiteral("%1 could not run the scan").arg(tool));
            continue;
        }
        bench::ratio(engine + s.step, ours, theirs, kIndexRatio, QStringLiteral("%1 listings; %2's LIKE scan of the six columns").arg(found).arg(tool));
        bench::limit(engine + s.step + QStringLiteral(", time"), ours, QStringLiteral("ms"), kIndexMs, QStringLiteral("%1 listings").arg(found));
    }
    return 0;
}

int measure(bool server, const QString &target)
{
    const QString tool = server ? QStringLiteral("psql") : QStringLiteral("sqlite3");
    const QString engine = server ? QStringLiteral("PostgreSQL ") : QString();
    const struct {
        QString step, text;
    } searches[] = {{QStringLiteral("text search: Chinese, first screen"), QStringLiteral("和平里")},
                    {QStringLiteral("text search: pinyin, first screen"), QStringLiteral("hpl")}};

    const QStringList settings = server ? QStringList() : bench::viewlistings::readingSettings(kConnection);
    bench::StatementTrace trace(kConnection);

    for (const auto &s : searches) {
        // The untimed pass, whose statements the tool runs.
        QStringList sql;
        trace.record(&sql);
        const qint64 found = searchToFirstScreen(s.text);
        trace.record(nullptr);
        double ours = std::numeric_limits<double>::infinity(), theirs = std::numeric_limits<double>::infinity();
        for (int r = 0; r < kRepetitions; ++r) {
            QElapsedTimer t;
            t.start();
            searchToFirstScreen(s.text);
            ours = std::min(ours, t.nsecsElapsed() / 1e6);
            theirs = std::min(theirs, toolMs(server, target, sql, settings));
        }
        say(QStringLiteral("%1%2 (“%3”, %4 listings found):").arg(engine, s.step, s.text).arg(found));
        for (const QString &statement : sql)
            say(QStringLiteral("    %1").arg(statement.size() > 300 ? statement.left(300) + QStringLiteral("…") : statement));
        say(QStringLiteral("  agency %1 ms, %2 %3 ms, ratio %4 (target %5)")
                .arg(ours, 0, 'f', 1).arg(tool).arg(theirs, 0, 'f', 1).arg(ours / theirs, 0, 'f', 2).arg(kRatioTarget));
        if (std::isfinite(theirs))
            bench::ratio(engine + s.step, ours, theirs, kRatioTarget, tool + QStringLiteral(", the same statements"));
        else
            bench::skipped(engine + s.step, QStringLiteral("the statements could not be recorded or run by %1").arg(tool));
    }
    return measureIndexed(server, target);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = bench::rowsArgument(app.arguments(), 1000000);
    try {
        const QString admin = bench::server();
        const QString name = QStringLiteral("agency_bench_text_%1").arg(rows);
        const QString target = bench::useTextListings(rows);
        if (!prepare(rows, admin, name))
            return 0;
        return measure(!admin.isEmpty(), target);
    } catch (const common::DataError &e) {
        say(QStringLiteral("failed: %1").arg(e.message()));
        return 0;
    }
}
