/*
 * Gives a grid two ways to choose a row, a double-click signal and an event filter for Enter, both
 * ending in the same callback.
 */
#include "customers/rowchoice.h"

#include "ui/datagrid.h"
#include "ui/datasource.h"

#include <QKeyEvent>

namespace customers {

namespace {

class EnterChooses : public QObject {
public:
    EnterChooses(QObject *parent, std::function<void()> choose) : QObject(parent), m_choose(std::move(choose)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        m_choose();
        // Stops the key here, so the grid does not handle it as well.
        return true;
    }

private:
    std::function<void()> m_choose;
};

} // namespace

void onRowChosen(ui::DataGrid *grid, std::function<void()> choose)
{
    // The connection takes a copy, so it must come before the move below.
    QObject::connect(grid, &ui::DataGrid::rowDoubleClicked, grid, choose);
    grid->installEventFilter(new EnterChooses(grid, std::move(choose)));
}

} // namespace customers
