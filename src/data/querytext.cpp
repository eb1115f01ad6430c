#include "data/querytext.h"

#include <QRegularExpression>

namespace data {

namespace {

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

QueryText::QueryText(const QString &sql)
    : m_sql(sql)
{
    static const QRegularExpression orderBy(QStringLiteral("order\\s+by\\b"), QRegularExpression::CaseInsensitiveOption);

    // `out` becomes the positional statement; `masked` is the same text, of the same length, with
    // the insides of quoted strings blanked, for finding the clauses. The final ORDER BY is the last
    // one outside parentheses (those inside belong to a subquery or a window).
    QString out;
    QString masked;
    out.reserve(sql.size());
    masked.reserve(sql.size());
    int depth = 0;
    qsizetype orderAt = -1; // in `out`: where the final ORDER BY begins, its terms, and the commas
    qsizetype termsAt = -1; // between them
    QList<qsizetype> commas;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // A doubled quote inside is read as the end of one quoted part and the start of the next.
            const qsizetype close = sql.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? n : close + 1;
            const QString part = sql.mid(i, end - i);
            out += part;
            if (c == u'"') {
                masked += part;
            } else {
                QString blank(part.size(), u'_');
                blank[0] = c;
                if (close >= 0)
                    blank[blank.size() - 1] = c;
                masked += blank;
            }
            i = end - 1;
            continue;
        }
        if ((c == u'-' || c == u'/') && i + 1 < n && sql.at(i + 1) == (c == u'-' ? u'-' : u'*')) {
            // A comment: to the end of its line (which stays), or to its closing "*/".
            qsizetype end = c == u'-' ? sql.indexOf(u'\n', i + 2) : sql.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? n : (c == u'-' ? end : end + 2);
            out += u' ';
            masked += u' ';
            i = end - 1;
            continue;
        }
        if (c == u':' && i + 1 < n && isIdentChar(sql.at(i + 1)) && (i == 0 || sql.at(i - 1) != u':')) {
            qsizetype j = i + 1;
            while (j < n && isIdentChar(sql.at(j)))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            int index = int(m_names.indexOf(name));
            if (index < 0) {
                index = int(m_names.size());
                m_names << name;
            }
            m_occurrences << index;
            out += u'?';
            masked += u'?';
            i = j - 1;
            continue;
        }
        if (c == u':' && i + 1 < n && sql.at(i + 1) == u':') {
            out += QStringLiteral("::");
            masked += QStringLiteral("::");
            ++i;
            continue;
        }
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u',' && depth == 0 && termsAt >= 0) {
            commas << out.size();
        } else if (depth == 0 && (c == u'o' || c == u'O') && (out.isEmpty() || !isIdentChar(out.back()))) {
            const auto m = orderBy.match(sql, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                orderAt = out.size();
                out += m.captured();
                masked += m.captured();
                termsAt = out.size();
                commas.clear();
                i = m.capturedEnd() - 1;
                continue;
            }
        }
        out += c;
        masked += c;
    }
    // A statement may end with ';'; the data layer appends its own clauses.
    while (!out.isEmpty() && (out.back().isSpace() || out.back() == u';'))
        out.chop(1);
    masked.truncate(out.size());
    m_positional = out;

    m_unordered = out;
    if (orderAt >= 0) {
        m_unordered = out.left(orderAt);
        while (!m_unordered.isEmpty() && m_unordered.back().isSpace())
            m_unordered.chop(1);
        static const QRegularExpression direction(QStringLiteral("\\s+(asc|desc)$"), QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression nulls(QStringLiteral("\\bnulls\\s+(first|last)$"), QRegularExpression::CaseInsensitiveOption);
        commas << out.size();
        for (qsizetype start = termsAt; const qsizetype end : commas) {
            const QString term = out.mid(start, end - start).trimmed();
            start = end + 1;
            OrderTerm t;
            t.expression = term;
            if (nulls.match(term).hasMatch()) {
                t.asWritten = true;
            } else if (const auto dir = direction.match(term); dir.hasMatch()) {
                t.expression = term.left(dir.capturedStart());
                t.descending = dir.captured(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
            }
            m_terms << t;
        }
    }

    // The table the statement reads, for the column types of its result.
    static const QRegularExpression from(QStringLiteral("\\bfrom\\s+\"?([^\\s\"(),;]+)"), QRegularExpression::CaseInsensitiveOption);
    const auto m = from.match(masked);
    m_table = m.hasMatch() ? schema::findTable(m.captured(1)) : nullptr;

    // Others (joins, groups, a limit of their own) are read as they stand.
    static const QRegularExpression other(QStringLiteral("\\b(join|group\\s+by|having|union|intersect|except|limit|offset|distinct)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    // One table alone: its name is followed by the WHERE, the ORDER BY or the end.
    static const QRegularExpression alone(QStringLiteral("\"?\\s*(where\\b|order\\s+by\\b|$)"), QRegularExpression::CaseInsensitiveOption);
    if (m_table) {
        const auto single = alone.match(masked, m.capturedEnd(1), QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        m_keyOrder = single.hasMatch() && !other.match(masked).hasMatch();
    }
}

QString QueryText::keyOrdered(const Dialect &dialect, const QString &key) const
{
    if (!m_keyOrder)
        return m_positional;
    QStringList terms;
    for (const OrderTerm &t : m_terms)
        terms << (t.asWritten ? t.expression : dialect.orderTerm(t.expression, t.descending));
    terms << key;
    return m_unordered + QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

} // namespace data
