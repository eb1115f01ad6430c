#pragma once
// A data set's rows saved for a spreadsheet program: an Excel workbook (.xlsx, through
// libxlsxwriter: numbers and dates as such, widths, a frozen header row) or CSV text in UTF-8 with a
// byte-order mark (which Excel needs to read it as UTF-8). Cells read as the grids show them: flags
// as 是/否, the room layout in words. Memory stays bounded however many rows there are.

#include "data/dataset.h"

#include <QList>
#include <QString>
#include <functional>

namespace ui {

enum class SheetFormat { Xlsx, Csv };

// The format a file name asks for: .csv is CSV, anything else a workbook.
SheetFormat sheetFormatOf(const QString &fileName);

// One column of the sheet: the data set's column, its heading, and its width in characters (0:
// from the column's own width).
struct SheetColumn {
    int index = 0;
    QString title;
    double width = 0;
};
// Whether this program's operator (ui/operatorrole.h) may read the column at `column` of the data set:
// what the role may not read of its table (data/rights.h) shows in no grid and no sheet.
bool mayRead(const data::DataSet &rows, int column);

// Every column of the data set that the operator may read (data/rights.h), headed by its name.
QList<SheetColumn> sheetColumns(const data::DataSet &rows);

// Told the rows written so far and the rows in all; returning false cancels (nothing is written).
using SheetProgress = std::function<bool(qint64 done, qint64 total)>;

// Writes every row of the open data set, in its order, to `fileName` (written whole or not at all,
// with the database's permissions), leaving out any of `columns` the operator may not read, and
// returns the rows written. DataError with the operator's
// message on failure, or when cancelled ("已取消，没有写入文件……"); a workbook holds at most
// 1,048,575 rows under its header.
qint64 writeSpreadsheet(const data::DataSet &rows, const QList<SheetColumn> &columns, const QString &fileName,
                        SheetFormat format, const SheetProgress &progress = {});

} // namespace ui
