// Backup and restore on both engines: the copy made beside its target and checked, and restore.

#include "data/postgresql/serversession.h"
#include "data/sqlite/sqlitesession.h"

#include "common/dataerror.h"
#include "data/officefile.h"
#include "data/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    // The copy is read on a connection of its own, which is never one of the names callers use.
    Connection copy;
    try {
        copy = Connection(SqliteSession::openToRead(QStringLiteral("agency-backup-check"), QFileInfo(file).absoluteFilePath()));
    } catch (const DatabaseError &e) {
        throw DatabaseError(e.fault(), QStringLiteral("无法打开%1：%2").arg(subject, e.message()));
    }
    const QStringList problems = integrityProblems(copy);
    if (!problems.isEmpty())
        throw DatabaseError(Fault::Damaged, QStringLiteral("%1已损坏：%2").arg(subject, problems.first()));
    contents.layout = version::layoutOf(copy);
    version::requireOwn(contents.layout, subject);
    contents.rows = tableRows(copy);
    return contents;
}

// A value of a libpq connection string, quoted.
QString connectionValue(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

} // namespace

QMap<QString, qint64> tableRows(const Connection &db)
{
    QMap<QString, qint64> rows;
    const QStringList present = tables(db);
    for (const schema::Table &t : schema::tables()) {
        if (!present.contains(t.name, Qt::CaseInsensitive))
            continue;
        Rows q = execute(db, QStringLiteral("SELECT COUNT(*) FROM ") + quote(db, t.name), {});
        rows[t.name] = q.next() ? q.value(0).toLongLong() : 0;
    }
    return rows;
}

BackupFileKind backupFileKind()
{
    if (Alias::fromEnvironment().engine == Engine::PostgreSQL)
        return {QStringLiteral("dump"), QStringLiteral("服务器数据备份文件(*.dump)")};
    return {QStringLiteral("sqlite3"), QStringLiteral("数据库备份文件(*.sqlite3 *.db)")};
}

QMap<QString, qint64> backupRows(const Connection &db, const QString &file)
{
    return readBackup(dialect(db).engine(), file, quoted(file)).rows;
}

QMap<QString, qint64> backup(const QString &connectionName, const QString &targetFile, const StepObserver &step)
{
    const Connection db = connection(connectionName);
    const QString shown = quoted(targetFile);
    const QFileInfo target(targetFile);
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
    const QMap<QString, qint64> rows = sessionOf(db).backupTo(part);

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
        if (const QStringList holders = SqliteSession::otherHolders(alias.path); !holders.isEmpty())
            throw DataError(refusal.arg(where, holders.join(QStringLiteral("；"))));
        if (!QFileInfo::exists(alias.path)) {
            const QFileInfo info(alias.path);
            if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath()))
                throw DataError(QStringLiteral("无法建立目录“%1”").arg(info.absolutePath()));
            createPrivate(alias.path, officeFileMode(), QStringLiteral("数据恢复失败"));
        }
    }
    struct CloseOnFailure { // after the connection below has gone
        QString name;
        int exceptions = std::uncaught_exceptions();
        ~CloseOnFailure()
        {
            if (std::uncaught_exceptions() > exceptions)
                disconnect(name);
        }
    } closeOnFailure{connectionName};
    Connection db = connectForCreate(connectionName);
    if (alias.engine == Engine::PostgreSQL)
        if (const QStringList sessions = static_cast<ServerSession &>(sessionOf(db)).otherSessions(); !sessions.isEmpty())
            throw DataError(refusal.arg(where, sessions.join(QStringLiteral("；"))));
    // Another program's database is never replaced: AGENCYDB names the wrong one.
    if (!tables(db).isEmpty()) {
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
    if (alias.engine == Engine::SQLite) {
        static_cast<SqliteSession &>(sessionOf(db)).restoreFrom(file);
        return contents.layout.version;
    }
    QStringList args = {QStringLiteral("--no-owner"), QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error")};
    if (!tables(db).isEmpty())
        args << QStringLiteral("--clean") << QStringLiteral("--if-exists");
    args << QStringLiteral("--dbname=dbname=") + connectionValue(alias.database) << file;
    // The dump replaces the tables it holds. Those of later versions than the backup's are not in
    // it and would keep today's rows beside the backup's: they go, as a database of the backup's
    // version has none (agencydb upgrade makes them again).
    QStringList later;
    for (const schema::Table &t : schema::tables())
        if (!contents.layout.columns.contains(t.name) && tables(db).contains(t.name, Qt::CaseInsensitive))
            later << t.name;
    db = Connection();
    disconnect(connectionName); // its tables are replaced
    runServerTool(QStringLiteral("pg_restore"), args, QStringLiteral("数据恢复失败"));
    if (!later.isEmpty()) {
        try {
            Connection restored = connectForCreate(connectionName);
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
