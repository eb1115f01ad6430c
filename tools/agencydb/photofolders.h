#pragma once
// Listing photos in folders, for agencydb: one listing's photos written out, and the photos that
// travel beside an exchange text file. Such a folder holds a subfolder per listing, named by its
// 中介编号 at the office that wrote it, with the photos in their order (01.jpg, 02.png, …; the cover
// is the one whose name ends in "-cover", e.g. 01-cover.jpg), and index.txt, which says which
// line of the text file each subfolder belongs to ("行<TAB>中介编号", a listing a line, in UTF-8).

#include <QList>
#include <QString>
#include <QStringList>

namespace agencydb {

// Writes the photos of a listing into `folder` (made if missing); how many.
int writeListingPhotos(const QString &connection, qint64 listing, const QString &folder);

// Writes the photos of the listings written to an exchange file, `keys` in the file's order, into
// `folder` with its index; how many photos.
int writePhotoFolders(const QString &connection, const QList<qint64> &keys, const QString &folder);

struct PhotoFolderImport {
    int listings = 0;   // listings that got their photos
    int photos = 0;
    QStringList problems; // a listing's photos that could not be taken, each said in a sentence
};
// Adds the photos of such a folder to the listings stored from the file's lines: `stored` holds
// the new 中介编号 of each line in order. Each listing's photos go in whole or not at all.
PhotoFolderImport readPhotoFolders(const QString &connection, const QString &folder, const QList<qint64> &stored);

} // namespace agencydb
