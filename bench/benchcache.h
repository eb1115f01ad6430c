#pragma once
// The databases the benchmarks keep between runs (AGENCY_BENCH_CACHE, /tmp/agency-bench from
// scripts/bench.sh). A kept database is used again only while it opens as this program's database
// does, its tables of the current version included; a database made by an earlier build (before
// the version was recorded, or of an older version) is made again by the benchmark itself.

#include "common/dataerror.h"
#include "data/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace bench {

// The file a benchmark keeps its generated database in between runs: `keep` when the caller named
// one (--keep), otherwise `name` in the directory that AGENCY_BENCH_CACHE names (scripts/bench.sh
// names one), and then `*cached`; empty when there is none.
inline QString keptFile(const QString &keep, const QString &name, bool *cached)
{
    *cached = false;
    if (!keep.isEmpty())
        return keep;
    const QString cache = qEnvironmentVariable("AGENCY_BENCH_CACHE");
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return {};
    *cached = true;
    return QDir(cache).absoluteFilePath(name);
}

// Runs `prepare` (its exit code: 0 made, 3 reused, anything else failed) in a child process with
// an application of its own, so that the measuring process starts clean and its peak memory is its
// own; whether the database is ready.
inline bool prepareInChild(int argc, char **argv, const std::function<int()> &prepare)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        int code;
        {
            QCoreApplication app(argc, argv);
            code = prepare();
        }
        std::fflush(stdout);
        _exit(code);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0)
        return false;
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

// The listings of the database AGENCYDB names, counted on `connection`, which is closed again;
// -1 when they cannot be read.
inline qint64 houseRows(const QString &connection)
{
    qint64 n = -1;
    try {
        data::db::Rows q = data::db::execute(data::db::connect(connection), QStringLiteral("SELECT COUNT(*) FROM \"house\""), {});
        n = q.next() ? q.value(0).toLongLong() : -1;
    } catch (const common::DataError &) {
    }
    data::db::disconnect(connection);
    return n;
}

// Why the database AGENCYDB names cannot be used as it is (it does not open, or its tables are of
// another version than this program's), or empty when it opens. Opens it under `connection` and
// closes it again.
inline QString whyNotUsable(const QString &connection)
{
    QString why;
    try {
        data::db::connect(connection);
    } catch (const common::DataError &e) {
        why = e.message();
    }
    data::db::disconnect(connection);
    return why;
}

// Removes a kept SQLite file with its journal files, so that it can be made again; false when
// it cannot be removed.
inline bool removeSqliteFile(const QString &file)
{
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
    return !QFile::exists(file) || QFile::remove(file);
}

// Checks a kept SQLite file before it is used again: true when it opens as it is. Otherwise it
// says in one line why it is made again and removes it (false then; `*failed` when it could not
// be removed).
inline bool keptFileUsable(const QString &file, const QString &connection, bool *failed)
{
    *failed = false;
    const QString why = whyNotUsable(connection);
    if (why.isEmpty())
        return true;
    std::printf("making %s again: %s\n", qPrintable(file), qPrintable(why));
    std::fflush(stdout);
    *failed = !removeSqliteFile(file);
    if (*failed)
        std::printf("cannot remove %s\n", qPrintable(file));
    return false;
}

} // namespace bench
