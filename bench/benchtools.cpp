/*
 * Times the databases' own command-line tools on a script and prepares what the benchmarks compare
 * them with. The sqlite3 and psql runners start the tool, feed it the script on standard input and
 * block until it ends. The shell's timings are parsed in the same call, while psql's output is
 * returned as text for a separate parsing step. The choice of database is passed on through the
 * AGENCYDB environment variable, so it has to be made before the benchmark connects.
 */
#include "benchtools.h"

#include "data/dataset.h"

#include "benchline.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace bench {

namespace {
volatile qsizetype g_sink = 0; // keeps the reads from being optimised away
}

void readScreen(const data::DataSet &ds, int from)
{
    qsizetype chars = 0;
    // A set with fewer rows left than a screen is read to its end; a start past the end reads
    // nothing.
    const int to = std::min(from + kScreenRows, ds.recordCount());
    for (int row = from; row < to; ++row)
        for (int col = 0; col < ds.columnCount(); ++col)
            chars += ds.textAt(row, col).size();
    g_sink = g_sink + chars;
}

int shellRepeats(double oursMs, int most)
{
    // A 30 ms step gives ceil(200 / 30) = 7 repeats, and a 500 ms step gives 1. The 0.001 floor
    // keeps a reading of zero from dividing by zero.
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
    // The tool reads its script until end of input, so without this the unlimited wait below would
    // not return.
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    static const QRegularExpression timer(QStringLiteral("Run Time: real ([0-9.]+)"));
    std::vector<double> readings;
    // The shell reports seconds: "0.012" becomes 12 ms.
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

QString psqlOutput(const QString &url, const QString &script, QString *error)
{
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
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("psql failed (exit %1): %2").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardError()).trimmed());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::vector<double> psqlTimings(const QString &output)
{
    // Multiline lets ^ match at each line of the output, not just at its start.
    static const QRegularExpression timer(QStringLiteral("^Time: ([0-9.]+) ms"), QRegularExpression::MultilineOption);
    std::vector<double> readings;
    for (auto it = timer.globalMatch(output); it.hasNext();)
        readings.push_back(it.next().captured(1).toDouble());
    return readings;
}

int rowsArgument(const QStringList &args, int rows)
{
    if (const qsizetype at = args.indexOf(QStringLiteral("--rows")); at > 0 && at + 1 < args.size())
        return args[at + 1].toInt();
    return rows;
}

QString useTextListings(int rows)
{
    QString target;
    if (const QString admin = server(); admin.isEmpty()) {
        const QString dir = qEnvironmentVariable("AGENCY_BENCH_CACHE", QDir::currentPath());
        target = QDir(dir).filePath(QStringLiteral("text-%1.sqlite3").arg(rows));
        // bench_typing cuts the first seven characters off AGENCYDB to get the file path back, so
        // the prefix must keep that length.
        qputenv("AGENCYDB", (QStringLiteral("sqlite:") + target).toUtf8());
    } else {
        QUrl url(admin);
        // Only the path, which names the database, is replaced; host, user and options stay as
        // given.
        url.setPath(QStringLiteral("/agency_bench_text_%1").arg(rows));
        target = url.toString();
        qputenv("AGENCYDB", target.toUtf8());
    }
    return target;
}

} // namespace bench
