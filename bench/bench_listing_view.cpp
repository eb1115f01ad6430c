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
// The SQL of each step is recorded during the untimed warm-up pass through the data layer's
// statement trace (each statement with its values written in), then the tool runs the same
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

#include "benchtools.h"
#include "viewlistings.h"

#include "data/dataset.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Opening and going back within 2x the shell; the first screen and the jump to the last row
// within 1.5x.
constexpr double kRatioTarget[] = {2.0, 1.5, 1.5, 2.0};
// On the server the same: opening and going back within 2x psql running the same statements,
// the first screen and the jump to the last row within 1.5x.
constexpr double kServerRatioTarget[] = {2.0, 1.5, 1.5, 2.0};
const QString kConnection = QStringLiteral("house");

using namespace bench::viewlistings;
using bench::kScreenRows;
using bench::readScreen;

// --- the steps --------------------------------------------------------------------------------

enum Step { Open, FirstScreen, JumpLast, BackFirst, StepCount };

// One pass of all steps on a fresh data set.
int runPass(const StepRunner &step)
{
    std::unique_ptr<data::DataSet> ds;
    int rows = 0;
    step(Open, [&] {
        ds = data::DataSet::table(kConnection, QStringLiteral("house"));
        ds->open();
        rows = ds->recordCount();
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
    return rows;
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

    const QString output = bench::psqlOutput(url, script, error);
    if (output.isEmpty())
        return {};
    const std::vector<double> timings = bench::psqlTimings(output);
    const QStringList out = output.section(u'\n', -2).simplified().split(u' ', Qt::SkipEmptyParts);
    std::vector<double> clocks;
    for (const QString &reading : out) {
        bool ok = false;
        clocks.push_back(reading.toDouble(&ok) * 1000.0);
        if (!ok)
            clocks.clear();
    }
    if (int(clocks.size()) != 2 * (timed + kAlone) || int(timings.size()) != statements) {
        *error = QStringLiteral("psql gave %1 of %2 clock readings and %3 of %4 timings")
                     .arg(clocks.size()).arg(2 * (timed + kAlone)).arg(timings.size()).arg(statements);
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

} // namespace

int main(int argc, char **argv)
{
    Steps steps;
    steps.prefix = QStringLiteral("view");
    steps.names = {QStringLiteral("a. open + count"), QStringLiteral("b. first screen"), QStringLiteral("c. jump to last"),
                   QStringLiteral("d. back to first")};
    steps.nameWidth = 18;
    steps.ratioTarget = kRatioTarget;
    steps.serverRatioTarget = kServerRatioTarget;
    steps.pass = runPass;
    steps.psqlPass = psqlPass;
    steps.psqlTiming = QStringLiteral("the server's clock read before and after a step's statements (so printing the rows, into\n"
                                      "         /dev/null, counts, as making the screen's texts counts for ours), less two readings alone.");
    return runOnListings(argc, argv, "bench_listing_view",
                         [&steps](const Target &target, int rows) { return compareSteps(steps, target, rows); });
}
