// The embedded engine's backup files: a copy of the database file made by the engine's own backup
// (SqliteSession::backupTo), read back on a connection of its own, and copied into the database
// file by a restore.

#include "data/sqlite/sqlitesession.h"

#include "common/dataerror.h"

#include <QFile>
#include <QFileInfo>

using common::DataError;

namespace data::db {

namespace {

class SqliteBackup final : public EngineBackup {
public:
    BackupFileKind fileKind() const override
    {
        return {QStringLiteral("sqlite3"), QStringLiteral("数据库备份文件(*.sqlite3 *.db)")};
    }

    BackupContents read(const QString &file, const QString &subject) const override
    {
        // The server's backup is sound in itself: say what it is rather than call it damaged.
        QByteArray head;
        if (QFile f(file); f.open(QIODevice::ReadOnly))
            head = f.read(16);
        if (head.startsWith("PGDMP"))
            throw DataError(QStringLiteral("%1是服务器数据库（PostgreSQL）的备份，不能恢复到 SQLite 数据库文件：请用本数据库的备份。").arg(subject));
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
        BackupContents contents;
        contents.layout = version::layoutOf(copy);
        version::requireOwn(contents.layout, subject);
        contents.rows = tableRows(copy);
        return contents;
    }

    QString databaseFile(const Alias &alias) const override { return alias.path; }

    QStringList holdersBeforeOpening(const Alias &alias) const override { return SqliteSession::otherHolders(alias.path); }

    void restore(const QString &, Connection &db, const QString &file, const BackupContents &) const override
    {
        static_cast<SqliteSession &>(sessionOf(db)).restoreFrom(file);
    }
};

} // namespace

const EngineBackup &sqliteBackup()
{
    static const SqliteBackup backup;
    return backup;
}

} // namespace data::db
