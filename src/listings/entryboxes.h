#pragma once
// The entry panel's boxes as data: one form row per box, in the order Enter visits them, then the
// check boxes (reached by Tab). The panel is built, filled, read and reset from this table, and
// the store operation reads the same table to know which box feeds which column. No widgets here.

#include "ui/formrows.h"

#include <QList>

namespace listings {

using BoxKind = ui::BoxKind; // Combo, Edit, Date and Check here
using BoxKeys = ui::BoxKeys;

struct EntryBox : ui::FormRow {
    int column = 0; // listing column position it edits (2 to 45); the box is ainput + column
};

// All boxes of the entry panel: the data boxes in Enter order, then the check boxes, in two rows
// of seven below the others.
const QList<EntryBox> &entryBoxes();
// The box of a listing column; null where the column has none (中介编号, 房型, 删除日期, 数据性质).
const EntryBox *entryBox(int column);

} // namespace listings
