// bench_backup: `agencydb backup` and `restore` of 1,000,000 listings on SQLite, against the engine's
// own shell on the same files: `sqlite3 DB ".backup FILE"` and `sqlite3 NEW ".restore FILE"`.
// Ours copies with the engine's backup and then checks the copy (the engine's quick check, the
// tables' layout, the rows counted against the database's); its restore checks the file the same
// way and, the backup's schema being the program's own, copies its pages whole with the engine's
// backup (a backup of any other schema has its rows copied into tables made from the catalogue,
// which this does not measure). Target: at most twice the shell's time for each. SQLite only: the server's
// backup is its own pg_dump. A smaller size can be given: bench_backup 200000.

#include "benchcache.h"
#include "benchfill.h"
#include "benchline.h"

#include "data/backup.h"
#include "data/database.h"
#include "data/setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

namespace {

constexpr int kRuns = 3;
const QString kConnection = QStringLiteral("bench");

double timed(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

void shell(const QString &database, const QString &command)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {database, command});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("sqlite3 %s: %s", qPrintable(command), p.readAllStandardError().constData());
}

void removeDatabase(const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int listings = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1'000'000;
    const QString size = listings == 1'000'000 ? QStringLiteral("1M") : QString::number(listings);
    const QString backupStep = QStringLiteral("SQLite: agencydb backup of %1 listings").arg(size);
    const QString restoreStep = QStringLiteral("SQLite: agencydb restore of %1 listings").arg(size);
    const QString replaceStep = QStringLiteral("SQLite: agencydb restore --replace of %1 listings").arg(size);
    if (!bench::server().isEmpty()) {
        for (const QString &step : {backupStep, restoreStep, replaceStep})
            bench::skipped(step, QStringLiteral("not on the server: its backup is pg_dump's own"));
        return 0;
    }
    if (listings < 1) {
        out << "usage: bench_backup [LISTINGS]\n";
        return 2;
    }
    const QString cache = qEnvironmentVariable("AGENCY_BENCH_CACHE", QStringLiteral("/tmp/agency-bench"));
    QDir().mkpath(cache);
    const QString file = cache + QStringLiteral("/backup-%1.sqlite3").arg(listings);
    const QByteArray alias = ("sqlite:" + file).toUtf8();
    qputenv("AGENCYDB", alias);
    bool failed = false;
    if (!bench::keptFileUsable(file, kConnection, &failed)) {
        if (failed)
            return 1;
        out << "making " << listings << " listings in " << file << " …\n" << Qt::flush;
        data::setup::initialize(QStringLiteral("a"), QStringLiteral("b"));
        bench::fillListings(listings);
        data::db::disconnectAll();
    }

    // The copies go beside the database, on the same disk.
    QTemporaryDir dir(cache + QStringLiteral("/backup-XXXXXX"));
    const QString toolCopy = dir.filePath(QStringLiteral("shell.sqlite3")), ourCopy = dir.filePath(QStringLiteral("ours.sqlite3"));
    const QString toolRestored = dir.filePath(QStringLiteral("shell-restored.sqlite3"));
    const QString ourRestored = dir.filePath(QStringLiteral("ours-restored.sqlite3"));
    double toolBackup = 1e300, ourBackup = 1e300, toolRestore = 1e300, ourRestore = 1e300, toolReplace = 1e300, ourReplace = 1e300;
    qint64 rows = 0;
    for (int r = 0; r < kRuns; ++r) {
        removeDatabase(toolCopy);
        toolBackup = std::min(toolBackup, timed([&] { shell(file, QStringLiteral(".backup '%1'").arg(toolCopy)); }));
        removeDatabase(ourCopy);
        ourBackup = std::min(ourBackup, timed([&] {
                                 data::db::connect(kConnection);
                                 rows = data::db::backup(kConnection, ourCopy).value(QStringLiteral("house"));
                                 data::db::disconnect(kConnection);
                             }));
        removeDatabase(toolRestored);
        toolRestore = std::min(toolRestore, timed([&] { shell(toolRestored, QStringLiteral(".restore '%1'").arg(toolCopy)); }));
        removeDatabase(ourRestored);
        qputenv("AGENCYDB", ("sqlite:" + ourRestored).toUtf8());
        ourRestore = std::min(ourRestore, timed([&] {
                                  data::db::restore(kConnection, ourCopy, false);
                                  data::db::disconnect(kConnection);
                              }));
        // Over a database in use: the office's own, in its write-ahead journal, replaced.
        shell(toolRestored, QStringLiteral("PRAGMA journal_mode=WAL"));
        toolReplace = std::min(toolReplace, timed([&] { shell(toolRestored, QStringLiteral(".restore '%1'").arg(toolCopy)); }));
        ourReplace = std::min(ourReplace, timed([&] {
                                  data::db::restore(kConnection, ourCopy, true);
                                  data::db::disconnect(kConnection);
                              }));
        qputenv("AGENCYDB", alias);
    }
    if (rows != listings)
        qFatal("the backup holds %lld listings, not %d", rows, listings);
    out << "SQLite: " << listings << " listings (" << QFileInfo(file).size() / (1 << 20) << " MiB), best of " << kRuns
        << "\n  sqlite3 .backup    " << toolBackup << " ms\n  agencydb backup    " << ourBackup
        << " ms\n  into a new file:\n  sqlite3 .restore   " << toolRestore << " ms\n  agencydb restore   " << ourRestore
        << " ms\n  over a database of as many listings, in its write-ahead journal:\n  sqlite3 .restore   " << toolReplace
        << " ms\n  agencydb restore --replace " << ourReplace << " ms\n"
        << Qt::flush;
    bench::ratio(backupStep, ourBackup, toolBackup, 2.0,
                 QStringLiteral("sqlite3 .backup of the same database; ours also checks the copy (quick check, layout, row counts)"));
    bench::ratio(restoreStep, ourRestore, toolRestore, 2.0,
                 QStringLiteral("sqlite3 .restore of the same backup into a new file; ours checks it, compares its schema with the program's and copies its pages"));
    bench::ratio(replaceStep, ourReplace, toolReplace, 2.0,
                 QStringLiteral("sqlite3 .restore of the same backup over a database in its write-ahead journal, as the office's is"));
    data::db::disconnectAll();
    return 0;
}
