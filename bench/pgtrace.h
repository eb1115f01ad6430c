#pragma once
// The server's counterpart of sqltrace.h: libpq's own protocol trace on the data layer's
// connection, read back as the statements the data layer sent, each with its values in place,
// for psql to run the same.
//
// Statements sent with their values apart arrive as the protocol's Parse / Bind / Execute (a
// PREPARE / EXECUTE / DEALLOCATE where one is sent so; a statement kept prepared on the server is
// parsed once, in the exchange of its first run, and later runs send Bind / Execute only): each
// execution becomes the prepared text with its values written in, as SQLite's expanded statement
// is; a DEALLOCATE (either way) is housekeeping and no statement of the data layer, so it is left
// out. Everything else stands as it was sent.

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include "data/postgresql/serversession.h"

#include <QStringList>
#include <QVariant>

#include <libpq-fe.h>

#include <cstdio>

struct PgTrace {
    PGconn *conn = nullptr;
    FILE *file = nullptr;

    bool load(const data::db::Connection &db)
    {
        auto *session = dynamic_cast<data::db::ServerSession *>(&data::db::sessionOf(db));
        conn = session ? session->handle() : nullptr;
        return conn != nullptr;
    }

    void start()
    {
        file = std::tmpfile();
        if (!file)
            return;
        PQtrace(conn, file);
        PQsetTraceFlags(conn, PQTRACE_SUPPRESS_TIMESTAMPS);
    }

    // Ends the trace and gives the statements sent since start().
    QStringList stop()
    {
        if (!file)
            return {};
        PQuntrace(conn);
        std::fflush(file);
        std::rewind(file);
        QByteArray text;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, qsizetype(n));
        std::fclose(file);
        file = nullptr;
        return statements(text);
    }

    // --- reading the trace ------------------------------------------------------------------

    // One traced message: "F <TAB> length <TAB> Type <TAB> fields", fields being "string",
    // 'bytes' (after their length) and numbers, each after a space.
    struct Fields {
        QByteArray line;
        qsizetype at = 0;

        void skipSpace()
        {
            while (at < line.size() && line[at] == ' ')
                ++at;
        }
        // A "string". A name ends at the first quote that a space follows; the `last` string of a
        // line (a statement's text, which may hold quoted names) at the line's last quote. The
        // statements here hold no line break.
        QByteArray string(bool last)
        {
            skipSpace();
            if (at >= line.size() || line[at] != '"')
                return {};
            const qsizetype from = at + 1;
            qsizetype to = last ? line.lastIndexOf('"') : line.indexOf("\" ", from);
            if (to < from)
                to = line.lastIndexOf('"');
            at = to + 1;
            return line.mid(from, to - from);
        }
        long number()
        {
            skipSpace();
            const qsizetype from = at;
            while (at < line.size() && line[at] != ' ')
                ++at;
            return line.mid(from, at - from).toLong();
        }
        // 'bytes' of a known length: printable bytes stand for themselves (a quote inside too),
        // every other byte is written \xNN.
        QByteArray bytes(long length)
        {
            skipSpace();
            QByteArray out;
            if (at >= line.size() || line[at] != '\'')
                return out;
            ++at;
            while (out.size() < length && at < line.size()) {
                if (line[at] == '\\' && at + 3 < line.size() && line[at + 1] == 'x') {
                    out.append(char(line.mid(at + 2, 2).toInt(nullptr, 16)));
                    at += 4;
                } else {
                    out.append(line[at++]);
                }
            }
            ++at; // the closing quote
            return out;
        }
    };

    // A parameter's value as an SQL literal of no type of its own ('5', 'text'), which the server
    // reads in the type the statement gives it, as it reads the parameter.
    static QString literal(const QByteArray &value, bool isNull)
    {
        if (isNull)
            return QStringLiteral("NULL");
        return QLatin1Char('\'') + QString::fromUtf8(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    }

    // `sql` with each $n outside quotes replaced by values[n - 1].
    static QString substitute(const QString &sql, const QStringList &values)
    {
        QString out;
        out.reserve(sql.size() + 16 * values.size());
        QChar quote;
        for (qsizetype i = 0; i < sql.size(); ++i) {
            const QChar c = sql[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                out += c;
            } else if (c == u'\'' || c == u'"') {
                quote = c;
                out += c;
            } else if (c == u'$' && i + 1 < sql.size() && sql[i + 1].isDigit()) {
                qsizetype j = i + 1;
                while (j < sql.size() && sql[j].isDigit())
                    ++j;
                const int n = sql.mid(i + 1, j - i - 1).toInt();
                out += n >= 1 && n <= values.size() ? values[n - 1] : sql.mid(i, j - i);
                i = j - 1;
            } else {
                out += c;
            }
        }
        return out;
    }

    // The values of "EXECUTE name (v1, v2, ...)", each as written (literals stay literals).
    static QStringList executeValues(const QString &list)
    {
        QStringList values;
        QString current;
        QChar quote;
        int depth = 0;
        for (const QChar c : list) {
            if (!quote.isNull()) {
                current += c;
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'\'' || c == u'"')
                quote = c;
            else if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
            if (c == u',' && depth == 0) {
                values << current.trimmed();
                current.clear();
                continue;
            }
            current += c;
        }
        if (!current.trimmed().isEmpty())
            values << current.trimmed();
        return values;
    }

    static QStringList statements(const QByteArray &trace)
    {
        QStringList out;
        QHash<QString, QString> prepared;      // PREPARE name AS text, or a Parse of a named statement
        QHash<QString, QString> bound;         // portal -> statement with values, from Bind
        for (const QByteArray &raw : trace.split('\n')) {
            const QList<QByteArray> head = raw.split('\t');
            if (head.size() < 4 || head[0] != "F")
                continue;
            const QByteArray type = head[2];
            Fields f;
            f.line = raw.mid(head[0].size() + head[1].size() + head[2].size() + 3);
            if (type == "Query") {
                const QString sql = QString::fromUtf8(f.string(true)).trimmed();
                static const QRegularExpression prepare(QStringLiteral("^PREPARE\\s+(\\S+)\\s+AS\\s+(.*)$"),
                                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
                static const QRegularExpression execute(QStringLiteral("^EXECUTE\\s+([^\\s(]+)\\s*(?:\\((.*)\\))?$"),
                                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
                static const QRegularExpression deallocate(QStringLiteral("^DEALLOCATE\\s"), QRegularExpression::CaseInsensitiveOption);
                if (const auto m = prepare.match(sql); m.hasMatch()) {
                    prepared[m.captured(1)] = m.captured(2);
                } else if (const auto m = execute.match(sql); m.hasMatch() && prepared.contains(m.captured(1))) {
                    out << substitute(prepared[m.captured(1)], executeValues(m.captured(2)));
                } else if (!deallocate.match(sql).hasMatch()) {
                    out << sql;
                }
            } else if (type == "Parse") {
                // "name" "text" then the parameter types as numbers: the text runs to the last quote.
                const QString name = QString::fromUtf8(f.string(false));
                prepared[name] = QString::fromUtf8(f.string(true));
            } else if (type == "Bind") {
                const QString portal = QString::fromUtf8(f.string(false));
                const QString statement = QString::fromUtf8(f.string(false));
                const long formats = f.number();
                for (long i = 0; i < formats; ++i)
                    f.number();
                const long count = f.number();
                QStringList values;
                for (long i = 0; i < count; ++i) {
                    const long length = f.number();
                    values << (length < 0 ? literal({}, true) : literal(f.bytes(length), false));
                }
                bound[portal] = substitute(prepared.value(statement), values);
            } else if (type == "Execute") {
                const QString portal = QString::fromUtf8(f.string(false));
                static const QRegularExpression deallocate(QStringLiteral("^DEALLOCATE\\s"), QRegularExpression::CaseInsensitiveOption);
                if (bound.contains(portal))
                    if (const QString sql = bound.take(portal); !deallocate.match(sql).hasMatch())
                        out << sql;
            }
        }
        return out;
    }
};
