#pragma once
// The listings of the listing view and sort benchmarks: a million (or --rows) generated alike,
// kept in one file of AGENCY_BENCH_CACHE or one server database agency_bench_view_N, so either
// benchmark makes them for both; the steps both time on them against the engine's own tool, and
// the report of those steps.

#include "data/database.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace bench::viewlistings {

// A statement without values; DataError naming the statement when it fails.
data::db::Rows execOrThrow(const data::db::Connection &db, const QString &sql);

// Runs in the child: 0 generated, 3 reused, 1 failed. A file in the cache directory (`cached`)
// that does not open as this program's database, or holds another number of listings, is made
// again; a file named with --keep is the caller's and only reused.
int prepareDatabase(const QString &file, int rows, bool keep, bool cached);

// Where the measured data set reads: the SQLite file, or the server database.
struct Target {
    bool server = false;
    QString file; // SQLite
    QString url;  // the server database
    QString name; // its name
};

// A benchmark's whole run on the listings: reads --rows N and --keep FILE, makes the listings (or
// finds them kept) in a child process, so the measuring process starts clean and its peak memory
// is its own, then has `measure` time them in this one. Always 0: it reports, it does not judge.
int runOnListings(int argc, char **argv, const char *program, const std::function<int(const Target &, int rows)> &measure);

// --- the steps against the tool ---------------------------------------------------------------

// Runs and times one step of a pass: its number and its work.
using StepRunner = std::function<void(int step, const std::function<void()> &work)>;

// A benchmark of steps on the listings, each timed on our side and, with the statements it sent
// during an untimed warm-up pass, on the engine's own tool's: the sqlite3 shell, or psql.
struct Steps {
    QString prefix;         // of the machine-readable lines: "view", "sort"
    QStringList names;      // a step's, in its order
    int nameWidth = 18;     // the table's first column
    const double *ratioTarget = nullptr;       // a step's, on SQLite: ours within that times the shell
    const double *serverRatioTarget = nullptr; // and on the server, against psql
    // One pass through the steps on a fresh data set, each step's work handed to `step`; the
    // listings the data set holds.
    std::function<int(const StepRunner &step)> pass;
    // psql's pass through every step's statements `sql[s]`: each step's milliseconds, empty with
    // `*error` on failure; `*ownTimer` psql's own \timing of a step where that is not the figure
    // itself (left empty otherwise).
    std::function<std::vector<double>(const QString &url, const QStringList *sql, QString *error,
                                      std::vector<double> *ownTimer)>
        psqlPass;
    // How psqlPass times a step, for the report: the end of the line "psql: …, then the timed one: ".
    QString psqlTiming;
};

// The benchmark's measurement on the listings, for runOnListings: the warm-up pass recorded, ten
// repetitions of ours and the tool's in turn, the report table, the statements of each step and
// the machine-readable lines.
int compareSteps(const Steps &steps, const Target &target, int rows);

// --- the shell --------------------------------------------------------------------------------

// The data layer's settings of its SQLite connection that change how the engine reads (its page
// cache, memory mapping), for the shell to read with the same.
QStringList readingSettings(const QString &connection);

// One pass of the shell through every step, in a shell process of its own: an untimed line of each
// step's statements (the new process reads the pages into its cache), then each step's statements
// repeated `repeat[s]` times on one input line (its timer shows whole milliseconds) and the line's
// time divided back. Empty on failure.
std::vector<double> shellPass(const QString &file, const QStringList &settings, const QStringList *sql, const int *repeat,
                              int steps, QString *error);

// A statement with a long select list shortened for the report.
QString shortened(const QString &sql);

} // namespace bench::viewlistings
