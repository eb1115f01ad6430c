#include "ui/spreadsheet.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/officefile.h"
#include "data/rights.h"
#include "ui/datagrid.h"
#include "ui/session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <string>

using common::DataError;

namespace ui {

namespace {

using data::RowBlock;
using Kind = RowBlock::Kind;

constexpr int kBlockRows = 2000;
constexpr qint64 kWorkbookRows = 1048575; // under the header row
constexpr qsizetype kCellBytes = 32767;   // a workbook cell's text, in UTF-8 bytes

QString shown(const QString &file)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(file));
}

[[noreturn]] void cancelled(const QString &file)
{
    throw DataError(QStringLiteral("已取消，没有写入文件%1。").arg(shown(file)));
}

// The text of a cell as a grid shows it.
QString cellText(const data::schema::Column &column, const RowBlock &block, const RowBlock::Cell &cell)
{
    if (cell.kind == Kind::Null)
        return {};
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
    const bool quote = formula || text.contains(',') || text.contains('"') || text.contains('\n') || text.contains('\r')
        || (!text.isEmpty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        out.append(text);
        return;
    }
    out.append('"');
    if (formula)
        out.append('\'');
    for (char c : text) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

qint64 writeCsv(const data::DataSet &rows, const QList<SheetColumn> &columns, const QString &fileName, const SheetProgress &progress)
{
    data::OfficeFile file(fileName);
    file.open();
    QByteArray out("\xEF\xBB\xBF");
    for (int i = 0; i < columns.size(); ++i) {
        if (i)
            out.append(',');
        appendCsvField(out, columns[i].title.toUtf8(), true);
    }
    out.append("\r\n");
    const qint64 total = rows.recordCount();
    qint64 done = 0;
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
        file.write(out);
        out.clear();
        if (progress && !progress(done, total))
            cancelled(fileName);
        return true;
    });
    file.write(out);
    file.commit();
    return done;
}

// --- workbooks --------------------------------------------------------------------------------

void check(lxw_error error, const QString &fileName)
{
    if (error != LXW_NO_ERROR)
        throw DataError(QStringLiteral("无法写入文件%1：%2").arg(shown(fileName), QString::fromUtf8(lxw_strerror(error))));
}

// The UTF-8 of a text as a workbook cell takes it: NUL-terminated, cut to the cell's limit at a
// character's start.
const char *cellBytes(std::string &buffer, QByteArrayView text)
{
    qsizetype n = std::min(text.size(), kCellBytes);
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    buffer.assign(text.data(), size_t(n));
    return buffer.c_str();
}

qint64 writeWorkbook(const data::DataSet &rows, const QList<SheetColumn> &columns, const QString &fileName,
                     const SheetProgress &progress)
{
    const qint64 total = rows.recordCount();
    if (total > kWorkbookRows)
        throw DataError(QStringLiteral("共有 %1 行，超过 Excel 工作表最多 %2 行的限度，没有写入文件%3：请改存为 CSV 文件。")
                            .arg(total).arg(kWorkbookRows).arg(shown(fileName)));
    data::requireWritableTarget(fileName);
    // The workbook is made in a folder of this user's alone beside the target (the library's own
    // temporary files with it), then copied into the office file, which takes the database's mode.
    QTemporaryDir work(QFileInfo(fileName).absoluteDir().filePath(QStringLiteral(".agency-sheet-XXXXXX")));
    if (!work.isValid())
        throw DataError(QStringLiteral("无法写入文件%1：%2").arg(shown(fileName), work.errorString()));
    const QByteArray path = QFile::encodeName(work.filePath(QStringLiteral("sheet.xlsx")));
    QByteArray tmpdir = QFile::encodeName(work.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    lxw_workbook *workbook = workbook_new_opt(path.constData(), &options);
    if (!workbook)
        throw DataError(QStringLiteral("无法写入文件%1").arg(shown(fileName)));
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
        if (width <= 0)
            width = column.isTextual() && column.width > 0 ? column.width : column.type == data::schema::Type::Date ? 11 : 9;
        width = std::clamp(width, double(columns[i].title.toUtf8().size()) * 0.7 + 2, 30.0);
        check(worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), width, nullptr), fileName);
        check(worksheet_write_string(sheet, 0, lxw_col_t(i), cellBytes(buffer, columns[i].title.toUtf8()), bold), fileName);
    }
    worksheet_freeze_panes(sheet, 1, 0);

    std::vector<bool> plain;
    for (const SheetColumn &c : columns)
        plain.push_back(shownAsStored(rows.column(c.index)));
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
                case Kind::Integer: error = worksheet_write_number(sheet, row, col, double(cell.integer), nullptr); break;
                case Kind::Float: error = worksheet_write_number(sheet, row, col, cell.number, nullptr); break;
                case Kind::Date: {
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
                check(error, fileName);
            }
        }
        if (progress && !progress(row - 1, total))
            cancelled(fileName);
        return true;
    });
    closeOnFailure.workbook = nullptr;
    check(workbook_close(workbook), fileName);

    QFile made(QString::fromLocal8Bit(path));
    if (!made.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("无法写入文件%1：%2").arg(shown(fileName), made.errorString()));
    data::OfficeFile file(fileName);
    file.open();
    while (!made.atEnd())
        file.write(made.read(1 << 20));
    file.commit();
    return row - 1;
}

} // namespace

SheetFormat sheetFormatOf(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? SheetFormat::Csv : SheetFormat::Xlsx;
}

bool mayRead(const data::DataSet &rows, int column)
{
    const data::schema::Table *table = rows.tableSchema();
    return !table || data::rights::mayRead(data::rights::roleOf(session::role()), table->name, rows.column(column).name);
}

QList<SheetColumn> sheetColumns(const data::DataSet &rows)
{
    QList<SheetColumn> columns;
    for (int i = 0; i < rows.columnCount(); ++i)
        if (mayRead(rows, i))
            columns.append({i, rows.column(i).name, 0});
    return columns;
}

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
