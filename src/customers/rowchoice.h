#pragma once
// Choosing a row of a match grid: a double-click on a row, or Enter in the grid, does the same.

#include <functional>

namespace ui {
class DataGrid;
}

namespace customers {

// Calls `choose` when a row of the grid is double-clicked or Enter is pressed in it.
void onRowChosen(ui::DataGrid *grid, std::function<void()> choose);

} // namespace customers
