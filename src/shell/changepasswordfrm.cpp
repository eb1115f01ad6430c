/*
 * Asks for the old password once and the new one twice, and passes them with the role to
 * changePassword, whose result decides whether the dialog stays open. The caller sets the role
 * before showing the dialog. One counter over the life of the dialog limits how often the confirm
 * button is answered.
 */
#include "shell/changepasswordfrm.h"

#include "data/datamodule.h"
#include "shell/operatorcheck.h"
#include "ui/accessibility.h"
#include "ui/messages.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <tuple>

namespace shell {

// Keeps a pointer to the module's table and does not own it, so the module has to outlive the
// dialog.
Tchangepasswordform::Tchangepasswordform(data::TDataModule2 *module, QWidget *parent)
    : QDialog(parent), m_accounts(module->changeusertable)
{
    setObjectName(QStringLiteral("changepasswordform"));
    setWindowTitle(QStringLiteral("更改密码"));
    setModal(true);

    auto *frame = new QGroupBox(this);
    auto *form = new QFormLayout(frame);
    // Returns the label and its box as a pair, which std::tie below stores in the two fields.
    auto addBox = [&](const char *labelName, const QString &caption, const char *editName) {
        auto *label = new QLabel(caption, frame);
        label->setObjectName(QString::fromLatin1(labelName));
        auto *edit = new QLineEdit(frame);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setEchoMode(QLineEdit::Password);
        edit->setMinimumWidth(180);
        ui::labelFor(label, edit);
        form->addRow(label, edit);
        return std::pair{label, edit};
    };
    std::tie(Label3, Edit2) = addBox("Label3", QStringLiteral("旧  密  码："), "Edit2");
    std::tie(Label4, Edit3) = addBox("Label4", QStringLiteral("新  密  码："), "Edit3");
    std::tie(Label5, Edit4) = addBox("Label5", QStringLiteral("确认新密码："), "Edit4");

    auto *buttons = new QHBoxLayout;
    std::tie(BitBtn1, BitBtn2) = okAbortButtons(this, buttons);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1Panel0 = new QLabel(StatusBar1);
    StatusBar1Panel0->setObjectName(QStringLiteral("StatusBar1Panel0"));
    StatusBar1->addWidget(StatusBar1Panel0, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar1);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    Edit2->setFocus();

    connect(BitBtn1, &QPushButton::clicked, this, &Tchangepasswordform::BitBtn1Click);
}

void Tchangepasswordform::BitBtn1Click()
{
    ui::guarded(this, [this] {
        // Every press counts, one with differing new passwords included. Three presses are
        // answered; the fourth closes the dialog without checking anything, even if the passwords
        // are now right.
        ++m_attempts;
        const QString oldPassword = Edit2->text();
        const QString newPassword = Edit3->text();
        const QString repeated = Edit4->text();
        if (m_attempts > 3) {
            reject();
            return;
        }
        switch (changePassword(*m_accounts, m_role, oldPassword, newPassword, repeated)) {
        case ChangeResult::Mismatch:
            // The boxes keep their text here, so the operator can correct one of them; a wrong old
            // password empties all three.
            ui::information(this, kPasswordsDifferMessage);
            break;
        case ChangeResult::WrongPassword:
            ui::information(this, kWrongPasswordMessage);
            Edit2->clear();
            Edit3->clear();
            Edit4->clear();
            Edit2->setFocus();
            break;
        case ChangeResult::Changed:
            // The result already reads Accepted while the message is open; accept() then closes
            // the dialog.
            setResult(QDialog::Accepted);
            ui::information(this, kPasswordChangedMessage);
            accept();
            break;
        }
    });
}

} // namespace shell
