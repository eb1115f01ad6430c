// The embedded engine's connection: opening the file, statements read and run on it, transactions,
// its own check and its backup.

#include "data/sqlite/sqlitesession.h"

#include "common/dataerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using common::DataError;

namespace data::db {

Fault faultOfSqliteCode(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Fault::Locked;
    case SQLITE_READONLY: return Fault::ReadOnly;
    case SQLITE_FULL: return Fault::Full;
    case SQLITE_CORRUPT: return Fault::Damaged;
    case SQLITE_NOTADB: return Fault::NotADatabase;
    case SQLITE_CANTOPEN: return Fault::CantOpen;
    case SQLITE_IOERR: return Fault::DiskError;
    default: return Fault::Other;
    }
}

EngineError sqliteError(sqlite3 *handle)
{
    const int code = sqlite3_extended_errcode(handle);
    Fault fault = faultOfSqliteCode(code);
    // A disk that is full makes the engine fail to grow its log or shared memory file: an I/O
    // error whose cause the system gave, and that cause is the detail.
    const int system = sqlite3_system_errno(handle);
    if (fault == Fault::DiskError && (system == ENOSPC || system == EDQUOT))
        return {QString::fromLocal8Bit(std::strerror(system)), QString::number(code), Fault::Full};
    return {QString::fromUtf8(sqlite3_errmsg(handle)), QString::number(code), fault};
}

void SqliteSession::fail(const QString &what) const
{
    db::fail(sqliteError(m_handle), what);
}

namespace {

// The page cache of a connection that browses: 8 MiB, four times the engine's 2 MiB, holds the
// pages of every screen the grids show. A program keeps several connections, each with a cache
// of its own, so this is what a million listings cost in memory beyond their rows in view.
constexpr const char *kBrowsingCache = "PRAGMA cache_size = -8192";
// While many rows are stored: 64 MiB. Storing many listings updates five indexes of `house` at
// scattered places, whose pages would otherwise be written out and read back again and again
// (an import then takes a third longer).
constexpr const char *kBulkLoadCache = "PRAGMA cache_size = -65536";

sqlite3 *openHandle(const QString &uri, int flags)
{
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(uri.toUtf8().constData(), &handle, flags | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        const EngineError error = handle ? sqliteError(handle)
                                         : EngineError{QString::fromUtf8(sqlite3_errstr(rc)), QString::number(rc), faultOfSqliteCode(rc)};
        sqlite3_close_v2(handle);
        throw DatabaseError(faultOf(error), errorText(error));
    }
    sqlite3_extended_result_codes(handle, 1);
    return handle;
}

QString uriOf(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

} // namespace

std::shared_ptr<SqliteSession> SqliteSession::open(const QString &name, const Alias &alias, bool create)
{
    const QString where = alias.describe();
    const QFileInfo file(alias.path);
    if (!create && !file.exists())
        throw DatabaseError(Fault::Missing, QStringLiteral("数据库“%1”不存在。请先用 agencydb init 建立数据库。").arg(alias.path));
    if (create && !file.absoluteDir().exists() && !QDir().mkpath(file.absolutePath()))
        throw DatabaseError(Fault::CantOpen, QStringLiteral("无法建立目录“%1”").arg(file.absolutePath()));
    std::shared_ptr<SqliteSession> session;
    try {
        session.reset(new SqliteSession(name, openHandle(uriOf(alias.path), create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                                                   : SQLITE_OPEN_READWRITE)));
    } catch (const DatabaseError &e) {
        throw DatabaseError(e.fault(), QStringLiteral("无法打开数据库“%1”：%2").arg(where, e.message()));
    }
    sqlite3_busy_handler(session->m_handle, busyWait, nullptr);
    // The first statement reads the file: here an unreadable, foreign, damaged, locked or
    // read-only database shows itself, before any table is looked for.
    try {
        const QStringList tables = session->tables();
        // Another program's database keeps its own journal mode: it is only looked at.
        bool wal = false;
        if (tables.isEmpty() || tables.contains(QStringLiteral("password"), Qt::CaseInsensitive)) {
            const QStringList mode = session->column("PRAGMA journal_mode=WAL");
            wal = !mode.isEmpty() && mode.first().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        }
        session->column(kBrowsingCache);
        if (sqlite3_db_readonly(session->m_handle, "main") == 1)
            throw DatabaseError(Fault::ReadOnly, faultSentence(Fault::ReadOnly));
        if (wal)
            pinFiles(name, alias.path);
        session->m_tablesAtOpen = tables;
    } catch (const DatabaseError &e) {
        session->close();
        Fault fault = e.fault();
        QString message = e.message();
        const QFileInfo dir(file.absolutePath());
        if (fault == Fault::CantOpen && !dir.isWritable()) {
            // The engine keeps its journal files beside the database: a folder that cannot be
            // written makes the file unusable even when the file itself may be written.
            fault = Fault::ReadOnly;
            message = QStringLiteral("数据库所在的目录“%1”不能写入，数据库因此只能读、不能写：请检查这个目录的写权限。（%2）")
                          .arg(dir.absoluteFilePath(), message);
        }
        throw DatabaseError(fault, QStringLiteral("无法使用数据库“%1”：%2").arg(where, message));
    }
    return session;
}

std::shared_ptr<SqliteSession> SqliteSession::openToRead(const QString &name, const QString &path)
{
    return std::shared_ptr<SqliteSession>(new SqliteSession(name, openHandle(uriOf(path), SQLITE_OPEN_READONLY)));
}

std::shared_ptr<SqliteSession> SqliteSession::openInMemory(const QString &name)
{
    return std::shared_ptr<SqliteSession>(new SqliteSession(name, openHandle(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE)));
}

SqliteSession::~SqliteSession()
{
    close();
}

void SqliteSession::close()
{
    if (!m_handle)
        return;
    // The last connection of a file gives up its extra locks before it closes (the engine then
    // tidies its journal away) and their descriptors after, when the engine holds no lock of the
    // file any more.
    const std::vector<int> unpinned = unpinFiles(name());
    m_kept.clear();
    for (sqlite3_stmt **held : m_held) {
        sqlite3_finalize(*held);
        *held = nullptr;
    }
    m_held.clear();
    if (m_trace) // a statement still held runs without this session
        sqlite3_trace_v2(m_handle, 0, nullptr, nullptr);
    // Statements of other kinds still held keep the handle until they are finalized.
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
    for (int fd : unpinned)
        ::close(fd);
}

// The engine's own statement trace: each statement as it starts, expanded with its values.
void SqliteSession::setStatementTrace(std::function<void(const QString &sql)> trace)
{
    m_trace = std::move(trace);
    if (!m_trace) {
        sqlite3_trace_v2(m_handle, 0, nullptr, nullptr);
        return;
    }
    // The engine tells of each trigger that a statement runs too (its text a comment, "-- TRIGGER
    // name"): the statement itself is what the shell would run.
    auto started = [](unsigned, void *context, void *statement, void *text) -> int {
        if (qstrncmp(static_cast<const char *>(text), "--", 2) == 0)
            return 0;
        if (char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement))) {
            static_cast<SqliteSession *>(context)->m_trace(QString::fromUtf8(sql));
            sqlite3_free(sql);
        }
        return 0;
    };
    sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, started, this);
}

QStringList SqliteSession::column(const char *sql)
{
    require();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_handle, sql, -1, &st, nullptr) != SQLITE_OK)
        fail();
    QStringList values;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    if (rc != SQLITE_DONE) {
        const EngineError error = sqliteError(m_handle);
        sqlite3_finalize(st);
        db::fail(error);
    }
    sqlite3_finalize(st);
    return values;
}

QStringList SqliteSession::tables()
{
    return column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY rowid");
}

QStringList SqliteSession::tablesAtOpen()
{
    if (!m_tablesAtOpen)
        return tables();
    QStringList found = std::move(*m_tablesAtOpen);
    m_tablesAtOpen.reset();
    return found;
}

QStringList SqliteSession::columns(const QString &table)
{
    QStringList names;
    step(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}, [&](sqlite3_stmt *st) {
        names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        return true;
    });
    return names;
}

template <typename OnRow>
void SqliteSession::step(const QString &sql, const QVariantList &params, OnRow &&onRow, bool *changes)
{
    require();
    QByteArray text = sql.toUtf8();
    sqlite3_stmt *st = m_kept.take(text);
    auto failed = [&] {
        // The error is read before finalizing, which would reset it.
        const EngineError error = sqliteError(m_handle);
        if (st)
            sqlite3_finalize(st);
        db::fail(error);
    };
    if (!st && sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        failed();
    if (!st) // only white space or a comment
        return;
    for (int i = 0; i < params.size(); ++i)
        if (bindSqliteParameter(st, i + 1, params[i]) != SQLITE_OK)
            failed();
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            failed();
        bool more = true;
        try {
            more = onRow(st);
        } catch (...) {
            sqlite3_finalize(st);
            throw;
        }
        if (!more)
            break;
    }
    if (changes)
        *changes = !sqlite3_stmt_readonly(st);
    m_kept.keep(std::move(text), st);
}

Rows SqliteSession::execute(const QString &sql, const QVariantList &params)
{
    // Kept prepared as the reads are: a data set counts its rows and looks up keys with the same
    // statements again and again.
    QVector<QVector<QVariant>> rows;
    bool changes = false;
    int fields = -1;
    step(sql, params, [&](sqlite3_stmt *st) {
        if (fields < 0)
            fields = sqlite3_column_count(st);
        QVector<QVariant> row(fields);
        for (int c = 0; c < fields; ++c)
            row[c] = readSqlitePlain(st, c);
        rows.append(std::move(row));
        return true;
    }, &changes);
    return Rows(std::move(rows), changes ? sqlite3_changes64(m_handle) : 0);
}

QList<ResultColumn> SqliteSession::resultColumns(const QString &sql, const QVariantList &)
{
    require();
    // Preparing alone tells the columns, and nothing runs; the statement is kept with the pages'
    // statements, so opening the same query again finds it prepared.
    QList<ResultColumn> columns;
    QByteArray text = sql.toUtf8();
    // Preparing alone tells the columns of the tables as the connection last read them: after
    // another program changed the tables (a restore) the engine reads them again only when a
    // statement runs. So the schema's version is asked first; when it changed, the kept
    // statements go and one statement runs, which has the engine read the new tables.
    const QStringList schema = column("PRAGMA schema_version");
    if (const qint64 version = schema.isEmpty() ? -1 : schema.first().toLongLong(); version != m_keptSchema) {
        m_kept.clear();
        column("SELECT name FROM sqlite_master LIMIT 1");
        m_keptSchema = version;
    }
    sqlite3_stmt *st = m_kept.take(text);
    if (!st && sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        fail();
    if (!st)
        return columns;
    const int n = sqlite3_column_count(st);
    columns.reserve(n);
    for (int i = 0; i < n; ++i)
        columns.append({QString::fromUtf8(sqlite3_column_name(st, i)).remove(u'"'), sqliteDeclaredType(sqlite3_column_decltype(st, i))});
    m_kept.keep(std::move(text), st);
    return columns;
}

RowBlock SqliteSession::fetchBlock(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, bool withId)
{
    RowBlock block;
    const int columns = int(types.size());
    block.start(columns, withId);
    const int offset = withId ? 1 : 0;
    step(sql, params, [&](sqlite3_stmt *st) {
        if (withId) {
            if (sqlite3_column_type(st, 0) == SQLITE_INTEGER) {
                RowBlock::Cell &c = block.add();
                c.integer = sqlite3_column_int64(st, 0);
                c.kind = RowBlock::Kind::Integer;
            } else {
                block.addOther(readSqliteId(st));
            }
        }
        for (int c = 0; c < columns; ++c)
            addSqliteCell(block, st, c + offset, types[c]);
        return true;
    });
    return block;
}

void SqliteSession::forEachRow(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, bool withId,
                               const std::function<bool(FetchedRow &)> &visit)
{
    const int offset = withId ? 1 : 0;
    const int columns = int(types.size());
    step(sql, params, [&](sqlite3_stmt *st) {
        FetchedRow row;
        if (withId)
            row.id = readSqliteId(st);
        row.values.resize(columns);
        for (int c = 0; c < columns; ++c)
            row.values[c] = readSqliteValue(st, c + offset, types[c]);
        return visit(row);
    });
}

void SqliteSession::forEachBlock(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, int rows,
                                 const std::function<bool(RowBlock &)> &visit)
{
    const int columns = int(types.size());
    BlockSplitter blocks(columns, rows, visit);
    step(sql, params, [&](sqlite3_stmt *st) {
        for (int c = 0; c < columns; ++c)
            addSqliteCell(blocks.block(), st, c, types[c]);
        return blocks.rowAdded();
    });
    blocks.finish();
}

void SqliteSession::begin()
{
    // The write lock is taken at the start, where the engine waits for another program's write to
    // end; a transaction that has read first gets no wait when it comes to write.
    require();
    if (sqlite3_exec(m_handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("无法开始事务"));
}

bool SqliteSession::commit(EngineError *error)
{
    require();
    if (sqlite3_exec(m_handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    *error = sqliteError(m_handle);
    // A commit the engine refused leaves the transaction open: it goes, as the caller is told.
    if (!sqlite3_get_autocommit(m_handle))
        sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

void SqliteSession::rollback()
{
    if (m_handle && !sqlite3_get_autocommit(m_handle))
        sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteSession::setBulkLoad(bool on)
{
    if (!m_handle)
        return;
    m_bulkLoads = std::max(0, m_bulkLoads + (on ? 1 : -1));
    // Lowered, the cache lets go of the pages beyond its new size at once.
    if (m_bulkLoads == (on ? 1 : 0))
        column(on ? kBulkLoadCache : kBrowsingCache);
}

QStringList SqliteSession::integrityProblems()
{
    return checkProblems("PRAGMA integrity_check(20)");
}

QStringList SqliteSession::quickProblems()
{
    return checkProblems("PRAGMA quick_check(20)");
}

QStringList SqliteSession::checkProblems(const char *pragma)
{
    try {
        QStringList found = column(pragma);
        if (found == QStringList{QStringLiteral("ok")})
            return {};
        return found;
    } catch (const DatabaseError &e) {
        if (e.fault() == Fault::Damaged || e.fault() == Fault::NotADatabase)
            return {QString::fromUtf8(sqlite3_errmsg(m_handle))};
        throw;
    }
}

// The database copied into `file` by the engine's backup, with the rows of its tables counted in
// the same read transaction: the counts are those of the very copy, whatever other programs write
// meanwhile.
QMap<QString, qint64> SqliteSession::backupTo(const QString &file)
{
    require();
    const QString what = QStringLiteral("数据备份失败");
    if (!sqlite3_get_autocommit(m_handle))
        throw DataError(QStringLiteral("%1：这个连接上还有没有完成的事务，请先完成或放弃它。").arg(what));
    column("BEGIN");
    struct EndRead {
        sqlite3 *handle;
        ~EndRead() { sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr); }
    } endRead{m_handle};
    const QMap<QString, qint64> rows = tableRows(connection());

    sqlite3 *target = nullptr;
    const QByteArray name = QFile::encodeName(file);
    int rc = sqlite3_open_v2(name.constData(), &target, SQLITE_OPEN_READWRITE, nullptr);
    // No journal beside the copy while it is written: a copy that fails is thrown away whole.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(target, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup *copy = sqlite3_backup_init(target, "main", m_handle, "main");
        rc = copy ? sqlite3_backup_step(copy, -1) : sqlite3_errcode(target);
        if (copy)
            sqlite3_backup_finish(copy);
        // The copy is a database of its own, in the engine's plain journal mode: opening it never
        // needs journal files beside it.
        if (rc == SQLITE_DONE)
            rc = sqlite3_exec(target, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK ? SQLITE_DONE
                                                                                                        : sqlite3_errcode(target);
    }
    const QString engine = QString::fromUtf8(target && sqlite3_errcode(target) != SQLITE_OK ? sqlite3_errmsg(target) : sqlite3_errstr(rc));
    sqlite3_close(target);
    if (rc != SQLITE_DONE) {
        const Fault fault = faultOfSqliteCode(rc);
        throw DatabaseError(fault, faultMessage(fault, engine, what));
    }
    return rows;
}

} // namespace data::db
