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

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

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

    // Another file put in place of the one open: the programs that still hold the old one (as
    // far as the system shows them: this user's) close it first. The last to close it writes its
    // journal into it and removes the journal, which is named after the database, not the file;
    // a program that opened the new file before would read that journal into the new file. The
    // other desks notice within a moment. The wait holds the event loop, so that nothing of this
    // program opens the database meanwhile; after 5 seconds the file is opened all the same.
    bool readyToReopen() override
    {
        if (!m_replacedFile.present)
            return true;
        QElapsedTimer waiting;
        waiting.start();
        while (heldByAnyProgram(m_replacedFile) && !waiting.hasExpired(5000))
            ::usleep(50000);
        // A file in the rollback journal's mode (a backup is one) has no write-ahead journal: one
        // beside it was the old file's, left by a program that could not tidy it away, and is
        // not to be read into the new one. (The new file is read here with no connection of this
        // program open on it, so no lock of the engine goes with the descriptor.)
        QFile database(QFile::decodeName(m_path));
        if (database.open(QIODevice::ReadOnly)) {
            const QByteArray header = database.read(20);
            database.close();
            if (header.size() == 20 && header.startsWith("SQLite format 3") && header[18] == 1 && header[19] == 1) {
                QFile::remove(QFile::decodeName(m_path + "-wal"));
                QFile::remove(QFile::decodeName(m_path + "-shm"));
            }
        }
        return true;
    }

    void reopened() override
    {
        m_generation = 0;
        m_replacedFile = {};
    }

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
                    if (file.device != m_file.device || file.inode != m_file.inode)
                        m_replacedFile = m_file;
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

    // Whether a process on this machine has the file open (those of this user show their files).
    static bool heldByAnyProgram(const FileState &file)
    {
        const QDir proc(QStringLiteral("/proc"));
        for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!entry.front().isDigit())
                continue;
            const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
            for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
                struct stat st {};
                if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 && st.st_dev == file.device
                    && st.st_ino == file.inode)
                    return true;
            }
        }
        return false;
    }

    QString m_connection;
    QByteArray m_path;
    FileState m_replacedFile; // the file that was open when another took its place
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
