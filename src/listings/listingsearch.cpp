#include "listings/listingsearch.h"

#include "common/dataerror.h"
#include "common/integers.h"
#include "common/textforms.h"
#include "data/dataset.h"

namespace listings {

bool SearchCondition::isSet() const
{
    return !text.trimmed().isEmpty() && text != anyText;
}

namespace {

int decimalDigit(QChar c)
{
    return c.category() == QChar::Number_DecimalDigit ? c.digitValue() : -1;
}

} // namespace

Layout parseLayout(const QString &text)
{
    const QString t = text.trimmed();
    const int rooms = t.size() == 4 ? decimalDigit(t.at(0)) : -1;
    const int halls = t.size() == 4 ? decimalDigit(t.at(2)) : -1;
    if (rooms < 0 || halls < 0 || t.at(1) != QStringLiteral("室").at(0) || t.at(3) != QStringLiteral("厅").at(0))
        throw common::DataError(QStringLiteral("“%1”不是有效的房型，应为“3室2厅”这样的形式").arg(text));
    return {rooms, halls};
}

SearchStatement buildSearch(const ListingSearch &search)
{
    SearchStatement s;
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
    return s;
}

void runSearch(data::DataSet *query, const ListingSearch &search)
{
    const SearchStatement s = buildSearch(search);
    query->close();
    query->setSql(s.sql);
    for (const SearchStatement::Parameter &p : s.parameters) {
        if (p.value.typeId() == QMetaType::Int)
            query->bindInteger(p.name, p.value.toInt());
        else
            query->bindText(p.name, p.value.toString());
    }
    query->open();
}

} // namespace listings
