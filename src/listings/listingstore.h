#pragma once
// Storing the entry panel's boxes into a listing row and loading a listing back into them, as
// plain values so it works (and is tested) without widgets.

#include <QDate>
#include <QString>

namespace data {
class DataSet;
}

namespace listings {

// The DataNature display names and their codes in `数据性质`.
inline const QString kDetailed = QStringLiteral("详细数据");       // "1"
inline const QString kNonDetailed = QStringLiteral("非详细数据");  // "0"
inline const QString kShared = QStringLiteral("共享数据");         // "2"

// The display name of a DataNature code; empty for any other value.
QString dataNatureName(const QString &code);

// True for the columns the non-detailed form leaves alone: location (地区, 地点, 位置) and
// contact (联系人, 联系电话, BP机, email, 提供者帐号), by listing column position.
bool isLocationOrContact(int position);

// What the entry boxes hold. Each box is named after its control, which is numbered after the
// listing column it edits (`ainput25` edits position 25, 销售价).
struct ListingBoxes {
    QString ainput2, ainput3, ainput4, ainput5, ainput6, ainput7, ainput8, ainput9, ainput10, ainput11, ainput12,
        ainput13, ainput14, ainput15, ainput16, ainput17, ainput18, ainput19, ainput20, ainput21, ainput22,
        ainput24, ainput25, ainput39, ainput43, ainput44;
    QDate ainput40; // 登记日期; an invalid date stands for an empty column
    bool ainput26 = false, ainput27 = false, ainput28 = false, ainput29 = false, ainput30 = false,
         ainput31 = false, ainput32 = false, ainput33 = false, ainput34 = false, ainput35 = false,
         ainput36 = false, ainput37 = false, ainput38 = false, ainput41 = false;
    QString aComboBox = kDetailed; // the data type, as shown

    // The text box of the listing column at this position; null where the column has none.
    QString *text(int position);
    const QString *text(int position) const;
    // The check box of the boolean column at this position; null where it has none.
    bool *check(int position);
    const bool *check(int position) const;
    // 房型: the three room counts joined without separator.
    QString roomLayout() const { return ainput20 + ainput21 + ainput22; }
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
