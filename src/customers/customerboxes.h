#pragma once
// The customer panel's boxes as data: one row per box, in the order Enter visits them. The panel
// is built, filled, read and reset from this table, and the store checks each value by the same
// row (required, items, byte limit, kind of number). No widgets here.

#include <QList>
#include <QString>
#include <QStringList>

namespace customers {

enum class BoxKind {
    Choice, // combo box of fixed items
    Combo,  // editable combo box: an item or any text
    Edit,   // line edit
    Date,   // date picker
};

enum class BoxKeys { Any, Digits, Decimal };

struct CustomerBox {
    QString objectName; // cinput + the column's position in `customer`
    QString column;     // the `customer` column it edits
    QString label;
    BoxKind kind = BoxKind::Edit;
    QStringList items;  // a combo box's items; the listing's uses are handed to the panel
    QString initial;    // the text a reset puts back
    int maxBytes = 0;   // GBK bytes an edit takes; the catalogue's width
    BoxKeys keys = BoxKeys::Any;
    bool required = false;
    // Place in the form's grid: the label at (row, cell), the box beside it over `span` cells.
    int row = 0, cell = 0, span = 1;
};

// The states of a customer: 有效 (still looking), 已成交, 已撤销.
inline const QString kActive = QStringLiteral("有效");
QStringList stateItems();
// 买卖, 租赁.
QStringList tradeItems();

// All boxes of the customer panel, in Enter order.
const QList<CustomerBox> &customerBoxes();
// The box of a `customer` column; null for 编号, which the table gives.
const CustomerBox *customerBox(const QString &column);

} // namespace customers
