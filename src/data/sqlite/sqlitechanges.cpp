// Other programs' commits to the embedded database: the engine's own change counter, asked on a
// timer, and the file itself looked at for being replaced.
//
// PRAGMA data_version moves when another connection (another desk, agencydb, another connection of
// this program) has committed to the file since this connection last asked; its own commits leave
// it where it is. Asking it reads the journal index in shared memory and no table: a few
// microseconds, so four times a second cost nothing measurable. The counter says nothing of which
// table changed: every open view re-reads.
//
// A file put in place of the database (a backup renamed or copied over it by hand) is another
// file under the same name, or the same file grown shorter: the engine keeps reading what it has
// open and notices neither. The file's identity (device and inode) and size tell, from stat()
// alone: the file is never opened here, which would drop the engine's locks (see filepins.cpp).

#include "data/sqlite/sqlitesession.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

namespace data::db {

namespace {

constexpr int kIntervalMs = 250;

class SqliteChangeFeed final : public ChangeFeed {
public:
    SqliteChangeFeed(QString connection, QString path, Events events)
        : m_connection(std::move(connection)), m_path(QFile::encodeName(QFileInfo(path).absoluteFilePath())),
          m_events(std::move(events))
    {
        m_timer.setInterval(kIntervalMs);
        m_timer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
        tick();
    }

    void reopened() override { m_generation = 0; }

private:
    struct FileState {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
    };

    FileState fileState() const
    {
        struct stat st {};
        if (::stat(m_path.constData(), &st) != 0)
            return {};
        return {true, st.st_dev, st.st_ino, st.st_size};
    }

    void tick()
    {
        const Connection db = connection(m_connection);
        // Closed (being opened again), or inside a transaction of its own, which sees no commits of
        // others until it ends.
        if (!db.isOpen() || inTransaction(m_connection))
            return;
        auto &session = static_cast<SqliteSession &>(sessionOf(db));
        try {
            const quint64 now = generation(m_connection);
            if (now != m_generation) {
                // A connection opened anew counts afresh, and what it opened is the file to watch.
                m_generation = now;
                m_version = session.dataVersion();
                m_file = fileState();
                return;
            }
            const FileState file = fileState();
            if (file.present) {
                if (m_file.present && (file.device != m_file.device || file.inode != m_file.inode || file.size < m_file.size)) {
                    m_generation = 0; // whatever is open now, the next look starts afresh
                    if (m_events.replaced)
                        m_events.replaced();
                    return;
                }
                m_file = file;
            }
            const qint64 version = session.dataVersion();
            if (version != m_version) {
                m_version = version;
                if (m_events.changed)
                    m_events.changed({});
            }
        } catch (const common::DataError &) {
            // The file cannot be read just now (being copied over); the next tick looks again.
        }
    }

    QString m_connection;
    QByteArray m_path;
    Events m_events;
    QTimer m_timer;
    quint64 m_generation = 0;
    qint64 m_version = 0;
    FileState m_file;
};

} // namespace

qint64 SqliteSession::dataVersion()
{
    const QStringList v = column("PRAGMA data_version");
    return v.isEmpty() ? 0 : v.first().toLongLong();
}

std::unique_ptr<ChangeFeed> SqliteSession::watchChanges(ChangeFeed::Events events)
{
    return std::make_unique<SqliteChangeFeed>(name(), Alias::fromEnvironment().path, std::move(events));
}

} // namespace data::db
