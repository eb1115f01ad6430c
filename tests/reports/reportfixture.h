/*
 * Turns a set of listing values into one posted row of the house table. The struct's defaults
 * describe a complete sale listing, so a test names just the values it cares about, and addListing
 * fills the remaining columns with constants. The order is open, append, set, post; the listing
 * number is read back after the post.
 */
#pragma once
// Listings for the report tests, stored through the data layer.

#include "data/dataset.h"
#include "data/schema.h"

#include <QStringList>
#include <memory>

namespace {

struct ListingValues {
    QString trade = QStringLiteral("买卖");
    QString place = QStringLiteral("花园小区");
    QString remark = QStringLiteral("采光好");
    QString price = QStringLiteral("85.5");
    QString rent = QStringLiteral("1200");
    QString date = QStringLiteral("2004/3/7");
    QString email;
    QStringList flags = {QStringLiteral("水")}; // the equipment that is true
};

// Stores a listing through the data layer; returns its number.
qint64 addListing(const ListingValues &v)
{
    std::unique_ptr<data::DataSet> h(data::DataSet::table(QStringLiteral("house"), QStringLiteral("house")));
    h->open();
    h->append();
    // Each Boolean column gets an explicit true or false; a name in flags that matches no Boolean
    // column has no effect.
    for (const data::schema::Column *c : data::schema::listingFields())
        if (c->type == data::schema::Type::Boolean)
            h->setBool(c->name, v.flags.contains(c->name));
    h->setText("交易类型", v.trade);
    h->setText("地区", QStringLiteral("东城区"));
    h->setText("地点", v.place);
    h->setText("位置", QStringLiteral("3单元"));
    h->setText("建筑面积", QStringLiteral("98.5"));
    h->setText("层次", QStringLiteral("3"));
    h->setText("楼高", QStringLiteral("6"));
    h->setText("房型", QStringLiteral("321"));
    h->setText("销售价", v.price);
    h->setText("月租金", v.rent);
    h->setText("备注说明", v.remark);
    h->setText("登记日期", v.date);
    h->setText("建筑年份", QStringLiteral("1998"));
    h->setText("联系人", QStringLiteral("王先生"));
    // An empty email leaves the column unset instead of storing an empty text.
    if (!v.email.isEmpty())
        h->setText("email", v.email);
    h->post();
    return h->integer("中介编号");
}

} // namespace
