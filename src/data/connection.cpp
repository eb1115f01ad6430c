// Connections by alias: opening and checking the database, creating it on the server, closing it.

#include "data/engineaccess.h"

#include "common/dataerror.h"
#include "data/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QtGlobal>

#include <dlfcn.h>
#include <unistd.h>

using common::DataError;

namespace data::db {

namespace {

// Whether Qt's SQLite driver runs on the very SQLite library this program is linked with. The data
// layer makes its own calls on the driver's handle (reading pages, storing rows, waiting for locks,
// backups); on a handle of another copy of the library, such as a driver built with SQLite inside
// it, they would corrupt memory. The driver's code lies in its plugin, and the plugin's
// sqlite3_open_v2, as the dynamic linker finds it for the plugin, must be the one this program calls.
bool driverUsesOurSqlite(const QSqlDriver *driver)
{
    static const bool same = [driver] {
        Dl_info info{};
        const void *vtable = *reinterpret_cast<void *const *>(driver);
        if (!dladdr(vtable, &info) || !info.dli_fname)
            return false;
        void *plugin = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        if (!plugin)
            return false;
        void *open = dlsym(plugin, "sqlite3_open_v2");
        dlclose(plugin);
        return open == reinterpret_cast<void *>(&sqlite3_open_v2);
    }();
    return same;
}

} // namespace

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.constData());
}

// Closes a connection, finalizing first the statements kept on its handle: the engine closes no
// handle with statements left.
void closeKeeping(QSqlDatabase &db)
{
    if (db.isOpen())
        if (sqlite3 *handle = sqliteHandle(db))
            dropKeptStatements(handle);
    db.close();
}

// The first column of every row of a statement without parameters, run on the engine's handle.
QStringList sqliteColumn(sqlite3 *handle, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &st, nullptr) != SQLITE_OK)
        failSqlite(handle);
    QStringList values;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        failSqlite(handle);
    return values;
}

namespace {

void configure(QSqlDatabase &db, const Alias &alias, bool create)
{
    if (alias.engine == Engine::SQLite) {
        const QString uri = QUrl::fromLocalFile(QFileInfo(alias.path).absoluteFilePath()).toString(QUrl::FullyEncoded)
            + (create ? QStringLiteral("?mode=rwc") : QStringLiteral("?mode=rw"));
        db.setDatabaseName(uri);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI")); // waiting for locks: see busyWait
    } else {
        db.setDatabaseName(alias.database);
        if (!alias.host.isEmpty())
            db.setHostName(alias.host);
        if (alias.port > 0)
            db.setPort(alias.port);
        if (!alias.user.isEmpty())
            db.setUserName(alias.user);
        if (!alias.password.isEmpty())
            db.setPassword(alias.password);
        // The program's name in the server's list of sessions, so that another desk's restore can
        // say which program still has the database open.
        if (QCoreApplication::instance()) {
            QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
            program.remove(QLatin1Char('\\')).remove(QLatin1Char('\'')).remove(QLatin1Char(';'));
            if (!program.isEmpty())
                db.setConnectOptions(QStringLiteral("application_name='%1'").arg(program));
        }
    }
}

void exec(QSqlDatabase &db, const QString &sql)
{
    requireConnection(db);
    QSqlQuery q(db);
    if (!q.exec(sql))
        fail(q.lastError());
}

std::map<QString, quint64> generations; // connection name -> times opened (the GUI thread's)

} // namespace

std::map<QString, int> transactionDepth;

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

// Creates the alias's database on its server, in UTF-8 with code point order (the embedded
// engine's order), from the template that takes any locale. Said in one sentence when the user
// may not create databases.
void createServerDatabase(const Alias &alias)
{
    const QString admin = QStringLiteral("agency-create-database");
    {
        QSqlDatabase server = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), admin);
        Alias maintenance = alias;
        maintenance.database = QStringLiteral("postgres");
        configure(server, maintenance, true);
        QString failure;
        Fault fault = Fault::Other;
        if (!server.open()) {
            fault = faultOfConnecting(engineText(server.lastError()));
            if (fault == Fault::Missing) // no maintenance database to ask: the server's administrator makes it
                fault = Fault::NoRight;
            failure = fault == Fault::NoServer || fault == Fault::BadLogin ? connectingSentence(fault, alias) : engineText(server.lastError());
        } else {
            QSqlQuery q(server);
            const QString name = server.driver()->escapeIdentifier(alias.database, QSqlDriver::TableName);
            if (!q.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'").arg(name))) {
                fault = faultOf(q.lastError());
                failure = engineText(q.lastError());
                if (q.lastError().nativeErrorCode() == QLatin1String("42P04"))
                    fault = Fault::Other, failure.clear(); // made meanwhile by another run
            }
        }
        server.close();
        server = QSqlDatabase();
        QSqlDatabase::removeDatabase(admin);
        if (fault == Fault::NoRight)
            throw DatabaseError(Fault::NoRight, QStringLiteral("数据库服务器“%1”上没有数据库“%2”，用户“%3”又无权建立数据库：请让服务器的管理员建立它"
                                                               "（CREATE DATABASE %2 OWNER %3 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'），再运行 agencydb init。")
                                                    .arg(serverOf(alias), alias.database, alias.user));
        if (!failure.isEmpty())
            throw DatabaseError(fault, fault == Fault::NoServer || fault == Fault::BadLogin
                                           ? failure
                                           : QStringLiteral("无法在数据库服务器“%1”上建立数据库“%2”：%3").arg(serverOf(alias), alias.database, failure));
    }
}

QSqlDatabase open(const QString &name, bool create)
{
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            return db;
        db = QSqlDatabase(); // removed while a copy lives, the driver warns on standard error
        QSqlDatabase::removeDatabase(name);
    }
    const Alias alias = Alias::fromEnvironment();
    const QString where = alias.describe();
    if (alias.engine == Engine::SQLite) {
        QFileInfo file(alias.path);
        if (!create && !file.exists())
            throw DatabaseError(Fault::Missing, QStringLiteral("数据库“%1”不存在。请先用 agencydb init 建立数据库。").arg(alias.path));
        if (create && !file.absoluteDir().exists() && !QDir().mkpath(file.absolutePath()))
            throw DatabaseError(Fault::CantOpen, QStringLiteral("无法建立目录“%1”").arg(file.absolutePath()));
    }
    const QString driver = alias.engine == Engine::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DataError(QStringLiteral("缺少数据库驱动 %1").arg(driver));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    auto drop = [&db, &name] {
        closeKeeping(db);
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    };
    if (alias.engine == Engine::SQLite && !driverUsesOurSqlite(db.driver())) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw DataError(QStringLiteral("Qt 的 SQLite 驱动用的不是本程序所用的 SQLite 程序库（驱动里自带了一份），本程序不能在它上面工作：请安装用系统 SQLite 库的驱动（Debian 的 libqt6sql6-sqlite）。"));
    }
    configure(db, alias, create);
    if (!db.open()) {
        const QSqlError error = db.lastError();
        drop();
        if (alias.engine == Engine::PostgreSQL) {
            const Fault fault = faultOfConnecting(engineText(error));
            if (fault == Fault::Missing && create) {
                createServerDatabase(alias);
                return open(name, create);
            }
            if (fault != Fault::Other)
                throw DatabaseError(fault, connectingSentence(fault, alias));
        }
        throw DatabaseError(faultOf(error), QStringLiteral("无法打开数据库“%1”：%2").arg(where, errorText(error)));
    }
    ++generations[name];

    QStringList tables;
    bool wal = false;
    if (sqlite3 *handle = sqliteHandle(db)) {
        sqlite3_busy_handler(handle, busyWait, nullptr);
        // The first statement reads the file: here an unreadable, foreign, damaged, locked or
        // read-only database shows itself, before any table is looked for.
        try {
            tables = sqliteColumn(handle, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'");
            // Another program's database keeps its own journal mode: it is only looked at.
            if (tables.isEmpty() || tables.contains(QStringLiteral("password"), Qt::CaseInsensitive)) {
                const QStringList mode = sqliteColumn(handle, "PRAGMA journal_mode=WAL");
                wal = !mode.isEmpty() && mode.first().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
            }
            // A page cache of 64 MiB instead of the engine's 2 MiB: storing many listings updates
            // five indexes of `house` at scattered places, whose pages would otherwise be written
            // out and read back again and again (an import then takes a third longer).
            sqliteColumn(handle, "PRAGMA cache_size = -65536");
            if (sqlite3_db_readonly(handle, "main") == 1)
                throw DatabaseError(Fault::ReadOnly, faultSentence(Fault::ReadOnly));
        } catch (const DatabaseError &e) {
            drop();
            Fault fault = e.fault();
            QString message = e.message();
            const QFileInfo dir(QFileInfo(alias.path).absolutePath());
            if (fault == Fault::CantOpen && !dir.isWritable()) {
                // The engine keeps its journal files beside the database: a folder that cannot be
                // written makes the file unusable even when the file itself may be written.
                fault = Fault::ReadOnly;
                message = QStringLiteral("数据库所在的目录“%1”不能写入，数据库因此只能读、不能写：请检查这个目录的写权限。（%2）")
                              .arg(dir.absoluteFilePath(), message);
            }
            throw DatabaseError(fault, QStringLiteral("无法使用数据库“%1”：%2").arg(where, message));
        }
    } else {
        // libpq writes the server's notices to standard error as the server words them (in
        // English, such as the warning of a server that shuts down); the program says what
        // matters of them in its own messages.
        if (PGconn *conn = serverHandle(db))
            PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET synchronize_seqscans = off"));
        tables = db.tables();
    }
    if (!create && tables.contains(QStringLiteral("password"), Qt::CaseInsensitive)) {
        // The version first: a database of another version may rightly lack tables or have more.
        // (Every version has the accounts; without them the tables are another program's.)
        int found = 1;
        bool older = false;
        try {
            found = version::recorded(db);
            older = version::needsUpgrade(db);
        } catch (const DataError &) {
            drop();
            throw;
        }
        if (found > version::latest()) {
            drop();
            throw DatabaseError(Fault::NewerSchema, version::newerMessage(where, found, version::latest()));
        }
        if (older) {
            drop();
            throw DatabaseError(Fault::OlderSchema, QStringLiteral("数据库“%1”的数据表是第 %2 版，本程序用第 %3 版：请先用 agencydb upgrade 升级数据库。")
                                                        .arg(where).arg(found).arg(version::latest()));
        }
    }
    if (!create) {
        QStringList missing;
        for (const schema::Table &t : schema::tables())
            if (!tables.contains(t.name, Qt::CaseInsensitive))
                missing << t.name;
        if (!missing.isEmpty()) {
            drop();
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
    if (wal)
        pinFiles(name, alias.path);
    return db;
}

} // namespace

QSqlDatabase connect(const QString &name)
{
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen() && !isBroken(db))
            return db;
        if (isBroken(db)) {
            // The server went away under this connection. A transaction went with it: its work
            // ends with that fault, rather than going on outside it on a new connection.
            if (inTransaction(name))
                requireConnection(db);
            // What was prepared on it goes with it.
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }
    return open(name, false);
}

QSqlDatabase connectForCreate(const QString &name) { return open(name, true); }

quint64 generation(const QString &name)
{
    const auto it = generations.find(name);
    return it == generations.end() ? 0 : it->second;
}

// The server driver's own connection handle, or null on another engine.
PGconn *serverHandle(const QSqlDatabase &db)
{
    if (!db.isValid() || db.driverName() != QLatin1String("QPSQL"))
        return nullptr;
    // Qt names the handle's type by the struct behind libpq's typedef (pg_conn*).
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(h.constData());
}

bool isBroken(const QSqlDatabase &db)
{
    PGconn *conn = serverHandle(db);
    return conn && PQstatus(conn) == CONNECTION_BAD;
}

void requireConnection(const QSqlDatabase &db)
{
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
    if (!QSqlDatabase::contains(name))
        return;
    // The last connection of a file gives up its extra locks before it closes (the engine then
    // tidies its journal away) and their descriptors after, when the engine holds no lock of the
    // file any more.
    const std::vector<int> unpinned = unpinFiles(name);
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        closeKeeping(db);
    }
    QSqlDatabase::removeDatabase(name);
    for (int fd : unpinned)
        ::close(fd);
}

void disconnectAll()
{
    for (const QString &name : QSqlDatabase::connectionNames())
        disconnect(name);
}

Dialect dialect(const QSqlDatabase &db)
{
    return Dialect(db.driverName() == QLatin1String("QPSQL") ? Engine::PostgreSQL : Engine::SQLite);
}

QString quote(const QSqlDatabase &db, const QString &identifier)
{
    return db.driver()->escapeIdentifier(identifier, QSqlDriver::FieldName);
}

bool hasTables(const QSqlDatabase &db)
{
    const QStringList present = db.tables();
    for (const schema::Table &t : schema::tables())
        if (!present.contains(t.name, Qt::CaseInsensitive))
            return false;
    return true;
}

void run(QSqlDatabase &db, const QString &sql)
{
    exec(db, sql);
}

void createTables(QSqlDatabase &db)
{
    const Dialect d = dialect(db);
    for (const schema::Table &t : schema::tables()) {
        QStringList cols;
        for (const schema::Column &c : t.columns)
            cols << quote(db, c.name) + QLatin1Char(' ') + d.columnDdl(c, c.name == t.key && c.type != schema::Type::AutoInc);
        if (t.key.isEmpty() && !d.rowIdDdl().isEmpty())
            cols << d.rowIdDdl();
        exec(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(quote(db, t.name), cols.join(QStringLiteral(", "))));
        for (const schema::Index &i : t.indexes) {
            QStringList ic;
            for (const QString &c : i.columns)
                ic << quote(db, c);
            exec(db, QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(quote(db, i.name), quote(db, t.name), ic.join(QStringLiteral(", "))));
        }
    }
    version::record(db, version::latest());
}

} // namespace data::db
