#pragma once
// Operations on an article library (`cs` or `zc`): what the boxes show of an article, storing the
// boxes as a new or changed article, and the three lookups of the search row.

#include <QDate>
#include <QString>

namespace data {
class DataSet;
}

namespace articles {

// The date a picker shows for an article without one, and on an empty library: the date value zero.
inline const QDate kNoDate{1899, 12, 30};

// Widest title the library keeps, in GB18030 bytes, as the catalogue gives the width of its 标题
// column; a longer one is stored cut.
int titleBytes(const data::DataSet &table);

// An article as the panel's boxes show it; content lines are separated by "\n".
struct Article {
    QString number;
    QString title;
    QString content;
    QDate date;
    bool operator==(const Article &) const = default;
};

// Stored content separates lines by CR LF; the content box by "\n".
QString toStored(const QString &shownContent);
QString toShown(const QString &storedContent);

// The current article of the table; an empty or closed table gives empty texts and kNoDate.
Article currentArticle(const data::DataSet &table);

// Writes title (cut to titleBytes), content and date into the row being edited or appended.
void writeArticle(data::DataSet &table, const Article &article);

// Appends the article, then reopens the table on the new article (its last row). Views are
// suspended meanwhile. A failed write or post stores nothing and leaves the table where it was.
void addArticle(data::DataSet &table, const Article &article);

// Writes the article into the article of its number, the one the number box shows (with no number,
// on an empty library, a new row), then reopens the table on that article. The row is written only
// while it is still the version the boxes were loaded at (`loadedVersion`, DataSet::rowVersion();
// 0: as read now); otherwise ConflictError (also when no article has that number now), and the
// table is left where it was.
void modifyArticle(data::DataSet &table, const Article &article, qint64 loadedVersion = 0);

enum class SearchItem { None = -1, Number = 0, Title = 1, Date = 2 };

// What a search reports: found, or the message to show (none for a title search).
struct SearchResult {
    bool found = false;
    QString message;
};

// By number: exact key (a text that is no whole number is a DataError); by title: the first title
// equal to or after the text in title order, the last when all sort before it; by date: the first
// article of that day. A found article becomes current; otherwise the current one stays.
SearchResult findArticle(data::DataSet &table, SearchItem item, const QString &text, const QDate &date);

} // namespace articles
