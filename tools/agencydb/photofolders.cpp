/*
 * Writes listing photos out as numbered files and takes such folders back in. Export and import
 * meet in the index: the writer notes for each listing with photos its line in the text file and
 * its key, and the reader uses the line to find the newly stored listing and the key to find the
 * subfolder. Both ways of writing share one helper, which differs only in whether the cover is
 * marked. On reading, a missing index throws, while trouble with a single line or listing is
 * collected as a sentence and the rest goes on.
 */
#include "agencydb/photofolders.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/officefile.h"
#include "listings/photostore.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <limits>

namespace agencydb {

namespace {

using common::DataError;
using common::text::quoted;

const QString kIndex = QStringLiteral("index.txt");
const QString kCoverMark = QStringLiteral("-cover");

// Made with the database's permissions, as the photos in it are written.
void makeFolder(const QString &folder)
{
    data::makeOfficeFolder(folder);
}

// Returns before making the folder when the listing has no photos, so an export leaves no empty
// subfolders.
int writePhotos(const QString &connection, qint64 listing, const QString &folder, bool markCover)
{
    const QList<listings::photos::Photo> photos = listings::photos::photosOf(connection, listing);
    if (photos.isEmpty())
        return 0;
    makeFolder(folder);
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const QByteArray picture = listings::photos::pictureOf(connection, photos[i].id);
        // Two digits is a minimum width: the third photo, if a marked cover in JPEG, may become
        // 03-cover.jpg, and the hundredth starts with 100. The reader therefore sorts by number
        // and not by name alone.
        const QString name = QStringLiteral("%1%2.%3")
                                 .arg(i + 1, 2, 10, QLatin1Char('0'))
                                 .arg(markCover && photos[i].cover ? kCoverMark : QString(), listings::photos::suffixOf(picture));
        data::OfficeFile file(QDir(folder).filePath(name));
        file.open();
        file.write(picture);
        file.commit();
    }
    return int(photos.size());
}

} // namespace

int writeListingPhotos(const QString &connection, qint64 listing, const QString &folder)
{
    // Made here too, so that the folder exists even for a listing without photos.
    makeFolder(folder);
    return writePhotos(connection, listing, folder, false);
}

int writePhotoFolders(const QString &connection, const QList<qint64> &keys, const QString &folder)
{
    makeFolder(folder);
    QByteArray index;
    int written = 0;
    for (qsizetype line = 0; line < keys.size(); ++line) {
        const int n = writePhotos(connection, keys[line], QDir(folder).filePath(QString::number(keys[line])), true);
        if (n > 0)
            index += QByteArray::number(line + 1) + '\t' + QByteArray::number(keys[line]) + '\n';
        written += n;
    }
    // Written last, so an exception while writing the photos leaves no new index behind. With no
    // photos at all it is still written, empty, and the reader accepts that.
    data::OfficeFile file(QDir(folder).filePath(kIndex));
    file.open();
    file.write(index);
    file.commit();
    return written;
}

PhotoFolderImport readPhotoFolders(const QString &connection, const QString &folder, const QList<qint64> &stored)
{
    QFile indexFile(QDir(folder).filePath(kIndex));
    if (!indexFile.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("照片文件夹%1中没有 %2（应由 agencydb export --photos 写出），没有导入照片。").arg(quoted(folder), kIndex));
    PhotoFolderImport result;
    int lineNumber = 0;
    while (!indexFile.atEnd()) {
        const QString text = QString::fromUtf8(indexFile.readLine()).trimmed();
        ++lineNumber;
        if (text.isEmpty())
            continue;
        const QStringList parts = text.split(QLatin1Char('\t'));
        bool lineOk = false, keyOk = false;
        // value() gives an empty string for a missing field, which fails to convert, so a short
        // line is reported below instead of reading past the list.
        const qint64 line = parts.value(0).toLongLong(&lineOk);
        const qint64 key = parts.value(1).toLongLong(&keyOk);
        if (parts.size() != 2 || !lineOk || !keyOk || line <= 0 || key <= 0) {
            result.problems << QStringLiteral("%1 第 %2 行不是“行号<TAB>中介编号”：%3").arg(kIndex).arg(lineNumber).arg(quoted(text));
            continue;
        }
        // Together with the check for line <= 0 above, this keeps stored[line - 1] within range.
        if (line > stored.size()) {
            result.problems << QStringLiteral("文本文件第 %1 行的房源没有导入，它的照片（文件夹 %2）也没有导入").arg(line).arg(key);
            continue;
        }
        // The subfolder's pictures in the order of their names; the one marked becomes the cover.
        // A link, the folder's or a file's, is not followed: it could lead anywhere on this
        // computer. It is named, as a file that is no picture is, and the listing gets none.
        const QDir sub(QDir(folder).filePath(QString::number(key)));
        if (QFileInfo(sub.path()).isSymLink()) {
            result.problems << QStringLiteral("房源 %1（原中介编号 %2）的照片没有导入：文件夹%3是符号链接，不是照片文件夹")
                                   .arg(stored[line - 1]).arg(key).arg(quoted(sub.path(), 200));
            continue;
        }
        // QDir::System also lists links whose target is gone, which QDir::Files alone would drop
        // before the link check below.
        QStringList files = sub.entryList(QDir::Files | QDir::System, QDir::Name);
        files.removeIf([](const QString &f) { return f.startsWith(QLatin1Char('.')) || f == kIndex; });
        const auto link = std::find_if(files.begin(), files.end(), [&](const QString &f) { return QFileInfo(sub.filePath(f)).isSymLink(); });
        if (link != files.end()) {
            result.problems << QStringLiteral("房源 %1（原中介编号 %2）的照片没有导入：文件%3是符号链接，不是照片")
                                   .arg(stored[line - 1]).arg(key).arg(quoted(sub.filePath(*link), 200));
            continue;
        }
        // By the number they begin with (100.jpg after 99.jpg), then by name.
        const auto number = [](const QString &f) {
            qsizetype digits = 0;
            while (digits < f.size() && f[digits].isDigit())
                ++digits;
            // Names without a leading number go last; the stable sort keeps equal numbers in name
            // order.
            return digits == 0 ? std::numeric_limits<qint64>::max() : f.left(digits).toLongLong();
        };
        std::stable_sort(files.begin(), files.end(), [&](const QString &a, const QString &b) { return number(a) < number(b); });
        // A missing or empty subfolder ends here too, without a problem being noted.
        if (files.isEmpty())
            continue;
        QStringList paths;
        for (const QString &f : std::as_const(files))
            paths << sub.filePath(f);
        try {
            const QList<listings::photos::Photo> added = listings::photos::addPhotos(connection, stored[line - 1], paths);
            // Pairs files and added photos by position, so both lists must keep the same order.
            for (qsizetype i = 0; i < files.size() && i < added.size(); ++i)
                if (QFileInfo(files[i]).completeBaseName().endsWith(kCoverMark))
                    listings::photos::makeCover(connection, added[i].id);
            ++result.listings;
            result.photos += int(added.size());
        } catch (const DataError &e) {
            result.problems << QStringLiteral("房源 %1（原中介编号 %2）的照片没有导入：%3").arg(stored[line - 1]).arg(key).arg(e.message());
        }
    }
    return result;
}

} // namespace agencydb
