#pragma once
// The operator of this running program: set by its login and its operator switch, read by every
// window that applies the operator's rights. Kept in memory only, so another copy of the program
// logging in elsewhere never changes the rights of this one.

#include <QString>

namespace ui::operatorRole {

inline const QString kAdministrator = QStringLiteral("系统管理员");
inline const QString kOrdinaryUser = QStringLiteral("普通用户");

// The role logged in to this program; empty before the first accepted login.
QString role();
void setRole(const QString &role);

// True when the current operator has the ordinary user's limits: exactly when the role is
// "普通用户"; any other role has the administrator's rights.
bool isOrdinaryUser();

} // namespace ui::operatorRole
