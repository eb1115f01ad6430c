#pragma once
// The operator check shared by the login and the operator switch: role, password by its stored
// form, the upgrade of a plain stored password to hash form, and the current operator record.

#include <QString>

namespace data {
class DataSet;
}

namespace shell {

inline const QString kAdministrator = QStringLiteral("系统管理员");
inline const QString kOrdinaryUser = QStringLiteral("普通用户");

inline const QString kInvalidRoleMessage = QStringLiteral("你输入了无效的操作员账号");
inline const QString kWrongPasswordMessage = QStringLiteral("您输入了错误的密码");

enum class CheckResult { Accepted, InvalidRole, WrongPassword };

// `accounts` is an open table on `password`, `current` on `user`. On acceptance a plain stored
// password is replaced by its hash, and `user` records the role (its row is made if missing).
CheckResult checkOperator(data::DataSet &accounts, data::DataSet &current, const QString &role, const QString &typed);

// True when the role text gives the ordinary user's rights.
inline bool isOrdinaryUser(const QString &role) { return role == kOrdinaryUser; }

} // namespace shell
