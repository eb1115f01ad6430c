#pragma once
// Tchangeuserform: the operator switch dialog "更改用户", the login's role and password check over
// the data module's `changeusertable` (`password`) and `userTable` (`user`).

#include "shell/pass.h"

namespace data {
class TDataModule2;
}

namespace shell {

class Tchangeuserform : public Tpasswordform {
    Q_OBJECT
public:
    explicit Tchangeuserform(data::TDataModule2 *module, QWidget *parent = nullptr);
};

} // namespace shell
