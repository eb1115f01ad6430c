#include "listings/inputfrm.h"

#include "data/datamodule.h"
#include "listings/exchange.h"
#include "ui/accessibility.h"
#include "ui/messages.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

namespace listings {

namespace {
constexpr qint64 kShowProgressAbove = 2000; // lines; shorter work ends before a dialog would help
}

Tinputform::Tinputform(data::TDataModule2 *module, QWidget *parent) : QDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("inputform"));
    setWindowTitle(QStringLiteral("文件导入"));
    setModal(true);

    RadioGroup1 = new QGroupBox(QStringLiteral("导入为："), this);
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

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAccessibleName(QStringLiteral("最后读入的一行"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A line is long: the label shows what fits and never widens the dialog.
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroup1);
    layout->addLayout(buttons);
    layout->addWidget(Label1);
    setMinimumWidth(320);

    chooseFile = [this] {
        return QFileDialog::getOpenFileName(this, windowTitle(), QString(), QStringLiteral("文本文件(*.txt)"));
    };
    connect(Button1, &QPushButton::clicked, this, &Tinputform::Button1Click);
    m_items->checkedButton()->setFocus();
}

int Tinputform::itemIndex() const
{
    return m_items->checkedId();
}

void Tinputform::setItemIndex(int index)
{
    if (QAbstractButton *item = m_items->button(index))
        item->setChecked(true);
}

void Tinputform::Button1Click()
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
        ListingImport import(*m_module->inputtable2, static_cast<NatureChoice>(itemIndex()));
        struct Done {
            Tinputform *form;
            ListingImport &import;
            ~Done()
            {
                const QString line = import.lastLine();
                form->Label1->setText(line);
                form->Label1->setToolTip(line);
                form->m_busy = false;
                form->Button1->setEnabled(true);
            }
        } done{this, import};

        auto progress = [&](qint64 lines, qint64 total) {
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
            dialog->setLabelText(QStringLiteral("正在导入：第 %1 / %2 行").arg(lines).arg(total));
            dialog->setValue(int(lines));
            Label1->setText(import.lastLine());
            QCoreApplication::processEvents();
            return !dialog->wasCanceled();
        };
        import.run(fileName, progress);
        dialog.reset();
        if (import.cancelled())
            ui::information(this, QStringLiteral("导入已取消：取消前已导入 %1 条房源。").arg(import.stored()));
    });
}

} // namespace listings
