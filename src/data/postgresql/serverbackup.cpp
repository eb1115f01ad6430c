// The server's backup: its own dump tool on an exported snapshot, its backup files read and
// restored through its restore tool, and the tools themselves.

#include "data/postgresql/serversession.h"

#include "common/dataerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <optional>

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

namespace {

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

// A value of a libpq connection string, quoted.
QString connectionValue(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

class ServerBackup final : public EngineBackup {
public:
    BackupFileKind fileKind() const override
    {
        return {QStringLiteral("dump"), QStringLiteral("服务器数据备份文件(*.dump)")};
    }

    BackupContents read(const QString &file, const QString &subject) const override
    {
        // An SQLite file is sound in itself: say what it is rather than call it damaged.
        QByteArray head;
        if (QFile f(file); f.open(QIODevice::ReadOnly))
            head = f.read(16);
        if (head.startsWith(QByteArrayView("SQLite format 3\0", 16)))
            throw DataError(QStringLiteral("%1是 SQLite 数据库文件，不能恢复到服务器上的数据库：请用服务器数据库的备份。").arg(subject));
        BackupContents contents;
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

    QStringList holdersOnceOpen(const Connection &db) const override
    {
        return static_cast<ServerSession &>(sessionOf(db)).otherSessions();
    }

    void restore(const QString &connectionName, Connection &db, const QString &file, const BackupContents &contents) const override
    {
        const Alias alias = Alias::fromEnvironment();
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
    }
};

} // namespace

const EngineBackup &serverBackup()
{
    static const ServerBackup backup;
    return backup;
}

} // namespace data::db
