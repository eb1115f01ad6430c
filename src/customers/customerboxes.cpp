/*
 * Builds the table of form rows that describes the customer panel: customer() completes a row with
 * what the schema knows of its column, and build() lists the rows. customerBoxes() hands out the
 * one shared list and customerBox() searches it by column name.
 */
#include "customers/customerboxes.h"

#include "customers/matching.h"
#include "data/schema.h"

namespace customers {

using namespace Qt::Literals::StringLiterals;

namespace {

CustomerBox customer(const QString &column, const QString &label, BoxKind kind, const QStringList &items,
                     const QString &initial, BoxKeys keys, bool required, ui::FormPlace place)
{
    // `c` is dereferenced below, so a column named in build() must exist in the schema's
    // `customer` table.
    const data::schema::Column *c = data::schema::table(u"customer"_s).column(column);
    Q_ASSERT(c);
    CustomerBox b;
    b.column = column;
    b.required = required;
    b.objectName = u"cinput%1"_s.arg(c->position);
    b.label = label;
    b.kind = kind;
    b.items = items;
    b.initial = initial;
    // Only text columns take their width as a byte limit; other types get 0.
    b.maxBytes = c->type == data::schema::Type::Text ? c->width : 0;
    b.keys = keys;
    b.place = place;
    b.accessibleName = column; // "到：" says little alone
    return b;
}

// The order here is the Enter order, not the place on screen: 状态 and 登记日期 stand in grid row 0 yet
// are visited last.
QList<CustomerBox> build()
{
    using K = BoxKind;
    using F = BoxKeys;
    // column, label, kind, items, initial text, keys, required, {row, cell, span}
    return {
        customer(u"姓名"_s, u"姓    名："_s, K::Edit, {}, {}, F::Any, true, {1, 0}),
        customer(u"电话"_s, u"电    话："_s, K::Edit, {}, {}, F::Any, true, {1, 2}),
        customer(u"交易类型"_s, u"交易类型："_s, K::Choice, tradeItems(), kSale, F::Any, true, {1, 4}),
        customer(u"房屋用途"_s, u"房屋用途："_s, K::Combo, {}, u"居住用房"_s, F::Any, true, {1, 6}),
        customer(u"地区"_s, u"地    区："_s, K::Edit, {}, {}, F::Any, false, {2, 0}),
        customer(u"地点"_s, u"地    点："_s, K::Edit, {}, {}, F::Any, false, {2, 2, 3}),
        customer(u"房型室"_s, u"至少几室："_s, K::Edit, {}, {}, F::Digits, false, {2, 6}),
        customer(u"面积下限"_s, u"面积从："_s, K::Edit, {}, {}, F::Decimal, false, {3, 0}),
        customer(u"面积上限"_s, u"到："_s, K::Edit, {}, {}, F::Decimal, false, {3, 2}),
        customer(u"价格下限"_s, u"价格从："_s, K::Edit, {}, {}, F::Decimal, false, {3, 4}),
        customer(u"价格上限"_s, u"到："_s, K::Edit, {}, {}, F::Decimal, false, {3, 6}),
        customer(u"层次下限"_s, u"层次从："_s, K::Edit, {}, {}, F::Digits, false, {4, 0}),
        customer(u"层次上限"_s, u"到："_s, K::Edit, {}, {}, F::Digits, false, {4, 2}),
        customer(u"备注"_s, u"备    注："_s, K::Edit, {}, {}, F::Any, false, {4, 4, 3}),
        customer(u"状态"_s, u"状    态："_s, K::Choice, stateItems(), kActive, F::Any, true, {0, 4}),
        customer(u"登记日期"_s, u"登记日期："_s, K::Date, {}, {}, F::Any, true, {0, 6}),
    };
}

} // namespace

QStringList stateItems()
{
    // 有效 stays first: the panel selects the first item when a text is not in a choice box's list.
    return {kActive, u"已成交"_s, u"已撤销"_s};
}

QStringList tradeItems()
{
    return {kSale, kRental};
}

const QList<CustomerBox> &customerBoxes()
{
    // Built at the first call and kept, so the pointers that customerBox returns stay valid.
    static const QList<CustomerBox> boxes = build();
    return boxes;
}

const CustomerBox *customerBox(const QString &column)
{
    for (const CustomerBox &b : customerBoxes())
        if (b.column == column)
            return &b;
    return nullptr;
}

} // namespace customers
