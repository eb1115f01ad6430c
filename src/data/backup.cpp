// Backup and restore on both engines: the copy made beside its target and checked, and restore.
// What the engines do differently is their EngineBackup's (session.h).

#include "data/session.h"

#include "common/dataerror.h"
#include "data/catalogue.h"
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

// Rows that make a database more than freshly made: any but the operator accounts.
bool holdsData(const QMap<QString, qint64> &rows)
{
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        if (it.value() > 0 && it.key() != QLatin1String("password"))
            return true;
    return false;
}

// Reads a backup file of the engine and refuses it unless it is sound and this program's
// database at a version this program reads. `shown` names it in the messages.
BackupContents readBackup(Engine engine, const QString &file, const QString &shown)
{
    const QString subject = QStringLiteral("备份文件%1").arg(shown);
    if (!QFileInfo(file).isFile())
        throw DataError(QStringLiteral("%1不存在。").arg(subject));
    return engineBackup(engine).read(file, subject);
}

} // namespace

QList<const schema::Table *> makeRestoredTables(Connection &db, const BackupContents &contents, bool withIndexes)
{
    QList<const schema::Table *> made;
    for (const schema::Table &t : schema::tables())
        if (contents.layout.columns.contains(t.name)) {
            run(db, catalogue::createTable(t, dialect(db)));
            for (const schema::Index &i : withIndexes ? t.indexes : QList<schema::Index>{})
                run(db, catalogue::createIndex(t, i));
            made << &t;
        }
    return made;
}

void finishRestoredTables(Connection &db, const QList<const schema::Table *> &made, const BackupContents &contents, bool withIndexes)
{
    const Dialect d = dialect(db);
    for (const schema::Table *t : made) {
        for (const schema::Index &i : withIndexes ? QList<schema::Index>{} : t->indexes)
            run(db, catalogue::createIndex(*t, i));
        // Made over the rows copied, once (the embedded engine copies a table without triggers
        // record by record).
        for (const QString &sql : catalogue::createTextIndexes(*t, d))
            run(db, sql);
        for (const QString &sql : catalogue::changeNotices(*t, d) + catalogue::deletedWithOwner(*t, d))
            run(db, sql);
    }
    version::record(db, contents.layout.version);
}

void failRestoredRows(const QString &table, qint64 copied, qint64 held)
{
    throw DataError(QStringLiteral("数据恢复失败，数据库没有改动：表“%1”只恢复了 %2 行，备份中有 %3 行（备份文件在检查之后被改动了？）").arg(table).arg(copied).arg(held));
}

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
    return engineBackup(Alias::fromEnvironment().engine).fileKind();
}

QMap<QString, qint64> backupRows(const Connection &db, const QString &file)
{
    return readBackup(dialect(db).engine(), file, quoted(file)).rows;
}

QMap<QString, qint64> backup(const QString &connectionName, const QString &targetFile, const StepObserver &step)
{
    const Connection db = connection(connectionName);
    const QString shown = quoted(targetFile);
    if (inTransaction(connectionName))
        throw DataError(QStringLiteral("数据备份失败：这个连接上还有没有完成的事务，请先完成或放弃它。"));
    requireWritableTarget(targetFile); // never the database itself, by any name or link

    // The copy is made beside the target, checked, and only then put in its place: an earlier
    // backup of the same name stays as it was until a sound one replaces it.
    PartFile part(targetFile, officeFileMode(), QStringLiteral("数据备份失败"));
    if (step)
        step(QStringLiteral("正在复制数据库"));
    const QMap<QString, qint64> rows = sessionOf(db).backupTo(part.path());

    if (step)
        step(QStringLiteral("正在检查备份"));
    // The check: the copy opens, is sound, is this program's database and holds the rows the
    // snapshot it was made from holds.
    try {
        const QMap<QString, qint64> copied = readBackup(dialect(db).engine(), part.path(), shown).rows;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            if (copied.value(it.key(), -1) != it.value())
                throw DataError(QStringLiteral("备份中表“%1”有 %2 行，数据库中有 %3 行").arg(it.key()).arg(copied.value(it.key(), 0)).arg(it.value()));
    } catch (const DataError &e) {
        throw DataError(QStringLiteral("数据备份没有通过检查，没有写成备份文件%1（原有的同名文件没有改动）：%2").arg(shown, e.message()));
    }
    part.commit();
    return rows;
}

int restore(const QString &connectionName, const QString &file, bool replace, const StepObserver &step)
{
    const Alias alias = Alias::fromEnvironment();
    const EngineBackup &engine = engineBackup(alias.engine);
    const QString where = alias.describe();
    if (step)
        step(QStringLiteral("正在检查备份文件"));
    // The file first: nothing is opened or made for a file that is no sound backup of this program.
    const BackupContents contents = readBackup(alias.engine, file, quoted(file));
    disconnect(connectionName);

    const QString refusal = QStringLiteral("数据库“%1”正被别的程序使用（%2），没有恢复：请先退出这些程序（各工作站上的本系统），再恢复数据库。");
    if (const QStringList holders = engine.holdersBeforeOpening(alias); !holders.isEmpty())
        throw DataError(refusal.arg(where, holders.join(QStringLiteral("；"))));
    if (const QString made = engine.databaseFile(alias); !made.isEmpty() && !QFileInfo::exists(made)) {
        const QFileInfo info(made);
        if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath()))
            throw DataError(QStringLiteral("无法建立目录“%1”").arg(info.absolutePath()));
        createPrivate(made, officeFileMode(), QStringLiteral("数据恢复失败"));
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
    if (const QStringList holders = engine.holdersOnceOpen(db); !holders.isEmpty())
        throw DataError(refusal.arg(where, holders.join(QStringLiteral("；"))));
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
    engine.restore(connectionName, db, file, contents);
    return contents.layout.version;
}

} // namespace data::db
