// Program start: the login first; only an accepted login creates the main window and the data
// module and runs the event loop, which ends when the main window is closed.

#include "common/dataerror.h"
#include "data/datamodule.h"
#include "shell/mainfrm.h"
#include "shell/pass.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/style.h"
#include "ui/translations.h"

#include <QApplication>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("agency"));
    ui::applyOfficeStyle();
    ui::loadQtTranslations();         // Qt's own buttons and dialogs in Chinese
    ui::enterPressesFocusedButton(); // before the login, whose Abort must take Enter
    QApplication::setWindowIcon(ui::glyphIcon(QStringLiteral("房"), QColor(0x2f6fb0)));

    int accepted = QDialog::Rejected;
    try {
        shell::Tpasswordform login; // gone before the main window shows
        accepted = login.exec();
    } catch (const common::DataError &e) {
        ui::error(nullptr, e.message());
        return 1;
    }
    if (accepted != QDialog::Accepted)
        return 0;

    std::unique_ptr<shell::Tmainform> mainform;
    std::unique_ptr<data::TDataModule2> module;
    try {
        mainform = std::make_unique<shell::Tmainform>();
        module = std::make_unique<data::TDataModule2>();
        mainform->setDataModule(module.get());
    } catch (const common::DataError &e) {
        ui::error(nullptr, e.message());
        return 1;
    }
    mainform->showAsRemembered(); // as this operator left it; maximised the first time
    const int code = app.exec();
    mainform.reset(); // the workspace uses the module's data sets: it goes first
    return code;
}
