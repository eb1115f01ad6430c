// Connections by name: opening the alias's database on its engine and checking that it is this
// program's, at this version; closing them.

#include "data/postgresql/serversession.h"
#include "data/sqlite/sqlitesession.h"

#include "common/dataerror.h"
#include "data/catalogue.h"
#include "data/version.h"

#include <cstdlib>
#include <map>

using common::DataError;

namespace data::db {

namespace {

// An entry may outlive its session: a connection closed through a copy stays here until open() or
// disconnect() drops it, so a found entry must still be asked isOpen().
std::map<QString, Connection> connections;  // by the callers' names
// Entries stay after a disconnect, so the count goes on: open, disconnect, open gives 2, and
// whatever was prepared at 1 no longer matches.
std::map<QString, quint64> generations;     // connection name -> times opened

// With `create` the checks of version and tables are skipped, since a new database has neither
// yet. The connection enters the map only after every check has passed; each refusal closes the
// session before it throws.
Connection open(const QString &name, bool create)
{
    // connect() has already dealt with an open entry, but connectForCreate() comes straight here
    // and gets a connection already open under that name as it is.
    if (const auto it = connections.find(name); it != connections.end()) {
        if (it->second.isOpen())
            return it->second;
        connections.erase(it);
    }
    // Connections still open when the program ends are closed before the data layer's own
    // bookkeeping goes (a handler registered now runs before what was made before it is destroyed):
    // the embedded engine then tidies its journal away as at any close.
    static const bool closedAtExit = (std::atexit(disconnectAll), true);
    Q_UNUSED(closedAtExit);
    const Alias alias = Alias::fromEnvironment();
    const QString where = alias.describe();
    std::shared_ptr<Session> session;
    if (alias.engine == Engine::SQLite)
        session = SqliteSession::open(name, alias, create);
    else
        session = ServerSession::open(name, alias, create);
    // Counted before the checks below, so an opening they refuse moves the generation on too.
    ++generations[name];
    const Connection db(session);
    QStringList tables;
    try {
        tables = session->tablesAtOpen();
    } catch (const DataError &) {
        session->close();
        throw;
    }
    // Without the accounts table no version is asked for; the check of missing tables further down
    // then names the fault.
    if (!create && tables.contains(QStringLiteral("password"), Qt::CaseInsensitive)) {
        // The version first: a database of another version may rightly lack tables or have more.
        // (Every version has the accounts; without them the tables are another program's.)
        int found = 1;
        bool older = false;
        try {
            found = version::recorded(db);
            older = version::needsUpgrade(db);
        } catch (const DataError &) {
            session->close();
            throw;
        }
        if (found > version::latest()) {
            session->close();
            throw DatabaseError(Fault::NewerSchema, version::newerMessage(where, found, version::latest()));
        }
        // Whether an upgrade is due is what needsUpgrade() says, not a comparison of `found` with
        // the latest version; `found` only fills the message.
        if (older) {
            session->close();
            throw DatabaseError(Fault::OlderSchema, QStringLiteral("数据库“%1”的数据表是第 %2 版，本程序用第 %3 版：请先用 agencydb upgrade 升级数据库。")
                                                        .arg(where).arg(found).arg(version::latest()));
        }
    }
    if (!create) {
        // Three outcomes, tested in this order: no tables at all is NoTables; tables, but none of
        // ours, is OtherSchema; some of ours absent is Incomplete. An empty database also lacks
        // every table, so it must be tested first or it would pass for another program's.
        QStringList missing;
        for (const schema::Table &t : schema::tables())
            if (!tables.contains(t.name, Qt::CaseInsensitive))
                missing << t.name;
        if (!missing.isEmpty()) {
            session->close();
            if (tables.isEmpty())
                throw DatabaseError(Fault::NoTables,
                                    QStringLiteral("数据库“%1”中还没有数据表。请先用 agencydb init 建立数据库。").arg(where));
            if (missing.size() == int(schema::tables().size()))
                throw DatabaseError(Fault::OtherSchema,
                                    QStringLiteral("数据库“%1”不是本系统的数据库：其中是别的程序的数据表。"
                                                   "请让 AGENCYDB 指向本系统的数据库，或为本系统另建一个数据库文件。").arg(where));
            throw DatabaseError(Fault::Incomplete, QStringLiteral("数据库“%1”不完整，缺少数据表 %2：请用数据备份恢复数据库。")
                                                       .arg(where, missing.join(QStringLiteral("、"))));
        }
    }
    connections[name] = db;
    return db;
}

} // namespace

// Connection name to the number of transactions open on it; a missing entry and a 0 both mean
// none.
std::map<QString, int> transactionDepth;

bool Connection::isOpen() const
{
    return m_session && m_session->isOpen();
}

QString Connection::connectionName() const
{
    return m_session ? m_session->name() : QString();
}

Engine Connection::engine() const
{
    // Without a session the alias decides, so dialect() gives a usable answer even for an invalid
    // connection.
    return m_session ? m_session->engine() : Alias::fromEnvironment().engine;
}

Session &sessionOf(const Connection &connection)
{
    // Checks for closed only, not for broken: isBroken() itself comes through here and must be
    // able to ask a broken session.
    if (!connection.m_session || !connection.m_session->isOpen())
        throw DatabaseError(Fault::Other, QStringLiteral("数据库连接已经关闭，刚才的操作没有完成。"));
    return *connection.m_session;
}

void Session::require() const
{
    if (!isOpen())
        throw DatabaseError(Fault::Other, QStringLiteral("数据库连接已经关闭，刚才的操作没有完成。"));
    if (isBroken())
        throw DatabaseError(Fault::Lost, faultSentence(Fault::Lost));
}

Connection connect(const QString &name)
{
    // An open, sound connection is shared. A closed one is not broken either, so it falls through
    // to open(), which replaces it.
    if (const auto it = connections.find(name); it != connections.end()) {
        Connection db = it->second;
        if (db.isOpen() && !isBroken(db))
            return db;
        if (isBroken(db)) {
            // The server went away under this connection. A transaction went with it: its work
            // ends with that fault, rather than going on outside it on a new connection.
            if (inTransaction(name))
                requireConnection(db);
            // What was prepared on it goes with it.
            disconnect(name);
        }
    }
    return open(name, false);
}

Connection connectForCreate(const QString &name) { return open(name, true); }

Connection connection(const QString &name)
{
    const auto it = connections.find(name);
    return it == connections.end() ? Connection() : it->second;
}

Connection anyOpenConnection()
{
    // The first open one in order of name; it may be a broken one, as only isOpen() is asked.
    for (const auto &[name, db] : connections)
        if (db.isOpen())
            return db;
    return {};
}

QString engineDescription()
{
    if (const Connection db = anyOpenConnection(); db.isOpen())
        return sessionOf(db).engineDescription();
    return Alias::fromEnvironment().engine == Engine::PostgreSQL ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
}

void setStatementTrace(const QString &name, std::function<void(const QString &sql)> trace)
{
    // Opens nothing: for a name without an open connection sessionOf() throws.
    sessionOf(connection(name)).setStatementTrace(std::move(trace));
}

const EngineBackup &engineBackup(Engine engine)
{
    return engine == Engine::SQLite ? sqliteBackup() : serverBackup();
}

quint64 generation(const QString &name)
{
    const auto it = generations.find(name);
    // 0 means never opened; the first opening makes it 1.
    return it == generations.end() ? 0 : it->second;
}

bool isBroken(const Connection &db)
{
    // isOpen() comes first because sessionOf() throws on a closed connection, which here simply
    // counts as not broken.
    return db.isOpen() && sessionOf(db).isBroken();
}

void requireConnection(const Connection &db)
{
    // A closed connection passes here; sessionOf() refuses it when it is used.
    if (isBroken(db))
        throw DatabaseError(Fault::Lost, faultSentence(Fault::Lost));
}

bool inTransaction(const QString &name)
{
    const auto it = transactionDepth.find(name);
    return it != transactionDepth.end() && it->second > 0;
}

void disconnect(const QString &name)
{
    const auto it = connections.find(name);
    if (it == connections.end())
        return;
    // The copy keeps the session alive once the entry is gone. `name` may refer to the key inside
    // that entry, as disconnectAll() passes it, so it must not be read after the erase.
    const Connection db = it->second;
    connections.erase(it);
    if (db.isOpen())
        sessionOf(db).close();
}

void disconnectAll()
{
    // Starts from the beginning each time, since disconnect() erases the entry and with it any
    // iterator to it; that erase also ends the loop.
    while (!connections.empty())
        disconnect(connections.begin()->first);
}

Dialect dialect(const Connection &db)
{
    return Dialect(db.engine());
}

QString quote(const Connection &, const QString &identifier)
{
    return quoteIdentifier(identifier);
}

QStringList tables(const Connection &db)
{
    return sessionOf(db).tables();
}

bool hasTables(const Connection &db)
{
    // Compares names alone, without regard to case; extra tables do no harm, and the version is
    // not looked at.
    const QStringList present = tables(db);
    for (const schema::Table &t : schema::tables())
        if (!present.contains(t.name, Qt::CaseInsensitive))
            return false;
    return true;
}

void run(Connection &db, const QString &sql)
{
    sessionOf(db).execute(sql, {});
}

void createTables(Connection &db)
{
    const Dialect d = dialect(db);
    for (const schema::Table &t : schema::tables())
        for (const QString &sql : catalogue::createTableAndIndexes(t, d))
            run(db, sql);
    // Recorded last, so a statement that throws leaves no version behind it. No transaction is
    // opened here: undoing the tables already made is up to the caller.
    version::record(db, version::latest());
}

} // namespace data::db
