#include "listings/listingitems.h"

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

} // namespace listings
