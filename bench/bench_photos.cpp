// Listing photos: browsing the entry grid of 1,000,000 listings, 10,000 of them with photos, while
// the photo strip follows the current row, against the same browsing without the strip; and
// adding a 20-megapixel JPEG (read upright, scaled to 2560 px, stored with its thumbnail) against
// `convert -resize 2560x2560` of the same file. SQLite only: the strip's reads are a keyed lookup
// on both engines, and the picture work is the same on both.

#include "benchcache.h"
#include "benchfill.h"
#include "benchline.h"

#include "data/database.h"
#include "data/dataset.h"
#include "data/setup.h"
#include "listings/photostore.h"
#include "listings/photostrip.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

constexpr int kListings = 1'000'000;
constexpr int kWithPhotos = 10'000;      // one in each hundred listings, at a place of its own
constexpr int kSteps = 4'000;            // page downs through the grid
constexpr int kPage = 25;                // rows a page of the grid shows
constexpr int kRuns = 3;
const QString kConnection = QStringLiteral("bench");

QByteArray jpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// Photos for one listing in each hundred, a picture and a thumbnail each, in one transaction. The
// listing's place within its hundred varies, so a page down lands on one about as often as the
// share of listings with photos says.
void fillPhotos()
{
    const data::db::Connection db = data::db::connect(kConnection);
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(120, 160, 200));
    const QByteArray bytes = jpeg(picture, 80), thumbnail = jpeg(picture.scaled(160, 120), 80);
    data::Transaction tx(kConnection);
    for (int k = 0; k < kWithPhotos; ++k)
        data::db::execute(db,
                          QStringLiteral("INSERT INTO house_photo (中介编号, 序号, 封面, 照片, 缩略图, 宽度, 高度, 文件名, 添加时间) "
                                         "VALUES (?, 1, 1, ?, ?, 640, 480, 'a.jpg', '2026-12-25T10:00:00')"),
                          {qint64(k) * (kListings / kWithPhotos) + (k * 37) % (kListings / kWithPhotos) + 1, bytes, thumbnail});
    tx.commit();
}

// Pages down through the grid from its top: each page's rows read as the grid paints them, and
// with a strip, the current listing's photos read as the entry panel reads them.
double browse(listings::PhotoStrip *strip)
{
    std::unique_ptr<data::DataSet> house = data::DataSet::table(kConnection, QStringLiteral("house"));
    house->open();
    QElapsedTimer t;
    t.start();
    qint64 cells = 0;
    for (int step = 0; step < kSteps; ++step) {
        const int top = step * kPage;
        for (int r = top; r < top + kPage; ++r)
            for (int c = 0; c < 8; ++c)
                cells += house->textAt(r, c).size();
        house->moveTo(top);
        if (strip)
            strip->setListing(house->integer(data::schema::kListingKey));
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (cells == 0)
        qWarning("no rows were read");
    return ms;
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QString cache = qEnvironmentVariable("AGENCY_BENCH_CACHE", QStringLiteral("/tmp/agency-bench"));
    QDir().mkpath(cache);
    const QString file = cache + QStringLiteral("/photos-%1-%2-spread.sqlite3").arg(kListings).arg(kWithPhotos);
    qputenv("AGENCYDB", ("sqlite:" + file).toUtf8());
    bool failed = false;
    if (!bench::keptFileUsable(file, kConnection, &failed)) {
        if (failed)
            return 1;
        out << "making " << kListings << " listings, " << kWithPhotos << " with photos, in " << file << " …\n" << Qt::flush;
        data::setup::initialize(QStringLiteral("a"), QStringLiteral("b"));
        bench::fillListings(kListings);
        fillPhotos();
        data::db::disconnectAll();
    }

    listings::PhotoStrip strip(kConnection);
    double plain = 1e300, following = 1e300;
    browse(nullptr); // warm the file's pages
    for (int r = 0; r < kRuns; ++r) {
        plain = std::min(plain, browse(nullptr));
        following = std::min(following, browse(&strip));
    }
    out << "SQLite: " << kSteps << " page downs through " << kListings << " listings (" << kWithPhotos << " with photos), best of " << kRuns
        << "\n  without the photo strip  " << plain << " ms\n  with the strip following " << following << " ms\n"
        << Qt::flush;
    bench::ratio(QStringLiteral("SQLite: browse 1M listings, photo strip following"), following, plain, 1.2,
                 QStringLiteral("the same browsing without the strip; about 1 page in 100 lands on a listing with photos"));

    // A 20-megapixel photograph, as a camera of today writes it.
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("camera.jpg")), scaled = dir.filePath(QStringLiteral("scaled.jpg"));
    if (!run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("5472x3648"), QStringLiteral("gradient:skyblue-darkgreen"),
                                         QStringLiteral("-attenuate"), QStringLiteral("0.4"), QStringLiteral("+noise"), QStringLiteral("Gaussian"),
                                         QStringLiteral("-quality"), QStringLiteral("92"), big})) {
        bench::skipped(QStringLiteral("SQLite: add a 20-megapixel photo"), QStringLiteral("convert (ImageMagick) could not make the photo"));
        return 0;
    }
    double tool = 1e300, ours = 1e300;
    for (int r = 0; r < kRuns; ++r) {
        tool = std::min(tool, timed([&] { run(QStringLiteral("convert"), {big, QStringLiteral("-resize"), QStringLiteral("2560x2560"), scaled}); }));
        QList<listings::photos::Photo> added;
        ours = std::min(ours, timed([&] { added = listings::photos::addPhotos(kConnection, 2, {big}); }));
        listings::photos::removePhoto(kConnection, added.first().id);
    }
    out << "SQLite: a 20-megapixel JPEG, best of " << kRuns << "\n  convert -resize 2560x2560  " << tool << " ms\n  added as a photo          "
        << ours << " ms\n" << Qt::flush;
    bench::ratio(QStringLiteral("SQLite: add a 20-megapixel photo"), ours, tool, 2.0,
                 QStringLiteral("convert -resize 2560x2560 of the same file; ours reads, scales, encodes and stores it with its thumbnail"));
    data::db::disconnectAll();
    return 0;
}
