/*
 * Lays out the choice group above a centred button and gives subclasses one route from a press to
 * their work. The constructor installs a default `chooseFile`, which can be replaced afterwards;
 * `runWithFile` calls whichever is set, then hands the name to `work`. Nothing here connects
 * `Button1`, so its click does nothing until other code connects it.
 */
#include "listings/exchangedialog.h"

#include "ui/accessibility.h"
#include "ui/rememberedlayout.h"
#include "ui/messages.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace listings {

ExchangeDialog::ExchangeDialog(data::TDataModule2 *module, const QString &objectName, const QString &title,
                               const QString &groupCaption, FileDialog fileDialog, QWidget *parent)
    : QDialog(parent), m_module(module)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setModal(true);

    RadioGroup1 = new NatureChoiceGroup(groupCaption, this);
    Button1 = new QPushButton(QStringLiteral("确  定(&O)"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setAccessibleName(ui::accessibleText(Button1->text()));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addStretch();
    m_layout = new QVBoxLayout(this);
    m_layout->addWidget(RadioGroup1);
    m_layout->addLayout(buttons);

    const QString filter = QStringLiteral("文本文件(*.txt)");
    // Both dialogs open in the folder where the last exchange file was chosen.
    chooseFile = [this, fileDialog, filter] {
        // Runs at each call, long after the constructor has returned, hence the copies of
        // `fileDialog` and `filter` in the capture.
        const QString folder = ui::rememberedLayout::folder(QStringLiteral("exchange"));
        const QString file = fileDialog == FileDialog::Save ? QFileDialog::getSaveFileName(this, windowTitle(), folder, filter)
                                                            : QFileDialog::getOpenFileName(this, windowTitle(), folder, filter);
        ui::rememberedLayout::rememberFolder(QStringLiteral("exchange"), file);
        return file;
    };
    RadioGroup1->focusChosen();
}

void ExchangeDialog::runWithFile(const std::function<void(const QString &)> &work)
{
    if (m_busy)
        return;
    ui::guarded(this, [&] {
        // An unset `chooseFile` counts as a cancel: the empty name returns before the dialog is
        // marked busy.
        const QString fileName = chooseFile ? chooseFile() : QString();
        if (fileName.isEmpty())
            return;
        m_busy = true;
        Button1->setEnabled(false);
        // A destructor does the reset so that it also happens when `work` throws; the lambda's
        // locals are unwound before the exception reaches `guarded`. The dialog must outlive
        // `work`, since `done` still uses it.
        struct Done {
            ExchangeDialog *dialog;
            ~Done()
            {
                dialog->m_busy = false;
                dialog->Button1->setEnabled(true);
            }
        } done{this};
        work(fileName);
    });
}

} // namespace listings
