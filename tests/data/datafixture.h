#pragma once
// What the data layer's suites share: listings stored through a data set, file modes and locks
// as another program sees them, faults of a piece of work, and the admin command.

#include "data/database.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/rowblock.h"
#include "data/setup.h"
#include "data/version.h"
#include "support/agencydb.h"
#include "support/testdb.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using data::DataSet;
using common::DataError;

namespace {

const QStringList kFlags = {"水", "电", "煤气", "闭路电视", "封阳台", "车库", "电话", "热水器", "空调", "彩电", "冰箱", "洗衣机", "家具", "推荐中介"};

inline void fillFlags(DataSet &h, bool value = false)
{
    for (const QString &f : kFlags)
        h.setBool(f, value);
}

// Appends a listing with the given place and trade type; returns its number.
inline qint64 addListing(DataSet &h, const QString &place, const QString &trade = "买卖", const QString &nature = "1")
{
    h.append();
    h.setText("地点", place);
    h.setText("交易类型", trade);
    h.setText("数据性质", nature);
    fillFlags(h);
    h.post();
    return h.integer("中介编号");
}

inline mode_t permissions(const QString &file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

inline gid_t groupOf(const QString &file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}

// Whether another program could take a write lock on the bytes [start, start + length) of a file,
// i.e. whether no program holds a lock there. Asked from a child process, as another program would.
inline bool anotherProgramCouldLock(const QString &file, off_t start, off_t length)
{
    const QByteArray name = QFile::encodeName(file);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(name.constData(), O_RDONLY);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = start;
        lock.l_len = length;
        const bool free = fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
        ::_exit(free ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fault of the DatabaseError that `work` raises, with its message; Fault::Other and an empty
// message when it raises none.
inline std::pair<data::Fault, QString> faultOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const data::DatabaseError &e) {
        return {e.fault(), e.message()};
    }
    return {data::Fault::Other, QString()};
}

inline std::unique_ptr<DataSet> openTable(const QString &table, const QString &conn = "house")
{
    std::unique_ptr<DataSet> ds(DataSet::table(conn, table));
    ds->open();
    return ds;
}


using testing::Run;

inline Run agencydb(const QStringList &args)
{
    return testing::runAgencydb(args);
}


// The database the alias names, copied by the engine's own tool as another program would make a
// file of it: the SQLite file itself, or the server's dump (pg_dump, custom format).
inline void engineCopy(const testing::TestDb &db, const QString &file)
{
    data::db::disconnectAll();
    if (!db.isPostgreSQL()) {
        QVERIFY(QFile::copy(db.path(), file));
        return;
    }
    const QUrl url(qEnvironmentVariable("AGENCYDB"));
    QString tool = QStandardPaths::findExecutable("pg_dump");
    double newest = 0; // the newest installed, as the program picks it
    for (const QString &v : QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo::exists("/usr/lib/postgresql/" + v + "/bin/pg_dump") && v.toDouble() > newest)
            newest = v.toDouble(), tool = "/usr/lib/postgresql/" + v + "/bin/pg_dump";
    QProcess p;
    p.start(tool, {"--format=custom", "--host=" + url.host(), QString("--port=%1").arg(url.port(5432)),
                   "--username=" + url.userName(), "--file=" + file, url.path().mid(1)});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

// Whether the server of the test rows has a database of that name, asked without making one.
inline bool serverHasDatabase(const QString &name)
{
    const QByteArray alias = qgetenv("AGENCYDB");
    qputenv("AGENCYDB", qgetenv("AGENCY_TEST_POSTGRESQL"));
    bool found = false;
    try {
        data::db::Rows q = data::db::execute(data::db::connectForCreate("test-admin"), "select count(*) from pg_database where datname = ?", {name});
        found = q.next() && q.value(0).toInt() > 0;
    } catch (const common::DataError &) {
    }
    data::db::disconnect("test-admin");
    qputenv("AGENCYDB", alias);
    return found;
}

} // namespace
