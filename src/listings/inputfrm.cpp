/*
 * Imports listings from a text file into the module's inputtable2, under the nature chosen in the
 * radio group. A click goes through runWithFile, which supplies the file name and catches errors;
 * the import then reports back line by line, feeding both the progress display and the label.
 */
#include "listings/inputfrm.h"

#include "data/datamodule.h"
#include "listings/exchange.h"
#include "ui/messages.h"
#include "ui/progress.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace listings {

Tinputform::Tinputform(data::TDataModule2 *module, QWidget *parent)
    : ExchangeDialog(module, QStringLiteral("inputform"), QStringLiteral("文件导入"), QStringLiteral("导入为："), FileDialog::Open, parent)
{
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAccessibleName(QStringLiteral("最后读入的一行"));
    // File content is shown as it stands: characters that look like markup are not interpreted.
    Label1->setTextFormat(Qt::PlainText);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A line is long: the label shows what fits and never widens the dialog.
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_layout->addWidget(Label1);
    setMinimumWidth(320);
    connect(Button1, &QPushButton::clicked, this, &Tinputform::Button1Click);
}

void Tinputform::Button1Click()
{
    runWithFile([this](const QString &fileName) {
        ui::Progress progress(this, windowTitle());
        ListingImport import(*m_module->inputtable2, RadioGroup1->choice());
        // Puts the last line on the label on every way out, also when run throws, so the operator
        // sees where reading stopped. It must be declared after the import it refers to, so that
        // it is destroyed first.
        struct ShowLastLine {
            QLabel *label;
            ListingImport &import;
            ~ShowLastLine()
            {
                const QString line = import.lastLine();
                label->setText(line);
                label->setToolTip(line);
            }
        } show{Label1, import};
        auto report = [&](qint64 lines, qint64 total) {
            Label1->setText(import.lastLine());
            // The answer of update goes back to the import, which is how a cancel reaches it.
            return progress.update(lines, total, QStringLiteral("正在导入：第 %1 / %2 行").arg(lines).arg(total));
        };
        import.run(fileName, report);
        // Ends the progress display before a message box can appear.
        progress.finish();
        if (import.cancelled())
            ui::information(this, QStringLiteral("导入已取消：取消前已导入 %1 条房源。").arg(import.stored()));
    });
}

} // namespace listings
