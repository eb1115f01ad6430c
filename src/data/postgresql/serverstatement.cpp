// A statement run many times on the server: its values travel apart from its text, as parameters.

#include "data/postgresql/serversession.h"

#include "common/dataerror.h"

#include <QLocale>

#include <cmath>
#include <vector>

using common::DataError;

namespace data::db {

namespace {

// The statement with its parameters numbered, sent with each parameter's text apart from it (null
// for no value). The connection is found by its name at each run, as it may have been opened
// again since (the server restarted).
class ServerStatement final : public PreparedStatement {
public:
    ServerStatement(QString connection, const QString &sql) : m_connection(std::move(connection)), m_sql(serverStatement(sql)) {}

    void bind(int index, schema::Type type, const QVariant &value) override;
    void bind(int index, schema::Type type, const RowBlock &rows, int row, int column) override
    {
        bind(index, type, rows.value(row, column));
    }
    QVariant exec() override;
    qint64 rowsAffected() const override { return m_affected; }
    QVariant lastInsertId() const override { return m_first; }

private:
    QString m_connection;
    QByteArray m_sql;
    std::vector<QByteArray> m_texts;
    std::vector<char> m_set; // 1 for a text, 2 for bytes in the binary form
    qint64 m_affected = 0;
    QVariant m_first;
};

// The text the server reads the value from, in the column's type.
void ServerStatement::bind(int index, schema::Type type, const QVariant &value)
{
    using schema::Type;
    if (m_texts.size() <= size_t(index)) {
        m_texts.resize(index + 1);
        m_set.resize(index + 1, 0);
    }
    QByteArray &text = m_texts[size_t(index)];
    char &set = m_set[size_t(index)];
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
        char iso[10];
        if (!isoDateTo(value.toDate(), iso))
            return;
        text = QByteArray(iso, 10);
        break;
    }
    case Type::Text:
    case Type::Memo:
        text = value.toString().toUtf8();
        if (text.contains('\0'))
            throw DataError(nulTextRefused());
        break;
    case Type::Blob:
        text = value.toByteArray();
        set = 2;
        return;
    }
    set = 1;
}

QVariant ServerStatement::exec()
{
    Session &session = sessionOf(connection(m_connection));
    PGconn *conn = static_cast<ServerSession &>(session).handle();
    std::vector<const char *> values(m_texts.size(), nullptr);
    std::vector<int> lengths(m_texts.size(), 0), formats(m_texts.size(), 0);
    for (size_t i = 0; i < m_texts.size(); ++i)
        if (m_set[i]) {
            values[i] = m_texts[i].constData();
            lengths[i] = int(m_texts[i].size());
            formats[i] = m_set[i] == 2 ? 1 : 0;
        }
    static_cast<ServerSession &>(session).traced(m_sql, int(values.size()), values.data(), lengths.data(), formats.data());
    PGresult *result = PQexecParams(conn, m_sql.constData(), int(values.size()), nullptr, values.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        static_cast<ServerSession &>(session).fail(result);
    const char *tuples = PQcmdTuples(result);
    m_affected = tuples && *tuples ? QByteArray(tuples).toLongLong() : 0;
    m_first = QVariant();
    if (PQntuples(result) > 0 && PQnfields(result) > 0 && !PQgetisnull(result, 0, 0))
        m_first = serverValue(PQftype(result, 0), PQgetvalue(result, 0, 0), PQgetlength(result, 0, 0));
    PQclear(result);
    return m_first;
}

} // namespace

std::unique_ptr<PreparedStatement> ServerSession::prepare(const QString &sql)
{
    require();
    return std::make_unique<ServerStatement>(name(), sql);
}

} // namespace data::db
