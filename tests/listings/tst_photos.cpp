// Listing photos: files the office receives read (or refused) as the operator adds them, the
// entry panel's strip and viewer driven through their controls, the photos going with a deleted
// listing, the printed detailed sheet, and the admin command's photo work, exchange and backups.
#include "agencydb/demodata.h"
#include "common/textforms.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/history.h"
#include "data/officefile.h"
#include "listings/entrypanel.h"
#include "listings/listingstore.h"
#include "listings/photostore.h"
#include "listings/photostrip.h"
#include "listings/photoviewer.h"
#include "reports/reportcommand.h"
#include "support/agencydb.h"
#include "support/controls.h"
#include "support/testdb.h"
#include "support/workspace.h"
#include "ui/datagrid.h"
#include "ui/dbcontrols.h"
#include "ui/operatorrole.h"
#include "workspace/housefrm.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using testing::control;
namespace photos = listings::photos;

namespace {

// The photo store's functions take a connection name. Passing the data module's own name makes
// them work on the same database that the module and the window show.
const QString kConnection = QString::fromLatin1(data::TDataModule2::connectionName);

// Encodes in memory through a QBuffer, so a test can cut, patch or compare the bytes before they
// go to a file. The format is named explicitly because there is no file name to take it from.
QByteArray encoded(const QImage &image, const char *format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A picture in two colours: the left half `left`, the right half `right`.
QImage halves(int width, int height, QColor left, QColor right)
{
    // RGB32 has no transparency, so a JPEG and a PNG of it show the same opaque colours. The whole
    // picture gets the right colour first and the left half is painted over it; with an odd width
    // the middle column stays on the right side, as width / 2 rounds down.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(right);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixelColor(x, y, left);
    return image;
}

// Noise, so that a PNG of it has a long picture data to cut short.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on each run, so the encoded size, and with it the place
    // where a test cuts the file, does not vary by chance.
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The unsigned product wraps modulo 2^32, which is the generator's intended
            // arithmetic.
            seed = seed * 1103515245u + 12345u;
            // The shift drops the lowest eight bits, which repeat with a short period in a
            // generator of this kind and would give a pattern that compresses well.
            image.setPixel(x, y, seed >> 8);
        }
    return image;
}

// A JPEG as a camera held sideways writes it: the picture as the sensor saw it and an EXIF
// orientation tag (6: turn a quarter clockwise to see it upright).
QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    const QByteArray plain = encoded(image, "jpeg", 95);
    // The lengths are passed explicitly here and below because the literals contain zero bytes; a
    // QByteArray built from the bare literal would end at the first of them.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);                          // big-endian header, first IFD at 8
    tiff += QByteArray("\0\x01", 2);                                 // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);               // Orientation, SHORT, one value
    // The value field of an entry is four bytes wide and a SHORT sits at its start, high byte
    // first as the "MM" header promises. Orientation 6 thus becomes 00 06, and the two zero bytes
    // added next fill up the field.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4);                               // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker. Here the TIFF part has
    // 26 bytes and "Exif" with its zeros 6, so the payload is 32 and the length 34, written as 00
    // 22.
    const int length = int(payload.size()) + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    // The first two bytes of a JPEG are its start marker. The new segment has to follow them
    // directly, ahead of the segments the encoder wrote.
    return plain.left(2) + app1 + plain.mid(2);
}

// The checksum that PNG chunks carry, worked out bit by bit with the reflected polynomial. The
// inner line avoids a branch: 0 - (c & 1) is all ones when the lowest bit is set and zero
// otherwise, so the polynomial is mixed in only for a set bit.
quint32 crc32(const QByteArray &bytes)
{
    quint32 c = 0xffffffffu;
    for (const char ch : bytes) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// PNG stores its numbers with the high byte first, whatever the machine's own order. The shifts
// run 24, 16, 8, 0, so 100000 (0x000186A0) becomes 00 01 86 A0.
QByteArray bigEndian(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// Lays out one PNG chunk as length, type, data, checksum. The length counts the data alone, while
// the checksum covers type and data; mixing the two up would make a file that is refused for the
// wrong reason.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray body = type + data;
    return bigEndian(quint32(data.size())) + body + bigEndian(crc32(body));
}

// A small PNG file whose header declares a picture of that size: a decoder that believed it
// would ask for tens of gigabytes.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    // qCompress puts a four-byte length in front of the zlib stream, and PNG wants the bare
    // stream. The 64 zero bytes are far fewer than the declared picture needs, which keeps the
    // file tiny.
    const QByteArray pixels = qCompress(QByteArray(64, '\0')).mid(4); // zlib data without Qt's length
    // The header chunk holds 13 bytes: width, height, then 8 bits a channel, colour type 2 (RGB)
    // and zeros for compression, filter and interlacing. As the checksums are right, the declared
    // size is what stands out in this file. At four bytes a pixel, 100000 × 100000 would take 40
    // GB.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\0\0\0", 5))
        + chunk("IDAT", pixels) + chunk("IEND", {});
}

// Returns the path it was given, so that a file can be written inside the argument list that uses
// it.
QString write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A file that could not be written whole stops the test program at once. Carrying on would let
    // a test of refused files pass because of a broken fixture.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A listing to hang photos on, stored as the entry panel stores one.
qint64 addListing(data::DataSet &house, const QString &place = QStringLiteral("和平里"))
{
    // Just enough boxes are filled to store a listing; the tests tell their listings apart by the
    // place in box 3.
    listings::ListingBoxes b;
    b[3] = place;
    b[9] = QStringLiteral("买卖");
    b[10] = QStringLiteral("居住用房");
    b.registered = QDate(2004, 3, 7);
    // The new row has to exist before storeListing fills it from the boxes.
    house.append();
    listings::storeListing(house, b);
    // After storing, the data set stands on the new row, so this is the key of the listing just
    // added. The callers rely on that too: the last listing added is the one the strip shows.
    return house.integer(data::schema::kListingKey);
}

// The count over all listings, as the text that scalar gives, which is why callers compare it with
// a QString.
QString photoCount(const testing::TestDb &db)
{
    return db.scalar("select count(*) from house_photo");
}

// The workspace with its entry panel shown, the strip of its current listing at hand.
struct Workspace : testing::WorkspaceWindow {
    // Holds the files the tests write. As a member it is removed only after the destructor's body
    // has closed the window.
    QTemporaryDir files;
    listings::EntryPanel *panel = nullptr;
    listings::PhotoStrip *strip = nullptr;

    Workspace()
    {
        // Other desks are followed because some tests change photos or listings through the admin
        // command, a separate process, and then wait for this window to show it.
        open(workspace::Panel::Entry, {1100, 800}, OtherDesks::Followed);
        // The panel belongs to the form, so these pointers can be taken only after open, and they
        // are good only until close.
        panel = qobject_cast<listings::EntryPanel *>(form->panel(workspace::Panel::Entry));
        strip = control<listings::PhotoStrip>(panel, "photoStrip");
    }
    ~Workspace() { close(); } // before the files it may show
    QString file(const QString &name, const QByteArray &bytes) const { return write(files.filePath(name), bytes); }
    // Writes three small JPEGs, each with its left half in the colour it is named after. The
    // colour comes from the file name up to the dot, so "green.jpg" gives the named colour green
    // (0, 128, 0), which is darker than Qt::green. Calling it again rewrites the same paths.
    QStringList colours() const
    {
        QStringList names;
        for (const char *n : {"red.jpg", "green.jpg", "blue.jpg"})
            names << file(n, encoded(halves(64, 48, QColor(QString(n).section('.', 0, 0)), Qt::white), "jpeg"));
        return names;
    }
    QPushButton *button(const char *name) const { return control<QPushButton>(strip, name); }
    QListWidget *list() const { return control<QListWidget>(strip, "photoList"); }
    // The names in the strip's order with a star before the cover, so that one comparison checks
    // order, names and cover together.
    QStringList shownNames() const
    {
        QStringList names;
        for (const photos::Photo &p : strip->shown())
            names << (p.cover ? "*" : "") + p.fileName;
        return names;
    }
};

// A run of pdftoppm: the first page at 30 dpi; a null image when it failed.
QImage firstPage(const QString &pdf)
{
    QProcess p;
    // With -singlefile the output is the given root plus ".png", without a page number, which is
    // the name read back below.
    p.start("pdftoppm", {"-png", "-r", "30", "-f", "1", "-l", "1", "-singlefile", pdf, pdf + "-page"});
    // waitForFinished also returns false when the program could not be started, so a machine
    // without pdftoppm gives a null image and the caller's check fails there.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QImage(pdf + "-page.png");
}

// The share of pixels in the rectangle (in millimetres on A4) that are far from white.
double inkIn(const QImage &page, const QRectF &mm)
{
    // Pixels to a millimetre, taken from the real width of the page. At 30 dpi an A4 page is about
    // 248 pixels wide, so this is about 1.18 and 12 mm lands on pixel 14.
    const double px = page.width() / 210.0;
    const QRect r(int(mm.left() * px), int(mm.top() * px), int(mm.width() * px), int(mm.height() * px));
    int dark = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=. The loops visit
    // width × height pixels, the number the count is divided by.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(page.pixel(x, y)) < 200)
                ++dark;
    return double(dark) / (r.width() * r.height());
}

} // namespace

// Each test makes its own database, either directly or through Workspace, so the tests share no
// rows and can run alone or in any order. The one thing they share is the operator's role, which
// init sets.
class PhotosTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test treats this as global data: each test function runs once for each row made here, and
    // refusedFiles runs its own rows again for each of them.
    void initTestCase_data() { testing::engineRows(); }
    // The role outlives a test, and dropsAndOrdinaryUser ends as an ordinary user. Without this
    // reset the tests after it would find the strip's buttons disabled.
    void init() { ui::operatorRole::setRole(ui::operatorRole::kAdministrator); }

    void refusedFiles_data();
    void refusedFiles();
    void storedUprightAndScaled();
    void stripAddRemoveMoveCover();
    void stripKeysAndViewer();
    void dropsAndOrdinaryUser();
    void deletedListingKeepsItsPhotosForItsHistory();
    void filesRefusedUnread();
    void stripFollowsOtherDesks();
    void searchShowsTheCover();
    void printedSheetShowsCover();
    void commandLine();
    void exchangeAndBackupKeepPhotos();
    void photoFoldersModesAndLinks();
    void upgradeMakesThePhotoTable();
};

// Each row gives the file's name, its bytes and a piece of the message expected. The names differ
// from the good file's, so a message naming the wrong file is noticed.
void PhotosTest::refusedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    // Noise compresses badly, so half of the file still holds the header and many picture rows.
    // The cut therefore shows only to a reader that goes through to the end of the picture data.
    const QByteArray jpeg = encoded(noise(300, 200), "jpeg");
    const QByteArray png = encoded(noise(200, 200), "png");
    QTest::newRow("not a picture") << "合同.jpg" << QByteArray("这不是图片，是一份合同的文字。") << "不是图片";
    QTest::newRow("empty") << "空.jpg" << QByteArray() << "是空的";
    QTest::newRow("JPEG cut short") << "截断.jpg" << jpeg.left(jpeg.size() / 2) << "不完整";
    QTest::newRow("PNG cut short") << "截断.png" << png.left(png.size() * 3 / 5) << "";
    QTest::newRow("huge declared size") << "巨大.png" << pngDeclaring(100000, 100000) << "太大了";
}

void PhotosTest::refusedFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    // The database is declared before the module, here and in the other tests without a window, so
    // that it exists when the module connects and is destroyed after it.
    testing::TestDb db;
    data::TDataModule2 module;
    const qint64 listing = addListing(*module.inputtable);
    QTemporaryDir dir;
    const QString good = write(dir.filePath("客厅.jpg"), encoded(halves(80, 60, Qt::red, Qt::blue), "jpeg"));
    const QString bad = write(dir.filePath(name), bytes);
    // Alone, and after a good file: the call takes all or none, and says which file it refused.
    for (const QStringList &files : {QStringList{bad}, QStringList{good, bad}}) {
        // The refusal has to be a DataError. Another exception type would leave the test and fail
        // it, and a call that returns normally reaches QFAIL.
        try {
            photos::addPhotos(kConnection, listing, files);
            QFAIL("the file was taken");
        } catch (const common::DataError &e) {
            QVERIFY2(e.message().contains(name), qPrintable(e.message()));
            QVERIFY2(e.message().contains(said), qPrintable(e.message()));
        }
        // In the second round this shows that the good file ahead of the bad one was not kept
        // either.
        QCOMPARE(photoCount(db), QString("0"));
    }
}

void PhotosTest::storedUprightAndScaled()
{
    testing::TestDb db;
    data::TDataModule2 module;
    const qint64 listing = addListing(*module.inputtable);
    QTemporaryDir dir;
    // Held sideways: wide as the sensor saw it, red on the left; upright it is tall, red on top.
    const QString sideways = write(dir.filePath("sideways.jpg"), jpegWithOrientation(halves(40, 20, Qt::red, Qt::blue), 6));
    // Longer than the largest side stored, so this one has to be scaled down; see the 2560
    // expected below.
    const QString large = write(dir.filePath("large.jpg"), encoded(halves(3000, 1500, Qt::green, Qt::white), "jpeg"));
    // Kept in a variable because the bytes are compared with what was stored.
    const QByteArray small = encoded(halves(120, 90, Qt::red, Qt::blue), "jpeg");
    const QString plain = write(dir.filePath("plain.jpg"), small);
    // One alpha value below 255 throughout. JPEG has no transparency, so turning this into one
    // would lose it.
    QImage clear(50, 50, QImage::Format_ARGB32);
    clear.fill(QColor(0, 0, 255, 100));
    const QString transparent = write(dir.filePath("clear.png"), encoded(clear, "png"));

    // The photos come back in the order of the files, which the indexes 0 to 3 below depend on.
    const QList<photos::Photo> added = photos::addPhotos(kConnection, listing, {sideways, large, plain, transparent});
    QCOMPARE(added.size(), 4);

    // The recorded size is that of the upright picture: 40 × 20 as the sensor saw it, 20 × 40
    // after the quarter turn.
    QCOMPARE(QSize(added[0].width, added[0].height), QSize(20, 40));
    const QImage upright = QImage::fromData(photos::pictureOf(kConnection, added[0].id));
    QCOMPARE(upright.size(), QSize(20, 40));
    // A clockwise quarter turn takes the left edge to the top, so red is expected in rows 0 to 19
    // and blue below. The points lie well away from the border at row 20, and the checks are
    // ranges because JPEG does not keep colours exactly.
    QVERIFY(qRed(upright.pixel(10, 5)) > 200 && qBlue(upright.pixel(10, 5)) < 80);
    QVERIFY(qBlue(upright.pixel(10, 35)) > 200 && qRed(upright.pixel(10, 35)) < 80);

    // The longer side comes down to 2560 and the other follows in proportion: 1500 × 2560 / 3000 =
    // 1280.
    QCOMPARE(QSize(added[1].width, added[1].height), QSize(2560, 1280));
    const QByteArray scaled = photos::pictureOf(kConnection, added[1].id);
    QCOMPARE(photos::suffixOf(scaled), QString("jpg"));
    QCOMPARE(QImage::fromData(scaled).size(), QSize(2560, 1280));

    // Upright and within the size: kept as it came; transparency keeps it a PNG.
    QCOMPARE(photos::pictureOf(kConnection, added[2].id), small);
    QCOMPARE(photos::suffixOf(photos::pictureOf(kConnection, added[3].id)), QString("png"));

    const QList<QImage> thumbnails = photos::thumbnailsOf(kConnection, listing);
    QCOMPARE(thumbnails.size(), 4);
    // The 2560 × 1280 photo divided by 16, so the longer side of the thumbnail is 160.
    QCOMPARE(thumbnails[1].size(), QSize(160, 80));
    QCOMPARE(thumbnails[0].size(), QSize(20, 40)); // never larger than the photo
}

void PhotosTest::stripAddRemoveMoveCover()
{
    Workspace w;
    VERIFY_SET_UP(w);
    const qint64 listing = addListing(*w.module->inputtable);
    // The strip follows the current row of the data set through the event loop, so the test waits
    // for it. Clicking earlier could act on no listing or on another one.
    QTRY_COMPARE(w.strip->listing(), listing);
    const QStringList files = w.colours();

    // The file dialog answered with three files.
    w.strip->askFiles = [&](QWidget *) { return files; };
    // The button asks askFiles for the names, so no dialog opens and the click returns with the
    // photos already added.
    w.button("addPhotoButton")->click();
    // The files keep the order in which they were chosen, and the first photo of a listing without
    // any becomes its cover.
    QCOMPARE(w.shownNames(), (QStringList{"*red.jpg", "green.jpg", "blue.jpg"}));
    QCOMPARE(w.list()->count(), 3);
    QCOMPARE(w.list()->currentRow(), 0);

    w.list()->setCurrentRow(2);
    // The chosen photo changes places with its left neighbour: blue goes from row 2 to row 1 and
    // green to row 2. The cover stays with red, as it belongs to the photo and not to the place.
    w.button("moveLeftButton")->click();
    QCOMPARE(w.shownNames(), (QStringList{"*red.jpg", "blue.jpg", "green.jpg"}));
    QCOMPARE(w.list()->currentRow(), 1); // the moved photo stays chosen
    QVERIFY(w.button("coverButton")->isEnabled());
    w.button("coverButton")->click();
    QCOMPARE(w.shownNames(), (QStringList{"red.jpg", "*blue.jpg", "green.jpg"}));
    // The commands follow the chosen photo: it is now the cover, so there is nothing left to set.
    QVERIFY(!w.button("coverButton")->isEnabled());
    // Here the cover itself moves, and the star goes along with it to the last place, where moving
    // right is disabled.
    w.button("moveRightButton")->click();
    QCOMPARE(w.shownNames(), (QStringList{"red.jpg", "green.jpg", "*blue.jpg"}));
    QVERIFY(!w.button("moveRightButton")->isEnabled());

    // Removing asks first; "no" keeps the photo.
    w.messages.answers << false;
    // The question is asked during the click, so its answer has to be queued beforehand.
    w.button("removePhotoButton")->click();
    QVERIFY2(w.messages.last().contains("blue.jpg"), qPrintable(w.messages.last()));
    QCOMPARE(w.db.scalar("select count(*) from house_photo"), QString("3"));
    w.messages.answers << true;
    w.button("removePhotoButton")->click();
    // The cover gone, the first photo is the cover; the order closes up.
    QCOMPARE(w.shownNames(), (QStringList{"*red.jpg", "green.jpg"}));
    // Positions are counted from 1 and have no gaps.
    QList<int> positions;
    for (const photos::Photo &p : photos::photosOf(kConnection, listing))
        positions << p.position;
    QCOMPARE(positions, (QList<int>{1, 2}));

    QStringList changes;
    // Photo changes are kept in the history of the listing itself, under the table "house" and the
    // listing's key as text. One entry can hold several changes; joining them shows that removing
    // the cover and naming the next one is a single entry.
    for (const data::history::Entry &e : data::history::entriesOf(data::db::connect(kConnection), "house", QString::number(listing)))
        changes << data::history::changes(e).join("；");
    // Contains on a string list compares whole elements, so the wording of an entry has to match
    // exactly.
    QVERIFY2(changes.contains("添加照片：red.jpg、green.jpg、blue.jpg"), qPrintable(changes.join("\n")));
    QVERIFY2(changes.contains("照片顺序：red.jpg、green.jpg、blue.jpg → red.jpg、blue.jpg、green.jpg"), qPrintable(changes.join("\n")));
    QVERIFY2(changes.contains("封面：red.jpg → blue.jpg"), qPrintable(changes.join("\n")));
    QVERIFY2(changes.contains("删除照片：blue.jpg；封面：blue.jpg → red.jpg"), qPrintable(changes.join("\n")));
}

void PhotosTest::stripKeysAndViewer()
{
    Workspace w;
    VERIFY_SET_UP(w);
    const qint64 listing = addListing(*w.module->inputtable);
    QTRY_COMPARE(w.strip->listing(), listing);
    // Wider than the window but within 2560, so it is stored at its full 2000 × 1000 and the
    // viewer's two sizes differ clearly.
    const QString wide = w.file("wide.jpg", encoded(halves(2000, 1000, Qt::red, Qt::blue), "jpeg"));
    // These photos go straight into the store, past the strip, which is why refresh is called
    // next. They stand as red, green, blue, wide in rows 0 to 3.
    photos::addPhotos(kConnection, listing, w.colours() << wide);
    w.strip->refresh();

    QListWidget *list = w.list();
    // Tab goes on from the entry commands into the strip.
    control<QPushButton>(w.panel, "Button1")->setFocus();
    // At most three Tabs are pressed, so a broken tab order ends in a failed comparison and not in
    // an endless loop.
    for (int i = 0; i < 3 && QApplication::focusWidget() != list; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(list->currentRow(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    auto *viewer = w.form->window()->findChild<listings::PhotoViewer *>();
    QVERIFY(viewer);
    // The fitted size and the keyboard focus depend on a window that is really on the screen, so
    // nothing is checked before that.
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QCOMPARE(viewer->index(), 1);
    QVERIFY(viewer->windowTitle().contains("green.jpg"));
    // Keys go to the widget that has the focus, as they would from a keyboard. The viewer itself
    // stands in when the application has no focus widget.
    QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : viewer;
    QTest::keyClick(keys, Qt::Key_PageDown);
    QTest::keyClick(keys, Qt::Key_Right);
    // Page Down and Right each go one photo on, from 1 to 3, which is the wide picture used for
    // the size checks.
    QCOMPARE(viewer->index(), 3);
    QTest::keyClick(keys, Qt::Key_Right); // the last stays
    QCOMPARE(viewer->index(), 3);
    QVERIFY(viewer->fitsWindow());
    // Below 2000 shows that the picture was scaled to the window; above 400 shows that the window
    // had a sensible size when it was measured.
    QVERIFY2(viewer->shownSize().width() < 2000 && viewer->shownSize().width() > 400, qPrintable(QString::number(viewer->shownSize().width())));
    // F switches to the photo's own size, one picture pixel to one shown. The button switches back
    // to fitting.
    QTest::keyClick(keys, Qt::Key_F);
    QVERIFY(!viewer->fitsWindow());
    QCOMPARE(viewer->shownSize(), QSize(2000, 1000));
    control<QPushButton>(viewer, "fitButton")->click();
    QVERIFY(viewer->fitsWindow());
    QTest::keyClick(keys, Qt::Key_PageUp);
    QTest::keyClick(keys, Qt::Key_Left);
    QCOMPARE(viewer->index(), 1);
    // A QPointer turns null when its object is destroyed. The viewer has to be gone after Escape,
    // not merely hidden, and the wait allows for a deletion that happens later in the event loop.
    QPointer<listings::PhotoViewer> open(viewer);
    QTest::keyClick(keys, Qt::Key_Escape);
    QTRY_VERIFY(!open);

    // Del on the list removes the current photo after asking.
    list->setFocus();
    list->setCurrentRow(0);
    w.messages.answers << true;
    QTest::keyClick(list, Qt::Key_Delete);
    QVERIFY2(w.messages.last().contains("red.jpg"), qPrintable(w.messages.last()));
    // Four photos less the one removed. Red was the cover, so the first one left, green, takes
    // over.
    QCOMPARE(w.db.scalar("select count(*) from house_photo"), QString("3"));
    QCOMPARE(w.shownNames().first(), QString("*green.jpg"));

    // Ctrl+Right moves the current photo along; the commands are in the list's own menu too.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Right, Qt::ControlModifier);
    // The order goes from green, blue, wide to blue, green, wide, with the star still on green.
    QTRY_COMPARE(w.shownNames().indexOf("*green.jpg"), 1);
    QStringList commands;
    for (const QAction *a : list->actions())
        commands << a->text();
    // The full list is compared, so a command added, renamed or moved has to be changed here too.
    // The ampersands mark the access keys.
    QCOMPARE(commands, (QStringList{"添加照片(&A)…", "删除照片(&D)", "设为封面(&C)", "左移(&L)", "右移(&R)"}));
}

void PhotosTest::dropsAndOrdinaryUser()
{
    Workspace w;
    VERIFY_SET_UP(w);
    const qint64 listing = addListing(*w.module->inputtable);
    QTRY_COMPARE(w.strip->listing(), listing);
    const QStringList files = w.colours();
    // The drag events keep only a pointer to this object, so it has to outlive all of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1])});
    const QPoint at = w.strip->rect().center();

    ui::operatorRole::setRole(ui::operatorRole::kOrdinaryUser);
    w.panel->hide();
    w.panel->show(); // the operator's rights are looked at as the panel shows
    for (const char *name : {"addPhotoButton", "removePhotoButton", "moveLeftButton", "moveRightButton", "coverButton"})
        QVERIFY2(!w.button(name)->isEnabled(), name);
    QDragEnterEvent refused(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.strip, &refused);
    QVERIFY(!refused.isAccepted());
    // The drop is sent although the drag was refused, so the strip has to look at the operator's
    // rights at the drop as well and not rely on the earlier refusal.
    QDropEvent ignored(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.strip, &ignored);
    QCOMPARE(photoCount(w.db), QString("0"));

    ui::operatorRole::setRole(ui::operatorRole::kAdministrator);
    w.panel->hide();
    w.panel->show();
    QVERIFY(w.button("addPhotoButton")->isEnabled());
    // A new event is made because the old one still carries its refused state.
    QDragEnterEvent taken(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.strip, &taken);
    QVERIFY(taken.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.strip, &drop);
    QCOMPARE(w.shownNames(), (QStringList{"*red.jpg", "green.jpg"}));

    // An ordinary user still looks at them.
    ui::operatorRole::setRole(ui::operatorRole::kOrdinaryUser);
    w.list()->setFocus();
    QTest::keyClick(w.list(), Qt::Key_Return);
    auto *viewer = w.form->window()->findChild<listings::PhotoViewer *>();
    QVERIFY(viewer);
    QCOMPARE(viewer->index(), 0);
    viewer->close();
}

void PhotosTest::deletedListingKeepsItsPhotosForItsHistory()
{
    Workspace w;
    VERIFY_SET_UP(w);
    // Both listings get photos from the same files, so the checks on "kept" show that deleting one
    // listing leaves the other's photos alone.
    const qint64 kept = addListing(*w.module->inputtable, "留下的");
    const qint64 gone = addListing(*w.module->inputtable, "删去的");
    const QStringList files = w.colours();
    photos::addPhotos(kConnection, kept, {files[0]});
    photos::addPhotos(kConnection, gone, files);
    // Blue moves from the third place to the second, giving red, blue, green. The next line reads
    // the photos again, so its index 1 is blue, which becomes the cover. Neither order nor cover
    // is then the default one, and the restore has to bring back both.
    photos::movePhoto(kConnection, photos::photosOf(kConnection, gone)[2].id, -1);
    photos::makeCover(kConnection, photos::photosOf(kConnection, gone)[1].id);
    QTRY_COMPARE(w.strip->listing(), gone); // the current row, the last added
    w.strip->refresh();
    const QStringList before = w.shownNames();
    QCOMPARE(before, (QStringList{"red.jpg", "*blue.jpg", "green.jpg"}));
    w.messages.answers << true;
    control<QPushButton>(w.panel, "Button4")->click();
    QCOMPARE(w.db.scalar("select count(*) from house"), QString("1"));
    // No photo is found under the deleted listing's number any more. That does not mean the rows
    // are gone: the restore below finds them again, and the second deletion counts them.
    QCOMPARE(w.db.scalar(QString("select count(*) from house_photo where 中介编号 = %1").arg(gone)), QString("0"));
    QCOMPARE(w.db.scalar(QString("select count(*) from house_photo where 中介编号 = %1").arg(kept)), QString("1"));
    QTRY_COMPARE(w.strip->listing(), kept);
    QCOMPARE(w.shownNames(), QStringList{"*red.jpg"});

    // Brought back from the history, it has its photos again, in their order, with their cover.
    testing::Run run = testing::runAgencydb({"history", "--restore", QString::number(gone)});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QList<QImage> thumbnails;
    QStringList back;
    // Thumbnails are filled in the same order as the photos, so thumbnails[1] is the blue one. The
    // point (5, 20) checked below lies in its coloured left half.
    for (const photos::Photo &p : photos::photosOf(kConnection, gone, &thumbnails))
        back << (p.cover ? "*" : "") + p.fileName;
    QCOMPARE(back, before);
    QCOMPARE(thumbnails.size(), 3);
    QVERIFY(qBlue(thumbnails[1].pixel(5, 20)) > 200 && qRed(thumbnails[1].pixel(5, 20)) < 80);

    // Deleted again, its photos wait until the history of the deletion is pruned; then they go,
    // and those of the listing that stays do not.
    QTRY_COMPARE(w.module->inputtable->recordCount(), 2); // the grid has followed the command
    auto *locate = control<QLineEdit>(w.panel, "Edit3");
    // Entering the number and pressing Return makes that listing the current row. Button4 deletes
    // the current listing, so the strip has to show the right one before it is clicked.
    locate->setText(QString::number(gone));
    QTest::keyClick(locate, Qt::Key_Return);
    QTRY_COMPARE(w.strip->listing(), gone);
    QCOMPARE(w.shownNames(), before);
    w.messages.answers << true;
    control<QPushButton>(w.panel, "Button4")->click();
    QCOMPARE(w.db.scalar("select count(*) from house"), QString("1"));
    // One photo of the listing that stays and three waiting with the deletion's history.
    QCOMPARE(photoCount(w.db), QString("4"));
    // Tomorrow's date is given because the deletion was made today and an entry has to lie before
    // the date to be pruned.
    run = testing::runAgencydb({"history", "--prune-before", common::text::fromDate(QDate::currentDate().addDays(1))});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(photoCount(w.db), QString("1"));
    QCOMPARE(w.db.scalar("select 中介编号 from house_photo"), QString::number(kept));
    run = testing::runAgencydb({"history", "--restore", QString::number(gone)});
    // With the history pruned there is nothing left to restore from, and the command says so with
    // exit code 1.
    QCOMPARE(run.code, 1);
}

// Files that are no pictures to be read: refused by name before a byte of them is read, in the
// window and by the admin command, so a device, a pipe or a huge file neither hangs nor fills memory.
void PhotosTest::filesRefusedUnread()
{
    Workspace w;
    VERIFY_SET_UP(w);
    const qint64 listing = addListing(*w.module->inputtable);
    QTRY_COMPARE(w.strip->listing(), listing);
    const QString zero = w.files.filePath("zero.jpg"), pipe = w.files.filePath("pipe.jpg"), huge = w.files.filePath("huge.jpg");
    // A read of /dev/zero never comes to an end, so reading the file whole would fill memory.
    QVERIFY(QFile::link("/dev/zero", zero));
    // Opening a pipe for reading waits until somebody writes to it, and here nobody does.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        QFile f(huge); // 600 MB without taking the room: a file with a hole
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(600LL * 1024 * 1024));
    }
    const QStringList good = w.colours();

    // 添加照片 answered with a good file and the pipe: nothing stored, the pipe named.
    w.strip->askFiles = [&](QWidget *) { return QStringList{good[0], pipe}; };
    // The good file comes first in the list, so the count of 0 below also shows that it was not
    // stored before the pipe was refused.
    w.button("addPhotoButton")->click();
    QVERIFY2(w.messages.last().contains("pipe.jpg") && w.messages.last().contains("不是普通文件"), qPrintable(w.messages.last()));
    w.strip->askFiles = [&](QWidget *) { return QStringList{huge}; };
    w.button("addPhotoButton")->click();
    QVERIFY2(w.messages.last().contains("huge.jpg") && w.messages.last().contains("600 MB"), qPrintable(w.messages.last()));
    QCOMPARE(photoCount(w.db), QString("0"));

    // The folder itself is tried too, as a path that exists but is no file.
    for (const QString &file : {zero, pipe, huge, w.files.path()}) {
        testing::RunOptions options;
        // A command that did hang is ended after 20 seconds, so the test fails and does not stand
        // still.
        options.timeoutMs = 20000;
        const testing::Run run = testing::runAgencydb({"photos", "add", "--listing", QString::number(listing), file}, options);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QFileInfo(file).fileName()), qPrintable(run.err));
    }
    QCOMPARE(photoCount(w.db), QString("0"));
}

void PhotosTest::stripFollowsOtherDesks()
{
    Workspace w;
    VERIFY_SET_UP(w);
    const qint64 listing = addListing(*w.module->inputtable);
    QTRY_COMPARE(w.strip->listing(), listing);
    // Checked before the command runs, so that the photo awaited below can only be the one it
    // adds.
    QCOMPARE(w.strip->shown().size(), 0);
    // The command is a process of its own and the test does not call refresh, so the strip has to
    // notice the change in the database by itself.
    QCOMPARE(testing::runAgencydb({"photos", "add", "--listing", QString::number(listing), w.colours()[2]}).code, 0);
    QTRY_COMPARE(w.shownNames(), QStringList{"*blue.jpg"});
}

void PhotosTest::searchShowsTheCover()
{
    Workspace w;
    VERIFY_SET_UP(w);
    const qint64 with = addListing(*w.module->inputtable, "有照片");
    addListing(*w.module->inputtable, "没照片");
    // The left half is the named colour green, whose green part is 128. That is why the check
    // below asks for more than 100 and not for nearly 255.
    photos::addPhotos(kConnection, with, {w.colours()[1]});
    w.form->showPanel(workspace::Panel::Search);
    QWidget *search = w.form->panel(workspace::Panel::Search);
    auto *cover = control<QLabel>(search, "coverPhoto");
    control<QToolButton>(search, "SpeedButton1")->click();
    QTRY_COMPARE(w.module->housequery1->recordCount(), 2); // found on a worker, shown a moment later
    // The order of the two hits is not assumed: the key of the current row decides whether a cover
    // or the text is expected. Stepping on also shows that the label changes with the row.
    for (int hit = 0; hit < 2; ++hit) {
        const bool hasPhoto = w.module->housequery1->integer(data::schema::kListingKey) == with;
        QCOMPARE(!cover->pixmap().isNull(), hasPhoto);
        if (hasPhoto) // the green photo's thumbnail, small
            QVERIFY(cover->pixmap().width() <= 168 && qGreen(cover->pixmap().toImage().pixel(10, cover->pixmap().height() / 2)) > 100);
        else
            QCOMPARE(cover->text(), QString("（无照片）"));
        QTest::mouseClick(control<ui::DBNavigator>(search, "DBNavigator1")->button(ui::DBNavigator::Next), Qt::LeftButton);
    }
}

void PhotosTest::printedSheetShowsCover()
{
    testing::TestDb db;
    data::TDataModule2 module;
    const qint64 with = addListing(*module.inputtable);
    const qint64 without = addListing(*module.inputtable);
    QTemporaryDir dir;
    // Tall and dark: it fits the height of the empty part below the table, in its proportions.
    photos::addPhotos(kConnection, with, {write(dir.filePath("a.jpg"), encoded(halves(300, 600, Qt::black, Qt::darkBlue), "jpeg"))});
    // In millimetres on the page: 112 to 250 from the top, 12 to 198 across. At the full height of
    // 138 a 300 × 600 photo is 69 wide, about 37 percent of the band, hence the limit of 0.25.
    // Stretched over the band it would also darken the strip of 40 at the left.
    const QRectF band(12, 112, 186, 138), leftMargin(12, 112, 40, 138);
    for (const qint64 listing : {with, without}) {
        const QString pdf = dir.filePath(QString("sheet%1.pdf").arg(listing));
        QCOMPARE(reports::writeReportPdf(&module, reports::ListingReport::Detailed, {reports::PrintCondition::Number, QString::number(listing), {}}, pdf), 1);
        const QImage page = firstPage(pdf);
        // A null page means that the PDF could not be turned into a picture; the ink shares mean
        // nothing then.
        QVERIFY(!page.isNull());
        if (listing == with) {
            QVERIFY2(inkIn(page, band) > 0.25, qPrintable(QString::number(inkIn(page, band))));
            QVERIFY2(inkIn(page, leftMargin) < 0.01, qPrintable(QString::number(inkIn(page, leftMargin)))); // in proportion, not stretched
        } else {
            // The sheet without a photo has a blank band, so the ink measured on the other sheet
            // comes from the photo and not from the form.
            QVERIFY2(inkIn(page, band) < 0.01, qPrintable(QString::number(inkIn(page, band))));
        }
    }
}

void PhotosTest::commandLine()
{
    testing::TestDb db;
    // The demo listings are numbered from 1, so the commands below can name listing 1, and 999
    // does not exist.
    demodata::addDemoData(2);
    QTemporaryDir dir;
    const QString a = write(dir.filePath("a.jpg"), encoded(halves(800, 600, Qt::red, Qt::blue), "jpeg"));
    const QString b = write(dir.filePath("b.png"), encoded(halves(100, 50, Qt::green, Qt::white), "png"));

    testing::Run run = testing::runAgencydb({"photos", "add", "--listing", "1", a, b});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("2 张照片"), qPrintable(run.out));
    run = testing::runAgencydb({"photos", "list", "--listing", "1"});
    QCOMPARE(run.code, 0);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // Only the first three columns are compared exactly: position, cover mark and size in pixels.
    // The size in KB depends on the encoder, so just its unit and the file name after it are
    // checked.
    QCOMPARE(lines[0].split('\t').mid(0, 3), (QStringList{"1", "封面", "800×600"}));
    QCOMPARE(lines[1].split('\t').mid(0, 3), (QStringList{"2", "", "100×50"}));
    QVERIFY(lines[0].endsWith("KB\ta.jpg") && lines[1].endsWith("KB\tb.png"));
    run = testing::runAgencydb({"photos", "export", "--listing", "1", dir.filePath("out")});
    QCOMPARE(run.code, 0);
    // Exported files are named after the position, in two digits, with the suffix of the format
    // stored, and not after the files they came from.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), (QStringList{"01.jpg", "02.png"}));
    QFile first(dir.filePath("out/01.jpg"));
    QVERIFY(first.open(QIODevice::ReadOnly));
    // The export writes the stored bytes as they are, without encoding the picture again.
    QCOMPARE(first.readAll(), photos::pictureOf(kConnection, photos::photosOf(kConnection, 1).first().id));
    run = testing::runAgencydb({"photos", "remove", "--listing", "1", "--index", "1"});
    QCOMPARE(run.code, 0);
    QCOMPARE(db.scalar("select 文件名 from house_photo"), QString("b.png"));
    // b.png was the second photo and no cover. With the first one removed it moves up to position
    // 1 and becomes the cover.
    QCOMPARE(db.scalar("select 序号 from house_photo"), QString("1"));
    QCOMPARE(db.scalar("select 封面 from house_photo"), QString("1"));

    // Refusals: a file that is no picture changes nothing (1); a mistyped command line (2).
    run = testing::runAgencydb({"photos", "add", "--listing", "1", write(dir.filePath("x.jpg"), "text")});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("x.jpg"), qPrintable(run.err));
    run = testing::runAgencydb({"photos", "add", "--listing", "999", a});
    QCOMPARE(run.code, 1);
    // In turn: no action, no listing, an unknown action, no index, a file too many and an unknown
    // option. Code 2 comes with the usage text, while code 1 above stands for a sound command line
    // that could not be carried out.
    for (const QStringList &args : {QStringList{"photos"}, QStringList{"photos", "add", a}, QStringList{"photos", "show", "--listing", "1"},
                                     QStringList{"photos", "remove", "--listing", "1"}, QStringList{"photos", "list", "--listing", "1", a},
                                     QStringList{"photos", "add", "--listing", "1", "--size", "2", a}}) {
        run = testing::runAgencydb(args);
        QVERIFY2(run.code == 2, qPrintable(args.join(' ')));
        QVERIFY2(run.err.contains("photos add --listing"), qPrintable(run.err));
    }
    QCOMPARE(db.scalar("select count(*) from house_photo"), QString("1"));
}

void PhotosTest::exchangeAndBackupKeepPhotos()
{
    testing::TestDb db;
    demodata::addDemoData(3);
    QTemporaryDir dir;
    const QByteArray red = encoded(halves(64, 48, Qt::red, Qt::white), "jpeg");
    const QByteArray blue = encoded(halves(64, 48, Qt::blue, Qt::white), "jpeg");
    photos::addPhotos(kConnection, 2, {write(dir.filePath("r.jpg"), red), write(dir.filePath("b.jpg"), blue)});
    // The second photo is made the cover, so the copy has to carry the choice over; falling back
    // on the first photo would fail below.
    photos::makeCover(kConnection, photos::photosOf(kConnection, 2).last().id);

    const QString file = dir.filePath("listings.txt"), folder = dir.filePath("photos");
    testing::Run run = testing::runAgencydb({"export", "--nature", "all", "--photos", folder, file});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("2 张照片"), qPrintable(run.out));
    // The photos lie in one folder for each listing number, named by position, and the cover is
    // marked in the file name. That is how the import can tell order and cover.
    QVERIFY(QFile::exists(folder + "/2/01.jpg") && QFile::exists(folder + "/2/02-cover.jpg"));

    // The file is read back into the same database, which already holds listings 1 to 3, so the
    // copies get the numbers 4 to 6.
    run = testing::runAgencydb({"import", "--as", "all", "--photos", folder, file});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("已导入 3 条房源，1 条房源的 2 张照片"), qPrintable(run.out));
    // The second line's listing came in as 5, with its photos in order and its cover.
    const QList<photos::Photo> copied = photos::photosOf(kConnection, 5);
    QCOMPARE(copied.size(), 2);
    QCOMPARE(photos::pictureOf(kConnection, copied[0].id), red);
    QCOMPARE(photos::pictureOf(kConnection, copied[1].id), blue);
    QVERIFY(!copied[0].cover && copied[1].cover);
    // Closes this process's connections so that none is left open on the database while the
    // command backs it up; the next connect opens a new one. The same is done before the restore,
    // which replaces the database.
    data::db::disconnectAll();

    // A backup keeps them; a restore brings them back.
    const QString backup = dir.filePath(db.isPostgreSQL() ? "office.dump" : "office.sqlite3");
    QCOMPARE(testing::runAgencydb({"backup", backup}).code, 0);
    // The photos are removed after the backup, so the 4 counted below can only come from the
    // restore: two originals and two imported copies.
    data::db::execute(data::db::connect(kConnection), "delete from house_photo", {});
    data::db::disconnectAll();
    run = testing::runAgencydb({"restore", "--replace", backup});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(db.scalar("select count(*) from house_photo"), QString("4"));
    QCOMPARE(photos::pictureOf(kConnection, photos::photosOf(kConnection, 5).first().id), red);
}

// The folders `export --photos` makes take the database's permissions, under any umask; a link
// among the folders `import --photos` reads is not followed: it is named, and the listing gets
// no photos, while the others get theirs.
void PhotosTest::photoFoldersModesAndLinks()
{
    testing::TestDb db;
    demodata::addDemoData(3);
    QTemporaryDir dir;
    photos::addPhotos(kConnection, 1, {write(dir.filePath("a.jpg"), encoded(halves(64, 48, Qt::red, Qt::white), "jpeg"))});
    photos::addPhotos(kConnection, 2, {write(dir.filePath("b.jpg"), encoded(halves(64, 48, Qt::blue, Qt::white), "jpeg"))});
    photos::addPhotos(kConnection, 3, {write(dir.filePath("c.jpg"), encoded(halves(64, 48, Qt::green, Qt::white), "jpeg"))});
    data::db::disconnectAll();
    const QString file = dir.filePath("listings.txt"), folder = dir.filePath("out/photos");
    // A child process inherits the umask. With 0 nothing is masked off, so a file or folder whose
    // mode the command left at the default would show up as too open. The old value is put back
    // right after the run, before the checks can leave the test.
    const mode_t umaskWas = ::umask(0);
    const testing::Run run = testing::runAgencydb({"export", "--nature", "all", "--photos", folder, file});
    ::umask(umaskWas);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const mode_t fileMode = data::officeFileMode().mode & 0660;
    // A folder needs the search bit wherever it may be read. 0440 shifted right by two is 0110, so
    // a file mode of 0660 gives 0770 and 0600 gives 0700.
    const mode_t folderMode = fileMode | ((fileMode & 0440) >> 2);
    auto modeOf = [](const QString &path) {
        struct stat st {};
        // A path that cannot be looked up gives 07777, which no expected mode equals, so a missing
        // file fails the comparison.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : mode_t(07777);
    };
    // "out" did not exist before either, so the folders made on the way to the one named are
    // checked as well.
    for (const QString &made : {dir.filePath("out"), folder, folder + "/1", folder + "/2"})
        QCOMPARE(modeOf(made), folderMode);
    for (const QString &made : {folder + "/index.txt", folder + "/2/01-cover.jpg", file})
        QCOMPARE(modeOf(made), fileMode);

    // The first listing's folder is a link to a copy of it; the second's photo a link to a device.
    QVERIFY(QDir(folder).rename("1", "elsewhere") && QFile::link(folder + "/elsewhere", folder + "/1"));
    // The listing's folder is a real one here and only the photo inside it is a link, so links
    // have to be looked for at both levels.
    QVERIFY(QFile::remove(folder + "/2/01-cover.jpg") && QFile::link("/dev/zero", folder + "/2/01-cover.jpg"));
    const testing::Run in = testing::runAgencydb({"import", "--as", "all", "--photos", folder, file});
    // The command reports failure although the listings themselves came in; the output checked
    // below tells how many did.
    QCOMPARE(in.code, 1);
    QVERIFY2(in.err.contains("符号链接") && in.err.contains(QDir::toNativeSeparators(folder + "/1")), qPrintable(in.err));
    QVERIFY2(in.err.contains("01-cover.jpg"), qPrintable(in.err));
    QVERIFY2(in.out.contains("已导入 3 条房源，1 条房源的 1 张照片"), qPrintable(in.out));
    // The copies of 1, 2 and 3 are 4, 5 and 6. The first two had a link among their photos and get
    // none; the third gets its one photo.
    QCOMPARE(photos::photosOf(kConnection, 4).size(), 0);
    QCOMPARE(photos::photosOf(kConnection, 5).size(), 0);
    QCOMPARE(photos::photosOf(kConnection, 6).size(), 1);
}

void PhotosTest::upgradeMakesThePhotoTable()
{
    testing::TestDb db;
    demodata::addDemoData(2);
    // A database of the version before photos: no table of them, nothing deleted with a listing.
    if (db.isPostgreSQL()) {
        // In PostgreSQL dropping a table leaves trigger functions behind. The function is dropped
        // separately, and cascade takes along any trigger that still calls it.
        db.exec("drop table house_photo");
        db.exec("drop function \"house_photo_with_house\"() cascade");
    } else {
        db.exec("drop trigger \"house_photo_with_house\"");
        db.exec("drop table house_photo");
    }
    // The stored number is what marks the database as old. It has to match the tables just
    // removed, so that the upgrade runs the step that makes them.
    db.exec("update schema_version set version = 6");
    testing::Run run = testing::runAgencydb({"check"});
    // An old database is refused with a hint at the upgrade command, not changed silently.
    QVERIFY2(run.code != 0 && run.err.contains("upgrade"), qPrintable(run.err));
    run = testing::runAgencydb({"upgrade"});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("house_photo"), qPrintable(run.out));

    QTemporaryDir dir;
    QCOMPARE(testing::runAgencydb({"photos", "add", "--listing", "2", write(dir.filePath("a.jpg"), encoded(noise(40, 30), "jpeg"))}).code, 0);
    // Deleted by plain SQL, past the program's own code, so the photo can only go through what the
    // upgrade set up in the database itself.
    db.exec("delete from house where 中介编号 = 2");
    QCOMPARE(photoCount(db), QString("0"));
}

// Makes the main function with a QApplication, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(PhotosTest)
#include "tst_photos.moc"
