#include "data/changewatcher.h"

#include "data/dataset.h"
#include "data/session.h"

namespace data {

namespace {

// Whether a transaction is open on any connection of the program: what it reads and writes must
// not change under it, and its data sets re-read once it ends.
bool inAnyTransaction()
{
    for (const auto &[name, depth] : db::transactionDepth)
        if (depth > 0)
            return true;
    return false;
}

} // namespace

ChangeWatcher::ChangeWatcher(const QString &connectionName, QObject *parent) : QObject(parent), m_connection(connectionName)
{
    m_later.setSingleShot(true);
    connect(&m_later, &QTimer::timeout, this, &ChangeWatcher::deliver);
    start();
}

void ChangeWatcher::stop()
{
    m_feed.reset();
}

void ChangeWatcher::start()
{
    if (m_feed)
        return;
    db::ChangeFeed::Events events;
    // The feed calls back from its own notifier or timer; the work is done at the next turn of
    // the event loop, outside the feed's call.
    events.changed = [this](const QStringList &tables) { changed(tables); };
    events.replaced = [this] { replaced(); };
    m_feed = db::sessionOf(db::connect(m_connection)).watchChanges(std::move(events));
}

ChangeWatcher::~ChangeWatcher() = default;

QString ChangeWatcher::replacedMessage()
{
    return QStringLiteral("数据库已被替换（例如用备份恢复过），本程序已重新打开它，窗口中显示的是替换后的数据。");
}

void ChangeWatcher::changed(const QStringList &tables)
{
    if (tables.isEmpty())
        m_anyTable = true;
    for (const QString &t : tables)
        m_tables.insert(t);
    if (!m_later.isActive())
        m_later.start(0);
}

void ChangeWatcher::replaced()
{
    m_replaced = true;
    if (!m_later.isActive())
        m_later.start(0);
}

bool ChangeWatcher::reopen()
{
    try {
        db::connect(m_connection);
    } catch (const common::DataError &e) {
        if (!m_failureShown) {
            m_failureShown = true;
            Q_EMIT reopenFailed(QStringLiteral("数据库已被替换，本程序暂时无法重新打开它（%1），稍后会再试。").arg(e.message()));
        }
        return false;
    }
    m_feed->reopened();
    m_failureShown = false;
    return true;
}

void ChangeWatcher::deliver()
{
    if (inAnyTransaction()) {
        m_later.start(100);
        return;
    }
    if (m_replaced) {
        // Every connection of the program reaches the same database: all of them go, and what
        // was prepared on them (db::generation moves on). The data sets open theirs again as they
        // read.
        db::disconnectAll();
        if (!m_feed->readyToReopen()) {
            m_later.start(250);
            return;
        }
        if (!reopen()) {
            m_later.start(1000);
            return;
        }
        m_replaced = false;
        DataSet::tableChanged(QString());
        m_tables.clear();
        m_anyTable = false;
        Q_EMIT tablesChanged({});
        Q_EMIT databaseReplaced(replacedMessage());
        return;
    }
    QStringList tables;
    if (m_anyTable) {
        DataSet::tableChanged(QString());
    } else {
        tables = QStringList(m_tables.cbegin(), m_tables.cend());
        tables.sort();
        for (const QString &t : std::as_const(tables))
            DataSet::tableChanged(t);
    }
    m_tables.clear();
    m_anyTable = false;
    Q_EMIT tablesChanged(tables);
}

} // namespace data
