// The alias `agencydb`: where AGENCYDB says the database is, and how messages name it.

#include "data/database.h"

#include "common/dataerror.h"

#include <QDir>
#include <QUrl>
#include <QtGlobal>

using common::DataError;

namespace data {

Alias Alias::fromEnvironment()
{
    return parse(qEnvironmentVariable("AGENCYDB"));
}

Alias Alias::parse(const QString &text)
{
    Alias a;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_DATA_HOME");
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.local/share");
        a.path = base + QStringLiteral("/agency/agencydb.sqlite3");
        return a;
    }
    if (t.startsWith(QStringLiteral("postgresql://")) || t.startsWith(QStringLiteral("postgres://"))) {
        const QUrl url(t);
        if (!url.isValid() || url.path().size() < 2)
            throw DataError(QStringLiteral("数据库别名 AGENCYDB 的格式不对，应为 postgresql://用户@主机:端口/数据库名"));
        a.engine = Engine::PostgreSQL;
        a.host = url.host();
        a.port = url.port(-1);
        a.user = url.userName();
        a.password = url.password();
        // The name as the server's client library reads it, every escape decoded. A "/" in it is a
        // path written by mistake (postgresql://host/postgres/office), never a database's name.
        a.database = url.path(QUrl::FullyDecoded).mid(1);
        if (a.database.contains(QLatin1Char('/')))
            throw DataError(QStringLiteral("数据库别名 AGENCYDB 中的数据库名“%1”含有“/”，这不是数据库名：应为 postgresql://用户@主机:端口/数据库名。")
                                .arg(a.database));
        return a;
    }
    a.path = t.startsWith(QStringLiteral("sqlite:")) ? t.mid(7) : t;
    if (a.path.isEmpty())
        throw DataError(QStringLiteral("数据库别名 AGENCYDB 没有给出数据库文件"));
    return a;
}

QString Alias::describe() const
{
    if (engine == Engine::SQLite)
        return path;
    QString d = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        d += user + QLatin1Char('@');
    d += host.isEmpty() ? QStringLiteral("localhost") : host;
    if (port > 0)
        d += QLatin1Char(':') + QString::number(port);
    return d + QLatin1Char('/') + database;
}

} // namespace data
