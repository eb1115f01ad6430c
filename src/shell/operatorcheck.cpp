/*
 * Checks a typed role and password against the accounts table and writes the results back. Both
 * public operations go through passwordMatches, which leaves the accounts cursor on the role's
 * row; the edits that follow rely on that position. Refusals return before any write, so a failed
 * check leaves both tables' contents as they were.
 */
#include "shell/operatorcheck.h"

#include "common/passwordhash.h"
#include "data/dataset.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace shell {

std::pair<QPushButton *, QPushButton *> okAbortButtons(QDialog *dialog, QHBoxLayout *row)
{
    auto *ok = new QPushButton(QStringLiteral("&OK"), dialog);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setDefault(true);
    ok->setAccessibleName(QStringLiteral("OK"));
    auto *abort = new QPushButton(QStringLiteral("&Abort"), dialog);
    abort->setObjectName(QStringLiteral("BitBtn2"));
    // With auto-default off, Enter still triggers OK while the focus is on this button.
    abort->setAutoDefault(false);
    abort->setAccessibleName(QStringLiteral("Abort"));
    QObject::connect(abort, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(abort);
    return {ok, abort};
}

namespace {

const QString kPasswordColumn = QStringLiteral("password");
const QString kUsernameColumn = QStringLiteral("username");

// Finds the role's account and compares the typed password by the stored form.
bool passwordMatches(data::DataSet &accounts, const QString &role, const QString &typed)
{
    accounts.refresh();
    // The key search must come first: text() reads the row it found. An unknown role gives false,
    // so callers report it as a wrong password.
    return accounts.findKey(role) && common::password::matches(accounts.text(kPasswordColumn), typed);
}

} // namespace

CheckResult checkOperator(data::DataSet &accounts, data::DataSet &current, const QString &role, const QString &typed)
{
    if (role != kAdministrator && role != kOrdinaryUser)
        return CheckResult::InvalidRole;
    if (!passwordMatches(accounts, role, typed))
        return CheckResult::WrongPassword;
    // The typed text has just matched this row, so hashing it keeps the same password valid.
    if (!common::password::isHashForm(accounts.text(kPasswordColumn))) {
        accounts.edit();
        accounts.setText(kPasswordColumn, common::password::hash(typed));
        accounts.post();
    }
    current.refresh();
    current.first();
    current.edit();
    current.setText(kUsernameColumn, role);
    current.post();
    return CheckResult::Accepted;
}

ChangeResult changePassword(data::DataSet &accounts, const QString &role, const QString &oldPassword,
                            const QString &newPassword, const QString &repeated)
{
    // Compared before the table is touched, so a mismatch is reported even when the old password
    // is wrong too.
    if (newPassword != repeated)
        return ChangeResult::Mismatch;
    if (!passwordMatches(accounts, role, oldPassword))
        return ChangeResult::WrongPassword;
    accounts.edit();
    accounts.setText(kPasswordColumn, common::password::hash(newPassword));
    accounts.post();
    return ChangeResult::Changed;
}

} // namespace shell
