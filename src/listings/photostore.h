#pragma once
// The photos of a listing (table house_photo): pictures read from files, made upright and no
// larger than the office needs, stored with a thumbnail; listed, read back, removed, reordered
// and one of them marked as the cover. Every change is written to the history of the listing.
//
// The database is used from the GUI thread only, as all of the data layer; reading a file into a
// picture (preparePhoto) touches no database and may run on any thread.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace listings::photos {

// The longest side of a stored picture and of a thumbnail, in pixels.
constexpr int kLongestSide = 2560;
constexpr int kThumbnailSide = 160;
// A file whose picture would take more memory than this once decoded is refused unread.
constexpr qint64 kMaxDecodedBytes = 400LL * 1024 * 1024;
// A file larger than this is refused unread: a camera's largest pictures take a fraction of it.
constexpr qint64 kMaxFileBytes = 200LL * 1024 * 1024;

// One stored photo, without its picture.
struct Photo {
    qint64 id = 0;       // the row's 编号
    qint64 listing = 0;  // 中介编号
    int position = 0;    // 序号, counted from 1
    bool cover = false;
    int width = 0;
    int height = 0;
    qint64 bytes = 0;    // of the stored picture
    QString fileName;    // the file it came from, without its folder
    QString added;       // ISO time
};

// A file read into what is stored: the picture's bytes (JPEG, or PNG for a picture with
// transparency or a small PNG), its thumbnail (JPEG) and its size.
struct PreparedPhoto {
    QByteArray picture;
    QByteArray thumbnail;
    QSize size;
    QString fileName;
};

// Reads a picture file: turned upright by its orientation tag, scaled down to kLongestSide on its
// longest side (a JPEG is decoded at the smaller size). A JPEG or PNG already upright and within
// the size is kept as it is. DataError naming the file, before anything is read, when it is no
// regular file (a directory, a device, a pipe, also through a link) or larger than kMaxFileBytes;
// and when it is empty, not a picture, damaged or cut short, or too large to decode.
PreparedPhoto preparePhoto(const QString &file);
// The same for bytes already read; `fileName` names them in messages.
PreparedPhoto preparePhoto(const QByteArray &bytes, const QString &fileName);

// The photos of a listing in their order.
QList<Photo> photosOf(const QString &connectionName, qint64 listing);
// Their thumbnails decoded, in the same order.
QList<QImage> thumbnailsOf(const QString &connectionName, qint64 listing);
// Both in one reading: the photos, and into `thumbnails` their thumbnails.
QList<Photo> photosOf(const QString &connectionName, qint64 listing, QList<QImage> *thumbnails);
// A stored picture's bytes (JPEG or PNG); empty when there is no such photo.
QByteArray pictureOf(const QString &connectionName, qint64 photo);
// The cover of a listing decoded, its picture or its thumbnail; a null image when it has no photos.
QImage coverOf(const QString &connectionName, qint64 listing, bool thumbnail = false);
// The suffix of a stored picture's file ("jpg" or "png").
QString suffixOf(const QByteArray &picture);

// Adds the files' pictures after the listing's photos, all or none: every file is read first,
// and a file that cannot be taken (preparePhoto) stops them all with nothing stored. The first
// photo of a listing becomes its cover. DataError when the listing does not exist.
// `progress` is told after each file read, with how many are read; returning false stops it, with
// nothing stored.
using Progress = std::function<bool(int done)>;
QList<Photo> addPhotos(const QString &connectionName, qint64 listing, const QStringList &files, const Progress &progress = {});
// Adds pictures already read (preparePhoto), in one transaction.
QList<Photo> addPrepared(const QString &connectionName, qint64 listing, const QList<PreparedPhoto> &photos);
// Removes a photo; the others close up, and when it was the cover the first one becomes it.
void removePhoto(const QString &connectionName, qint64 photo);
// Moves a photo one place earlier (by -1) or later (by +1); false when it is at that end already.
bool movePhoto(const QString &connectionName, qint64 photo, int by);
// Marks a photo as its listing's cover.
void makeCover(const QString &connectionName, qint64 photo);

} // namespace listings::photos
