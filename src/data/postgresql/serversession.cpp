// The server's connection through libpq: connecting (and making the database), statements read and
// run with their values apart from their text, transactions.

#include "data/postgresql/serversession.h"

#include "common/dataerror.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <poll.h>

using common::DataError;

namespace data::db {

namespace {

// PostgreSQL's error codes (SQLSTATE) for the same faults.
Fault faultOfSqlState(const QString &state)
{
    if (state == QLatin1String("53100"))
        return Fault::Full;
    if (state == QLatin1String("55P03"))
        return Fault::Locked;
    if (state == QLatin1String("25006"))
        return Fault::ReadOnly;
    if (state == QLatin1String("XX001") || state == QLatin1String("XX002"))
        return Fault::Damaged;
    if (state == QLatin1String("58030"))
        return Fault::DiskError;
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") || state == QLatin1String("57P02")
        || state == QLatin1String("57P03"))
        return Fault::Lost;
    if (state == QLatin1String("28P01") || state == QLatin1String("28000"))
        return Fault::BadLogin;
    if (state == QLatin1String("42501"))
        return Fault::NoRight;
    return Fault::Other;
}

} // namespace

EngineError serverError(PGconn *conn, const PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString code = state ? QString::fromLatin1(state) : QString();
    return {QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)), code, faultOfSqlState(code)};
}

void ServerSession::fail(PGresult *result, const QString &what) const
{
    const EngineError error = serverError(m_conn, result);
    PQclear(result);
    require(); // a connection that broke off is said to be lost
    db::fail(error, what);
}

namespace {

QString serverOf(const Alias &alias)
{
    QString s = alias.host.isEmpty() ? QStringLiteral("localhost") : alias.host;
    if (alias.port > 0)
        s += QLatin1Char(':') + QString::number(alias.port);
    return s;
}

// The one sentence for a connection the server refused; never with the password.
QString connectingSentence(Fault fault, const Alias &alias)
{
    switch (fault) {
    case Fault::NoServer:
        return QStringLiteral("无法连接数据库服务器“%1”：服务器没有运行，或者 AGENCYDB 中的主机、端口不对。").arg(serverOf(alias));
    case Fault::BadLogin:
        return QStringLiteral("数据库服务器“%1”不接受用户“%2”登录：用户名或密码不对（密码取自 ~/.pgpass 或环境变量 PGPASSWORD）。")
            .arg(serverOf(alias), alias.user.isEmpty() ? qEnvironmentVariable("USER") : alias.user);
    case Fault::Missing:
        return QStringLiteral("数据库服务器“%1”上没有数据库“%2”：请先用 agencydb init 建立数据库。").arg(serverOf(alias), alias.database);
    default: return QString();
    }
}

// The parameters of a connection to the database `database` of the alias's server, handed to
// `connect` as libpq takes them.
PGconn *withParameters(const Alias &alias, const QString &database,
                       const std::function<PGconn *(const char *const *keys, const char *const *values)> &connect)
{
    // The program's name in the server's list of sessions, so that another desk's restore can say
    // which program still has the database open.
    QByteArray program = QCoreApplication::instance()
        ? QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8()
        : QByteArray("agency");
    const QByteArray host = alias.host.toUtf8(), port = alias.port > 0 ? QByteArray::number(alias.port) : QByteArray(),
                     user = alias.user.toUtf8(), password = alias.password.toUtf8(), name = database.toUtf8();
    std::vector<const char *> keys, values;
    auto add = [&](const char *key, const QByteArray &value) {
        if (!value.isEmpty()) {
            keys.push_back(key);
            values.push_back(value.constData());
        }
    };
    add("host", host);
    add("port", port);
    add("user", user);
    add("password", password);
    add("dbname", name);
    add("application_name", program);
    // Text in UTF-8 and dates in ISO form, as the readers take them; each scan of a table from its
    // start, so that pages in key order come in the same order every time.
    add("client_encoding", QByteArrayLiteral("UTF8"));
    add("options", QByteArrayLiteral("-c DateStyle=ISO,YMD -c synchronize_seqscans=off"));
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return connect(keys.data(), values.data());
}

// Connects to the database `database` of the alias's server; the connection, good or not.
PGconn *connectTo(const Alias &alias, const QString &database)
{
    return withParameters(alias, database, [](const char *const *keys, const char *const *values) {
        return PQconnectdbParams(keys, values, 0);
    });
}

} // namespace

PGconn *startServerConnection(const Alias &alias)
{
    return withParameters(alias, alias.database, [](const char *const *keys, const char *const *values) {
        return PQconnectStartParams(keys, values, 0);
    });
}

namespace {

QString connectionText(PGconn *conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).simplified();
}

// Creates the alias's database on its server, in UTF-8 with code point order (the embedded
// engine's order) and the character classes of Unicode (the text index takes Chinese characters
// for letters), from the template that takes any locale. Said in one sentence when the user
// may not create databases.
void createServerDatabase(const Alias &alias)
{
    PGconn *server = connectTo(alias, QStringLiteral("postgres"));
    QString failure;
    Fault fault = Fault::Other;
    if (PQstatus(server) != CONNECTION_OK) {
        fault = faultOfConnecting(connectionText(server));
        if (fault == Fault::Missing) // no maintenance database to ask: the server's administrator makes it
            fault = Fault::NoRight;
        failure = fault == Fault::NoServer || fault == Fault::BadLogin ? connectingSentence(fault, alias) : connectionText(server);
    } else {
        PQsetNoticeProcessor(server, [](void *, const char *) {}, nullptr);
        const QByteArray sql = QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C.UTF-8'")
                                   .arg(quoteIdentifier(alias.database))
                                   .toUtf8();
        PGresult *r = PQexec(server, sql.constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            const EngineError error = serverError(server, r);
            if (error.code != QLatin1String("42P04")) { // else made meanwhile by another run
                fault = faultOf(error);
                failure = error.text.simplified();
            }
        }
        PQclear(r);
    }
    PQfinish(server);
    if (fault == Fault::NoRight)
        throw DatabaseError(Fault::NoRight, QStringLiteral("数据库服务器“%1”上没有数据库“%2”，用户“%3”又无权建立数据库：请让服务器的管理员建立它"
                                                           "（CREATE DATABASE %2 OWNER %3 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C.UTF-8'），再运行 agencydb init。")
                                                .arg(serverOf(alias), alias.database, alias.user));
    if (!failure.isEmpty())
        throw DatabaseError(fault, fault == Fault::NoServer || fault == Fault::BadLogin
                                       ? failure
                                       : QStringLiteral("无法在数据库服务器“%1”上建立数据库“%2”：%3").arg(serverOf(alias), alias.database, failure));
}

} // namespace

std::shared_ptr<ServerSession> ServerSession::open(const QString &name, const Alias &alias, bool create)
{
    PGconn *conn = connectTo(alias, alias.database);
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString text = connectionText(conn);
        PQfinish(conn);
        const Fault fault = faultOfConnecting(text);
        if (fault == Fault::Missing && create) {
            createServerDatabase(alias);
            return open(name, alias, false);
        }
        if (fault != Fault::Other)
            throw DatabaseError(fault, connectingSentence(fault, alias));
        const EngineError error{text, QString()};
        throw DatabaseError(faultOf(error), QStringLiteral("无法打开数据库“%1”：%2").arg(alias.describe(), errorText(error)));
    }
    // libpq writes the server's notices to standard error as the server words them (in English,
    // such as the warning of a server that shuts down); the program says what matters of them in
    // its own messages. The one that matters here: the server's last word on a session it ends
    // (FATAL), which an idle connection gets as a notice before the connection closes.
    std::shared_ptr<ServerSession> session(new ServerSession(name, conn));
    PQsetNoticeReceiver(
        conn,
        [](void *self, const PGresult *notice) {
            const char *severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
            if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0))
                static_cast<ServerSession *>(self)->m_ended = true;
        },
        session.get());
    return session;
}

ServerSession::~ServerSession()
{
    close();
}

void ServerSession::close()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_kept.clear(); // the server let go of them with the session
    m_letGo.clear();
}

bool ServerSession::isBroken() const
{
    if (!m_conn)
        return false;
    if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        // An idle connection is sent nothing but notices and notifications; anything to read may
        // be the end of the session, which libpq sees only when it reads past the server's last
        // message.
        pollfd socket{PQsocket(m_conn), POLLIN, 0};
        for (int round = 0; round < 4 && !m_ended && socket.fd >= 0 && ::poll(&socket, 1, 0) > 0; ++round)
            if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK)
                break;
    }
    return m_ended || PQstatus(m_conn) == CONNECTION_BAD;
}

QStringList ServerSession::tables()
{
    QStringList names;
    Rows rows = execute(QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                       "WHERE c.relkind IN ('r', 'p') AND n.nspname = current_schema() ORDER BY c.oid"),
                        {});
    while (rows.next())
        names << rows.value(0).toString();
    return names;
}

QStringList ServerSession::columns(const QString &table)
{
    QStringList names;
    Rows rows = execute(QStringLiteral("SELECT a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                                       "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                       "WHERE c.relname = ? AND n.nspname = current_schema() AND a.attnum > 0 AND NOT a.attisdropped "
                                       "ORDER BY a.attnum"),
                        {table});
    while (rows.next())
        names << rows.value(0).toString();
    return names;
}

Rows ServerSession::execute(const QString &sql, const QVariantList &params)
{
    require();
    QVector<QVector<QVariant>> rows;
    const QByteArray statement = serverStatement(sql);
    const ServerParameters values(params);
    traced(statement, values);
    PGresult *result = PQexecParams(m_conn, statement.constData(), values.count(), nullptr, values.values.data(), values.lengths.data(), values.formats.data(), 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(result);
    const int fields = PQnfields(result);
    for (int r = 0; r < PQntuples(result); ++r) {
        QVector<QVariant> row(fields);
        for (int c = 0; c < fields; ++c)
            if (!PQgetisnull(result, r, c))
                row[c] = serverValue(PQftype(result, c), PQgetvalue(result, r, c), PQgetlength(result, r, c));
        rows.append(std::move(row));
    }
    const qint64 affected = QByteArray(PQcmdTuples(result)).toLongLong();
    PQclear(result);
    return Rows(std::move(rows), affected);
}

QList<ResultColumn> ServerSession::resultColumns(const QString &sql, const QVariantList &params)
{
    require();
    // The statement run for no rows, with its values apart from its text.
    QList<ResultColumn> columns;
    const QByteArray statement = serverStatement(sql + QStringLiteral(" LIMIT 0"));
    const ServerParameters values(params);
    traced(statement, values);
    PGresult *result = PQexecParams(m_conn, statement.constData(), values.count(), nullptr, values.values.data(), values.lengths.data(), values.formats.data(), 0);
    if (!result || PQresultStatus(result) != PGRES_TUPLES_OK)
        fail(result);
    const int n = PQnfields(result);
    columns.reserve(n);
    for (int i = 0; i < n; ++i)
        columns.append({QString::fromUtf8(PQfname(result, i)), serverMetaType(PQftype(result, i))});
    PQclear(result);
    return columns;
}

// --- pages on the server --------------------------------------------------------------------
//
// A page is read in one exchange: the statement kept prepared on the server with its values (its
// preparation sent together with its first run), the rows taken as the server sends them as text
// and kept as cells, each converted as serverValue() and Dialect::fromStore convert it.

// Reads the rows of a statement into the block; false, with nothing read, where a column is of a
// type that only serverValue() reads.
bool ServerSession::readBlock(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, bool withId,
                              RowBlock &block)
{
    require();
    const QByteArray statement = serverStatement(sql);
    const ServerParameters values(params);
    // Kept prepared on the server (serverkept.cpp), its values apart from its text: the server
    // takes it as one statement, never several.
    traced(statement, values);
    PGresult *result = runKept(statement, values);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(result);
    const int offset = withId ? 1 : 0;
    const int columns = int(types.size());
    const int fields = PQnfields(result);
    std::vector<Oid> stored(size_t(columns + offset), 0);
    for (int c = 0; c < columns + offset && c < fields; ++c) {
        stored[size_t(c)] = PQftype(result, c);
        if (!isServerDecoded(stored[size_t(c)])) {
            PQclear(result);
            return false;
        }
    }
    const int rows = PQntuples(result);
    // Every cell made at once, and the text of every text cell in one piece.
    qsizetype textBytes = 0;
    for (int c = offset; c < columns + offset && c < fields; ++c)
        if (isServerText(stored[size_t(c)]) && (types[c - offset] == schema::Type::Text || types[c - offset] == schema::Type::Memo))
            for (int r = 0; r < rows; ++r)
                textBytes += PQgetlength(result, r, c);
    char *textAt = nullptr;
    quint32 textOffset = block.addTextBytes(textBytes, &textAt);
    RowBlock::Cell *cell = block.addRows(rows);
    for (int r = 0; r < rows; ++r) {
        if (withId) {
            // The row's identity as serverValue() reads it (int for a key of 32 bits, qulonglong
            // for the hidden row number).
            if (fields > 0 && !PQgetisnull(result, r, 0))
                block.setOther(*cell, serverValue(stored[0], PQgetvalue(result, r, 0), PQgetlength(result, r, 0)));
            ++cell;
        }
        for (int c = 0; c < columns; ++c)
            setResultCell(block, *cell++, result, fields, r, c + offset, types[c], stored[size_t(c + offset)], &textAt,
                          &textOffset);
    }
    PQclear(result);
    return true;
}

// The rows of a statement with values on the server, one at a time as the server sends them
// (libpq's single-row mode), each converted as serverValue() and Dialect::fromStore convert it. The values travel apart from the statement's text.
void ServerSession::forEachRow(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, bool withId,
                               const std::function<bool(FetchedRow &)> &visit)
{
    require();
    PGconn *conn = m_conn;
    const QByteArray statement = serverStatement(sql);
    const ServerParameters values(params);
    traced(statement, values);
    if (!PQsendQueryParams(conn, statement.constData(), values.count(), nullptr, values.values.data(), values.lengths.data(), values.formats.data(), 0))
        fail(nullptr);
    PQsetSingleRowMode(conn);
    const Dialect d(Engine::PostgreSQL);
    const int offset = withId ? 1 : 0;
    bool more = true;
    PGresult *failed = nullptr;
    // Every result is taken, also after the visitor has had enough, so that the connection is
    // idle again for the next statement.
    while (PGresult *result = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_SINGLE_TUPLE && more && !failed) {
            const int fields = PQnfields(result);
            auto valueAt = [&](int c) {
                return c < fields && !PQgetisnull(result, 0, c)
                    ? serverValue(PQftype(result, c), PQgetvalue(result, 0, c), PQgetlength(result, 0, c))
                    : QVariant();
            };
            FetchedRow row;
            if (withId)
                row.id = valueAt(0);
            row.values.resize(types.size());
            for (int c = 0; c < types.size(); ++c)
                row.values[c] = d.fromStore(types[c], valueAt(c + offset));
            try {
                more = visit(row);
            } catch (...) {
                PQclear(result);
                while (PGresult *rest = PQgetResult(conn))
                    PQclear(rest);
                throw;
            }
        } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !failed) {
            failed = result;
            continue;
        }
        PQclear(result);
    }
    if (failed)
        fail(failed);
    require();
}


RowBlock ServerSession::fetchBlock(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, bool withId)
{
    RowBlock block;
    const int columns = int(types.size());
    block.start(columns, withId);
    if (readBlock(sql, params, types, withId, block))
        return block;
    block.start(columns, withId);
    forEachRow(sql, params, types, withId, [&](FetchedRow &row) {
        if (withId)
            block.addOther(std::move(row.id));
        for (QVariant &v : row.values)
            block.addOther(std::move(v));
        return true;
    });
    return block;
}

void ServerSession::forEachBlock(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, int rows,
                                 const std::function<bool(RowBlock &)> &visit)
{
    if (copyOutBlocks(sql, params, types, rows, visit))
        return;
    BlockSplitter blocks(int(types.size()), rows, visit);
    forEachRow(sql, params, types, false, [&](FetchedRow &row) {
        for (QVariant &v : row.values)
            blocks.block().addOther(std::move(v));
        return blocks.rowAdded();
    });
    blocks.finish();
}

void ServerSession::begin()
{
    require();
    traced("BEGIN");
    PGresult *r = PQexec(m_conn, "BEGIN");
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        fail(r, QStringLiteral("无法开始事务"));
    PQclear(r);
}

bool ServerSession::commit(EngineError *error)
{
    require();
    traced("COMMIT");
    PGresult *r = PQexec(m_conn, "COMMIT");
    // The server answers the commit of a transaction that a failed statement spoiled with a
    // rollback.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK && qstrcmp(PQcmdStatus(r), "ROLLBACK") != 0;
    if (!ok) {
        *error = serverError(m_conn, r);
        if (error->text.trimmed().isEmpty())
            error->text = QStringLiteral("服务器撤销了这个事务：其中有一个语句失败了");
    }
    PQclear(r);
    return ok;
}

void ServerSession::rollback()
{
    if (m_conn && !isBroken() && PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
        traced("ROLLBACK");
        PQclear(PQexec(m_conn, "ROLLBACK"));
    }
}

QStringList ServerSession::otherSessions()
{
    // A program holds a few connections: it is named once.
    Rows q = execute(QStringLiteral("SELECT application_name, usename, host(client_addr), COUNT(*) FROM pg_stat_activity "
                                    "WHERE datname = current_database() AND pid <> pg_backend_pid() AND backend_type = 'client backend' "
                                    "GROUP BY 1, 2, 3 ORDER BY MIN(backend_start)"),
                     {});
    QStringList sessions;
    while (q.next()) {
        const QString program = q.value(0).toString();
        const QString user = q.value(1).toString();
        const QString from = q.value(2).isNull() ? QStringLiteral("本机") : QStringLiteral("来自 %1").arg(q.value(2).toString());
        const int connections = q.value(3).toInt();
        sessions << QStringLiteral("%1，用户 %2，%3%4")
                        .arg(program.isEmpty() ? QStringLiteral("程序") : program, user, from,
                             connections > 1 ? QStringLiteral("，%1 个连接").arg(connections) : QString());
    }
    return sessions;
}

} // namespace data::db
