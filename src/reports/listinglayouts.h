#pragma once
// The three listing layouts: the detailed sheet (one listing a page, Tprintlisting1form), the
// sale list (Tprintlisting2form) and the rental list (Tprintlisting3form), one listing a line.

#include "data/schema.h"
#include "reports/report.h"

#include <functional>
#include <memory>

namespace reports {

enum class ListingReport { Detailed, SaleList, RentalList };

// The mark picture beside the program: its directory followed by "/true.bmp".
QString defaultMarkPath();

// The cover photo of a listing by its number; a null image for a listing without photos.
using CoverSource = std::function<QImage(qint64 listing)>;

// The detailed sheet; its equipment hooks read the mark picture from `markPath` when a mark is
// drawn, and end the run with a message when it is missing or unreadable. Where `cover` is given
// the listing's cover photo fills the part of the page below the table (QRImageCover).
std::shared_ptr<Report> detailedSheet(const QString &markPath = defaultMarkPath(), CoverSource cover = {});
// The sale list (sale true) or the rental list.
std::shared_ptr<Report> briefList(bool sale);

std::shared_ptr<Report> listingReport(ListingReport kind, const QString &markPath = defaultMarkPath(), CoverSource cover = {});

// The order in which every listing report prints its rows.
inline const QString kListingOrder = data::schema::kListingKey;

} // namespace reports

namespace data {
class DataSet;
}

namespace reports {

// A run of the layout over the rows of its data set (printquery or printdetail) in key order; the
// detailed sheet shows each listing's cover photo.
ReportDocument listingDocument(ListingReport kind, data::DataSet *rows, const QString &markPath = defaultMarkPath());

} // namespace reports
