#pragma once
// The databases the benchmarks keep between runs (AGENCY_BENCH_CACHE, /tmp/agency-bench from
// scripts/bench.sh). A kept database is used again only while it opens as this program's database
// does, its tables of the current version included; a database made by an earlier build (before
// the version was recorded, or of an older version) is made again by the benchmark itself.

#include "common/dataerror.h"
#include "data/database.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace bench {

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
