// How the search panel's window answers while the operator types into 包含文字 over 1,000,000
// listings: "和平里" typed one character at a time, each followed by the pause that starts a search,
// in a real panel (offscreen). Measured: the longest the window's thread went without turning its
// event loop (a 5 ms heartbeat) while those searches ran, and the time from the last character to
// its result on screen; beside them, the same search run on the window's thread, which is how long
// every pause froze the window when the search ran there.
//
//   bench_typing [--rows N]
//
// The listings are the demonstration office's, kept between runs as bench_text keeps them (the
// SQLite file text-N.sqlite3 in AGENCY_BENCH_CACHE, default the current directory; with
// AGENCY_BENCH_POSTGRESQL the server database agency_bench_text_N, made by bench_text). It always
// exits 0: it reports, it does not judge.

#include "agencydb/demodata.h"
#include "common/dataerror.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/setup.h"
#include "listings/listingsearch.h"
#include "listings/searchpanel.h"
#include "ui/datasource.h"

#include "benchcache.h"
#include "benchline.h"
#include "benchtools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

namespace {

using bench::say;

constexpr double kLongestFreezeMs = 100; // what typing still feels fluid under
constexpr double kResultRatio = 1.5;     // the last result against the same search on the window's thread
const QString kText = QStringLiteral("和平里");

// The sale quick search with the text box holding `text`, as the panel builds it.
listings::ListingSearch saleSearch(const QString &text)
{
    listings::ListingSearch search{QStringLiteral("买卖"), false, {QStringLiteral("房屋用途"), QStringLiteral("房屋用途")},
                                   {QStringLiteral("层次"), QStringLiteral("层次")}, {QStringLiteral("房型"), QStringLiteral("房型")},
                                   {QStringLiteral("房屋类型"), QStringLiteral("房屋类型")}};
    search.text = text;
    return search;
}

// Runs the event loop until `done` holds.
void waitFor(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void measure(const QString &engine, int rows)
{
    data::TDataModule2 module;
    ui::DataSource source(module.housequery1);
    listings::SearchPanel panel(&module, &source);
    panel.resize(1024, 768);
    panel.show();
    bool finished = false;
    QObject::connect(&panel, &listings::SearchPanel::searchFinished, [&finished] { finished = true; });
    // The sale quick search first: the text box narrows the last search.
    panel.findChild<QToolButton *>(QStringLiteral("SpeedButton1"))->click();
    waitFor([&] { return finished; });

    // The same search on the window's thread, best of three: what every pause used to freeze.
    double onWindowThread = std::numeric_limits<double>::infinity();
    for (int r = 0; r < 3; ++r) {
        std::unique_ptr<data::DataSet> query = data::DataSet::query(module.housequery1->connectionName());
        QElapsedTimer t;
        t.start();
        listings::runSearch(query.get(), saleSearch(kText));
        query->textAt(0, 0);
        onWindowThread = std::min(onWindowThread, t.nsecsElapsed() / 1e6);
    }

    // The heartbeat, and the characters typed as an input method commits them, each a little
    // after the pause that starts a search.
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0, longest = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastBeat);
        lastBeat = now;
    });
    auto *box = panel.findChild<QLineEdit *>(QStringLiteral("textBox"));
    box->setFocus();
    qint64 lastKey = 0;
    finished = false;
    beat.start();
    for (qsizetype i = 0; i < kText.size(); ++i) {
        QInputMethodEvent commit;
        commit.setCommitString(kText.mid(i, 1));
        QCoreApplication::sendEvent(box, &commit);
        lastKey = clock.elapsed();
        finished = false;
        const qint64 until = lastKey + 450; // the panel searches 400 ms after the last key
        waitFor([&] { return clock.elapsed() >= until; });
    }
    waitFor([&] { return finished && !panel.isSearching(); });
    const double toResult = double(clock.elapsed() - lastKey);
    beat.stop();

    say(QStringLiteral("%1typing “%2” over %3 listings: longest pause of the window %4 ms; last key to its result %5 ms "
                       "(of which 400 ms the pause); the search on the window's thread %6 ms")
            .arg(engine, kText).arg(rows).arg(longest).arg(toResult, 0, 'f', 1)
            .arg(onWindowThread, 0, 'f', 1));
    bench::limit(engine + QStringLiteral("typing during searches: longest pause of the window"), double(longest), QStringLiteral("ms"),
                 kLongestFreezeMs, QStringLiteral("the same search on the window's thread froze it %1 ms a pause").arg(onWindowThread, 0, 'f', 0));
    bench::ratio(engine + QStringLiteral("typing: last key to its result, less the pause"), std::max(0.0, toResult - 400), onWindowThread,
                 kResultRatio, QStringLiteral("the same search on the window's thread"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rows = bench::rowsArgument(app.arguments(), 1000000);
    try {
        const QString admin = bench::server();
        bench::useTextListings(rows);
        if (!bench::whyNotUsable(QStringLiteral("bench-check")).isEmpty() || bench::houseRows(QStringLiteral("bench-check")) != rows) {
            if (!admin.isEmpty()) {
                bench::skipped(QStringLiteral("PostgreSQL typing during searches"),
                               QStringLiteral("bench_text makes the server's listings: run it first"));
                return 0;
            }
            data::db::disconnectAll();
            if (!bench::removeSqliteFile(qEnvironmentVariable("AGENCYDB").mid(7)))
                return 0;
            QElapsedTimer t;
            t.start();
            data::setup::initialize(QStringLiteral("a"), QStringLiteral("u"));
            demodata::addDemoData(rows);
            data::db::disconnectAll();
            say(QStringLiteral("generated %1 listings in %2 s (not measured)").arg(rows).arg(t.elapsed() / 1000.0, 0, 'f', 1));
        } else {
            say(QStringLiteral("reusing the %1 listings kept from an earlier run").arg(rows));
        }
        measure(admin.isEmpty() ? QString() : QStringLiteral("PostgreSQL "), rows);
    } catch (const common::DataError &e) {
        say(QStringLiteral("failed: %1").arg(e.message()));
    }
    return 0;
}
