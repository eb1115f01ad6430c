// Engine faults: their kinds, their Chinese sentences, and engine errors raised as DatabaseError.

#include "data/session.h"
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

// The engine's text on one line, for a message's brackets: the server's text comes in several
// lines (its own, DETAIL, HINT, libpq's explanation of a lost connection).
QString engineText(const EngineError &error)
{
    return error.text.simplified();
}

} // namespace

// The message of a fault: its sentence with the engine's text as detail, or, for a fault of no
// known kind, what failed and the engine's text.
QString faultMessage(Fault fault, const QString &detail, const QString &what)
{
    const QString sentence = faultSentence(fault);
    if (sentence.isEmpty())
        return QStringLiteral("%1：%2").arg(what.isEmpty() ? QStringLiteral("数据库操作失败") : what, detail);
    return detail.isEmpty() ? sentence : QStringLiteral("%1（%2）").arg(sentence, detail);
}

Fault faultOf(const EngineError &error)
{
    return error.fault == Fault::Other ? faultOfText(engineText(error)) : error.fault;
}

QString errorText(const EngineError &error)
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
        {"file too large", "文件超过了系统允许的大小"},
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

void fail(const EngineError &error, const QString &what)
{
    const Fault fault = faultOf(error);
    throw DatabaseError(fault, faultMessage(fault, engineText(error), what));
}

} // namespace data::db
