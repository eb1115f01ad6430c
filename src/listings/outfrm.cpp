#include "listings/outfrm.h"

#include "data/datamodule.h"
#include "listings/exchange.h"
#include "listings/naturechoice.h"
#include "ui/accessibility.h"
#include "ui/messages.h"
#include "ui/progress.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace listings {

Toutform::Toutform(data::TDataModule2 *module, QWidget *parent) : QDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("outform"));
    setWindowTitle(QStringLiteral("文件导出"));
    setModal(true);

    RadioGroup1 = new NatureChoiceGroup(QStringLiteral("数据类型"), this);

    Button1 = new QPushButton(QStringLiteral("确  定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setAccessibleName(ui::accessibleText(Button1->text()));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroup1);
    layout->addLayout(buttons);
    setMinimumWidth(260);

    chooseFile = [this] {
        return QFileDialog::getSaveFileName(this, windowTitle(), QString(), QStringLiteral("文本文件(*.txt)"));
    };
    connect(Button1, &QPushButton::clicked, this, &Toutform::Button1Click);
    RadioGroup1->focusChosen();
}

void Toutform::Button1Click()
{
    if (m_busy)
        return;
    ui::guarded(this, [this] {
        const QString fileName = chooseFile ? chooseFile() : QString();
        if (fileName.isEmpty())
            return;
        m_busy = true;
        Button1->setEnabled(false);
        ui::Progress progress(this, windowTitle());
        struct Done {
            Toutform *form;
            ~Done()
            {
                form->m_busy = false;
                form->Button1->setEnabled(true);
            }
        } done{this};

        auto report = [&](qint64 written, qint64 total) {
            return progress.update(written, total, QStringLiteral("正在导出房源：%1 / %2 条").arg(written).arg(total));
        };
        const ExportSummary summary =
            exportListings(*m_module->outQuery, RadioGroup1->choice(), fileName, report);
        progress.finish();
        if (summary.cancelled) {
            ui::information(this, QStringLiteral("导出已取消，文件没有写入。"));
            return;
        }
        if (summary.changed > 0)
            ui::information(this, QStringLiteral("已导出 %1 条房源。其中 %2 个文字值含有逗号或换行，文本文件不能原样保存："
                                                  "逗号已写成全角的“，”，换行已写成空格。")
                                      .arg(summary.written)
                                      .arg(summary.changed));
    });
}

} // namespace listings
