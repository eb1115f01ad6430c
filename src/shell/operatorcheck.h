#pragma once
// The operator checks shared by the login, the operator switch and the password change: role,
// password by its stored form, the upgrade of a plain stored password to hash form, and the
// current operator record.

#include "ui/operatorrole.h"

#include <QString>

#include <utility>

class QDialog;
class QHBoxLayout;
class QPushButton;

namespace data {
class DataSet;
}

namespace shell {

using ui::operatorRole::kAdministrator;
using ui::operatorRole::kOrdinaryUser;

inline const QString kInvalidRoleMessage = QStringLiteral("你输入了无效的操作员账号");
inline const QString kWrongPasswordMessage = QStringLiteral("您输入了错误的密码");
inline const QString kPasswordsDifferMessage = QStringLiteral("请确认你所输入的新密码是否一样");
inline const QString kPasswordChangedMessage = QStringLiteral("更改密码成功！");

enum class CheckResult { Accepted, InvalidRole, WrongPassword };

// `accounts` is an open table on `password`, `current` on `user`. Both are re-read first, since
// other connections may have written them. On acceptance a plain stored password is replaced by
// its hash, and `user` records the role (its row is made if missing) for whatever reads it; the
// program's own rights follow its own login (ui/operatorrole.h), never that shared row.
CheckResult checkOperator(data::DataSet &accounts, data::DataSet &current, const QString &role, const QString &typed);

enum class ChangeResult { Changed, Mismatch, WrongPassword };

// Changes the role's password in `accounts` (an open table on `password`, re-read first): the new
// password and its repetition must be equal, and the old one must match the stored value (hash or
// plain); the new one is stored in hash form with a fresh salt.
ChangeResult changePassword(data::DataSet &accounts, const QString &role, const QString &oldPassword,
                            const QString &newPassword, const QString &repeated);

// The operator dialogs' buttons: "OK" (BitBtn1, the default button) and "&Abort" (BitBtn2, which
// closes the dialog with the result "abort"), right-aligned in the returned row.
std::pair<QPushButton *, QPushButton *> okAbortButtons(QDialog *dialog, QHBoxLayout *row);

} // namespace shell
