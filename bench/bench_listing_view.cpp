// How fast the listing window's data set opens and pages through a large `house` table, next to
// the engine's own tool running the very statements the data set issues, on the same data: the
// sqlite3 shell on the same file, or, with AGENCY_BENCH_POSTGRESQL naming a server
// (postgresql://user@host:port/db of a role that may create databases), psql on the same server
// database.
//
//   bench_listing_view [--rows N] [--keep FILE]
//
// Without --keep, AGENCY_BENCH_CACHE names a directory to keep the generated file in; a kept file
// that does not open as this program's database (tables of an older version, say) is made again.
// On the server the database agency_bench_view_N is kept the same way between runs.
//
// The database is generated in a child process, so the measuring process starts clean and its
// peak memory is its own (on the server: the same rows, sent through psql's \copy). Steps, each
// timed separately, best of ten, each repetition with a freshly created data set on the
// connection "house", as the data module makes the entry panel's, after an untimed pass that warms
// the process as the tool's untimed statements warm its own; ours and the tool's run in turn:
//   a. open       DataSet::table + open() (the row count) + recordCount()
//   b. first      textAt() of 40 rows x all columns, rows 0..39
//   c. last       last(), then the last 40 rows the same way
//   d. back       first(), then rows 0..39 again
// The SQL of each step is recorded during the untimed warm-up pass through the engine's own trace
// (SQLite's statement trace; libpq's protocol trace on the server), then the tool runs the same
// statements. It always exits 0: it reports, it does not judge.
//
// What each side's time holds. Ours: the whole step as a grid meets it, the statement's exchange
// with the engine, its rows made cells, and the text of every cell of the screen. The tool's: the
// exchange, every row received and printed (into /dev/null): the sqlite3 shell's timer holds its
// printing; psql's own \timing stops before it, so psql is timed by the server's clock around the
// step instead (psqlPass). Both read the same rows in text form. The data layer keeps a page's
// statement prepared on its connection (SQLite and the server alike) and runs it again with the
// plan made during the warm-up, as a grid that reads its pages again does; the tool parses and
// plans each statement anew, which is all a tool that is handed statement texts can do. On the
// server that is a plain query from psql, and Bind / Execute of the kept statement from ours: the
// same rows, the same text form, one exchange each.

#include "common/dataerror.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "data/setup.h"

#include "benchcache.h"
#include "benchline.h"
#include "pgtrace.h"
#include "sqltrace.h"
#include "viewlistings.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRepetitions = 10;
constexpr int kScreenRows = 40;
// Opening and going back within 2x the shell; the first screen and the jump to the last row
// within 1.5x.
constexpr double kRatioTarget[] = {2.0, 1.5, 1.5, 2.0};
// On the server the same: opening and going back within 2x psql running the same statements,
// the first screen and the jump to the last row within 1.5x.
constexpr double kServerRatioTarget[] = {2.0, 1.5, 1.5, 2.0};
constexpr double kMemoryTargetMb = 150.0;
constexpr double kShellLineMs = 200.0; // the shell's timer shows whole milliseconds; repeat up to this
const QString kConnection = QStringLiteral("house");

using namespace bench::viewlistings;

// --- the steps --------------------------------------------------------------------------------

enum Step { Open, FirstScreen, JumpLast, BackFirst, StepCount };
const char *const kStepNames[StepCount] = {"a. open + count", "b. first screen", "c. jump to last", "d. back to first"};

volatile qsizetype g_sink = 0; // keeps the reads from being optimised away

void readScreen(const data::DataSet &ds, int from)
{
    qsizetype chars = 0;
    const int to = std::min(from + kScreenRows, ds.recordCount());
    for (int row = from; row < to; ++row)
        for (int col = 0; col < ds.columnCount(); ++col)
            chars += ds.textAt(row, col).size();
    g_sink = g_sink + chars;
}

struct Pass {
    double ms[StepCount] = {};
    int rows = 0;
};

// One pass of all steps on a fresh data set; with a recorder, `sql` collects each step's statements.
Pass runPass(const Recorder *recorder, QStringList *sql)
{
    Pass p;
    QElapsedTimer t;
    std::unique_ptr<data::DataSet> ds;
    auto step = [&](Step s, auto &&body) {
        if (recorder)
            recorder->begin(&sql[s]);
        t.start();
        body();
        p.ms[s] = t.nsecsElapsed() / 1e6;
        if (recorder)
            recorder->end();
    };
    step(Open, [&] {
        ds = data::DataSet::table(kConnection, QStringLiteral("house"));
        ds->open();
        p.rows = ds->recordCount();
    });
    step(FirstScreen, [&] { readScreen(*ds, 0); });
    step(JumpLast, [&] {
        ds->last();
        readScreen(*ds, std::max(0, ds->recordCount() - kScreenRows));
    });
    step(BackFirst, [&] {
        ds->first();
        readScreen(*ds, 0);
    });
    return p;
}
// --- psql -------------------------------------------------------------------------------------

// One pass of psql through the statements of every step, in a psql process of its own after an
// untimed pass of the same statements (a new connection first reads the table's description):
// each step's time, from the server's clock read just before the step's first statement to the
// clock read just after its last, less the same two readings with no step between them. So psql's
// time holds, as ours does, its rows received and handled (printed, into /dev/null): its own
// \timing stops before the printing, and would leave out what ours spends making the screen's
// texts. Readings to the microsecond. `*ownTimer` gets each step's sum of psql's own \timing of
// its statements, for the report. Empty on failure.
std::vector<double> psqlPass(const QString &url, const QStringList *sql, QString *error, std::vector<double> *ownTimer)
{
    QString script = QStringLiteral("\\pset pager off\n\\pset format unaligned\n\\o /dev/null\n\\timing on\n");
    int untimed = 0;
    for (int s = 0; s < StepCount; ++s) // the untimed pass
        for (const QString &stmt : sql[s]) {
            script += stmt + QStringLiteral(";\n");
            ++untimed;
        }
    auto clock = [](const QString &name) {
        return QStringLiteral("SELECT extract(epoch FROM clock_timestamp()) AS %1 \\gset\n").arg(name);
    };
    // The two readings alone, a few times: the least of them is what they take.
    constexpr int kAlone = 5;
    QString readings;
    for (int i = 0; i < kAlone; ++i) {
        script += clock(QStringLiteral("alone_from_%1").arg(i)) + clock(QStringLiteral("alone_to_%1").arg(i));
        readings += QStringLiteral(" :alone_from_%1 :alone_to_%1").arg(i);
    }
    int timed = 0, statements = untimed + 2 * kAlone;
    for (int s = 0; s < StepCount; ++s) {
        if (sql[s].isEmpty())
            continue;
        statements += 2 + int(sql[s].size());
        script += clock(QStringLiteral("from_%1").arg(s));
        for (const QString &stmt : sql[s])
            script += stmt + QStringLiteral(";\n");
        script += clock(QStringLiteral("to_%1").arg(s));
        readings += QStringLiteral(" :from_%1 :to_%1").arg(s);
        ++timed;
    }
    script += QStringLiteral("\\echo ") + readings + QStringLiteral("\n");

    QProcess p;
    p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                     QStringLiteral("-d"), url});
    if (!p.waitForStarted()) {
        *error = QStringLiteral("psql could not be started: %1").arg(p.errorString());
        return {};
    }
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QString output = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression timer(QStringLiteral("^Time: ([0-9.]+) ms"), QRegularExpression::MultilineOption);
    std::vector<double> timings;
    for (auto it = timer.globalMatch(output); it.hasNext();)
        timings.push_back(it.next().captured(1).toDouble());
    const QStringList out = output.section(u'\n', -2).simplified().split(u' ', Qt::SkipEmptyParts);
    std::vector<double> clocks;
    for (const QString &reading : out) {
        bool ok = false;
        clocks.push_back(reading.toDouble(&ok) * 1000.0);
        if (!ok)
            clocks.clear();
    }
    if (p.exitCode() != 0 || int(clocks.size()) != 2 * (timed + kAlone) || int(timings.size()) != statements) {
        *error = QStringLiteral("psql failed (exit %1, %2 of %3 clock readings): %4")
                     .arg(p.exitCode()).arg(clocks.size()).arg(2 * (timed + kAlone))
                     .arg(QString::fromUtf8(p.readAllStandardError()).trimmed());
        return {};
    }
    double alone = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < size_t(kAlone); ++i)
        alone = std::min(alone, clocks[2 * i + 1] - clocks[2 * i]);
    std::vector<double> ms(StepCount, 0);
    ownTimer->assign(StepCount, 0);
    size_t k = 2 * kAlone, t = size_t(untimed + 2 * kAlone);
    for (int s = 0; s < StepCount; ++s)
        if (!sql[s].isEmpty()) {
            ms[size_t(s)] = std::max(0.0, clocks[k + 1] - clocks[k] - alone);
            k += 2;
            ++t; // the first reading
            for (qsizetype i = 0; i < sql[s].size(); ++i)
                (*ownTimer)[size_t(s)] += timings[t++];
            ++t; // the second
        }
    return ms;
}

// --- main -------------------------------------------------------------------------------------

int measure(const Target &target, int rows)
{
    const double *ratioTarget = target.server ? kServerRatioTarget : kRatioTarget;
    const QString tool = target.server ? QStringLiteral("psql") : QStringLiteral("sqlite3");

    // The statements of each step, recorded during the untimed warm-up pass.
    StatementTrace trace(kConnection, target.server);
    QStringList sql[StepCount];
    trace.start();
    const Pass warm = runPass(trace.recorder(), sql);
    trace.stop();
    if (warm.rows != rows)
        say(QStringLiteral("note: the table holds %1 listings, not %2").arg(warm.rows).arg(rows));
    const bool traced = trace.traced();
    const QString &libVersion = trace.libVersion();
    const QStringList settings = target.server ? QStringList() : readingSettings(kConnection);

    // The repetitions alternate between ours and the tool's, so that both meet the machine in the
    // same state: a step of ours runs once in well under a millisecond, and a machine that others
    // share is slower for a while now and then. The shell repeats each step on one line long
    // enough for its timer, as often as our first repetition says.
    double best[StepCount];
    std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::infinity());
    int repeat[StepCount];
    std::fill(std::begin(repeat), std::end(repeat), 1);
    QString toolError;
    std::vector<double> toolMs, psqlTimerMs(StepCount, std::numeric_limits<double>::infinity());
    if (traced)
        toolMs.assign(StepCount, std::numeric_limits<double>::infinity());
    for (int r = 0; r < kRepetitions; ++r) {
        runPass(nullptr, nullptr); // untimed, as the tool's first line is: back from waiting for it
        const Pass p = runPass(nullptr, nullptr);
        for (int s = 0; s < StepCount; ++s)
            best[s] = std::min(best[s], p.ms[s]);
        if (toolMs.empty())
            continue;
        if (r == 0 && !target.server)
            for (int s = 0; s < StepCount; ++s)
                repeat[s] = std::clamp(int(std::ceil(kShellLineMs / std::max(p.ms[s], 0.001))), 1, 2000);
        std::vector<double> timer;
        const std::vector<double> ms = target.server ? psqlPass(target.url, sql, &toolError, &timer)
                                                     : shellPass(target.file, settings, sql, repeat, StepCount, &toolError);
        if (ms.empty()) {
            toolMs.clear();
            continue;
        }
        for (int s = 0; s < StepCount; ++s) {
            toolMs[size_t(s)] = std::min(toolMs[size_t(s)], ms[size_t(s)]);
            if (!timer.empty())
                psqlTimerMs[size_t(s)] = std::min(psqlTimerMs[size_t(s)], timer[size_t(s)]);
        }
    }
    data::db::disconnectAll();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = usage.ru_maxrss / 1024.0; // kilobytes on Linux

    say(QString());
    if (target.server) {
        say(QStringLiteral("listings: %1   server database: %2").arg(warm.rows).arg(target.name));
        say(QStringLiteral("PostgreSQL server %1, psql %2 on the same server").arg(libVersion, psqlVersion()));
        say(QStringLiteral("warm-up: one untimed pass of every step ran first on both sides, so the server's buffers hold the pages."));
        say(QStringLiteral("timing:  best of %1, ours and psql's in turn. Ours: an untimed pass, then each step once, on a\n"
                           "         fresh DataSet. psql: a process per repetition, an untimed pass of the statements, then the timed\n"
                           "         one: the server's clock read before and after a step's statements (so printing the rows, into\n"
                           "         /dev/null, counts, as making the screen's texts counts for ours), less two readings alone.")
                .arg(kRepetitions));
    } else {
        say(QStringLiteral("listings: %1   file: %2").arg(warm.rows).arg(target.file));
        say(QStringLiteral("SQLite library %1, sqlite3 shell %2; the shell reads with the connection's %3")
                .arg(libVersion, shellVersion(), settings.join(u", ")));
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
    say(QStringLiteral("%1 %2 %3 %4  %5  %6")
            .arg(QStringLiteral("step"), -18)
            .arg(QStringLiteral("ours ms"), 10)
            .arg(tool + QStringLiteral(" ms"), 11)
            .arg(QStringLiteral("ratio"), 7)
            .arg(QStringLiteral("target"), -9)
            .arg(QStringLiteral("result")));
    QStringList over;
    for (int s = 0; s < StepCount; ++s) {
        QString toolText = QStringLiteral("—"), ratio = QStringLiteral("—"), result;
        if (toolMs.empty()) {
            result = QStringLiteral("n/a");
        } else if (sql[s].isEmpty()) {
            result = QStringLiteral("OK (no SQL: rows served from the data set's pages)");
        } else {
            const double rt = best[s] / toolMs[s];
            toolText = QString::number(toolMs[s], 'f', 3);
            ratio = QString::number(rt, 'f', 2);
            result = rt <= ratioTarget[s] ? QStringLiteral("OK") : QStringLiteral("OVER");
            if (rt > ratioTarget[s])
                over << QString::fromLatin1(kStepNames[s]);
        }
        say(QStringLiteral("%1 %2 %3 %4  %5  %6")
                .arg(QString::fromLatin1(kStepNames[s]), -18)
                .arg(QString::number(best[s], 'f', 3), 10)
                .arg(toolText, 11)
                .arg(ratio, 7)
                .arg(QStringLiteral("≤ %1").arg(ratioTarget[s], 0, 'f', 1), -9)
                .arg(result));
    }
    const bool memoryOk = peakMb < kMemoryTargetMb;
    if (!memoryOk)
        over << QStringLiteral("peak memory");
    say(QStringLiteral("%1 %2 %3 %4  %5  %6")
            .arg(QStringLiteral("peak memory"), -18)
            .arg(QStringLiteral("%1 MB").arg(peakMb, 0, 'f', 1), 10)
            .arg(QString(), 11)
            .arg(QString(), 7)
            .arg(QStringLiteral("< %1 MB").arg(kMemoryTargetMb, 0, 'f', 0), -9)
            .arg(memoryOk ? QStringLiteral("OK") : QStringLiteral("OVER")));

    if (target.server && !toolMs.empty()) {
        // psql's own timer, which leaves out the printing, for comparison: not the figure judged.
        QStringList own;
        for (int s = 0; s < StepCount; ++s)
            if (!sql[s].isEmpty())
                own << QStringLiteral("%1 %2 ms (ours %3x)").arg(QString::fromLatin1(kStepNames[s]))
                           .arg(psqlTimerMs[size_t(s)], 0, 'f', 3).arg(best[s] / psqlTimerMs[size_t(s)], 0, 'f', 2);
        say(QStringLiteral("psql's own \\timing (no printing): ") + own.join(QStringLiteral(", ")));
    }
    say(QString());
    say(QStringLiteral("statements per step (recorded during the warm-up; %1 ran them %2):")
            .arg(tool, toolMs.empty() ? QStringLiteral("not") : QStringLiteral("as listed")));
    for (int s = 0; s < StepCount; ++s) {
        QString how = QStringLiteral(":");
        if (sql[s].isEmpty())
            how = QStringLiteral(": none");
        else if (!target.server)
            how = QStringLiteral(" (shell line repeats %1x):").arg(repeat[s]);
        say(QStringLiteral("  %1%2").arg(QString::fromLatin1(kStepNames[s]), how));
        for (const QString &stmt : sql[s])
            say(QStringLiteral("      ") + shortened(stmt));
    }
    say(QString());
    say(over.isEmpty() ? QStringLiteral("all within target") : QStringLiteral("over target: ") + over.join(u", "));

    const QString note = target.server ? QStringLiteral("psql, same statements") : QStringLiteral("sqlite3 shell, same statements");
    for (int s = 0; s < StepCount; ++s) {
        const QString name = QStringLiteral("view %1").arg(QString::fromLatin1(kStepNames[s]));
        if (toolMs.empty())
            bench::skipped(name, toolError.isEmpty() ? QStringLiteral("no %1 comparison").arg(tool) : toolError);
        else if (sql[s].isEmpty())
            bench::line(name, best[s], NAN, QStringLiteral("ms"), QStringLiteral("-"),
                        QStringLiteral("no SQL: rows served from the data set's pages, nothing to compare"));
        else
            bench::ratio(name, best[s], toolMs[s], ratioTarget[s], note);
    }
    bench::limit(QStringLiteral("view peak memory"), peakMb, QStringLiteral("MB"), kMemoryTargetMb);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::viewlistings::runOnListings(argc, argv, "bench_listing_view", measure);
}
