#include "shell/operatorcheck.h"

#include "common/passwordhash.h"
#include "data/dataset.h"

namespace shell {

CheckResult checkOperator(data::DataSet &accounts, data::DataSet &current, const QString &role, const QString &typed)
{
    if (role != kAdministrator && role != kOrdinaryUser)
        return CheckResult::InvalidRole;
    if (!accounts.findKey(role))
        return CheckResult::WrongPassword;
    const QString stored = accounts.text(QStringLiteral("password"));
    if (!common::password::matches(stored, typed))
        return CheckResult::WrongPassword;
    if (!common::password::isHashForm(stored)) {
        accounts.edit();
        accounts.setText(QStringLiteral("password"), common::password::hash(typed));
        accounts.post();
    }
    current.first();
    current.edit();
    current.setText(QStringLiteral("username"), role);
    current.post();
    return CheckResult::Accepted;
}

} // namespace shell
