// Statement: one prepared statement that stores rows, bound and run many times on the
// connection's engine.

#include "data/session.h"

namespace data::db {

Statement::Statement(const Connection &db, const QString &sql) : d(sessionOf(db).prepare(sql)) {}

Statement::~Statement() = default;

void Statement::bind(int index, schema::Type type, const QVariant &value)
{
    d->bind(index, type, value);
}

void Statement::bind(int index, schema::Type type, const RowBlock &rows, int row, int column)
{
    d->bind(index, type, rows, row, column);
}

QVariant Statement::exec()
{
    return d->exec();
}

qint64 Statement::rowsAffected() const
{
    return d->rowsAffected();
}

QVariant Statement::lastInsertId() const
{
    return d->lastInsertId();
}

} // namespace data::db
