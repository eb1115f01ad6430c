// What following the other desks costs: two desks idle on one database with the listings open
// (the processor time each spends over 10 seconds), and how long a commit at one desk takes to
// show at the other (from the commit's end to the data set's re-read count, ten commits).
//
//   bench_follow [--idle SECONDS]
//
// On SQLite a temporary file; with AGENCY_BENCH_POSTGRESQL a database of its own on that server,
// dropped at the end. The second idle desk is a copy of this program (`--desk SECONDS`) that opens
// the data module as the office program does and reports its own processor time. The commits come
// from a connection of this process's own, which the watcher hears as it hears any other program:
// on SQLite through the engine's change counter, on the server through the tables' notices.
// There is no tool to compare with: the targets are limits (below 1% of a core idle, a commit
// shown within a second). It always exits 0: it reports, it does not judge.

#include "common/dataerror.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "data/setup.h"
#include "agencydb/demodata.h"

#include "benchline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCommits = 10;

void say(const QString &text)
{
    std::fputs(qPrintable(text), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

double cpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A desk with the listings open, idle for `seconds`: the processor time it spent meanwhile.
double idleDesk(int seconds)
{
    data::TDataModule2 module;
    module.followOtherDesks(); // as the main window has it: the watcher is what an idle desk runs
    module.inputtable->recordCount();
    runFor(300); // settled
    const double before = cpuMs();
    runFor(seconds * 1000);
    return cpuMs() - before;
}

bool psql(const QString &url, const QString &command)
{
    return QProcess::execute(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                                       QStringLiteral("ON_ERROR_STOP=1"), url, QStringLiteral("-c"), command}) == 0;
}

// Another desk stores a listing: a copy of the first one, committed on a connection of its own.
void storeElsewhere()
{
    const data::schema::Table &house = data::schema::table(QStringLiteral("house"));
    QStringList columns;
    for (const data::schema::Column &c : house.columns)
        if (c.name != house.key)
            columns << data::db::quoteIdentifier(c.name);
    const QString key = data::db::quoteIdentifier(house.key);
    data::db::Connection other = data::db::connect(QStringLiteral("other-desk"));
    data::db::run(other, QStringLiteral("INSERT INTO house (%1) SELECT %1 FROM house WHERE %2 = (SELECT MIN(%2) FROM house)")
                             .arg(columns.join(QStringLiteral(", ")), key));
}

int measure(int idleSeconds, const QString &engine)
{
    // The second desk, idle from now on.
    QProcess desk;
    desk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    desk.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--desk"), QString::number(idleSeconds)});
    if (!desk.waitForStarted()) {
        say(QStringLiteral("the second desk did not start"));
        return 1;
    }
    const double mine = idleDesk(idleSeconds);
    desk.waitForFinished(idleSeconds * 1000 + 30000);
    const double other = QString::fromLatin1(desk.readAllStandardOutput()).trimmed().toDouble();
    const double minePct = mine / (idleSeconds * 10.0), otherPct = other / (idleSeconds * 10.0);
    say(QStringLiteral("%1, two desks idle %2 s with the listings open: %3 ms and %4 ms of processor time (%5 % and %6 % of a core)")
            .arg(engine).arg(idleSeconds).arg(mine, 0, 'f', 1).arg(other, 0, 'f', 1).arg(minePct, 0, 'f', 3).arg(otherPct, 0, 'f', 3));

    data::TDataModule2 module;
    module.followOtherDesks(); // as the main window has it
    data::DataSet *listings = module.inputtable;
    std::vector<double> latencies;
    for (int i = 0; i < kCommits; ++i) {
        const int expected = listings->recordCount() + 1;
        QEventLoop loop;
        const QMetaObject::Connection seen = QObject::connect(listings, &data::DataSet::reset, &loop, [&] {
            if (listings->recordCount() >= expected)
                loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        storeElsewhere();
        QElapsedTimer shown;
        shown.start();
        loop.exec();
        QObject::disconnect(seen);
        latencies.push_back(listings->recordCount() >= expected ? double(shown.nsecsElapsed()) / 1e6 : 5000.0);
        runFor(100);
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2], slowest = latencies.back();
    say(QStringLiteral("%1, a commit at another desk shown here: median %2 ms, slowest %3 ms of %4")
            .arg(engine).arg(median, 0, 'f', 1).arg(slowest, 0, 'f', 1).arg(kCommits));
    const QString on = engine == QLatin1String("SQLite") ? QString() : QStringLiteral(" (server)");
    bench::limit(QStringLiteral("idle CPU, this desk%1").arg(on), minePct, QStringLiteral("%"), 1.0, QStringLiteral("%1 s idle").arg(idleSeconds));
    bench::limit(QStringLiteral("idle CPU, the other desk%1").arg(on), otherPct, QStringLiteral("%"), 1.0, QStringLiteral("%1 s idle").arg(idleSeconds));
    bench::limit(QStringLiteral("commit shown, median%1").arg(on), median, QStringLiteral("ms"), 1000.0, QStringLiteral("of %1 commits").arg(kCommits));
    bench::limit(QStringLiteral("commit shown, slowest%1").arg(on), slowest, QStringLiteral("ms"), 1000.0, QStringLiteral("of %1 commits").arg(kCommits));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int idleSeconds = 10;
    if (args.size() == 3 && args[1] == QLatin1String("--desk")) {
        // The second desk: its own processor time, on standard output.
        try {
            std::printf("%.3f\n", idleDesk(args[2].toInt()));
        } catch (const common::DataError &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message()));
            return 1;
        }
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("--idle"))
        idleSeconds = std::max(1, args[2].toInt());
    else if (args.size() != 1) {
        std::fprintf(stderr, "usage: bench_follow [--idle SECONDS]\n");
        return 2;
    }

    const QString admin = bench::server();
    QTemporaryDir dir;
    QString database;
    if (admin.isEmpty()) {
        qputenv("AGENCYDB", (QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("follow.sqlite3"))).toLocal8Bit());
    } else {
        database = QStringLiteral("agency_bench_follow_%1").arg(QCoreApplication::applicationPid());
        if (!psql(admin, QStringLiteral("CREATE DATABASE \"%1\"").arg(database))) {
            bench::skipped(QStringLiteral("commit shown (server)"), QStringLiteral("no database could be made on the server"));
            return 0;
        }
        QUrl url(admin);
        url.setPath(QLatin1Char('/') + database);
        qputenv("AGENCYDB", url.toString().toUtf8());
    }
    try {
        data::setup::initialize(QStringLiteral("a"), QStringLiteral("b"));
        demodata::addDemoData(200);
        data::db::disconnectAll();
        measure(idleSeconds, admin.isEmpty() ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"));
    } catch (const common::DataError &e) {
        say(e.message());
    }
    data::db::disconnectAll();
    if (!database.isEmpty())
        psql(admin, QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(database));
    return 0;
}
