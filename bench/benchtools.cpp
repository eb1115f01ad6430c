#include "benchtools.h"

#include "data/dataset.h"

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace bench {

namespace {
volatile qsizetype g_sink = 0; // keeps the reads from being optimised away
}

void readScreen(const data::DataSet &ds, int from)
{
    qsizetype chars = 0;
    const int to = std::min(from + kScreenRows, ds.recordCount());
    for (int row = from; row < to; ++row)
        for (int col = 0; col < ds.columnCount(); ++col)
            chars += ds.textAt(row, col).size();
    g_sink = g_sink + chars;
}

int shellRepeats(double oursMs, int most)
{
    return std::clamp(int(std::ceil(kShellLineMs / std::max(oursMs, 0.001))), 1, most);
}

std::vector<double> shellTimings(const QString &file, const QString &script, int expected, QString *error)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), file});
    if (!shell.waitForStarted()) {
        *error = QStringLiteral("the sqlite3 shell could not be started: %1").arg(shell.errorString());
        return {};
    }
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    static const QRegularExpression timer(QStringLiteral("Run Time: real ([0-9.]+)"));
    std::vector<double> readings;
    for (auto it = timer.globalMatch(QString::fromUtf8(shell.readAllStandardOutput())); it.hasNext();)
        readings.push_back(it.next().captured(1).toDouble() * 1000.0);
    if (shell.exitCode() != 0 || int(readings.size()) != expected) {
        *error = QStringLiteral("the sqlite3 shell failed (exit %1, %2 of %3 timings): %4")
                     .arg(shell.exitCode()).arg(readings.size()).arg(expected)
                     .arg(QString::fromUtf8(shell.readAllStandardError()).trimmed());
        return {};
    }
    return readings;
}

} // namespace bench
