/*
 * Turns the search panel's texts into SQL with named parameters and runs it on a data set, or
 * finds the next single listing that holds a text. Typed values travel as parameters and not
 * inside the SQL, so each added condition comes with its own parameter names. textCondition is
 * shared by both paths: buildSearch adds it to the other conditions for runSearch, while
 * locateListing runs it directly on a connection. Input that can't be read as a layout, storey or
 * number raises a DataError before the data set is touched.
 */
#include "listings/listingsearch.h"

#include "common/dataerror.h"
#include "common/integers.h"
#include "common/pinyin.h"
#include "common/textforms.h"
#include "data/dataset.h"
#include "data/querytext.h"
#include "data/schema.h"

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

// Blank text gives a statement with empty SQL, which callers must check before joining it to other
// conditions.
SearchStatement textCondition(const QString &typed)
{
    SearchStatement s;
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return s;
    // The text as it stands: its wildcards and the escape character are escaped.
    QString pattern = text;
    // The backslash has to be doubled first; done later, it would also double those added for the
    // wildcards. Typing 50% gives 50\% here and %50\%% after the next line.
    pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('%'), QStringLiteral("\\%")).replace(QLatin1Char('_'), QStringLiteral("\\_"));
    pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
    QStringList any;
    int n = 0;
    for (const char16_t *column : {u"地区", u"地点", u"位置", u"联系人", u"联系电话", u"备注说明"}) {
        // Each column gets its own parameter, t1 to t6, all bound to the same pattern.
        const QString name = QStringLiteral("t%1").arg(++n);
        any << QStringLiteral("%1 like :%2 escape '\\'").arg(QString::fromUtf16(column), name);
        s.parameters << SearchStatement::Parameter{name, pattern};
    }
    // Latin letters are also pinyin: the listings with a word whose whole pinyin or initials
    // begin with them, tested in the same pass over the rows (each form stands after a blank,
    // see the catalogue); the key holds only letters and digits, no wildcard.
    if (const QString key = common::pinyin::typedKey(text); !key.isEmpty()) {
        any << QStringLiteral("%1 like :py").arg(data::schema::kPinyinColumn);
        // The blank before the key ties the match to the start of a form: key “cy” becomes “%
        // cy%”, which finds “ cyq” but not “ acy”.
        s.parameters << SearchStatement::Parameter{QStringLiteral("py"), QStringLiteral("% ") + key + QLatin1Char('%')};
    }
    // The brackets keep the alternatives together: “and” binds tighter than “or”, so a condition
    // added before or after would otherwise apply to just one of them.
    s.sql = QStringLiteral("(%1)").arg(any.join(QStringLiteral(" or ")));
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

// Starts from the two conditions that always apply and appends one for each field that is set.
// Parameter names must stay distinct from each other and from the t1 to t6 and py of
// textCondition, whose parameters are added at the end.
SearchStatement buildSearch(const ListingSearch &search)
{
    SearchStatement s;
    // The two forms exclude each other. A row whose 数据性质 is null appears in neither, as SQL
    // comparisons with null are not true.
    s.sql = search.shared ? QStringLiteral("select * from house where 交易类型=:y and 数据性质=:z")
                          : QStringLiteral("select * from house where 交易类型=:y and 数据性质<>:z");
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
    // The price limits apply to the monthly rent for 租赁 and to the sale price for any other trade
    // type.
    const QString price = search.tradeType == QLatin1String("租赁") ? QStringLiteral("月租金") : QStringLiteral("销售价");
    const struct {
        const QString &text;
        QString column, op, name, what;
    } ends[] = {{search.priceFrom, price, QStringLiteral(">="), QStringLiteral("p1"), QStringLiteral("价格")},
                {search.priceTo, price, QStringLiteral("<="), QStringLiteral("p2"), QStringLiteral("价格")},
                {search.areaFrom, QStringLiteral("建筑面积"), QStringLiteral(">="), QStringLiteral("m1"), QStringLiteral("面积")},
                {search.areaTo, QStringLiteral("建筑面积"), QStringLiteral("<="), QStringLiteral("m2"), QStringLiteral("面积")}};
    // Each limit is optional and inclusive. For 租赁 with “50” as the lower price and a blank upper
    // one, this adds “ and 月租金>=:p1” with 50.0 and nothing for p2. A lower limit above the upper
    // one is no error; it just finds nothing.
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
    if (const SearchStatement text = textCondition(search.text); !text.sql.isEmpty()) {
        s.sql += QStringLiteral(" and ") + text.sql;
        s.parameters += text.parameters;
    }
    return s;
}

void runSearch(data::DataSet *query, const ListingSearch &search)
{
    // Built before the query is closed, so a DataError for bad input leaves the previous result
    // open.
    const SearchStatement s = buildSearch(search);
    query->close();
    query->setSql(s.sql);
    for (const SearchStatement::Parameter &p : s.parameters) {
        // The bind call follows the type buildSearch stored: int for rooms and halls, double for
        // price and area limits, text for the rest. A value of another type, such as a 64-bit
        // integer, would be bound as text.
        if (p.value.typeId() == QMetaType::Int)
            query->bindInteger(p.name, p.value.toInt());
        else if (p.value.typeId() == QMetaType::Double)
            query->bindNumber(p.name, p.value.toDouble());
        else
            query->bindText(p.name, p.value.toString());
    }
    query->open();
}

} // namespace listings
