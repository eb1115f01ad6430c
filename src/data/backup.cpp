// Backup and restore on both engines: the copy and its check, the server's tools, the other holders.

#include "data/engineaccess.h"

#include "common/dataerror.h"
#include "data/officefile.h"
#include "data/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using common::DataError;

namespace data::db {

namespace {

QString systemText()
{
    return errorText(QString::fromLocal8Bit(std::strerror(errno)));
}

QString quoted(const QString &file)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(file));
}

// Makes a new empty file with the office files' mode, for the engine or a tool of the server to
// write into: it never has more readers than the database, whatever the umask.
void createPrivate(const QString &file, const FileMode &mode, const QString &what)
{
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DataError(QStringLiteral("%1：无法写入文件%2：%3").arg(what, quoted(file), systemText()));
    const bool ok = applyFileMode(fd, mode);
    const QString why = ok ? QString() : systemText();
    ::close(fd);
    if (!ok) {
        ::unlink(name.constData());
        throw DataError(QStringLiteral("%1：无法设定文件%2的权限：%3").arg(what, quoted(file), why));
    }
}

// Removes a file of this run's making when the run ends without keeping it.
struct RemoveUnlessKept {
    QString file;
    bool kept = false;
    ~RemoveUnlessKept()
    {
        if (!kept)
            QFile::remove(file);
    }
};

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

// Runs a tool of the server on the alias's database; the password goes to it in its environment,
// never on its command line. `lineOut` gets each line of its output as it comes, when given.
void runServerTool(const QString &name, const QStringList &args, const QString &what,
                   const std::function<void(const QByteArray &line)> &lineOut = {})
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

// An identifier of a dump's statement, unquoted: "BP机" -> BP机, "a""b" -> a"b.
QString unquotedIdentifier(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        return name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return name;
}

// The table and the columns of a COPY line of a dump: COPY public."user" (username) FROM stdin;
std::pair<QString, QStringList> copiedTable(const QByteArray &line)
{
    const QString text = QString::fromUtf8(line.mid(5, line.size() - 5 - qsizetype(strlen(" FROM stdin;"))));
    // The name and the column list, split where no quoted identifier is open.
    QStringList parts;
    QString current;
    bool inQuotes = false, inList = false;
    QString table;
    for (QChar c : text) {
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        if (!inQuotes && !inList && c == QLatin1Char('(')) {
            table = current;
            current.clear();
            inList = true;
        } else if (!inQuotes && inList && (c == QLatin1Char(',') || c == QLatin1Char(')'))) {
            parts << unquotedIdentifier(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!inList)
        table = current;
    table = table.trimmed();
    // Without its schema: public.house, public."user".
    bool quotes = false;
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (table[i] == QLatin1Char('"'))
            quotes = !quotes;
        else if (table[i] == QLatin1Char('.') && !quotes) {
            table = table.mid(i + 1);
            break;
        }
    }
    return {unquotedIdentifier(table), parts};
}

// Rows that make a database more than freshly made: any but the operator accounts.
bool holdsData(const QMap<QString, qint64> &rows)
{
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        if (it.value() > 0 && it.key() != QLatin1String("password"))
            return true;
    return false;
}

// What a backup file holds, read from the file itself.
struct Contents {
    version::Layout layout;
    QMap<QString, qint64> rows; // the system's tables
};

// Reads a backup file of the engine and refuses it unless it is sound and this program's
// database at a version this program reads. `shown` names it in the messages.
Contents readBackup(Engine engine, const QString &file, const QString &shown)
{
    const QString subject = QStringLiteral("备份文件%1").arg(shown);
    if (!QFileInfo(file).isFile())
        throw DataError(QStringLiteral("%1不存在。").arg(subject));
    // The other engine's backup is sound in itself: say what it is rather than call it damaged.
    QByteArray head;
    if (QFile f(file); f.open(QIODevice::ReadOnly))
        head = f.read(16);
    if (engine == Engine::SQLite && head.startsWith("PGDMP"))
        throw DataError(QStringLiteral("%1是服务器数据库（PostgreSQL）的备份，不能恢复到 SQLite 数据库文件：请用本数据库的备份。").arg(subject));
    if (engine == Engine::PostgreSQL && head.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        throw DataError(QStringLiteral("%1是 SQLite 数据库文件，不能恢复到服务器上的数据库：请用服务器数据库的备份。").arg(subject));
    Contents contents;
    if (engine == Engine::PostgreSQL) {
        const QString what = QStringLiteral("%1不是完好的服务器备份").arg(subject);
        runServerTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), file}, what);
        QString table;
        bool inCopy = false;
        std::optional<int> version;
        runServerTool(QStringLiteral("pg_restore"), {QStringLiteral("--data-only"), QStringLiteral("--file=-"), file}, what,
                      [&](const QByteArray &line) {
                          if (inCopy) {
                              if (line == "\\.") {
                                  inCopy = false;
                                  return;
                              }
                              ++contents.rows[table];
                              if (table == version::kTable) {
                                  bool ok = false;
                                  const int v = line.split('\t').value(0).toInt(&ok);
                                  version = ok ? std::max(v, version.value_or(v)) : 0;
                              }
                          } else if (line.startsWith("COPY ") && line.endsWith(" FROM stdin;")) {
                              const auto [name, columns] = copiedTable(line);
                              table = name;
                              contents.layout.columns.insert(name, columns);
                              contents.rows[table] += 0;
                              inCopy = true;
                          }
                      });
        contents.layout.version = version.value_or(1);
        version::requireOwn(contents.layout, subject);
        for (auto it = contents.rows.begin(); it != contents.rows.end();)
            it = schema::findTable(it.key()) ? std::next(it) : contents.rows.erase(it);
        return contents;
    }
    const QString name = QStringLiteral("agency-backup-check-%1").arg(quintptr(&contents));
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        copy.setDatabaseName(QFileInfo(file).absoluteFilePath());
        copy.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        try {
            if (!copy.open())
                fail(copy.lastError(), QStringLiteral("无法打开%1").arg(subject));
            const QStringList problems = integrityProblems(copy);
            if (!problems.isEmpty())
                throw DatabaseError(Fault::Damaged, QStringLiteral("%1已损坏：%2").arg(subject, problems.first()));
            contents.layout = version::layoutOf(copy);
            version::requireOwn(contents.layout, subject);
            contents.rows = tableRows(copy);
        } catch (...) {
            closeKeeping(copy);
            copy = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        closeKeeping(copy);
    }
    QSqlDatabase::removeDatabase(name);
    return contents;
}

// The embedded database copied into `part` by the engine's backup, with the rows of its tables
// counted in the same read transaction: the counts are those of the very copy, whatever other
// programs write meanwhile.
QMap<QString, qint64> copyEmbedded(const QSqlDatabase &db, sqlite3 *handle, const QString &part)
{
    const QString what = QStringLiteral("数据备份失败");
    if (!sqlite3_get_autocommit(handle))
        throw DataError(QStringLiteral("%1：这个连接上还有没有完成的事务，请先完成或放弃它。").arg(what));
    sqliteColumn(handle, "BEGIN");
    struct EndRead {
        sqlite3 *handle;
        ~EndRead() { sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr); }
    } endRead{handle};
    const QMap<QString, qint64> rows = tableRows(db); // starts the read transaction: its snapshot is the copy's

    sqlite3 *target = nullptr;
    const QByteArray name = QFile::encodeName(part);
    int rc = sqlite3_open_v2(name.constData(), &target, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup *copy = sqlite3_backup_init(target, "main", handle, "main");
        rc = copy ? sqlite3_backup_step(copy, -1) : sqlite3_errcode(target);
        if (copy)
            sqlite3_backup_finish(copy);
        // The copy is a database of its own, in the engine's plain journal mode: opening it never
        // needs journal files beside it.
        if (rc == SQLITE_DONE)
            rc = sqlite3_exec(target, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK ? SQLITE_DONE
                                                                                                        : sqlite3_errcode(target);
    }
    const QString engine = QString::fromUtf8(target && sqlite3_errcode(target) != SQLITE_OK ? sqlite3_errmsg(target) : sqlite3_errstr(rc));
    sqlite3_close(target);
    if (rc != SQLITE_DONE) {
        const Fault fault = faultOfSqliteCode(rc);
        throw DatabaseError(fault, faultMessage(fault, engine, what));
    }
    return rows;
}

// The server's dump written to `part` from an exported snapshot of a transaction that counts the
// rows of the tables in that same snapshot.
QMap<QString, qint64> dumpServer(const QSqlDatabase &db, const QString &part)
{
    const QString what = QStringLiteral("数据备份失败");
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY")))
        fail(q.lastError(), what);
    struct EndRead {
        const QSqlDatabase &db;
        ~EndRead() { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); }
    } endRead{db};
    if (!q.exec(QStringLiteral("SELECT pg_export_snapshot()")) || !q.next())
        fail(q.lastError(), what);
    const QString snapshot = q.value(0).toString();
    const QMap<QString, qint64> rows = tableRows(db);
    runServerTool(QStringLiteral("pg_dump"),
                  {QStringLiteral("--format=custom"), QStringLiteral("--no-owner"), QStringLiteral("--snapshot=") + snapshot,
                   QStringLiteral("--file=") + part},
                  what);
    return rows;
}

// The other programs on this machine that have the embedded database open, by name and process
// number; one unnamed entry for a holder the system does not name (another user's program, or one
// on another computer sharing the file). Asked
// with no connection of this program open on the file: closing the probe's descriptor drops the
// process's own locks on it.
QStringList otherHolders(const QString &path)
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

// The other sessions on the server's database, by program, user and workstation.
QStringList otherSessions(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    // A program holds a few connections: it is named once.
    if (!q.exec(QStringLiteral("SELECT application_name, usename, host(client_addr), COUNT(*) FROM pg_stat_activity "
                               "WHERE datname = current_database() AND pid <> pg_backend_pid() AND backend_type = 'client backend' "
                               "GROUP BY 1, 2, 3 ORDER BY MIN(backend_start)")))
        fail(q.lastError(), QStringLiteral("无法查看数据库的其他连接"));
    QStringList sessions;
    while (q.next()) {
        const QString program = q.value(0).toString();
        const QString user = q.value(1).toString();
        const QString from = q.value(2).isNull() ? QStringLiteral("本机") : QStringLiteral("来自 %1").arg(q.value(2).toString());
        const int connections = q.value(3).toInt();
        sessions << QStringLiteral("%1，用户 %2，%3%4")
                        .arg(program.isEmpty() ? QStringLiteral("程序") : program, user, from,
                             connections > 1 ? QStringLiteral("，%1 个连接").arg(connections) : QString());
    }
    return sessions;
}

// A value of a libpq connection string, quoted.
QString connectionValue(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

} // namespace

QMap<QString, qint64> tableRows(const QSqlDatabase &db)
{
    QMap<QString, qint64> rows;
    const QStringList present = db.tables();
    for (const schema::Table &t : schema::tables()) {
        if (!present.contains(t.name, Qt::CaseInsensitive))
            continue;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + quote(db, t.name)) || !q.next())
            fail(q.lastError());
        rows[t.name] = q.value(0).toLongLong();
    }
    return rows;
}

QMap<QString, qint64> backupRows(const QSqlDatabase &db, const QString &file)
{
    return readBackup(dialect(db).engine(), file, quoted(file)).rows;
}

QMap<QString, qint64> backup(const QString &connectionName, const QString &targetFile, const StepObserver &step)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    const QString shown = quoted(targetFile);
    const QFileInfo target(targetFile);
    sqlite3 *handle = db.isValid() ? sqliteHandle(db) : nullptr;
    if (inTransaction(connectionName))
        throw DataError(QStringLiteral("数据备份失败：这个连接上还有没有完成的事务，请先完成或放弃它。"));
    requireWritableTarget(targetFile); // never the database itself, by any name or link

    // The copy is made beside the target, checked, and only then put in its place: an earlier
    // backup of the same name stays as it was until a sound one replaces it.
    const QString part = target.absoluteFilePath() + QStringLiteral(".part");
    QFile::remove(part);
    createPrivate(part, officeFileMode(), QStringLiteral("数据备份失败"));
    RemoveUnlessKept partGoes{part};
    if (step)
        step(QStringLiteral("正在复制数据库"));
    const QMap<QString, qint64> rows = handle ? copyEmbedded(db, handle, part) : dumpServer(db, part);

    if (step)
        step(QStringLiteral("正在检查备份"));
    // The check: the copy opens, is sound, is this program's database and holds the rows the
    // snapshot it was made from holds.
    try {
        const QMap<QString, qint64> copied = readBackup(dialect(db).engine(), part, shown).rows;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            if (copied.value(it.key(), -1) != it.value())
                throw DataError(QStringLiteral("备份中表“%1”有 %2 行，数据库中有 %3 行").arg(it.key()).arg(copied.value(it.key(), 0)).arg(it.value()));
    } catch (const DataError &e) {
        throw DataError(QStringLiteral("数据备份没有通过检查，没有写成备份文件%1（原有的同名文件没有改动）：%2").arg(shown, e.message()));
    }
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw DataError(QStringLiteral("数据备份失败：无法写入文件%1：%2").arg(shown, systemText()));
    partGoes.kept = true;
    return rows;
}

int restore(const QString &connectionName, const QString &file, bool replace, const StepObserver &step)
{
    const Alias alias = Alias::fromEnvironment();
    const QString where = alias.describe();
    if (step)
        step(QStringLiteral("正在检查备份文件"));
    // The file first: nothing is opened or made for a file that is no sound backup of this program.
    const Contents contents = readBackup(alias.engine, file, quoted(file));
    disconnect(connectionName);

    const QString refusal = QStringLiteral("数据库“%1”正被别的程序使用（%2），没有恢复：请先退出这些程序（各工作站上的本系统），再恢复数据库。");
    if (alias.engine == Engine::SQLite) {
        if (const QStringList holders = otherHolders(alias.path); !holders.isEmpty())
            throw DataError(refusal.arg(where, holders.join(QStringLiteral("；"))));
        if (!QFileInfo::exists(alias.path)) {
            const QFileInfo info(alias.path);
            if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath()))
                throw DataError(QStringLiteral("无法建立目录“%1”").arg(info.absolutePath()));
            createPrivate(alias.path, officeFileMode(), QStringLiteral("数据恢复失败"));
        }
    }
    struct CloseOnFailure { // after the handle below has gone
        QString name;
        int exceptions = std::uncaught_exceptions();
        ~CloseOnFailure()
        {
            if (std::uncaught_exceptions() > exceptions)
                disconnect(name);
        }
    } closeOnFailure{connectionName};
    QSqlDatabase db = connectForCreate(connectionName);
    if (alias.engine == Engine::PostgreSQL)
        if (const QStringList sessions = otherSessions(db); !sessions.isEmpty())
            throw DataError(refusal.arg(where, sessions.join(QStringLiteral("；"))));
    // Another program's database is never replaced: AGENCYDB names the wrong one.
    if (!db.tables().isEmpty()) {
        try {
            version::requireOwn(version::layoutOf(db), QStringLiteral("数据库“%1”").arg(where));
        } catch (const DatabaseError &e) {
            if (e.fault() == Fault::OtherSchema)
                throw DataError(QStringLiteral("%1没有用备份替换它：请检查 AGENCYDB 所指的数据库。").arg(e.message()));
        } catch (const DataError &) {
        }
    }
    if (!replace && holdsData(tableRows(db)))
        throw DataError(QStringLiteral("数据库“%1”中已经有数据，没有恢复：要用备份替换其中的数据，请加上 --replace。").arg(where));
    if (step)
        step(QStringLiteral("正在恢复数据"));
    if (sqlite3 *handle = sqliteHandle(db)) {
        sqlite3 *source = nullptr;
        const QByteArray name = QFile::encodeName(QFileInfo(file).absoluteFilePath());
        if (sqlite3_open_v2(name.constData(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(source);
            throw DataError(QStringLiteral("无法打开备份文件%1").arg(quoted(file)));
        }
        sqlite3_backup *copy = sqlite3_backup_init(handle, "main", source, "main");
        int rc = copy ? sqlite3_backup_step(copy, -1) : SQLITE_ERROR;
        if (copy)
            sqlite3_backup_finish(copy);
        sqlite3_close(source);
        if (rc != SQLITE_DONE)
            failSqlite(handle, QStringLiteral("数据恢复失败"));
        return contents.layout.version;
    }
    QStringList args = {QStringLiteral("--no-owner"), QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error")};
    if (!db.tables().isEmpty())
        args << QStringLiteral("--clean") << QStringLiteral("--if-exists");
    args << QStringLiteral("--dbname=dbname=") + connectionValue(alias.database) << file;
    // The dump replaces the tables it holds. Those of later versions than the backup's are not in
    // it and would keep today's rows beside the backup's: they go, as a database of the backup's
    // version has none (agencydb upgrade makes them again).
    QStringList later;
    for (const schema::Table &t : schema::tables())
        if (!contents.layout.columns.contains(t.name) && db.tables().contains(t.name, Qt::CaseInsensitive))
            later << t.name;
    db = QSqlDatabase();
    disconnect(connectionName); // its tables are replaced
    runServerTool(QStringLiteral("pg_restore"), args, QStringLiteral("数据恢复失败"));
    if (!later.isEmpty()) {
        try {
            QSqlDatabase restored = connectForCreate(connectionName);
            Transaction tx(connectionName);
            for (const QString &t : later)
                run(restored, QStringLiteral("DROP TABLE IF EXISTS %1").arg(quote(restored, t)));
            tx.commit();
        } catch (const DataError &e) {
            throw DataError(QStringLiteral("数据库已用备份恢复，但备份中没有的数据表 %1 没能删去，其中还是恢复前的数据：请再恢复一次。（%2）")
                                .arg(later.join(QStringLiteral("、")), e.message()));
        }
        disconnect(connectionName);
    }
    return contents.layout.version;
}

} // namespace data::db
