#include "testdb.h"

#include "data/database.h"
#include "data/setup.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace testing {

namespace {
const QString kCheck = QStringLiteral("test-check");
}

TestDb::TestDb(bool initialise) : m_oldAlias(qgetenv("AGENCYDB"))
{
    qputenv("AGENCYDB", ("sqlite:" + path()).toUtf8());
    if (initialise)
        data::setup::initialize(kAdminPassword, kUserPassword);
}

TestDb::~TestDb()
{
    data::db::disconnectAll();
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
    QSqlQuery q(data::db::connect(kCheck));
    if (!q.exec(sql))
        QTest::qFail(qPrintable(q.lastError().text() + QStringLiteral(" in ") + sql), __FILE__, __LINE__);
}

QString TestDb::scalar(const QString &sql) const
{
    QSqlQuery q(data::db::connect(kCheck));
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<no row>");
    return q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString();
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
