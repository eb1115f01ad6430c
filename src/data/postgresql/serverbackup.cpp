// The server's backup: its own dump tool on an exported snapshot, and the tools themselves.

#include "data/postgresql/serversession.h"

#include "common/dataerror.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

using common::DataError;

namespace data::db {

namespace {

// The server's own tool of that name, of the newest version installed.
QString serverTool(const QString &name)
{
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toDouble() > b.toDouble(); });
    for (const QString &v : versions) {
        const QString tool = lib.filePath(v + QStringLiteral("/bin/") + name);
        if (QFileInfo(tool).isExecutable())
            return tool;
    }
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        throw DataError(QStringLiteral("找不到数据库服务器的工具 %1：请安装 postgresql-client。").arg(name));
    return found;
}

} // namespace

// Runs a tool of the server on the alias's database; the password goes to it in its environment,
// never on its command line. `lineOut` gets each line of its output as it comes, when given.
void runServerTool(const QString &name, const QStringList &args, const QString &what,
                   const std::function<void(const QByteArray &line)> &lineOut)
{
    const Alias alias = Alias::fromEnvironment();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!alias.host.isEmpty())
        env.insert(QStringLiteral("PGHOST"), alias.host);
    if (alias.port > 0)
        env.insert(QStringLiteral("PGPORT"), QString::number(alias.port));
    if (!alias.user.isEmpty())
        env.insert(QStringLiteral("PGUSER"), alias.user);
    if (!alias.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), alias.password);
    env.insert(QStringLiteral("PGDATABASE"), alias.database);
    p.setProcessEnvironment(env);
    if (!lineOut)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(serverTool(name), args);
    if (!p.waitForStarted(10000))
        throw DataError(QStringLiteral("%1：无法启动 %2（%3）").arg(what, name, p.errorString()));
    QByteArray pending;
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(1000);
        if (!lineOut)
            continue;
        pending += p.readAllStandardOutput();
        qsizetype from = 0, end;
        while ((end = pending.indexOf('\n', from)) >= 0) {
            lineOut(pending.mid(from, end - from));
            from = end + 1;
        }
        pending.remove(0, from);
    }
    if (lineOut) {
        pending += p.readAllStandardOutput();
        for (const QByteArray &line : pending.split('\n'))
            if (!line.isEmpty())
                lineOut(line);
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        throw DataError(QStringLiteral("%1：%2").arg(what, why.isEmpty() ? QStringLiteral("%1 没有正常结束").arg(name) : why));
    }
}

// The server's dump written to `file` from an exported snapshot of a transaction that counts the
// rows of the tables in that same snapshot.
QMap<QString, qint64> ServerSession::backupTo(const QString &file)
{
    const QString what = QStringLiteral("数据备份失败");
    try {
        execute(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"), {});
    } catch (const DatabaseError &e) {
        throw DatabaseError(e.fault(), QStringLiteral("%1：%2").arg(what, e.message()));
    }
    struct EndRead {
        ServerSession &session;
        ~EndRead() { session.rollback(); }
    } endRead{*this};
    Rows snapshot = execute(QStringLiteral("SELECT pg_export_snapshot()"), {});
    snapshot.next();
    const QMap<QString, qint64> rows = tableRows(connection());
    runServerTool(QStringLiteral("pg_dump"),
                  {QStringLiteral("--format=custom"), QStringLiteral("--no-owner"), QStringLiteral("--snapshot=") + snapshot.value(0).toString(),
                   QStringLiteral("--file=") + file},
                  what);
    return rows;
}

} // namespace data::db
