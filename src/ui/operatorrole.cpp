#include "ui/operatorrole.h"

#include "data/history.h"

namespace ui::operatorRole {

namespace {

// Only the GUI thread logs in and reads the rights.
QString &current()
{
    static QString role;
    return role;
}

} // namespace

QString role()
{
    return current();
}

void setRole(const QString &role)
{
    current() = role;
    // The history names the operator of each change this program stores from now on.
    data::history::setRole(role == kOrdinaryUser ? data::history::kOrdinaryUser : data::history::kAdministrator);
}

bool isOrdinaryUser()
{
    return current() == kOrdinaryUser;
}

} // namespace ui::operatorRole
