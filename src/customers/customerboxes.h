#pragma once
// The customer panel's boxes as data: one form row per box, in the order Enter visits them. The
// panel is built, filled, read and reset from this table, and the store checks each value by the
// same row (required, items, byte limit, kind of number). No widgets here.

#include "ui/formrows.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace customers {

using BoxKind = ui::BoxKind; // Choice, Combo, Edit and Date here
using BoxKeys = ui::BoxKeys;

// A row's box is cinput + the column's position in `customer`, limited to the column's width,
// and named for assistive tools by the column. A combo box without items of its own (房屋用途)
// takes the listing's uses, handed to the panel.
struct CustomerBox : ui::FormRow {
    QString column; // the `customer` column it edits
    bool required = false;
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
