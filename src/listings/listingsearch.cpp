#include "listings/listingsearch.h"

#include "common/dataerror.h"
#include "common/integers.h"
#include "common/pinyin.h"
#include "common/textforms.h"
#include "data/dataset.h"
#include "data/querytext.h"
#include "data/schema.h"
#include "data/workerconnection.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>

namespace listings {

bool SearchCondition::isSet() const
{
    // Trimming applies to the emptiness test alone: a text of blanks counts as not set, but
    // anyText is recognised only when it matches exactly.
    return !text.trimmed().isEmpty() && text != anyText;
}

namespace {

int decimalDigit(QChar c)
{
    // The category test keeps out characters such as a superscript two, which may have a digit
    // value but are no decimal digits. Full-width digits pass, with their value.
    return c.category() == QChar::Number_DecimalDigit ? c.digitValue() : -1;
}

} // namespace

Layout parseLayout(const QString &text)
{
    const QString t = text.trimmed();
    // Exactly four characters are accepted after trimming: “3室2厅” gives 3 and 2, while “10室2厅” has
    // five and is refused. For another length both numbers become -1, so the test below fails
    // before it reads positions 1 and 3.
    const int rooms = t.size() == 4 ? decimalDigit(t.at(0)) : -1;
    const int halls = t.size() == 4 ? decimalDigit(t.at(2)) : -1;
    if (rooms < 0 || halls < 0 || t.at(1) != QStringLiteral("室").at(0) || t.at(3) != QStringLiteral("厅").at(0))
        throw common::DataError(QStringLiteral("“%1”不是有效的房型，应为“3室2厅”这样的形式").arg(text));
    return {rooms, halls};
}

namespace {

bool mayRead(data::rights::Role role, const QString &column)
{
    return data::rights::mayRead(role, data::schema::table(QStringLiteral("house")).name, column);
}

} // namespace

SearchStatement wordCondition(const QString &typed, int index, data::rights::Role role)
{
    const QString word = common::pinyin::typedSimplified(typed); // 和平裏 finds 和平里
    const data::Dialect dialect = data::Dialect::ofAlias();
    const data::schema::Table &house = data::schema::table(QStringLiteral("house"));
    const data::schema::TextIndex &text = house.textIndexes.first();
    const QString prefix = QStringLiteral("w%1").arg(index);
    // The word in any of the columns the role may read.
    SearchStatement columns;
    QStringList any;
    int n = 0;
    for (const QString &column : text.columns) {
        const QString name = prefix + QStringLiteral("t%1").arg(++n);
        if (!mayRead(role, column))
            continue;
        any << dialect.contains(column, name);
        columns.parameters << SearchStatement::Parameter{name, data::Dialect::containsPattern(word)};
    }
    columns.sql = any.join(QStringLiteral(" or "));
    // Latin letters are also pinyin: the listings with a word whose whole pinyin or initials
    // begin with them (each form stands after a blank, see the catalogue; the forms and the key
    // are in small letters); the key holds only letters and digits, no wildcard. The forms are
    // those of all their columns together: a role that may not read one of them does not search
    // them.
    bool pinyinReadable = true;
    for (const data::schema::Derived &d : house.derived)
        if (d.name == text.forms)
            for (const QString &column : d.sources)
                pinyinReadable = pinyinReadable && mayRead(role, column);
    const QString key = pinyinReadable ? common::pinyin::typedKey(word) : QString();
    SearchStatement s;
    // A word shorter than the text index takes is looked for in every row the other conditions
    // leave (beside a longer word, in the few rows that its index finds).
    if (!data::Dialect::textIndexFinds(word)) {
        s = columns;
        if (!key.isEmpty()) {
            s.sql += QStringLiteral(" or ") + dialect.contains(text.forms, prefix + QStringLiteral("py"));
            s.parameters << SearchStatement::Parameter{prefix + QStringLiteral("py"), data::Dialect::containsPattern(QLatin1Char(' ') + key)};
        }
        s.sql = QStringLiteral("(%1)").arg(s.sql);
        return s;
    }
    // Otherwise the rows the index finds, tested again where it may find more (another letter
    // case, a column the role may not read), and those whose forms begin with the key.
    s.parameters << SearchStatement::Parameter{prefix + QStringLiteral("ix"), dialect.textIndexWord(word)};
    QString recheck;
    if (any.size() < text.columns.size() || !dialect.textIndexExact(word)) {
        recheck = columns.sql;
        s.parameters += columns.parameters;
    }
    if (!key.isEmpty())
        s.parameters << SearchStatement::Parameter{prefix + QStringLiteral("ixpy"), dialect.textIndexForms(key)};
    s.sql = dialect.textIndexCondition(house, text, prefix + QStringLiteral("ix"), recheck, key.isEmpty() ? QString() : prefix + QStringLiteral("ixpy"));
    s.sql = QStringLiteral("(%1)").arg(s.sql);
    return s;
}

QStringList typedWords(const QString &typed)
{
    QStringList words;
    QString word;
    for (const QChar c : typed) {
        if (!c.isSpace()) {
            word += c;
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

SearchStatement textCondition(const QString &typed, data::rights::Role role)
{
    SearchStatement s;
    const QStringList words = typedWords(typed);
    if (words.isEmpty())
        return s;
    QStringList all;
    int index = 0;
    for (const QString &word : words) {
        const SearchStatement w = wordCondition(word, ++index, role);
        all << w.sql;
        s.parameters += w.parameters;
    }
    s.sql = QStringLiteral("(%1)").arg(all.join(QStringLiteral(" and ")));
    // Pinyin typed in syllables ("chong qing", "He Ping") is also the one word they spell.
    if (const QString key = common::pinyin::typedKey(typed); words.size() > 1 && !key.isEmpty()) {
        const SearchStatement w = wordCondition(key, ++index, role);
        s.sql = QStringLiteral("(%1 or %2)").arg(s.sql, w.sql);
        s.parameters += w.parameters;
    }
    return s;
}

// Gives the lowest matching key, or the lowest above `after`. With matches 12 and 40, passing 12
// gives 40 and passing 40 gives nothing; it does not wrap round, so the caller starts again
// without `after`.
std::optional<qint64> locateListing(const QString &connection, const QString &text, std::optional<qint64> after)
{
    SearchStatement s = textCondition(text);
    if (s.sql.isEmpty())
        return std::nullopt;
    const QString key = data::schema::kListingKey;
    QString sql = QStringLiteral("select %1 from house where %2").arg(key, s.sql);
    if (after) {
        sql += QStringLiteral(" and %1 > :after").arg(key);
        s.parameters << SearchStatement::Parameter{QStringLiteral("after"), *after};
    }
    const data::QueryText query(sql + QStringLiteral(" order by %1 limit 1").arg(key));
    QVariantList values;
    // The positional form takes its values in the order the parameters occur in the SQL, so they
    // are collected by name per occurrence. A name missing from the parameters would add no value
    // and shift those after it.
    for (int occurrence : query.occurrences()) {
        const QString &name = query.parameterNames().at(occurrence);
        for (const SearchStatement::Parameter &p : s.parameters)
            if (p.name == name)
                values << p.value;
    }
    data::db::Rows found = data::db::execute(data::db::connect(connection), query.positional(), values);
    if (!found.next())
        return std::nullopt;
    return found.value(0).toLongLong();
}

namespace {

// The conditions of a search, after the WHERE of its statement. `inKeyOrder`: written so that the
// engine reads the rows in the order of their key rather than through the trade type's indexes
// (whose hits it would have to sort first), so that a page of a long result in key order is read
// as far as that page and no further.
SearchStatement searchCondition(const ListingSearch &search, bool inKeyOrder = false)
{
    SearchStatement s;
    const QString trade = inKeyOrder ? QStringLiteral("交易类型||''=:y") : QStringLiteral("交易类型=:y");
    s.sql = trade + (search.shared ? QStringLiteral(" and 数据性质=:z") : QStringLiteral(" and 数据性质<>:z"));
    s.parameters << SearchStatement::Parameter{QStringLiteral("y"), search.tradeType}
                 << SearchStatement::Parameter{QStringLiteral("z"), QStringLiteral("2")};
    if (search.use.isSet()) {
        s.sql += QStringLiteral(" and 房屋用途=:a");
        s.parameters << SearchStatement::Parameter{QStringLiteral("a"), search.use.text};
    }
    if (search.storey.isSet()) {
        // The column holds whole numbers: another text would find nothing on one engine and be a
        // raw database error on the other.
        const auto storey = common::text::toInteger(search.storey.text.trimmed());
        if (!storey || !common::kSmallIntRange.holds(*storey))
            throw common::DataError(QStringLiteral("“%1”不是有效的层次，应为“5”这样的整数").arg(common::text::forMessage(search.storey.text)));
        s.sql += QStringLiteral(" and 层次=:b");
        s.parameters << SearchStatement::Parameter{QStringLiteral("b"), search.storey.text};
    }
    if (search.layout.isSet()) {
        const Layout layout = parseLayout(search.layout.text);
        s.sql += QStringLiteral(" and 房型室=:c1 and 房型厅=:c2");
        s.parameters << SearchStatement::Parameter{QStringLiteral("c1"), layout.rooms}
                     << SearchStatement::Parameter{QStringLiteral("c2"), layout.halls};
    }
    if (search.kind.isSet()) {
        s.sql += QStringLiteral(" and 房屋类型=:d");
        s.parameters << SearchStatement::Parameter{QStringLiteral("d"), search.kind.text};
    }
    const QString price = search.tradeType == QStringLiteral("租赁") ? QStringLiteral("月租金") : QStringLiteral("销售价");
    const struct {
        const QString &text;
        QString column, op, name, what;
    } ends[] = {{search.priceFrom, price, QStringLiteral(">="), QStringLiteral("p1"), QStringLiteral("价格")},
                {search.priceTo, price, QStringLiteral("<="), QStringLiteral("p2"), QStringLiteral("价格")},
                {search.areaFrom, QStringLiteral("建筑面积"), QStringLiteral(">="), QStringLiteral("m1"), QStringLiteral("面积")},
                {search.areaTo, QStringLiteral("建筑面积"), QStringLiteral("<="), QStringLiteral("m2"), QStringLiteral("面积")}};
    for (const auto &end : ends) {
        const QString t = end.text.trimmed();
        if (t.isEmpty())
            continue;
        const std::optional<double> value = common::text::toFloat(t);
        if (!value)
            throw common::DataError(QStringLiteral("“%1”不是有效的%2，应为“85.5”这样的数").arg(common::text::forMessage(end.text), end.what));
        s.sql += QStringLiteral(" and %1%2:%3").arg(end.column, end.op, end.name);
        s.parameters << SearchStatement::Parameter{end.name, *value};
    }
    if (const SearchStatement text = textCondition(search.text, search.role); !text.sql.isEmpty()) {
        s.sql += QStringLiteral(" and ") + text.sql;
        s.parameters += text.parameters;
    }
    return s;
}

// The listings' columns the role may read, for a select list.
QString shownColumns(data::rights::Role role)
{
    return data::rights::selectList(role, data::schema::table(QStringLiteral("house")));
}


} // namespace

void bindParameters(data::DataSet *query, const QList<SearchStatement::Parameter> &parameters)
{
    for (const SearchStatement::Parameter &p : parameters) {
        if (p.value.typeId() == QMetaType::Int)
            query->bindInteger(p.name, p.value.toInt());
        else if (p.value.typeId() == QMetaType::LongLong)
            query->bindInteger(p.name, p.value.toLongLong());
        else if (p.value.typeId() == QMetaType::Double)
            query->bindNumber(p.name, p.value.toDouble());
        else
            query->bindText(p.name, p.value.toString());
    }
}

SearchStatement buildSearch(const ListingSearch &search)
{
    SearchStatement s = searchCondition(search);
    s.sql = QStringLiteral("select %1 from house where ").arg(shownColumns(search.role)) + s.sql;
    return s;
}

void runSearch(data::DataSet *query, const ListingSearch &search)
{
    const SearchStatement s = buildSearch(search);
    query->close();
    query->setSql(s.sql);
    bindParameters(query, s.parameters);
    query->open();
}

void showHits(data::DataSet *query, const SearchHits &hits)
{
    if (!hits.listed) {
        SearchStatement s = searchCondition(hits.search, true);
        s.sql = QStringLiteral("select %1 from house where %2").arg(shownColumns(hits.search.role), s.sql);
        query->close();
        query->setSql(s.sql);
        bindParameters(query, s.parameters);
        query->setCountHint(hits.count);
        query->open();
        return;
    }
    // A short result by its keys: each page the views read comes from the key's index.
    QStringList names;
    QList<SearchStatement::Parameter> keys;
    for (qsizetype i = 0; i < hits.keys.size(); ++i) {
        names << QStringLiteral(":k%1").arg(i);
        keys << SearchStatement::Parameter{QStringLiteral("k%1").arg(i), hits.keys[i]};
    }
    const QString where = names.isEmpty() ? QStringLiteral("1 = 0")
                                          : QStringLiteral("%1 in (%2)").arg(data::schema::kListingKey, names.join(QStringLiteral(", ")));
    query->close();
    query->setSql(QStringLiteral("select %1 from house where %2").arg(shownColumns(hits.search.role), where));
    bindParameters(query, keys);
    query->open();
}

// --- the runner ---------------------------------------------------------------------------------

struct SearchRunner::Worker {
    quint64 serial = 0;
    std::thread thread;
    std::mutex mutex;
    std::atomic<bool> stopped{false};
    data::WorkerConnection *connection = nullptr; // while it reads, under `mutex`

    void stop()
    {
        stopped = true;
        const std::lock_guard<std::mutex> hold(mutex);
        if (connection)
            connection->interrupt();
    }
};

SearchRunner::SearchRunner(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<listings::SearchHits>();
}

SearchRunner::~SearchRunner()
{
    for (const std::shared_ptr<Worker> &w : std::as_const(m_workers))
        w->stop();
    for (const std::shared_ptr<Worker> &w : std::as_const(m_workers))
        if (w->thread.joinable())
            w->thread.join();
}

void SearchRunner::stop()
{
    ++m_serial; // whatever is running now is stale
    m_running = false;
    for (const std::shared_ptr<Worker> &w : std::as_const(m_workers))
        w->stop();
}

void SearchRunner::start(const ListingSearch &search)
{
    SearchStatement s = searchCondition(search);
    // In whatever order the engine finds them best: the keys are put in order here.
    s.sql = QStringLiteral("select %1 from house where %2").arg(data::schema::kListingKey, s.sql);
    QHash<QString, QVariant> values;
    for (const SearchStatement::Parameter &p : s.parameters)
        values.insert(p.name, p.value);
    stop();
    auto worker = std::make_shared<Worker>();
    worker->serial = m_serial;
    m_running = true;
    const data::Alias alias = data::Alias::fromEnvironment();
    Worker *w = worker.get();
    worker->thread = std::thread([this, w, alias, sql = s.sql, values, search] {
        SearchHits hits;
        hits.search = search;
        hits.listed = true;
        QString error;
        try {
            data::WorkerConnection connection(alias);
            {
                const std::lock_guard<std::mutex> hold(w->mutex);
                w->connection = &connection;
                if (w->stopped)
                    connection.interrupt();
            }
            // Let go of before the connection closes.
            struct Release {
                Worker *w;
                ~Release()
                {
                    const std::lock_guard<std::mutex> hold(w->mutex);
                    w->connection = nullptr;
                }
            } release{w};
            // One pass over the hits: their count, and the keys of a short result.
            connection.forEachKey(sql, values, [&hits](qint64 key) {
                hits.keys << key;
                return true;
            });
            hits.count = int(std::min<qsizetype>(hits.keys.size(), std::numeric_limits<int>::max()));
            hits.listed = hits.keys.size() <= kListedHits;
            if (hits.listed)
                std::sort(hits.keys.begin(), hits.keys.end());
            else
                hits.keys = {};
        } catch (const common::DataError &e) {
            error = e.message();
        } catch (const std::exception &) {
            error = QStringLiteral("查询没有完成：内存不足或系统出错，请换个条件再试。");
        }
        // The runner outlives its threads (its destructor waits for them); a result still on its
        // way when it goes is dropped with it.
        QMetaObject::invokeMethod(this, [this, serial = w->serial, hits, error] { finish(serial, hits, error); }, Qt::QueuedConnection);
    });
    m_workers << worker;
}

void SearchRunner::finish(quint64 serial, const SearchHits &hits, const QString &error)
{
    for (qsizetype i = 0; i < m_workers.size(); ++i) {
        if (m_workers[i]->serial != serial)
            continue;
        if (m_workers[i]->thread.joinable())
            m_workers[i]->thread.join(); // it has nothing left to do but end
        m_workers.removeAt(i);
        break;
    }
    if (serial != m_serial)
        return; // a newer search was started, or this one stopped: its outcome is not wanted
    m_running = false;
    if (error.isEmpty())
        Q_EMIT found(hits);
    else
        Q_EMIT failed(error);
}

} // namespace listings
