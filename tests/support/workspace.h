#pragma once
// The workspace window as an operator has it open at a desk: over a fresh database of the test's
// own, on one panel, shown and active, every message recorded.

#include "support/setup.h"
#include "support/testdb.h"
#include "workspace/housefrm.h"

#include <QSize>
#include <memory>

namespace data {
class TDataModule2;
}

namespace testing {

// A suite's fixture derives from it, stores the office's rows it starts from through `db`, then
// calls open(); the test checks it with VERIFY_SET_UP.
class WorkspaceWindow : public SetUp {
public:
    // Whether the commits of other programs show by themselves, as the main window has it.
    enum class OtherDesks { Unseen, Followed };

    TestDb db;
    Messages messages;
    std::unique_ptr<data::TDataModule2> module;
    std::unique_ptr<workspace::Thouseform> form;

    ~WorkspaceWindow();
    // Closes the window, then the data module.
    void close();

protected:
    WorkspaceWindow() = default;
    // Opens the window on `panel` at `size`; not ok() when it did not become active.
    void open(workspace::Panel panel, QSize size = {1000, 700}, OtherDesks otherDesks = OtherDesks::Unseen);
};

} // namespace testing
