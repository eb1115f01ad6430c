#pragma once
// The program as an operator starts it: the login dialog answered through its controls, then the
// main window over the data module, on the test's database (testdb.h).

#include "support/setup.h"
#include "support/testdb.h"

#include <QString>
#include <memory>

namespace data {
class TDataModule2;
}
namespace shell {
class Tmainform;
}

namespace testing {

// After a login as `role` ("系统管理员" or "普通用户") with its password; the main window is not
// shown yet. Not ok() when the login was refused, and then there is no window.
class Program : public SetUp {
public:
    Program(const TestDb &, const QString &role);
    ~Program();
    std::unique_ptr<shell::Tmainform> form;
    std::unique_ptr<data::TDataModule2> module;
};

} // namespace testing
