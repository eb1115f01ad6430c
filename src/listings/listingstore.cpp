#include "listings/listingstore.h"

#include "data/dataset.h"
#include "data/schema.h"

namespace listings {

namespace {

const QString kNature = QStringLiteral("数据性质");
const QString kLayout = QStringLiteral("房型");
const QString kRegistered = QStringLiteral("登记日期");

} // namespace

QString dataNatureName(const QString &code)
{
    if (code == u"1")
        return kDetailed;
    if (code == u"0")
        return kNonDetailed;
    if (code == u"2")
        return kShared;
    return {};
}

bool isLocationOrContact(int position)
{
    return (position >= 2 && position <= 4) || (position >= 14 && position <= 18);
}

const QString *ListingBoxes::text(int position) const
{
    switch (position) {
    case 2: return &ainput2;
    case 3: return &ainput3;
    case 4: return &ainput4;
    case 5: return &ainput5;
    case 6: return &ainput6;
    case 7: return &ainput7;
    case 8: return &ainput8;
    case 9: return &ainput9;
    case 10: return &ainput10;
    case 11: return &ainput11;
    case 12: return &ainput12;
    case 13: return &ainput13;
    case 14: return &ainput14;
    case 15: return &ainput15;
    case 16: return &ainput16;
    case 17: return &ainput17;
    case 18: return &ainput18;
    case 19: return &ainput19;
    case 20: return &ainput20;
    case 21: return &ainput21;
    case 22: return &ainput22;
    case 24: return &ainput24;
    case 25: return &ainput25;
    case 39: return &ainput39;
    case 43: return &ainput43;
    case 44: return &ainput44;
    default: return nullptr;
    }
}

QString *ListingBoxes::text(int position)
{
    return const_cast<QString *>(std::as_const(*this).text(position));
}

const bool *ListingBoxes::check(int position) const
{
    switch (position) {
    case 26: return &ainput26;
    case 27: return &ainput27;
    case 28: return &ainput28;
    case 29: return &ainput29;
    case 30: return &ainput30;
    case 31: return &ainput31;
    case 32: return &ainput32;
    case 33: return &ainput33;
    case 34: return &ainput34;
    case 35: return &ainput35;
    case 36: return &ainput36;
    case 37: return &ainput37;
    case 38: return &ainput38;
    case 41: return &ainput41;
    default: return nullptr;
    }
}

bool *ListingBoxes::check(int position)
{
    return const_cast<bool *>(std::as_const(*this).check(position));
}

void storeListing(data::DataSet &row, const ListingBoxes &boxes)
{
    const bool brief = boxes.aComboBox == kNonDetailed;
    const auto fields = data::schema::listingFields();

    // The boxes in column order; 房型 from the room counts; 登记日期 from the date picker.
    for (const data::schema::Column *c : fields) {
        if (brief && isLocationOrContact(c->position))
            continue;
        if (const QString *t = boxes.text(c->position))
            row.setText(c->name, *t);
        else if (c->name == kLayout)
            row.setText(c->name, boxes.roomLayout());
        else if (c->name == kRegistered)
            row.setDate(c->name, boxes.ainput40);
    }

    if (brief)
        row.setText(kNature, QStringLiteral("0"));
    else if (boxes.aComboBox == kDetailed)
        row.setText(kNature, QStringLiteral("1"));
    else if (boxes.aComboBox == kShared)
        row.setText(kNature, QStringLiteral("2"));

    for (const data::schema::Column *c : fields)
        if (const bool *b = boxes.check(c->position))
            row.setBool(c->name, *b);

    row.post();
}

void loadListing(const data::DataSet &row, ListingBoxes &boxes)
{
    const QString name = dataNatureName(row.text(kNature));
    if (!name.isEmpty())
        boxes.aComboBox = name;
    for (const data::schema::Column *c : data::schema::listingFields()) {
        if (QString *t = boxes.text(c->position))
            *t = row.text(c->name);
        else if (bool *b = boxes.check(c->position))
            *b = row.boolean(c->name);
        else if (c->name == kRegistered)
            boxes.ainput40 = row.date(c->name);
    }
}

} // namespace listings
