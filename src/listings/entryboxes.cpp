/*
 * Builds the table that describes the entry panel's boxes and hands out read-only access to it.
 * build() lists the data boxes by hand, then appends a check box for each equipment column and one
 * for column 41. entryBoxes() keeps the single result, and entryBox() searches it by column.
 * EntryPanel goes through the same rows to create, place, read and fill its widgets, so the order
 * here is also its tab order.
 */
#include "listings/entryboxes.h"

#include "listings/listingitems.h"

namespace listings {

using namespace Qt::Literals::StringLiterals;

namespace {

// A row that stops early takes the defaults of EntryBox: span 1 and the label in front. ainput3,
// at row 5, cell 2, span 7, has its label in grid column 2 and its box over columns 3 to 9. The
// three room counts share row 2, cell 4, and line up there in table order.
QList<EntryBox> build()
{
    using K = BoxKind;
    using F = BoxKeys;
    // object name, column, label, kind, items, initial text, byte limit, keys, row, cell, span, label after
    QList<EntryBox> boxes = {
        {u"ainput9"_s, 9, u"交易类型："_s, K::Combo, {u"买卖"_s, u"租赁"_s}, u"买卖"_s, 0, F::Any, 1, 0},
        {u"ainput10"_s, 10, u"房屋用途："_s, K::Combo, useItems(), u"居住用房"_s, 0, F::Any, 1, 2},
        {u"ainput11"_s, 11, u"房屋类型："_s, K::Combo, kindItems(), u"新房"_s, 0, F::Any, 1, 4},
        {u"ainput12"_s, 12, u"房屋性质："_s, K::Combo, {u"商品房"_s}, u"商品房"_s, 0, F::Any, 1, 6},
        {u"ainput43"_s, 43, u"套      型："_s, K::Combo, {u"大套"_s, u"中套"_s, u"小套"_s}, u"中套"_s, 0, F::Any, 1, 8},
        {u"ainput7"_s, 7, u"层    次："_s, K::Combo, storeyItems(), {}, 0, F::Digits, 2, 0},
        {u"ainput8"_s, 8, u"楼    高："_s, K::Combo, storeyItems(), {}, 0, F::Digits, 2, 2},
        {u"ainput20"_s, 20, u"室"_s, K::Edit, {}, {}, 4, F::Digits, 2, 4, 1, true},
        {u"ainput21"_s, 21, u"厅"_s, K::Edit, {}, {}, 4, F::Digits, 2, 4, 1, true},
        {u"ainput22"_s, 22, u"卫"_s, K::Edit, {}, {}, 4, F::Digits, 2, 4, 1, true},
        {u"ainput25"_s, 25, u"销 售 价："_s, K::Edit, {}, {}, 10, F::Decimal, 2, 6},
        {u"ainput24"_s, 24, u"月  租  金："_s, K::Edit, {}, {}, 10, F::Decimal, 2, 8},
        {u"ainput5"_s, 5, u"建筑面积："_s, K::Edit, {}, {}, 10, F::Decimal, 3, 0},
        {u"ainput6"_s, 6, u"使用面积："_s, K::Edit, {}, {}, 10, F::Decimal, 3, 2},
        {u"ainput44"_s, 44, u"建筑年份："_s, K::Edit, {}, {}, 10, F::Digits, 3, 4},
        {u"ainput19"_s, 19, u"朝    向："_s, K::Combo, {u"南"_s, u"东"_s, u"西"_s, u"北"_s}, u"南"_s, 0, F::Any, 3, 6},
        {u"ainput14"_s, 14, u"联   系 人："_s, K::Edit, {}, {}, 8, F::Any, 3, 8},
        {u"ainput15"_s, 15, u"电    话："_s, K::Edit, {}, {}, 20, F::Any, 4, 0},
        {u"ainput16"_s, 16, u"BP机："_s, K::Edit, {}, {}, 10, F::Any, 4, 2},
        {u"ainput17"_s, 17, u"E-mail："_s, K::Edit, {}, {}, 20, F::Any, 4, 4},
        {u"ainput40"_s, 40, u"登记日期："_s, K::Date, {}, {}, 0, F::Any, 4, 6},
        {u"ainput18"_s, 18, u"提供者账号："_s, K::Edit, {}, {}, 10, F::Any, 4, 8},
        {u"ainput2"_s, 2, u"地    区："_s, K::Edit, {}, {}, 10, F::Any, 5, 0},
        {u"ainput3"_s, 3, u"地    点："_s, K::Edit, {}, {}, 20, F::Any, 5, 2, 7},
        {u"ainput4"_s, 4, u"位    置："_s, K::Edit, {}, {}, 20, F::Any, 6, 0, 3},
        {u"ainput13"_s, 13, u"备    注："_s, K::Edit, {}, {}, 50, F::Any, 6, 4, 5},
        {u"ainput39"_s, 39, u"详    情："_s, K::Edit, {}, {}, 50, F::Any, 7, 0, 6},
    };
    // The equipment flags captioned by their columns (热水器 as the form has always spelt it),
    // then 推荐中介.
    for (const data::schema::Column *c : equipmentColumns()) {
        // Only the caption differs; the object name and column still come from the schema
        // position.
        const QString caption = c->name == u"热水器" ? u"热水气"_s : c->name;
        // Row and cell stay 0, because the panel places check boxes by their order, seven to a
        // row: the eighth starts the second row.
        boxes.append({u"ainput%1"_s.arg(c->position), c->position, flagCaption(c->position, caption), K::Check, {}, {}});
    }
    boxes.append({u"ainput41"_s, 41, flagCaption(41, u"推荐中介"_s), K::Check, {}, {}});
    return boxes;
}

} // namespace

const QList<EntryBox> &entryBoxes()
{
    // Built on the first call and never changed afterwards, so references and pointers to its rows
    // stay valid while the program runs.
    static const QList<EntryBox> boxes = build();
    return boxes;
}

const EntryBox *entryBox(int column)
{
    for (const EntryBox &b : entryBoxes())
        if (b.column == column)
            return &b;
    // Callers must check for null before using the row.
    return nullptr;
}

} // namespace listings
