// The report engine and the listing layouts: page descriptions checked in millimetres, the PDF
// an office receives read back with pdftotext, and the mark picture's failure.

#include "reports/listinglayouts.h"
#include "reports/painter.h"
#include "reports/pdftext.h"
#include "reports/printselection.h"
#include "reports/report.h"
#include "reports/reportcommand.h"
#include "reports/reportfixture.h"

#include "common/gb18030.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "listings/photostore.h"
#include "support/agencydb.h"
#include "support/testdb.h"
#include "ui/style.h"

#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QRawFont>
#include <QTableWidget>
#include <QTextLayout>
#include <QProcess>
#include <csignal>
#include <sys/resource.h>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>
#include <memory>

using namespace reports;

namespace {

// Compares lengths in millimetres with an absolute tolerance, both ends included. The default of
// 0.05 mm suits positions read from page items, which are computed; positions read back from a PDF
// are given more room, such as 0.6 mm, because pdftotext reports the box of the word and not the
// item's rectangle.
bool near(double a, double b, double tolerance = 0.05) { return std::abs(a - b) <= tolerance; }

// One word as pdftotext separates it. A blank in a printed text splits it into two words, so
// lookups by exact word work only for texts without blanks.
struct Word {
    QString text;
    QRectF mm; // from the paper's top left corner
};
// The words of every page of a PDF, as pdftotext reads them, positions in millimetres.
QList<QList<Word>> pdfWords(const QString &file)
{
    QProcess p;
    // The -bbox option gives each word with its box instead of plain text, and the final dash
    // sends the result to standard output, where it is read below.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    // A program that cannot be started also makes waitForFinished return false. qFatal ends the
    // whole test program here, since none of the PDF tests can say anything without the tool.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("pdftotext failed; install poppler-utils");
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    QList<QList<Word>> pages;
    // One pattern matches both kinds of tag, so the matches come in document order: a page tag
    // opens a new list and the words after it belong to that page. For a page tag the five
    // captures stay empty, which is why it is told apart by its first characters.
    static const QRegularExpression tag(
        QStringLiteral(R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    // The boxes are in points, 72 to the inch, so one point is 25.4 / 72 = 0.353 mm; a sheet 595
    // points wide comes out as 210 mm.
    const double k = 25.4 / 72;
    for (auto it = tag.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            pages.append(QList<Word>());
            continue;
        }
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        // Relies on a page tag having come before the first word, since last() needs a page in the
        // list. The tool gives the left, top, right and bottom edges, while QRectF wants a width
        // and a height, hence the subtractions. The ampersand is turned back so that words compare
        // with the text that was printed.
        pages.last().append(Word{m.captured(5).replace(QStringLiteral("&amp;"), QStringLiteral("&")),
                                 QRectF(x0 * k, y0 * k, (m.captured(3).toDouble() - x0) * k, (m.captured(4).toDouble() - y0) * k)});
    }
    return pages;
}
// Joins the words with single blanks, for failure messages and for checks that a text is absent. A
// search in the result finds a phrase only if it stands inside one word or has its blanks where
// the words were split.
QString pageText(const QList<Word> &words)
{
    QStringList t;
    for (const Word &w : words)
        t << w.text;
    return t.join(QLatin1Char(' '));
}
// Returns the first word that equals the text as a whole, or null. The pointer goes into the
// caller's list, so that list must outlive it and must not be changed meanwhile; a temporary list
// must not be passed.
const Word *findWord(const QList<Word> &words, const QString &text)
{
    for (const Word &w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

// Keeps a copy of a written PDF where AGENCY_REPORT_SHOTS says, for looking at the pages.
void keep(const QString &file, const QString &name)
{
    const QString dir = qEnvironmentVariable("AGENCY_REPORT_SHOTS");
    if (!dir.isEmpty()) {
        // QFile::copy does not overwrite, so a copy from an earlier run, or from the same test
        // under the previous engine, has to go first or the old pages would stay.
        QFile::remove(dir + QLatin1Char('/') + name);
        QFile::copy(file, dir + QLatin1Char('/') + name);
    }
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot with a partner named _data
// once per row of that partner. The tests on listings make their own TestDb and number their
// listings from 1, so none depends on another's rows. Within a test the database is declared
// before the data module, so that the module is destroyed first.
class TestReports : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void initTestCase() { ui::applyOfficeStyle(); }

    void emptyDataSetGivesOnePage();
    void pagesComeOnDemandAndInOneWalk();
    void rowsPrintInKeyOrder();
    void hookImagesStayWithTheirRow();

    void detailedSheetGeometry();
    void coverKeepsToItsSize_data();
    void coverKeepsToItsSize();
    void emptySelection_data();
    void emptySelection();
    void saleListCuts_data();
    void saleListCuts();
    void listValues();
    void missingMarkEndsRun();

    void pdfOfDetailedSheet();
    void pdfOfSaleList();
    void pdfOfEmptySelection();
    void pdfTextIsThePrintedText();
    void rareIdeographsDrawOnScreen_data();
    void rareIdeographsDrawOnScreen();
    void rareIdeographsPrintAndCopy();
    void glyphNumbersAreChecked();
    void longValuesStayInTheirCells_data();
    void longValuesStayInTheirCells();
    void linesBreakByTheChineseRules_data();
    void linesBreakByTheChineseRules();
    void failedPdfKeepsTheEarlierFile();
    void printsThePagesChosen_data();
    void printsThePagesChosen();

    void command_data();
    void command();
};

// A small report over printdetail: one header label, a data text whose hook counts its calls.
static std::shared_ptr<Report> countingReport(int *calls)
{
    // The heights 10, 8 and 50 enter the positions and row counts the tests expect, so they cannot
    // be changed here alone. The hook keeps the plain pointer, which means the caller's counter
    // must live as long as the report and any document holding it.
    auto r = std::make_shared<Report>();
    r->pageHeader.height = 10;
    r->pageHeader.items << label(QStringLiteral("title"), 5, 2, QStringLiteral("标题"), {});
    r->columnHeader.height = 8;
    r->columnHeader.items << label(QStringLiteral("heading"), 5, 1, QStringLiteral("地点"), {});
    r->detail.height = 50;
    r->detail.frameSides = AllSides;
    // The hook puts the value in angle brackets, so a printed "<地点6>" proves both that the hook
    // ran for that row and that the text it left in the context is what gets printed.
    r->detail.items << dataText(QStringLiteral("place"), 5, 1, QStringLiteral("地点"), {}, [calls](PrintContext &c) {
        ++*calls;
        c.text = QStringLiteral("<%1>").arg(c.text);
    });
    return r;
}

// With no rows a bound report still prints its headers and one blank detail band. The page count
// is asked for first, then the page is checked for labels present, data texts absent and the hook
// never having run.
void TestReports::emptyDataSetGivesOnePage()
{
    testing::TestDb db;
    data::TDataModule2 module;
    int calls = 0;
    ReportDocument doc;
    doc.addBound(countingReport(&calls), std::make_shared<RowSource>(module.printdetail, kListingOrder));
    QCOMPARE(doc.pageCount(), 1);
    const Page page = doc.page(0);
    QVERIFY(page.item("title"));
    QVERIFY(page.item("heading"));
    QVERIFY(!page.item("place"));
    QCOMPARE(calls, 0); // not called for an empty text
    // The detail band once, framed, below both headers.
    const auto rules = page.itemsOf(PageItem::Kind::Rule);
    QCOMPARE(rules.size(), 4);
    // The band starts below the paper's margin of 10, the page header of 10 and the column header
    // of 8, so its first rule is at 28 mm.
    QVERIFY(near(rules[0]->rect.top(), 10 + 10 + 8));
}

// Seven rows fill one page of five and leave two for the second. The test takes the second page
// alone first, and then all pages in one walk, and expects the same content either way.
void TestReports::pagesComeOnDemandAndInOneWalk()
{
    testing::TestDb db;
    for (int i = 0; i < 7; ++i)
        addListing({.place = QStringLiteral("地点%1").arg(i + 1)});
    data::TDataModule2 module;
    int calls = 0;
    ReportDocument doc;
    doc.addBound(countingReport(&calls), std::make_shared<RowSource>(module.printdetail, kListingOrder));
    // (277 - 10 - 8) / 50: five rows a page.
    QCOMPARE(doc.pageCount(), 2);
    const Page second = doc.page(1);
    // Two calls are the two rows of the second page. Counting the pages ran no hook, and asking
    // for page 1 did not compose page 0; a count of 7 would mean that the rows before it had been
    // composed too.
    QCOMPARE(calls, 2);
    QVERIFY(second.item("title"));
    QStringList texts;
    for (const PageItem *t : second.itemsOf(PageItem::Kind::Text))
        if (t->name == QLatin1String("place"))
            texts << t->text;
    QCOMPARE(texts, (QStringList{"<地点6>", "<地点7>"}));
    // The place is 1 mm down in the first band of the page, so 10 + 10 + 8 + 1 = 29 mm. The second
    // page repeats both headers, and its rows start as high as on the first.
    QVERIFY(near(second.item("place")->rect.top(), 10 + 10 + 8 + 1));

    QList<Page> walked;
    bool inOrder = true;
    doc.forEachPage([&](int index, const Page &p) {
        // Compared before the page is appended, so the size of the list is the index the walk
        // should be giving now: 0 for the first page, 1 for the second.
        inOrder = inOrder && index == walked.size();
        walked << p;
        return true;
    });
    QVERIFY(inOrder);
    QCOMPARE(walked.size(), 2);
    QCOMPARE(walked[1].items.size(), second.items.size());
    // Two labels and five data texts, seven in all; the full first page holds five rows.
    QCOMPARE(walked[0].itemsOf(PageItem::Kind::Text).size(), 2 + 5);
}

// The listings get the keys 1, 2 and 3 for 丙, 甲 and 乙. The query leaves 乙 out through its
// parameter and sorts by place downwards, so 甲 comes first in the data set; the report must keep
// the filter but print by key, 丙 before 甲.
void TestReports::rowsPrintInKeyOrder()
{
    testing::TestDb db;
    for (const char *place : {"丙", "甲", "乙"})
        addListing({.place = QString::fromUtf8(place)});
    data::TDataModule2 module;
    module.printdetail->close();
    module.printdetail->setSql(QStringLiteral("select 中介编号,地点 from house where 地点<>:s1 order by 地点 desc"));
    module.printdetail->bindText(QStringLiteral("s1"), QStringLiteral("乙"));
    module.printdetail->open();
    int calls = 0;
    ReportDocument doc;
    doc.addBound(countingReport(&calls), std::make_shared<RowSource>(module.printdetail, kListingOrder));
    QStringList texts;
    const Page page = doc.page(0); // the items point into the page: it outlives the loop
    for (const PageItem *t : page.itemsOf(PageItem::Kind::Text))
        if (t->name == QLatin1String("place"))
            texts << t->text;
    QCOMPARE(texts, (QStringList{"<丙>", "<甲>"})); // keys 1 and 2, with the query's own parameter
    // 甲 is the first row of the descending query. Had the report walked this data set itself, it
    // would stand on another row now.
    QCOMPARE(module.printdetail->text(QStringLiteral("地点")), QStringLiteral("甲")); // the grid's data set is untouched
}

// The first listing has two flags, and so two mark pictures; the second has none. An image that a
// hook set for one row must not be left over for the next, whether a page is asked for by itself
// or reached in a walk right after the first.
void TestReports::hookImagesStayWithTheirRow()
{
    testing::TestDb db;
    addListing({.flags = {QStringLiteral("水"), QStringLiteral("家具")}});
    addListing({.flags = {}});
    data::TDataModule2 module;
    const ReportDocument doc = listingDocument(ListingReport::Detailed, module.printquery);
    QCOMPARE(doc.pageCount(), 2);
    const Page first = doc.page(0);
    QVERIFY(first.item("QRImage1"));
    QVERIFY(first.item("QRImage13"));
    QCOMPARE(first.itemsOf(PageItem::Kind::Image).size(), 2);
    QCOMPARE(doc.page(1).itemsOf(PageItem::Kind::Image).size(), 0);
    // The walk too: the second listing's page shows no mark of the first.
    int images = 0;
    doc.forEachPage([&](int index, const Page &p) {
        if (index == 1)
            images = int(p.itemsOf(PageItem::Kind::Image).size());
        return true;
    });
    QCOMPARE(images, 0);
}

void TestReports::coverKeepsToItsSize_data()
{
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<QSizeF>("drawn"); // millimetres
    // At 96 pixels to the inch a pixel is 0.2646 mm. A 16 pixel picture at twice its size is 32 *
    // 0.2646 = 8.47 mm wide, and a 200 by 100 one is 105.8 by 52.9 mm, both within the place of
    // 170 by 160.4 mm.
    const double px = 25.4 / 96; // a screen's pixel
    QTest::newRow("16x16: twice its size") << QSize(16, 16) << QSizeF(32 * px, 32 * px);
    QTest::newRow("200x100: twice its size") << QSize(200, 100) << QSizeF(400 * px, 200 * px);
    // Twice the size would be 1058 mm, so the width of the place decides, 170 mm, and the height
    // follows from the proportion of 2 to 1. In the next row twice the height is 317.5 mm, so
    // there the height of 160.4 mm decides and the width is half of it.
    QTest::newRow("2000x1000: as wide as the place") << QSize(2000, 1000) << QSizeF(170, 85);
    QTest::newRow("300x600: as high as the place") << QSize(300, 600) << QSizeF(160.4 / 2, 160.4);
}

// A small cover is drawn at no more than twice its size; a large one fits the place below the table.
void TestReports::coverKeepsToItsSize()
{
    QFETCH(QSize, pixels);
    QFETCH(QSizeF, drawn);
    testing::TestDb db;
    const qint64 key = addListing({});
    QTemporaryDir dir;
    QImage picture(pixels, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString file = dir.filePath("cover.png");
    QVERIFY(picture.save(file));
    listings::photos::addPhotos(QString::fromLatin1(data::TDataModule2::connectionName), key, {file});
    data::TDataModule2 module;
    const Page page = listingDocument(ListingReport::Detailed, module.printquery).page(0);
    const PageItem *cover = page.item("QRImageCover");
    QVERIFY(cover);
    QVERIFY2(near(cover->rect.width(), drawn.width(), 0.2) && near(cover->rect.height(), drawn.height(), 0.2),
             qPrintable(QString("%1 x %2 mm").arg(cover->rect.width()).arg(cover->rect.height())));
    // The sheet is 210 mm wide, so its middle is at 105 mm. Width and height alone would not show
    // a cover that was the right size but stood at the left edge.
    QVERIFY(near(cover->rect.center().x(), 105, 0.2)); // centred across the sheet
}

// Positions are written as sums so that they can be followed on the layout: 10 is the paper's
// margin, then comes the place of the band or cell, then the distance of the text from its rule.
// An edge moved in the layout changes one term in each sum that uses it.
void TestReports::detailedSheetGeometry()
{
    testing::TestDb db;
    // Makes 26 listings and deletes them again, so that the next one gets the key 27 although it
    // is the only row. That gives a two-digit number to check in the sheet's corner while the
    // listing is still on page 0.
    for (int i = 1; i < 27; ++i)
        addListing({});
    db.exec(QStringLiteral("DELETE FROM house"));
    // The DELETE went straight to the database, past the data sets, so they are told that the
    // table has changed.
    data::DataSet::tableChanged(QStringLiteral("house"));
    const qint64 key = addListing({.flags = {QStringLiteral("水"), QStringLiteral("家具")}});
    QCOMPARE(key, 27);
    data::TDataModule2 module;
    const Page page = listingDocument(ListingReport::Detailed, module.printquery).page(0);

    const PageItem *title = page.item("QRLabel1");
    QVERIFY(title);
    QCOMPARE(title->text, QStringLiteral("房源信息详细记录"));
    QVERIFY(near(title->rect.left(), 84.1) && near(title->rect.top(), 13.2));
    QCOMPARE(title->font.points, 14.0);
    QVERIFY(title->font.bold);
    const PageItem *number = page.item("QRDBText2");
    QVERIFY(number);
    QCOMPARE(number->text, QStringLiteral("NO.27"));
    QVERIFY(near(number->rect.left(), 182.5) && near(number->rect.top(), 20.6));

    // The detail band: 15.9 mm below the page header's top, framed by 2-pixel lines.
    const double top = 10 + 15.9;
    const auto heading = page.findText(QStringLiteral("使用面积"));
    QVERIFY(heading);
    QVERIFY(near(heading->rect.left(), 10 + 99.2 + 1) && near(heading->rect.top(), top + 1.6));
    const auto usable = page.textOf(QStringLiteral("建筑面积"));
    QVERIFY(usable);
    QCOMPARE(usable->text, QStringLiteral("98.5"));
    // Rows of the sheet are 7.9 mm apart, so this value stands in the second row: 25.9 + 7.9 + 1.6
    // = 35.4 mm from the top of the paper. The date below is one row under 31.8, at 25.9 + 39.7 +
    // 1.6 = 67.2 mm.
    QVERIFY(near(usable->rect.left(), 10 + 79.4 + 1) && near(usable->rect.top(), top + 7.9 + 1.6));
    QCOMPARE(page.textOf(QStringLiteral("登记日期"))->text, QStringLiteral("2004/3/7"));
    QVERIFY(near(page.textOf(QStringLiteral("登记日期"))->rect.top(), top + 31.8 + 7.9 + 1.6));
    QVERIFY(near(page.textOf(QStringLiteral("备注说明"))->rect.left(), 10 + 31.8));
    QVERIFY(near(page.findText(QStringLiteral("详      情"))->rect.left(), 10 + 8.5));

    // Rules: ten across the full width, and the vertical ones with their spans.
    int across = 0;
    QList<QRectF> verticals;
    double frame = 0;
    for (const PageItem *r : page.itemsOf(PageItem::Kind::Rule)) {
        // A full-width rule is 190 mm, the 210 mm sheet less 10 mm on either side. One and a half
        // pixels lies between the two thicknesses in use, so a thicker rule belongs to the frame
        // and a thinner one is counted as an inner line. Rules neither full-width nor under 0.3 mm
        // wide, such as short horizontal ones, are passed over.
        if (near(r->rect.width(), 190) && r->rect.height() < 1) {
            if (r->rect.height() > kPixel * 1.5)
                frame = r->rect.height();
            else
                ++across;
        } else if (r->rect.width() < 0.3) {
            // Moves the rule into the band's own coordinates: the margin and the band's top are
            // taken off, and half a pixel is added so that the left edge becomes the middle of a
            // one-pixel line, which is what the layout's x values mean.
            verticals << r->rect.translated(-10 + kPixel / 2, -top);
        }
    }
    QCOMPARE(across, 10);
    QVERIFY(near(frame, 2 * kPixel, 0.001));
    // Lists the top and bottom of the vertical rules at one x, in the order the page holds them.
    // Rounding to a tenth of a millimetre makes the pairs fit for an exact comparison. Two pairs
    // mean a line with a gap: at 165.4 it runs from 0 to 15.9 and again from 31.8 to 47.6, leaving
    // the cells between them joined.
    const auto spans = [&](double x) {
        QList<QPair<double, double>> s;
        for (const QRectF &v : verticals)
            if (near(v.left(), x))
                s << qMakePair(std::round(v.top() * 10) / 10, std::round(v.bottom() * 10) / 10);
        return s;
    };
    QCOMPARE(spans(19.8), (QList<QPair<double, double>>{{0, 47.6}}));
    QCOMPARE(spans(119.1), (QList<QPair<double, double>>{{0, 15.9}}));
    QCOMPARE(spans(165.4), (QList<QPair<double, double>>{{0, 15.9}, {31.8, 47.6}}));
    QCOMPARE(spans(29.1), (QList<QPair<double, double>>{{47.6, 79.4}}));

    // Marks: 5.3 mm squares under their headings; no text in the mark places.
    const PageItem *water = page.item("QRImage1");
    QVERIFY(water);
    QVERIFY(near(water->rect.width(), 5.3) && near(water->rect.height(), 5.3));
    // The marks stand in the row from 55.6 to 63.5 mm of the band. A 5.3 mm square fits into its
    // 7.9 mm, so the check asks only that the mark crosses neither rule.
    QVERIFY(near(water->rect.left(), 10 + 0 + 1) && water->rect.top() > top + 55.6 && water->rect.bottom() < top + 63.5);
    QVERIFY(near(page.item("QRImage13")->rect.left(), 10 + 174.6 + 1));
    QVERIFY(!page.item("QRImage2"));
    QVERIFY(!page.item("QRDBText25"));
}

// The rule counts are sums by kind, 26 for the sheet and 29 for each of the lists. For the sheet,
// 4 is the frame and 10 the inner full-width lines that the geometry test counts as well.
void TestReports::emptySelection_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("aHeading");
    QTest::addColumn<int>("rules");
    QTest::newRow("detailed") << int(ListingReport::Detailed) << "房源信息详细记录" << "房屋性质" << 4 + 10 + 12;
    QTest::newRow("sale") << int(ListingReport::SaleList) << "买卖用房信息" << "（万元）" << 4 + 11 + 3 + 11;
    QTest::newRow("rental") << int(ListingReport::RentalList) << "出租用房信息" << "（元）" << 4 + 11 + 3 + 11;
}

// An empty selection prints the form itself: title, headings and rules, without values or marks.
// The one listing is a rental with another number than 999, so the result is empty because of the
// condition and not because the table is.
void TestReports::emptySelection()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, aHeading);
    QFETCH(int, rules);
    testing::TestDb db;
    addListing({.trade = QStringLiteral("租赁")});
    data::TDataModule2 module;
    const auto k = ListingReport(kind);
    data::DataSet *rows = k == ListingReport::Detailed ? module.printquery : module.printdetail;
    if (k == ListingReport::Detailed)
        selectDetailed(rows, {PrintCondition::Number, QStringLiteral("999"), {}});
    else
        selectBrief(rows, k == ListingReport::SaleList, {PrintCondition::Number, QStringLiteral("999"), {}});
    // The picture named here does not exist. The document must still compose, since a page without
    // marks has no need of it.
    const ReportDocument doc = listingDocument(k, rows, QStringLiteral("/nonexistent/true.bmp"));
    QCOMPARE(doc.pageCount(), 1);
    const Page page = doc.page(0);
    QCOMPARE(page.item("QRLabel1")->text, title);
    QVERIFY(page.findText(aHeading));
    for (const PageItem *t : page.itemsOf(PageItem::Kind::Text))
        QVERIFY2(t->column.isEmpty(), qPrintable(t->column + "=" + t->text)); // no values, no "NO."
    QCOMPARE(page.itemsOf(PageItem::Kind::Image).size(), 0);
    QCOMPARE(page.itemsOf(PageItem::Kind::Rule).size(), rules);
}

void TestReports::saleListCuts_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("printedPlace");
    QTest::addColumn<QString>("printedRemark");
    // Lengths count in GB18030, where these characters take two bytes: seven of them make 14 and
    // ten make 20, the two limits of the sale list.
    const QString p14 = QStringLiteral("阳光花园小区北"), r20 = QStringLiteral("南北通透采光好近地铁");
    QTest::newRow("exactly 14 and 20 bytes") << true << p14 << r20 << p14 << r20;
    QTest::newRow("15 and 21 bytes") << true << p14 + "A" << r20 + "B" << p14 << r20;
    QTest::newRow("16 and 22 bytes") << true << p14 + "门" << r20 + "站" << p14 << r20;
    // A one-byte character first: byte 14 falls inside a character, which is left out whole.
    QTest::newRow("cut inside a character") << true << "A" + p14 << "B" + r20 << "A" + p14.left(6) << "B" + r20.left(9);
    QTest::newRow("rental list whole") << false << p14 + "门口" << r20 + "附近学校" << p14 + "门口" << r20 + "附近学校";
}

// The rental list takes the same texts without cutting them, so one test body serves both lists,
// and the trade of the listing follows the list under test; otherwise the selection would be empty
// and there would be no value to look at.
void TestReports::saleListCuts()
{
    QFETCH(bool, sale);
    QFETCH(QString, place);
    QFETCH(QString, remark);
    QFETCH(QString, printedPlace);
    QFETCH(QString, printedRemark);
    testing::TestDb db;
    addListing({.trade = sale ? QStringLiteral("买卖") : QStringLiteral("租赁"), .place = place, .remark = remark});
    data::TDataModule2 module;
    selectBrief(module.printdetail, sale, {});
    const Page page = listingDocument(sale ? ListingReport::SaleList : ListingReport::RentalList, module.printdetail).page(0);
    QCOMPARE(page.item("QRDBText2")->text, printedPlace);
    QCOMPARE(page.item("QRDBText12")->text, printedRemark);
    QVERIFY(common::gb18030::byteLength(printedPlace) <= (sale ? 14 : 100));
    // Texts run on past their cells (the rental list's long values), never clipped.
    QVERIFY(!page.item("QRDBText12")->clip);
}

// Two sale listings and one rental go in, and each list must show only its own trade, with the
// price column of that list. The same data set is selected anew for the second list.
void TestReports::listValues()
{
    testing::TestDb db;
    addListing({.place = QStringLiteral("阳光花园小区北"), .price = QStringLiteral("85.5"), .flags = {QStringLiteral("水"), QStringLiteral("闭路电视")}});
    addListing({.price = QStringLiteral("120"), .flags = {}});
    addListing({.trade = QStringLiteral("租赁"), .rent = QStringLiteral("1500")});
    data::TDataModule2 module;
    selectBrief(module.printdetail, true, {});
    const Page page = listingDocument(ListingReport::SaleList, module.printdetail).page(0);
    QStringList prices, water, cable;
    for (const PageItem *t : page.itemsOf(PageItem::Kind::Text)) {
        if (t->name == QLatin1String("QRDBText6"))
            prices << t->text;
        if (t->name == QLatin1String("QRDBText8"))
            water << t->text;
        if (t->name == QLatin1String("QRDBText11"))
            cable << t->text;
    }
    QCOMPARE(prices, (QStringList{"85.5", "120"}));
    QCOMPARE(water, QStringList{"√"});   // only the first listing; a false flag prints nothing
    QCOMPARE(cable, QStringList{"√"});
    // The number is right-aligned in its cell, the mark centred in its cell, rows 7.9 mm apart.
    const PageItem *number = page.item("QRDBText1");
    // The first column ends 14.8 mm into the band and the text keeps 0.6 mm from the rule, so the
    // number's right edge is at 24.2 mm, whatever its number of digits.
    QVERIFY(near(number->rect.right(), 10 + 14.8 - 0.6));
    // Seven characters of the cut place stay inside their cell.
    QVERIFY(page.item("QRDBText2")->rect.right() < 10 + 39.7);
    const PageItem *mark = page.item("QRDBText8");
    // The cell runs from 109.8 to 116.4 mm, so its middle is 113.1 mm, or 123.1 mm from the
    // paper's edge. The line below adds margin, page header, column header and the distance within
    // the row: 10 + 15.9 + 13.2 + 2.1 = 41.2 mm.
    QVERIFY(near(mark->rect.center().x(), 10 + (109.8 + 116.4) / 2));
    QVERIFY(near(mark->rect.top(), 10 + 15.9 + 13.2 + 2.1));

    selectBrief(module.printdetail, false, {});
    const Page rental = listingDocument(ListingReport::RentalList, module.printdetail).page(0);
    QCOMPARE(rental.item("QRDBText6")->text, QStringLiteral("1500"));
    QVERIFY(near(rental.item("QRDBText6")->rect.left(), 10 + 85.5 + 0.6));
    QVERIFY(rental.findText(QStringLiteral("月租金")) && rental.findText(QStringLiteral("（元）")));
    QVERIFY(!rental.findText(QStringLiteral("销售价")));
}

// The mark picture is needed only when a listing has a flag set. The first listing has none and
// its page composes; the second has one, and its page must throw and name the picture's path,
// rather than print a sheet on which a set flag looks unset.
void TestReports::missingMarkEndsRun()
{
    testing::TestDb db;
    addListing({.flags = {}});
    addListing({.flags = {QStringLiteral("空调")}});
    data::TDataModule2 module;
    const QString missing = QDir::tempPath() + QStringLiteral("/no-such-dir/true.bmp");
    const ReportDocument doc = listingDocument(ListingReport::Detailed, module.printquery, missing);
    QCOMPARE(doc.page(0).itemsOf(PageItem::Kind::Image).size(), 0); // no mark needed, no error
    try {
        doc.page(1);
        QFAIL("a missing mark picture must end the run");
    } catch (const common::DataError &e) {
        QVERIFY2(e.message().contains(missing), qPrintable(e.message()));
    }
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(common::DataError, writePdf(doc, dir.filePath("x.pdf")));
    // The first page could be composed before the second one failed, yet no file may remain: a PDF
    // with some of the listings could be taken for the whole report.
    QVERIFY(!QFile::exists(dir.filePath("x.pdf")));
    // The build's own picture beside the program serves.
    QVERIFY(QFile::exists(defaultMarkPath()));
    QCOMPARE(listingDocument(ListingReport::Detailed, module.printquery).page(1).itemsOf(PageItem::Kind::Image).size(), 1);
}

// Goes the whole way from the selection to the file. The listings carry their number in the place
// as well, so "NO.27" and "第27号楼" on the last page show that the pages are in key order and that
// number and values belong to one listing.
void TestReports::pdfOfDetailedSheet()
{
    testing::TestDb db;
    for (int i = 1; i <= 27; ++i)
        addListing({.place = QStringLiteral("第%1号楼").arg(i), .flags = i == 27 ? QStringList{"水", "电", "家具"} : QStringList{}});
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString file = dir.filePath("detailed.pdf");
    // The listings are dated 2004/3/7 unless a test says otherwise, so a condition of after
    // 2004/1/1 takes in all 27. The returned number is the number of pages written.
    QCOMPARE(writeReportPdf(&module, ListingReport::Detailed, {PrintCondition::After, {}, QDate(2004, 1, 1)}, file), 27);
    keep(file, "detailed.pdf");
    const auto pages = pdfWords(file);
    QCOMPARE(pages.size(), 27); // a page per listing
    const QList<Word> &last = pages.last();
    const Word *no = findWord(last, QStringLiteral("NO.27"));
    QVERIFY2(no, qPrintable(pageText(last)));
    QVERIFY(near(no->mm.left(), 182.5, 0.6));
    QVERIFY(findWord(last, QStringLiteral("房源信息详细记录")));
    QVERIFY(findWord(last, QStringLiteral("第27号楼")));
    QVERIFY(findWord(pages.first(), QStringLiteral("NO.1")));
    const Word *heading = findWord(last, QStringLiteral("建筑面积"));
    QVERIFY(heading);
    QVERIFY(near(heading->mm.left(), 10 + 79.4 + 1, 0.6));
    QVERIFY(findWord(last, QStringLiteral("洗衣机")));
    const Word *layout = findWord(last, QStringLiteral("3室2厅1卫")); // 房型 as stored: "321"
    QVERIFY2(layout, qPrintable(pageText(last)));
    QVERIFY(layout->mm.right() < 10 + 19.8); // whole, inside its cell
}

void TestReports::pdfOfSaleList()
{
    testing::TestDb db;
    for (int i = 0; i < 40; ++i)
        addListing({.place = i == 0 ? QStringLiteral("阳光花园小区北门") : QStringLiteral("小区%1").arg(i),
                    .remark = i == 0 ? QStringLiteral("南北通透采光好近地铁站") : QStringLiteral("无"),
                    .flags = i == 0 ? QStringList{"水", "煤气"} : QStringList{}});
    addListing({.trade = QStringLiteral("租赁"), .place = QStringLiteral("出租的房子")});
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString file = dir.filePath("sale.pdf");
    // Under the two headers 277 - 15.9 - 13.2 = 247.9 mm are left, which holds 31 lines of 7.9 mm.
    // The 40 sale listings thus need two pages, 31 and 9; the rental listing is not among them.
    QCOMPARE(writeReportPdf(&module, ListingReport::SaleList, {}, file), 2); // 31 lines a page
    keep(file, "sale-list.pdf");
    const auto pages = pdfWords(file);
    QCOMPARE(pages.size(), 2);
    const QString all = pageText(pages[0]) + pageText(pages[1]);
    QVERIFY(findWord(pages[1], QStringLiteral("买卖用房信息"))); // the title on every page
    QVERIFY(findWord(pages[1], QStringLiteral("（万元）")));
    QVERIFY2(findWord(pages[0], QStringLiteral("阳光花园小区北")), qPrintable(pageText(pages[0])));
    // The place of the first listing has eight characters, 16 bytes, and loses its last one.
    // Looking for the two characters at the seam finds the uncut text without being misled by the
    // shortened one, which ends in 北.
    QVERIFY(!all.contains(QStringLiteral("北门")));
    QVERIFY(findWord(pages[0], QStringLiteral("南北通透采光好近地铁")));
    QVERIFY(findWord(pages[0], QStringLiteral("3室2厅1卫"))); // 房型 as stored: "321"
    QVERIFY(!all.contains(QStringLiteral("地铁站")));
    QVERIFY(!all.contains(QStringLiteral("出租的房子")));
    int marks = 0;
    for (const Word &w : pages[0])
        if (w.text == QStringLiteral("√")) {
            ++marks;
            // Both marks belong to the first listing, so they share the first line's height, 41.2
            // mm. The wide tolerance allows for the difference between the glyph's box in the PDF
            // and the item's top.
            QVERIFY(near(w.mm.top(), 10 + 15.9 + 13.2 + 2.1, 1.2));
        }
    QCOMPARE(marks, 2);
}

void TestReports::pdfOfEmptySelection()
{
    testing::TestDb db;
    addListing({});
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString file = dir.filePath("empty.pdf");
    // The listing is dated 2004, so none lies before 2000. The run counts as done, with one page,
    // and does not fail for want of rows.
    QCOMPARE(writeReportPdf(&module, ListingReport::Detailed, {PrintCondition::Before, {}, QDate(2000, 1, 1)}, file), 1);
    const auto pages = pdfWords(file);
    QCOMPARE(pages.size(), 1);
    QVERIFY(findWord(pages[0], QStringLiteral("房源信息详细记录")));
    QVERIFY(findWord(pages[0], QStringLiteral("备注说明")));
    QVERIFY(!pageText(pages[0]).contains(QStringLiteral("NO.")));
}

void TestReports::longValuesStayInTheirCells_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QRectF>("cell"); // between its rules, mm from the paper's corner
    // Tops of the first row: 25.9 mm on the sheet, below its page header, and 39.1 mm in the
    // lists, where the column header of 13.2 mm comes in between. The cells add the row's own
    // offset to this.
    const double sheet = 10 + 15.9, list = 10 + 15.9 + 13.2;
    QTest::newRow("sheet e-mail") << int(ListingReport::Detailed) << "email" << "owner1@example-agency.com.cn"
                                  << QRectF(10 + 79.4, sheet + 39.7, 109.8 - 79.4, 7.9);
    QTest::newRow("sheet place") << int(ListingReport::Detailed) << "地点" << "西湖区文三路与学院路交叉口东北角和平里"
                                 << QRectF(10 + 99.2, sheet + 23.8, 141.0 - 99.2, 7.9);
    QTest::newRow("sheet remark") << int(ListingReport::Detailed) << "备注说明"
                                  << QString("南北通透，采光好，近地铁站和学校，").repeated(2) + "家电齐全，拎包入住，价格可以商量" << QRectF(10 + 29.1, sheet + 71.4, 190 - 29.1, 7.9);
    QTest::newRow("rental place") << int(ListingReport::RentalList) << "地点" << "西湖区文三路和平里小区" << QRectF(10 + 14.8, list, 39.7 - 14.8, 7.9);
    QTest::newRow("rental remark") << int(ListingReport::RentalList) << "备注说明" << "南北通透采光好近地铁站和学校，家电齐全拎包入住"
                                   << QRectF(10 + 142.9, list, 190 - 142.9, 7.9);
    QTest::newRow("sale remark, cut") << int(ListingReport::SaleList) << "备注说明" << "南北通透采光好近地铁" << QRectF(10 + 142.9, list, 190 - 142.9, 7.9);
}

void TestReports::longValuesStayInTheirCells()
{
    QFETCH(int, kind);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QRectF, cell);
    testing::TestDb db;
    ListingValues v{.trade = kind == int(ListingReport::RentalList) ? QStringLiteral("租赁") : QStringLiteral("买卖")};
    if (column == QLatin1String("email"))
        v.email = value;
    else if (column == QStringLiteral("地点"))
        v.place = value;
    else
        v.remark = kind == int(ListingReport::SaleList) ? value + QStringLiteral("站") : value; // cut at 20 bytes
    // The sale list cuts the remark at 20 bytes, which is just the length of the test value. The
    // extra character makes the cut happen, and what is printed must be the value without it.
    addListing(v);
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString file = dir.filePath("cells.pdf");
    QCOMPARE(writeReportPdf(&module, ListingReport(kind), {}, file), 1);
    // The row's name becomes part of the file name, with blanks turned into hyphens and commas
    // dropped: "sale remark, cut" gives cells-sale-remark-cut.pdf.
    keep(file, QStringLiteral("cells-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '-').replace(',', QString()));
    const auto pages = pdfWords(file);
    QCOMPARE(pages.size(), 1);
    // The value's words: all of it, each inside its cell with a margin, and a readable size.
    QString found;
    for (const Word &w : pages[0]) {
        // Picks the pieces of the value by content and nearness. The band reaches one cell height
        // above and below the cell's middle, wider than the cell, so that a piece which has
        // slipped out is still picked up and then fails the checks below. Single characters are
        // passed over, since they could come from a heading.
        if (!value.contains(w.text) || w.text.size() < 2 || std::abs(w.mm.center().y() - cell.center().y()) > cell.height())
            continue;
        found += w.text;
        QVERIFY2(w.mm.left() >= cell.left() + 0.3 && w.mm.right() <= cell.right() - 0.3, qPrintable(w.text));
        QVERIFY2(w.mm.top() >= cell.top() && w.mm.bottom() <= cell.bottom() + 0.2, qPrintable(w.text));
        QVERIFY2(w.mm.height() >= 2.3, qPrintable(QStringLiteral("%1: %2 mm").arg(w.text).arg(w.mm.height())));
    }
    // The pieces are gathered in reading order, so a wrapped value must add up to the whole again.
    // A line that was dropped, printed twice or put in the wrong order shows up here, even if the
    // remaining pieces lie well inside the cell.
    QCOMPARE(found, QString(value).remove(QLatin1Char(' ')));
}

void TestReports::linesBreakByTheChineseRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("room"); // as wide as the line
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("between any two characters") << "甲乙丙丁戊己" << "国国国国" << QStringList{"甲乙丙丁", "戊己"};
    // The mark goes along with the character before it, and the opening one with the one after.
    QTest::newRow("no line starts with 、") << "甲乙丙丁、戊" << "国国国国" << QStringList{"甲乙丙", "丁、戊"};
    // Four characters would fit, but then the second line would start with 。. Both marks hold to
    // the 丙 before them, so all three move down together and the first line keeps only two
    // characters.
    QTest::newRow("nor with two closing marks") << "甲乙丙）。戊" << "国国国国" << QStringList{"甲乙", "丙）。戊"};
    QTest::newRow("no line ends with （") << "甲乙丙（丁）" << "国国国国" << QStringList{"甲乙丙", "（丁）"};
    // A telephone number is a word: on the next line whole, split only when no line holds it.
    QTest::newRow("code whole") << "电话0571-8888" << "0571-8888" << QStringList{"电话", "0571-8888"};
    // No line of eight characters holds the 18 of this code, so it is split where the lines are
    // full: 8, 8 and 2.
    QTest::newRow("code longer than a line") << "0571-8880571-88805" << "0571-888" << QStringList{"0571-888", "0571-888", "05"};
    QTest::newRow("after a space") << "Room 1204 A" << "Room 1204" << QStringList{"Room 1204", "A"};
}

// The cells of the listing reports and the contracts wrap by one rule.
void TestReports::linesBreakByTheChineseRules()
{
    QFETCH(QString, text);
    QFETCH(QString, room);
    QFETCH(QStringList, lines);
    const FontSpec font{QStringLiteral("宋体"), 10, false};
    // The width is measured from a sample in the same font, so the expected lines do not depend on
    // the glyph widths of the font installed. The extra 0.01 keeps rounding from pushing out the
    // last character of a line that fits exactly.
    QCOMPARE(breakLines(font, text, measure(font, room).width() + 0.01), lines);
}

// Every object the cross-reference table names starts where it says.
bool crossReferencesHold(const QByteArray &pdf)
{
    // The last startxref counts, as it does for a reader, which starts at the end of the file. The
    // number after it is the byte offset of the table, and the keyword with its line break is the
    // 10 bytes skipped.
    const qsizetype start = pdf.lastIndexOf("startxref\n");
    const qint64 xref = pdf.mid(start + 10, 20).split('\n').first().trimmed().toLongLong();
    if (start < 0 || !pdf.mid(xref).startsWith("xref\n0 "))
        return false;
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    const int count = lines.value(1).mid(2).trimmed().toInt();
    for (int i = 1; i < count; ++i) {
        // An entry is a ten-digit offset, a blank, a five-digit generation and, after another
        // blank, the letter n for an object in use. At its offset the file must read, for object
        // 12, "12 0 obj".
        const QByteArray entry = lines.value(2 + i);
        if (entry.size() >= 17 && entry.at(17) == 'n'
            && !pdf.mid(entry.left(10).toLongLong()).startsWith(QByteArray::number(i) + " 0 obj"))
            return false;
    }
    // A table misread as empty would pass the loop without a single check, so a plausible number
    // of objects is asked for as well.
    return count > 10;
}

// Writes the document as a PDF (kept as `name`) of `pages` pages whose cross-references hold;
// `text` gets what copying its text gives, without blanks.
void copiedText(const ReportDocument &doc, const QString &name, int pages, QString *text)
{
    // A failed check in here leaves only this function, not the test that called it, and the text
    // may then be unset. A caller that goes on to examine the text should ask
    // QTest::currentTestFailed first, or its own failure message will hide the real one.
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    QCOMPARE(writePdf(doc, file), pages);
    keep(file, name);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    *text = QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(crossReferencesHold(f.readAll()));
}

void TestReports::pdfTextIsThePrintedText()
{
    // Every ideograph whose glyph the fonts share with a radical, in the radicals' order (a run
    // of consecutive code points in the writer's map), in the serif and the sans face.
    QString ideographs;
    // The range covers the supplementary radicals and the Kangxi ones. Unicode gives many of them
    // a decomposition into the ordinary ideograph; for the others the program's own table is
    // asked. An ideograph reached from two radicals is taken once, so the order stays that of the
    // first radical leading to it.
    for (char16_t radical = 0x2E80; radical <= 0x2FD5; ++radical) {
        QString ideograph = QChar(radical).decomposition();
        if (ideograph.isEmpty() && radicalIdeographs().contains(radical))
            ideograph = QChar(radicalIdeographs().value(radical));
        if (!ideograph.isEmpty() && !ideographs.contains(ideograph))
            ideographs += ideograph;
    }
    // Guards the test itself: with an almost empty list the comparison below would succeed without
    // having tried the shared glyphs.
    QVERIFY(ideographs.size() >= 240);
    const QStringList printed = {QStringLiteral("和平里用房，长期出租，一楼"), ideographs};
    auto r = std::make_shared<Report>();
    r->detail.height = 270;
    double top = 0;
    for (const QString &family : {QStringLiteral("宋体"), QStringLiteral("黑体")}) {
        // Prints the text in lines of 40 characters, 6 mm apart, and the height runs on from one
        // text and face to the next. With 280 ideographs a face takes 7 lines and one for the
        // sentence, 16 lines for both, or 96 mm of the band's 270.
        for (const QString &text : printed)
            for (qsizetype at = 0; at < text.size(); at += 40, top += 6)
                r->detail.items << label({}, 0, top, text.mid(at, 40), {family, 10, family == QStringLiteral("黑体")});
    }
    ReportDocument doc;
    doc.addOnce(r);
    QString text;
    copiedText(doc, QStringLiteral("ideographs.pdf"), 1, &text);
    if (QTest::currentTestFailed())
        return;
    const QString expected = printed.join(QString()).repeated(2);
    // Names the first character that differs together with its code point. A radical and its
    // ideograph look alike in a message, so the plain comparison would show two texts that seem
    // equal. A difference in length alone is left to that comparison.
    for (qsizetype i = 0; i < std::min(text.size(), expected.size()); ++i)
        if (text.at(i) != expected.at(i))
            QFAIL(qPrintable(QStringLiteral("“%1” reads as “%2” (U+%3)").arg(expected.at(i)).arg(text.at(i)).arg(text.at(i).unicode(), 4, 16)));
    QCOMPARE(text, expected);
}

namespace {

// The face that draws each character of `text` in that font, empty for a box (no glyph).
QStringList facesDrawing(const QFont &font, const QString &text)
{
    // Lays out each character by itself, so the answer does not depend on its neighbours. It goes
    // by code points, because a character beyond U+FFFF takes two QChars. Glyph 0 is the box a
    // font draws for what it lacks; a run containing it leaves the name empty. Names are in lower
    // case, as in the sample list.
    QStringList faces;
    for (char32_t c : text.toUcs4()) {
        QTextLayout layout(QString::fromUcs4(&c, 1), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QString face;
        for (const QGlyphRun &run : layout.glyphRuns())
            if (!run.glyphIndexes().contains(0u))
                face = run.rawFont().familyName().toLower();
        faces << face;
    }
    return faces;
}

// Rare ideographs of extension A to F, with the face that has the mainland form first: Noto CJK
// where it has the character, Hanazono for the rest, BabelStone Han for what Hanazono lacks.
const QList<std::pair<QString, QString>> &rareIdeographs()
{
    static const QList<std::pair<QString, QString>> samples = {
        {QStringLiteral("䶮"), QStringLiteral("noto sans cjk sc")},  // U+4DAE, extension A
        {QStringLiteral("𠀀"), QStringLiteral("hanamina")},          // U+20000, extension B
        {QStringLiteral("𠀣"), QStringLiteral("hanaminb")},          // extension B, not in Noto
        {QStringLiteral("𪜀"), QStringLiteral("hanaminb")},          // U+2A700, extension C
        {QStringLiteral("𫝀"), QStringLiteral("hanaminb")},          // U+2B740, extension D
        {QStringLiteral("𫠰"), QStringLiteral("hanaminb")},          // extension E
        {QStringLiteral("𬻔"), QStringLiteral("hanaminb")},          // extension F
        {QStringLiteral("鿫"), QStringLiteral("noto sans cjk sc")},  // U+9FEB, Unicode 10
        {QStringLiteral("鿿"), QStringLiteral("babelstone han")},    // U+9FFF, Unicode 14
    };
    return samples;
}

} // namespace

void TestReports::rareIdeographsDrawOnScreen_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("face");
    // The first code point, not the first QChar, names the row: for 𠀀 that gives U+20000, where
    // the QChar would give half of a surrogate pair.
    for (const auto &[character, face] : rareIdeographs())
        QTest::newRow(qPrintable(QStringLiteral("U+%1").arg(character.toUcs4().first(), 4, 16, QLatin1Char('0')))) << character << face;
}

void TestReports::rareIdeographsDrawOnScreen()
{
    // What the entry panel's boxes, the grid's cells and the labels draw the character with: a
    // glyph of the first face in the chain that has one, never a box.
    QFETCH(QString, character);
    QFETCH(QString, face);
    QLineEdit edit;
    // The common character after the rare one checks that only the rare one goes to a fallback
    // face, while its neighbour stays with the main one.
    edit.setText(character + QStringLiteral("村"));
    QLabel label(edit.text());
    QTableWidget grid(1, 1);
    grid.setItem(0, 0, new QTableWidgetItem(edit.text()));
    const QStringList expected = {face, QStringLiteral("noto sans cjk sc")};
    QCOMPARE(facesDrawing(edit.font(), edit.text()), expected);
    QCOMPARE(facesDrawing(label.font(), label.text()), expected);
    QCOMPARE(facesDrawing(grid.font(), grid.item(0, 0)->text()), expected);
    QVERIFY(QFontMetrics(edit.font()).inFontUcs4(character.toUcs4().first()));
    // The report's faces have it as well: Noto Serif lacks most of these, Noto Sans follows it.
    for (const QString &family : {QStringLiteral("宋体"), QStringLiteral("黑体"), QStringLiteral("Arial")})
        for (bool bold : {false, true})
            QVERIFY2(!facesDrawing(qtFont({family, 10, bold}), character).first().isEmpty(), qPrintable(family));
}

void TestReports::rareIdeographsPrintAndCopy()
{
    // Characters outside the BMP among common ones, in the three faces the layouts name, over
    // two pages, the second with more of them than one block of a ToUnicode map holds: the PDF's
    // copied text is the printed text.
    const QStringList first = {QStringLiteral("刘䶮"), QStringLiteral("𠀀村"), QStringLiteral("城南区𠀣𪜀𫝀𫠰𬻔号"), QStringLiteral("鿫𠀀刘鿿")};
    QStringList second = {QStringLiteral("村𠀀𠀣"), QStringLiteral("𬻔和平里䶮"), QStringLiteral("刘䶮")};
    // Three lines of 40 consecutive characters, 120 from U+20100 on. A block in a ToUnicode map
    // holds at most 100 entries, so these must be spread over more than one.
    for (char32_t c = 0x20100; c < 0x20100 + 120; c += 40) {
        QString line;
        for (char32_t d = c; d < c + 40; ++d)
            line += QString::fromUcs4(&d, 1);
        second << line;
    }
    ReportDocument doc;
    std::vector<Page> pages;
    QString expected;
    // The pages are put together by hand, without a report or data set. Each has its lines once
    // per face, 7 mm apart; the second, with six lines in three faces, takes 18 * 7 = 126 mm. The
    // expected text is gathered in the same loop, so it has the order in which the items are
    // drawn.
    for (const QStringList &lines : {first, second}) {
        Page page;
        double top = 10;
        for (const QString &family : {QStringLiteral("宋体"), QStringLiteral("黑体"), QStringLiteral("Arial")}) {
            for (const QString &line : lines) {
                PageItem item;
                item.rect = QRectF(10, top, 190, 8);
                item.text = line;
                item.font = {family, 10, family == QLatin1String("黑体")};
                page.items << item;
                expected += line;
                top += 7;
            }
        }
        pages.push_back(page);
    }
    doc.addPages(QStringLiteral("生僻字"), std::move(pages));
    QString text;
    copiedText(doc, QStringLiteral("rare.pdf"), 2, &text);
    QCOMPARE(text, expected);
}

// The second argument is the writer's own map from glyph number to character. With nothing in it
// to contradict the count, glyph 1 of HanaMinA is 𠀀. A map that gives 村 to that face, under number
// 1 or 2, does not fit what was drawn, since 村 comes from another face, and the answer is empty.
void TestReports::glyphNumbersAreChecked()
{
    // 𠀀 is HanaMinA's first glyph drawn; a writer whose map says otherwise numbered the glyphs
    // in another way, and then nothing is named rather than something wrong.
    DrawnText drawn;
    drawn.add(qtFont({QStringLiteral("黑体"), 10, false}), QStringLiteral("𠀀村"));
    QCOMPARE(drawn.beyondBmp("HanaMinA", {}), (QHash<uint, char32_t>{{1, U'𠀀'}}));
    QVERIFY(drawn.beyondBmp("HanaMinA", {{1, u'村'}}).isEmpty());
    QVERIFY(drawn.beyondBmp("HanaMinA", {{2, u'村'}}).isEmpty());
    QVERIFY(drawn.beyondBmp("NotoSansCJKsc-Regular", {{1, u'村'}}).isEmpty()); // none beyond U+FFFF there
}

// Runs agencydb as an office's script does, with a file size limit for what it writes.
using testing::Run;
// The limit is the largest file, in bytes, that the run may write; a write beyond it fails much as
// on a full disk. Without the argument there is no limit.
Run runAgencydb(const QStringList &arguments, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    testing::RunOptions options;
    options.resource = RLIMIT_FSIZE;
    options.limit = fileSizeLimit;
    return testing::runAgencydb(arguments, options);
}

void TestReports::failedPdfKeepsTheEarlierFile()
{
    testing::TestDb db;
    for (int i = 0; i < 30; ++i)
        addListing({});
    // The command runs as a process of its own on the same database, so the test gives up its own
    // connections once the listings are written.
    data::db::disconnectAll();
    QTemporaryDir dir;
    const QString file = dir.filePath("detailed.pdf");
    Run r = runAgencydb({"report", "detailed", "--number", "1", "--pdf", file});
    QCOMPARE(r.code, 0);
    QFile earlier(file);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    const QByteArray before = earlier.readAll();
    earlier.close();
    // Ensures that the first run left a real page and that the limit taken from its size is not so
    // small that the second run would fail for another reason.
    QVERIFY(before.size() > 20000);

    // Thirty pages do not fit under the limit: the run fails, and says so.
    r = runAgencydb({"report", "detailed", "--pdf", file}, rlim_t(before.size()));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("无法写入文件")), qPrintable(r.out + r.err));
    QVERIFY2(!r.out.contains(QStringLiteral("已写入")), qPrintable(r.out));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    // The old report must still be there byte for byte. Together with the folder's listing this
    // shows that the failed run neither touched the file nor left a partial one next to it.
    QCOMPARE(earlier.readAll(), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"detailed.pdf"}); // nothing left beside it
}

// The pages the print dialog's range names go to the printer, in their order, and no others.
void TestReports::printsThePagesChosen_data()
{
    QTest::addColumn<QString>("chosen"); // as typed in the dialog's page list; empty: every page
    QTest::addColumn<QStringList>("printed");
    // The sheet has one listing per page and the keys start at 1, so the number printed on a page
    // is also its place in the document, and the numbers found in the PDF tell which pages were
    // printed.
    QTest::newRow("every page") << QString() << QStringList{"NO.1", "NO.2", "NO.3", "NO.4", "NO.5"};
    QTest::newRow("one range") << QStringLiteral("2-3") << QStringList{"NO.2", "NO.3"};
    QTest::newRow("a list") << QStringLiteral("1,4-5") << QStringList{"NO.1", "NO.4", "NO.5"};
    QTest::newRow("past the end") << QStringLiteral("5-9") << QStringList{"NO.5"};
}

void TestReports::printsThePagesChosen()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, printed);
    testing::TestDb db;
    for (int i = 0; i < 5; ++i)
        addListing({});
    data::TDataModule2 module;
    const ReportDocument doc = listingDocument(ListingReport::Detailed, module.printquery);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("chosen.pdf"));
    {
        // The writer lives in a block of its own because the PDF is complete only once it is
        // destroyed; read earlier, the file would lack its end.
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins({});
        writer.setResolution(300);
        int lastTotal = -1;
        // The scale is in dots per millimetre, 300 / 25.4 = 11.8, and must agree with the
        // resolution set above, or the page would be drawn too large or too small. The progress
        // function stores the total and, after the comma, returns true so that printing goes on.
        const int drawn = paintDocument(doc, writer, 300 / 25.4, [&](int, int total) { return lastTotal = total, true; },
                                        QPageRanges::fromString(chosen));
        QCOMPARE(drawn, int(printed.size()));
        // For "2-3" the total is 2 and not the document's 5; with 5 the progress would stop short
        // of its end.
        QCOMPARE(lastTotal, int(printed.size())); // the progress counts the pages to print
    }
    QStringList numbers;
    for (const QList<Word> &page : pdfWords(file))
        for (const Word &w : page)
            if (w.text.startsWith(QLatin1String("NO.")))
                numbers << w.text;
    QCOMPARE(numbers, printed);
}

void TestReports::command_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code"); // 2: a line the command does not take; 1: a report that could not be made
    QTest::addColumn<QString>("output"); // summary line or error text, in part
    // The test adds one sale and one rental listing, both dated 2004/3/7. The detailed report has
    // a page for each, hence 2, while each list gets one line on one page.
    QTest::newRow("detailed all") << QStringList{"detailed"} << 0 << "已写入 2 页";
    QTest::newRow("by number") << QStringList{"detailed", "--number", "2"} << 0 << "已写入 1 页";
    QTest::newRow("sale on a date") << QStringList{"sale-list", "--on", "2004/3/7"} << 0 << "已写入 1 页";
    QTest::newRow("rental list") << QStringList{"rental-list"} << 0 << "已写入 1 页";
    QTest::newRow("no kind") << QStringList{} << 2 << "缺少报表种类";
    QTest::newRow("unknown kind") << QStringList{"summary"} << 2 << "未知的报表种类";
    // There is no thirteenth month, so the value is refused while the line is being read, with
    // code 2. The contract of an unknown deal is a proper line that fails later, with code 1.
    QTest::newRow("bad date") << QStringList{"sale-list", "--after", "2004-13-40"} << 2 << "不是有效的日期";
    QTest::newRow("two conditions") << QStringList{"detailed", "--number", "1", "--on", "2004/3/7"} << 2 << "只能给出一个";
    QTest::newRow("contract of no deal") << QStringList{"contract", "--deal", "9"} << 1 << "没有成交编号为 9";
    QTest::newRow("contract without deal") << QStringList{"contract"} << 2 << "缺少 --deal";
}

void TestReports::command()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, output);
    testing::TestDb db;
    addListing({});
    addListing({.trade = QStringLiteral("租赁")});
    data::TDataModule2 module;
    QTemporaryDir dir;
    const QString file = dir.filePath("out.pdf");
    // The row without arguments stays empty, to test the bare command; with the file option added,
    // it would no longer be that case.
    if (!arguments.isEmpty())
        arguments << "--pdf" << file;
    QString out, err;
    QTextStream o(&out), e(&err);
    QCOMPARE(runReportCommand(&module, arguments, o, e), code);
    QVERIFY2((code == 0 ? out : err).contains(output), qPrintable(out + err));
    // The file exists exactly when the command reports success, so a refused line or a failed
    // report leaves nothing behind under the name asked for.
    QCOMPARE(QFile::exists(file), code == 0);
}

// Sets up the application object before the tests run; the widgets and fonts used above need one.
QTEST_MAIN(TestReports)
#include "tst_reports.moc"
