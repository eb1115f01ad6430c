// Spreadsheet benchmark: 100,000 listings saved as an Excel workbook through the program (a data
// set read in blocks, cells as the grids show them) against a small program of its own that reads
// the same rows with SQLite's C interface and writes the same cells with libxlsxwriter directly;
// and the workbook's peak memory.
//   bench_sheets [N]

#include "common/textforms.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/schema.h"
#include "data/setup.h"
#include "listings/exchange.h"
#include "ui/spreadsheet.h"

#include "benchfill.h"
#include "benchline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>

namespace {

// The kernel's high-water mark for the whole process, which never falls again: a reading taken at
// the end also covers filling the database and the direct writer. Linux gives ru_maxrss in
// kilobytes, so 204800 comes back as 200.
double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void say(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The same cells written straight: every column of `house` with its heading, numbers as numbers,
// dates as dates, flags as 是/否, the room layout in words, in constant-memory mode.
void direct(const QString &database, const QString &file)
{
    using data::schema::Type;
    // Result column c of the SELECT * is read as house.columns[c], so the schema has to list its
    // columns in the table's own order.
    const data::schema::Table &house = data::schema::table(QStringLiteral("house"));
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM house ORDER BY \"中介编号\"", -1, &st, nullptr);
    lxw_workbook_options options{};
    // In this mode libxlsxwriter holds only the current row and writes it out when a later one
    // begins, so rows must be written in rising order; a cell added to an earlier row would be
    // lost.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);
    lxw_format *date = workbook_add_format(workbook);
    // A workbook stores a date as a plain day number; without this format the cell would show that
    // number.
    format_set_num_format(date, "yyyy/m/d");
    const int columns = int(house.columns.size());
    for (int c = 0; c < columns; ++c) {
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), 12, nullptr);
        worksheet_write_string(sheet, 0, lxw_col_t(c), house.columns[size_t(c)].name.toUtf8().constData(), bold);
    }
    worksheet_freeze_panes(sheet, 1, 0);
    lxw_row_t row = 1;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            const data::schema::Column &column = house.columns[size_t(c)];
            const lxw_col_t col = lxw_col_t(c);
            // A NULL leaves its cell empty. The type is asked before the text is fetched, because
            // SQLite leaves it undefined after a conversion, and the date branch could not parse a
            // null pointer.
            if (sqlite3_column_type(st, c) == SQLITE_NULL)
                continue;
            // The pointer belongs to the statement and lasts only until the next step, so the text
            // is used up within this row.
            const char *text = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
            switch (column.type) {
            case Type::AutoInc:
            case Type::Integer:
            case Type::SmallInt:
            case Type::Float: worksheet_write_number(sheet, row, col, sqlite3_column_double(st, c), nullptr); break;
            case Type::Boolean: worksheet_write_string(sheet, row, col, sqlite3_column_int(st, c) ? "是" : "否", nullptr); break;
            case Type::Date: {
                // Reads fixed places of a zero-padded year-month-day text: in 2026-12-25, offsets
                // 0, 5 and 8 give 2026, 12 and 25, as atoi stops at each dash.
                lxw_datetime when{std::atoi(text), std::atoi(text + 5), std::atoi(text + 8), 0, 0, 0};
                worksheet_write_datetime(sheet, row, col, &when, date);
                break;
            }
            default:
                if (column.name == QStringLiteral("房型"))
                    worksheet_write_string(sheet, row, col, common::text::layoutText(QString::fromUtf8(text)).toUtf8().constData(), nullptr);
                else
                    worksheet_write_string(sheet, row, col, text, nullptr);
            }
        }
        ++row;
    }
    // The statement goes first, since sqlite3_close refuses a connection that still has one open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Assembles and writes the .xlsx, then frees the workbook with its sheet and formats, so the
    // caller's timing includes producing the file.
    workbook_close(workbook);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::server().isEmpty()) {
        say(QStringLiteral("bench_sheets measures the embedded engine only"));
        bench::skipped(QStringLiteral("spreadsheet (all steps)"), QStringLiteral("not on the server: generated in SQLite's SQL"));
        return 0;
    }
    const int n = app.arguments().value(1, QStringLiteral("100000")).toInt();
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("bench.sqlite3"));
    // Set before the data layer is first used, so that setup, filling and the data module work on
    // the very file that direct() opens by its path.
    qputenv("AGENCYDB", ("sqlite:" + database).toLocal8Bit());
    data::setup::initialize(QStringLiteral("a"), QStringLiteral("u"));
    bench::fillListings(n);

    // Starts above any real time, so the first run always replaces it; the fastest of three is
    // kept.
    double ours = 1e300, theirs = 1e300;
    qint64 written = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        {
            // The module lives only in this block, so building it and tearing it down both count
            // in our time, as opening and closing the database count in direct()'s.
            data::TDataModule2 module;
            listings::selectForExport(*module.outQuery, listings::NatureChoice::All);
            written = ui::writeSpreadsheet(*module.outQuery, ui::sheetColumns(*module.outQuery), dir.filePath(QStringLiteral("ours.xlsx")),
                                           ui::SheetFormat::Xlsx);
        }
        ours = std::min(ours, double(t.elapsed()));
        t.restart();
        direct(database, dir.filePath(QStringLiteral("direct.xlsx")));
        theirs = std::min(theirs, double(t.elapsed()));
    }
    say(QStringLiteral("workbook of %1 listings: ours %2 ms, libxlsxwriter directly %3 ms, ratio %4; %5 and %6 bytes; peak memory %7 MB")
            .arg(written).arg(ours, 0, 'f', 0).arg(theirs, 0, 'f', 0).arg(ours / theirs, 0, 'f', 2)
            .arg(QFile(dir.filePath(QStringLiteral("ours.xlsx"))).size()).arg(QFile(dir.filePath(QStringLiteral("direct.xlsx"))).size())
            .arg(peakMb(), 0, 'f', 0));
    bench::ratio(QStringLiteral("spreadsheet .xlsx, %1 listings").arg(n), ours, theirs, 2,
                 QStringLiteral("a small program: sqlite3 rows, the same cells through libxlsxwriter"));
    bench::limit(QStringLiteral("spreadsheet peak memory"), peakMb(), QStringLiteral("MB"), 200);
    // Closes the connections before dir goes out of scope and deletes the directory holding the
    // database.
    data::db::disconnectAll();
    return 0;
}
