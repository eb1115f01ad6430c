/*
 * Gives a test a database of its own and the means to fill it, query it and answer the program's
 * messages. TestDb points AGENCYDB at an SQLite file in its own folder or, on the PostgreSQL data
 * row, at a new database name; its destructor drops that database and puts the variable back.
 * exec() and scalar() go through the data layer, while the sqliteFile functions open a file with
 * SQLite directly. Messages takes over as the message responder while it lives.
 */
#include "testdb.h"

#include "data/database.h"
#include "data/setup.h"
#include "ui/rememberedlayout.h"
#include "ui/operatorrole.h"

#include <QCoreApplication>
#include <QUrl>
#include <QtTest>

#include <sqlite3.h>

namespace testing {

namespace {
const QString kCheck = QStringLiteral("test-check");
const QString kServer = QStringLiteral("test-server");

// Runs a statement on the administration database of the PostgreSQL server.
void serverExec(const QString &sql)
{
    // The connection is opened by what AGENCYDB names, so the variable points at the server for
    // this one statement and gets its old value back afterwards.
    const QByteArray alias = qgetenv("AGENCYDB");
    qputenv("AGENCYDB", qgetenv("AGENCY_TEST_POSTGRESQL"));
    try {
        data::db::execute(data::db::connectForCreate(kServer), sql, {});
    } catch (const common::DataError &e) {
        // ~TestDb() calls this, and an exception leaving a destructor would end the program, so a
        // failure is only a warning.
        qWarning("%s: %s", qPrintable(sql), qPrintable(e.message()));
    }
    data::db::disconnect(kServer);
    qputenv("AGENCYDB", alias);
}

bool g_engineRows = false; // the suite has the global data rows of engineRows()

// Each case starts with nothing remembered, for every operator.
void forgetLayout()
{
    const QString role = ui::operatorRole::role();
    for (const QString &r : {ui::operatorRole::kAdministrator, ui::operatorRole::kOrdinaryUser, QString()}) {
        ui::operatorRole::setRole(r);
        ui::rememberedLayout::reset();
    }
    ui::operatorRole::setRole(role);
}

// The server of the current data row, or nothing for SQLite.
QString serverOfRow()
{
    // QFETCH_GLOBAL cannot be used in a suite without global data, so the flag set by engineRows()
    // is asked first.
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
    forgetLayout();
    const QString server = serverOfRow();
    if (!server.isEmpty()) {
        static int serial = 0;
        // The process id keeps parallel runs apart and the serial the cases of one run: the second
        // in process 4711 gets agency_test_4711_2.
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
    // PostgreSQL refuses to drop a database that still has connections, so they are closed first.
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
    try {
        data::db::execute(data::db::connectForCreate(kCheck), sql, {});
    } catch (const common::DataError &e) {
        // qFail() records the failure but does not leave the test function, which goes on after
        // exec().
        QTest::qFail(qPrintable(e.message() + QStringLiteral(" in ") + sql), __FILE__, __LINE__);
    }
}

QString TestDb::scalar(const QString &sql) const
{
    data::db::Rows q;
    try {
        q = data::db::execute(data::db::connectForCreate(kCheck), sql, {});
    } catch (const common::DataError &) {
        return QStringLiteral("<no row>");
    }
    if (!q.next())
        return QStringLiteral("<no row>");
    const QVariant v = q.value(0);
    if (v.isNull())
        return QStringLiteral("<null>");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0"); // as SQLite stores flags
    return v.toString();
}

namespace {

// Runs `sql` on the file; with `first`, keeps the first column of its first row there.
bool runOnFile(const QString &path, const QString &sql, QString *first)
{
    // SQLite usually hands out a handle even when opening fails, so the message and the close
    // below run in either case.
    sqlite3 *handle = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    sqlite3_stmt *st = nullptr;
    if (ok)
        ok = sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
        int rc = sqlite3_step(st);
        // The text is copied before the next step, which invalidates SQLite's pointer.
        if (first)
            *first = rc == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) : QStringLiteral("<no row>");
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(st);
        ok = rc == SQLITE_DONE;
    }
    if (!ok)
        qWarning("%s: %s", qPrintable(sql), sqlite3_errmsg(handle));
    sqlite3_finalize(st);
    sqlite3_close(handle);
    return ok;
}

} // namespace

// Each statement gets a connection of its own, so a transaction or temporary table does not carry
// over to the next.
bool sqliteFile(const QString &path, const QStringList &statements)
{
    for (const QString &sql : statements)
        if (!runOnFile(path, sql, nullptr))
            return false;
    return true;
}

QString sqliteFileScalar(const QString &path, const QString &sql)
{
    QString first = QStringLiteral("<no row>");
    runOnFile(path, sql, &first);
    return first;
}

Messages::Messages()
{
    // With `answers` holding one false, the first message gets false and later ones true.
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
