// The catalogue's tables and indexes as statements of an engine.

#include "data/catalogue.h"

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
    return QStringLiteral("CREATE TABLE %1%2 (%3)").arg(ifAbsent(ifNotExists), db::quoteIdentifier(t.name), cols.join(QStringLiteral(", ")));
}

QString addVersionColumn(const schema::Table &t)
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(db::quoteIdentifier(t.name), versionDdl());
}

QString createIndex(const schema::Table &t, const schema::Index &i, bool ifNotExists)
{
    QStringList columns;
    for (const QString &c : i.columns)
        columns << db::quoteIdentifier(c);
    return QStringLiteral("CREATE INDEX %1%2 ON %3 (%4)")
        .arg(ifAbsent(ifNotExists), db::quoteIdentifier(i.name), db::quoteIdentifier(t.name), columns.join(QStringLiteral(", ")));
}

QStringList createTableAndIndexes(const schema::Table &t, const Dialect &d, bool ifNotExists)
{
    QStringList statements{createTable(t, d, ifNotExists)};
    for (const schema::Index &i : t.indexes)
        statements << createIndex(t, i, ifNotExists);
    return statements;
}

} // namespace data::catalogue
