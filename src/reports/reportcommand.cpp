#include "reports/reportcommand.h"

#include "reports/contractlayouts.h"
#include "reports/painter.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/datamodule.h"

#include <QTextStream>

namespace reports {

int writeReportPdf(data::TDataModule2 *module, ListingReport kind, const PrintSelection &selection, const QString &file,
                   const PageProgress &progress)
{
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

[[noreturn]] void usage(const QString &problem)
{
    throw common::DataError(problem + QLatin1Char('\n') + kUsage);
}

} // namespace

int runReportCommand(data::TDataModule2 *module, const QStringList &arguments, QTextStream &out, QTextStream &err,
                     const PageProgress &progress)
{
    try {
        if (arguments.isEmpty())
            usage(QStringLiteral("缺少报表种类"));
        const QString what = arguments.first();
        QString file;
        QString deal;
        PrintSelection selection;
        bool conditionGiven = false;
        for (int i = 1; i < arguments.size(); ++i) {
            const QString &option = arguments[i];
            if (i + 1 >= arguments.size())
                usage(QStringLiteral("选项 %1 缺少值").arg(option));
            const QString value = arguments[++i];
            if (option == QLatin1String("--pdf")) {
                file = value;
            } else if (option == QLatin1String("--deal") && what == QLatin1String("contract")) {
                deal = value;
            } else if (what != QLatin1String("contract")
                       && (option == QLatin1String("--number") || option == QLatin1String("--after")
                           || option == QLatin1String("--on") || option == QLatin1String("--before"))) {
                if (conditionGiven)
                    usage(QStringLiteral("只能给出一个打印条件"));
                conditionGiven = true;
                if (option == QLatin1String("--number")) {
                    selection.condition = PrintCondition::Number;
                    selection.number = value;
                } else {
                    const auto date = common::text::toDate(value);
                    if (!date)
                        usage(QStringLiteral("“%1”不是有效的日期（格式 yyyy/M/d）").arg(value));
                    selection.date = *date;
                    selection.condition = option == QLatin1String("--after") ? PrintCondition::After
                                          : option == QLatin1String("--on")  ? PrintCondition::On
                                                                             : PrintCondition::Before;
                }
            } else {
                usage(QStringLiteral("未知的选项 %1").arg(option));
            }
        }
        if (file.isEmpty())
            usage(QStringLiteral("缺少 --pdf 文件"));

        int pages = 0;
        if (what == QLatin1String("contract")) {
            const auto number = common::text::toInteger(deal);
            if (!number)
                usage(deal.isEmpty() ? QStringLiteral("缺少 --deal 成交编号") : QStringLiteral("“%1”不是成交编号").arg(deal));
            pages = writeContractPdf(module, *number, file, progress);
        } else if (what == QLatin1String("detailed")) {
            pages = writeReportPdf(module, ListingReport::Detailed, selection, file, progress);
        } else if (what == QLatin1String("sale-list")) {
            pages = writeReportPdf(module, ListingReport::SaleList, selection, file, progress);
        } else if (what == QLatin1String("rental-list")) {
            pages = writeReportPdf(module, ListingReport::RentalList, selection, file, progress);
        } else {
            usage(QStringLiteral("未知的报表种类 %1").arg(what));
        }
        out << QStringLiteral("已写入 %1 页：%2").arg(pages).arg(file) << Qt::endl;
        return 0;
    } catch (const common::DataError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
}

} // namespace reports
