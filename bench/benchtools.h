#pragma once
// What the benchmarks that compare with the engine's own tool share: the sqlite3 shell run on a
// script and timed by its own timer, and the first screen of a grid read as the grid shows it.

#include <QString>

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

} // namespace bench
