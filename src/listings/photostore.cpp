/*
 * Turns picture files into stored photos and keeps each listing's photos as ordered rows with one
 * cover. A file passes through the two preparePhoto steps, first checked and read, then decoded,
 * scaled and encoded, and only then does addPrepared write it, so slow reading happens before a
 * transaction is open. The functions that change stored photos share one pattern: open a
 * data::Transaction, read the current rows inside it, write, record the change in the listing's
 * history, commit. Leaving early or by DataError skips the commit. The reading functions go
 * through the same ordering, so lists read separately match by index.
 */
#include "listings/photostore.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/database.h"
#include "data/history.h"
#include "data/tablerows.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace listings::photos {

using common::DataError;
using common::text::quoted;
using data::schema::kPhotoTable;

namespace {

// Applies only to pictures that are encoded again; bytes kept as given lose nothing.
constexpr int kJpegQuality = 88;
constexpr int kThumbnailQuality = 80;
// A PNG without transparency is kept as PNG up to this size; a larger one is a photograph saved
// as PNG, which takes far less room as JPEG.
constexpr qsizetype kKeptPngBytes = 1024 * 1024;

namespace column = data::schema::photo;
using data::schema::kListingKey;

// A listing's photos in their order.
const QList<data::db::Order> kInOrder{column::kPosition, column::kId};

data::db::TableRows photoRows(const data::db::Connection &db)
{
    return data::db::TableRows(db, kPhotoTable);
}

// One query serves both uses, with and without thumbnails. Images are appended to `thumbnails`
// without clearing it first, so the caller passes an empty list if index i is to mean photo i.
QList<Photo> readPhotos(const data::db::Connection &db, const data::db::Where &where, QList<QImage> *thumbnails = nullptr)
{
    // The order here fixes the indexes v[0] to v[8] below, so a field added or moved here must be
    // moved there too. Of the picture only its length is selected, so listing photos does not load
    // them.
    QList<data::db::Field> fields{column::kId, kListingKey, column::kPosition, column::kCover, column::kWidth, column::kHeight,
                                  data::db::bytesOf(column::kPicture), column::kFileName, column::kAdded};
    // Last in the list, as v[9], so that the other indexes are the same whether thumbnails are
    // wanted or not.
    if (thumbnails)
        fields << column::kThumbnail;
    QList<Photo> photos;
    for (const QVector<QVariant> &v : photoRows(db).select(fields, where, kInOrder)) {
        Photo p;
        p.id = v[0].toLongLong();
        p.listing = v[1].toLongLong();
        p.position = v[2].toInt();
        p.cover = v[3].toBool();
        p.width = v[4].toInt();
        p.height = v[5].toInt();
        p.bytes = v[6].toLongLong();
        p.fileName = v[7].toString();
        p.added = v[8].toString();
        // Bytes that do not decode give a null image, which is still appended and keeps the two
        // lists in step.
        if (thumbnails)
            *thumbnails << QImage::fromData(v[9].toByteArray());
        photos << p;
    }
    return photos;
}

// The changing functions call this inside their transaction before writing, so a photo that is
// gone stops them with nothing changed.
Photo photoById(const data::db::Connection &db, qint64 photo)
{
    const QList<Photo> found = readPhotos(db, {column::kId, photo});
    if (found.isEmpty())
        throw DataError(QStringLiteral("这张照片已被删除（也许是在另一工作站）。"));
    return found.first();
}

QList<Photo> listingPhotos(const data::db::Connection &db, qint64 listing)
{
    return readPhotos(db, {kListingKey, listing});
}

// The photos as the history names them: "1 客厅.jpg、2 卧室.jpg".
QString named(const QList<Photo> &photos)
{
    QStringList names;
    for (const Photo &p : photos)
        names << p.fileName;
    return names.join(QStringLiteral("、"));
}

// `before` and `after` carry just the keys that changed; an addition has an empty `before`.
void recordChange(const data::db::Connection &db, qint64 listing, const QJsonObject &before, const QJsonObject &after)
{
    data::history::record(db, QStringLiteral("house"), QString::number(listing), data::history::kChanged, before, after);
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// A quality of -1 leaves the choice to the format's writer. A failed write throws, so a caller
// does not get half a picture to store.
QByteArray encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        throw DataError(QStringLiteral("照片没能转成 %1 格式（%2）。").arg(QString::fromLatin1(format), writer.errorString()));
    return bytes;
}

// An image on white where it is transparent, for JPEG, which has no transparency.
QImage onWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    // A new QImage holds undefined pixels, so it is filled before the image is painted over it.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

// Whether a JPEG's picture data is all there: its last scan is followed by the end marker.
// A JPEG cut short decodes without an error, its missing rows grey.
bool jpegComplete(const QByteArray &bytes)
{
    // The last scan is what counts: a camera's JPEG often carries a small preview with an end
    // marker of its own ahead of the main picture, and that marker must not pass for the end of
    // the whole file.
    const qsizetype scan = bytes.lastIndexOf(QByteArrayView("\xFF\xDA", 2));
    return scan >= 0 && bytes.lastIndexOf(QByteArrayView("\xFF\xD9", 2)) > scan;
}

// Whether a PNG has its end chunk.
bool pngComplete(const QByteArray &bytes)
{
    // The first 8 bytes are the PNG signature, so the end chunk cannot start before offset 8; not
    // found gives -1 and fails as well.
    return bytes.lastIndexOf(QByteArrayView("IEND")) >= 8;
}

// One decimal, dropped from ten thousand megapixels up. The limit of 400 MB at 4 bytes a pixel is
// 104857600 pixels and reads "104.9".
QString megapixels(qint64 pixels)
{
    return QString::number(double(pixels) / 1e6, 'f', pixels >= 10'000'000'000LL ? 0 : 1);
}

} // namespace

PreparedPhoto preparePhoto(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    // Opened without waiting (a pipe would wait for a writer), then looked at through what was
    // opened, the link followed: only a regular file within the size is read, so a device, a pipe
    // or a huge file costs nothing.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw DataError(QStringLiteral("照片文件%1打不开：%2。")
                            .arg(quoted(name), data::db::errorText(QString::fromLocal8Bit(std::strerror(errno)))));
    QFile f;
    // Once this succeeds, f owns the descriptor and closes it however the function is left,
    // including by the throws below; until then it has to be closed by hand.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw DataError(QStringLiteral("照片文件%1打不开：%2。").arg(quoted(name), data::db::errorText(f.errorString())));
    }
    struct stat st {};
    // Opening a directory for reading succeeds on Linux, so it is this test that turns it away.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw DataError(QStringLiteral("文件%1不是普通文件（是目录、设备或管道），不能当作照片，没有读取它。").arg(quoted(name)));
    // The size in the message is rounded up: a file one byte over the limit is reported as 201 MB
    // against at most 200, not as 200 against 200.
    if (st.st_size > kMaxFileBytes)
        throw DataError(QStringLiteral("照片文件%1有 %2 MB，太大了：最多 %3 MB，没有读取它。")
                            .arg(quoted(name))
                            .arg((st.st_size + 1024 * 1024 - 1) / (1024 * 1024))
                            .arg(kMaxFileBytes / (1024 * 1024)));
    // The size it had when it was opened is read (what a writer adds meanwhile is not); the
    // picture's declared size is checked before it is decoded, so a huge one costs nothing.
    return preparePhoto(st.st_size > 0 ? f.read(st.st_size) : QByteArray(), name);
}

// The checks run from cheap to costly: empty, format, declared size, then decoding, then
// completeness. The limits on memory therefore hold before any pixel is decoded.
PreparedPhoto preparePhoto(const QByteArray &bytes, const QString &fileName)
{
    const QString name = quoted(fileName);
    if (bytes.isEmpty())
        throw DataError(QStringLiteral("照片文件%1是空的，不是图片。").arg(name));
    // QBuffer wants a byte array it could write to. The copy shares its data with `bytes`, so it
    // costs no second file in memory.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The content decides, not the suffix, so a PNG named .jpg is read properly and the format
    // compared below is the real one.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The limit is in megabytes and holds for every QImageReader in the process, not just this
    // one.
    QImageReader::setAllocationLimit(int(kMaxDecodedBytes / (1024 * 1024)));
    if (!reader.canRead())
        throw DataError(QStringLiteral("文件%1不是图片（或是本程序读不了的图片格式），请选 JPEG 或 PNG 照片。").arg(name));
    const QByteArray format = reader.format();
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty())
        throw DataError(QStringLiteral("照片文件%1已损坏，读不出图片的大小。").arg(name));
    // Widened before multiplying, as two large int sides would overflow. At 4 bytes a pixel,
    // 12000×8000 needs 384000000 bytes and passes, while 12000×9000 needs 432000000 and is over
    // the limit of 419430400.
    const qint64 pixels = qint64(declared.width()) * declared.height();
    if (pixels * 4 > kMaxDecodedBytes)
        throw DataError(QStringLiteral("照片%1有 %2×%3 像素（%4 百万像素），太大了，读不了：最多 %5 百万像素。")
                            .arg(name).arg(declared.width()).arg(declared.height())
                            .arg(megapixels(pixels), megapixels(kMaxDecodedBytes / 4)));
    // False when the file relies on an orientation tag. Its bytes are then not kept, since a
    // program that ignores the tag would show them turned.
    const bool upright = reader.transformation() == QImageIOHandler::TransformationNone;
    const bool withinSize = std::max(declared.width(), declared.height()) <= kLongestSide;
    // Must be set before read(). The size is that before turning, but the bounds are a square, so
    // a quarter turn changes nothing: 5120×3840 is read as 2560×1920, or as 1920×2560 once turned.
    if (!withinSize)
        reader.setScaledSize(declared.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        throw DataError(QStringLiteral("照片文件%1已损坏，读不出图片（%2）。").arg(name, reader.errorString()));
    // Checked on the bytes, since a successful read does not prove that the file is whole.
    if ((format == "jpeg" && !jpegComplete(bytes)) || (format == "png" && !pngComplete(bytes)))
        throw DataError(QStringLiteral("照片文件%1不完整（文件被截断了），请用完整的文件。").arg(name));
    if (std::max(image.width(), image.height()) > kLongestSide) // a reader that does not scale itself
        image = image.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    PreparedPhoto photo;
    photo.fileName = fileName;
    // Taken from the decoded image, so width and height are those after turning and scaling.
    photo.size = image.size();
    const bool alpha = image.hasAlphaChannel();
    // Within the size and upright, a JPEG or a transparent PNG is kept whatever its length. An
    // opaque PNG of 3 MB becomes a JPEG, one of 500 KB stays. A BMP or GIF is encoded again in
    // each case.
    const bool keptAsGiven = upright && withinSize
        && (format == "jpeg" || (format == "png" && (alpha || bytes.size() <= kKeptPngBytes)));
    if (keptAsGiven)
        photo.picture = bytes;
    else if (alpha)
        photo.picture = encoded(image, "png", -1);
    else
        photo.picture = encoded(image, "jpeg", kJpegQuality);
    // A picture of 160 pixels or less is not enlarged; its thumbnail has its own size.
    const QImage small = std::max(image.width(), image.height()) <= kThumbnailSide
        ? image
        : image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    photo.thumbnail = encoded(onWhite(small), "jpeg", kThumbnailQuality);
    return photo;
}

// Two answers are enough because preparePhoto lets only PNG and JPEG through to storage.
QString suffixOf(const QByteArray &picture)
{
    return picture.startsWith("\x89PNG") ? QStringLiteral("png") : QStringLiteral("jpg");
}

QList<Photo> photosOf(const QString &connectionName, qint64 listing)
{
    return listingPhotos(data::db::connect(connectionName), listing);
}

QList<Photo> photosOf(const QString &connectionName, qint64 listing, QList<QImage> *thumbnails)
{
    return readPhotos(data::db::connect(connectionName), {kListingKey, listing}, thumbnails);
}

QList<QImage> thumbnailsOf(const QString &connectionName, qint64 listing)
{
    QList<QImage> images;
    for (const QVector<QVariant> &v : photoRows(data::db::connect(connectionName)).select({column::kThumbnail}, {kListingKey, listing}, kInOrder))
        images << QImage::fromData(v[0].toByteArray());
    return images;
}

QByteArray pictureOf(const QString &connectionName, qint64 photo)
{
    const auto rows = photoRows(data::db::connect(connectionName)).select({column::kPicture}, {column::kId, photo});
    return rows.isEmpty() ? QByteArray() : rows.first()[0].toByteArray();
}

QImage coverOf(const QString &connectionName, qint64 listing, bool thumbnail)
{
    // The marked cover sorts first; if no row is marked, the first photo by position stands in.
    // Just one row is fetched, and just the column asked for.
    const auto rows = photoRows(data::db::connect(connectionName))
                          .select({thumbnail ? column::kThumbnail : column::kPicture}, {kListingKey, listing},
                                  {data::db::descending(column::kCover), column::kPosition, column::kId}, 1);
    return rows.isEmpty() ? QImage() : QImage::fromData(rows.first()[0].toByteArray());
}

QList<Photo> addPhotos(const QString &connectionName, qint64 listing, const QStringList &files, const Progress &progress)
{
    QList<PreparedPhoto> prepared;
    for (const QString &file : files) {
        try {
            prepared << preparePhoto(file);
        } catch (const DataError &e) {
            // With several files the message adds that none were added, since those read before
            // the bad one are dropped too.
            throw DataError(files.size() > 1 ? e.message() + QStringLiteral("没有添加任何照片。") : e.message());
        }
        // Asked after the last file as well, so stopping there still stores nothing. An empty
        // result means stopped or no files, not a failure.
        if (progress && !progress(int(prepared.size())))
            return {};
    }
    return addPrepared(connectionName, listing, prepared);
}

QList<Photo> addPrepared(const QString &connectionName, qint64 listing, const QList<PreparedPhoto> &photos)
{
    if (photos.isEmpty())
        return {};
    data::db::Connection db = data::db::connect(connectionName);
    data::Transaction tx(connectionName);
    if (data::db::TableRows(db, QStringLiteral("house")).count({kListingKey, listing}) == 0)
        throw DataError(QStringLiteral("房源 %1 不存在（也许已在另一工作站删除），没有添加照片。").arg(listing));
    const QList<Photo> before = listingPhotos(db, listing);
    // Positions go on from the highest: after a last photo at 4, two new ones get 5 and 6. In an
    // empty listing the first gets 1.
    int position = before.isEmpty() ? 0 : before.last().position;
    // True when no photo is marked, which includes a listing without photos. Only the first new
    // photo takes the mark, as the loop clears it after one insert.
    bool cover = std::none_of(before.begin(), before.end(), [](const Photo &p) { return p.cover; });
    const data::db::TableRows rows = photoRows(db);
    const QString time = now();
    QStringList names;
    for (const PreparedPhoto &p : photos) {
        rows.insert({{kListingKey, listing}, {column::kPosition, ++position}, {column::kCover, cover},
                     {column::kPicture, p.picture}, {column::kThumbnail, p.thumbnail}, {column::kWidth, p.size.width()},
                     {column::kHeight, p.size.height()}, {column::kFileName, p.fileName}, {column::kAdded, time}});
        cover = false;
        names << p.fileName;
    }
    recordChange(db, listing, {}, {{QStringLiteral("添加照片"), names.join(QStringLiteral("、"))}});
    // Read again to obtain the ids the rows were given. The new photos sort behind the old ones,
    // so with 4 before and 6 now, mid(4) is the two added.
    const QList<Photo> after = listingPhotos(db, listing);
    tx.commit();
    return after.mid(before.size());
}

void removePhoto(const QString &connectionName, qint64 photo)
{
    data::db::Connection db = data::db::connect(connectionName);
    data::Transaction tx(connectionName);
    const Photo gone = photoById(db, photo);
    const data::db::TableRows rows = photoRows(db);
    rows.remove({column::kId, photo});
    // Closes the gap: of positions 1, 2, 3, 4 with 2 removed, 3 and 4 become 2 and 3.
    rows.addTo(column::kPosition, -1, data::db::Where(kListingKey, gone.listing).above(column::kPosition, gone.position));
    // Read after the removal, so its first entry is the photo that inherits the cover.
    const QList<Photo> left = listingPhotos(db, gone.listing);
    QJsonObject after;
    if (gone.cover && !left.isEmpty()) {
        rows.update({{column::kCover, true}}, {column::kId, left.first().id});
        after.insert(column::kCover, left.first().fileName);
    }
    QJsonObject before{{QStringLiteral("删除照片"), gone.fileName}};
    if (after.contains(column::kCover))
        before.insert(column::kCover, gone.fileName);
    recordChange(db, gone.listing, before, after);
    tx.commit();
}

bool movePhoto(const QString &connectionName, qint64 photo, int by)
{
    data::db::Connection db = data::db::connect(connectionName);
    data::Transaction tx(connectionName);
    const Photo moved = photoById(db, photo);
    QList<Photo> order = listingPhotos(db, moved.listing);
    // The place in the list is used and not the stored position, so the move is right even if
    // positions have gaps.
    const qsizetype at = std::find_if(order.begin(), order.end(), [&](const Photo &p) { return p.id == photo; }) - order.begin();
    const qsizetype to = at + (by < 0 ? -1 : 1);
    // Nothing has been written yet, so a move past either end leaves no history entry.
    if (to < 0 || to >= order.size())
        return false;
    const QString before = named(order);
    order.swapItemsAt(at, to);
    // The order is written afresh, so positions stay 1, 2, 3 … whatever happened before.
    const data::db::TableRows rows = photoRows(db);
    // Each photo still carries its old position after the swap, so only rows that differ are
    // written: swapping the first two of 1, 2, 3 updates two rows and leaves the third.
    for (qsizetype i = 0; i < order.size(); ++i)
        if (order[i].position != i + 1)
            rows.update({{column::kPosition, int(i + 1)}}, {column::kId, order[i].id});
    recordChange(db, moved.listing, {{QStringLiteral("照片顺序"), before}}, {{QStringLiteral("照片顺序"), named(order)}});
    tx.commit();
    return true;
}

void makeCover(const QString &connectionName, qint64 photo)
{
    data::db::Connection db = data::db::connect(connectionName);
    data::Transaction tx(connectionName);
    const Photo chosen = photoById(db, photo);
    if (chosen.cover)
        return;
    const QList<Photo> all = listingPhotos(db, chosen.listing);
    // Found before the updates, for the history; when no photo was marked, the old value is
    // recorded as null.
    const auto was = std::find_if(all.begin(), all.end(), [](const Photo &p) { return p.cover; });
    const data::db::TableRows rows = photoRows(db);
    // Clears the whole listing, so more than one mark would be put right too. It has to come
    // before the next update, or the chosen photo would lose its mark again.
    rows.update({{column::kCover, false}}, {kListingKey, chosen.listing});
    rows.update({{column::kCover, true}}, {column::kId, photo});
    recordChange(db, chosen.listing, {{column::kCover, was == all.end() ? QJsonValue() : QJsonValue(was->fileName)}},
                 {{column::kCover, chosen.fileName}});
    tx.commit();
}

} // namespace listings::photos
