#pragma once
// The listing search: the statement and parameter values for one row of condition boxes, and
// running it on a query, or on a worker thread of its own (SearchRunner). Plain values in, no
// widgets.

#include "data/rights.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>

namespace data {
class DataSet;
}

namespace listings {

// The text of one condition box and its first item, which means "any value".
struct SearchCondition {
    QString text;
    QString anyText;
    // A box on its first item, or one whose text was erased, sets no condition.
    bool isSet() const;
};

struct ListingSearch {
    QString tradeType;      // "买卖" or "租赁"
    bool shared = false;    // false: own listings (DataNature other than "2"); true: shared ones ("2")
    SearchCondition use;    // 房屋用途
    SearchCondition storey; // 层次
    SearchCondition layout; // 房型, "3室2厅"
    SearchCondition kind;   // 房屋类型
    // Ranges, each end optional (empty text): the price of the trade (销售价 in 万元 for a sale,
    // 月租金 in 元 for a rent) and the 建筑面积 in square metres.
    QString priceFrom = {}, priceTo = {}, areaFrom = {}, areaTo = {};
    // Words, each found anywhere in 地区, 地点, 位置, 联系人, 联系电话 or 备注说明, or typed in
    // pinyin (see textCondition).
    QString text = {};
    // Whose search: the result and the text condition leave out what the role may not read.
    data::rights::Role role = data::rights::Role::Administrator;
};

struct SearchStatement {
    struct Parameter {
        QString name;
        QVariant value; // QString binds as text, int as integer
    };
    QString sql;
    QList<Parameter> parameters;
};

// The words of a typed text: the runs between blanks (ASCII blanks, the ideographic space U+3000
// and any other Unicode blank); none for a blank text.
QStringList typedWords(const QString &typed);

// The condition of one word, in parentheses, with its values (w<index>t1 … w<index>t6,
// w<index>py: `index` keeps the names of several words apart). A listing fits when the word
// stands anywhere in 地区, 地点, 位置, 联系人, 联系电话 or 备注说明 (Latin letters without regard
// to case, on both engines) or, when the word is Latin letters (and digits), when a word of 地区,
// 地点, 位置, 联系人 or 备注说明 has a pinyin form that begins with it: "hpl" and "hepingli" find
// "和平里", "cyq" finds "朝阳区", in either case. For a role that may not read some of those
// columns, the word is looked for only in the others, and not in pinyin (whose forms are those of
// all five together).
SearchStatement wordCondition(const QString &word, int index, data::rights::Role role);

// The condition of a typed text: every one of its words fits (wordCondition), in any order and
// each in any column, or, for pinyin typed in syllables ("chong qing"), the word they spell
// together fits; in parentheses, empty for a blank text.
SearchStatement textCondition(const QString &text, data::rights::Role role = data::rights::Role::Administrator);

// The key of the first listing in key order whose text fits textCondition(text), after the
// listing `after` when one is given; nothing when there is none (a blank text fits none).
std::optional<qint64> locateListing(const QString &connection, const QString &text, std::optional<qint64> after = std::nullopt);

// The room and hall counts of a layout text "3室2厅"; DataError for any other form.
struct Layout {
    int rooms = 0;
    int halls = 0;
};
Layout parseLayout(const QString &text);

// The statement and its values; DataError (before anything runs) for a bad layout text, or a
// range end that is no number. It selects the columns the search's role may read.
SearchStatement buildSearch(const ListingSearch &search);

// Binds a statement's values to the query whose statement it is.
void bindParameters(data::DataSet *query, const QList<SearchStatement::Parameter> &parameters);

// Builds the statement, then replaces the query's statement, binds and opens it. A bad layout
// text throws before the query is touched, so its previous result stays.
void runSearch(data::DataSet *query, const ListingSearch &search);

// What a search found, as a worker counted it: the number of listings and, for a result of at
// most kListedHits, their keys in key order.
struct SearchHits {
    ListingSearch search;
    int count = 0;
    bool listed = false;
    QVector<qint64> keys;
};
inline constexpr int kListedHits = 2000;

// Opens the query on the hits: a listed result by its keys, a longer one by the search's
// statement with the count already known, so the query's own open reads no more than a page.
void showHits(data::DataSet *query, const SearchHits &hits);

// Runs searches away from the window's thread: each on a worker thread with a connection of its
// own (data::WorkerConnection), where it cannot freeze typing. The newest search wins: starting
// one stops those still running, and only the newest one's outcome is told, on the thread that
// made the runner. Destroying the runner stops its searches and waits for them to end.
class SearchRunner : public QObject {
    Q_OBJECT
public:
    explicit SearchRunner(QObject *parent = nullptr);
    ~SearchRunner() override;

    // Starts the search; DataError (before anything runs) when its statement cannot be built.
    void start(const ListingSearch &search);
    // Stops the search running, whose outcome is then never told.
    void stop();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    void found(const listings::SearchHits &hits);
    void failed(const QString &message);

private:
    struct Worker;
    void finish(quint64 serial, const SearchHits &hits, const QString &error);
    quint64 m_serial = 0;
    bool m_running = false;
    QList<std::shared_ptr<Worker>> m_workers;
};

} // namespace listings
