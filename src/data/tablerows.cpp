// TableRows: the few-row statements of one catalogue table, written from its columns.

#include "data/tablerows.h"

#include "common/dataerror.h"

#include <QStringList>

namespace data::db {

// Each call builds its SQL text from the catalogue table and, beside it, a list of bound values
// whose order must match the order of the ? marks. Catalogue column names enter the text through
// quoted(), values go through stored() to the form the engine keeps, and condition() adds the
// WHERE part with its values last. The three reading methods share readStatement(), which also
// lists the types the results are read back as. The object keeps a pointer into the catalogue
// rather than a copy of the table.
TableRows::TableRows(const Connection &db, const QString &table)
    : m_db(db), m_table(&schema::table(table)), m_dialect(dialect(db))
{
}

// Throws for a name the catalogue lacks, so an unknown column stops the call before any SQL runs.
QString TableRows::quoted(const QString &column) const
{
    if (!m_table->column(column))
        throw common::DataError(QStringLiteral("表“%1”没有列“%2”").arg(m_table->name, column));
    return quoteIdentifier(column);
}

QVariant TableRows::stored(const QString &column, const QVariant &value) const
{
    return m_dialect.toStore(m_table->column(column)->type, value);
}

// Reading, ordering and removeRow() share this expression, so an identity that was read finds the
// same row when deleting.
QString TableRows::identity() const
{
    return m_table->key.isEmpty() ? m_dialect.rowId() : quoteIdentifier(m_table->key);
}

// Appends its values to params, so the caller must already have put in those for marks that stand
// earlier in the statement.
QString TableRows::condition(const Where &where, QVariantList &params) const
{
    QStringList terms;
    for (const Where::Term &t : where.m_terms) {
        const QString c = quoted(t.column);
        switch (t.op) {
        case Where::Op::Equals: terms << c + QStringLiteral(" = ?"); break;
        case Where::Op::AtLeast: terms << c + QStringLiteral(" >= ?"); break;
        case Where::Op::AtMost: terms << c + QStringLiteral(" <= ?"); break;
        case Where::Op::Above: terms << c + QStringLiteral(" > ?"); break;
        // Both bounds are constants, so continue skips the binding below; a value without a mark
        // would shift the later ones. 0.0000004 matches, 0.000001 itself does not, and a null
        // fails both comparisons.
        case Where::Op::NearZero: terms << QStringLiteral("%1 < 0.000001 AND %1 > -0.000001").arg(c); continue;
        }
        params << stored(t.column, t.value);
    }
    // Without terms there is no WHERE at all, so an update or remove given an empty Where reaches
    // the whole table.
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

QString TableRows::readStatement(const QList<Field> &fields, const Where &where, const QList<Order> &order, int limit,
                                 bool withId, QVariantList &params, QList<schema::Type> &types) const
{
    QStringList read;
    // The identity gets no entry in types, which runs parallel to fields alone; whoever runs the
    // statement must pass the same withId.
    if (withId)
        read << identity();
    for (const Field &f : fields) {
        // A byte count comes back as an integer whatever the column's own type, hence the matching
        // choice of type below.
        read << (f.bytes ? QStringLiteral("LENGTH(%1)").arg(quoted(f.column)) : quoted(f.column));
        types << (f.bytes ? schema::Type::Integer : m_table->column(f.column)->type);
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(read.join(QStringLiteral(", ")), quoteIdentifier(m_table->name))
        + condition(where, params);
    QStringList terms;
    for (const Order &o : order) {
        // On a table with a key this sorts by the key, since identity() gives the row number only
        // where there is none.
        if (o.column.isEmpty()) {
            terms << identity();
            continue;
        }
        const QString c = quoted(o.column);
        // A column that holds no null sorts the same with or without the engine's nulls clause,
        // and without it the server may read it from an index in order.
        const bool nulls = !m_table->column(o.column)->required && o.column != m_table->key;
        terms << (nulls ? m_dialect.orderTerm(c, o.descending) : o.descending ? c + QStringLiteral(" DESC") : c);
    }
    if (!terms.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    // A limit of 0 is written out and yields no rows; only a negative one leaves the clause off.
    if (limit >= 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    return sql;
}

QVector<QVector<QVariant>> TableRows::select(const QList<Field> &fields, const Where &where, const QList<Order> &order,
                                             int limit) const
{
    QVariantList params;
    QList<schema::Type> types;
    const QString sql = readStatement(fields, where, order, limit, false, params, types);
    QVector<QVector<QVariant>> rows;
    forEachRow(m_db, sql, params, types, false, [&rows](FetchedRow &row) {
        rows.append(std::move(row.values));
        return true;
    });
    return rows;
}

void TableRows::forEach(const QList<Field> &fields, const Where &where, const QList<Order> &order,
                        const std::function<bool(QVector<QVariant> &)> &visit) const
{
    QVariantList params;
    QList<schema::Type> types;
    const QString sql = readStatement(fields, where, order, -1, false, params, types);
    forEachRow(m_db, sql, params, types, false, [&visit](FetchedRow &row) { return visit(row.values); });
}

QVector<FetchedRow> TableRows::selectWithId(const QList<Field> &fields, const Where &where, const QList<Order> &order,
                                            int limit) const
{
    QVariantList params;
    QList<schema::Type> types;
    const QString sql = readStatement(fields, where, order, limit, true, params, types);
    return fetchRows(m_db, sql, params, types, true);
}

qint64 TableRows::count(const Where &where) const
{
    QVariantList params;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + quoteIdentifier(m_table->name) + condition(where, params);
    Rows rows = execute(m_db, sql, params);
    return rows.next() ? rows.value(0).toLongLong() : 0;
}

void TableRows::insert(const Values &values) const
{
    QStringList names, marks;
    QVariantList params;
    // The three lists grow together, so two values give two names, "?, ?" and two parameters in
    // the same order.
    for (const auto &[column, value] : values) {
        names << quoted(column);
        marks << QStringLiteral("?");
        params << stored(column, value);
    }
    execute(m_db,
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(quoteIdentifier(m_table->name), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            params);
}

qint64 TableRows::update(const Values &values, const Where &where) const
{
    QStringList sets;
    QVariantList params;
    // The SET values go in before condition() adds its own, as their marks come first in the text.
    for (const auto &[column, value] : values) {
        sets << quoted(column) + QStringLiteral(" = ?");
        params << stored(column, value);
    }
    const QString sql = QStringLiteral("UPDATE %1 SET %2").arg(quoteIdentifier(m_table->name), sets.join(QStringLiteral(", ")));
    return execute(m_db, sql + condition(where, params), params).affected();
}

qint64 TableRows::addTo(const QString &column, const QVariant &amount, const Where &where) const
{
    QVariantList params{stored(column, amount)};
    // Null plus a number is null in SQL, hence COALESCE: adding 5 turns null into 5 and 3 into 8.
    // The engine does the sum itself, so no value is read beforehand.
    const QString sql = QStringLiteral("UPDATE %1 SET %2 = COALESCE(%2, 0) + ?").arg(quoteIdentifier(m_table->name), quoted(column));
    return execute(m_db, sql + condition(where, params), params).affected();
}

qint64 TableRows::remove(const Where &where) const
{
    QVariantList params;
    const QString sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(m_table->name) + condition(where, params);
    return execute(m_db, sql, params).affected();
}

qint64 TableRows::removeRow(const QVariant &id) const
{
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoteIdentifier(m_table->name), identity());
    // The engine's row identity is no catalogue column and has no type to convert by, so it is
    // bound as given.
    const QVariant bound = m_table->key.isEmpty() ? id : stored(m_table->key, id);
    return execute(m_db, sql, {bound}).affected();
}

} // namespace data::db
