/*
 * Opens one table of the test's database and shows it in a grid, leaving a reason in the fixture
 * when the window never appears.
 */
#include "support/grid.h"

#include <QtTest>

namespace testing {

std::unique_ptr<data::DataSet> openTable(const QString &table)
{
    std::unique_ptr<data::DataSet> ds(data::DataSet::table(QStringLiteral("house"), table));
    ds->open();
    return ds;
}

// `set` is declared before `source` and `grid`, so it is open before `source` takes its pointer,
// and it outlives both.
ShownGrid::ShownGrid(const QString &table, QSize size, Cells cells, const QString &name) : set(openTable(table)), source(set.get())
{
    if (!name.isEmpty())
        grid.setObjectName(name);
    grid.setDataSource(&source);
    if (cells == Cells::Editable)
        grid.setReadOnly(false);
    if (size.isValid())
        grid.resize(size);
    grid.show();
    if (!QTest::qWaitForWindowExposed(&grid))
        fail(QStringLiteral("the grid over %1 was not shown").arg(table));
}

} // namespace testing
