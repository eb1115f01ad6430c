/*
 * Holds one list pointer as the state of a connection's trace: naming a list installs a callback
 * that appends each statement to it, and naming none removes the callback again.
 */
#include "statementtrace.h"

#include "data/database.h"

namespace bench {

StatementTrace::StatementTrace(const QString &connection) : m_connection(connection)
{
    const data::db::Connection db = data::db::connect(connection);
    const bool server = data::db::dialect(db).engine() == data::Engine::PostgreSQL;
    data::db::Rows version = data::db::execute(db, server ? QStringLiteral("SHOW server_version") : QStringLiteral("SELECT sqlite_version()"), {});
    if (version.next())
        m_libVersion = version.value(0).toString().section(u' ', 0, 0);
}

StatementTrace::~StatementTrace()
{
    if (m_into && data::db::connection(m_connection).isOpen())
        data::db::setStatementTrace(m_connection, {});
}

void StatementTrace::record(QStringList *into)
{
    // The callback keeps the bare pointer, so the list must outlive the trace or the next call of
    // record().
    if (into)
        data::db::setStatementTrace(m_connection, [into](const QString &sql) { *into << sql; });
    else if (m_into)
        data::db::setStatementTrace(m_connection, {});
    m_into = into;
}

} // namespace bench
