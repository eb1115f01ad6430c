// Reading rows and running statements, handed to the connection's engine; the ISO dates both
// engines store.

#include "data/session.h"

#include <cstring>

namespace data::db {

// The date that the first ten bytes spell as YYYY-MM-DD in ASCII digits, as both engines send a
// date; an invalid date for anything else or a date that does not exist.
QDate isoDateAt(const char *b, qsizetype n)
{
    if (n < 10 || b[4] != '-' || b[7] != '-')
        return {};
    int parts[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, count[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p)
        for (int k = from[p]; k < from[p] + count[p]; ++k) {
            if (b[k] < '0' || b[k] > '9')
                return {};
            parts[p] = parts[p] * 10 + (b[k] - '0');
        }
    return QDate(parts[0], parts[1], parts[2]);
}

// The date as the engines store it, YYYY-MM-DD, in `out`; false for an invalid date or a year
// outside 1 to 9999, which has no such form.
bool isoDateTo(const QDate &date, char (&out)[10])
{
    const int y = date.year(), m = date.month(), d = date.day();
    if (!date.isValid() || y < 1 || y > 9999)
        return false;
    const char iso[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10), '-',
                          char('0' + m / 10), char('0' + m % 10), '-', char('0' + d / 10), char('0' + d % 10)};
    std::memcpy(out, iso, sizeof iso);
    return true;
}

QString nulTextRefused()
{
    return QStringLiteral("文字中含有 NUL 字符（\\x00），数据库不能存入这样的文字");
}

Rows execute(const Connection &db, const QString &sql, const QVariantList &params)
{
    return sessionOf(db).execute(sql, params);
}

QVector<FetchedRow> fetchRows(const Connection &db, const QString &sql, const QVariantList &params,
                              const QList<schema::Type> &types, bool withId)
{
    QVector<FetchedRow> rows;
    forEachRow(db, sql, params, types, withId, [&rows](FetchedRow &row) {
        rows.append(std::move(row));
        return true;
    });
    return rows;
}

QList<ResultColumn> resultColumns(const Connection &db, const QString &sql, const QVariantList &params)
{
    return sessionOf(db).resultColumns(sql, params);
}

RowBlock fetchBlock(const Connection &db, const QString &sql, const QVariantList &params,
                    const QList<schema::Type> &types, bool withId)
{
    return sessionOf(db).fetchBlock(sql, params, types, withId);
}

void forEachRow(const Connection &db, const QString &sql, const QVariantList &params, const QList<schema::Type> &types,
                bool withId, const std::function<bool(FetchedRow &)> &visit)
{
    sessionOf(db).forEachRow(sql, params, types, withId, visit);
}

void forEachBlock(const Connection &db, const QString &sql, const QVariantList &params, const QList<schema::Type> &types,
                  int rows, const std::function<bool(RowBlock &)> &visit)
{
    sessionOf(db).forEachBlock(sql, params, types, rows, visit);
}

bool copyIn(const Connection &db, const QByteArray &copyStatement, const QByteArray &data, bool inTransaction, QString *refusal)
{
    return sessionOf(db).copyIn(copyStatement, data, inTransaction, refusal);
}

QStringList integrityProblems(const Connection &db)
{
    return sessionOf(db).integrityProblems();
}

} // namespace data::db
