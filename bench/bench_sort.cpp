// How fast a grid of 1,000,000 listings sorts by a column's header: the entry panel's data set
// sorted by a text column (地点) and by a number column (销售价), next to the engine's own tool
// running the very statements the data set issues, on the same data: the sqlite3 shell on the same
// file, or, with AGENCY_BENCH_POSTGRESQL naming a server (postgresql://user@host:port/db of a role
// that may create databases), psql on the same server database.
//
//   bench_sort [--rows N] [--keep FILE]
//
// The listings are those of bench_listing_view, kept in the same file of AGENCY_BENCH_CACHE (or the
// same server database agency_bench_view_N), so either benchmark makes them for both. Each
// repetition opens a fresh data set on the connection "house" (untimed: bench_listing_view times
// the opening), then for each of the two columns:
//   a. sort + first screen   sortBy(column), keeping the current record, and 40 rows x all columns
//   b. further down          the 40 rows from row 128, on the next page of the order
//   c. jump to last          last(), then the last 40 rows
//   d. back to first         first(), then rows 0..39 again
// Best of ten, ours and the tool's in turn, each step's SQL recorded during an untimed warm-up
// pass through the engine's own trace. It always exits 0: it reports, it does not judge.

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
// Every step within 2x the tool running the same statements, on both engines.
constexpr double kRatioTarget[] = {2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
constexpr double kServerRatioTarget[] = {2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
constexpr double kMemoryTargetMb = 150.0;
constexpr double kShellLineMs = 200.0; // the shell's timer shows whole milliseconds; repeat up to this
const QString kConnection = QStringLiteral("house");

using namespace bench::viewlistings;

// --- the steps --------------------------------------------------------------------------------

enum Step { TextSort, TextDown, TextLast, TextBack, NumberSort, NumberDown, NumberLast, NumberBack, StepCount };
const char *const kStepNames[StepCount] = {"text a. sort + first screen", "text b. further down", "text c. jump to last",
                                           "text d. back to first", "number a. sort + first screen", "number b. further down",
                                           "number c. jump to last", "number d. back to first"};
const QString kSortColumns[2] = {QStringLiteral("地点"), QStringLiteral("销售价")};
constexpr int kFurtherDown = 128; // the first row of the order's second page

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
    ds = data::DataSet::table(kConnection, QStringLiteral("house"));
    ds->open();
    p.rows = ds->recordCount();
    for (int c = 0; c < 2; ++c) {
        const int first = c == 0 ? TextSort : NumberSort;
        step(Step(first), [&] {
            ds->sortBy(kSortColumns[c]);
            readScreen(*ds, 0);
        });
        step(Step(first + 1), [&] { readScreen(*ds, kFurtherDown); });
        step(Step(first + 2), [&] {
            ds->last();
            readScreen(*ds, std::max(0, ds->recordCount() - kScreenRows));
        });
        step(Step(first + 3), [&] {
            ds->first();
            readScreen(*ds, 0);
        });
    }
    return p;
}
// --- psql -------------------------------------------------------------------------------------

// One pass of psql through the statements of every step, in a psql process of its own after an
// untimed pass of the same statements (a new connection first reads the table's description):
// each step's time, the sum of its statements' \timing readings, which are to the microsecond.
// Empty on failure.
std::vector<double> psqlPass(const QString &url, const QStringList *sql, QString *error)
{
    QString script = QStringLiteral("\\pset pager off\n\\pset format unaligned\n\\o /dev/null\n\\timing on\n");
    int statements = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int s = 0; s < StepCount; ++s)
            for (const QString &stmt : sql[s]) {
                script += stmt + QStringLiteral(";\n");
                ++statements;
            }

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
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression timer(QStringLiteral("^Time: ([0-9.]+) ms"), QRegularExpression::MultilineOption);
    std::vector<double> readings;
    for (auto it = timer.globalMatch(out); it.hasNext();)
        readings.push_back(it.next().captured(1).toDouble());
    if (p.exitCode() != 0 || int(readings.size()) != statements) {
        *error = QStringLiteral("psql failed (exit %1, %2 of %3 timings): %4")
                     .arg(p.exitCode()).arg(readings.size()).arg(statements)
                     .arg(QString::fromUtf8(p.readAllStandardError()).trimmed());
        return {};
    }
    std::vector<double> ms(StepCount, 0);
    size_t k = size_t(statements / 2); // the second pass
    for (int s = 0; s < StepCount; ++s)
        for (qsizetype i = 0; i < sql[s].size(); ++i)
            ms[s] += readings[k++];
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
    std::vector<double> toolMs;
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
        const std::vector<double> ms = target.server ? psqlPass(target.url, sql, &toolError)
                                                     : shellPass(target.file, settings, sql, repeat, StepCount, &toolError);
        if (ms.empty()) {
            toolMs.clear();
            continue;
        }
        for (int s = 0; s < StepCount; ++s)
            toolMs[size_t(s)] = std::min(toolMs[size_t(s)], ms[size_t(s)]);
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
                           "         one: \\timing of each statement (which leaves out printing the rows), a step's added up.")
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
            .arg(QStringLiteral("step"), -30)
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
                .arg(QString::fromLatin1(kStepNames[s]), -30)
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
            .arg(QStringLiteral("peak memory"), -30)
            .arg(QStringLiteral("%1 MB").arg(peakMb, 0, 'f', 1), 10)
            .arg(QString(), 11)
            .arg(QString(), 7)
            .arg(QStringLiteral("< %1 MB").arg(kMemoryTargetMb, 0, 'f', 0), -9)
            .arg(memoryOk ? QStringLiteral("OK") : QStringLiteral("OVER")));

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
        const QString name = QStringLiteral("sort %1").arg(QString::fromLatin1(kStepNames[s]));
        if (toolMs.empty())
            bench::skipped(name, toolError.isEmpty() ? QStringLiteral("no %1 comparison").arg(tool) : toolError);
        else if (sql[s].isEmpty())
            bench::line(name, best[s], NAN, QStringLiteral("ms"), QStringLiteral("-"),
                        QStringLiteral("no SQL: rows served from the data set's pages, nothing to compare"));
        else
            bench::ratio(name, best[s], toolMs[s], ratioTarget[s], note);
    }
    bench::limit(QStringLiteral("sort peak memory"), peakMb, QStringLiteral("MB"), kMemoryTargetMb);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::viewlistings::runOnListings(argc, argv, "bench_sort", measure);
}
