// Many rows to and from the server in one COPY: the lines of its text format, their sending and
// their reading.

#include "data/postgresql/serversession.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace data::db {

bool appendCopyLine(QByteArray &out, const RowBlock &rows, int row, const QVector<int> &columns)
{
    using Kind = RowBlock::Kind;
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
        const RowBlock::Cell &c = rows.cell(row, column);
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
        case Kind::Other: return refuse(); // a converted value: the prepared insert stores it
        }
    }
    out.append('\n');
    return true;
}

bool ServerSession::copyIn(const QByteArray &copyStatement, const QByteArray &data, bool inTransaction, QString *refusal)
{
    require();
    PGconn *conn = m_conn;
    auto run = [this, conn](const char *sql) {
        traced(sql);
        PGresult *r = PQexec(conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    };
    if (inTransaction && !run("SAVEPOINT agency_copy"))
        return false;
    traced(copyStatement);
    PGresult *r = PQexec(conn, copyStatement.constData());
    bool ok = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (ok) {
        ok = PQputCopyData(conn, data.constData(), int(data.size())) == 1;
        if (PQputCopyEnd(conn, ok ? nullptr : "not sent") != 1)
            ok = false;
        while ((r = PQgetResult(conn))) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                ok = false;
                if (refusal)
                    *refusal = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            }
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
        require();
    return ok;
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text of a COPY text cell, its escapes undone in place between `p` and `end` (the text only
// gets shorter); returns the end of the text.
char *unescapeCopyCell(char *p, const char *end)
{
    char *out = p;
    while (p != end) {
        if (*p != '\\') {
            *out++ = *p++;
            continue;
        }
        if (++p == end)
            break;
        const char c = *p++;
        switch (c) {
        case 'b': *out++ = '\b'; break;
        case 'f': *out++ = '\f'; break;
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'v': *out++ = '\v'; break;
        case 'x':
            if (p != end && hexDigit(*p) >= 0) {
                int v = hexDigit(*p++);
                if (p != end && hexDigit(*p) >= 0)
                    v = v * 16 + hexDigit(*p++);
                *out++ = char(v);
            } else {
                *out++ = c;
            }
            break;
        default:
            if (c >= '0' && c <= '7') {
                int v = c - '0';
                for (int k = 0; k < 2 && p != end && *p >= '0' && *p <= '7'; ++k)
                    v = v * 8 + (*p++ - '0');
                *out++ = char(v);
            } else {
                *out++ = c; // a backslash, or any other character, stands for itself
            }
        }
    }
    return out;
}

// A COPY out in progress: whatever way the reading ends (the visitor has had enough, or threw),
// the rest of the rows and the results are taken, so that the connection is idle again.
class CopyOut {
public:
    explicit CopyOut(PGconn *conn) : m_conn(conn) {}
    ~CopyOut() { PQclear(finish()); }
    CopyOut(const CopyOut &) = delete;
    CopyOut &operator=(const CopyOut &) = delete;

    // The next line, or null at the end (or on a failure, which finish() tells).
    char *next(int *size)
    {
        release();
        if (m_done)
            return nullptr;
        const int n = PQgetCopyData(m_conn, &m_line, 0);
        if (n < 0) {
            m_done = true;
            m_line = nullptr;
            return nullptr;
        }
        *size = n;
        return m_line;
    }
    // Ends the reading: the first result that is no success (the caller's to clear), or null.
    PGresult *finish()
    {
        while (next(&m_size)) {
        }
        PGresult *failed = nullptr;
        while (PGresult *r = PQgetResult(m_conn)) {
            if (!failed && PQresultStatus(r) != PGRES_COMMAND_OK)
                failed = r;
            else
                PQclear(r);
        }
        if (!failed && PQstatus(m_conn) == CONNECTION_BAD)
            failed = PQmakeEmptyPGresult(m_conn, PGRES_FATAL_ERROR);
        return failed;
    }

private:
    void release()
    {
        if (m_line)
            PQfreemem(m_line);
        m_line = nullptr;
    }

    PGconn *m_conn;
    char *m_line = nullptr;
    int m_size = 0;
    bool m_done = false;
};

} // namespace

bool ServerSession::copyOutBlocks(const QString &sql, const QVariantList &params, const QList<schema::Type> &types, int rows,
                                  const std::function<bool(RowBlock &)> &visit)
{
    require();
    PGconn *conn = m_conn;
    const ServerParameters values(params);
    // COPY takes no parameters, so its values stand in its text. Only a plain number or code (the
    // export's data nature) goes that way; any other value takes the reader that binds it.
    for (int i = 0; i < values.count(); ++i) {
        const QByteArray &text = values.texts[size_t(i)];
        const bool plain = text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-';
        });
        if (values.values[size_t(i)] && (!plain || values.formats[size_t(i)]))
            return false;
    }
    // The types of the result's columns, which the COPY text does not carry: from the statement
    // prepared (unnamed) and described.
    PGresult *r = PQprepare(conn, "", serverStatement(sql).constData(), values.count(), nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        fail(r);
    PQclear(r);
    r = PQdescribePrepared(conn, "");
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        fail(r);
    const int columns = int(types.size());
    const int fields = PQnfields(r);
    std::vector<Oid> stored(static_cast<size_t>(columns), 0);
    bool decoded = true;
    for (int c = 0; c < columns && c < fields; ++c) {
        stored[size_t(c)] = PQftype(r, c);
        decoded = decoded && isServerDecoded(stored[size_t(c)]);
    }
    PQclear(r);
    if (!decoded)
        return false;

    // Each value as a literal in the connection's own quoting, all the same.
    QStringList literals;
    for (int i = 0; i < values.count(); ++i) {
        if (!values.values[size_t(i)]) {
            literals << QStringLiteral("NULL");
            continue;
        }
        const QByteArray &text = values.texts[size_t(i)];
        char *quoted = PQescapeLiteral(conn, text.constData(), size_t(text.size()));
        if (!quoted)
            fail(nullptr);
        literals << QString::fromUtf8(quoted);
        PQfreemem(quoted);
    }
    const QByteArray copy = "COPY (" + serverStatement(sql, literals) + ") TO STDOUT";
    traced(copy);
    r = PQexec(conn, copy.constData());
    if (PQresultStatus(r) != PGRES_COPY_OUT)
        fail(r);
    PQclear(r);

    CopyOut out(conn);
    std::vector<bool> textual(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
        textual[size_t(c)] = isServerText(stored[size_t(c)])
            && (types[c] == schema::Type::Text || types[c] == schema::Type::Memo);
    std::vector<std::pair<char *, int>> cells(static_cast<size_t>(columns));
    RowBlock block;
    block.start(columns, false);
    bool more = true;
    int size = 0;
    while (char *line = out.next(&size)) {
        char *p = line;
        char *end = line + size;
        if (p != end && end[-1] == '\n')
            --end;
        // The line's cells, their escapes undone; null is \N, a missing cell null too.
        qsizetype textBytes = 0;
        for (int c = 0; c < columns; ++c) {
            if (p > end) {
                cells[size_t(c)] = {nullptr, 0};
                continue;
            }
            char *q = static_cast<char *>(std::memchr(p, '\t', size_t(end - p)));
            if (!q)
                q = end;
            if (q - p == 2 && p[0] == '\\' && p[1] == 'N') {
                cells[size_t(c)] = {nullptr, 0};
            } else {
                const char *stop = std::memchr(p, '\\', size_t(q - p)) ? unescapeCopyCell(p, q) : q;
                cells[size_t(c)] = {p, int(stop - p)};
                if (textual[size_t(c)])
                    textBytes += stop - p;
            }
            p = q + 1;
        }
        char *textAt = nullptr;
        quint32 textOffset = block.addTextBytes(textBytes, &textAt);
        RowBlock::Cell *cell = block.addRows(1);
        for (int c = 0; c < columns; ++c, ++cell)
            if (cells[size_t(c)].first)
                setServerCell(block, *cell, cells[size_t(c)].first, cells[size_t(c)].second, types[c], stored[size_t(c)],
                              &textAt, &textOffset);
        if (block.size() < rows)
            continue;
        more = visit(block);
        block.start(columns, false);
        if (!more)
            break;
    }
    if (more) {
        if (PGresult *failed = out.finish())
            fail(failed);
        if (!block.isEmpty())
            visit(block);
    }
    return true;
}

} // namespace data::db
