// Transaction and StatementGuard: work that is stored whole or not at all.

#include "data/engineaccess.h"

#include <QSqlError>
#include <QSqlQuery>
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
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db::isBroken(db)) {
        db = QSqlDatabase(); // no copy of the old one may live while it is removed
        db = db::connect(m_connection);
    }
    if (db::dialect(db).engine() == Engine::SQLite) {
        // The write lock is taken at the start, where the engine waits for another program's
        // write to end; a transaction that has read first gets no wait when it comes to write.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            db::fail(begin.lastError(), QStringLiteral("无法开始事务"));
    } else {
        db::requireConnection(db);
        if (!db.transaction())
            db::fail(db.lastError(), QStringLiteral("无法开始事务"));
    }
    m_active = true;
    ++db::transactionDepth[m_connection];
}

Transaction::~Transaction()
{
    if (m_active) {
        --db::transactionDepth[m_connection];
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        // A server connection that broke off took the transaction with it.
        if (!db::isBroken(db))
            db.rollback();
        // Rows the views were told of are gone again.
        ended(false);
    }
}

void Transaction::commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    m_active = false;
    --db::transactionDepth[m_connection];
    if (db::isBroken(db)) {
        ended(false);
        db::requireConnection(db);
    }
    // The server answers the commit of a transaction that a failed statement spoiled with a
    // rollback; the driver reports that as a failed commit.
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        ended(false);
        db::fail(error, QStringLiteral("无法提交事务，这个事务中的改动都没有保存"));
    }
    ended(true);
}

StatementGuard::StatementGuard(QSqlDatabase &db, const QString &connectionName) : m_db(db)
{
    if (!db::dialect(db).failureAbortsTransaction() || !db::inTransaction(connectionName))
        return;
    db::run(m_db, QStringLiteral("SAVEPOINT agency_statement"));
    m_set = true;
}

StatementGuard::~StatementGuard()
{
    if (!m_set || db::isBroken(m_db))
        return;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT agency_statement"));
    q.exec(QStringLiteral("RELEASE SAVEPOINT agency_statement"));
}

void StatementGuard::release()
{
    if (!m_set)
        return;
    m_set = false;
    db::run(m_db, QStringLiteral("RELEASE SAVEPOINT agency_statement"));
}

} // namespace data
