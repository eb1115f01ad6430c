// The pages' statements kept prepared on the server. A grid reads the same pages again and again
// (the first and the last, those near an anchor, each time another desk's commit re-reads them),
// and the server takes about as long to parse and plan a statement of some fifty columns as to
// send a page of its rows. So each reading statement is prepared under a name of the session's
// own the first time it runs, in the same exchange as its first run (Parse, Bind, Execute and Sync
// sent together in libpq's pipeline mode), and later runs send only its values.
//
// The server keeps a prepared statement for the whole session, whatever becomes of the
// transaction it was made in; a plan whose tables changed is made again by the server itself. The
// few most recently used are kept; the others are deallocated, in the exchange of the next new
// statement, when no transaction is open (a DEALLOCATE never touches the program's transaction).

#include "data/postgresql/serversession.h"

#include <algorithm>

namespace data::db {

namespace {

constexpr std::size_t kKeptStatements = 16; // a grid's pages (first, last, near an anchor) and a few queries'

// The server's error codes that say the statement kept under the name is no longer usable:
// there is none of that name (26000), or the tables changed so that its rows would not be of the
// types it was prepared with (0A000, "cached plan must not change result type").
bool keptUnusable(const PGresult *result, bool *exists)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state)
        return false;
    *exists = qstrcmp(state, "26000") != 0;
    return !*exists || qstrcmp(state, "0A000") == 0;
}

} // namespace

void ServerSession::forgetKept(std::vector<KeptStatement>::iterator kept, bool exists)
{
    if (exists)
        m_letGo.push_back(std::move(kept->name));
    m_kept.erase(kept);
}

PGresult *ServerSession::runKept(const QByteArray &statement, const ServerParameters &values)
{
    const auto found = std::find_if(m_kept.begin(), m_kept.end(), [&](const KeptStatement &k) { return k.sql == statement; });
    if (found != m_kept.end()) {
        std::rotate(found, found + 1, m_kept.end()); // now the most recently used
        PGresult *result = PQexecPrepared(m_conn, m_kept.back().name.constData(), values.count(), values.values.data(),
                                          values.lengths.data(), values.formats.data(), 0);
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        bool exists = true;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || !keptUnusable(result, &exists))
            return result;
        forgetKept(m_kept.end() - 1, exists);
        // Outside a transaction the statement is simply prepared anew; inside one the error has
        // ended the transaction's work, as any failed statement does.
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            return result;
        PQclear(result);
    }

    const QByteArray name = QByteArrayLiteral("agency_read_") + QByteArray::number(++m_named);
    if (!PQenterPipelineMode(m_conn)) // never while idle; as a plain statement all the same
        return PQexecParams(m_conn, statement.constData(), values.count(), nullptr, values.values.data(), values.lengths.data(),
                            values.formats.data(), 0);
    // The statements let go are deallocated first, apart from the new one (a Sync of their own),
    // and only outside a transaction.
    std::vector<QByteArray> deallocated;
    if (PQtransactionStatus(m_conn) == PQTRANS_IDLE)
        for (const QByteArray &old : m_letGo)
            if (PQsendQueryParams(m_conn, (QByteArrayLiteral("DEALLOCATE ") + old).constData(), 0, nullptr, nullptr, nullptr,
                                  nullptr, 0))
                deallocated.push_back(old);
    int syncs = 0;
    if (!deallocated.empty())
        syncs += PQpipelineSync(m_conn);
    const bool sent = PQsendPrepare(m_conn, name.constData(), statement.constData(), values.count(), nullptr)
        && PQsendQueryPrepared(m_conn, name.constData(), values.count(), values.values.data(), values.lengths.data(),
                               values.formats.data(), 0);
    syncs += PQpipelineSync(m_conn);

    // The results in the order sent: the deallocations', the preparation's, the run's. Each ends
    // with a null; a Sync has a result of its own.
    std::vector<PGresult *> results;
    for (int nulls = 0; syncs > 0 && nulls < 2;) {
        PGresult *r = PQgetResult(m_conn);
        if (!r) {
            if (PQstatus(m_conn) == CONNECTION_BAD)
                break;
            ++nulls;
            continue;
        }
        nulls = 0;
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            --syncs;
            continue;
        }
        results.push_back(r);
    }
    PQexitPipelineMode(m_conn);

    std::size_t at = 0;
    for (const QByteArray &old : deallocated) {
        PGresult *r = at < results.size() ? results[at++] : nullptr;
        if (r && PQresultStatus(r) == PGRES_COMMAND_OK)
            std::erase(m_letGo, old);
        PQclear(r);
    }
    PGresult *prepared = at < results.size() ? results[at++] : nullptr;
    PGresult *run = at < results.size() ? results[at++] : nullptr;
    for (; at < results.size(); ++at)
        PQclear(results[at]);
    const bool isPrepared = prepared && PQresultStatus(prepared) == PGRES_COMMAND_OK;
    if (!sent) {
        // libpq could not send it all (the connection broke off): its own error is the one said.
        if (isPrepared)
            m_letGo.push_back(name);
        PQclear(prepared);
        PQclear(run);
        return nullptr;
    }
    if (!isPrepared) {
        // The preparation's error is the statement's (its run was not even tried).
        PQclear(run);
        return prepared;
    }
    PQclear(prepared);
    m_kept.push_back({statement, name});
    if (m_kept.size() > kKeptStatements)
        forgetKept(m_kept.begin(), true);
    return run;
}

} // namespace data::db
