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
// pass through the data layer's statement trace. It always exits 0: it reports, it does not judge.

#include "benchtools.h"
#include "viewlistings.h"

#include "data/dataset.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Every step within 2x the tool running the same statements, on both engines.
constexpr double kRatioTarget[] = {2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
constexpr double kServerRatioTarget[] = {2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
const QString kConnection = QStringLiteral("house");

using namespace bench::viewlistings;
using bench::kScreenRows;
using bench::readScreen;

// --- the steps --------------------------------------------------------------------------------

enum Step { TextSort, TextDown, TextLast, TextBack, NumberSort, NumberDown, NumberLast, NumberBack, StepCount };
const QString kSortColumns[2] = {QStringLiteral("地点"), QStringLiteral("销售价")};
constexpr int kFurtherDown = 128; // the first row of the order's second page

// One pass of all steps on a fresh data set, opened untimed.
int runPass(const StepRunner &step)
{
    std::unique_ptr<data::DataSet> ds = data::DataSet::table(kConnection, QStringLiteral("house"));
    ds->open();
    const int rows = ds->recordCount();
    for (int c = 0; c < 2; ++c) {
        const int first = c == 0 ? TextSort : NumberSort;
        step(first, [&] {
            ds->sortBy(kSortColumns[c]);
            readScreen(*ds, 0);
        });
        step(first + 1, [&] { readScreen(*ds, kFurtherDown); });
        step(first + 2, [&] {
            ds->last();
            readScreen(*ds, std::max(0, ds->recordCount() - kScreenRows));
        });
        step(first + 3, [&] {
            ds->first();
            readScreen(*ds, 0);
        });
    }
    return rows;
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

    const std::vector<double> readings = bench::psqlTimings(bench::psqlOutput(url, script, error));
    if (int(readings.size()) != statements) {
        if (error->isEmpty())
            *error = QStringLiteral("psql gave %1 of %2 timings").arg(readings.size()).arg(statements);
        return {};
    }
    std::vector<double> ms(StepCount, 0);
    size_t k = size_t(statements / 2); // the second pass
    for (int s = 0; s < StepCount; ++s)
        for (qsizetype i = 0; i < sql[s].size(); ++i)
            ms[s] += readings[k++];
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    Steps steps;
    steps.prefix = QStringLiteral("sort");
    steps.names = {QStringLiteral("text a. sort + first screen"), QStringLiteral("text b. further down"),
                   QStringLiteral("text c. jump to last"), QStringLiteral("text d. back to first"),
                   QStringLiteral("number a. sort + first screen"), QStringLiteral("number b. further down"),
                   QStringLiteral("number c. jump to last"), QStringLiteral("number d. back to first")};
    steps.nameWidth = 30;
    steps.ratioTarget = kRatioTarget;
    steps.serverRatioTarget = kServerRatioTarget;
    steps.pass = runPass;
    steps.psqlPass = [](const QString &url, const QStringList *sql, QString *error, std::vector<double> *) {
        return psqlPass(url, sql, error);
    };
    steps.psqlTiming = QStringLiteral("\\timing of each statement (which leaves out printing the rows), a step's added up.");
    return runOnListings(argc, argv, "bench_sort",
                         [&steps](const Target &target, int rows) { return compareSteps(steps, target, rows); });
}
