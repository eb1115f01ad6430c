// Many rows to the server in one COPY: the lines of its text format and their sending.

#include "data/engineaccess.h"

#include <charconv>
#include <cmath>

namespace data::db {

bool appendCopyLine(QByteArray &out, const RowBatch &rows, int row, const QVector<int> &columns)
{
    using Kind = RowBatch::Kind;
    const qsizetype start = out.size();
    auto refuse = [&] {
        out.resize(start);
        return false;
    };
    char digits[32];
    bool first = true;
    for (int column : columns) {
        if (!first)
            out.append('\t');
        first = false;
        const RowBatch::Cell &c = rows.cell(row, column);
        switch (c.kind) {
        case Kind::Null: out.append("\\N", 2); break;
        case Kind::Integer: {
            const auto r = std::to_chars(digits, digits + sizeof digits, c.integer);
            out.append(digits, r.ptr - digits);
            break;
        }
        case Kind::Float: {
            // The shortest text that reads back as the same number, as the driver writes it.
            if (!std::isfinite(c.number))
                return refuse();
            const auto r = std::to_chars(digits, digits + sizeof digits, c.number);
            out.append(digits, r.ptr - digits);
            break;
        }
        case Kind::Boolean: out.append(c.integer ? 't' : 'f'); break;
        case Kind::Date: {
            char iso[10];
            if (!isoDateTo(QDate::fromJulianDay(c.integer), iso))
                return refuse();
            out.append(iso, 10);
            break;
        }
        case Kind::Text: {
            // Backslash, tab, line feed and carriage return are written as escapes; every other
            // byte stands for itself (none of these four occurs inside a UTF-8 sequence).
            const QByteArrayView text = rows.text(c);
            const char *p = text.data();
            const char *end = p + text.size();
            while (p != end) {
                const char *q = p;
                while (q != end && *q != '\\' && *q != '\t' && *q != '\n' && *q != '\r' && *q != '\0')
                    ++q;
                out.append(p, q - p);
                if (q == end)
                    break;
                switch (*q) {
                case '\\': out.append("\\\\", 2); break;
                case '\t': out.append("\\t", 2); break;
                case '\n': out.append("\\n", 2); break;
                case '\r': out.append("\\r", 2); break;
                default: return refuse(); // a NUL: the server takes no text with one
                }
                p = q + 1;
            }
            break;
        }
        }
    }
    out.append('\n');
    return true;
}

bool copyIn(const QSqlDatabase &db, const QByteArray &copyStatement, const QByteArray &data, bool inTransaction)
{
    PGconn *conn = serverHandle(db);
    if (!conn)
        return false;
    requireConnection(db);
    auto run = [conn](const char *sql) {
        PGresult *r = PQexec(conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    };
    if (inTransaction && !run("SAVEPOINT agency_copy"))
        return false;
    PGresult *r = PQexec(conn, copyStatement.constData());
    bool ok = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (ok) {
        ok = PQputCopyData(conn, data.constData(), int(data.size())) == 1;
        if (PQputCopyEnd(conn, ok ? nullptr : "not sent") != 1)
            ok = false;
        while ((r = PQgetResult(conn))) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                ok = false;
            PQclear(r);
        }
    }
    if (inTransaction) {
        if (ok)
            ok = run("RELEASE SAVEPOINT agency_copy");
        if (!ok && PQstatus(conn) == CONNECTION_OK) {
            run("ROLLBACK TO SAVEPOINT agency_copy");
            run("RELEASE SAVEPOINT agency_copy");
        }
    }
    // Rows refused are stored again one by one, which finds the row at fault; on a connection
    // that broke off there is nothing to store them on.
    if (!ok)
        requireConnection(db);
    return ok;
}

} // namespace data::db
