#pragma once
// SQLite's own statement trace for the benchmarks, on the data layer's connection: it records the
// statements the data layer sends, with their values, for the shell to run the same.

#include "data/sqlite/sqlitesession.h"

#include <QStringList>
#include <QVariant>

#include <dlfcn.h>

struct Trace {
    using TraceFn = int (*)(void *, unsigned, int (*)(unsigned, void *, void *, void *), void *);
    using ExpandFn = char *(*)(void *);
    using FreeFn = void (*)(void *);
    using VersionFn = const char *(*)();
    static constexpr unsigned kStatement = 0x01; // SQLITE_TRACE_STMT

    TraceFn trace = nullptr;
    ExpandFn expand = nullptr;
    FreeFn release = nullptr;
    VersionFn version = nullptr;
    void *handle = nullptr;
    QStringList *sink = nullptr; // where statements go while tracing; none: they are dropped

    bool load(const data::db::Connection &db)
    {
        auto *session = dynamic_cast<data::db::SqliteSession *>(&data::db::sessionOf(db));
        if (!session)
            return false;
        handle = session->handle();
        void *lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return false;
        trace = reinterpret_cast<TraceFn>(dlsym(lib, "sqlite3_trace_v2"));
        expand = reinterpret_cast<ExpandFn>(dlsym(lib, "sqlite3_expanded_sql"));
        release = reinterpret_cast<FreeFn>(dlsym(lib, "sqlite3_free"));
        version = reinterpret_cast<VersionFn>(dlsym(lib, "sqlite3_libversion"));
        return handle && trace && expand && release;
    }

    static int onStatement(unsigned, void *context, void *statement, void *)
    {
        auto *self = static_cast<Trace *>(context);
        if (!self->sink)
            return 0;
        if (char *sql = self->expand(statement)) {
            *self->sink << QString::fromUtf8(sql);
            self->release(sql);
        }
        return 0;
    }

    void start(QStringList *into = nullptr)
    {
        if (into)
            sink = into;
        trace(handle, kStatement, &Trace::onStatement, this);
    }
    void stop()
    {
        trace(handle, 0, nullptr, nullptr);
        sink = nullptr;
    }
};
