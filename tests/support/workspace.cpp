/*
 * Builds a data module, then a form over it, and waits for the window to become active.
 */
#include "support/workspace.h"

#include "data/datamodule.h"

#include <QtTest>

namespace testing {

WorkspaceWindow::~WorkspaceWindow()
{
    close();
}

void WorkspaceWindow::close()
{
    // The form was given the module's raw pointer, so it must go first.
    form.reset();
    module.reset();
}

void WorkspaceWindow::open(workspace::Panel panel, QSize size, OtherDesks otherDesks)
{
    module = std::make_unique<data::TDataModule2>();
    if (otherDesks == OtherDesks::Followed)
        module->followOtherDesks();
    form = std::make_unique<workspace::Thouseform>(module.get());
    // The unique_ptr owns the form; if Qt also deleted it on close, it would be freed twice.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->showPanel(panel);
    form->resize(size);
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        fail(QStringLiteral("the workspace did not become active"));
}

} // namespace testing
