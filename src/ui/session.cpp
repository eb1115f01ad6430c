#include "ui/session.h"

namespace ui::session {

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
}

bool isOrdinaryUser()
{
    return current() == kOrdinaryUser;
}

} // namespace ui::session
