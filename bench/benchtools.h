#pragma once
// What the benchmarks that compare with the engine's own tool share: the sqlite3 shell and psql
// run on a script and timed by their own timers, the first screen of a grid read as the grid shows
// it, and the demonstration listings the text benchmarks keep.

#include <QString>
#include <QStringList>

#include <vector>

namespace data {
class DataSet;
}

namespace bench {

constexpr int kScreenRows = 40; // the rows of a grid's screen
// The shell's timer shows whole milliseconds: a step's statements are repeated on one line long
// enough for it, up to this.
constexpr double kShellLineMs = 200.0;

// The text of every column of the `kScreenRows` rows from `from`, as a grid draws them.
void readScreen(const data::DataSet &ds, int from = 0);

// How many times a step of `oursMs` is repeated on one shell line (kShellLineMs), at most `most`.
int shellRepeats(double oursMs, int most);

// The sqlite3 shell (-batch -bail) on `file` running `script`: its timer's readings (".timer on"),
// in milliseconds, `expected` of them; empty, with `*error` saying why, when the shell could not
// be started, failed or gave another number of readings.
std::vector<double> shellTimings(const QString &file, const QString &script, int expected, QString *error);

// psql (-X -q, stopping at the first error) on the database `url` running `script`: its standard
// output; empty, with `*error` saying why, when psql could not be started or failed.
QString psqlOutput(const QString &url, const QString &script, QString *error);
// The readings of psql's \timing in its output, in milliseconds.
std::vector<double> psqlTimings(const QString &output);

// The value of --rows N among the program's arguments, or `rows`.
int rowsArgument(const QStringList &args, int rows);
// Points AGENCYDB at the text benchmarks' (bench_text, bench_typing) `rows` demonstration listings:
// the SQLite file text-N.sqlite3 in AGENCY_BENCH_CACHE (default the current directory), or with
// AGENCY_BENCH_POSTGRESQL the server database agency_bench_text_N. The file, or the database's URL.
QString useTextListings(int rows);

} // namespace bench
