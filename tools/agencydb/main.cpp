// agencydb: the administrator's command for the database the alias AGENCYDB names.
//   agencydb init [--group 组名]  create the database, its tables and the two operator accounts
//   agencydb demo [条数]  add that many demonstration listings (default 200) and some of everything else
//   agencydb check       tell whether the database is usable and sound (exit code 0)
//   agencydb upgrade     bring the tables of an older version up to this program's, in one transaction
//   agencydb backup 文件   write a checked backup (the embedded file's copy, or the server's dump)
//   agencydb match --customer 客户编号 [--shared] | --listing 中介编号   list the matches, one a line
//   agencydb restore 文件 [--replace]   put a backup's data in place (a database with data only with --replace)
//   agencydb export [--nature all|detailed|non-detailed|shared] 文件 | --xlsx 文件 | --csv 文件
//                                                          write listings to a text file or a spreadsheet
//   agencydb import [--as all|detailed|non-detailed|shared] 文件       add the listings of a text file
//   agencydb stats rebuild [--year 年份]   recompute the statistics tables from the deals
//   agencydb report detailed|sale-list|rental-list [--number 中介编号|--after 日期|--on 日期|--before 日期] --pdf 文件
//   agencydb report contract --deal 成交编号 --pdf 文件                 print to PDF as the print panel does
//   agencydb history --listing 中介编号 | --deal 成交编号 | --customer 客户编号 | --knowledge 编号 | --policy 编号
//   agencydb history --deleted [--kind 种类] | --restore 编号 [--kind 种类] | --prune-before 日期
//                        a row's changes, the deleted rows, one brought back, old entries removed
//   agencydb deal cancel --deal 成交编号   take a deal back with its contract and its statistics
//   agencydb password admin|user   set an operator's new password
//   agencydb help [命令], --help, -h, 命令 --help; agencydb --version
// Every command's arguments go through one parser (commandline.h), which checks each value, so a
// mistyped line is refused before the database is opened; the long ones show their
// progress on the terminal (terminalprogress.h).

#include "commandline.h"
#include "demodata.h"
#include "terminalprogress.h"

#include "common/dataerror.h"
#include "data/backup.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/history.h"

#include <QFileInfo>
#include "agencydb/photofolders.h"
#include "listings/photostore.h"
#include "customers/matchcommand.h"
#include "data/setup.h"
#include "data/version.h"
#include "deals/dealcancel.h"
#include "deals/dealstatistics.h"
#include "ui/historydialog.h"
#include "listings/exchange.h"
#include "ui/spreadsheet.h"
#include "reports/reportcommand.h"
#include "ui/translations.h"
#include "common/textforms.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <utility>
#include <unistd.h>

namespace {

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Reads a line from the terminal without echoing it.
bool readSecret(const QString &prompt, QString &result)
{
    err() << prompt << Qt::flush;
    termios old{};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool ok = bool(std::getline(std::cin, line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        err() << "\n" << Qt::flush;
    }
    result = QString::fromLocal8Bit(line.c_str());
    return ok;
}

// The first (or a new) password of a role: from the environment, or asked twice on the terminal.
bool firstPassword(const char *variable, const QString &role, QString &result, const QString &what = QStringLiteral("密码"))
{
    if (qEnvironmentVariableIsSet(variable)) {
        result = qEnvironmentVariable(variable);
        return true;
    }
    for (int tries = 0; tries < 3; ++tries) {
        QString first, second;
        if (!readSecret(QStringLiteral("“%1”的%2：").arg(role, what), first)
            || !readSecret(QStringLiteral("再输入一次："), second))
            return false;
        if (first == second) {
            result = first;
            return true;
        }
        err() << "两次输入的密码不一样，请重新输入。\n" << Qt::flush;
    }
    return false;
}

// A command line that the parser let through but whose options do not go together: what is wrong
// and the command's usage, exit code 2, as for any other mistyped command line.
int refused(const QString &command, const QString &why)
{
    err() << why << "\n" << agencydb::usageText(agencydb::findCommand(command)) << Qt::flush;
    return 2;
}

int init(const QStringList &args)
{
    const QString group = args.value(3); // "init [--group 组名]", as the parser checked it
    const data::Alias alias = data::Alias::fromEnvironment();
    // Refuse before asking for passwords; initialize() refuses again, for a race.
    try {
        data::db::connect(QStringLiteral("agencydb-check"));
        data::db::disconnect(QStringLiteral("agencydb-check"));
        err() << QStringLiteral("数据库“%1”中已经有数据表，没有做任何改动。").arg(alias.describe()) << "\n" << Qt::flush;
        return 1;
    } catch (const data::DatabaseError &e) {
        if (e.fault() != data::Fault::Missing && e.fault() != data::Fault::NoTables) {
            err() << e.message() << "\n" << Qt::flush;
            return 1;
        }
    }
    QString admin, user;
    if (!firstPassword("AGENCYDB_ADMIN_PASSWORD", QStringLiteral("系统管理员"), admin)
        || !firstPassword("AGENCYDB_USER_PASSWORD", QStringLiteral("普通用户"), user)) {
        err() << "没有得到密码，数据库没有建立。\n" << Qt::flush;
        return 1;
    }
    data::setup::initialize(admin, user, group);
    out() << "数据库已建立：" << alias.describe() << "\n" << Qt::flush;
    return 0;
}

// Refuses a database the engine's integrity check finds damaged, quoting the first findings.
void requireSound(const QString &connection)
{
    const QStringList problems = data::db::integrityProblems(data::db::connect(connection));
    if (problems.isEmpty())
        return;
    QStringList shown = problems.mid(0, 5);
    if (problems.size() > 5)
        shown << QStringLiteral("……");
    throw data::DatabaseError(data::Fault::Damaged,
                              QStringLiteral("数据库“%1”已损坏（引擎的完整性检查发现了问题）：请用最近的数据备份恢复数据库。\n%2")
                                  .arg(data::Alias::fromEnvironment().describe(), shown.join(QLatin1Char('\n'))));
}

int demo(const QStringList &args)
{
    const int n = args.size() > 2 ? args[2].toInt() : 200; // the parser checked the range
    agencydb::TerminalProgress progress(QStringLiteral("正在加入演示房源"));
    const demodata::DemoCounts c = demodata::addDemoData(n, demodata::kDemoSeed, progress.counter(QStringLiteral("条")));
    progress.finish();
    out() << QStringLiteral("已加入演示数据：房源 %1 条，成交 %2 笔，文章 %3 篇，统计 %4 行\n")
                 .arg(c.listings).arg(c.deals).arg(c.articles).arg(c.statistics)
          << Qt::flush;
    return 0;
}

int check()
{
    const data::Alias alias = data::Alias::fromEnvironment();
    requireSound(QStringLiteral("agencydb-check"));
    data::db::disconnect(QStringLiteral("agencydb-check"));
    out() << "数据库可用，引擎的完整性检查没有发现问题：" << alias.describe() << "\n" << Qt::flush;
    return 0;
}

int upgrade()
{
    const QString conn = QStringLiteral("agencydb-upgrade");
    // Only a database that exists and holds this program's tables is brought forward: a missing
    // one is not made, and upgrade() refuses another program's.
    try {
        data::db::connect(conn);
    } catch (const data::DatabaseError &e) {
        if (e.fault() != data::Fault::OlderSchema && e.fault() != data::Fault::Incomplete && e.fault() != data::Fault::OtherSchema)
            throw;
        data::db::connectForCreate(conn);
    }
    data::version::Upgrade done;
    try {
        // A step that goes through every listing (their pinyin forms) shows how far it is.
        agencydb::TerminalProgress progress(QStringLiteral("正在升级数据库"));
        const auto counter = progress.counter(QStringLiteral("条房源"));
        done = data::version::upgrade(conn, data::version::steps(), [&counter](qint64 rows, qint64 total) {
            if (counter)
                counter(rows, total);
        });
        progress.finish();
    } catch (...) {
        data::db::disconnect(conn);
        throw;
    }
    data::db::disconnect(conn);
    const QString where = data::Alias::fromEnvironment().describe();
    if (done.from == done.to && done.done.isEmpty()) {
        out() << QStringLiteral("数据库“%1”的数据表已是第 %2 版，不需要升级。\n").arg(where).arg(done.to) << Qt::flush;
        return 0;
    }
    out() << QStringLiteral("数据库“%1”已从第 %2 版升级到第 %3 版").arg(where).arg(done.from).arg(done.to);
    if (!done.done.isEmpty())
        out() << QStringLiteral("：") << done.done.join(QStringLiteral("；"));
    out() << QStringLiteral("。\n") << Qt::flush;
    return 0;
}

int backupCommand(const QStringList &args)
{
    const QString conn = QStringLiteral("agencydb-backup");
    data::db::connect(conn);
    agencydb::TerminalProgress progress(QStringLiteral("数据备份"));
    const QMap<QString, qint64> copied = data::db::backup(conn, args[2], progress.stepper());
    progress.finish();
    qint64 rows = 0;
    for (qint64 n : copied)
        rows += n;
    data::db::disconnect(conn);
    out() << QStringLiteral("数据备份完成并已检查（共 %1 行）：%2\n").arg(rows).arg(args[2]) << Qt::flush;
    return 0;
}

int restoreCommand(const QStringList &args)
{
    const bool replace = args.size() == 4; // "restore 文件 [--replace]"
    const QString conn = QStringLiteral("agencydb-restore");
    agencydb::TerminalProgress progress(QStringLiteral("数据恢复"));
    const int version = data::db::restore(conn, args[2], replace, progress.stepper());
    progress.finish();
    data::db::disconnect(conn);
    out() << QStringLiteral("数据库已用备份恢复：%1\n").arg(args[2]);
    if (version < data::version::latest())
        out() << QStringLiteral("备份中的数据表是第 %1 版，本程序用第 %2 版：请再运行 agencydb upgrade 升级数据库。\n")
                     .arg(version).arg(data::version::latest());
    out() << Qt::flush;
    return 0;
}

// The DataNature choice named on the command line (one of the parser's choices).
listings::NatureChoice natureChoice(const QString &name)
{
    using listings::NatureChoice;
    if (name == QLatin1String("all"))
        return NatureChoice::All;
    if (name == QLatin1String("detailed"))
        return NatureChoice::Detailed;
    if (name == QLatin1String("non-detailed"))
        return NatureChoice::NonDetailed;
    return NatureChoice::Shared;
}

int exportCommand(const QStringList &args)
{
    // As the parser orders them: the plain file, if any, then --nature, --xlsx and --csv.
    listings::NatureChoice choice = listings::NatureChoice::Shared;
    QString file, sheet, photoFolder;
    std::optional<ui::SheetFormat> format;
    qsizetype at = 2;
    if ((args.size() - at) % 2 == 1) // every option here takes a value: an odd one out is the file
        file = args[at++];
    for (; at + 1 < args.size(); at += 2) {
        if (args[at] == QLatin1String("--photos")) {
            photoFolder = args[at + 1];
        } else if (args[at] == QLatin1String("--nature")) {
            choice = natureChoice(args[at + 1]);
        } else if (!format) {
            format = args[at] == QLatin1String("--csv") ? ui::SheetFormat::Csv : ui::SheetFormat::Xlsx;
            sheet = args[at + 1];
        } else {
            return refused(QStringLiteral("export"), QStringLiteral("--xlsx 和 --csv 只能给出一个"));
        }
    }
    if (file.isEmpty() == !format)
        return refused(QStringLiteral("export"), QStringLiteral("请给出一个文件：文本文件，或者 --xlsx 文件、--csv 文件"));
    if (format && !photoFolder.isEmpty())
        return refused(QStringLiteral("export"), QStringLiteral("--photos 只能与文本文件一起给出"));
    data::TDataModule2 module;
    if (format) {
        listings::selectForExport(*module.outQuery, choice);
        agencydb::TerminalProgress progress(QStringLiteral("正在写入表格"));
        const auto count = progress.counter(QStringLiteral("条"));
        const qint64 written = ui::writeSpreadsheet(*module.outQuery, ui::sheetColumns(*module.outQuery), sheet, *format,
                                                    [&count](qint64 done, qint64 total) { return count ? count(done, total) : true; });
        progress.finish();
        out() << QStringLiteral("已导出 %1 条房源到 %2\n").arg(written).arg(sheet) << Qt::flush;
        return 0;
    }
    agencydb::TerminalProgress progress(QStringLiteral("正在导出房源"));
    QList<qint64> keys;
    const listings::ExportSummary s = listings::exportListings(*module.outQuery, choice, file, progress.counter(QStringLiteral("条")),
                                                               photoFolder.isEmpty() ? nullptr : &keys);
    int photos = 0;
    if (!photoFolder.isEmpty()) {
        progress.step(QStringLiteral("正在写出照片"));
        photos = agencydb::writePhotoFolders(QString::fromLatin1(data::TDataModule2::connectionName), keys, photoFolder);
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
    if (!photoFolder.isEmpty() && !QFileInfo(photoFolder).isDir()) {
        err() << QStringLiteral("照片文件夹“%1”不存在，没有导入任何房源。").arg(photoFolder) << "\n" << Qt::flush;
        return 1;
    }
    agencydb::TerminalProgress progress(QStringLiteral("正在导入房源"));
    progress.step(QStringLiteral("正在检查数据库"));
    requireSound(QStringLiteral("agencydb-check"));
    data::db::disconnect(QStringLiteral("agencydb-check"));
    data::TDataModule2 module;
    const QString connection = QString::fromLatin1(data::TDataModule2::connectionName);
    // The listings stored from the file's lines get the numbers after the last one there now.
    data::db::Rows last = data::db::execute(data::db::connect(connection), QStringLiteral("SELECT MAX(%1) FROM %2")
                                                .arg(data::db::quoteIdentifier(data::schema::kListingKey), data::db::quoteIdentifier(QStringLiteral("house"))), {});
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
    stored = stored.mid(0, import.stored());
    progress.step(QStringLiteral("正在导入照片"));
    const agencydb::PhotoFolderImport photos = agencydb::readPhotoFolders(connection, photoFolder, stored);
    progress.finish();
    for (const QString &problem : photos.problems)
        err() << problem << "\n";
    err() << Qt::flush;
    out() << QStringLiteral("已导入 %1 条房源，%2 条房源的 %3 张照片\n").arg(import.stored()).arg(photos.listings).arg(photos.photos) << Qt::flush;
    return photos.problems.isEmpty() ? 0 : 1;
}

int statsCommand(const QStringList &args)
{
    // "stats rebuild [--year 年份]", the year in the range the parser checked.
    std::optional<int> year;
    if (args.size() == 5)
        year = args[4].toInt();
    data::db::connect(QString::fromLatin1(data::TDataModule2::connectionName));
    agencydb::TerminalProgress progress(QStringLiteral("正在重算统计"));
    const deals::RebuildSummary summary = deals::rebuildStatistics(QString::fromLatin1(data::TDataModule2::connectionName), year,
                                                                   progress.counter(QStringLiteral("条成交记录")));
    progress.finish();
    out() << summary.line() << "\n" << Qt::flush;
    return 0;
}

int reportCommand(const QStringList &args)
{
    // The line is read before the database is opened: a mistyped one touches nothing.
    const auto request = reports::parseReportArguments(args.mid(2));
    if (const QString *problem = std::get_if<QString>(&request))
        return refused(QStringLiteral("report"), *problem);
    data::TDataModule2 module;
    agencydb::TerminalProgress progress(QStringLiteral("正在写 PDF 文件"));
    QString summary, problem;
    QTextStream summaryStream(&summary), problemStream(&problem);
    const int code = reports::runReportCommand(&module, std::get<reports::ReportRequest>(request), summaryStream,
                                               problemStream, progress.intCounter(QStringLiteral("页")));
    progress.finish();
    out() << summary << Qt::flush;
    err() << problem << Qt::flush;
    return code;
}

// A one-line field: tabs and line breaks inside it become spaces.
QString field(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

int photosCommand(const QStringList &args)
{
    // As the parser orders them: the action, the files, then --listing and --index with their values.
    const QString action = args.value(2);
    QStringList files;
    QString listingText, indexText;
    bool indexGiven = false;
    for (qsizetype i = 3; i < args.size(); ++i) {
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
    if (indexGiven != (action == QLatin1String("remove")))
        return photosUsage(indexGiven ? QStringLiteral("只有 remove 用 --index") : QStringLiteral("缺少选项：--index"));
    if (action == QLatin1String("add") && files.isEmpty())
        return photosUsage(QStringLiteral("缺少参数：文件"));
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
        for (const listings::photos::Photo &p : photos)
            out() << p.position << '\t' << (p.cover ? QStringLiteral("封面") : QString()) << '\t' << p.width << "×" << p.height << '\t'
                  << QStringLiteral("%1 KB").arg((p.bytes + 1023) / 1024) << '\t' << field(p.fileName) << '\n';
        out() << Qt::flush;
        err() << QStringLiteral("房源 %1 有 %2 张照片").arg(listing).arg(photos.size()) << "\n" << Qt::flush;
        return 0;
    }
    if (action == QLatin1String("export")) {
        const int written = agencydb::writeListingPhotos(connection, listing, files.first());
        out() << QStringLiteral("已把房源 %1 的 %2 张照片写到 %3\n").arg(listing).arg(written).arg(files.first()) << Qt::flush;
        return 0;
    }
    const qint64 index = indexText.toLongLong();
    const QList<listings::photos::Photo> photos = listings::photos::photosOf(connection, listing);
    if (index > photos.size()) {
        err() << (photos.isEmpty() ? QStringLiteral("房源 %1 没有照片").arg(listing)
                                   : QStringLiteral("序号应为 1 到 %1 之间的整数：%2").arg(photos.size()).arg(indexText))
              << "\n" << Qt::flush;
        return 1;
    }
    listings::photos::removePhoto(connection, photos[index - 1].id);
    out() << QStringLiteral("已删去房源 %1 的第 %2 张照片（%3）\n").arg(listing).arg(index).arg(photos[index - 1].fileName) << Qt::flush;
    return 0;
}

int historyUsage(const QString &why)
{
    return refused(QStringLiteral("history"), why);
}

// The tables whose rows the history shows and brings back, by the names the command line uses.
struct HistoryKind {
    QString word;   // "--kind" value: "deal"
    QString option; // the option that shows one row's history: "--deal"
    QString table;  // "bargain"
    QString noun;   // "成交"
};

const QList<HistoryKind> &historyKinds()
{
    static const QList<HistoryKind> kinds = {
        {QStringLiteral("listing"), QStringLiteral("--listing"), QStringLiteral("house"), QStringLiteral("房源")},
        {QStringLiteral("deal"), QStringLiteral("--deal"), QStringLiteral("bargain"), QStringLiteral("成交记录")},
        {QStringLiteral("customer"), QStringLiteral("--customer"), QStringLiteral("customer"), QStringLiteral("客户")},
        {QStringLiteral("knowledge"), QStringLiteral("--knowledge"), QStringLiteral("cs"), QStringLiteral("购房常识")},
        {QStringLiteral("policy"), QStringLiteral("--policy"), QStringLiteral("zc"), QStringLiteral("政策法规")},
    };
    return kinds;
}

int historyCommand(const QStringList &args)
{
    // As the parser orders them: each option given, in the command's order, with its value.
    QMap<QString, QString> given;
    QStringList order;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString option = args[i];
        order << option;
        given.insert(option, option == QLatin1String("--deleted") ? QString() : args.value(++i));
    }
    QStringList actions = order;
    actions.removeAll(QStringLiteral("--kind"));
    if (actions.isEmpty())
        return historyUsage(QStringLiteral("缺少选项：--listing、--deal、--customer、--knowledge、--policy、--deleted、--restore 或 --prune-before"));
    if (actions.size() > 1)
        return historyUsage(QStringLiteral("%1 和 %2 只能给出一个").arg(actions[0], actions[1]));
    const QString action = actions.first();
    if (given.contains(QStringLiteral("--kind")) && action != QLatin1String("--deleted") && action != QLatin1String("--restore"))
        return historyUsage(QStringLiteral("--kind 只和 --deleted 或 --restore 一起用"));
    // The kind --kind names (one of the parser's choices) or the one-row option stands for; listing unless given.
    const HistoryKind *kind = &historyKinds().first();
    for (const HistoryKind &k : historyKinds())
        if (k.word == given.value(QStringLiteral("--kind")) || k.option == action)
            kind = &k;

    const QString connection = QString::fromLatin1(data::TDataModule2::connectionName);
    const data::db::Connection db = data::db::connect(connection);
    const QString value = given.value(action);
    if (action == QLatin1String("--deleted")) {
        const QList<data::history::Entry> entries = data::history::deletedRows(db, kind->table);
        for (const data::history::Entry &e : entries)
            out() << e.key << '\t' << data::history::shownTimeWithSeconds(e.time) << '\t' << field(e.role) << '\t'
                  << field(data::history::shownDesk(e.desk)) << '\t' << e.kind << '\t' << field(ui::removedRowSummary(e)) << '\n';
        out() << Qt::flush;
        err() << QStringLiteral("有 %1 条被删除的%2").arg(entries.size()).arg(kind->noun) << "\n" << Qt::flush;
        return 0;
    }
    if (action == QLatin1String("--restore")) {
        const qint64 n = value.toLongLong(); // positive, as the parser checked it
        if (kind->table == QLatin1String("bargain"))
            deals::restoreDeal(connection, n);
        else
            data::history::restoreRow(connection, kind->table, n);
        out() << QStringLiteral("已恢复%1 %2").arg(kind->noun).arg(n)
              << (kind->table == QLatin1String("bargain") ? QStringLiteral("（连同它的合同和统计）") : QString()) << "\n" << Qt::flush;
        return 0;
    }
    if (action == QLatin1String("--prune-before")) {
        const QDate day = common::text::toDate(value).value_or(QDate()); // a date, as the parser checked it
        const qint64 gone = data::history::pruneBefore(connection, day);
        out() << QStringLiteral("已删去 %1 以前的修改记录 %2 条").arg(common::text::fromDate(day)).arg(gone) << "\n" << Qt::flush;
        return 0;
    }
    // One row's history, one line per changed field, in the words of the history window.
    const qint64 n = value.toLongLong();
    const QList<data::history::Entry> entries = data::history::entriesOf(db, kind->table, QString::number(n));
    for (const data::history::Entry &e : entries) {
        const QString head = data::history::shownTimeWithSeconds(e.time) + QLatin1Char('\t') + field(e.role) + QLatin1Char('\t')
                             + field(data::history::shownDesk(e.desk)) + QLatin1Char('\t') + e.kind;
        const QList<ui::FieldChange> fields = ui::fieldChanges(e);
        if (fields.isEmpty())
            out() << head << "\t\t\t\n";
        for (const ui::FieldChange &f : fields)
            out() << head << '\t' << field(f.field) << '\t' << field(f.before) << '\t' << field(f.after) << '\n';
    }
    out() << Qt::flush;
    err() << QStringLiteral("%1 %2 有 %3 条修改记录").arg(kind->noun).arg(n).arg(entries.size()) << "\n" << Qt::flush;
    return 0;
}

int dealCommand(const QStringList &args)
{
    const qint64 n = args[4].toLongLong(); // "deal cancel --deal 成交编号", as the parser checked it
    const deals::CancelledDeal c = deals::cancelDeal(QString::fromLatin1(data::TDataModule2::connectionName), n);
    out() << QStringLiteral("已作废成交 %1（房源 %2，%3）").arg(c.number).arg(c.listing, c.date)
          << (c.contract ? QStringLiteral("：成交记录、合同和统计已一起退回") : QStringLiteral("：成交记录和统计已一起退回（没有找到它的合同）"))
          << QStringLiteral("；可用 agencydb history --restore %1 --kind deal 找回").arg(c.number) << "\n" << Qt::flush;
    return 0;
}

int passwordCommand(const QStringList &args)
{
    const bool admin = args[2] == QLatin1String("admin"); // or "user", as the parser checked it
    const QString role = admin ? QStringLiteral("系统管理员") : QStringLiteral("普通用户");
    // The database is looked at before the password is asked for.
    data::db::connect(QString::fromLatin1(data::TDataModule2::connectionName));
    QString password;
    if (!firstPassword(admin ? "AGENCYDB_ADMIN_PASSWORD" : "AGENCYDB_USER_PASSWORD", role, password, QStringLiteral("新密码"))) {
        err() << QStringLiteral("没有得到新密码，“%1”的密码没有改变。").arg(role) << "\n" << Qt::flush;
        return 1;
    }
    data::setup::setPassword(QString::fromLatin1(data::TDataModule2::connectionName), role, password);
    out() << QStringLiteral("已为“%1”设定新密码：%2").arg(role, data::Alias::fromEnvironment().describe()) << "\n" << Qt::flush;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The reports lay out text with the installed fonts, which takes a GUI application; the
    // command shows no window, so it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a desktop session Qt notes that it has no runtime directory; that is no news here.
    static const QtMessageHandler qtDefault = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.startsWith(QLatin1String("QStandardPaths:")))
            qtDefault(type, context, message);
    });
    // The command line is this command's alone: Qt would take "-reverse", "-style X" and the like
    // for its own options and drop them unseen, so it gets the program's name only.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    ui::loadQtTranslations(); // the engine driver's own texts in Chinese
    const agencydb::Parsed parsed = agencydb::parse(arguments);
    switch (parsed.kind) {
    case agencydb::Parsed::Help:
        out() << agencydb::usageText(parsed.command) << Qt::flush;
        return 0;
    case agencydb::Parsed::Version:
        out() << agencydb::versionText() << Qt::flush;
        return 0;
    case agencydb::Parsed::Error:
        if (!parsed.error.isEmpty())
            err() << parsed.error << "\n";
        err() << agencydb::usageText(parsed.command) << Qt::flush;
        return 2;
    case agencydb::Parsed::Run:
        break;
    }
    const QStringList &args = parsed.arguments; // checked, in the order the commands below read them
    data::history::setRole(data::history::kCommand); // what this command stores is recorded as its own
    // Another program holding the database: say so once, after a moment, instead of seeming to hang.
    static bool told = false;
    data::db::setWaitObserver([](int) {
        if (!std::exchange(told, true))
            err() << "数据库正被另一个程序使用，正在等它用完（最多 10 秒）……\n" << Qt::flush;
        return true;
    });
    try {
        const QString command = args[1];
        if (command == QLatin1String("init"))
            return init(args);
        if (command == QLatin1String("demo"))
            return demo(args);
        if (command == QLatin1String("check"))
            return check();
        if (command == QLatin1String("upgrade"))
            return upgrade();
        if (command == QLatin1String("backup"))
            return backupCommand(args);
        if (command == QLatin1String("restore"))
            return restoreCommand(args);
        if (command == QLatin1String("export"))
            return exportCommand(args);
        if (command == QLatin1String("import"))
            return importCommand(args);
        if (command == QLatin1String("stats"))
            return statsCommand(args);
        if (command == QLatin1String("report"))
            return reportCommand(args);
        if (command == QLatin1String("history"))
            return historyCommand(args);
        if (command == QLatin1String("photos"))
            return photosCommand(args);
        if (command == QLatin1String("deal"))
            return dealCommand(args);
        if (command == QLatin1String("password"))
            return passwordCommand(args);
        if (command == QLatin1String("match")) {
            const int code = customers::runMatchCommand(QStringLiteral("agencydb-match"), args.mid(2), out(), err());
            if (code == 2)
                err() << agencydb::usageText(parsed.command) << Qt::flush;
            return code;
        }
        return refused(command, QStringLiteral("这个命令还不能用：%1").arg(command));
    } catch (const common::DataError &e) {
        err() << e.message() << "\n" << Qt::flush;
        return 1;
    }
}
