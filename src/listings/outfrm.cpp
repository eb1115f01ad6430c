/*
 * Runs the export when the button is clicked: runWithFile supplies the file name, and the chosen
 * data type goes with the outQuery data set to exportListings. A progress display follows the
 * writing, and the returned summary decides which message appears, if any.
 */
#include "listings/outfrm.h"

#include "data/datamodule.h"
#include "listings/exchange.h"
#include "ui/messages.h"
#include "ui/progress.h"

#include <QPushButton>

namespace listings {

Toutform::Toutform(data::TDataModule2 *module, QWidget *parent)
    : ExchangeDialog(module, QStringLiteral("outform"), QStringLiteral("文件导出"), QStringLiteral("数据类型"), FileDialog::Save, parent)
{
    setMinimumWidth(260);
    connect(Button1, &QPushButton::clicked, this, &Toutform::Button1Click);
}

void Toutform::Button1Click()
{
    runWithFile([this](const QString &fileName) {
        ui::Progress progress(this, windowTitle());
        // The result of update is handed back to exportListings, so the callback both shows the
        // count and answers the exporter.
        auto report = [&](qint64 written, qint64 total) {
            return progress.update(written, total, QStringLiteral("正在导出房源：%1 / %2 条").arg(written).arg(total));
        };
        const ExportSummary summary = exportListings(*m_module->outQuery, RadioGroup1->choice(), fileName, report);
        progress.finish();
        if (summary.cancelled) {
            ui::information(this, QStringLiteral("导出已取消，文件没有写入。"));
            return;
        }
        // An export that changed no value ends without a message.
        if (summary.changed > 0)
            ui::information(this, QStringLiteral("已导出 %1 条房源。其中 %2 个文字值含有逗号或换行，文本文件不能原样保存："
                                                  "逗号已写成全角的“，”，换行已写成空格。")
                                      .arg(summary.written)
                                      .arg(summary.changed));
    });
}

} // namespace listings
