// The command photos: a listing's photos added, listed, written to a folder or removed.

#include "commands.h"
#include "photofolders.h"

#include "data/database.h"
#include "data/datamodule.h"
#include "listings/photostore.h"

namespace agencydb {

// Sorts the arguments into files and options, checks that they suit the action, and confirms that
// the listing exists before any photo is touched. Each action then works through the photo store
// or the folder writer and returns on its own. Wrong usage goes through refused(), while an
// unknown listing or a photo number that is too high gives exit code 1.
int photosCommand(const QStringList &args)
{
    // As the parser orders them: the action, the files, then --listing and --index with their values.
    const QString action = args.value(2);
    QStringList files;
    QString listingText, indexText;
    bool indexGiven = false;
    for (qsizetype i = 3; i < args.size(); ++i) {
        // An option counts only when a value follows it; as the last argument it would land among
        // the files.
        if (args[i] == QLatin1String("--listing") && i + 1 < args.size()) {
            listingText = args[++i];
        } else if (args[i] == QLatin1String("--index") && i + 1 < args.size()) {
            indexText = args[++i];
            indexGiven = true;
        } else {
            files << args[i];
        }
    }
    const auto photosUsage = [](const QString &why) { return refused(QStringLiteral("photos"), why); };
    // The two conditions must agree: "list" with --index is refused, and so is "remove" without
    // it. The flag, not the text, records that the option was given.
    if (indexGiven != (action == QLatin1String("remove")))
        return photosUsage(indexGiven ? QStringLiteral("只有 remove 用 --index") : QStringLiteral("缺少选项：--index"));
    if (action == QLatin1String("add") && files.isEmpty())
        return photosUsage(QStringLiteral("缺少参数：文件"));
    // Exactly one folder is accepted; with two, the second is the one named as surplus.
    if (action == QLatin1String("export") && files.size() != 1)
        return photosUsage(files.isEmpty() ? QStringLiteral("缺少参数：文件夹") : QStringLiteral("多余的参数：%1").arg(files[1]));
    if ((action == QLatin1String("list") || action == QLatin1String("remove")) && !files.isEmpty())
        return photosUsage(QStringLiteral("多余的参数：%1").arg(files.first()));
    const qint64 listing = listingText.toLongLong(); // a positive number, as the parser checked it
    const QString connection = QString::fromLatin1(data::TDataModule2::connectionName);
    const data::db::Connection db = data::db::connect(connection);
    data::db::Rows there = data::db::execute(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                                                     .arg(data::db::quoteIdentifier(QStringLiteral("house")), data::db::quoteIdentifier(data::schema::kListingKey)),
                                             {listing});
    // COUNT gives a row even when nothing matches, so the zero is what reveals an unknown listing.
    if (!there.next() || there.value(0).toLongLong() == 0) {
        err() << QStringLiteral("没有中介编号为 %1 的房源").arg(listing) << "\n" << Qt::flush;
        return 1;
    }
    if (action == QLatin1String("add")) {
        const QList<listings::photos::Photo> added = listings::photos::addPhotos(connection, listing, files);
        out() << QStringLiteral("已给房源 %1 加入 %2 张照片\n").arg(listing).arg(added.size()) << Qt::flush;
        return 0;
    }
    if (action == QLatin1String("list")) {
        const QList<listings::photos::Photo> photos = listings::photos::photosOf(connection, listing);
        // Sizes are rounded up to whole KB: 1500 bytes give 2523 / 1024 = 2, and a single byte
        // shows as 1 KB rather than 0.
        for (const listings::photos::Photo &p : photos)
            out() << p.position << '\t' << (p.cover ? QStringLiteral("封面") : QString()) << '\t' << p.width << "×" << p.height << '\t'
                  << QStringLiteral("%1 KB").arg((p.bytes + 1023) / 1024) << '\t' << field(p.fileName) << '\n';
        out() << Qt::flush;
        // The total goes to the error stream, which leaves standard output with nothing but the
        // tab-separated rows for another program to read.
        err() << QStringLiteral("房源 %1 有 %2 张照片").arg(listing).arg(photos.size()) << "\n" << Qt::flush;
        return 0;
    }
    if (action == QLatin1String("export")) {
        const int written = writeListingPhotos(connection, listing, files.first());
        out() << QStringLiteral("已把房源 %1 的 %2 张照片写到 %3\n").arg(listing).arg(written).arg(files.first()) << Qt::flush;
        return 0;
    }
    // Only remove gets this far. Its index counts from 1 in the order photosOf() returns, so 3
    // means photos[2], and with two photos it is rejected with the range 1 to 2.
    const qint64 index = indexText.toLongLong();
    const QList<listings::photos::Photo> photos = listings::photos::photosOf(connection, listing);
    if (index > photos.size()) {
        err() << (photos.isEmpty() ? QStringLiteral("房源 %1 没有照片").arg(listing)
                                   : QStringLiteral("序号应为 1 到 %1 之间的整数：%2").arg(photos.size()).arg(indexText))
              << "\n" << Qt::flush;
        return 1;
    }
    // The photo is removed by its id, not by its position. The list was read beforehand and is not
    // reloaded, so the message below can still give the file name of the removed photo.
    listings::photos::removePhoto(connection, photos[index - 1].id);
    out() << QStringLiteral("已删去房源 %1 的第 %2 张照片（%3）\n").arg(listing).arg(index).arg(photos[index - 1].fileName) << Qt::flush;
    return 0;
}

} // namespace agencydb
