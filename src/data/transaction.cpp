// Transaction and StatementGuard: work that is stored whole or not at all.

#include "data/session.h"

#include <vector>

namespace data {

namespace {

struct EndSubscriber {
    quint64 id;
    QString connection; // empty: every connection
    Transaction::EndCallback callback;
};

std::vector<EndSubscriber> &endSubscribers()
{
    static std::vector<EndSubscriber> subscribers;
    return subscribers;
}

quint64 lastSubscription = 0;

} // namespace

Transaction::Subscription Transaction::onEnd(const QString &connectionName, EndCallback callback)
{
    endSubscribers().push_back({++lastSubscription, connectionName, std::move(callback)});
    return Subscription(lastSubscription);
}

Transaction::Subscription::~Subscription()
{
    if (m_id == 0)
        return;
    std::vector<EndSubscriber> &all = endSubscribers();
    std::erase_if(all, [this](const EndSubscriber &s) { return s.id == m_id; });
}

Transaction::Subscription &Transaction::Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        Subscription gone(std::exchange(m_id, std::exchange(other.m_id, 0)));
    }
    return *this;
}

void Transaction::ended(bool stored) const
{
    // A copy: a callback may subscribe or let its own subscription go.
    const std::vector<EndSubscriber> subscribers = endSubscribers();
    for (const EndSubscriber &s : subscribers)
        if (s.connection.isEmpty() || s.connection == m_connection)
            s.callback(stored);
}

Transaction::Transaction(const QString &connectionName) : m_connection(connectionName)
{
    // A server connection that broke off while no transaction was open is opened again here, as
    // for any other use of it.
    db::Connection db = db::connection(m_connection);
    if (!db.isOpen() || db::isBroken(db))
        db = db::connect(m_connection);
    try {
        db::sessionOf(db).begin();
    } catch (const DatabaseError &e) {
        // Nothing was done on a connection that turns out lost at the start of the outermost
        // transaction: it is opened again and the transaction begins there.
        if (e.fault() != Fault::Lost || db::inTransaction(m_connection))
            throw;
        db::disconnect(m_connection);
        db = db::connect(m_connection);
        db::sessionOf(db).begin();
    }
    m_active = true;
    ++db::transactionDepth[m_connection];
}

Transaction::~Transaction()
{
    if (m_active) {
        --db::transactionDepth[m_connection];
        // A server connection that broke off took the transaction with it.
        const db::Connection db = db::connection(m_connection);
        if (db.isOpen() && !db::isBroken(db))
            db::sessionOf(db).rollback();
        // Rows the views were told of are gone again.
        ended(false);
    }
}

void Transaction::commit()
{
    const db::Connection db = db::connection(m_connection);
    m_active = false;
    --db::transactionDepth[m_connection];
    if (!db.isOpen() || db::isBroken(db)) {
        ended(false);
        db::requireConnection(db);
        throw DatabaseError(Fault::Other, QStringLiteral("无法提交事务，这个事务中的改动都没有保存：数据库连接已经关闭"));
    }
    db::EngineError error;
    if (!db::sessionOf(db).commit(&error)) {
        ended(false);
        db::fail(error, QStringLiteral("无法提交事务，这个事务中的改动都没有保存"));
    }
    ended(true);
}

StatementGuard::StatementGuard(db::Connection &db, const QString &connectionName) : m_db(db)
{
    if (!db::dialect(db).failureAbortsTransaction() || !db::inTransaction(connectionName))
        return;
    db::run(m_db, QStringLiteral("SAVEPOINT agency_statement"));
    m_set = true;
}

StatementGuard::~StatementGuard()
{
    if (!m_set || !m_db.isOpen() || db::isBroken(m_db))
        return;
    try {
        db::run(m_db, QStringLiteral("ROLLBACK TO SAVEPOINT agency_statement"));
        db::run(m_db, QStringLiteral("RELEASE SAVEPOINT agency_statement"));
    } catch (const common::DataError &) {
        // the failure that brought the guard down is the one the caller hears of
    }
}

BulkLoad::BulkLoad(const QString &connectionName) : m_db(db::connect(connectionName))
{
    db::sessionOf(m_db).setBulkLoad(true);
}

BulkLoad::~BulkLoad()
{
    if (!m_db.isOpen() || db::isBroken(m_db))
        return;
    try {
        db::sessionOf(m_db).setBulkLoad(false);
    } catch (const common::DataError &) {
        // the cache stays larger; nothing is lost
    }
}

void StatementGuard::release()
{
    if (!m_set)
        return;
    m_set = false;
    db::run(m_db, QStringLiteral("RELEASE SAVEPOINT agency_statement"));
}

} // namespace data
