#include "data/officefile.h"

#include "common/dataerror.h"
#include "data/database.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace data {

namespace {

// Less room than this left after a failed write: the write failed for want of room.
constexpr qint64 kLittleRoom = 64 * 1024;

QString shown(const QString &fileName)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(fileName));
}

QString systemText()
{
    return db::errorText(QString::fromLocal8Bit(std::strerror(errno)));
}

// The mark of a partial file's name, after the target's: ".agency-" and eight hex digits, ".part".
constexpr const char *kPartMark = ".agency-";
constexpr const char *kPartEnd = ".part";

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a partial file of a killed run, and the engine's journal files of it: only a regular
// file of this user's, with no other name, that no run holds locked.
void removeLeft(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid() || seen.st_nlink != 1)
        return;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {}, now {};
    if (::fstat(fd, &opened) == 0 && sameFile(opened, seen) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::lstat(name.constData(), &now) == 0 && sameFile(now, seen)) {
        ::unlink(name.constData());
        for (const char *journal : {"-journal", "-wal", "-shm"}) {
            const QByteArray companion = name + journal;
            struct stat st {};
            if (::lstat(companion.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
                ::unlink(companion.constData());
        }
    }
    ::close(fd);
}

} // namespace

PartFile::PartFile(const QString &target, const FileMode &mode, const QString &what)
    : m_target(QFileInfo(target).absoluteFilePath()), m_what(what)
{
    for (const QString &file : named(m_target))
        removeLeft(file); // unless a run holds it
    // A new name each time: it is made here, or the attempt is made again under another one.
    for (int attempt = 0;; ++attempt) {
        m_path = m_target + QLatin1String(kPartMark)
                 + QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')) + QLatin1String(kPartEnd);
        const QByteArray name = QFile::encodeName(m_path);
        m_fd = ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            if (errno == EEXIST && attempt < 10)
                continue;
            throw common::DataError(QStringLiteral("%1：无法写入文件%2：%3").arg(what, shown(target), systemText()));
        }
        // Locked from the start to the end: another run never takes it for one left behind. One that
        // looked at it before the lock and removed it makes this run take another name.
        struct stat opened {}, named {};
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(m_fd, &opened) != 0 || ::lstat(name.constData(), &named) != 0
            || !sameFile(opened, named)) {
            ::close(m_fd);
            m_fd = -1;
            if (attempt < 10)
                continue;
            throw common::DataError(QStringLiteral("%1：无法写入文件%2").arg(what, shown(target)));
        }
        break;
    }
    if (!applyFileMode(m_fd, mode)) {
        const QString why = systemText();
        ::unlink(QFile::encodeName(m_path).constData());
        ::close(m_fd);
        m_fd = -1;
        throw common::DataError(QStringLiteral("%1：无法设定文件%2的权限：%3").arg(what, shown(m_path), why));
    }
}

PartFile::~PartFile()
{
    if (!m_kept && m_fd >= 0)
        ::unlink(QFile::encodeName(m_path).constData());
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with it
}

void PartFile::commit()
{
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_target).constData()) != 0)
        throw common::DataError(QStringLiteral("%1：无法写入文件%2：%3").arg(m_what, shown(m_target), systemText()));
    m_kept = true;
}

QStringList PartFile::named(const QString &target)
{
    const QFileInfo info(target);
    const QRegularExpression ours(QStringLiteral("^%1%2[0-9a-f]{8}%3$")
                                      .arg(QRegularExpression::escape(info.fileName()), QRegularExpression::escape(QLatin1String(kPartMark)),
                                           QRegularExpression::escape(QLatin1String(kPartEnd))));
    QStringList found;
    const QDir dir = info.absoluteDir();
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (ours.match(name).hasMatch())
            found << dir.filePath(name);
    return found;
}

FileMode officeFileMode()
{
    FileMode result;
    const Alias alias = Alias::fromEnvironment();
    if (alias.engine != Engine::SQLite)
        return result;
    struct stat st {};
    if (::stat(QFile::encodeName(alias.path).constData(), &st) != 0)
        return result;
    result.mode = (st.st_mode & 0660) | 0600;
    if (result.mode & 0060)
        result.group = st.st_gid;
    return result;
}

bool applyFileMode(int fd, const FileMode &mode, mode_t allowed)
{
    mode_t bits = mode.mode & allowed;
    if ((bits & 0070) && mode.group != gid_t(-1) && ::fchown(fd, uid_t(-1), mode.group) != 0)
        bits &= 0700; // readable by the database's group, but the file cannot have that group
    return ::fchmod(fd, bits) == 0;
}

void makeOfficeFolder(const QString &path, const FileMode &mode)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(folder).isDir())
        return;
    const QString above = QFileInfo(folder).path();
    if (above != folder)
        makeOfficeFolder(above, mode);
    const FileMode asFolder{mode.mode | ((mode.mode & 0440) >> 2), mode.group};
    const QByteArray name = QFile::encodeName(folder);
    // Made for its owner alone, then opened to the group where the mode says so.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw common::DataError(QStringLiteral("无法建立文件夹%1：%2")
                                    .arg(shown(folder), db::errorText(QString::fromLocal8Bit(std::strerror(errno)))));
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool given = fd >= 0 && applyFileMode(fd, asFolder, 0770);
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!given)
        throw common::DataError(QStringLiteral("无法设定文件夹%1的权限：%2")
                                    .arg(shown(folder), db::errorText(QString::fromLocal8Bit(std::strerror(error)))));
}

bool prepareOfficeFile(const QString &path, const FileMode &mode)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            return true; // not the program's to change
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool given = fd >= 0 && applyFileMode(fd, mode);
        if (fd >= 0)
            ::close(fd);
        return given;
    }
    try {
        makeOfficeFolder(QFileInfo(path).absolutePath(), mode);
    } catch (const common::DataError &) {
        return false;
    }
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST;
    const bool given = applyFileMode(fd, mode);
    ::close(fd);
    return given;
}

void requireWritableTarget(const QString &fileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return; // a new file
    if (S_ISDIR(st.st_mode))
        throw common::DataError(QStringLiteral("%1是一个目录，不能写入，请另选文件名。").arg(shown(fileName)));
    if (!S_ISREG(st.st_mode))
        throw common::DataError(QStringLiteral("%1不是普通文件（是设备或管道），不能写入，请另选文件名。").arg(shown(fileName)));
    // The database file itself, or the log and lock files beside it, by any name or link: written
    // over, the office's data would be gone.
    const Alias alias = Alias::fromEnvironment();
    if (alias.engine != Engine::SQLite)
        return;
    for (const char *companion : {"", "-wal", "-shm", "-journal"}) {
        struct stat live {};
        if (::stat(QFile::encodeName(alias.path + QLatin1String(companion)).constData(), &live) == 0
            && live.st_dev == st.st_dev && live.st_ino == st.st_ino)
            throw common::DataError(QStringLiteral("%1是正在使用的数据库文件，不能写入，请另选文件名。").arg(shown(fileName)));
    }
}

OfficeFile::OfficeFile(const QString &fileName, const FileMode &mode)
    : m_file(fileName), m_mode(mode)
{
    m_file.setDirectWriteFallback(false);
}

OfficeFile::~OfficeFile()
{
    if (m_open)
        m_file.cancelWriting();
}

bool outOfRoom(const QString &folder, int error)
{
    if (error != 0)
        return error == ENOSPC || error == EDQUOT;
    // A write whose cause is not known (a writer that came short and set none): the file system
    // tells. The file being written still holds what it took, so a disk it filled has next to
    // nothing left.
    struct statvfs fs {};
    return ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && qint64(fs.f_bavail) * qint64(fs.f_frsize) < kLittleRoom;
}

QString diskFullMessage(const QString &fileName)
{
    return QStringLiteral("无法写入文件%1：磁盘已满，文件没有写成，同名的旧文件（如有）保持原样。请腾出磁盘空间，或把文件存到别的磁盘上，再试一次。")
        .arg(shown(fileName));
}

void OfficeFile::fail()
{
    const QString target = m_file.fileName();
    // Looked at while the temporary file still holds its room.
    const bool full = outOfRoom(QFileInfo(target).absolutePath(), m_error);
    // A short write sets no text of its own.
    QString why = m_file.errorString();
    if (m_file.error() == QFileDevice::NoError)
        why = m_error != 0 ? QString::fromLocal8Bit(std::strerror(m_error)) : QStringLiteral("写入没有完成");
    if (m_open)
        m_file.cancelWriting();
    m_open = false;
    if (full)
        throw common::DataError(diskFullMessage(target));
    throw common::DataError(QStringLiteral("无法写入文件%1：%2").arg(shown(target), db::errorText(why)));
}

void OfficeFile::open()
{
    requireWritableTarget(m_file.fileName());
    if (!m_file.open(QIODevice::WriteOnly))
        fail();
    m_open = true;
    if (!applyFileMode(m_file.handle(), m_mode)) {
        const QString why = db::errorText(QString::fromLocal8Bit(std::strerror(errno)));
        m_file.cancelWriting();
        m_open = false;
        throw common::DataError(QStringLiteral("无法设定文件%1的权限：%2").arg(shown(m_file.fileName()), why));
    }
}

void OfficeFile::write(const QByteArray &bytes)
{
    errno = 0;
    if (m_file.write(bytes) != bytes.size()) {
        m_error = errno;
        fail();
    }
}

void OfficeFile::commit()
{
    if (!m_open)
        return;
    // Every byte reaches the disk before the rename; a write that failed on the way (a full disk,
    // a size limit) or at the sync makes it refuse, and QSaveFile removes the temporary file.
    errno = 0;
    if (m_file.error() != QFileDevice::NoError || !m_file.flush()) {
        m_error = errno;
        fail();
    }
    if (::fsync(m_file.handle()) != 0) {
        m_error = errno;
        fail();
    }
    errno = 0;
    if (!m_file.commit()) {
        m_error = errno;
        m_open = false; // QSaveFile has removed its temporary file
        fail();
    }
    m_open = false;
}

void OfficeFile::discard()
{
    if (m_open)
        m_file.cancelWriting();
    m_open = false;
}

} // namespace data
