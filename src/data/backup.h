#pragma once
// Backups and restores of the alias's database, on both engines: a checked copy written beside its
// target, the rows a backup holds, and a backup put in place of the database. What the engines do
// differently is their own (session.h's EngineBackup); backup.cpp does the rest.

#include "data/database.h"

#include <QMap>
#include <QString>

#include <functional>

namespace data::db {

// Writes a checked backup of the database of that connection to `targetFile` and returns the rows
// of each of the system's tables it holds. The copy is made beside the target with the office
// files' mode (officeFileMode()), from one snapshot of the database in which the rows are counted
// too: the embedded engine's own backup of the file, or the server's dump tool's file (pg_dump,
// custom format) of an exported snapshot. It is then checked (opened, its integrity checked, its
// tables recognised as this program's and their rows counted against the snapshot's) and only
// then put in place of the target: a copy that fails the check is deleted, and an earlier file of
// that name survives any failed run. DataError when the target is the database itself or no
// regular file, or the copy or its check fails. `step` is told each step as it begins
// ("正在复制数据库", "正在检查备份").
using StepObserver = std::function<void(const QString &step)>;
QMap<QString, qint64> backup(const QString &connectionName, const QString &targetFile, const StepObserver &step = {});
// What a backup of the alias's engine is, for a file dialog: a database file of the embedded
// engine, or the server's dump archive (pg_dump), which is no such file and is not named like one.
struct BackupFileKind {
    QString suffix; // without the dot
    QString filter;
};
BackupFileKind backupFileKind();
// The rows of each of the system's tables in a backup file of the connection's engine, read from
// the file after its integrity is checked and its tables are found to be this program's database
// at a version it reads; DataError naming what is wrong with the file.
QMap<QString, qint64> backupRows(const Connection &db, const QString &file);
// The rows of each of the system's tables in the database.
QMap<QString, qint64> tableRows(const Connection &db);
// Puts a backup file's data in place of the database the alias names, through the connection of
// that name (opened here, closed at the end; no other connection of this program may be open on
// the database). The file is checked first, as backupRows() checks it. It is refused, with nothing
// changed, when another program has the database open (named as far as the system tells), when
// the database is another program's, and when it holds any row but the operator accounts unless
// `replace` is given. An embedded database that does not exist yet is made with the office files'
// mode. Returns the version of the backup's tables (earlier ones need agencydb upgrade). `step` as
// for backup.
int restore(const QString &connectionName, const QString &file, bool replace, const StepObserver &step = {});

} // namespace data::db
