#pragma once
// Exchanging listings through text files: the export of a selection of listings to a file and the
// import of a file's listings into table `house`.

#include "data/appender.h"
#include "data/rowblock.h"
#include "listings/datanature.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <exception>
#include <functional>
#include <optional>

namespace data {
class DataSet;
}

namespace listings {

// Told how far the work is (lines done of total); returns false to stop it.
using Progress = std::function<bool(qint64 done, qint64 total)>;

struct ExportSummary {
    int written = 0;     // listings written
    int changed = 0;     // text values whose ',' or line breaks were replaced
    bool cancelled = false; // stopped through the progress callback: the file was not written
};

// Prepares and opens `query` (the data module's outQuery) for the choice and writes every row it
// returns to the file, one line each. The file is replaced only when all rows are written; a
// failure or a stop leaves any earlier file as it was. DataError on failure.
// Opens `query` on the listings of the choice, as the export writes them.
void selectForExport(data::DataSet &query, NatureChoice choice);
// With `keys`, the 中介编号 of the listings written are added to it in the file's order.
ExportSummary exportListings(data::DataSet &query, NatureChoice choice, const QString &fileName,
                             const Progress &progress = {}, QList<qint64> *keys = nullptr);

struct ReadLine;
struct ReadBatch;
struct ImportStop;
class ImportRun;

// Reads a listing text file line by line (lines end with CR LF, LF or CR) and stores each
// listing through `table` (a table cursor over `house`), in transactions of some thousand rows.
// With NatureChoice::All each line keeps its own DataNature; with another choice every listing
// gets that choice's code, and a non-detailed one is stored without its location and contact
// columns. A failing line ends the import with a DataError naming the line, the field and the
// start of its text; the listings of the lines before it stay stored. Every count that a message
// or stored() gives is of listings the database has committed: when a commit fails, its rows are
// rolled back, not counted, and the import ends with a DataError.
class ListingImport {
public:
    ListingImport(data::DataSet &table, NatureChoice choice);

    void run(const QString &fileName, const Progress &progress = {});

    // Listings committed to the database.
    int stored() const { return m_stored; }
    bool cancelled() const { return m_cancelled; }
    // The last line read that held a ',', without its line end; of a line too long to read, its
    // start and "…".
    QString lastLine() const;

private:
    // Converts and checks a line straight from its bytes into a new row of `rows`, when every
    // value is one the import takes; false, and no row, otherwise (the line then goes storeLine's
    // way, which reports what is wrong). `text` is room for the work.
    bool checkLine(const ReadLine &line, data::RowBlock &rows, QByteArray &text) const;
    ReadBatch prepareLines(ReadBatch batch, ReadBatch used) const;
    // Each of these stores rows and tells, when a line or the database ends the import, why.
    std::optional<ImportStop> storeLine(const ReadLine &line);
    std::optional<ImportStop> storeBatch();
    std::optional<ImportStop> storeRows(const ReadBatch &batch, int from, int to);
    ImportStop refused(qint64 lineNumber, const QByteArray &bytes, bool cut, std::exception_ptr error);

    friend class ImportRun;

    data::DataSet &m_table;
    std::optional<data::TableAppender> m_appender; // of m_table's table, while run() runs
    NatureChoice m_choice;
    QVector<int> m_columnOf;   // table column of each field
    QVector<bool> m_written;   // fields the choice takes from the line
    QVector<int> m_required;   // fields whose column must have a value
    int m_natureColumn = -1;
    QVariant m_nature;         // the stored DataNature code of a choice other than All
    // The row of a line that went storeLine's way, in the table's columns, and its line.
    struct BatchLine {
        qint64 number = 0;
        QByteArray bytes;
        bool cut = false;
    };
    data::RowBlock m_batch;
    QVector<BatchLine> m_batchLines;
    int m_stored = 0;          // rows committed
    int m_posted = 0;          // rows stored since the last commit
    bool m_cancelled = false;
    QByteArray m_lastLine;
    bool m_lastLineCut = false;
};

} // namespace listings
