#pragma once
// Storing the entry panel's boxes into a listing row and loading a listing back into them, as
// plain values so it works (and is tested) without widgets. Which box feeds which column comes
// from the entry table (entryboxes.h).

#include "listings/datanature.h"

#include <QDate>
#include <QMap>
#include <QString>

namespace data {
class DataSet;
}

namespace listings {

// What the entry boxes hold, by the listing column each box edits (`ainput25` edits column 25,
// 销售价): texts of the combo boxes and edits, flags of the check boxes, the date and the data type.
struct ListingBoxes {
    QMap<int, QString> texts;
    QMap<int, bool> flags;
    QDate registered;                                // 登记日期 (ainput40); invalid for an empty column
    QString dataType = natureName(DataNature::Detailed); // the data type box (aComboBox), as shown

    // The text of the box of that column; an absent one reads empty.
    QString &operator[](int column) { return texts[column]; }
    QString operator[](int column) const { return texts.value(column); }
    bool &flag(int column) { return flags[column]; }
    bool flag(int column) const { return flags.value(column, false); }
    // 房型: the three room counts joined without separator.
    QString roomLayout() const;
};

// Writes the boxes into the current row of a `house` data set that is already in insert or edit
// state, then posts it. "非详细数据" stores only the columns without location and contact data and
// 数据性质 "0"; "详细数据" and "共享数据" store every box and "1" or "2"; any other data type stores
// every box and leaves 数据性质 as it is. A text its column cannot take throws DataError naming text
// and column; the data set has then discarded the pending row and nothing is stored.
void storeListing(data::DataSet &row, const ListingBoxes &boxes);

// Fills the boxes from the current row: every box from its column (numbers in general form, empty
// columns as empty text, false for an empty flag), and the data type from 数据性质 when that holds
// one of the three codes (otherwise the data type stays as it was).
void loadListing(const data::DataSet &row, ListingBoxes &boxes);

} // namespace listings
