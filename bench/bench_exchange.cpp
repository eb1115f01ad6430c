// Speed of the listing text exchange against the engine's own tools, on generated data:
//   import of a 100,000-line file   vs  sqlite3 shell `.mode csv` + `.import` of the same rows
//   export of 100,000 listings      vs  sqlite3 -csv of the same columns piped through iconv -t GBK
// Each side runs three times and its best time counts. Prints each figure, the ratio, and the
// import's peak memory (ru_maxrss of the importing process).
// Usage: bench_exchange [listings]   (default 100000)

#include "data/database.h"
#include "data/datamodule.h"
#include "data/schema.h"
#include "data/setup.h"
#include "listings/exchange.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

QTextStream out(stdout);

void useDatabase(const QString &path)
{
    data::db::disconnectAll();
    qputenv("AGENCYDB", ("sqlite:" + path).toUtf8());
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs a shell command line; returns its wall time in milliseconds, or -1 when it failed.
double timeShell(const QString &command)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    p.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        out << "command failed: " << command << "\n" << p.readAllStandardError() << Qt::endl;
        return -1;
    }
    return ms;
}

QString shellQuote(const QString &s)
{
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// Child mode: import the file into the database AGENCYDB names; prints milliseconds and peak KiB.
int importOnly(const QString &file)
{
    data::TDataModule2 module;
    listings::ListingImport import(*module.inputtable2, listings::NatureChoice::All);
    QElapsedTimer t;
    t.start();
    import.run(file, [](qint64, qint64) { return true; });
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("%.1f %ld %d\n", ms, peakKilobytes(), import.stored());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == QLatin1String("--import"))
            return importOnly(args[2]);

        const int n = args.size() > 1 ? args[1].toInt() : 100000;
        QTemporaryDir dir;
        const QString source = dir.filePath("source.sqlite3");
        const QString target = dir.filePath("target.sqlite3");
        const QString shellTarget = dir.filePath("shell.sqlite3");
        const QString exported = dir.filePath("listings.txt");
        const QString shellExported = dir.filePath("shell-listings.csv");
        const QString csv = dir.filePath("listings.csv");

        for (const QString &db : {target, shellTarget}) {
            useDatabase(db);
            data::setup::initialize(QStringLiteral("a"), QStringLiteral("b"));
        }
        useDatabase(source);
        data::setup::initialize(QStringLiteral("a"), QStringLiteral("b"));
        QElapsedTimer fill;
        fill.start();
        data::setup::addDemoData(n);
        out << "generated " << n << " listings in " << fill.elapsed() << " ms" << Qt::endl;

        // --- export -----------------------------------------------------------------------------
        constexpr int kRuns = 3;
        double exportMs = 1e300, shellExportMs = 1e300;
        int written = 0;
        QStringList columns;
        for (const data::schema::Column *c : data::schema::listingFields())
            columns << QLatin1Char('"') + c->name + QLatin1Char('"');
        for (int run = 0; run < kRuns; ++run) {
            {
                data::TDataModule2 module;
                QElapsedTimer t;
                t.start();
                const listings::ExportSummary s = listings::exportListings(*module.outQuery, listings::NatureChoice::All,
                                                                           exported, [](qint64, qint64) { return true; });
                exportMs = std::min(exportMs, t.nsecsElapsed() / 1e6);
                written = s.written;
            }
            data::db::disconnectAll();
            shellExportMs = std::min(shellExportMs, timeShell(QStringLiteral("sqlite3 -csv %1 %2 | iconv -f UTF-8 -t GBK > %3")
                                                                  .arg(shellQuote(source),
                                                                       shellQuote(QStringLiteral("select %1 from house").arg(columns.join(u','))),
                                                                       shellQuote(shellExported))));
        }

        out << "\nexport of " << written << " listings (" << QFile(exported).size() << " bytes), best of " << kRuns << "\n"
            << QStringLiteral("  agency export            %1 ms\n").arg(exportMs, 0, 'f', 1)
            << QStringLiteral("  sqlite3 -csv | iconv     %1 ms\n").arg(shellExportMs, 0, 'f', 1)
            << QStringLiteral("  ratio                    %1 (limit 1.5)\n").arg(exportMs / shellExportMs, 0, 'f', 2) << Qt::flush;

        // --- import -----------------------------------------------------------------------------
        timeShell(QStringLiteral("sqlite3 -csv %1 'select * from house' > %2").arg(shellQuote(source), shellQuote(csv)));
        double importMs = 1e300, shellImportMs = 1e300, peakMb = 0;
        QString lines;
        for (int run = 0; run < kRuns; ++run) {
            const QString runTarget = dir.filePath(QStringLiteral("target%1.sqlite3").arg(run));
            const QString runShell = dir.filePath(QStringLiteral("shell%1.sqlite3").arg(run));
            QFile::copy(target, runTarget);
            QFile::copy(shellTarget, runShell);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("AGENCYDB"), QStringLiteral("sqlite:") + runTarget);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import"), exported});
            child.waitForFinished(-1);
            const QStringList figures = QString::fromLocal8Bit(child.readAllStandardOutput()).split(u' ');
            if (child.exitCode() != 0 || figures.size() != 3) {
                out << "import failed: " << child.readAllStandardError() << Qt::endl;
                return 1;
            }
            importMs = std::min(importMs, figures[0].toDouble());
            peakMb = std::max(peakMb, figures[1].toDouble() / 1024.0);
            lines = figures[2].trimmed();
            shellImportMs = std::min(shellImportMs, timeShell(QStringLiteral("sqlite3 %1 -cmd '.mode csv' '.import %2 house'")
                                                                  .arg(shellQuote(runShell), csv)));
        }

        out << "\nimport of " << lines << " lines\n"
            << QStringLiteral("  agency import            %1 ms\n").arg(importMs, 0, 'f', 1)
            << QStringLiteral("  sqlite3 .import (csv)    %1 ms\n").arg(shellImportMs, 0, 'f', 1)
            << QStringLiteral("  ratio                    %1 (limit 1.5), best of %2\n").arg(importMs / shellImportMs, 0, 'f', 2).arg(kRuns)
            << QStringLiteral("  peak memory of import    %1 MB (limit 200)\n").arg(peakMb, 0, 'f', 1) << Qt::flush;
        return 0;
    } catch (const common::DataError &e) {
        out << "failed: " << e.message() << Qt::endl;
        return 1;
    }
}
