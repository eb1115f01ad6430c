#include "testdb.h"

#include "data/database.h"
#include "data/setup.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QUrl>
#include <QSqlQuery>
#include <QtTest>

namespace testing {

namespace {
const QString kCheck = QStringLiteral("test-check");
const QString kServer = QStringLiteral("test-server");

// Runs a statement on the administration database of the PostgreSQL server.
void serverExec(const QString &sql)
{
    const QByteArray alias = qgetenv("AGENCYDB");
    qputenv("AGENCYDB", qgetenv("AGENCY_TEST_POSTGRESQL"));
    {
        QSqlDatabase server = data::db::connectForCreate(kServer);
        QSqlQuery q(server);
        if (!q.exec(sql))
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    }
    data::db::disconnect(kServer);
    qputenv("AGENCYDB", alias);
}

bool g_engineRows = false; // the suite has the global data rows of engineRows()

// The server of the current data row, or nothing for SQLite.
QString serverOfRow()
{
    if (!g_engineRows)
        return QString();
    QFETCH_GLOBAL(QString, engine);
    return engine == QLatin1String("postgresql") ? qEnvironmentVariable("AGENCY_TEST_POSTGRESQL") : QString();
}
} // namespace

void engineRows()
{
    g_engineRows = true;
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    if (!qEnvironmentVariableIsEmpty("AGENCY_TEST_POSTGRESQL"))
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

TestDb::TestDb(bool initialise) : m_oldAlias(qgetenv("AGENCYDB"))
{
    const QString server = serverOfRow();
    if (!server.isEmpty()) {
        static int serial = 0;
        m_pgName = QStringLiteral("agency_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
        QUrl url(server); // the database is made by init, as an office's is
        url.setPath(QLatin1Char('/') + m_pgName);
        qputenv("AGENCYDB", url.toString().toUtf8());
    } else {
        qputenv("AGENCYDB", ("sqlite:" + path()).toUtf8());
    }
    if (initialise)
        data::setup::initialize(kAdminPassword, kUserPassword);
}

TestDb::~TestDb()
{
    data::db::disconnectAll();
    if (!m_pgName.isEmpty())
        serverExec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_pgName));
    if (m_oldAlias.isEmpty())
        qunsetenv("AGENCYDB");
    else
        qputenv("AGENCYDB", m_oldAlias);
}

QString TestDb::path() const
{
    return m_dir.filePath(QStringLiteral("agencydb.sqlite3"));
}

void TestDb::exec(const QString &sql) const
{
    // As the database stands: neither its version nor its tables are checked.
    QSqlQuery q(data::db::connectForCreate(kCheck));
    if (!q.exec(sql))
        QTest::qFail(qPrintable(q.lastError().text() + QStringLiteral(" in ") + sql), __FILE__, __LINE__);
}

QString TestDb::scalar(const QString &sql) const
{
    QSqlQuery q(data::db::connectForCreate(kCheck));
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<no row>");
    const QVariant v = q.value(0);
    if (v.isNull())
        return QStringLiteral("<null>");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0"); // as SQLite stores flags
    return v.toString();
}

Messages::Messages()
{
    m_previous = ui::setResponder([this](ui::MessageKind kind, const QString &text) {
        entries.append({kind, text});
        return answers.isEmpty() ? true : answers.takeFirst();
    });
}

Messages::~Messages()
{
    ui::setResponder(std::move(m_previous));
}

QStringList Messages::texts() const
{
    QStringList t;
    for (const Entry &e : entries)
        t << e.text;
    return t;
}

} // namespace testing
