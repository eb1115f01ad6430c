/*
 * Fits the login dialog for switching operators, giving it another title and the module's two
 * account tables.
 */
#include "shell/changeuserfrm.h"

#include "data/datamodule.h"

namespace shell {

Tchangeuserform::Tchangeuserform(data::TDataModule2 *module, QWidget *parent)
    : Tpasswordform(QStringLiteral("更改用户"), parent)
{
    setObjectName(QStringLiteral("changeuserform"));
    passwordTable = module->changeusertable;
    userTable = module->userTable;
}

} // namespace shell
