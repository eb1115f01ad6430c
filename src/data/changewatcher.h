#pragma once
// ChangeWatcher: the program's views follow the other desks. Offices run the program at several
// workstations on one database; what another desk (or agencydb, or any program) commits reaches
// this program's open table cursors within about a second, through DataSet::tableChanged, as
// this program's own writes reach them. The engine tells of the commits (session.h, ChangeFeed):
// the server through notifications on a listening connection of its own, the embedded engine
// through its change counter, asked four times a second without reading any table.
//
// A database replaced under the program (a restore, a file copied over it) is noticed, every
// connection of the program is closed and the database opened again, and every open view re-reads.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace data {

namespace db {
class ChangeFeed;
}

class ChangeWatcher : public QObject {
    Q_OBJECT
public:
    // Watches the database of the connection of that name (which is open) from now on.
    explicit ChangeWatcher(const QString &connectionName, QObject *parent = nullptr);
    ~ChangeWatcher() override;

    // Stops watching, letting go of what the engine watches with (on the server, its listening
    // connection), and starts again, from the database as it is then: for the program's own
    // restore, which wants the database to itself.
    void stop();
    void start();

    // What the operator is told once the database was found replaced and opened again.
    static QString replacedMessage();

Q_SIGNALS:
    // Another program committed rows of these tables (empty: of any table); the open table
    // cursors have been told.
    void tablesChanged(const QStringList &tables);
    // The database was replaced and is open again; `message` is for the operator.
    void databaseReplaced(const QString &message);
    // The database was replaced and does not open just now (tried again every second).
    void reopenFailed(const QString &message);

private:
    void changed(const QStringList &tables);
    void replaced();
    void deliver();
    bool reopen();

    QString m_connection;
    std::unique_ptr<db::ChangeFeed> m_feed;
    QSet<QString> m_tables;   // told of and not yet handed on
    bool m_anyTable = false;
    bool m_replaced = false;
    bool m_failureShown = false;
    QTimer m_later;           // hands on once the program's own transaction has ended
};

} // namespace data
