// Program start: the login first; only an accepted login creates the main window and the data
// module and runs the event loop.

#include "common/dataerror.h"
#include "data/datamodule.h"
#include "shell/pass.h"
#include "ui/messages.h"
#include "ui/style.h"

#include <QApplication>
#include <QMainWindow>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("agency"));
    QApplication::setApplicationDisplayName(QStringLiteral("中介管理系统"));
    ui::applyOfficeStyle();

    int accepted = QDialog::Rejected;
    try {
        shell::Tpasswordform login;
        accepted = login.exec();
    } catch (const common::DataError &e) {
        ui::error(nullptr, e.message());
        return 1;
    }
    if (accepted != QDialog::Accepted)
        return 0;

    auto mainform = std::make_unique<QMainWindow>();
    mainform->setObjectName(QStringLiteral("mainform"));
    mainform->setWindowTitle(QStringLiteral("中介管理系统"));
    std::unique_ptr<data::TDataModule2> module;
    try {
        module = std::make_unique<data::TDataModule2>();
    } catch (const common::DataError &e) {
        ui::error(nullptr, e.message());
        return 1;
    }
    mainform->showMaximized();
    return app.exec();
}
