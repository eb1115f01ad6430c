// The catalogue's tables and indexes as statements of an engine.

#include "data/catalogue.h"

#include "data/session.h"

namespace data::catalogue {

namespace {

QString ifAbsent(bool ifNotExists)
{
    return ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString();
}

// The same on both engines; a row stored without naming it starts at the first version.
QString versionDdl()
{
    return Dialect::versionColumn() + QStringLiteral(" INTEGER NOT NULL DEFAULT 1");
}

// Text in code point order on both engines; a row stored by a program that does not name it has
// no forms until the data layer stores it again.
QString derivedDdl(const schema::Derived &derived, const Dialect &d)
{
    schema::Column text;
    text.type = schema::Type::Memo;
    return db::quoteIdentifier(derived.name) + QLatin1Char(' ') + d.columnDdl(text, false) + QStringLiteral(" NOT NULL DEFAULT ''");
}

// The names of the triggers (on the server also of their functions) of changeNotices() and
// deletedWithOwner().
QString noticeName(const schema::Table &t)
{
    return QStringLiteral("agency_notify_") + t.name;
}

QString withOwnerName(const schema::Table &t)
{
    return t.name + QStringLiteral("_with_") + t.partOf;
}

} // namespace

QString createTable(const schema::Table &t, const Dialect &d, bool ifNotExists)
{
    QStringList cols;
    for (const schema::Column &c : t.columns)
        cols << db::quoteIdentifier(c.name) + QLatin1Char(' ') + d.columnDdl(c, c.name == t.key && c.type != schema::Type::AutoInc);
    if (t.key.isEmpty() && !d.rowIdDdl().isEmpty())
        cols << d.rowIdDdl();
    if (t.tracked)
        cols << versionDdl();
    for (const schema::Derived &derived : t.derived)
        cols << derivedDdl(derived, d);
    return QStringLiteral("CREATE TABLE %1%2 (%3)").arg(ifAbsent(ifNotExists), db::quoteIdentifier(t.name), cols.join(QStringLiteral(", ")));
}

QString addVersionColumn(const schema::Table &t)
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(db::quoteIdentifier(t.name), versionDdl());
}

QString addColumn(const schema::Table &t, const schema::Column &c, const Dialect &d)
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(db::quoteIdentifier(t.name), db::quoteIdentifier(c.name), d.columnDdl(c, false));
}

QString addDerivedColumn(const schema::Table &t, const schema::Derived &derived, const Dialect &d)
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(db::quoteIdentifier(t.name), derivedDdl(derived, d));
}

QString createIndex(const schema::Table &t, const schema::Index &i, bool ifNotExists)
{
    QStringList columns;
    for (const QString &c : i.columns)
        columns << db::quoteIdentifier(c);
    return QStringLiteral("CREATE INDEX %1%2 ON %3 (%4)")
        .arg(ifAbsent(ifNotExists), db::quoteIdentifier(i.name), db::quoteIdentifier(t.name), columns.join(QStringLiteral(", ")));
}

QStringList changeNotices(const schema::Table &t, const Dialect &d)
{
    if (d.engine() != Engine::PostgreSQL)
        return {};
    // One notice per statement that changed rows, sent when its transaction commits (the server
    // folds a transaction's equal notices into one). Both statements replace what is there. Each
    // table has a function of its own: a restore that replaces some tables drops their functions
    // too, and those of tables outside the backup are still needed by their triggers.
    const QString name = db::quoteIdentifier(noticeName(t));
    return {
        QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$ BEGIN PERFORM pg_notify('%2', TG_TABLE_NAME); RETURN NULL; END $$")
            .arg(name, QString::fromLatin1(db::kChangeChannel)),
        QStringLiteral("CREATE OR REPLACE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON %2 "
                       "FOR EACH STATEMENT EXECUTE FUNCTION %1()")
            .arg(name, db::quoteIdentifier(t.name)),
    };
}

QStringList deletedWithOwner(const schema::Table &t, const Dialect &d)
{
    if (t.partOf.isEmpty())
        return {};
    const schema::Table &owner = schema::table(t.partOf);
    const QString trigger = db::quoteIdentifier(withOwnerName(t));
    const QString remove = QStringLiteral("DELETE FROM %1 WHERE %2 = OLD.%2;").arg(db::quoteIdentifier(t.name), db::quoteIdentifier(owner.key));
    if (d.engine() != Engine::PostgreSQL)
        return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 FOR EACH ROW BEGIN %3 END")
                    .arg(trigger, db::quoteIdentifier(owner.name), remove)};
    return {
        QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN %2 RETURN NULL; END $$")
            .arg(trigger, remove),
        QStringLiteral("CREATE OR REPLACE TRIGGER %1 AFTER DELETE ON %2 FOR EACH ROW EXECUTE FUNCTION %1()")
            .arg(trigger, db::quoteIdentifier(owner.name)),
    };
}

QStringList triggerNames(const schema::Table &t, const Dialect &d)
{
    QStringList names;
    if (d.engine() == Engine::PostgreSQL)
        names << noticeName(t);
    if (!t.partOf.isEmpty())
        names << withOwnerName(t);
    return names;
}

QStringList createTextIndexes(const schema::Table &t, const Dialect &d)
{
    QStringList statements;
    for (const schema::TextIndex &i : t.textIndexes) {
        const Dialect::TextIndexObjects o = d.textIndex(t, i);
        statements << o.structure << o.keeping << o.fill;
    }
    return statements;
}

TextIndexKeeping textIndexKeeping(const schema::Table &t, const Dialect &d)
{
    TextIndexKeeping keeping;
    for (const schema::TextIndex &i : t.textIndexes) {
        const Dialect::TextIndexObjects o = d.textIndex(t, i);
        const QString kind = d.engine() == Engine::PostgreSQL ? QStringLiteral("INDEX") : QStringLiteral("TRIGGER");
        for (const QString &name : o.kept)
            keeping.stop << QStringLiteral("DROP %1 %2").arg(kind, db::quoteIdentifier(name));
        keeping.resume << o.keeping << o.fill;
    }
    return keeping;
}

QStringList createTableAndIndexes(const schema::Table &t, const Dialect &d, bool ifNotExists)
{
    QStringList statements{createTable(t, d, ifNotExists)};
    for (const schema::Index &i : t.indexes)
        statements << createIndex(t, i, ifNotExists);
    // A new table has no rows to enter.
    for (const schema::TextIndex &i : t.textIndexes) {
        const Dialect::TextIndexObjects o = d.textIndex(t, i);
        statements << o.structure << o.keeping;
    }
    statements << changeNotices(t, d);
    statements << deletedWithOwner(t, d);
    return statements;
}

} // namespace data::catalogue
