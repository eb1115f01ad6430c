// The SQLite statements kept prepared on a connection, for reads that come again.

#include "data/sqlite/sqlitesession.h"

namespace data::db {

namespace {

// A grid's pages (first, last, near an anchor), a query's columns and count, the writes of a deal:
// the statements of several panels in turn. The oldest goes first, so work that goes round more
// statements than are kept would find none of them prepared (16 were too few for the deal panel).
constexpr std::size_t kKeptStatements = 64;

} // namespace

sqlite3_stmt *KeptStatements::take(const QByteArray &sql)
{
    for (auto k = m_kept.begin(); k != m_kept.end(); ++k)
        if (k->sql == sql) {
            sqlite3_stmt *st = k->statement;
            m_kept.erase(k);
            return st;
        }
    return nullptr;
}

void KeptStatements::keep(QByteArray sql, sqlite3_stmt *st)
{
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (auto k = m_kept.begin(); k != m_kept.end(); ++k)
        if (k->sql == sql) {
            sqlite3_finalize(k->statement);
            m_kept.erase(k);
            break;
        }
    m_kept.push_back({std::move(sql), st});
    if (m_kept.size() > kKeptStatements) {
        sqlite3_finalize(m_kept.front().statement);
        m_kept.erase(m_kept.begin());
    }
}

void KeptStatements::clear()
{
    for (const Kept &k : m_kept)
        sqlite3_finalize(k.statement);
    m_kept.clear();
}

} // namespace data::db
