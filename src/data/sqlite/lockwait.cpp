// Waiting for another program's lock on the embedded database, and who hears of the wait.

#include "data/sqlite/sqlitesession.h"

#include <QElapsedTimer>

namespace data::db {

namespace {

constexpr int kWaitLimitMs = 10000;
constexpr int kQuietWaitMs = 300; // shorter waits go unannounced

WaitObserver waitObserver;

} // namespace

// The engine's busy handler: called while another program holds a lock the statement needs, with
// the number of calls so far in this wait. Returns nonzero to try again.
int busyWait(void *, int calls)
{
    static QElapsedTimer waited;
    static qint64 lastNote = 0;
    if (calls == 0 || !waited.isValid()) {
        waited.start();
        lastNote = 0;
    }
    const qint64 ms = waited.elapsed();
    if (ms >= kWaitLimitMs)
        return 0;
    if (ms >= kQuietWaitMs && ms - lastNote >= 100) {
        lastNote = ms;
        // A copy: the observer may set another one while it runs.
        const WaitObserver observer = waitObserver;
        try {
            if (observer && !observer(int(ms)))
                return 0;
        } catch (...) {
            return 0; // nothing may unwind through the engine
        }
    }
    sqlite3_sleep(calls < 10 ? 2 : 20);
    return 1;
}

void setWaitObserver(WaitObserver observer)
{
    waitObserver = std::move(observer);
}

} // namespace data::db
