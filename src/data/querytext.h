#pragma once
// QueryText: the text of a query as the data layer runs it. Made from the statement as written,
// it holds the statement with its :name parameters turned into the engines' positional '?', the
// parameter names, and what the data layer reads from the text to page the result: the table the
// statement reads, whether it reads that one table as such (and can so be paged in the order of
// its key), and its final ORDER BY.
//
// The text is read as the engines read it: nothing inside a quoted string ('...') or a quoted
// name ("...") is a parameter or a clause, a comment (-- to the end of the line, /* ... */) goes
// as a blank, and "::" (the server's cast) is no parameter.

#include "data/database.h"
#include "data/schema.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace data {

class QueryText {
public:
    QueryText() = default;
    explicit QueryText(const QString &sql);

    const QString &sql() const { return m_sql; } // as given
    bool isEmpty() const { return m_sql.isEmpty(); }

    // The statement with a '?' for each parameter and no final ';', for the data layer to append
    // its own clauses to.
    const QString &positional() const { return m_positional; }
    // In order of first appearance; a name used twice is one parameter.
    const QStringList &parameterNames() const { return m_names; }
    // For each '?' of positional(), in order, the index of its name in parameterNames().
    const QVector<int> &occurrences() const { return m_occurrences; }

    // The table of the catalogue the statement reads from (its first FROM), for the column types
    // of the result; null when it names none.
    const schema::Table *table() const { return m_table; }
    // The statement without its final ORDER BY: what counting its rows needs.
    const QString &unordered() const { return m_unordered; }

    // Whether the statement reads one table of the catalogue as such (no join, group, set
    // operation, distinct or limit of its own), so that its pages are read in a fixed order: its
    // own order, then the table's key.
    bool pagedInKeyOrder() const { return m_keyOrder; }
    struct OrderTerm {
        QString expression; // without its direction
        bool descending = false;
        bool asWritten = false; // says where its nulls go: kept as it stands
    };
    // The terms of the final ORDER BY, in order.
    const QVector<OrderTerm> &orderTerms() const { return m_terms; }
    // The statement in the order its pages are read in: when paged in key order, its own terms
    // with nulls first on both engines, then `key` (the key column, or the engine's row id, as the
    // engine names it); otherwise positional() as it stands.
    QString keyOrdered(const Dialect &dialect, const QString &key) const;

private:
    QString m_sql;
    QString m_positional;
    QStringList m_names;
    QVector<int> m_occurrences;
    const schema::Table *m_table = nullptr;
    QString m_unordered;
    bool m_keyOrder = false;
    QVector<OrderTerm> m_terms;
};

} // namespace data
