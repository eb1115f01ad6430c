// The commands on the deals: stats rebuild and deal cancel.

#include "commands.h"
#include "terminalprogress.h"

#include "data/database.h"
#include "data/datamodule.h"
#include "deals/dealcancel.h"
#include "deals/dealstatistics.h"

#include <optional>

namespace agencydb {

int statsCommand(const QStringList &args)
{
    // "stats rebuild [--year 年份]", the year in the range the parser checked.
    std::optional<int> year;
    if (args.size() == 5)
        year = args[4].toInt();
    data::db::connect(QString::fromLatin1(data::TDataModule2::connectionName));
    TerminalProgress progress(QStringLiteral("正在重算统计"));
    const deals::RebuildSummary summary = deals::rebuildStatistics(QString::fromLatin1(data::TDataModule2::connectionName), year,
                                                                   progress.counter(QStringLiteral("条成交记录")));
    progress.finish();
    out() << summary.line() << "\n" << Qt::flush;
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

} // namespace agencydb
