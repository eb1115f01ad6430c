// Browsing three million listings (and 300,000 deals) in the listing window as an office does,
// SQLite only: the whole workspace opened on the entry panel, then on its grid Ctrl+End (the
// jump to the last listing, drawn) and locating a listing by its number in 定位中介编号 (the
// grid moved to it, drawn); and the program's peak memory. Beside each step, the sqlite3 shell
// running the very statements the data layer sent for it, recorded through the data layer's
// statement trace (the shell with the connection's own page cache and reading settings).
//
//   bench_browse [--rows N]
//
// One listing in a thousand is deleted, as an office's numbers have gaps, so that a row's place is
// not simply its number. The file is generated in a child process and kept in AGENCY_BENCH_CACHE
// (default /tmp/agency-bench) as browse-N.sqlite3. Best of five, each on a workspace opened
// afresh (untimed), so that no step profits from the places an earlier one learnt. It always exits
// 0: it reports, it does not judge.

#include "benchcache.h"
#include "benchline.h"
#include "statementtrace.h"
#include "viewlistings.h"

#include "data/datamodule.h"
#include "ui/operatorrole.h"
#include "ui/style.h"
#include "workspace/housefrm.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <memory>

namespace {

using namespace bench::viewlistings;
using bench::say;

constexpr int kRepeats = 5;
constexpr double kStepLimitMs = 200;
constexpr double kMemoryLimitMb = 150;

// The deals and the gaps, added once after the listings are generated.
void addDealsAndGaps(const QString &file, int rows)
{
    const data::db::Connection db = data::db::connect(QStringLiteral("bench-generate"));
    QStringList shared;
    data::db::Rows columns = execOrThrow(
        db, QStringLiteral("SELECT b.name FROM pragma_table_info('bargain') b JOIN pragma_table_info('house') h ON h.name = b.name"
                           " WHERE b.name NOT IN ('成交编号', 'agency_version')"));
    while (columns.next())
        shared << data::db::quoteIdentifier(columns.value(0).toString());
    const QString list = shared.join(QStringLiteral(", "));
    data::Transaction tx(QStringLiteral("bench-generate"));
    execOrThrow(db, QStringLiteral("INSERT INTO bargain (%1, \"成交日期\", \"买方姓名\") SELECT %1, date('2026-01-01', '+' || (\"中介编号\" % 365) || ' days'),"
                                   " '买方' || \"中介编号\" FROM house WHERE \"中介编号\" % 10 = 3").arg(list));
    execOrThrow(db, QStringLiteral("DELETE FROM house WHERE \"中介编号\" % 1000 = 7"));
    tx.commit();
    data::db::disconnectAll();
    say(QStringLiteral("added %1 deals and removed every thousandth listing of %2 (not measured)").arg(rows / 10).arg(file));
}

struct Step {
    QString name;
    double best = 1e300;
    QStringList sql; // from the first repetition
};

double timedMs(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

// One repetition: a workspace on the entry panel, then each step timed; the statements of the
// first repetition recorded.
void repetition(std::vector<Step> &steps, qint64 located, bool record)
{
    data::TDataModule2 module;
    workspace::Thouseform form(&module);
    form.resize(1024, 700);
    form.show();
    form.showPanel(workspace::Panel::Entry);
    QCoreApplication::processEvents();
    QWidget *entry = form.panel(workspace::Panel::Entry);
    auto *grid = entry->findChild<QTableView *>(QStringLiteral("DBGrid1"));
    auto *locate = entry->findChild<QLineEdit *>(QStringLiteral("Edit3"));
    if (!grid || !locate)
        throw common::DataError(QStringLiteral("the entry panel has no grid DBGrid1 or box Edit3"));
    grid->setFocus();
    grid->viewport()->repaint();

    std::unique_ptr<bench::StatementTrace> trace;
    if (record)
        trace = std::make_unique<bench::StatementTrace>(QString::fromLatin1(data::TDataModule2::connectionName));
    auto run = [&](Step &step, const std::function<void()> &work) {
        if (trace)
            trace->record(&step.sql);
        step.best = std::min(step.best, timedMs([&] {
            work();
            grid->viewport()->repaint();
        }));
        if (trace)
            trace->record(nullptr);
    };
    run(steps[0], [&] { QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier); });
    if (module.inputtable->position() != module.inputtable->recordCount() - 1)
        throw common::DataError(QStringLiteral("Ctrl+End did not reach the last listing"));
    locate->setText(QString::number(located));
    run(steps[1], [&] { QTest::keyClick(locate, Qt::Key_Return); });
    if (module.inputtable->integer(data::schema::kListingKey) != located)
        throw common::DataError(QStringLiteral("locating did not reach listing %1").arg(located));
}

} // namespace

int main(int argc, char **argv)
{
    using namespace bench::viewlistings;
    int rows = 3'000'000;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--rows") == 0 && i + 1 < argc && (rows = QByteArray(argv[++i]).toInt()) > 0)
            continue;
        std::fprintf(stderr, "usage: bench_browse [--rows N]\n");
        return 2;
    }
    const QString cache = qEnvironmentVariable("AGENCY_BENCH_CACHE", QStringLiteral("/tmp/agency-bench"));
    QDir().mkpath(cache);
    const QString file = QDir(cache).absoluteFilePath(QStringLiteral("browse-%1.sqlite3").arg(rows));
    qputenv("AGENCYDB", (QStringLiteral("sqlite:") + file).toLocal8Bit());

    const bool ready = bench::prepareInChild(argc, argv, [&] {
        const int code = prepareDatabase(file, rows, true, true);
        if (code != 0)
            return code;
        try {
            addDealsAndGaps(file, rows);
            return 0;
        } catch (const common::DataError &e) {
            say(QStringLiteral("generation failed: %1").arg(e.message()));
            return 1;
        }
    });
    if (!ready)
        return 0;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::applyOfficeStyle();
    ui::operatorRole::setRole(ui::operatorRole::kAdministrator);
    const qint64 located = (rows / 2) / 1000 * 1000; // in the middle, present (no multiple of 1000 ends in 7)
    std::vector<Step> steps = {{QStringLiteral("Ctrl+End on the entry grid")},
                               {QStringLiteral("locate by number %1").arg(located)}};
    try {
        for (int r = 0; r < kRepeats; ++r)
            repetition(steps, located, r == 0);
    } catch (const common::DataError &e) {
        say(QStringLiteral("benchmark failed: %1").arg(e.message()));
        return 0;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = usage.ru_maxrss / 1024.0;

    // The shell on the same statements, with the connection's page cache.
    const QStringList settings = readingSettings(QString::fromLatin1(data::TDataModule2::connectionName));
    data::db::disconnectAll();
    QStringList sql[2] = {steps[0].sql, steps[1].sql};
    const int repeat[2] = {1, 1};
    std::vector<double> shell(2, 1e300);
    QString error;
    for (int r = 0; r < kRepeats && error.isEmpty(); ++r) {
        const std::vector<double> pass = shellPass(file, settings, sql, repeat, 2, &error);
        for (size_t s = 0; s < pass.size(); ++s)
            shell[s] = std::min(shell[s], pass[s]);
    }

    say(QStringLiteral("\nlistings: %1 (one in a thousand deleted), deals: %2   file: %3").arg(rows - rows / 1000).arg(rows / 10).arg(file));
    say(QStringLiteral("%1 %2 %3  %4").arg(QStringLiteral("step"), -34).arg(QStringLiteral("ours"), 10).arg(QStringLiteral("sqlite3"), 10).arg(QStringLiteral("target")));
    for (size_t s = 0; s < steps.size(); ++s) {
        const double tool = error.isEmpty() && !steps[s].sql.isEmpty() ? shell[s] : NAN;
        say(QStringLiteral("%1 %2 %3  < %4 ms %5")
                .arg(steps[s].name, -34)
                .arg(QStringLiteral("%1 ms").arg(steps[s].best, 0, 'f', 1), 10)
                .arg(std::isfinite(tool) ? QStringLiteral("%1 ms").arg(tool, 0, 'f', 1) : QStringLiteral("-"), 10)
                .arg(kStepLimitMs)
                .arg(steps[s].best < kStepLimitMs ? QStringLiteral("OK") : QStringLiteral("OVER")));
        for (const QString &statement : steps[s].sql)
            say(QStringLiteral("    %1").arg(shortened(statement)));
        bench::line(QStringLiteral("browse ") + steps[s].name, steps[s].best, tool, QStringLiteral("ms"),
                    QStringLiteral("<%1").arg(kStepLimitMs), QStringLiteral("sqlite3 on the same statements"));
    }
    say(QStringLiteral("%1 %2  < %3 MB %4").arg(QStringLiteral("peak memory"), -34).arg(QStringLiteral("%1 MB").arg(peakMb, 0, 'f', 1), 10)
            .arg(kMemoryLimitMb).arg(peakMb < kMemoryLimitMb ? QStringLiteral("OK") : QStringLiteral("OVER")));
    bench::limit(QStringLiteral("browse peak memory"), peakMb, QStringLiteral("MB"), kMemoryLimitMb);
    if (!error.isEmpty())
        say(QStringLiteral("no shell comparison: %1").arg(error));
    return 0;
}
