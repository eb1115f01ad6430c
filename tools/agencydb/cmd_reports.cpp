// The commands that print or list from the database: report and match.

#include "commandline.h"
#include "commands.h"
#include "terminalprogress.h"

#include "customers/matchcommand.h"
#include "data/datamodule.h"
#include "reports/reportcommand.h"

#include <variant>

namespace agencydb {

int reportCommand(const QStringList &args)
{
    // The line is read before the database is opened: a mistyped one touches nothing.
    const auto request = reports::parseReportArguments(args.mid(2));
    if (const QString *problem = std::get_if<QString>(&request))
        return refused(QStringLiteral("report"), *problem);
    data::TDataModule2 module;
    TerminalProgress progress(QStringLiteral("正在写 PDF 文件"));
    QString summary, problem;
    QTextStream summaryStream(&summary), problemStream(&problem);
    const int code = reports::runReportCommand(&module, std::get<reports::ReportRequest>(request), summaryStream,
                                               problemStream, progress.intCounter(QStringLiteral("页")));
    progress.finish();
    out() << summary << Qt::flush;
    err() << problem << Qt::flush;
    return code;
}

int matchCommand(const QStringList &args)
{
    const int code = customers::runMatchCommand(QStringLiteral("agencydb-match"), args.mid(2), out(), err());
    if (code == 2)
        err() << usageText(findCommand(QStringLiteral("match"))) << Qt::flush;
    return code;
}

} // namespace agencydb
