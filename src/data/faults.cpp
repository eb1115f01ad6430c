// Engine faults: their kinds, their Chinese sentences, and engine errors raised as DatabaseError.

#include "data/engineaccess.h"

#include <QSqlError>
#include <QString>

#include <utility>

namespace data::db {

QString faultSentence(Fault fault)
{
    switch (fault) {
    case Fault::Locked: return QStringLiteral("数据库正被另一个程序使用，本程序等了一阵仍没有轮到，请稍后再试。");
    case Fault::ReadOnly: return QStringLiteral("数据库只能读、不能写：请检查数据库文件和它所在目录的写权限。");
    case Fault::Full: return QStringLiteral("磁盘已满，数据库写不进去了：请腾出磁盘空间后再试。");
    case Fault::Damaged: return QStringLiteral("数据库文件已损坏：请用最近的数据备份恢复数据库。");
    case Fault::NotADatabase: return QStringLiteral("这个文件不是数据库文件，或者已被别的内容覆盖：请检查 AGENCYDB 所指的文件。");
    case Fault::CantOpen: return QStringLiteral("无法打开数据库文件：请检查文件是否存在，以及文件和它所在目录的权限。");
    case Fault::DiskError: return QStringLiteral("读写磁盘时出错：请检查磁盘和数据库文件。");
    case Fault::Lost: return QStringLiteral("与数据库服务器的连接断开了（服务器可能重新启动过），刚才的操作没有完成：请再做一次。");
    default: return QString();
    }
}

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

namespace {

// Engine texts of SQLite and PostgreSQL, for errors that come without a code.
Fault faultOfText(const QString &text)
{
    static const std::pair<const char *, Fault> known[] = {
        {"database is locked", Fault::Locked},
        {"database table is locked", Fault::Locked},
        {"could not obtain lock", Fault::Locked},
        {"readonly database", Fault::ReadOnly},
        {"read-only transaction", Fault::ReadOnly},
        {"database or disk is full", Fault::Full},
        {"no space left on device", Fault::Full},
        {"disk image is malformed", Fault::Damaged},
        {"file is not a database", Fault::NotADatabase},
        {"unable to open database file", Fault::CantOpen},
        {"disk i/o error", Fault::DiskError},
        {"server closed the connection", Fault::Lost},
        {"terminating connection", Fault::Lost},
        {"no connection to the server", Fault::Lost},
        {"connection to server was lost", Fault::Lost},
        {"could not receive data from server", Fault::Lost},
        {"could not send data to server", Fault::Lost},
    };
    const QString t = text.toLower();
    for (const auto &[needle, fault] : known)
        if (t.contains(QLatin1String(needle)))
            return fault;
    return Fault::Other;
}

} // namespace

// Why the server refused a connection, from libpq's text (which comes without a code).
Fault faultOfConnecting(const QString &text)
{
    static const std::pair<const char *, Fault> known[] = {
        {"password authentication failed", Fault::BadLogin},
        {"no password supplied", Fault::BadLogin},
        {"authentication failed", Fault::BadLogin},
        {"role \"", Fault::BadLogin}, // role "x" does not exist
        {"database \"", Fault::Missing}, // database "x" does not exist
        {"connection refused", Fault::NoServer},
        {"could not connect", Fault::NoServer},
        {"could not translate host name", Fault::NoServer},
        {"timeout expired", Fault::NoServer},
        {"no route to host", Fault::NoServer},
        {"network is unreachable", Fault::NoServer},
        {"no such file or directory", Fault::NoServer}, // the server's socket
        {"the database system is starting up", Fault::NoServer},
        {"the database system is shutting down", Fault::NoServer},
        {"the database system is in recovery mode", Fault::NoServer},
    };
    const QString t = text.toLower();
    for (const auto &[needle, fault] : known)
        if (t.contains(QLatin1String(needle)))
            return fault;
    return Fault::Other;
}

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

// The engine's text on one line, for a message's brackets: the server's text comes in several
// lines (its own, DETAIL, HINT, libpq's explanation of a lost connection), and the server driver
// puts the error code after it in brackets, which are empty when the connection was lost.
QString engineText(const QSqlError &error)
{
    QString t = error.databaseText().simplified();
    if (t.endsWith(QLatin1String("()")))
        t = t.chopped(2).trimmed();
    if (t.isEmpty())
        t = error.driverText().simplified();
    if (t.isEmpty())
        t = error.text().simplified();
    return t;
}

// The message of a fault: its sentence with the engine's text as detail, or, for a fault of no
// known kind, what failed and the engine's text.
QString faultMessage(Fault fault, const QString &detail, const QString &what)
{
    const QString sentence = faultSentence(fault);
    if (sentence.isEmpty())
        return QStringLiteral("%1：%2").arg(what.isEmpty() ? QStringLiteral("数据库操作失败") : what, detail);
    return detail.isEmpty() ? sentence : QStringLiteral("%1（%2）").arg(sentence, detail);
}

[[noreturn]] void failSqlite(sqlite3 *handle, const QString &what)
{
    const Fault fault = faultOfSqliteCode(sqlite3_extended_errcode(handle));
    throw DatabaseError(fault, faultMessage(fault, QString::fromUtf8(sqlite3_errmsg(handle)), what));
}

[[noreturn]] void failServer(PGconn *conn, PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QSqlError error(QStringLiteral("QPSQL: Unable to create query"),
                          QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)),
                          QSqlError::StatementError, state ? QString::fromLatin1(state) : QString());
    PQclear(result);
    fail(error);
}

// The same for a statement of this layer's own: a connection that broke off is said to be lost.
[[noreturn]] void failServer(const QSqlDatabase &db, PGconn *conn, PGresult *result)
{
    if (PQstatus(conn) == CONNECTION_BAD) {
        PQclear(result);
        requireConnection(db);
    }
    failServer(conn, result);
}

Fault faultOf(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    Fault fault = Fault::Other;
    if (code.size() == 5 && !code.startsWith(QLatin1Char('-')))
        fault = faultOfSqlState(code); // PostgreSQL
    else if (bool ok = false; code.toInt(&ok), ok)
        fault = faultOfSqliteCode(code.toInt());
    return fault == Fault::Other ? faultOfText(engineText(error)) : fault;
}

QString errorText(const QSqlError &error)
{
    const QString text = engineText(error);
    const Fault fault = faultOf(error);
    return fault == Fault::Other ? text : faultMessage(fault, text, QString());
}

QString errorText(const QString &text)
{
    const Fault fault = faultOfText(text);
    if (fault != Fault::Other)
        return faultMessage(fault, text.trimmed(), QString());
    // The system's texts (strerror) that files and folders give most often.
    static const std::pair<const char *, const char *> system[] = {
        {"no such file or directory", "文件或目录不存在"},
        {"permission denied", "没有访问这个文件或目录的权限"},
        {"operation not permitted", "没有做这件事的权限"},
        {"read-only file system", "文件系统只能读、不能写"},
        {"is a directory", "这是一个目录，不是文件"},
        {"not a directory", "路径中有一项不是目录"},
        {"input/output error", "读写磁盘时出错"},
        {"disk quota exceeded", "磁盘配额已用完"},
        {"file exists", "文件已经存在"},
        {"file name too long", "文件名太长"},
        {"too many open files", "同时打开的文件太多"},
        {"device or resource busy", "设备正忙"},
    };
    const QString lower = text.toLower();
    for (const auto &[needle, chinese] : system)
        if (lower.contains(QLatin1String(needle)))
            return QStringLiteral("%1（%2）").arg(QString::fromUtf8(chinese), text.trimmed());
    return text;
}

void fail(const QSqlError &error, const QString &what)
{
    const Fault fault = faultOf(error);
    throw DatabaseError(fault, faultMessage(fault, engineText(error), what));
}

QStringList integrityProblems(const QSqlDatabase &db)
{
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        return {};
    try {
        QStringList found = sqliteColumn(handle, "PRAGMA integrity_check(20)");
        if (found == QStringList{QStringLiteral("ok")})
            return {};
        return found;
    } catch (const DatabaseError &e) {
        if (e.fault() == Fault::Damaged || e.fault() == Fault::NotADatabase)
            return {QString::fromUtf8(sqlite3_errmsg(handle))};
        throw;
    }
}

} // namespace data::db
