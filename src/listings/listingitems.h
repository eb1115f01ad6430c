#pragma once
// The item lists that several listing panels offer, and the equipment flags, each defined once.

#include "data/schema.h"

#include <QList>
#include <QStringList>

namespace listings {

// 房屋用途: "居住用房", "办公用房", "营业用房".
QStringList useItems();
// 层次 and 楼高: "1" to "7".
QStringList storeyItems();
// 房屋类型: "新房", "二手房".
QStringList kindItems();

// The equipment flags of a listing, 水 to 家具: the catalogue's boolean listing columns but
// 推荐中介, in column order.
const QList<const data::schema::Column *> &equipmentColumns();

// The position of a listing column by name, from the catalogue; 0 when there is none.
int listingColumn(const QString &name);
// The name of the listing column at a position (1 = 中介编号), from the catalogue.
QString listingColumnName(int column);
// A flag's check box caption with the access key the flag has on every panel: "煤气(&Q)".
QString flagCaption(int column, const QString &caption);

} // namespace listings
