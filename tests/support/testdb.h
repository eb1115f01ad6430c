#pragma once
// Test fixtures: a fresh database per case, made by the same code as `agencydb init`, and a
// recorder that stands in for the message boxes.

#include "ui/messages.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testing {

inline const QString kAdminPassword = QStringLiteral("管理员密码");
inline const QString kUserPassword = QStringLiteral("user-pw");

// The engines every test of a suite runs on, as the suite's global data rows (column "engine"):
// "sqlite" always, and "postgresql" when AGENCY_TEST_POSTGRESQL names a server database to
// connect to for administration (postgresql://user@host:port/postgres). Call it from the suite's
// initTestCase_data(); a suite that does not runs on SQLite only.
void engineRows();

// Points AGENCYDB at a new database of the engine of the current global data row: an SQLite file
// in a temporary directory, or a fresh PostgreSQL database on that server, dropped at the end.
// Closes every connection at the end.
class TestDb {
public:
    explicit TestDb(bool initialise = true);
    ~TestDb();
    QString path() const;
    bool isPostgreSQL() const { return !m_pgName.isEmpty(); }
    // Runs raw SQL on a connection of its own, for setting up and checking outcomes, whatever
    // version the database's tables are of. Flags read back as "1" and "0" on every engine.
    void exec(const QString &sql) const;
    QString scalar(const QString &sql) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldAlias;
    QString m_pgName;
};

// Takes the text indexes of the catalogue out of the test's database, as a database of a version
// before them is (schema::kTextIndexVersion).
void dropTextIndexes(const TestDb &db);

// Runs statements on an SQLite file through the engine itself, as another program (or a copy
// looked at apart) would: no connection of the data layer is involved. False, with a warning
// naming the statement, when one fails.
bool sqliteFile(const QString &path, const QStringList &statements);
// The first column of the first row of a statement run so; "<no row>" when there is none.
QString sqliteFileScalar(const QString &path, const QString &sql);

// Records message boxes; questions get the queued answers (true when none is queued).
class Messages {
public:
    Messages();
    ~Messages();
    struct Entry {
        ui::MessageKind kind;
        QString text;
    };
    QList<Entry> entries;
    QList<bool> answers;
    QStringList texts() const;
    QString last() const { return entries.isEmpty() ? QString() : entries.last().text; }
    void clear() { entries.clear(); }

private:
    ui::Responder m_previous;
};

} // namespace testing
