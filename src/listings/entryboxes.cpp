/*
 * Describes the boxes of the listing entry form as data: which column each holds, its caption,
 * kind, choices, limits and place. build() assembles the list from fixed entries followed by the
 * check boxes for the equipment flags, entryBoxes() keeps that one list for the whole run, and
 * entryBox() searches it by column. The column number is the key throughout, so a column should
 * appear only once.
 */
#include "listings/entryboxes.h"

#include "listings/listingitems.h"

namespace listings {

using namespace Qt::Literals::StringLiterals;

namespace {

// Derives the object name from the column, so column 9 becomes "ainput9"; renumbering a column
// therefore renames its box. The accessible name stays empty unless the label stands after the
// box.
EntryBox entry(int column, const QString &label, BoxKind kind, const QStringList &items, const QString &initial,
               int maxBytes, BoxKeys keys, ui::FormPlace place)
{
    EntryBox b;
    b.column = column;
    b.objectName = u"ainput%1"_s.arg(column);
    b.label = label;
    b.kind = kind;
    b.items = items;
    b.initial = initial;
    b.maxBytes = maxBytes;
    b.keys = keys;
    b.place = place;
    // A box whose label stands after it (the room counts) is named by the column it holds.
    if (place.labelAfter)
        b.accessibleName = listingColumnName(column);
    return b;
}

// Cells count along a row, and a wide box pushes its neighbour on: in row 6 the box at cell 0
// spans 3 and the next one starts at cell 4. The three room counts share row 2, cell 4. Combo
// boxes, the date and the check boxes pass 0 as byte limit, while each text box has a limit of its
// own.
QList<EntryBox> build()
{
    using K = BoxKind;
    using F = BoxKeys;
    // column, label, kind, items, initial text, byte limit, keys, {row, cell, span, label after}
    QList<EntryBox> boxes = {
        entry(9, u"交易类型："_s, K::Combo, {u"买卖"_s, u"租赁"_s}, u"买卖"_s, 0, F::Any, {1, 0}),
        entry(10, u"房屋用途："_s, K::Combo, useItems(), u"居住用房"_s, 0, F::Any, {1, 2}),
        entry(11, u"房屋类型："_s, K::Combo, kindItems(), u"新房"_s, 0, F::Any, {1, 4}),
        entry(12, u"房屋性质："_s, K::Combo, {u"商品房"_s}, u"商品房"_s, 0, F::Any, {1, 6}),
        entry(43, u"套      型："_s, K::Combo, {u"大套"_s, u"中套"_s, u"小套"_s}, u"中套"_s, 0, F::Any, {1, 8}),
        entry(7, u"层    次："_s, K::Combo, storeyItems(), {}, 0, F::Digits, {2, 0}),
        entry(8, u"楼    高："_s, K::Combo, storeyItems(), {}, 0, F::Digits, {2, 2}),
        entry(20, u"室"_s, K::Edit, {}, {}, 4, F::Digits, {2, 4, 1, true}),
        entry(21, u"厅"_s, K::Edit, {}, {}, 4, F::Digits, {2, 4, 1, true}),
        entry(22, u"卫"_s, K::Edit, {}, {}, 4, F::Digits, {2, 4, 1, true}),
        entry(25, u"销 售 价："_s, K::Edit, {}, {}, 10, F::Decimal, {2, 6}),
        entry(24, u"月  租  金："_s, K::Edit, {}, {}, 10, F::Decimal, {2, 8}),
        entry(5, u"建筑面积："_s, K::Edit, {}, {}, 10, F::Decimal, {3, 0}),
        entry(6, u"使用面积："_s, K::Edit, {}, {}, 10, F::Decimal, {3, 2}),
        entry(44, u"建筑年份："_s, K::Edit, {}, {}, 10, F::Digits, {3, 4}),
        entry(19, u"朝    向："_s, K::Combo, {u"南"_s, u"东"_s, u"西"_s, u"北"_s}, u"南"_s, 0, F::Any, {3, 6}),
        entry(14, u"联   系 人："_s, K::Edit, {}, {}, 8, F::Any, {3, 8}),
        entry(15, u"电    话："_s, K::Edit, {}, {}, 20, F::Any, {4, 0}),
        entry(16, u"BP机："_s, K::Edit, {}, {}, 10, F::Any, {4, 2}),
        entry(17, u"E-mail："_s, K::Edit, {}, {}, 20, F::Any, {4, 4}),
        entry(40, u"登记日期："_s, K::Date, {}, {}, 0, F::Any, {4, 6}),
        entry(18, u"提供者账号："_s, K::Edit, {}, {}, 10, F::Any, {4, 8}),
        entry(2, u"地    区："_s, K::Edit, {}, {}, 10, F::Any, {5, 0}),
        entry(3, u"地    点："_s, K::Edit, {}, {}, 20, F::Any, {5, 2, 7}),
        entry(4, u"位    置："_s, K::Edit, {}, {}, 20, F::Any, {6, 0, 3}),
        entry(13, u"备    注："_s, K::Edit, {}, {}, 50, F::Any, {6, 4, 5}),
        entry(39, u"详    情："_s, K::Edit, {}, {}, 50, F::Any, {7, 0, 6}),
    };
    // The equipment flags captioned by their columns (热水器 as the form has always spelt it),
    // then 推荐中介, in two rows of seven.
    QList<std::pair<int, QString>> flags;
    // Captions come from the schema's column names, so a renamed equipment column changes its
    // caption here too.
    for (const data::schema::Column *c : equipmentColumns())
        flags.append({c->position, c->name == u"热水器" ? u"热水气"_s : c->name});
    flags.append({41, u"推荐中介"_s});
    // Rows count from 0 again, so a check box can have the same row and cell as an entry above,
    // and the place alone does not identify a box. Index 9 gives row 1, cell 2; a fifteenth flag
    // would start a third row.
    for (int i = 0; i < flags.size(); ++i) {
        const auto &[column, caption] = flags[i];
        boxes.append(entry(column, flagCaption(column, caption), K::Check, {}, {}, 0, F::Any, {i / 7, i % 7}));
    }
    return boxes;
}

} // namespace

const QList<EntryBox> &entryBoxes()
{
    // Built on the first call and not changed afterwards, so references to the list and pointers
    // from entryBox() stay valid until the program ends.
    static const QList<EntryBox> boxes = build();
    return boxes;
}

// Returns the first match, or null for a column without a box, so callers must check the result
// before using it.
const EntryBox *entryBox(int column)
{
    for (const EntryBox &b : entryBoxes())
        if (b.column == column)
            return &b;
    return nullptr;
}

} // namespace listings
