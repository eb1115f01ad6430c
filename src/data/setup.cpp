/*
 * Sets up a new database in one pass and later replaces an operator's password. For the embedded
 * engine, initialize first settles who may read the file, then connects, refuses a database that
 * holds a table, sets the permissions again on the file and its journals, and creates the tables
 * and accounts in one transaction. For another engine the file steps are skipped. setPassword
 * works on a connection the caller names and stores the new hash together with its history entry.
 */
#include "data/setup.h"

#include "common/dataerror.h"
#include "common/passwordhash.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using common::DataError;

namespace data::setup {

namespace {
const QString kConn = QStringLiteral("agencydb-setup");

struct Disconnect {
    ~Disconnect() { db::disconnect(kConn); }
};
} // namespace

namespace {

// Reads errno, so it has to be called before another system call can overwrite the value.
QString systemError()
{
    return db::errorText(QString::fromLocal8Bit(std::strerror(errno)));
}

// Makes the embedded database file, before the engine opens it, readable and writable by its owner
// only, or by the owner and `group`. The engine creates its journal files (-wal, -shm) with the
// database file's permissions. An empty file that is already there gets them when init fills it.
void prepareFile(const QString &path, const QString &group)
{
    // An id of -1 tells chown to leave the group as it is, and marks below that no group was asked
    // for.
    gid_t gid = gid_t(-1);
    if (!group.isEmpty()) {
        errno = 0;
        const struct group *g = ::getgrnam(QFile::encodeName(group).constData());
        // Looked up before anything is created, so an unknown group name leaves no folder or file
        // behind.
        if (!g)
            throw DataError(QStringLiteral("没有名为“%1”的用户组，数据库没有建立。").arg(group));
        gid = g->gr_gid;
    }
    const mode_t mode = group.isEmpty() ? 0600 : 0660;
    const QFileInfo info(path);
    // Only a folder made here is handed to the group; one that already exists keeps its owner and
    // mode.
    if (!info.absoluteDir().exists()) {
        if (!QDir().mkpath(info.absolutePath()))
            throw DataError(QStringLiteral("无法建立目录“%1”").arg(info.absolutePath()));
        if (!group.isEmpty()) {
            // A shared folder: journal files that another operator's program creates get the group.
            const QByteArray dir = QFile::encodeName(info.absolutePath());
            if (::chown(dir.constData(), uid_t(-1), gid) != 0 || ::chmod(dir.constData(), 02770) != 0)
                throw DataError(QStringLiteral("无法把目录“%1”交给用户组“%2”：%3").arg(info.absolutePath(), group, systemError()));
        }
    }
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    if (QFileInfo::exists(path)) {
        // The engine may have it open: it is changed by name, never opened beside the engine
        // (closing a descriptor of it would drop the engine's locks).
        if ((gid != gid_t(-1) && ::chown(file.constData(), uid_t(-1), gid) != 0) || ::chmod(file.constData(), mode) != 0)
            throw DataError(QStringLiteral("无法设定数据库文件“%1”的权限：%2").arg(path, systemError()));
        return;
    }
    // O_EXCL makes this fail if the file has appeared since the check above. It starts as 0600, so
    // nobody else can open it before its group is set.
    const int fd = ::open(file.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DataError(QStringLiteral("无法建立数据库文件“%1”：%2").arg(path, systemError()));
    // The group comes first: the mode is widened to 0660 only once the file belongs to the right
    // group. fchmod also sets the exact mode, whatever the umask.
    const bool owned = (gid == gid_t(-1) || ::fchown(fd, uid_t(-1), gid) == 0) && ::fchmod(fd, mode) == 0;
    // Taken before close and unlink, which may change errno.
    const QString why = owned ? QString() : systemError();
    ::close(fd);
    if (!owned) {
        ::unlink(file.constData());
        throw DataError(QStringLiteral("无法设定数据库文件“%1”的权限：%2").arg(path, why));
    }
}

// The journal files the engine made before the permissions were set get them too.
void restrictJournals(const QString &path)
{
    struct stat st {};
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    if (::stat(file.constData(), &st) != 0)
        return;
    // Group and mode are copied from the database file: with 0660 there, an existing -wal becomes
    // 0660 too. A journal that does not exist is skipped.
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        const QByteArray journal = file + suffix;
        if (::chown(journal.constData(), uid_t(-1), st.st_gid) != 0 && errno == ENOENT)
            continue;
        ::chmod(journal.constData(), st.st_mode & 0777);
    }
}

} // namespace

void initialize(const QString &adminPassword, const QString &userPassword, const QString &sharingGroup)
{
    // Declared first so that it is destroyed last, after the transaction, the data set and the
    // connection object, also when an exception is thrown.
    Disconnect guard;
    const Alias alias = Alias::fromEnvironment();
    const bool embedded = alias.engine == Engine::SQLite;
    // A file that already exists is left alone until the check below has shown that it holds no
    // tables.
    if (embedded && !QFileInfo::exists(alias.path))
        prepareFile(alias.path, sharingGroup);
    db::Connection db = db::connectForCreate(kConn);
    const QStringList present = db::tables(db);
    if (!present.isEmpty()) {
        // Both cases refuse; the test only chooses the message, this system's tables or another
        // program's.
        if (db::hasTables(db) || present.contains(QStringLiteral("password"), Qt::CaseInsensitive))
            throw DataError(QStringLiteral("数据库“%1”中已经有数据表，没有做任何改动。").arg(alias.describe()));
        throw DataError(QStringLiteral("数据库“%1”中已经有别的程序的数据表，没有做任何改动：请为本系统另选一个数据库文件（AGENCYDB）。")
                            .arg(alias.describe()));
    }
    if (embedded) {
        prepareFile(alias.path, sharingGroup);
        restrictJournals(alias.path);
    }
    Transaction tx(kConn);
    db::createTables(db);
    const std::unique_ptr<DataSet> accounts = DataSet::table(kConn, QStringLiteral("password"));
    accounts->open();
    // The role texts are what setPassword later matches in the operator column, so they must stay
    // the same in both uses.
    const QList<std::pair<QString, QString>> rows = {{QStringLiteral("系统管理员"), adminPassword},
                                                      {QStringLiteral("普通用户"), userPassword}};
    for (const auto &[role, pw] : rows) {
        accounts->append();
        accounts->setText(QStringLiteral("operator"), role);
        accounts->setText(QStringLiteral("password"), common::password::hash(pw));
        accounts->post();
    }
    tx.commit();
}

void setPassword(const QString &connection, const QString &role, const QString &password)
{
    db::Connection db = db::connect(connection);
    Transaction tx(connection);
    const db::Rows changed = db::execute(db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                                 .arg(db::quoteIdentifier(QStringLiteral("password")), db::quoteIdentifier(QStringLiteral("password")),
                                                      db::quoteIdentifier(QStringLiteral("operator"))),
                                         {common::password::hash(password), role});
    // No row matched the role: the throw comes before the history entry and the commit.
    if (changed.affected() <= 0)
        throw DataError(QStringLiteral("数据库中没有操作员“%1”，密码没有改变。").arg(role));
    // Fixed words stand in for the old and new values, and the entry is written before the commit
    // so that it belongs to the same transaction as the change.
    history::record(db, QStringLiteral("password"), role, history::kChanged, {{QStringLiteral("密码"), QStringLiteral("旧密码")}},
                    {{QStringLiteral("密码"), QStringLiteral("新密码")}});
    tx.commit();
}

} // namespace data::setup
