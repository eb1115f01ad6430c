#pragma once
// WorkerConnection: a connection of its own for one worker thread, so that a long read (a search
// of millions of listings) runs where it cannot freeze the windows. It is made, used and closed
// on that one thread and is none of the program's named connections: nothing of the data layer's
// bookkeeping (data sets, transactions, the change feeds) sees it. It only reads.
//
// interrupt() is the one call another thread may make: it stops the statement running on it,
// which then ends with a DataError.

#include "data/database.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace data {

class WorkerConnection {
public:
    // Opens the alias's database; DatabaseError when it cannot.
    explicit WorkerConnection(const Alias &alias);
    ~WorkerConnection();
    WorkerConnection(const WorkerConnection &) = delete;
    WorkerConnection &operator=(const WorkerConnection &) = delete;

    Dialect dialect() const;

    // Runs a SELECT written with :name parameters, with their values by name, and hands the
    // first column of each row, an integer, to `visit` in the statement's order; returning false
    // stops. DataError on failure, or when interrupted.
    void forEachKey(const QString &sql, const QHash<QString, QVariant> &values, const std::function<bool(qint64 key)> &visit);

    // From any thread: stops what runs on the connection now, and whatever is started on it later.
    void interrupt();
    bool isInterrupted() const { return m_interrupted; }

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
    std::atomic<bool> m_interrupted{false};
    std::mutex m_cancelling; // interrupt() against closing
};

} // namespace data
