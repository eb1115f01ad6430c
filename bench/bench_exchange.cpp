// Speed of the listing text exchange against the engine's own tools, on generated data:
//   import of a 100,000-line file   vs  sqlite3 shell `.mode csv` + `.import` of the same rows
//   export of 100,000 listings      vs  sqlite3 -csv of the same columns piped through iconv -t GBK
// The import is also set against the shell reading the same CSV into a staging table of the same
// columns followed by insert ... select into `house`.
// With AGENCY_BENCH_POSTGRESQL naming a server (postgresql://user@host:port/db, a role that may
// create databases) the same runs go to that server, against `psql \copy`: a database per run,
// dropped afterwards.
// Each side runs three times and its best time counts. Prints each figure, the ratio, and the
// import's peak memory (ru_maxrss of the importing process).
// A second step imports a file of 1,000,000 lines into an empty table, once each side (a run takes
// about a minute), against the same tools and against the import of the file's first 100,000
// lines: the import's cost should grow in proportion to its lines (at most 12 times as long).
// Every database is made by init, with the listings' text index: the tools' rows are entered in it
// by the engine (the embedded engine's triggers, the server's indexes) as ours are, so both sides
// pay for it; ours builds it once after a bulk load.
// Between the two, the pinyin forms the import computes for each listing: the first listing's in a
// fresh process (it reads the dictionary of readings, once a process), then a thousand listings'.
// Usage: bench_exchange [listings] [--million-only]   (default 100000; the second step only)

#include "data/database.h"
#include "data/datamodule.h"
#include "data/schema.h"
#include "data/setup.h"
#include "agencydb/demodata.h"
#include "listings/exchange.h"

#include "benchline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// QTextStream keeps a buffer of its own, apart from stdio's, so the reports end with Qt::flush or
// Qt::endl. On success importOnly prints its result with std::printf and writes nothing here,
// which leaves the parent just three figures to parse.
QTextStream out(stdout);

// Open connections are closed before AGENCYDB changes, so that work started afterwards connects to
// the new file and does not go on with the previous one.
void useDatabase(const QString &path)
{
    data::db::disconnectAll();
    qputenv("AGENCYDB", ("sqlite:" + path).toUtf8());
}

// ru_maxrss is the high-water mark of the whole process, in KiB on Linux, and it does not fall
// when memory is released. A figure for the import alone therefore needs a process that does
// nothing else, which is what the --import mode gives it.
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
    // Started before the process, so the figure includes the start of bash and of the tool it
    // runs, just as a user would wait for them. The wait below has no time limit, since a large
    // import may take minutes.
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

// Makes one bash word of any text. Inside single quotes only the single quote itself is special,
// so each one closes the quoting, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. The inner QString(s) is a copy because replace() changes its object in place.
QString shellQuote(const QString &s)
{
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// Child mode: import the file into the database AGENCYDB names; prints milliseconds and peak KiB.
int importOnly(const QString &file)
{
    // The module is built before the timer starts, so opening it is not part of the import's time.
    // It does count towards the peak memory, which belongs to the whole process.
    data::TDataModule2 module;
    listings::ListingImport import(*module.inputtable2, listings::NatureChoice::All);
    QElapsedTimer t;
    t.start();
    import.run(file, [](qint64, qint64) { return true; });
    const double ms = t.nsecsElapsed() / 1e6;
    // ourImport splits this line at its spaces and insists on exactly three fields, so a change of
    // the format, or anything else printed to stdout in this mode, has to be matched there.
    std::printf("%.1f %ld %d\n", ms, peakKilobytes(), import.stored());
    return 0;
}

// Child mode: the pinyin forms of the listings in `file` (UTF-8, a listing a line, the texts the
// forms are made of between tabs) as the import makes them; prints the milliseconds of the first
// listing's, then of a thousand listings' (best of three passes over the file).
int formsOnly(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray all = in.readAll();
    std::vector<QByteArrayView> texts;
    qsizetype perRow = 0; // each row has as many texts
    for (qsizetype at = 0; at < all.size();) {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0)
            end = all.size();
        qsizetype count = 0;
        for (qsizetype from = at; from <= end; ++count) {
            qsizetype tab = all.indexOf('\t', from);
            if (tab < 0 || tab > end)
                tab = end;
            texts.emplace_back(all.constData() + from, tab - from);
            from = tab + 1;
        }
        perRow = count;
        at = end + 1;
    }
    const data::schema::Derived &forms = data::schema::table(QStringLiteral("house")).derived.front();
    const size_t rows = perRow > 0 ? texts.size() / size_t(perRow) : 0;
    if (rows == 0)
        return 1;
    QElapsedTimer t;
    t.start();
    forms.computeUtf8(texts.data(), perRow);
    const double firstMs = t.nsecsElapsed() / 1e6;
    double bestMs = 1e300;
    qsizetype bytes = 0;
    for (int pass = 0; pass < 3; ++pass) {
        t.restart();
        for (size_t row = 0; row < rows; ++row)
            bytes += forms.computeUtf8(texts.data() + row * size_t(perRow), perRow).size();
        bestMs = std::min(bestMs, t.nsecsElapsed() / 1e6);
    }
    std::printf("%.1f %.3f %lld\n", firstMs, bestMs * 1000 / double(rows), qlonglong(bytes / 3));
    return 0;
}

// The pinyin forms of the listings of the database `source`, in a fresh process.
void reportForms(const QString &source, const QString &dir)
{
    const data::schema::Derived &forms = data::schema::table(QStringLiteral("house")).derived.front();
    QStringList texts;
    for (const QString &column : forms.sources)
        texts << QStringLiteral("replace(replace(coalesce(\"%1\", ''), char(9), ' '), char(10), ' ')").arg(column);
    const QString file = dir + QStringLiteral("/texts.tsv");
    if (timeShell(QStringLiteral("sqlite3 -tabs %1 %2 > %3")
                      .arg(shellQuote(source), shellQuote(QStringLiteral("select %1 from house").arg(texts.join(u','))), shellQuote(file)))
        < 0)
        return;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--forms"), file});
    child.waitForFinished(-1);
    const QStringList figures = QString::fromLocal8Bit(child.readAllStandardOutput()).split(u' ');
    if (child.exitCode() != 0 || figures.size() != 3) {
        out << "pinyin forms failed: " << child.readAllStandardError() << Qt::endl;
        return;
    }
    out << "\npinyin forms of the listings' texts, as the import makes them\n"
        << QStringLiteral("  the first listing's      %1 ms (reads the dictionary, once a process)\n").arg(figures[0])
        << QStringLiteral("  a thousand listings'     %1 ms, best of 3\n").arg(figures[1]) << Qt::flush;
    bench::line(QStringLiteral("pinyin forms, first listing"), figures[0].toDouble(), -1, QStringLiteral("ms"), QStringLiteral("-"),
                QStringLiteral("the dictionary of readings read, once a process"));
    bench::line(QStringLiteral("pinyin forms, 1000 listings"), figures[1].toDouble(), -1, QStringLiteral("ms"), QStringLiteral("-"),
                QStringLiteral("one thread"));
}

// The figures of one engine's run, best of kRuns each.
struct Figures {
    // The times start at a huge value so that std::min takes the first real reading, and peakMb
    // starts at 0 because it is gathered with std::max. A tool that is not run, such as the staged
    // import on the server, keeps 1e300, and the reports must then be given an empty tool name to
    // leave it out.
    double exportMs = 1e300, toolExportMs = 1e300;
    double importMs = 1e300, toolImportMs = 1e300, toolStagedMs = 1e300, peakMb = 0;
    int written = 0;
    QString lines;
};

constexpr int kRuns = 3;

// The names are put in double quotes as SQL identifiers. The joined list goes into the tools'
// select statements, which then pass through shellQuote, so the double quotes reach the engine
// untouched by bash.
QStringList listingColumns()
{
    QStringList columns;
    for (const data::schema::Column *c : data::schema::listingFields())
        columns << QLatin1Char('"') + c->name + QLatin1Char('"');
    return columns;
}

// Our export into `file` through the data module, on the database AGENCYDB names; milliseconds.
double ourExport(const QString &file, int *written)
{
    // Declared outside the block because the module has to be destroyed, with its data sets,
    // before disconnectAll closes the connections under them. The time itself is taken inside, so
    // neither opening nor closing the module is counted.
    double ms;
    {
        data::TDataModule2 module;
        QElapsedTimer t;
        t.start();
        const listings::ExportSummary s =
            listings::exportListings(*module.outQuery, listings::NatureChoice::All, file, [](qint64, qint64) { return true; });
        ms = t.nsecsElapsed() / 1e6;
        *written = s.written;
    }
    data::db::disconnectAll();
    return ms;
}

// Our import of `file` in a fresh process on the database `alias`: false when it failed.
bool ourImport(const QString &alias, const QString &file, Figures &f)
{
    // Runs this same executable again with --import, which main hands to importOnly. AGENCYDB is
    // set only in the child's environment, so the parent's own choice of database stays as it was.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("AGENCYDB"), alias);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import"), file});
    child.waitForFinished(-1);
    // An output of "5321.4 88112 100000" gives 5321.4 ms, 88112 KiB and 100000 stored. The last
    // field still carries the newline and is trimmed before it is kept.
    const QStringList figures = QString::fromLocal8Bit(child.readAllStandardOutput()).split(u' ');
    if (child.exitCode() != 0 || figures.size() != 3) {
        out << "import failed: " << child.readAllStandardError() << Qt::endl;
        return false;
    }
    // Over several runs the best time is kept but the worst memory: 88112 KiB is 86.0 MB, and a
    // later run at 80 MB does not lower it. Nothing is recorded for a run that failed, as the
    // check above has already returned.
    f.importMs = std::min(f.importMs, figures[0].toDouble());
    f.peakMb = std::max(f.peakMb, figures[1].toDouble() / 1024.0);
    f.lines = figures[2].trimmed();
    return true;
}

// Prints the figures for a reader first and then hands the same ones to the bench functions.
// Ratios are our time over the tool's, so 900 ms against 1000 ms is 0.90 and meets a limit of 1.
// An export limit of 0 or less means no target, and an empty stagedTool drops the staged
// comparison from both outputs.
void report(const Figures &f, const QString &engine, const QString &exportTool, const QString &importTool,
            const QString &stagedTool, double exportLimit, double importLimit, qint64 bytes)
{
    out << "\n" << engine << ": export of " << f.written << " listings (" << bytes << " bytes), best of " << kRuns << "\n"
        << QStringLiteral("  agency export            %1 ms\n").arg(f.exportMs, 0, 'f', 1)
        << QStringLiteral("  %1 %2 ms\n").arg(exportTool, -24).arg(f.toolExportMs, 0, 'f', 1)
        << QStringLiteral("  ratio                    %1 (limit %2)\n").arg(f.exportMs / f.toolExportMs, 0, 'f', 2)
               .arg(exportLimit > 0 ? QString::number(exportLimit) : QStringLiteral("none"))
        << "\n" << engine << ": import of " << f.lines << " lines, best of " << kRuns << "\n"
        << QStringLiteral("  agency import            %1 ms\n").arg(f.importMs, 0, 'f', 1)
        << QStringLiteral("  %1 %2 ms   ratio %3 (limit %4)\n").arg(importTool, -24).arg(f.toolImportMs, 0, 'f', 1)
               .arg(f.importMs / f.toolImportMs, 0, 'f', 2).arg(importLimit);
    if (!stagedTool.isEmpty())
        out << QStringLiteral("  %1 %2 ms   ratio %3 (limit %4)\n").arg(stagedTool, -24).arg(f.toolStagedMs, 0, 'f', 1)
                   .arg(f.importMs / f.toolStagedMs, 0, 'f', 2).arg(importLimit);
    out << QStringLiteral("  peak memory of import    %1 MB (limit 200)\n").arg(f.peakMb, 0, 'f', 1) << Qt::flush;

    // SQLite's lines carry no engine name and other engines' lines begin with theirs, so that
    // results of both engines can stand side by side under different names.
    const QString prefix = engine == QLatin1String("SQLite") ? QString() : engine + u' ';
    if (exportLimit > 0)
        bench::ratio(prefix + QStringLiteral("exchange export"), f.exportMs, f.toolExportMs, exportLimit, exportTool);
    else
        bench::line(prefix + QStringLiteral("exchange export"), f.exportMs, f.toolExportMs, QStringLiteral("ms"),
                    QStringLiteral("-"), exportTool + QStringLiteral("; no target on this engine"));
    bench::ratio(prefix + QStringLiteral("exchange import"), f.importMs, f.toolImportMs, importLimit, importTool);
    if (!stagedTool.isEmpty())
        bench::ratio(prefix + QStringLiteral("exchange import (staged)"), f.importMs, f.toolStagedMs, importLimit, stagedTool);
    bench::limit(prefix + QStringLiteral("exchange import peak memory"), f.peakMb, QStringLiteral("MB"), 200);
}

// Copies the first `count` lines of `from` to `to`.
bool firstLines(const QString &from, const QString &to, int count)
{
    // The local `out` is the target file and hides the stream of that name. Lines are copied as
    // bytes with their line ends, so the text's encoding is not touched. A source with fewer than
    // `count` lines is copied whole.
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (int i = 0; i < count && !in.atEnd(); ++i)
        out.write(in.readLine());
    return true;
}

constexpr int kMillion = 1000000;
// A tenth of kMillion, so a cost exactly in proportion to the lines gives a ratio of 10. The limit
// of 12 in reportMillion leaves a fifth on top of that, and it has to be changed together with
// either constant.
constexpr int kFirstLines = 100000;

// The figures of the million-line step.
struct MillionFigures {
    Figures all;   // the whole file, and the tools on the same rows
    Figures first; // the file's first kFirstLines lines
};

// The counterpart of report for the million-line step: it has no export part, and it adds the
// comparison of the whole import with that of the file's beginning, where our own shorter run
// takes the tool's place.
void reportMillion(const MillionFigures &m, const QString &engine, const QString &importTool, const QString &stagedTool,
                   double importLimit)
{
    const Figures &f = m.all;
    out << "\n" << engine << ": import of " << f.lines << " lines into an empty table, one run each\n"
        << QStringLiteral("  agency import            %1 ms\n").arg(f.importMs, 0, 'f', 1)
        << QStringLiteral("  %1 %2 ms   ratio %3 (limit %4)\n").arg(importTool, -24).arg(f.toolImportMs, 0, 'f', 1)
               .arg(f.importMs / f.toolImportMs, 0, 'f', 2).arg(importLimit);
    if (!stagedTool.isEmpty())
        out << QStringLiteral("  %1 %2 ms   ratio %3 (limit %4)\n").arg(stagedTool, -24).arg(f.toolStagedMs, 0, 'f', 1)
                   .arg(f.importMs / f.toolStagedMs, 0, 'f', 2).arg(importLimit);
    out << QStringLiteral("  its first %1 lines       %2 ms   ratio %3 (limit 12)\n").arg(m.first.lines).arg(m.first.importMs, 0, 'f', 1)
               .arg(f.importMs / m.first.importMs, 0, 'f', 2)
        << QStringLiteral("  peak memory of import    %1 MB (limit 200)\n").arg(std::max(f.peakMb, m.first.peakMb), 0, 'f', 1) << Qt::flush;

    const QString prefix = (engine == QLatin1String("SQLite") ? QString() : engine + u' ') + QStringLiteral("exchange import 1M");
    bench::ratio(prefix, f.importMs, f.toolImportMs, importLimit, importTool);
    if (!stagedTool.isEmpty())
        bench::ratio(prefix + QStringLiteral(" (staged)"), f.importMs, f.toolStagedMs, importLimit, stagedTool);
    bench::ratio(prefix + QStringLiteral(" against its first 100k"), f.importMs, m.first.importMs, 12,
                 QStringLiteral("agency import of the file's first 100,000 lines"));
    bench::limit(prefix + QStringLiteral(" peak memory"), f.peakMb, QStringLiteral("MB"), 200);
}

// --- the embedded engine ------------------------------------------------------------------------

int embeddedMillion()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.sqlite3");
    const QString target = dir.filePath("target.sqlite3");
    const QString shellTarget = dir.filePath("shell.sqlite3");
    const QString exported = dir.filePath("listings.txt");
    const QString first = dir.filePath("first.txt");
    const QString csv = dir.filePath("listings.csv");
    // The source comes last because AGENCYDB stays on the database set up last, and both
    // addDemoData and ourExport below work on that one. Moving on from the other two also closes
    // their connections, which must happen before their files are copied.
    for (const QString &db : {target, shellTarget, source}) {
        useDatabase(db);
        data::setup::initialize(QStringLiteral("a"), QStringLiteral("b"));
    }
    QElapsedTimer fill;
    fill.start();
    demodata::addDemoData(kMillion);
    out << "generated " << kMillion << " listings in " << fill.elapsed() << " ms" << Qt::endl;
    data::db::disconnectAll();
    // The export only makes the import's input here, so its time and its count are not used.
    int written = 0;
    ourExport(exported, &written);
    if (!firstLines(exported, first, kFirstLines))
        return 1;
    // All columns in table order, as .import fills a table by position. The shell writes no header
    // line by default, and .import into an existing table takes the first line as data, so the two
    // agree on the rows.
    timeShell(QStringLiteral("sqlite3 -csv %1 'select * from house' > %2").arg(shellQuote(source), shellQuote(csv)));
    // WHERE 0 selects nothing, so staging gets the columns of house but no rows, and CREATE TABLE
    // AS brings no keys or indexes along. It is made once in the shell's template and is therefore
    // present in each copy of it.
    timeShell(QStringLiteral("sqlite3 %1 'CREATE TABLE staging AS SELECT * FROM house WHERE 0'").arg(shellQuote(shellTarget)));
    // The rows now exist as exported text and as CSV, and the runs below read only those. Dropping
    // the filled database early gives its disk space back to the copies.
    QFile::remove(source);

    // Each run on a copy of its own, removed with its journal files after it.
    auto copyOf = [&](const QString &from, const QString &name) {
        // Copying the file alone is enough because no connection to the templates is open any
        // more; SQLite folds a write-ahead log into the main file when the last connection closes.
        // QFile::copy does not overwrite, so each copy needs a name not yet in use.
        const QString file = dir.filePath(name);
        QFile::copy(from, file);
        return file;
    };
    // A copy is removed as soon as its run is over, so that no more than one database filled by an
    // import is on the disk at a time.
    auto removeDatabase = [](const QString &file) {
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(file + suffix);
    };
    MillionFigures m;
    const QString ours = copyOf(target, QStringLiteral("ours.sqlite3"));
    if (!ourImport(QStringLiteral("sqlite:") + ours, exported, m.all))
        return 1;
    removeDatabase(ours);
    const QString oursFirst = copyOf(target, QStringLiteral("ours-first.sqlite3"));
    if (!ourImport(QStringLiteral("sqlite:") + oursFirst, first, m.first))
        return 1;
    removeDatabase(oursFirst);
    const QString shell = copyOf(shellTarget, QStringLiteral("shell-run.sqlite3"));
    // The -cmd option is carried out before the final argument, so the mode is already csv when
    // .import reads the file.
    m.all.toolImportMs = timeShell(QStringLiteral("sqlite3 %1 -cmd '.mode csv' '.import %2 house'").arg(shellQuote(shell), csv));
    removeDatabase(shell);
    const QString staged = copyOf(shellTarget, QStringLiteral("staged.sqlite3"));
    // One shell process does both parts, so the time covers reading the CSV into staging as well
    // as the insert into house.
    m.all.toolStagedMs = timeShell(QStringLiteral("sqlite3 %1 -cmd '.mode csv' -cmd '.import %2 staging' "
                                                  "'INSERT INTO house SELECT * FROM staging'").arg(shellQuote(staged), csv));
    removeDatabase(staged);
    reportMillion(m, QStringLiteral("SQLite"), QStringLiteral("sqlite3 .import (csv)"), QStringLiteral("sqlite3 .import + insert"), 1.0);
    return 0;
}

int embedded(int n)
{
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
    demodata::addDemoData(n);
    out << "generated " << n << " listings in " << fill.elapsed() << " ms" << Qt::endl;
    data::db::disconnectAll();

    Figures f;
    const QString columns = listingColumns().join(u',');
    for (int run = 0; run < kRuns; ++run) {
        f.exportMs = std::min(f.exportMs, ourExport(exported, &f.written));
        f.toolExportMs = std::min(f.toolExportMs, timeShell(QStringLiteral("sqlite3 -csv %1 %2 | iconv -f UTF-8 -t GBK > %3")
                                                                .arg(shellQuote(source), shellQuote(QStringLiteral("select %1 from house").arg(columns)),
                                                                     shellQuote(shellExported))));
    }

    // The shell reads every column of the same rows as CSV. Straight into `house`, and the way a
    // checking import would stage them: into a table of the same columns, then insert ... select.
    timeShell(QStringLiteral("sqlite3 -csv %1 'select * from house' > %2").arg(shellQuote(source), shellQuote(csv)));
    timeShell(QStringLiteral("sqlite3 %1 'CREATE TABLE staging AS SELECT * FROM house WHERE 0'").arg(shellQuote(shellTarget)));
    reportForms(source, dir.path());
    for (int run = 0; run < kRuns; ++run) {
        const QString runTarget = dir.filePath(QStringLiteral("target%1.sqlite3").arg(run));
        const QString runShell = dir.filePath(QStringLiteral("shell%1.sqlite3").arg(run));
        const QString runStaged = dir.filePath(QStringLiteral("staged%1.sqlite3").arg(run));
        QFile::copy(target, runTarget);
        QFile::copy(shellTarget, runShell);
        QFile::copy(shellTarget, runStaged);
        if (!ourImport(QStringLiteral("sqlite:") + runTarget, exported, f))
            return 1;
        f.toolImportMs = std::min(f.toolImportMs, timeShell(QStringLiteral("sqlite3 %1 -cmd '.mode csv' '.import %2 house'")
                                                                .arg(shellQuote(runShell), csv)));
        f.toolStagedMs = std::min(f.toolStagedMs, timeShell(QStringLiteral("sqlite3 %1 -cmd '.mode csv' -cmd '.import %2 staging' "
                                                                           "'INSERT INTO house SELECT * FROM staging'")
                                                                .arg(shellQuote(runStaged), csv)));
        for (const QString &file : {runTarget, runShell, runStaged})
            QFile::remove(file);
    }
    report(f, QStringLiteral("SQLite"), QStringLiteral("sqlite3 -csv | iconv"), QStringLiteral("sqlite3 .import (csv)"),
           QStringLiteral("sqlite3 .import + insert"), 1.0, 1.0, QFile(exported).size());
    return 0;
}

// --- the server -----------------------------------------------------------------------------------

// The URL of database `name` on the server `admin` names.
QString onServer(const QString &admin, const QString &name)
{
    // Keeps the scheme, user, host and port and replaces only the path, so /postgres becomes
    // /name. Parameters after a question mark are dropped.
    QUrl url(admin);
    url.setPath(QLatin1Char('/') + name);
    url.setQuery(QString());
    return url.toString();
}

// True when psql ended with exit code 0, since timeShell returns -1 for a failure and a time of 0
// or more otherwise. The -X option skips the user's psqlrc, whose settings could change the
// behaviour.
bool psql(const QString &url, const QString &command)
{
    return timeShell(QStringLiteral("psql -X -q -v ON_ERROR_STOP=1 %1 -c %2 >/dev/null").arg(shellQuote(url), shellQuote(command))) >= 0;
}

// The benchmark's own databases on the server, named by a prefix of this run, dropped when it goes.
struct ServerDatabases {
    // The admin URL is used to create and drop databases, the others being reached through url().
    // Because `made` has a default, the struct can be initialised with the first two values alone.
    QString admin, prefix;
    QStringList made = {};

    ~ServerDatabases() { dropAll(); }

    bool create(const QString &name, const QString &templ = {})
    {
        // Noted before the statement runs, so that dropAll also covers a creation whose outcome is
        // uncertain; its IF EXISTS makes a name that never came into being harmless.
        made << prefix + name;
        // A template makes the new database a copy of an earlier one of this run, with its tables
        // already set up. PostgreSQL refuses to copy a database that has other sessions connected,
        // so connections to the template must be closed first.
        return psql(admin, QStringLiteral("CREATE DATABASE \"%1\"%2")
                               .arg(prefix + name, templ.isEmpty() ? QString() : QStringLiteral(" TEMPLATE \"%1\"").arg(prefix + templ)));
    }
    void dropAll()
    {
        // PostgreSQL does not drop a database that still has sessions, so this program's own
        // connections go first.
        data::db::disconnectAll();
        for (const QString &name : made)
            psql(admin, QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(name));
        made.clear();
    }
    QString url(const QString &name) const { return onServer(admin, prefix + name); }

    // The databases "source", holding `listings` demonstration listings, and "target", empty, that
    // the imports copy from; false when the server refuses them.
    bool makeSourceAndTarget(int listings)
    {
        // A failure may leave the first of the two behind. It is already listed in `made`, and the
        // callers call dropAll when they get false.
        if (!create(QStringLiteral("source")) || !create(QStringLiteral("target")))
            return false;
        // As with the files, the source is last, so that it receives the listings and remains the
        // database AGENCYDB names for the export.
        for (const QString &name : {QStringLiteral("target"), QStringLiteral("source")}) {
            data::db::disconnectAll();
            qputenv("AGENCYDB", url(name).toUtf8());
            data::setup::initialize(QStringLiteral("a"), QStringLiteral("b"));
        }
        QElapsedTimer fill;
        fill.start();
        demodata::addDemoData(listings);
        out << "generated " << listings << " listings on the server in " << fill.elapsed() << " ms" << Qt::endl;
        // Closes the sessions on both databases; the target has to be free of them before create
        // can use it as a template.
        data::db::disconnectAll();
        return true;
    }
};

int server(const QString &admin, int n)
{
    QTemporaryDir dir;
    const QString exported = dir.filePath("listings.txt");
    const QString toolExported = dir.filePath("psql-listings.csv");
    const QString csv = dir.filePath("listings.csv");
    const QString prefix = QStringLiteral("agency_bench_%1_").arg(QCoreApplication::applicationPid());
    ServerDatabases dbs{admin, prefix};
    if (!dbs.makeSourceAndTarget(n))
        return 1;

    Figures f;
    const QString columns = listingColumns().join(u',');
    for (int run = 0; run < kRuns; ++run) {
        f.exportMs = std::min(f.exportMs, ourExport(exported, &f.written));
        f.toolExportMs = std::min(f.toolExportMs, timeShell(QStringLiteral("psql -X -q %1 -c %2 | iconv -f UTF-8 -t GBK > %3")
                                                                .arg(shellQuote(dbs.url(QStringLiteral("source"))),
                                                                     shellQuote(QStringLiteral("\\copy (select %1 from house) to stdout csv").arg(columns)),
                                                                     shellQuote(toolExported))));
    }
    psql(dbs.url(QStringLiteral("source")), QStringLiteral("\\copy house to '%1' csv").arg(csv));
    for (int run = 0; run < kRuns; ++run) {
        const QString ours = QStringLiteral("ours%1").arg(run), tool = QStringLiteral("psql%1").arg(run);
        if (!dbs.create(ours, QStringLiteral("target")) || !dbs.create(tool, QStringLiteral("target")) || !ourImport(dbs.url(ours), exported, f))
            return 1;
        f.toolImportMs = std::min(f.toolImportMs, timeShell(QStringLiteral("psql -X -q -v ON_ERROR_STOP=1 %1 -c %2 >/dev/null")
                                                                .arg(shellQuote(dbs.url(tool)), shellQuote(QStringLiteral("\\copy house from '%1' csv").arg(csv)))));
    }
    report(f, QStringLiteral("PostgreSQL"), QStringLiteral("psql \\copy to csv | iconv"), QStringLiteral("psql \\copy (csv)"), QString(),
           1.0, 2.0, QFile(exported).size());
    return 0;
}

int serverMillion(const QString &admin)
{
    QTemporaryDir dir;
    const QString exported = dir.filePath("listings.txt");
    const QString first = dir.filePath("first.txt");
    const QString csv = dir.filePath("listings.csv");
    const QString prefix = QStringLiteral("agency_bench_m%1_").arg(QCoreApplication::applicationPid());
    ServerDatabases dbs{admin, prefix};
    if (!dbs.makeSourceAndTarget(kMillion))
        return 1;
    int written = 0;
    ourExport(exported, &written);
    if (!firstLines(exported, first, kFirstLines) || !psql(dbs.url(QStringLiteral("source")), QStringLiteral("\\copy house to '%1' csv").arg(csv)))
        return 1;

    MillionFigures m;
    if (!dbs.create(QStringLiteral("ours"), QStringLiteral("target")) || !ourImport(dbs.url(QStringLiteral("ours")), exported, m.all)
        || !dbs.create(QStringLiteral("first"), QStringLiteral("target")) || !ourImport(dbs.url(QStringLiteral("first")), first, m.first)
        || !dbs.create(QStringLiteral("psql"), QStringLiteral("target")))
        return 1;
    m.all.toolImportMs = timeShell(QStringLiteral("psql -X -q -v ON_ERROR_STOP=1 %1 -c %2 >/dev/null")
                                       .arg(shellQuote(dbs.url(QStringLiteral("psql"))), shellQuote(QStringLiteral("\\copy house from '%1' csv").arg(csv))));
    reportMillion(m, QStringLiteral("PostgreSQL"), QStringLiteral("psql \\copy (csv)"), QString(), 1.0);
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
        if (args.size() == 3 && args[1] == QLatin1String("--forms"))
            return formsOnly(args[2]);
        const bool millionOnly = args.contains(QStringLiteral("--million-only"));
        const QStringList counts = args.mid(1).filter(QRegularExpression(QStringLiteral("^\\d+$")));
        const int n = counts.isEmpty() ? 100000 : counts.first().toInt();
        const QString admin = bench::server();
        if (!millionOnly) {
            if (const int failed = admin.isEmpty() ? embedded(n) : server(admin, n))
                return failed;
        }
        return admin.isEmpty() ? embeddedMillion() : serverMillion(admin);
    } catch (const common::DataError &e) {
        out << "failed: " << e.message() << Qt::endl;
        return 1;
    }
}
