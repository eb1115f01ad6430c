#include "listings/listingitems.h"

#include <QHash>

namespace listings {

using namespace Qt::Literals::StringLiterals;

QStringList useItems()
{
    return {u"居住用房"_s, u"办公用房"_s, u"营业用房"_s};
}

QStringList storeyItems()
{
    return {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s};
}

QStringList kindItems()
{
    return {u"新房"_s, u"二手房"_s};
}

const QList<const data::schema::Column *> &equipmentColumns()
{
    static const QList<const data::schema::Column *> columns = [] {
        QList<const data::schema::Column *> flags;
        for (const data::schema::Column *c : data::schema::listingFields())
            if (c->type == data::schema::Type::Boolean && c->name != u"推荐中介")
                flags << c;
        return flags;
    }();
    return columns;
}

int listingColumn(const QString &name)
{
    const data::schema::Column *c = data::schema::table(u"house"_s).column(name);
    return c ? c->position : 0;
}

QString listingColumnName(int column)
{
    return data::schema::table(u"house"_s).columns.at(column - 1).name;
}

QString flagCaption(int column, const QString &caption)
{
    // One key a flag, the same on the entry and the search panel; pinyin or English where the
    // letter is free of the window's commands (电话 P for phone, 车库 G for garage).
    static const QHash<QString, QChar> keys = {
        {u"水"_s, u'W'},    {u"电"_s, u'0'},    {u"煤气"_s, u'Q'}, {u"闭路电视"_s, u'V'}, {u"封阳台"_s, u'F'},
        {u"车库"_s, u'G'},  {u"电话"_s, u'P'},  {u"热水器"_s, u'B'}, {u"空调"_s, u'K'},  {u"彩电"_s, u'T'},
        {u"冰箱"_s, u'X'},  {u"洗衣机"_s, u'9'}, {u"家具"_s, u'O'}, {u"推荐中介"_s, u'N'},
    };
    const QChar key = keys.value(listingColumnName(column));
    return key.isNull() ? caption : caption + u"(&"_s + key + u')';
}

} // namespace listings
