#pragma once
// The entry panel's boxes as data: one row per box, in the order Enter visits them, then the check
// boxes (no tab stops). The panel is built, filled, read and reset from this table, and the store
// operation reads the same table to know which box feeds which column. No widgets here.

#include <QList>
#include <QString>
#include <QStringList>

namespace listings {

enum class BoxKind {
    Combo, // editable combo box: the operator picks an item or types any text
    Edit,  // line edit
    Date,  // date picker
    Check, // check box of a boolean column
};

enum class BoxKeys { Any, Digits, Decimal };

struct EntryBox {
    QString objectName;   // the system's name: ainput + column
    int column = 0;       // listing column position it edits (2 to 45)
    QString label;        // its label's text; a check box's caption
    BoxKind kind = BoxKind::Edit;
    QStringList items;    // a combo box's items
    QString initial;      // the text a reset puts back (combo boxes; edits are emptied)
    int maxBytes = 0;     // GBK bytes the operator may type into an edit; 0 for no limit
    BoxKeys keys = BoxKeys::Any;
    // Place in the form's grid: the label at (row, cell), the box beside it over `span` cells. Boxes
    // with `labelAfter` share their cell, each followed by its label. Check boxes go in two rows
    // below, in table order.
    int row = 0, cell = 0, span = 1;
    bool labelAfter = false;

    bool holdsText() const { return kind == BoxKind::Combo || kind == BoxKind::Edit; }
    bool takesEnter() const { return kind != BoxKind::Check; }
};

// All boxes of the entry panel: the data boxes in Enter order, then the check boxes.
const QList<EntryBox> &entryBoxes();
// The box of a listing column; null where the column has none (中介编号, 房型, 删除日期, 数据性质).
const EntryBox *entryBox(int column);

} // namespace listings
