/*
 * Writes the rows of a data set to a CSV file or an Excel workbook. writeSpreadsheet() drops the
 * columns the current operator may not read, then hands the rest to the writer of the chosen
 * format. Both writers put the titles first, fetch the rows in blocks, report progress after each
 * block and commit the target at the very end. A cancel or a failed step leaves by exception, so
 * the commit is not reached. CSV text is built straight into the target, while a workbook is
 * completed in a temporary folder and then copied over.
 */
#include "ui/spreadsheet.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/officefile.h"
#include "data/rights.h"
#include "ui/datagrid.h"
#include "ui/operatorrole.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

using common::DataError;

namespace ui {

namespace {

using data::RowBlock;
using Kind = RowBlock::Kind;

// Also the interval of progress and cancelling: the callback is asked once per block, so a cancel
// takes effect at a block's end, not in the middle of it.
constexpr int kBlockRows = 2000;
// A sheet holds 1048576 rows; one goes to the titles.
constexpr qint64 kWorkbookRows = 1048575; // under the header row
constexpr qsizetype kCellBytes = 32767;   // a workbook cell's text, in UTF-8 bytes

QString shown(const QString &file)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(file));
}

// Called from inside the block loop. The exception unwinds through the writer before its commit(),
// and in writeWorkbook() it also closes the workbook and removes the temporary folder on the way.
[[noreturn]] void cancelled(const QString &file)
{
    throw DataError(QStringLiteral("已取消，没有写入文件%1。").arg(shown(file)));
}

// The text of a cell as a grid shows it.
QString cellText(const data::schema::Column &column, const RowBlock &block, const RowBlock::Cell &cell)
{
    if (cell.kind == Kind::Null)
        return {};
    // Stored text only needs the grid's wording for the column; other kinds are first turned into
    // text by displayText() and then go through the same step.
    if (cell.kind == Kind::Text)
        return shownText(column, QString::fromUtf8(block.bytes(cell)));
    return shownText(column, data::DataSet::displayText(column, block.value(cell)));
}

// --- CSV --------------------------------------------------------------------------------------

void appendCsvField(QByteArray &out, QByteArrayView text, bool isText)
{
    // A text that a spreadsheet would take for a formula is kept as text by a leading apostrophe:
    // a listing's text comes from other offices' files.
    const bool formula = isText && !text.isEmpty()
        && (text[0] == '=' || text[0] == '@'
            || ((text[0] == '+' || text[0] == '-') && (text.size() == 1 || (!(text[1] >= '0' && text[1] <= '9') && text[1] != ' '))));
    // A field is also quoted for a space at either end, which some readers would otherwise trim.
    // For example =A1 becomes "'=A1", while -5 and + 5 are not taken for formulas and stay bare.
    const bool quote = formula || text.contains(',') || text.contains('"') || text.contains('\n') || text.contains('\r')
        || (!text.isEmpty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        out.append(text);
        return;
    }
    out.append('"');
    if (formula)
        out.append('\'');
    // A quotation mark inside a quoted field is doubled: 3"x4 is written as "3""x4".
    for (char c : text) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

// Returns the number of rows written, without the title line. The text gathers in `out` and is
// handed to the file once per block, so memory use follows the block size and not the size of the
// table.
qint64 writeCsv(const data::DataSet &rows, const QList<SheetColumn> &columns, const QString &fileName, const SheetProgress &progress)
{
    data::OfficeFile file(fileName);
    file.open();
    // The UTF-8 byte order mark, by which Excel recognises the encoding; without it Chinese text
    // opened there can come out garbled.
    QByteArray out("\xEF\xBB\xBF");
    for (int i = 0; i < columns.size(); ++i) {
        if (i)
            out.append(',');
        appendCsvField(out, columns[i].title.toUtf8(), true);
    }
    out.append("\r\n");
    const qint64 total = rows.recordCount();
    qint64 done = 0;
    // Worked out once per column rather than per cell. It is indexed by position in `columns`, not
    // by the data set's column index.
    std::vector<bool> plain;
    for (const SheetColumn &c : columns)
        plain.push_back(shownAsStored(rows.column(c.index)));
    rows.forEachBlock(kBlockRows, [&](RowBlock &block) {
        for (int r = 0; r < block.size(); ++r) {
            for (int i = 0; i < columns.size(); ++i) {
                if (i)
                    out.append(',');
                const data::schema::Column &column = rows.column(columns[i].index);
                const RowBlock::Cell &cell = block.cell(r, columns[i].index);
                // Text that is shown as stored skips the round trip through QString: its UTF-8
                // bytes go out directly. Dates are written in ISO form, such as 2000-01-01, which
                // needs no quoting. The rest goes through cellText(), where a null gives an empty
                // field.
                if (cell.kind == Kind::Text && plain[size_t(i)])
                    appendCsvField(out, block.bytes(cell), true);
                else if (cell.kind == Kind::Date)
                    out.append(block.value(cell).toDate().toString(Qt::ISODate).toLatin1());
                else
                    appendCsvField(out, cellText(column, block, cell).toUtf8(), column.isTextual());
            }
            out.append("\r\n");
        }
        done += block.size();
        // The first block carries the title line with it, since `out` is not written before this
        // point.
        file.write(out);
        out.clear();
        if (progress && !progress(done, total))
            cancelled(fileName);
        return true;
    });
    // With no block delivered, `out` still holds the title line and this writes it; after a block
    // it is empty.
    file.write(out);
    file.commit();
    return done;
}

// --- workbooks --------------------------------------------------------------------------------

// The library's failure in the office's words.
QString reasonOf(lxw_error error)
{
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return QStringLiteral("内存不足");
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE: return QStringLiteral("无法建立文件");
    case LXW_ERROR_READING_TMPFILE: return QStringLiteral("读不回刚写的临时文件");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return QStringLiteral("写入工作簿的压缩内容时出错");
    default: return QStringLiteral("制作工作簿时出错（错误 %1）").arg(int(error));
    }
}

// `folder` is where the workbook is made: a failure there for want of room says the disk is full.
void check(lxw_error error, const QString &fileName, const QString &folder)
{
    // Taken before anything else runs, because later calls may overwrite errno and the full-disk
    // test depends on it.
    const int system = errno;
    if (error == LXW_NO_ERROR)
        return;
    if (data::outOfRoom(folder, system))
        throw DataError(data::diskFullMessage(fileName));
    throw DataError(QStringLiteral("无法写入文件%1：%2").arg(shown(fileName), reasonOf(error)));
}

// The library says its failures on standard error too, in English: while a workbook is made the
// program's standard error goes nowhere, and the failure reaches the operator through check()
// alone. For the whole program, so one guard holds for all threads.
class QuietStandardError {
public:
    // Guards may overlap: the first one redirects and the last one restores, with the mutex
    // protecting the count and the saved descriptor.
    QuietStandardError()
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (s_depth++ > 0)
            return;
        // Sends text already buffered to the real standard error before the descriptor changes.
        std::fflush(stderr);
        s_saved = ::dup(STDERR_FILENO);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere >= 0) {
            ::dup2(nowhere, STDERR_FILENO);
            ::close(nowhere);
        }
    }
    ~QuietStandardError()
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (--s_depth > 0 || s_saved < 0)
            return;
        // Flushed while the descriptor still points to /dev/null, so that buffered library
        // messages do not appear once it is restored.
        std::fflush(stderr);
        ::dup2(s_saved, STDERR_FILENO);
        ::close(s_saved);
        s_saved = -1;
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    static inline std::mutex s_mutex;
    static inline int s_depth = 0;
    static inline int s_saved = -1;
};

// The UTF-8 of a text as a workbook cell takes it: NUL-terminated, cut to the cell's limit at a
// character's start.
const char *cellBytes(std::string &buffer, QByteArrayView text)
{
    // Steps back while the first byte left out is a continuation byte. With three-byte characters
    // the cut at 32767 falls inside one, so n goes to 32766 and 10922 whole characters remain.
    // Text within the limit is not touched.
    qsizetype n = std::min(text.size(), kCellBytes);
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    buffer.assign(text.data(), size_t(n));
    // Points into `buffer`, so it holds only until the next call with the same buffer.
    return buffer.c_str();
}

qint64 writeWorkbook(const data::DataSet &rows, const QList<SheetColumn> &columns, const QString &fileName,
                     const SheetProgress &progress)
{
    const qint64 total = rows.recordCount();
    // Checked before anything is created: 1048575 rows still fit, 1048576 are refused with the
    // advice to use CSV.
    if (total > kWorkbookRows)
        throw DataError(QStringLiteral("共有 %1 行，超过 Excel 工作表最多 %2 行的限度，没有写入文件%3：请改存为 CSV 文件。")
                            .arg(total).arg(kWorkbookRows).arg(shown(fileName)));
    data::requireWritableTarget(fileName);
    // The workbook is made in a folder of this user's alone beside the target (the library's own
    // temporary files with it), then copied into the office file, which takes the database's mode.
    QTemporaryDir work(QFileInfo(fileName).absoluteDir().filePath(QStringLiteral(".agency-sheet-XXXXXX")));
    if (!work.isValid()) {
        if (data::outOfRoom(QFileInfo(fileName).absolutePath(), errno))
            throw DataError(data::diskFullMessage(fileName));
        throw DataError(QStringLiteral("无法写入文件%1：%2").arg(shown(fileName), data::db::errorText(work.errorString())));
    }
    const QByteArray path = QFile::encodeName(work.filePath(QStringLiteral("sheet.xlsx")));
    const QString folder = work.path();
    // Declared after the temporary folder and before closeOnFailure. Destruction runs in reverse,
    // so on an exception the workbook is closed while standard error is still silent and the
    // folder still exists.
    std::optional<QuietStandardError> quiet(std::in_place);
    QByteArray tmpdir = QFile::encodeName(work.path());
    lxw_workbook_options options{};
    // The library keeps just the current row in memory and writes it out when a later one begins.
    // Cells must therefore be written in row order, as the loops below do.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    lxw_workbook *workbook = workbook_new_opt(path.constData(), &options);
    if (!workbook)
        check(LXW_ERROR_CREATING_XLSX_FILE, fileName, folder);
    // Frees the workbook when an exception leaves this function; the result of that close is
    // ignored, since another error is already on its way.
    struct Close {
        lxw_workbook *workbook;
        ~Close()
        {
            if (workbook)
                workbook_close(workbook);
        }
    } closeOnFailure{workbook};
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);
    lxw_format *date = workbook_add_format(workbook);
    format_set_num_format(date, "yyyy/m/d");

    std::string buffer;
    for (int i = 0; i < columns.size(); ++i) {
        const data::schema::Column &column = rows.column(columns[i].index);
        double width = columns[i].width;
        // No width given, as in the list from sheetColumns(): a textual column takes its schema
        // width if it has one, a date 11, anything else 9.
        if (width <= 0)
            width = column.isTextual() && column.width > 0 ? column.width : column.type == data::schema::Type::Date ? 11 : 9;
        width = std::clamp(width, double(columns[i].title.toUtf8().size()) * 0.7 + 2, 30.0);
        check(worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), width, nullptr), fileName, folder);
        check(worksheet_write_string(sheet, 0, lxw_col_t(i), cellBytes(buffer, columns[i].title.toUtf8()), bold), fileName, folder);
    }
    worksheet_freeze_panes(sheet, 1, 0);

    std::vector<bool> plain;
    for (const SheetColumn &c : columns)
        plain.push_back(shownAsStored(rows.column(c.index)));
    // Row 0 holds the titles, so `row` is one ahead of the count of data rows: after a first full
    // block it is 2001 and 2000 is reported.
    lxw_row_t row = 1;
    rows.forEachBlock(kBlockRows, [&](RowBlock &block) {
        for (int r = 0; r < block.size(); ++r, ++row) {
            for (int i = 0; i < columns.size(); ++i) {
                const lxw_col_t col = lxw_col_t(i);
                const data::schema::Column &column = rows.column(columns[i].index);
                const RowBlock::Cell &cell = block.cell(r, columns[i].index);
                lxw_error error = LXW_NO_ERROR;
                switch (cell.kind) {
                case Kind::Null: break;
                // Numbers and dates are stored as values, not as shown text, so they can be sorted
                // and summed in the sheet.
                case Kind::Integer: error = worksheet_write_number(sheet, row, col, double(cell.integer), nullptr); break;
                case Kind::Float: error = worksheet_write_number(sheet, row, col, cell.number, nullptr); break;
                case Kind::Date: {
                    // A date cell carries its Julian day: 2451545 is 2000-01-01 and appears as
                    // 2000/1/1 through the `date` format.
                    const QDate d = QDate::fromJulianDay(cell.integer);
                    lxw_datetime when{d.year(), d.month(), d.day(), 0, 0, 0};
                    error = worksheet_write_datetime(sheet, row, col, &when, date);
                    break;
                }
                case Kind::Text:
                    if (plain[size_t(i)]) {
                        error = worksheet_write_string(sheet, row, col, cellBytes(buffer, block.bytes(cell)), nullptr);
                        break;
                    }
                    [[fallthrough]];
                default:
                    error = worksheet_write_string(sheet, row, col, cellBytes(buffer, cellText(column, block, cell).toUtf8()), nullptr);
                    break;
                }
                check(error, fileName, folder);
            }
        }
        if (progress && !progress(row - 1, total))
            cancelled(fileName);
        return true;
    });
    // workbook_close() frees the workbook even when it fails, so the guard must let go first or it
    // would be closed twice.
    closeOnFailure.workbook = nullptr;
    check(workbook_close(workbook), fileName, folder);
    quiet.reset();

    QFile made(QString::fromLocal8Bit(path));
    if (!made.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("无法写入文件%1：%2").arg(shown(fileName), made.errorString()));
    data::OfficeFile file(fileName);
    file.open();
    // Copied in pieces of 1 MiB, so a large workbook is not loaded whole.
    while (!made.atEnd())
        file.write(made.read(1 << 20));
    file.commit();
    return row - 1;
}

} // namespace

// Goes by the ending alone, in any letter case: LIST.CSV gives CSV, while a name with another
// ending or none gives a workbook.
SheetFormat sheetFormatOf(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? SheetFormat::Csv : SheetFormat::Xlsx;
}

// Rights are kept by table and column name, so a data set without a table schema has nothing to
// check and is readable.
bool mayRead(const data::DataSet &rows, int column)
{
    const data::schema::Table *table = rows.tableSchema();
    return !table || data::rights::mayRead(data::rights::roleOf(operatorRole::role()), table->name, rows.column(column).name);
}

// Each entry keeps the column's index in the data set, which can differ from its place in the
// list: if column 1 may not be read, the list holds 0 and 2.
QList<SheetColumn> sheetColumns(const data::DataSet &rows)
{
    QList<SheetColumn> columns;
    for (int i = 0; i < rows.columnCount(); ++i)
        if (mayRead(rows, i))
            columns.append({i, rows.column(i).name, 0});
    return columns;
}

// Filters `asked` again even if it came from sheetColumns(), because a caller can pass a list of
// its own. Each index must be a column of `rows`. Returns the number of data rows written;
// failures and cancelling arrive as DataError.
qint64 writeSpreadsheet(const data::DataSet &rows, const QList<SheetColumn> &asked, const QString &fileName,
                        SheetFormat format, const SheetProgress &progress)
{
    if (!rows.isOpen())
        throw DataError(QStringLiteral("没有可保存的数据"));
    // What the operator may not read never reaches a file either.
    QList<SheetColumn> columns;
    for (const SheetColumn &c : asked)
        if (mayRead(rows, c.index))
            columns << c;
    return format == SheetFormat::Csv ? writeCsv(rows, columns, fileName, progress) : writeWorkbook(rows, columns, fileName, progress);
}

} // namespace ui
