/*
 * Turns a report command line into a PDF file and an exit code. The arguments are first parsed
 * into a ReportRequest without touching the data module; the request is then dispatched to the
 * listing or the contract writer, which builds a document and hands it to writePdf. For the
 * listings, the wanted rows are first selected into one of the module's own data sets, and the
 * document is built on that. Problems with the line come back as text and give exit code 2, a
 * DataError while the report is made gives 1.
 */
#include "reports/reportcommand.h"

#include "reports/contractlayouts.h"
#include "reports/painter.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/datamodule.h"

#include <QHash>
#include <QTextStream>

namespace reports {

int writeReportPdf(data::TDataModule2 *module, ListingReport kind, const PrintSelection &selection, const QString &file,
                   const PageProgress &progress)
{
    // Both lists work on printdetail and differ in the flag handed to selectBrief. The selection
    // has to be made before listingDocument is called, since the document is built on the data set
    // and knows nothing of the selection.
    data::DataSet *rows = kind == ListingReport::Detailed ? module->printquery : module->printdetail;
    if (kind == ListingReport::Detailed)
        selectDetailed(rows, selection);
    else
        selectBrief(rows, kind == ListingReport::SaleList, selection);
    return writePdf(listingDocument(kind, rows), file, progress);
}

int writeContractPdf(data::TDataModule2 *module, qint64 dealNumber, const QString &file, const PageProgress &progress)
{
    return writePdf(dealContract(module, dealNumber), file, progress);
}

namespace {

const QString kUsage = QStringLiteral(
    "用法：agencydb report detailed|sale-list|rental-list [--number 编号|--after 日期|--on 日期|--before 日期] --pdf 文件\n"
    "      agencydb report contract --deal 成交编号 --pdf 文件");

} // namespace

std::variant<ReportRequest, QString> parseReportArguments(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return QStringLiteral("缺少报表种类");
    ReportRequest request;
    const QString what = arguments.first();
    static const QHash<QString, ReportRequest::Kind> kinds = {
        {QStringLiteral("detailed"), ReportRequest::Detailed},
        {QStringLiteral("sale-list"), ReportRequest::SaleList},
        {QStringLiteral("rental-list"), ReportRequest::RentalList},
        {QStringLiteral("contract"), ReportRequest::Contract},
    };
    if (!kinds.contains(what))
        return QStringLiteral("未知的报表种类 %1").arg(what);
    request.kind = kinds.value(what);
    const bool contract = request.kind == ReportRequest::Contract;
    QString deal;
    bool conditionGiven = false;
    // Options come in pairs, and the ++i in the body steps over the value: with contract --deal 12
    // --pdf a.pdf the loop reads --deal at 1, 12 at 2, --pdf at 3 and the file at 4.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        // Tested before the name is looked at, so a last word without a value is reported as
        // lacking one even if the option is unknown.
        if (i + 1 >= arguments.size())
            return QStringLiteral("选项 %1 缺少值").arg(option);
        const QString value = arguments[++i];
        if (option == QLatin1String("--pdf")) {
            request.file = value;
        } else if (option == QLatin1String("--deal") && contract) {
            // Kept as text until the loop ends, so that a missing number and a malformed one get
            // different messages. When --deal or --pdf is repeated, the last one counts.
            deal = value;
        } else if (!contract
                   && (option == QLatin1String("--number") || option == QLatin1String("--after")
                       || option == QLatin1String("--on") || option == QLatin1String("--before"))) {
            // One flag serves all four conditions, because a selection holds a single one: --after
            // together with --before is refused, and so is --on given twice.
            if (conditionGiven)
                return QStringLiteral("只能给出一个打印条件");
            conditionGiven = true;
            if (option == QLatin1String("--number")) {
                request.selection.condition = PrintCondition::Number;
                request.selection.number = value;
            } else {
                const auto date = common::text::toDate(value);
                if (!date)
                    return QStringLiteral("“%1”不是有效的日期（格式 yyyy/M/d）").arg(value);
                request.selection.date = *date;
                request.selection.condition = option == QLatin1String("--after") ? PrintCondition::After
                                              : option == QLatin1String("--on")  ? PrintCondition::On
                                                                                 : PrintCondition::Before;
            }
        } else {
            return QStringLiteral("未知的选项 %1").arg(option);
        }
    }
    // Required options are checked after the loop because they may come in any order.
    if (request.file.isEmpty())
        return QStringLiteral("缺少 --pdf 文件");
    if (contract) {
        const auto number = common::text::toInteger(deal);
        if (!number)
            return deal.isEmpty() ? QStringLiteral("缺少 --deal 成交编号") : QStringLiteral("“%1”不是成交编号").arg(deal);
        request.deal = *number;
    }
    return request;
}

int runReportCommand(data::TDataModule2 *module, const ReportRequest &request, QTextStream &out, QTextStream &err,
                     const PageProgress &progress)
{
    try {
        int pages = 0;
        switch (request.kind) {
        case ReportRequest::Contract:
            pages = writeContractPdf(module, request.deal, request.file, progress);
            break;
        case ReportRequest::Detailed:
            pages = writeReportPdf(module, ListingReport::Detailed, request.selection, request.file, progress);
            break;
        case ReportRequest::SaleList:
            pages = writeReportPdf(module, ListingReport::SaleList, request.selection, request.file, progress);
            break;
        case ReportRequest::RentalList:
            pages = writeReportPdf(module, ListingReport::RentalList, request.selection, request.file, progress);
            break;
        }
        // The page count is filled in first and the file name last, so a percent sign in the name
        // is not taken for a placeholder.
        out << QStringLiteral("已写入 %1 页：%2").arg(pages).arg(request.file) << Qt::endl;
        return 0;
    } catch (const common::DataError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
}

int runReportCommand(data::TDataModule2 *module, const QStringList &arguments, QTextStream &out, QTextStream &err,
                     const PageProgress &progress)
{
    // A line that cannot be parsed returns before the module is used, so exit code 2 means that no
    // report was started.
    const auto request = parseReportArguments(arguments);
    if (const QString *problem = std::get_if<QString>(&request)) {
        err << *problem << Qt::endl << kUsage << Qt::endl;
        return 2;
    }
    return runReportCommand(module, std::get<ReportRequest>(request), out, err, progress);
}

} // namespace reports
