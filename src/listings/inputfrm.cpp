#include "listings/inputfrm.h"

#include "data/datamodule.h"
#include "listings/exchange.h"
#include "listings/naturechoice.h"
#include "ui/accessibility.h"
#include "ui/messages.h"
#include "ui/progress.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace listings {

Tinputform::Tinputform(data::TDataModule2 *module, QWidget *parent) : QDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("inputform"));
    setWindowTitle(QStringLiteral("文件导入"));
    setModal(true);

    RadioGroup1 = new NatureChoiceGroup(QStringLiteral("导入为："), this);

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
    RadioGroup1->focusChosen();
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
        ui::Progress progress(this, windowTitle());
        ListingImport import(*m_module->inputtable2, RadioGroup1->choice());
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

        auto report = [&](qint64 lines, qint64 total) {
            Label1->setText(import.lastLine());
            return progress.update(lines, total, QStringLiteral("正在导入：第 %1 / %2 行").arg(lines).arg(total));
        };
        import.run(fileName, report);
        progress.finish();
        if (import.cancelled())
            ui::information(this, QStringLiteral("导入已取消：取消前已导入 %1 条房源。").arg(import.stored()));
    });
}

} // namespace listings
