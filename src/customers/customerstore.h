#pragma once
// Storing customers: what the panel's boxes hold, checked value by value, written as a new or a
// changed customer, and deleting one. Plain values in, no widgets.

#include <QHash>
#include <QString>
#include <QVariant>

namespace data {
class DataSet;
}

namespace customers {

// The boxes' texts by `customer` column name (登记日期 as a short date, yyyy/M/d).
using CustomerTexts = QHash<QString, QString>;

// The typed values of the texts, by column; a missing or empty text is null. DataError, naming
// the box and the value, for a required value left empty, a choice not among the items, a text
// wider than its column or without an encoding, a number or a date that is none, a negative area or
// price, a room count outside 0 to 99, a storey outside -9 to 999, and a range whose lower end
// is above its upper end.
QHash<QString, QVariant> checkCustomer(const CustomerTexts &texts);

// The current row's texts, as the boxes show them; empty texts when there is no row.
CustomerTexts customerTexts(const data::DataSet &customers);

// Checks the texts, then stores them as a new customer, which becomes current; returns its
// number. Nothing is stored when a value is refused.
qint64 addCustomer(data::DataSet &customers, const CustomerTexts &texts);
// Checks the texts, then stores them into customer `number`, which becomes current, while it is
// still the version the boxes were loaded at (`loadedVersion`, DataSet::rowVersion(); 0: as read
// now). ConflictError when another desk changed or deleted it meanwhile.
void modifyCustomer(data::DataSet &customers, qint64 number, const CustomerTexts &texts, qint64 loadedVersion = 0);
// Deletes customer `number`; DataError when it is gone.
void removeCustomer(data::DataSet &customers, qint64 number);

} // namespace customers
