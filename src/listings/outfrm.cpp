#include "listings/outfrm.h"

#include "data/datamodule.h"
#include "listings/exchange.h"
#include "ui/accessibility.h"
#include "ui/messages.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

namespace listings {

namespace {
constexpr qint64 kShowProgressAbove = 2000; // listings; shorter work ends before a dialog would help
}

Toutform::Toutform(data::TDataModule2 *module, QWidget *parent) : QDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("outform"));
    setWindowTitle(QStringLiteral("文件导出"));
    setModal(true);

    RadioGroup1 = new QGroupBox(QStringLiteral("数据类型"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    m_items = new QButtonGroup(this);
    auto *items = new QVBoxLayout(RadioGroup1);
    const QStringList names = {QStringLiteral("全部数据"), QStringLiteral("详细数据"), QStringLiteral("非详细数据"),
                               QStringLiteral("共享数据")};
    for (int i = 0; i < names.size(); ++i) {
        auto *item = new QRadioButton(names[i], RadioGroup1);
        item->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
        m_items->addButton(item, i);
        items->addWidget(item);
    }
    setItemIndex(3);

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
    m_items->checkedButton()->setFocus();
}

int Toutform::itemIndex() const
{
    return m_items->checkedId();
}

void Toutform::setItemIndex(int index)
{
    if (QAbstractButton *item = m_items->button(index))
        item->setChecked(true);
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
        std::unique_ptr<QProgressDialog> dialog;
        struct Done {
            Toutform *form;
            ~Done()
            {
                form->m_busy = false;
                form->Button1->setEnabled(true);
            }
        } done{this};

        auto progress = [&](qint64 written, qint64 total) {
            if (total <= kShowProgressAbove)
                return true;
            if (!dialog) {
                dialog = std::make_unique<QProgressDialog>(QString(), QStringLiteral("取消"), 0, int(total), this);
                dialog->setWindowTitle(windowTitle());
                dialog->setWindowModality(Qt::WindowModal);
                dialog->setMinimumDuration(0);
                dialog->setAutoClose(false);
                dialog->setAutoReset(false);
            }
            dialog->setLabelText(QStringLiteral("正在导出房源：%1 / %2 条").arg(written).arg(total));
            dialog->setValue(int(written));
            QCoreApplication::processEvents();
            return !dialog->wasCanceled();
        };
        const ExportSummary summary =
            exportListings(*m_module->outQuery, static_cast<NatureChoice>(itemIndex()), fileName, progress);
        dialog.reset();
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
