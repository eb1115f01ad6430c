#pragma once
// A grid over one table of the test's database, as a panel has it: the table's data set open,
// bound to the grid through a source, the grid shown and exposed.

#include "data/dataset.h"
#include "support/setup.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"

#include <QSize>
#include <QString>
#include <memory>

namespace testing {

// The data set of `table` on the connection "house" (the data module's), opened.
std::unique_ptr<data::DataSet> openTable(const QString &table);

class ShownGrid : public SetUp {
public:
    enum class Cells { ReadOnly, Editable };
    // An invalid `size` leaves the grid's own; `name` is the object name under which a grid
    // remembers its layout.
    explicit ShownGrid(const QString &table, QSize size = {600, 300}, Cells cells = Cells::ReadOnly, const QString &name = {});

    std::unique_ptr<data::DataSet> set;
    ui::DataSource source;
    ui::DataGrid grid;
};

} // namespace testing
