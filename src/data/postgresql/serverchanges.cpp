// Other programs' commits on the server: the catalogue's tables notify on one channel with the
// table's name (catalogue.cpp), and a connection of the feed's own listens there.
//
// The program's other connections are used synchronously by the GUI thread and may be inside a
// transaction or a long read at any moment; the listening one is never used for anything else. It
// stays idle, never in a transaction, and the feed wakes only when its socket has something to
// read (QSocketNotifier): the server sends a notification when a transaction that changed a table
// commits. Nothing is asked on a timer.
//
// The database replaced under the program (a restore by the server's own tools, the database made
// anew) shows in the identities of its tables: a restore drops the tables and makes them again.
// They are read when the listener connects, again when it comes back after the server went away
// (whatever was committed meanwhile was not heard: every view re-reads), and after notifications.

#include "data/postgresql/serversession.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <poll.h>

namespace data::db {

namespace {

constexpr int kFirstRetryMs = 500;
constexpr int kLastRetryMs = 8000;
constexpr int kConnectWaitMs = 10000;

// The database's and two tables' identities: `password` is in every version of the tables and
// `house` holds the listings; a restore makes both anew, an upgrade neither.
constexpr const char *kIdentitySql =
    "SELECT (SELECT oid FROM pg_database WHERE datname = current_database())::text || ':' || "
    "COALESCE(to_regclass('password')::oid::text, '-') || ':' || COALESCE(to_regclass('house')::oid::text, '-')";

class ServerChangeFeed final : public ChangeFeed {
public:
    ServerChangeFeed(QString connection, Alias alias, Events events)
        : m_connection(std::move(connection)), m_alias(std::move(alias)), m_events(std::move(events))
    {
        m_retry.setSingleShot(true);
        QObject::connect(&m_retry, &QTimer::timeout, [this] { start(); });
        startAndWait();
    }

    ~ServerChangeFeed() override { drop(); }

    void reopened() override {}

private:
    enum class State { Waiting, Connecting, Listening };

    void start()
    {
        m_conn = startServerConnection(m_alias);
        if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
            lost();
            return;
        }
        PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
        m_state = State::Connecting;
        m_polling = PGRES_POLLING_WRITING;
        watchSocket();
    }

    // At the start the feed listens before it returns, as the program's own connections are
    // open before they are used: nothing committed after it is missed.
    void startAndWait()
    {
        m_conn = startServerConnection(m_alias);
        PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
        QDeadlineTimer deadline(kConnectWaitMs);
        while (m_conn && PQstatus(m_conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED
               && !deadline.hasExpired()) {
            pollfd fd{PQsocket(m_conn), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            if (fd.fd < 0 || ::poll(&fd, 1, int(std::max<qint64>(deadline.remainingTime(), 0))) < 0)
                break;
            polling = PQconnectPoll(m_conn);
        }
        if (!m_conn || polling != PGRES_POLLING_OK) {
            lost();
            return;
        }
        PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
        // The results of the last statement of the two: the identity.
        PGresult *r = PQexec(m_conn, (QByteArrayLiteral("LISTEN ") + kChangeChannel + QByteArrayLiteral("; ") + kIdentitySql).constData());
        const bool listening = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        if (listening)
            m_identity = QByteArray(PQgetvalue(r, 0, 0));
        PQclear(r);
        if (!listening) {
            lost();
            return;
        }
        m_state = State::Listening;
        PQsetnonblocking(m_conn, 1);
        watchSocket();
    }

    // Notifiers for the connection's socket, which libpq may change while it connects.
    void watchSocket()
    {
        const int fd = m_conn ? PQsocket(m_conn) : -1;
        if (fd != m_fd) {
            letGo(m_read);
            letGo(m_write);
            m_fd = fd;
            if (fd >= 0) {
                m_read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
                m_write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
                QObject::connect(m_read.get(), &QSocketNotifier::activated, [this] { readable(); });
                QObject::connect(m_write.get(), &QSocketNotifier::activated, [this] { writable(); });
            }
        }
        if (!m_read)
            return;
        const bool connecting = m_state == State::Connecting;
        m_read->setEnabled(m_state == State::Listening || (connecting && m_polling == PGRES_POLLING_READING));
        m_write->setEnabled((connecting && m_polling == PGRES_POLLING_WRITING) || (m_state == State::Listening && m_flushing));
    }

    void poll()
    {
        m_polling = PQconnectPoll(m_conn);
        if (m_polling == PGRES_POLLING_FAILED) {
            lost();
            return;
        }
        if (m_polling == PGRES_POLLING_OK) {
            connected();
            return;
        }
        watchSocket();
    }

    void connected()
    {
        m_state = State::Listening;
        m_delay = kFirstRetryMs;
        PQsetnonblocking(m_conn, 1);
        // One message, run as one short transaction of its own: listening from its commit on.
        const QByteArray sql = QByteArrayLiteral("LISTEN ") + kChangeChannel + QByteArrayLiteral("; ") + kIdentitySql;
        send(sql);
    }

    void send(const QByteArray &sql)
    {
        if (m_asking) {
            m_askAgain = true;
            return;
        }
        if (!PQsendQuery(m_conn, sql.constData())) {
            lost();
            return;
        }
        m_asking = true;
        flush();
    }

    void flush()
    {
        const int rc = PQflush(m_conn);
        if (rc < 0) {
            lost();
            return;
        }
        m_flushing = rc == 1;
        watchSocket();
    }

    void writable()
    {
        if (m_state == State::Connecting)
            poll();
        else if (m_state == State::Listening)
            flush();
    }

    void readable()
    {
        if (m_state == State::Connecting) {
            poll();
            return;
        }
        if (m_state != State::Listening)
            return;
        if (!PQconsumeInput(m_conn)) {
            lost();
            return;
        }
        while (m_asking && !PQisBusy(m_conn)) {
            PGresult *r = PQgetResult(m_conn);
            if (!r) {
                m_asking = false;
                break;
            }
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
                identityRead(QByteArray(PQgetvalue(r, 0, 0)));
            PQclear(r);
        }
        QStringList tables;
        // The watched connection's own commits are no news: its data sets have told the others.
        const Connection watched = connection(m_connection);
        const int own = watched.isOpen() ? PQbackendPID(static_cast<ServerSession &>(sessionOf(watched)).handle()) : 0;
        while (PGnotify *n = PQnotifies(m_conn)) {
            const QString table = QString::fromUtf8(n->extra);
            if (!table.isEmpty() && !tables.contains(table) && n->be_pid != own)
                tables << table;
            PQfreemem(n);
        }
        if (PQstatus(m_conn) == CONNECTION_BAD) {
            lost();
            return;
        }
        if (!tables.isEmpty()) {
            if (m_events.changed)
                m_events.changed(tables);
            send(kIdentitySql); // after a restore the first commits come from the restored tables
        } else if (!m_asking && m_askAgain) {
            m_askAgain = false;
            send(kIdentitySql);
        }
    }

    void identityRead(const QByteArray &identity)
    {
        const bool returned = m_cameBack;
        m_cameBack = false;
        if (m_identity.isEmpty()) {
            m_identity = identity;
            if (returned && m_events.changed)
                m_events.changed({}); // the first try at the start failed: commits since were not heard
            return;
        }
        if (identity != m_identity) {
            m_identity = identity;
            if (m_events.replaced)
                m_events.replaced();
        } else if (returned && m_events.changed) {
            m_events.changed({}); // nothing was heard while the server was away
        }
    }

    // A notifier may go while its own signal is being delivered: it is let go of later.
    static void letGo(std::unique_ptr<QSocketNotifier> &notifier)
    {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        QObject::disconnect(notifier.get(), nullptr, nullptr, nullptr);
        notifier.release()->deleteLater();
    }

    void drop()
    {
        letGo(m_read);
        letGo(m_write);
        m_fd = -1;
        if (m_conn)
            PQfinish(m_conn);
        m_conn = nullptr;
        m_asking = m_askAgain = m_flushing = false;
    }

    // The server went away or refused: tried again later, less often the longer it stays away.
    void lost()
    {
        drop();
        m_cameBack = true;
        m_state = State::Waiting;
        m_retry.start(m_delay);
        m_delay = std::min(m_delay * 2, kLastRetryMs);
    }

    QString m_connection;
    Alias m_alias;
    Events m_events;
    PGconn *m_conn = nullptr;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_read, m_write;
    State m_state = State::Waiting;
    PostgresPollingStatusType m_polling = PGRES_POLLING_WRITING;
    QTimer m_retry;
    int m_delay = kFirstRetryMs;
    bool m_asking = false;   // a query's results are still to come
    bool m_askAgain = false; // the identity is to be read once they have come
    bool m_flushing = false; // a query is still being sent
    bool m_cameBack = false; // connected again after the server went away
    QByteArray m_identity;
};

} // namespace

std::unique_ptr<ChangeFeed> ServerSession::watchChanges(ChangeFeed::Events events)
{
    return std::make_unique<ServerChangeFeed>(name(), Alias::fromEnvironment(), std::move(events));
}

} // namespace data::db
