/*
 * Asks for a role and a password, has checkOperator() judge them against two tables, and closes as
 * accepted when they match. The protected constructor builds the controls; the public one runs it
 * first, then opens both tables on the dialog's own connection. A derived dialog that uses the
 * protected constructor has to set both table pointers itself before OK is pressed, since
 * BitBtn1Click() dereferences them.
 */
#include "shell/pass.h"

#include "data/dataset.h"
#include "shell/operatorcheck.h"
#include "ui/accessibility.h"
#include "ui/messages.h"
#include "ui/operatorrole.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>

namespace shell {

Tpasswordform::Tpasswordform(QWidget *parent) : Tpasswordform(QStringLiteral("授权检查"), parent)
{
    setObjectName(QStringLiteral("passwordform"));
    const QString conn = QString::fromLatin1(connectionName);
    // Comes before the tables, which are made on this connection by its name.
    data::db::connect(conn);
    passwordTable = data::ownedBy(this, data::DataSet::table(conn, QStringLiteral("password")));
    userTable = data::ownedBy(this, data::DataSet::table(conn, QStringLiteral("user")));
    passwordTable->open();
    userTable->open();
}

Tpasswordform::Tpasswordform(const QString &caption, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(caption);
    setModal(true);

    Label1 = new QLabel(QStringLiteral("操作员："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems({kAdministrator, kOrdinaryUser});
    // Adding items to an empty combo box selects the first one, so selection and text are cleared
    // and no role is preset.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString());
    ComboBox1->setMinimumWidth(180);
    Label2 = new QLabel(QStringLiteral("密码："), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    ui::labelFor(Label1, ComboBox1);
    ui::labelFor(Label2, Edit1);

    auto *buttons = new QHBoxLayout;
    std::tie(BitBtn1, BitBtn2) = okAbortButtons(this, buttons);

    auto *frame = new QGroupBox(this);
    auto *form = new QFormLayout(frame);
    form->addRow(Label1, ComboBox1);
    form->addRow(Label2, Edit1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    setTabOrder(ComboBox1, Edit1);
    setTabOrder(Edit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    ComboBox1->setFocus();

    connect(BitBtn1, &QPushButton::clicked, this, &Tpasswordform::BitBtn1Click);
}

Tpasswordform::~Tpasswordform() = default;

void Tpasswordform::BitBtn1Click()
{
    ui::guarded(this, [this] {
        ++m_attempts;
        const QString role = ComboBox1->currentText();
        const QString typed = Edit1->text();
        // The count goes up before the check, so presses one to three are judged and the fourth
        // closes the dialog as rejected, whatever was typed. An invalid role uses up a press just
        // as a wrong password does.
        if (m_attempts > 3) {
            reject();
            return;
        }
        switch (checkOperator(*passwordTable, *userTable, role, typed)) {
        case CheckResult::InvalidRole:
            ui::information(this, kInvalidRoleMessage);
            break;
        case CheckResult::WrongPassword:
            ui::information(this, kWrongPasswordMessage);
            Edit1->clear();
            break;
        case CheckResult::Accepted:
            // Set before accept(), so that whoever waits for the dialog's result already finds the
            // new role.
            ui::operatorRole::setRole(role); // this program's operator from now on
            accept();
            break;
        }
    });
}

} // namespace shell
