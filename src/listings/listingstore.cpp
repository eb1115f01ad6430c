/*
 * Copies values between the entry boxes and a listing row, driven by the catalogue's listing
 * columns and the entry table's box for a column position. Storing sets texts, date and room
 * layout first, then the nature code, then the flags, and posts last. Loading runs the same column
 * list the other way.
 */
#include "listings/listingstore.h"

#include "data/dataset.h"
#include "data/schema.h"
#include "listings/entryboxes.h"

namespace listings {

namespace {

const QString kNature = QStringLiteral("数据性质");
const QString kLayout = QStringLiteral("房型");

} // namespace

QString ListingBoxes::roomLayout() const
{
    // Columns 20 to 22 hold the counts: "3", "2" and "1" give "321", and an absent box adds
    // nothing.
    return (*this)[20] + (*this)[21] + (*this)[22];
}

void storeListing(data::DataSet &row, const ListingBoxes &boxes)
{
    const std::optional<DataNature> nature = natureFromName(boxes.dataType);
    const bool brief = nature == DataNature::NonDetailed;
    const auto fields = data::schema::listingFields();

    // The boxes in column order; 房型 from the room counts; then the flags.
    for (const data::schema::Column *c : fields) {
        // A skipped column is not set at all, so on a row being edited its present value is not
        // overwritten here.
        if (brief && isLocationOrContact(c->position))
            continue;
        const EntryBox *box = entryBox(c->position);
        if (box && box->holdsText())
            row.setText(c->name, boxes[c->position]);
        else if (box && box->kind == BoxKind::Date)
            row.setDate(c->name, boxes.registered);
        else if (c->name == kLayout)
            row.setText(c->name, boxes.roomLayout());
    }
    if (nature)
        row.setText(kNature, natureCode(*nature));
    for (const data::schema::Column *c : fields)
        if (const EntryBox *box = entryBox(c->position); box && box->kind == BoxKind::Check)
            row.setBool(c->name, boxes.flag(c->position));

    row.post();
}

void loadListing(const data::DataSet &row, ListingBoxes &boxes)
{
    if (const std::optional<DataNature> nature = natureFromCode(row.text(kNature)))
        boxes.dataType = natureName(*nature);
    for (const data::schema::Column *c : data::schema::listingFields()) {
        const EntryBox *box = entryBox(c->position);
        if (!box)
            continue;
        // Writing through the map creates a missing entry, so a fresh ListingBoxes can be filled
        // too.
        if (box->holdsText())
            boxes[c->position] = row.text(c->name);
        else if (box->kind == BoxKind::Check)
            boxes.flag(c->position) = row.boolean(c->name);
        else if (box->kind == BoxKind::Date)
            boxes.registered = row.date(c->name);
    }
}

} // namespace listings
