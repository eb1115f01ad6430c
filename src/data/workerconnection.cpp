#include "data/workerconnection.h"

#include "data/postgresql/serversession.h"
#include "data/querytext.h"
#include "data/sqlite/sqlitesession.h"

namespace data {

using common::DataError;

struct WorkerConnection::Engine {
    std::shared_ptr<db::Session> session;
    sqlite3 *sqlite = nullptr;    // the embedded engine's handle, for sqlite3_interrupt
    PGcancel *cancel = nullptr;   // the server's cancel request, made on the worker's thread
};

WorkerConnection::WorkerConnection(const Alias &alias) : m_engine(std::make_unique<Engine>())
{
    const QString name = QStringLiteral("agency-worker");
    if (alias.engine == data::Engine::SQLite) {
        // Read-only and outside the named connections: it takes no part in the file's pins
        // (the program's own connection holds them while this one reads).
        auto session = db::SqliteSession::openToRead(name, alias.path);
        m_engine->sqlite = session->handle();
        // A reader waits only a moment for another program's checkpoint or recovery.
        sqlite3_busy_timeout(m_engine->sqlite, 2000);
        m_engine->session = std::move(session);
    } else {
        auto session = db::ServerSession::open(name, alias, false);
        m_engine->cancel = PQgetCancel(session->handle());
        m_engine->session = std::move(session);
    }
}

WorkerConnection::~WorkerConnection()
{
    const std::lock_guard<std::mutex> hold(m_cancelling);
    if (m_engine->cancel)
        PQfreeCancel(m_engine->cancel);
    m_engine->cancel = nullptr;
    m_engine->sqlite = nullptr;
    m_engine->session->close();
}

Dialect WorkerConnection::dialect() const
{
    return m_engine->session->dialect();
}

void WorkerConnection::forEachKey(const QString &sql, const QHash<QString, QVariant> &values,
                                  const std::function<bool(qint64 key)> &visit)
{
    if (m_interrupted)
        throw DataError(QStringLiteral("查询已中止"));
    const QueryText text(sql);
    QVariantList params;
    for (int occurrence : text.occurrences()) {
        const QString &name = text.parameterNames().at(occurrence);
        const auto it = values.constFind(name);
        if (it == values.constEnd())
            throw DataError(QStringLiteral("参数“%1”没有值，查询无法执行").arg(name));
        params << *it;
    }
    m_engine->session->forEachRow(text.positional(), params, {schema::Type::Integer}, false, [&](FetchedRow &row) {
        return !m_interrupted && visit(row.values.value(0).toLongLong());
    });
    if (m_interrupted)
        throw DataError(QStringLiteral("查询已中止"));
}

void WorkerConnection::interrupt()
{
    m_interrupted = true;
    const std::lock_guard<std::mutex> hold(m_cancelling);
    if (m_engine->sqlite)
        sqlite3_interrupt(m_engine->sqlite);
    if (m_engine->cancel) {
        char error[256];
        PQcancel(m_engine->cancel, error, sizeof error);
    }
}

} // namespace data
