#include "reports/listinglayouts.h"

#include "common/dataerror.h"
#include "common/gb18030.h"
#include "common/textforms.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "listings/photostore.h"

#include <QCoreApplication>

namespace reports {

namespace {

const FontSpec kArial10{QStringLiteral("Arial"), 10, false};
const FontSpec kArialBold10{QStringLiteral("Arial"), 10, true};
const FontSpec kArialBold14{QStringLiteral("Arial"), 14, true};
const FontSpec kSong10{QStringLiteral("宋体"), 10, false};
const FontSpec kSongBold14{QStringLiteral("宋体"), 14, true};

constexpr double kWidth = 190;      // band width inside the 10 mm margins
constexpr double kLine = 7.9;       // one line of the detailed sheet's table
constexpr double kTextDown = 1.6;   // a 10-point text within its line
constexpr double kPad = 1.0;        // a text's distance from its cell's edge
constexpr double kRuleGap = 0.3;    // a wrapped text's distance from the rules above and below
constexpr double kMark = 5.3;       // the mark place, a square
// The cover photo's place: the empty part of the detailed sheet below its table.
const QRectF kCoverPlace(10.0, 85.0, kWidth - 20.0, 251.4 - 85.0 - 6.0);

// --- detailed sheet ------------------------------------------------------------------------------

struct SheetCell {
    double left;
    const char16_t *heading;
    const char16_t *column;
};

// Rows A to C: a heading line over a value line, cells from their left edges.
struct SheetRow {
    double top;
    QList<SheetCell> cells;
};

const QList<SheetRow> &sheetRows()
{
    static const QList<SheetRow> rows = {
        {0.0,
         {{0.0, u"房  型", u"房型"}, {19.8, u"层  次", u"层次"}, {39.7, u"楼  高", u"楼高"}, {59.5, u"套  型", u"套型"},
          {79.4, u"建筑面积", u"建筑面积"}, {99.2, u"使用面积", u"使用面积"}, {119.1, u"房屋用途", u"房屋用途"},
          {141.0, u"房屋类型", u"房屋类型"}, {165.4, u"房屋性质", u"房屋性质"}}},
        {15.9,
         {{0.0, u"交易类型", u"交易类型"}, {19.8, u"月租金", u"月租金"}, {39.7, u"销售价", u"销售价"}, {59.5, u"朝向", u"朝向"},
          {79.4, u"地区", u"地区"}, {99.2, u"地点", u"地点"}, {141.0, u"位置", u"位置"}}},
        {31.8,
         {{0.0, u"联系人", u"联系人"}, {19.8, u"联系电话", u"联系电话"}, {50.3, u"BP机", u"BP机"}, {79.4, u"E-mail", u"email"},
          {109.8, u"提供者帐号", u"提供者帐号"}, {141.0, u"登记日期", u"登记日期"}, {165.4, u"建筑年份", u"建筑年份"}}},
    };
    return rows;
}

// Row D: the equipment, a heading over a mark place; hooks QRDBText25.. fill QRImage1..
struct EquipmentCell {
    double left;
    const char16_t *column; // heading and column share the name
};
const QList<EquipmentCell> kEquipment = {
    {0.0, u"水"}, {14.6, u"电"}, {29.1, u"煤气"}, {43.7, u"闭路电视"}, {59.3, u"封阳台"}, {72.8, u"车库"}, {87.3, u"电话"},
    {101.9, u"热水器"}, {116.4, u"空调"}, {131.0, u"彩电"}, {145.5, u"冰箱"}, {160.1, u"洗衣机"}, {174.6, u"家具"},
};
constexpr double kEquipmentTop = 47.6;

// Rows E and F: heading at the left, value after the rule at 29.1 mm.
struct SideRow {
    double top;
    const char16_t *heading;
    const char16_t *column;
};
const QList<SideRow> kSideRows = {{63.5, u"详      情", u"详情"}, {71.4, u"备注说明", u"备注说明"}};

const QList<double> kSheetRules = {7.9, 15.9, 23.8, 31.8, 39.7, 47.6, 55.6, 63.5, 71.4, 79.4};

// Vertical rules: position, from, to (mm from the band's top).
struct Span {
    double left, top, bottom;
};
const QList<Span> kSheetVerticals = {
    {19.8, 0, 47.6}, {79.4, 0, 47.6}, {141.0, 0, 47.6},                // rows A to C
    {39.7, 0, 31.8}, {59.5, 0, 31.8}, {99.2, 0, 31.8},                 // rows A and B
    {119.1, 0, 15.9},                                                  // row A
    {165.4, 0, 15.9}, {165.4, 31.8, 47.6},                             // rows A and C
    {50.3, 31.8, 47.6}, {109.8, 31.8, 47.6},                           // row C
    {29.1, 47.6, 79.4},                                                // rows D to F
};

// Reads the mark picture once per run, when the first mark is drawn.
struct MarkPicture {
    QString path;
    QImage image;
    const QImage &get()
    {
        if (image.isNull()) {
            image.load(path);
            if (image.isNull())
                throw common::DataError(QStringLiteral("无法读取标记图片“%1”：文件不存在或不是图片，报表不能打印。").arg(path));
        }
        return image;
    }
};

} // namespace

QString defaultMarkPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/true.bmp");
}

std::shared_ptr<Report> detailedSheet(const QString &markPath, CoverSource cover)
{
    auto r = std::make_shared<Report>();
    r->formName = QStringLiteral("Tprintlisting1form");
    r->title = QStringLiteral("房源信息详细记录");

    r->pageHeader.height = 15.9;
    r->pageHeader.items << label(QStringLiteral("QRLabel1"), 74.1, 3.2, r->title, kSongBold14);
    r->pageHeader.items << dataText(QStringLiteral("QRDBText2"), 172.5, 10.6, data::schema::kListingKey, kArial10,
                                    [](PrintContext &c) { c.text = QStringLiteral("NO.") + c.text; });

    Band &d = r->detail;
    d.height = 251.4;
    d.forceNewPage = true;
    d.frameSides = AllSides;
    d.frameWidth = 2 * kPixel;
    for (double y : kSheetRules)
        d.items << hRule(y, 0, kWidth);
    for (const Span &s : kSheetVerticals)
        d.items << vRule(s.left, s.top, s.bottom);

    // A text within its cell, between the rules at `left` and `right`, on the line from `top`.
    const auto cellText = [](BandItem item, double left, double right, double top) {
        item.cell = QRectF(left + kPad, top + kRuleGap, right - left - 2 * kPad, kLine - 2 * kRuleGap);
        return item;
    };
    for (const SheetRow &row : sheetRows()) {
        for (qsizetype i = 0; i < row.cells.size(); ++i) {
            const SheetCell &cell = row.cells[i];
            const double right = i + 1 < row.cells.size() ? row.cells[i + 1].left : kWidth;
            const QString column = QString::fromUtf16(cell.column);
            d.items << cellText(label({}, cell.left + kPad, row.top + kTextDown, QString::fromUtf16(cell.heading), kArial10),
                                cell.left, right, row.top);
            PrintHook shown;
            if (column == u"房型")
                shown = [](PrintContext &c) { c.text = common::text::layoutText(c.text); };
            d.items << cellText(dataText({}, cell.left + kPad, row.top + kLine + kTextDown, column, kArial10, shown), cell.left, right,
                                row.top + kLine);
        }
    }

    auto mark = std::make_shared<MarkPicture>(MarkPicture{markPath, {}});
    for (qsizetype i = 0; i < kEquipment.size(); ++i) {
        const EquipmentCell &cell = kEquipment[i];
        const QString column = QString::fromUtf16(cell.column);
        const QString image = QStringLiteral("QRImage%1").arg(i + 1);
        const double valueTop = kEquipmentTop + kLine;
        d.items << label({}, cell.left + kPad, kEquipmentTop + kTextDown, column, kArial10);
        d.items << dataText(QStringLiteral("QRDBText%1").arg(25 + i), cell.left + kPad, valueTop + kTextDown, column, kArial10,
                            [column, image, mark](PrintContext &c) {
                                if (c.row.boolean(column))
                                    c.setImage(image, mark->get());
                                else
                                    c.clearImage(image);
                                c.text.clear();
                            });
        d.items << imagePlace(image, QRectF(cell.left + kPad, valueTop + (kLine - kMark) / 2, kMark, kMark));
    }
    for (const SideRow &row : kSideRows) {
        d.items << label({}, 8.5, row.top + kTextDown, QString::fromUtf16(row.heading), kArial10);
        d.items << cellText(dataText({}, 31.8, row.top + kTextDown, QString::fromUtf16(row.column), kArial10), 31.8 - kPad, kWidth,
                            row.top);
    }
    if (cover) {
        // The listing's number, drawn as nothing, fetches the cover for the page.
        const QString place = QStringLiteral("QRImageCover");
        d.items << dataText({}, 0, kCoverPlace.top(), data::schema::kListingKey, kArial10, [cover, place](PrintContext &c) {
            const QImage picture = cover(c.row.value(data::schema::kListingKey).toLongLong());
            if (picture.isNull())
                c.clearImage(place);
            else
                c.setImage(place, picture);
            c.text.clear();
        });
        BandItem photo = imagePlace(place, kCoverPlace);
        photo.keepProportions = true;
        photo.largestScale = 2;
        d.items << photo;
    }
    return r;
}

// --- sale and rental lists -----------------------------------------------------------------------

namespace {

enum class Mark { None, Check };

struct ListCell {
    double left, right;          // sale list; the rental list moves one edge (below)
    const char16_t *heading;
    const char16_t *heading2;    // second heading line, or null
    const char16_t *column;
    Qt::Alignment alignment;
    Mark mark;
    int saleCut;                 // GB18030 bytes kept on the sale list; 0: whole
    double pad = 0.6;            // from the cell's edge
};

const QList<ListCell> kListCells = {
    {0.0, 14.8, u"编号", nullptr, u"中介编号", Qt::AlignRight, Mark::None, 0},
    {14.8, 39.7, u"地  点", nullptr, u"地点", Qt::AlignLeft, Mark::None, 14},
    {39.7, 51.6, u"建筑", u"面积", u"建筑面积", Qt::AlignLeft, Mark::None, 0},
    {51.6, 61.9, u"层次", nullptr, u"层次", Qt::AlignLeft, Mark::None, 0},
    {61.9, 83.1, u"房  型", nullptr, u"房型", Qt::AlignLeft, Mark::None, 0},
    {83.1, 98.7, u"销售价", u"（万元）", u"销售价", Qt::AlignLeft, Mark::None, 0},
    {98.7, 109.8, u"建筑", u"年份", u"建筑年份", Qt::AlignLeft, Mark::None, 0},
    {109.8, 116.4, u"水", nullptr, u"水", Qt::AlignHCenter, Mark::Check, 0},
    {116.4, 123.0, u"电", nullptr, u"电", Qt::AlignHCenter, Mark::Check, 0},
    {123.0, 132.3, u"煤气", nullptr, u"煤气", Qt::AlignHCenter, Mark::Check, 0},
    {132.3, 142.9, u"闭路", u"电视", u"闭路电视", Qt::AlignHCenter, Mark::Check, 0},
    {142.9, 190.0, u"备注", nullptr, u"备注说明", Qt::AlignLeft, Mark::None, 20},
};
constexpr double kRentalPriceLeft = 85.5; // the rental list's layout cell is wider

} // namespace

std::shared_ptr<Report> briefList(bool sale)
{
    auto r = std::make_shared<Report>();
    r->formName = sale ? QStringLiteral("Tprintlisting2form") : QStringLiteral("Tprintlisting3form");
    r->title = sale ? QStringLiteral("买卖用房信息") : QStringLiteral("出租用房信息");
    r->pageHeader.height = 15.9;
    r->pageHeader.items << label(QStringLiteral("QRLabel1"), 78.3, 6.4, r->title, kArialBold14);

    Band &h = r->columnHeader;
    h.height = 13.2;
    h.frameSides = AllSides;
    Band &d = r->detail;
    d.height = 7.9;
    d.frameSides = LeftSide | RightSide | BottomSide;

    int labelNo = 2;
    for (qsizetype i = 0; i < kListCells.size(); ++i) {
        ListCell cell = kListCells[i];
        if (!sale && cell.right == 83.1)
            cell.right = kRentalPriceLeft;
        if (!sale && cell.left == 83.1) {
            cell.left = kRentalPriceLeft;
            cell.heading = u"月租金";
            cell.heading2 = u"（元）";
            cell.column = u"月租金";
        }
        if (i > 0) {
            h.items << vRule(cell.left, 0, h.height);
            d.items << vRule(cell.left, 0, d.height);
        }
        const auto heading = [&](const char16_t *text, double top) {
            BandItem l = label(QStringLiteral("QRLabel%1").arg(labelNo++), cell.left, top, QString::fromUtf16(text), kArialBold10);
            l.rect.setRight(cell.right);
            l.alignment = Qt::AlignHCenter;
            l.cell = QRectF(cell.left + cell.pad, 0, cell.right - cell.left - 2 * cell.pad, h.height);
            h.items << l;
        };
        if (cell.heading2) {
            heading(cell.heading, 2.1);
            heading(cell.heading2, 6.4);
        } else {
            heading(cell.heading, 4.2);
        }

        PrintHook hook;
        if (cell.mark == Mark::Check) {
            const QString column = QString::fromUtf16(cell.column);
            hook = [column](PrintContext &c) { c.text = c.row.boolean(column) ? QStringLiteral("√") : QString(); };
        } else if (QStringView(cell.column) == u"房型") {
            hook = [](PrintContext &c) { c.text = common::text::layoutText(c.text); };
        } else if (sale && cell.saleCut > 0) {
            const int bytes = cell.saleCut;
            hook = [bytes](PrintContext &c) {
                if (common::gb18030::byteLength(c.text) > bytes)
                    c.text = common::gb18030::cut(c.text, bytes);
            };
        }
        BandItem v = dataText(QStringLiteral("QRDBText%1").arg(i + 1), cell.left + cell.pad, 2.1, QString::fromUtf16(cell.column), kSong10,
                              hook);
        v.alignment = cell.alignment;
        v.cell = QRectF(cell.left + cell.pad, kRuleGap, cell.right - cell.left - 2 * cell.pad, d.height - 2 * kRuleGap);
        if (cell.alignment != Qt::AlignLeft)
            v.rect = QRectF(cell.left + cell.pad, 2.1, cell.right - cell.left - 2 * cell.pad, 0);
        d.items << v;
    }
    return r;
}

std::shared_ptr<Report> listingReport(ListingReport kind, const QString &markPath, CoverSource cover)
{
    switch (kind) {
    case ListingReport::Detailed: return detailedSheet(markPath, std::move(cover));
    case ListingReport::SaleList: return briefList(true);
    case ListingReport::RentalList: return briefList(false);
    }
    return detailedSheet(markPath, std::move(cover));
}

} // namespace reports

namespace reports {

ReportDocument listingDocument(ListingReport kind, data::DataSet *rows, const QString &markPath)
{
    ReportDocument document;
    // The covers come through a connection of their own: a walk over the rows keeps its result
    // open on the rows' connection while the pages are made (on the server, one row at a time).
    const QString connection = rows->connectionName() + QStringLiteral("-photos");
    CoverSource cover = [connection](qint64 listing) { return listings::photos::coverOf(connection, listing); };
    document.addBound(listingReport(kind, markPath, std::move(cover)), std::make_shared<RowSource>(rows, kListingOrder));
    return document;
}

} // namespace reports
