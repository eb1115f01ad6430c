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
    // A reader that stops the work (a restore the server refuses) stops the tool too.
    struct StopUnlessDone {
        QProcess &process;
        ~StopUnlessDone()
        {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        }
    } stop{p};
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

// The columns of the catalogue's table that number its rows: its auto-increment key, or the hidden
// row number of a table without a key. Each has a sequence of the server's, named after both.
QStringList numberedColumns(const schema::Table &t)
{
    if (t.key.isEmpty())
        return {Dialect(Engine::PostgreSQL).rowId()};
    if (t.column(t.key)->type == schema::Type::AutoInc)
        return {t.key};
    return {};
}

// The table of the catalogue whose numbering sequence has that name ("house_中介编号_seq"), if any.
const schema::Table *sequenceTable(const QString &sequence, QString *column = nullptr)
{
    for (const schema::Table &t : schema::tables())
        for (const QString &c : numberedColumns(t))
            if (sequence == t.name + QLatin1Char('_') + c + QStringLiteral("_seq")) {
                if (column)
                    *column = c;
                return &t;
            }
    return nullptr;
}

// An entry of the dump's table of contents (pg_restore --list), "215; 1259 16391 TABLE public house
// agency", taken into the layout: a table by its name, the server's own parts of the program's
// tables (their keys' constraints, their numbering sequences, the dump's settings) left out, and
// every other thing by its kind and name, for version::requireOnlyOwn to judge.
void addListed(version::Layout &layout, const QString &line)
{
    const qsizetype semicolon = line.indexOf(QLatin1Char(';'));
    if (line.startsWith(QLatin1Char(';')) || semicolon < 0)
        return;
    QStringList words = line.mid(semicolon + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(2); // after the two oids
    if (words.isEmpty())
        return;
    // The kinds the program's dump holds, and some that it never holds, whose names are of more
    // than one word; where one begins another, the longest counts.
    static const QStringList kinds = {
        QStringLiteral("TABLE DATA"), QStringLiteral("TABLE"),      QStringLiteral("SEQUENCE OWNED BY"),   QStringLiteral("SEQUENCE SET"),
        QStringLiteral("SEQUENCE"),   QStringLiteral("CONSTRAINT"), QStringLiteral("INDEX"),               QStringLiteral("TRIGGER"),
        QStringLiteral("FUNCTION"),   QStringLiteral("ENCODING"),   QStringLiteral("STDSTRINGS"),          QStringLiteral("SEARCHPATH"),
        QStringLiteral("COMMENT"),    QStringLiteral("ACL"),        QStringLiteral("DEFAULT ACL"),         QStringLiteral("SCHEMA"),
        QStringLiteral("DATABASE PROPERTIES"), QStringLiteral("DATABASE"),
    };
    static const QStringList others = {
        QStringLiteral("MATERIALIZED VIEW DATA"), QStringLiteral("MATERIALIZED VIEW"), QStringLiteral("FK CONSTRAINT"),
        QStringLiteral("CHECK CONSTRAINT"),       QStringLiteral("EVENT TRIGGER"),     QStringLiteral("FOREIGN TABLE"),
        QStringLiteral("ROW SECURITY"),           QStringLiteral("SHELL TYPE"),        QStringLiteral("LARGE OBJECT"),
        QStringLiteral("PUBLICATION TABLE"),      QStringLiteral("FOREIGN DATA WRAPPER"), QStringLiteral("USER MAPPING"),
        QStringLiteral("OPERATOR CLASS"),         QStringLiteral("OPERATOR FAMILY"),   QStringLiteral("PROCEDURAL LANGUAGE"),
        QStringLiteral("ACCESS METHOD"),          QStringLiteral("TEXT SEARCH CONFIGURATION"), QStringLiteral("TEXT SEARCH DICTIONARY"),
        QStringLiteral("TEXT SEARCH PARSER"),     QStringLiteral("TEXT SEARCH TEMPLATE"),
    };
    const QString text = words.join(QLatin1Char(' '));
    auto longest = [&text](const QStringList &candidates) {
        QString found;
        for (const QString &k : candidates)
            if ((text.startsWith(k + QLatin1Char(' ')) || text == k) && k.size() > found.size())
                found = k;
        return found;
    };
    QString kind = longest(kinds);
    if (const QString other = longest(others); other.size() > kind.size() || (kind.isEmpty() && other.isEmpty())) {
        // A view, a rule, a type, an extension ...: none is the program's. Named without its
        // schema and owner where it has them ("VIEW public hashes agency": hashes).
        const QString named = other.isEmpty() ? words.first() : other;
        const QStringList parts = words.mid(named.count(QLatin1Char(' ')) + 1);
        const QString object = (parts.size() >= 3 ? parts.mid(1, parts.size() - 2) : parts).join(QLatin1Char(' '));
        layout.objects.append({named.startsWith(QLatin1String("MATERIALIZED")) ? QStringLiteral("view") : named.toLower(), object});
        return;
    }
    // What follows the kind: its schema, its name (for a constraint or a trigger, its table's
    // name first) and its owner.
    const QStringList parts = words.mid(kind.count(QLatin1Char(' ')) + 1);
    const QString name = parts.mid(1, parts.size() - 2).join(QLatin1Char(' '));
    if (kind == QLatin1String("TABLE") || kind == QLatin1String("TABLE DATA")) {
        if (!layout.columns.contains(name))
            layout.columns.insert(name, {});
    } else if (kind.startsWith(QLatin1String("SEQUENCE"))) {
        if (!sequenceTable(name))
            layout.objects.append({QStringLiteral("sequence"), name});
    } else if (kind == QLatin1String("CONSTRAINT")) {
        const QStringList tableAndName = parts.mid(1, parts.size() - 2);
        if (tableAndName.size() != 2 || !schema::findTable(tableAndName[0]) || tableAndName[1] != tableAndName[0] + QStringLiteral("_pkey"))
            layout.objects.append({QStringLiteral("constraint"), name});
    } else if (kind == QLatin1String("INDEX")) {
        layout.objects.append({QStringLiteral("index"), name});
    } else if (kind == QLatin1String("TRIGGER")) {
        layout.objects.append({QStringLiteral("trigger"), parts.size() >= 3 ? parts[parts.size() - 2] : name});
    } else if (kind == QLatin1String("FUNCTION")) {
        // The program's functions take no arguments: "agency_notify_house()".
        layout.objects.append({QStringLiteral("function"), name.endsWith(QStringLiteral("()")) ? name.chopped(2) : name});
    }
}

// Reads the rows of a dump as pg_restore writes them out as text (never to a database): `copy` is
// told each COPY of a table with its columns, then `row` each of its lines, in the server's
// COPY text format; `sequence` each numbering sequence's value; `encoding` the text encoding
// of the rows.
struct DumpReader {
    std::function<void(const QString &table, const QStringList &columns)> copy;
    std::function<void(const QByteArray &line)> row;
    std::function<void(const QString &name, qint64 value, bool called)> sequence = {};
    std::function<void(const QString &name)> encoding = {};

    void read(const QString &file, const QString &what) const
    {
        bool inCopy = false;
        runServerTool(QStringLiteral("pg_restore"), {QStringLiteral("--data-only"), QStringLiteral("--file=-"), file}, what,
                      [&](const QByteArray &line) {
                          if (inCopy) {
                              if (line == "\\.")
                                  inCopy = false;
                              else
                                  row(line);
                          } else if (line.startsWith("COPY ") && line.endsWith(" FROM stdin;")) {
                              const auto [name, columns] = copiedTable(line);
                              copy(name, columns);
                              inCopy = true;
                          } else if (line.startsWith("SELECT pg_catalog.setval('") && sequence) {
                              // SELECT pg_catalog.setval('public."house_中介编号_seq"', 20, true);
                              const QString text = QString::fromUtf8(line);
                              const qsizetype end = text.lastIndexOf(QStringLiteral("', "));
                              const QStringList args = text.mid(end + 3).chopped(2).split(QStringLiteral(", "));
                              if (end < 0 || args.size() != 2)
                                  return;
                              QString name = text.mid(26, end - 26);
                              name = copiedTable("COPY " + name.toUtf8() + " FROM stdin;").first;
                              sequence(name, args[0].toLongLong(), args[1] == QLatin1String("true"));
                          } else if (line.startsWith("SET client_encoding = '") && encoding) {
                              encoding(QString::fromUtf8(line.mid(23, line.size() - 23 - 2)));
                          }
                      });
    }
};

// Rows sent to the server at a time by a restore.
constexpr qsizetype kRestoreBytes = 4 << 20;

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
        runServerTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), file}, what,
                      [&](const QByteArray &line) { addListed(contents.layout, QString::fromUtf8(line)); });
        QString table;
        std::optional<int> version;
        DumpReader{[&](const QString &name, const QStringList &columns) {
                       table = name;
                       contents.layout.columns.insert(name, columns);
                       contents.rows[table] += 0;
                   },
                   [&](const QByteArray &line) {
                       ++contents.rows[table];
                       if (table == version::kTable) {
                           bool ok = false;
                           const int v = line.split('\t').value(0).toInt(&ok);
                           version = ok ? std::max(v, version.value_or(v)) : 0;
                       }
                   }}
            .read(file, what);
        contents.layout.version = version.value_or(1);
        version::requireOnlyOwn(contents.layout, Dialect(Engine::PostgreSQL), subject);
        for (auto it = contents.rows.begin(); it != contents.rows.end();)
            it = schema::findTable(it.key()) ? std::next(it) : contents.rows.erase(it);
        return contents;
    }

    QStringList holdersOnceOpen(const Connection &db) const override
    {
        return static_cast<ServerSession &>(sessionOf(db)).otherSessions();
    }

    // Only the rows come from the dump: pg_restore writes them out as text, and they go into tables
    // made from the catalogue through COPY statements of the program's own, in one transaction.
    // Nothing else of the file reaches the server (no function, trigger or statement of its own).
    void restore(const QString &connectionName, Connection &db, const QString &file, const BackupContents &contents) const override
    {
        const QString what = QStringLiteral("数据恢复失败");
        Transaction tx(connectionName);
        // The program's tables go, with what hangs on them (their triggers, and views on them).
        QStringList own{version::kTable};
        for (const schema::Table &t : schema::tables())
            own << t.name;
        for (const QString &t : tables(db))
            if (own.contains(t, Qt::CaseInsensitive))
                run(db, QStringLiteral("DROP TABLE IF EXISTS %1 CASCADE").arg(quote(db, t)));
        const QList<const schema::Table *> made = makeRestoredTables(db, contents, false);

        const schema::Table *table = nullptr;
        QByteArray statement, pending;
        qint64 copied = 0;
        auto send = [&] {
            QString why;
            if (!pending.isEmpty() && !copyIn(db, statement, pending, true, &why))
                throw DataError(QStringLiteral("%1，数据库没有改动：服务器不接受备份中表“%2”的数据（%3）")
                                    .arg(what, table->name, why.remove(QStringLiteral("ERROR:")).simplified()));
            pending.clear();
        };
        auto endTable = [&] {
            if (!table)
                return;
            send();
            if (copied != contents.rows.value(table->name))
                failRestoredRows(table->name, copied, contents.rows.value(table->name));
            table = nullptr;
        };
        QMap<QString, qint64> numbers; // the next number each sequence of the backup would give
        DumpReader reader{
            [&](const QString &name, const QStringList &columns) {
                endTable();
                if (name.compare(version::kTable, Qt::CaseInsensitive) == 0)
                    return; // recorded below
                // The checked backup's tables and columns, named as the catalogue names them: a
                // name of the file's own never reaches a statement.
                for (const schema::Table *t : made)
                    if (t->name.compare(name, Qt::CaseInsensitive) == 0)
                        table = t;
                if (!table)
                    throw DataError(QStringLiteral("%1，数据库没有改动：备份中有本系统没有的表“%2”（备份文件在检查之后被改动了？）").arg(what, name));
                const QStringList own = static_cast<ServerSession &>(sessionOf(db)).columns(table->name);
                QStringList names;
                for (const QString &c : columns) {
                    const auto at = std::find_if(own.cbegin(), own.cend(), [&](const QString &o) { return o.compare(c, Qt::CaseInsensitive) == 0; });
                    if (at == own.cend())
                        throw DataError(QStringLiteral("%1，数据库没有改动：备份中表“%2”有本系统没有的列“%3”").arg(what, table->name, c));
                    names << quoteIdentifier(*at);
                }
                statement = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(quoteIdentifier(table->name), names.join(QStringLiteral(", "))).toUtf8();
                copied = 0;
            },
            [&](const QByteArray &line) {
                if (!table)
                    return;
                pending += line;
                pending += '\n';
                ++copied;
                if (pending.size() >= kRestoreBytes)
                    send();
            },
            [&](const QString &name, qint64 value, bool called) { numbers[name] = called ? value + 1 : value; },
            [&](const QString &encoding) {
                // The rows come in the encoding of the database they were dumped from.
                execute(db, QStringLiteral("SELECT set_config('client_encoding', ?, true)"), {encoding});
            }};
        reader.read(file, what);
        endTable();
        execute(db, QStringLiteral("SELECT set_config('client_encoding', 'UTF8', true)"), {});
        // Numbers go on after the highest the backup ever gave, as they would have gone on there.
        for (const schema::Table *t : made)
            for (const QString &c : numberedColumns(*t)) {
                const qint64 next = numbers.value(t->name + QLatin1Char('_') + c + QStringLiteral("_seq"), 1);
                execute(db,
                        QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?), GREATEST(COALESCE(MAX(%1), 0) + 1, CAST(? AS BIGINT)), false) FROM %2")
                            .arg(quoteIdentifier(c), quoteIdentifier(t->name)),
                        {quoteIdentifier(t->name), c, next});
            }
        finishRestoredTables(db, made, contents, false);
        tx.commit();
    }
};

} // namespace

const EngineBackup &serverBackup()
{
    static const ServerBackup backup;
    return backup;
}

} // namespace data::db
