// File-lock pins: the embedded database's locks held a second time, so that the process keeps them;
// and the other programs that hold them.

#include "data/sqlite/sqlitesession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace data::db {

// --- the engine's locks -----------------------------------------------------------------------
//
// The engine keeps its locks as POSIX record locks, and those belong to the process: when any code
// of the process opens one of the database's files and closes it again, the kernel drops every lock
// the process holds on that file. Qt's file dialog does so for each file of the folder it shows
// (it reads the start of a file to tell its type). Another program that opens the database then
// believes it is the only one: it resets the shared-memory index (the -shm file) under this
// program's mapping, which ends this program with SIGBUS, and on closing it may check the journal
// (-wal) into the database and remove it while this program still writes to it.
//
// So while the data layer has a file open, it holds the two locks that last as long as a
// connection a second time, as open-file-description locks, which only closing their own
// descriptors releases: a shared lock on the database (no other program takes it over alone) and
// one on the index's "in use" byte (no other program resets the index).

namespace {

constexpr off_t kSharedFirst = 0x40000000 + 2; // SQLite's PENDING_BYTE + 2, SHARED_SIZE bytes
constexpr off_t kSharedSize = 510;

struct Pin {
    int database = -1;
    int index = -1;
    int users = 0;
};

std::map<std::pair<dev_t, ino_t>, Pin> pins;
std::map<QString, std::pair<dev_t, ino_t>> pinnedBy; // connection name -> file

bool lockShared(int fd, off_t start, off_t length, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    lock.l_pid = 0;
    return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

void pinFiles(const QString &connection, const QString &path)
{
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    if (::stat(file.constData(), &st) != 0)
        return;
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    if (pinnedBy.count(connection))
        return;
    Pin &pin = pins[key];
    if (pin.users++ == 0) {
        pin.database = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        pin.index = ::open((file + "-shm").constData(), O_RDONLY | O_CLOEXEC);
        lockShared(pin.database, kSharedFirst, kSharedSize, F_RDLCK);
        lockShared(pin.index, kIndexInUse, 1, F_RDLCK);
    }
    pinnedBy[connection] = key;
}

// Gives up the connection's share; for the file's last connection, unlocks and returns the
// descriptors to close once the connection is closed.
std::vector<int> unpinFiles(const QString &connection)
{
    const auto by = pinnedBy.find(connection);
    if (by == pinnedBy.end())
        return {};
    const auto it = pins.find(by->second);
    pinnedBy.erase(by);
    if (it == pins.end() || --it->second.users > 0)
        return {};
    std::vector<int> fds;
    for (int fd : {it->second.database, it->second.index})
        if (fd >= 0) {
            lockShared(fd, 0, 0, F_UNLCK);
            fds.push_back(fd);
        }
    pins.erase(it);
    return fds;
}

// Asked with no connection of this program open on the file: closing the probe's descriptor drops
// the process's own locks on it. A holder the system does not name is another user's program, or
// one on another computer sharing the file.
QStringList SqliteSession::otherHolders(const QString &path)
{
    const QFileInfo info(path);
    const QString database = info.canonicalFilePath();
    if (database.isEmpty())
        return {};
    // Every connection holds a shared lock on the "in use" byte of the shared-memory index for as
    // long as it is open.
    bool held = false;
    pid_t lockPid = 0;
    const QByteArray index = QFile::encodeName(database + QStringLiteral("-shm"));
    if (const int fd = ::open(index.constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kIndexInUse;
        lock.l_len = 1;
        if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) {
            held = true;
            lockPid = lock.l_pid;
        }
        ::close(fd);
    }
    // Which programs they are: those of this user show their open files.
    const QStringList files = {database, database + QStringLiteral("-wal"), database + QStringLiteral("-shm")};
    const qint64 self = QCoreApplication::applicationPid();
    QList<qint64> pids;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
            if (files.contains(QFileInfo(fds.filePath(fd)).symLinkTarget())) {
                pids << pid;
                break;
            }
    }
    if (lockPid > 0 && lockPid != self && !pids.contains(lockPid))
        pids << lockPid;
    QStringList holders;
    for (qint64 pid : pids) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        const QString program = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
        holders << QStringLiteral("%1，进程号 %2").arg(program.isEmpty() ? QStringLiteral("程序") : program).arg(pid);
    }
    if (held && holders.isEmpty())
        holders << QStringLiteral("另一位用户或另一台电脑上的程序");
    return holders;
}

} // namespace data::db
