// The SQLite statements kept prepared on each raw handle, for reads that come again.

#include "data/engineaccess.h"

#include <map>
#include <mutex>
#include <vector>

namespace data::db {

namespace {

// The reading statements last run on each SQLite handle, kept prepared: a grid asks for the same
// pages again and again, and preparing a statement of some fifty columns costs about as much as
// reading a screen of rows. A statement is taken out while it runs (a nested read of the same
// text prepares its own) and put back reset, so that it holds no read transaction of the file.
// They belong to the handle and are finalized before the connection closes (db::disconnect).
struct KeptStatement {
    QByteArray sql;
    sqlite3_stmt *statement = nullptr;
};
constexpr std::size_t kKeptStatements = 16; // a grid's pages (first, last, near an anchor) and a few queries' columns
std::mutex keptMutex;
std::map<sqlite3 *, std::vector<KeptStatement>> keptStatements; // most recently used last

} // namespace

sqlite3_stmt *takeStatement(sqlite3 *handle, const QByteArray &sql)
{
    std::lock_guard lock(keptMutex);
    const auto it = keptStatements.find(handle);
    if (it == keptStatements.end())
        return nullptr;
    std::vector<KeptStatement> &kept = it->second;
    for (auto k = kept.begin(); k != kept.end(); ++k)
        if (k->sql == sql) {
            sqlite3_stmt *st = k->statement;
            kept.erase(k);
            return st;
        }
    return nullptr;
}

void keepStatement(sqlite3 *handle, QByteArray sql, sqlite3_stmt *st)
{
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    std::vector<sqlite3_stmt *> surplus;
    {
        std::lock_guard lock(keptMutex);
        std::vector<KeptStatement> &kept = keptStatements[handle];
        for (auto k = kept.begin(); k != kept.end(); ++k)
            if (k->sql == sql) {
                surplus.push_back(k->statement);
                kept.erase(k);
                break;
            }
        kept.push_back({std::move(sql), st});
        if (kept.size() > kKeptStatements) {
            surplus.push_back(kept.front().statement);
            kept.erase(kept.begin());
        }
    }
    for (sqlite3_stmt *s : surplus)
        sqlite3_finalize(s);
}

void dropKeptStatements(sqlite3 *handle)
{
    std::vector<KeptStatement> kept;
    {
        std::lock_guard lock(keptMutex);
        const auto it = keptStatements.find(handle);
        if (it == keptStatements.end())
            return;
        kept = std::move(it->second);
        keptStatements.erase(it);
    }
    for (const KeptStatement &k : kept)
        sqlite3_finalize(k.statement);
}

} // namespace data::db
