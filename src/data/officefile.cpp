#include "data/officefile.h"

#include "common/dataerror.h"
#include "data/database.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

} // namespace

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
