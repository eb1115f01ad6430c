// The commands export and import: listings to and from a text file or a spreadsheet, with their
// photos in folders.

#include "commands.h"
#include "photofolders.h"
#include "terminalprogress.h"

#include "common/dataerror.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "listings/exchange.h"
#include "ui/spreadsheet.h"

#include <QFileInfo>
#include <optional>
#include <utility>

namespace agencydb {

namespace {

// The DataNature choice named on the command line (one of the parser's choices).
listings::NatureChoice natureChoice(const QString &name)
{
    using listings::NatureChoice;
    static const std::pair<QLatin1String, NatureChoice> words[] = {{QLatin1String("all"), NatureChoice::All},
                                                                   {QLatin1String("detailed"), NatureChoice::Detailed},
                                                                   {QLatin1String("non-detailed"), NatureChoice::NonDetailed}};
    for (const auto &[word, choice] : words)
        if (name == word)
            return choice;
    // A word outside the table gives Shared, the same choice both commands start from when the
    // option is left out.
    return NatureChoice::Shared;
}

} // namespace

// Takes one of two routes after the line is checked: a spreadsheet written from the query's
// columns, or a text file with optional photo folders. Every refusal comes before the data module
// is built.
int exportCommand(const QStringList &args)
{
    // As the parser orders them: the plain file, if any, then --nature, --xlsx and --csv.
    listings::NatureChoice choice = listings::NatureChoice::Shared;
    QString file, sheet, photoFolder;
    std::optional<ui::SheetFormat> format;
    qsizetype at = 2;
    // With "export a.txt --nature all" three arguments follow the command, an odd number, so the
    // first is the file. With "export --csv b.csv" there are two, so there is no plain file and
    // the loop starts at the option.
    if ((args.size() - at) % 2 == 1) // every option here takes a value: an odd one out is the file
        file = args[at++];
    for (; at + 1 < args.size(); at += 2) {
        if (args[at] == QLatin1String("--photos")) {
            photoFolder = args[at + 1];
        } else if (args[at] == QLatin1String("--nature")) {
            // What remains after this branch is --xlsx or --csv. The first one fixes both format
            // and sheet; a second finds format already set and is refused, even if it repeats the
            // same option.
            choice = natureChoice(args[at + 1]);
        } else if (!format) {
            format = args[at] == QLatin1String("--csv") ? ui::SheetFormat::Csv : ui::SheetFormat::Xlsx;
            sheet = args[at + 1];
        } else {
            return refused(QStringLiteral("export"), QStringLiteral("--xlsx 和 --csv 只能给出一个"));
        }
    }
    // The two sides are equal when neither target was given (true and true) or when both were
    // (false and false), so exactly one of text file and spreadsheet gets past this line.
    if (file.isEmpty() == !format)
        return refused(QStringLiteral("export"), QStringLiteral("请给出一个文件：文本文件，或者 --xlsx 文件、--csv 文件"));
    if (format && !photoFolder.isEmpty())
        return refused(QStringLiteral("export"), QStringLiteral("--photos 只能与文本文件一起给出"));
    data::TDataModule2 module;
    if (format) {
        // Must come first: the column list and the rows below are both taken from outQuery as this
        // call leaves it.
        listings::selectForExport(*module.outQuery, choice);
        TerminalProgress progress(QStringLiteral("正在写入表格"));
        const auto count = progress.counter(QStringLiteral("条"));
        // The counter may be empty, and calling an empty std::function throws, so the wrapper
        // tests it and answers true when there is nothing to report to.
        const qint64 written = ui::writeSpreadsheet(*module.outQuery, ui::sheetColumns(*module.outQuery), sheet, *format,
                                                    [&count](qint64 done, qint64 total) { return count ? count(done, total) : true; });
        progress.finish();
        out() << QStringLiteral("已导出 %1 条房源到 %2\n").arg(written).arg(sheet) << Qt::flush;
        return 0;
    }
    TerminalProgress progress(QStringLiteral("正在导出房源"));
    QList<qint64> keys;
    // The keys are asked for only when photos are wanted. They tell writePhotoFolders which
    // listings to write, so the text file has to be exported first.
    const listings::ExportSummary s = listings::exportListings(*module.outQuery, choice, file, progress.counter(QStringLiteral("条")),
                                                               photoFolder.isEmpty() ? nullptr : &keys);
    int photos = 0;
    if (!photoFolder.isEmpty()) {
        progress.step(QStringLiteral("正在写出照片"));
        photos = writePhotoFolders(QString::fromLatin1(data::TDataModule2::connectionName), keys, photoFolder);
    }
    progress.finish();
    out() << QStringLiteral("已导出 %1 条房源到 %2").arg(s.written).arg(file);
    if (s.changed > 0)
        out() << QStringLiteral("；其中 %1 个文字值含有逗号或换行，逗号已写成全角的“，”，换行已写成空格").arg(s.changed);
    if (!photoFolder.isEmpty())
        out() << QStringLiteral("；%1 张照片写到了 %2").arg(photos).arg(photoFolder);
    out() << "\n" << Qt::flush;
    return 0;
}

// Stores the listings first and attaches photos afterwards, because the photo folders are matched
// against the keys the new rows received. Those keys are found by comparing the table with its
// highest key before the import.
int importCommand(const QStringList &args)
{
    // As the parser orders them: the file, then --as and --photos with their values.
    const QString file = args[2];
    listings::NatureChoice choice = listings::NatureChoice::Shared;
    QString photoFolder;
    for (qsizetype at = 3; at + 1 < args.size(); at += 2) {
        if (args[at] == QLatin1String("--as"))
            choice = natureChoice(args[at + 1]);
        else
            photoFolder = args[at + 1];
    }
    // Tested before the import starts, so a mistyped folder name leaves no listings stored without
    // their photos.
    if (!photoFolder.isEmpty() && !QFileInfo(photoFolder).isDir()) {
        err() << QStringLiteral("照片文件夹“%1”不存在，没有导入任何房源。").arg(photoFolder) << "\n" << Qt::flush;
        return 1;
    }
    TerminalProgress progress(QStringLiteral("正在导入房源"));
    progress.step(QStringLiteral("正在检查数据库"));
    // The check uses a connection of its own, closed again before the data module is built for the
    // import.
    requireSound(QStringLiteral("agencydb-check"));
    data::db::disconnect(QStringLiteral("agencydb-check"));
    data::TDataModule2 module;
    const QString connection = QString::fromLatin1(data::TDataModule2::connectionName);
    // The listings stored from the file's lines get the numbers after the last one there now.
    data::db::Rows last = data::db::execute(data::db::connect(connection), QStringLiteral("SELECT MAX(%1) FROM %2")
                                                .arg(data::db::quoteIdentifier(data::schema::kListingKey), data::db::quoteIdentifier(QStringLiteral("house"))), {});
    // MAX over an empty table yields one row holding null, which toLongLong() turns into 0; every
    // positive key then counts as new.
    const qint64 before = last.next() ? last.value(0).toLongLong() : 0;
    listings::ListingImport import(*module.inputtable2, choice);
    try {
        import.run(file, progress.counter(QStringLiteral("行")));
        progress.finish();
    } catch (const common::DataError &) {
        progress.finish();
        out() << QStringLiteral("已导入 %1 条房源（导入没有完成）\n").arg(import.stored()) << Qt::flush;
        throw;
    }
    if (photoFolder.isEmpty()) {
        out() << QStringLiteral("已导入 %1 条房源\n").arg(import.stored()) << Qt::flush;
        return 0;
    }
    QList<qint64> stored;
    data::db::Rows added = data::db::execute(data::db::connect(connection), QStringLiteral("SELECT %1 FROM %2 WHERE %1 > ? ORDER BY %1")
                                                 .arg(data::db::quoteIdentifier(data::schema::kListingKey), data::db::quoteIdentifier(QStringLiteral("house"))),
                                             {before});
    while (added.next())
        stored << added.value(0).toLongLong();
    // Keeps no more keys than this import stored, lowest first: with before at 120 and stored() at
    // 3, keys 121 to 124 are cut to 121 to 123.
    stored = stored.mid(0, import.stored());
    progress.step(QStringLiteral("正在导入照片"));
    const PhotoFolderImport photos = readPhotoFolders(connection, photoFolder, stored);
    progress.finish();
    for (const QString &problem : photos.problems)
        err() << problem << "\n";
    err() << Qt::flush;
    out() << QStringLiteral("已导入 %1 条房源，%2 条房源的 %3 张照片\n").arg(import.stored()).arg(photos.listings).arg(photos.photos) << Qt::flush;
    // A photo problem makes the exit code 1 although the listings were imported; the problems go
    // to the error stream and the counts to standard output.
    return photos.problems.isEmpty() ? 0 : 1;
}

} // namespace agencydb
