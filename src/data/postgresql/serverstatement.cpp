// Statement: one prepared statement that stores rows, bound and run many times on either engine.

#include "data/engineaccess.h"

#include "common/dataerror.h"

#include <QSqlQuery>
#include <QStringEncoder>

#include <cmath>
#include <cstring>
#include <vector>

using common::DataError;

namespace data::db {

namespace {

const QString kNulText = QStringLiteral("文字中含有 NUL 字符（\\x00），数据库不能存入这样的文字");

} // namespace

struct Statement::Impl {
    sqlite3 *handle = nullptr;
    sqlite3_stmt *stmt = nullptr;
    Dialect dialect{Engine::SQLite};
    // The UTF-8 of each text parameter, bound without a copy: a slot's bytes stay until the
    // slot is bound again, which is after the step that reads them.
    std::vector<QByteArray> texts;

    // The server: the statement with its parameters numbered, sent with each parameter's text
    // apart from it (null for no value). The connection is found by its name at each run, as it
    // may have been opened again since.
    QString connection;
    QByteArray serverSql;
    std::vector<QByteArray> serverTexts;
    std::vector<char> serverSet;
    qint64 affected = 0;
    QVariant first;

    [[noreturn]] void failSqlite() const { db::failSqlite(handle); }
    void bindServer(int index, schema::Type type, const QVariant &value);
    QVariant execServer();
};

// The text the server reads the value from, in the column's type.
void Statement::Impl::bindServer(int index, schema::Type type, const QVariant &value)
{
    using schema::Type;
    if (serverTexts.size() <= size_t(index)) {
        serverTexts.resize(index + 1);
        serverSet.resize(index + 1, 0);
    }
    QByteArray &text = serverTexts[size_t(index)];
    char &set = serverSet[size_t(index)];
    set = 0;
    if (!value.isValid() || value.isNull())
        return;
    switch (type) {
    case Type::AutoInc:
    case Type::Integer:
    case Type::SmallInt: text = QByteArray::number(value.toLongLong()); break;
    case Type::Float: {
        const double v = value.toDouble();
        text = std::isnan(v) ? QByteArray("NaN")
            : std::isinf(v)  ? QByteArray(v > 0 ? "Infinity" : "-Infinity")
                             : QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case Type::Boolean: text = value.toBool() ? "true" : "false"; break;
    case Type::Date: {
        const QDate date = value.toDate();
        if (!date.isValid())
            return;
        text = date.toString(Qt::ISODate).toLatin1();
        break;
    }
    case Type::Text:
    case Type::Memo:
        text = value.toString().toUtf8();
        if (text.contains('\0'))
            throw DataError(kNulText);
        break;
    }
    set = 1;
}

QVariant Statement::Impl::execServer()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    requireConnection(db);
    PGconn *conn = serverHandle(db);
    if (!conn)
        throw DatabaseError(Fault::Lost, faultSentence(Fault::Lost));
    if (PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
        // The driver still receives the rows of a query of its own: it settles that first, as
        // it does before any statement it runs.
        QSqlQuery settle(db);
        settle.exec(QStringLiteral("SELECT 1"));
        requireConnection(db);
    }
    std::vector<const char *> values(serverTexts.size(), nullptr);
    for (size_t i = 0; i < serverTexts.size(); ++i)
        if (serverSet[i])
            values[i] = serverTexts[i].constData();
    PGresult *result = PQexecParams(conn, serverSql.constData(), int(values.size()), nullptr, values.data(), nullptr,
                                    nullptr, 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        if (PQstatus(conn) == CONNECTION_BAD) {
            PQclear(result);
            requireConnection(db);
        }
        failServer(conn, result);
    }
    const char *tuples = PQcmdTuples(result);
    affected = tuples && *tuples ? QByteArray(tuples).toLongLong() : 0;
    first = QVariant();
    if (PQntuples(result) > 0 && PQnfields(result) > 0 && !PQgetisnull(result, 0, 0))
        first = serverValue(PQftype(result, 0), PQgetvalue(result, 0, 0), PQgetlength(result, 0, 0));
    PQclear(result);
    return first;
}

Statement::Statement(const QSqlDatabase &db, const QString &sql) : d(std::make_unique<Impl>())
{
    d->dialect = dialect(db);
    if (sqlite3 *handle = sqliteHandle(db)) {
        d->handle = handle;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &d->stmt, nullptr) != SQLITE_OK)
            d->failSqlite();
        return;
    }
    requireConnection(db);
    d->connection = db.connectionName();
    d->serverSql = serverStatement(sql);
}

Statement::~Statement()
{
    if (d->stmt)
        sqlite3_finalize(d->stmt);
}

void Statement::bind(int index, schema::Type type, const QVariant &value)
{
    using schema::Type;
    if (!d->stmt) {
        d->bindServer(index, type, value);
        return;
    }
    const int at = index + 1;
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(d->stmt, at);
    } else {
        switch (type) {
        case Type::AutoInc:
        case Type::Integer:
        case Type::SmallInt:
        case Type::Boolean: rc = sqlite3_bind_int64(d->stmt, at, type == Type::Boolean ? value.toBool() : value.toLongLong()); break;
        case Type::Float: rc = sqlite3_bind_double(d->stmt, at, value.toDouble()); break;
        case Type::Date: {
            char iso[10];
            rc = isoDateTo(value.toDate(), iso) ? sqlite3_bind_text(d->stmt, at, iso, 10, SQLITE_TRANSIENT)
                                                : sqlite3_bind_null(d->stmt, at);
            break;
        }
        case Type::Text:
        case Type::Memo: {
            if (d->texts.size() <= size_t(index))
                d->texts.resize(index + 1);
            QByteArray &utf8 = d->texts[index];
            const QString copy = value.typeId() == QMetaType::QString ? QString() : value.toString();
            const QString &text = value.typeId() == QMetaType::QString ? *static_cast<const QString *>(value.constData()) : copy;
            if (text.contains(QChar(0)))
                throw DataError(kNulText);
            utf8.resize(text.size() * 3);
            QStringEncoder encoder(QStringConverter::Utf8);
            char *end = encoder.appendToBuffer(utf8.data(), text);
            rc = sqlite3_bind_text(d->stmt, at, utf8.constData(), int(end - utf8.constData()), SQLITE_STATIC);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        d->failSqlite();
}

void Statement::bind(int index, schema::Type type, const RowBatch &rows, int row, int column)
{
    using Kind = RowBatch::Kind;
    if (!d->stmt) {
        d->bindServer(index, type, rows.value(row, column));
        return;
    }
    const int at = index + 1;
    const RowBatch::Cell &c = rows.cell(row, column);
    int rc = SQLITE_OK;
    switch (c.kind) {
    case Kind::Null: rc = sqlite3_bind_null(d->stmt, at); break;
    case Kind::Integer:
    case Kind::Boolean: rc = sqlite3_bind_int64(d->stmt, at, c.integer); break;
    case Kind::Float: rc = sqlite3_bind_double(d->stmt, at, c.number); break;
    case Kind::Date: {
        char iso[10];
        rc = isoDateTo(QDate::fromJulianDay(c.integer), iso) ? sqlite3_bind_text(d->stmt, at, iso, 10, SQLITE_TRANSIENT)
                                                               : sqlite3_bind_null(d->stmt, at);
        break;
    }
    case Kind::Text: {
        const QByteArrayView text = rows.text(c);
        if (std::memchr(text.data(), 0, size_t(text.size())))
            throw DataError(kNulText);
        rc = sqlite3_bind_text(d->stmt, at, text.data(), int(text.size()), SQLITE_STATIC);
        break;
    }
    }
    if (rc != SQLITE_OK)
        d->failSqlite();
}

QVariant Statement::exec()
{
    if (!d->stmt)
        return d->execServer();
    QVariant first;
    int rc = sqlite3_step(d->stmt);
    if (rc == SQLITE_ROW) {
        first = readSqliteId(d->stmt);
        while ((rc = sqlite3_step(d->stmt)) == SQLITE_ROW) {
        }
    }
    if (rc != SQLITE_DONE) {
        // The error is read before the reset, which would report it again or clear it.
        const Fault fault = faultOfSqliteCode(sqlite3_extended_errcode(d->handle));
        const QString why = QString::fromUtf8(sqlite3_errmsg(d->handle));
        sqlite3_reset(d->stmt);
        throw DatabaseError(fault, faultMessage(fault, why, QString()));
    }
    sqlite3_reset(d->stmt);
    return first;
}

qint64 Statement::rowsAffected() const
{
    return d->stmt ? sqlite3_changes(d->handle) : d->affected;
}

QVariant Statement::lastInsertId() const
{
    return d->stmt ? QVariant(qint64(sqlite3_last_insert_rowid(d->handle))) : d->first;
}

} // namespace data::db
