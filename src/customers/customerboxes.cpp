/*
 * Describes the customer panel's boxes as rows and hands them out whole or by column. The rows are
 * written by hand, then the byte limits are filled in from the schema of the customer table, so
 * the column names must match the schema's. The list is built at the first request, and the panel
 * and the store then read the same one.
 */
#include "customers/customerboxes.h"

#include "customers/matching.h"
#include "data/schema.h"

namespace customers {

using namespace Qt::Literals::StringLiterals;

namespace {

QList<CustomerBox> build()
{
    using K = BoxKind;
    using F = BoxKeys;
    // object name, column, label, kind, items, initial text, bytes (from the catalogue), keys,
    // required, row, cell, span
    QList<CustomerBox> boxes = {
        {u"cinput3"_s, u"姓名"_s, u"姓    名："_s, K::Edit, {}, {}, 0, F::Any, true, 1, 0},
        {u"cinput4"_s, u"电话"_s, u"电    话："_s, K::Edit, {}, {}, 0, F::Any, true, 1, 2},
        {u"cinput5"_s, u"交易类型"_s, u"交易类型："_s, K::Choice, tradeItems(), kSale, 0, F::Any, true, 1, 4},
        {u"cinput6"_s, u"房屋用途"_s, u"房屋用途："_s, K::Combo, {}, u"居住用房"_s, 0, F::Any, true, 1, 6},
        {u"cinput7"_s, u"地区"_s, u"地    区："_s, K::Edit, {}, {}, 0, F::Any, false, 2, 0},
        {u"cinput8"_s, u"地点"_s, u"地    点："_s, K::Edit, {}, {}, 0, F::Any, false, 2, 2, 3},
        {u"cinput9"_s, u"房型室"_s, u"至少几室："_s, K::Edit, {}, {}, 0, F::Digits, false, 2, 6},
        {u"cinput10"_s, u"面积下限"_s, u"面积从："_s, K::Edit, {}, {}, 0, F::Decimal, false, 3, 0},
        {u"cinput11"_s, u"面积上限"_s, u"到："_s, K::Edit, {}, {}, 0, F::Decimal, false, 3, 2},
        {u"cinput12"_s, u"价格下限"_s, u"价格从："_s, K::Edit, {}, {}, 0, F::Decimal, false, 3, 4},
        {u"cinput13"_s, u"价格上限"_s, u"到："_s, K::Edit, {}, {}, 0, F::Decimal, false, 3, 6},
        {u"cinput14"_s, u"层次下限"_s, u"层次从："_s, K::Edit, {}, {}, 0, F::Digits, false, 4, 0},
        {u"cinput15"_s, u"层次上限"_s, u"到："_s, K::Edit, {}, {}, 0, F::Digits, false, 4, 2},
        {u"cinput16"_s, u"备注"_s, u"备    注："_s, K::Edit, {}, {}, 0, F::Any, false, 4, 4, 3},
        {u"cinput17"_s, u"状态"_s, u"状    态："_s, K::Choice, stateItems(), kActive, 0, F::Any, true, 0, 4},
        {u"cinput2"_s, u"登记日期"_s, u"登记日期："_s, K::Date, {}, {}, 0, F::Any, true, 0, 6},
    };
    // A width is copied for text columns alone. Other rows, and a column name the schema does not
    // know, keep 0, which the store's byte check passes over.
    const data::schema::Table &table = data::schema::table(u"customer"_s);
    for (CustomerBox &b : boxes)
        if (const data::schema::Column *c = table.column(b.column); c && c->type == data::schema::Type::Text)
            b.maxBytes = c->width;
    return boxes;
}

} // namespace

QStringList stateItems()
{
    return {kActive, u"已成交"_s, u"已撤销"_s};
}

QStringList tradeItems()
{
    return {kSale, kRental};
}

const QList<CustomerBox> &customerBoxes()
{
    // A function static: build() runs at the first call, and pointers into the list stay valid
    // until the program ends.
    static const QList<CustomerBox> boxes = build();
    return boxes;
}

// Compares the column names exactly. arrange() places the price unit through the 价格上限 row, so that
// row must stay in the table.
const CustomerBox *customerBox(const QString &column)
{
    for (const CustomerBox &b : customerBoxes())
        if (b.column == column)
            return &b;
    return nullptr;
}

} // namespace customers
