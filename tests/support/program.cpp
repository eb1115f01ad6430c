#include "support/program.h"

#include "data/datamodule.h"
#include "shell/mainfrm.h"
#include "shell/pass.h"
#include "ui/messages.h"
#include "ui/operatorrole.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace testing {

Program::Program(const TestDb &, const QString &role)
{
    ui::operatorRole::setRole(QString()); // the operator of the case before is gone
    {
        // What the login says goes on to the test's recorder, if it has one; without one it is
        // answered here rather than in a box that would wait for a click.
        QStringList said;
        ui::Responder test = ui::setResponder({});
        ui::setResponder([&](ui::MessageKind kind, const QString &text) {
            said << text;
            return test ? test(kind, text) : true;
        });
        shell::Tpasswordform login;
        login.show();
        login.ComboBox1->setEditText(role);
        login.Edit1->setText(role == ui::operatorRole::kAdministrator ? kAdminPassword : kUserPassword);
        login.BitBtn1->click();
        ui::setResponder(std::move(test));
        if (login.result() != QDialog::Accepted) {
            fail(QStringLiteral("the login as %1 was refused: %2").arg(role, said.join(QLatin1Char(' '))));
            return;
        }
    }
    form = std::make_unique<shell::Tmainform>();
    module = std::make_unique<data::TDataModule2>();
    form->setDataModule(module.get());
}

Program::~Program()
{
    form.reset(); // before the data module it shows
}

} // namespace testing
