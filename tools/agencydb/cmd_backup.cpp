// The commands backup and restore.

#include "commands.h"
#include "terminalprogress.h"

#include "data/backup.h"
#include "data/database.h"
#include "data/version.h"

namespace agencydb {

// Writes the database to a backup file and brings it back from one, each command under a
// connection name of its own. The copying is left to data::db, which reports through the progress
// stepper. The progress display is finished before the result goes to standard output.
int backupCommand(const QStringList &args)
{
    const QString conn = QStringLiteral("agencydb-backup");
    data::db::connect(conn);
    TerminalProgress progress(QStringLiteral("数据备份"));
    const QMap<QString, qint64> copied = data::db::backup(conn, args[2], progress.stepper());
    progress.finish();
    qint64 rows = 0;
    for (qint64 n : copied)
        rows += n;
    data::db::disconnect(conn);
    out() << QStringLiteral("数据备份完成并已检查（共 %1 行）：%2\n").arg(rows).arg(args[2]) << Qt::flush;
    return 0;
}

int restoreCommand(const QStringList &args)
{
    const bool replace = args.size() == 4; // "restore 文件 [--replace]"
    const QString conn = QStringLiteral("agencydb-restore");
    TerminalProgress progress(QStringLiteral("数据恢复"));
    const int version = data::db::restore(conn, args[2], replace, progress.stepper());
    progress.finish();
    data::db::disconnect(conn);
    out() << QStringLiteral("数据库已用备份恢复：%1\n").arg(args[2]);
    // The version restore() returns decides the hint: 3 against a latest of 5 adds the advice to
    // run upgrade, 5 against 5 adds nothing. The exit code is 0 either way.
    if (version < data::version::latest())
        out() << QStringLiteral("备份中的数据表是第 %1 版，本程序用第 %2 版：请再运行 agencydb upgrade 升级数据库。\n")
                     .arg(version).arg(data::version::latest());
    out() << Qt::flush;
    return 0;
}

} // namespace agencydb
