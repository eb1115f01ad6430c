#include "listings/exchange.h"

#include "common/dataerror.h"
#include "common/gb18030.h"
#include "common/linereader.h"
#include "common/textforms.h"
#include "common/workerpool.h"
#include "data/database.h"
#include "data/dataset.h"
#include "listings/importlines.h"
#include "listings/listingtext.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <optional>

// The import of a listing file: the run that reads, prepares and stores its lines, and the
// storing of rows in batches with the messages of a line or a database that stops it.

namespace listings {

using common::DataError;

namespace {

constexpr int kBatchRows = 20000;   // rows stored in one transaction

const QString kNatureColumn = QStringLiteral("数据性质");

using common::text::quoted;

} // namespace

// --- import -----------------------------------------------------------------------------------

ListingImport::ListingImport(data::DataSet &table, NatureChoice choice) : m_table(table), m_choice(choice)
{
    const auto &columns = lineColumns();
    for (int k = 0; k < columns.size(); ++k) {
        const data::schema::Column *c = columns[k];
        const int index = table.columnIndex(c->name);
        if (index < 0)
            throw DataError(QStringLiteral("表中没有列%1，不能导入").arg(quoted(c->name)));
        m_columnOf << index;
        bool written = true;
        if (c->name == kNatureColumn) {
            m_natureColumn = index;
            written = choice == NatureChoice::All;
        }
        if (choice == NatureChoice::NonDetailed && isLocationOrContact(c->position))
            written = false;
        m_written << written;
        if (c->required)
            m_required << k;
    }
    if (choice != NatureChoice::All)
        m_nature = data::DataSet::convert(table.columns().at(m_natureColumn), natureCode(choice));
    // The table's columns, then its derived ones.
    m_batch = data::RowBlock(table.tableSchema() ? data::blockColumns(*table.tableSchema()) : table.columnCount());
}

QString ListingImport::lastLine() const
{
    const QByteArray &bytes = m_lastLine;
    std::optional<QString> text = common::gb18030::decode(bytes);
    // The cut may have split a character of up to four bytes.
    for (qsizetype chop = 1; !text && m_lastLineCut && chop <= std::min<qsizetype>(3, bytes.size()); ++chop)
        text = common::gb18030::decode(bytes.chopped(chop));
    QString line = text ? *text : QString::fromUtf8(bytes);
    if (m_lastLineCut)
        line += QChar(0x2026); // …
    return line;
}

namespace {

bool isLost(const DataError &e)
{
    const auto *fault = dynamic_cast<const data::DatabaseError *>(&e);
    return fault && fault->fault() == data::Fault::Lost;
}

// The end of an import whose connection to the server broke off. The rows of the transaction
// under way went with it; importing the whole file again would store the listings before them
// twice, so the message says where to go on from.
QString lostMessage(int stored, qint64 fromLine)
{
    QString text = QStringLiteral("与数据库服务器的连接断开了（服务器可能重新启动过），导入没有做完。\n"
                                  "已导入 %1 条房源，文件第 %2 行和以后各行没有导入")
                       .arg(stored)
                       .arg(fromLine);
    if (stored > 0)
        text += QStringLiteral("：再导入时只需导入这些行，否则前面的房源会再存入一次");
    return text + QStringLiteral("。");
}

// The start of a field of a cut line, for a message.
QString fieldStart(const QByteArray &line, int field)
{
    qsizetype from = 0;
    for (int k = 1; k < field; ++k)
        from = line.indexOf(',', from) + 1;
    // More than a message shows, so that it ends with "…".
    const QByteArray start = line.mid(from, 128);
    for (qsizetype chop = 0; chop <= std::min<qsizetype>(3, start.size()); ++chop) // a character cut at its end
        if (std::optional<QString> text = common::gb18030::decode(start.chopped(chop)))
            return *text;
    return QString::fromUtf8(start);
}

// What a failing line's message says: where in the file, and why.
ImportStop lineFailed(qint64 lineNumber, int field, const QString &text, const QString &why);

// A file of more lines than kBulkLines, into a table that holds fewer rows than the file has
// lines, is loaded in one transaction that drops the table's scattered indexes first and builds
// them again before its commit: once the indexes outgrow the engine's page cache, keeping them in
// order row by row costs more with every batch, while building each once over all rows costs in
// proportion to the rows. Smaller files, and files into a larger table, go batch by batch, each
// batch committed on its own.
constexpr qint64 kBulkLines = 5 * kBatchRows;

bool takesBulkLoad(qint64 lines, qint64 rowsBefore)
{
    return lines > kBulkLines && rowsBefore < lines;
}

} // namespace

// The end of an import before its last line: why, and whether the database is at fault rather
// than the line.
struct ImportStop {
    QString where;
    bool databaseFault = false;
    bool atLine = true; // a line of the file stopped it (not the reading of the file)
    bool lost = false;  // the connection to the server broke off
};

namespace {

ImportStop lineFailed(qint64 lineNumber, int field, const QString &text, const QString &why)
{
    const QString where = field > 0
        ? QStringLiteral("文件第 %1 行第 %2 项（列%3）的值%4不能导入：%5")
              .arg(lineNumber).arg(field).arg(quoted(lineColumns().at(field - 1)->name), quoted(text), why)
        : QStringLiteral("文件第 %1 行的房源不能导入：%2").arg(lineNumber).arg(why);
    return ImportStop{where};
}

} // namespace

std::optional<ImportStop> ListingImport::storeBatch()
{
    if (m_batch.isEmpty())
        return std::nullopt;
    try {
        m_appender->append(m_batch);
    } catch (const DataError &) {
        const BatchLine line = m_batchLines.value(0);
        m_batch.clear();
        m_batchLines.clear();
        return refused(line.number, line.bytes, line.cut, std::current_exception());
    }
    m_posted += m_batch.rows();
    m_batch.clear();
    m_batchLines.clear();
    return std::nullopt;
}

std::optional<ImportStop> ListingImport::storeRows(const ReadBatch &batch, int from, int to)
{
    if (to <= from)
        return std::nullopt;
    try {
        m_appender->append(batch.rows, from, to);
        m_posted += to - from;
        return std::nullopt;
    } catch (const data::RefusedRow &e) {
        const ReadLine &line = batch.lines.at(batch.rowLines.at(e.row()));
        m_posted += e.row() - from;
        return refused(line.number, line.bytes, line.cut, std::current_exception());
    } catch (const DataError &) {
        // Nothing was stored: the first of the rows could not be.
        const ReadLine &line = batch.lines.at(batch.rowLines.at(from));
        return refused(line.number, line.bytes, line.cut, std::current_exception());
    }
}

ImportStop ListingImport::refused(qint64 lineNumber, const QByteArray &bytes, bool cut, std::exception_ptr error)
{
    m_lastLine = bytes;
    m_lastLineCut = cut;
    m_cancelled = false;
    const auto notStored = [&](const QString &why) {
        return ImportStop{QStringLiteral("数据库没能存入文件第 %1 行的房源：%2").arg(lineNumber).arg(why), true};
    };
    try {
        try {
            std::rethrow_exception(error);
        } catch (const data::RefusedRow &e) {
            e.rethrowCause();
        }
    } catch (const data::DatabaseError &e) {
        if (e.fault() == data::Fault::Lost)
            return ImportStop{e.message(), true, true, true};
        // A fault of the database itself (locked, full, damaged) is not the line's.
        if (e.fault() != data::Fault::Other)
            return ImportStop{e.message(), true};
        return notStored(e.message());
    } catch (const DataError &e) {
        // The line's values were taken; the database could not store them.
        return notStored(e.message());
    }
    std::rethrow_exception(error); // not an error of the data: not the import's to tell
}

std::optional<ImportStop> ListingImport::storeLine(const ReadLine &line)
{
    const qint64 lineNumber = line.number;
    if (line.overlongField > 0) {
        const int field = line.overlongField;
        return ImportStop{QStringLiteral("文件第 %1 行太长，不是一条房源：第 %2 项（列%3）%4超过 %5 个字节，比这一列能存的任何值都长。这一行没有再往下读。")
                              .arg(QString::number(lineNumber), QString::number(field), quoted(lineColumns().at(field - 1)->name),
                                   quoted(fieldStart(line.bytes, field)), QString::number(fieldByteLimit(field)))};
    }
    if (!line.values) {
        const int field = undecodableField(line.bytes);
        return lineFailed(lineNumber, field, QString::fromUtf8(fieldBytes(line.bytes, field)),
                          QStringLiteral("这一项不是 GB18030（GBK）编码的文字。导入的文件应是 GB18030 或 GBK 编码的文本文件（这个文件可能是 UTF-8 等其他编码）"));
    }
    const QStringList &values = *line.values;
    if (line.failedField > 0)
        return lineFailed(lineNumber, line.failedField,
                          line.failedText.isNull() ? values.at(line.failedField - 1) : line.failedText, line.failure);
    // The workers converted the values as the table converts them; they are stored as they are.
    auto valueOf = [&](int k) -> const QVariant & {
        static const QVariant null;
        if (m_choice != NatureChoice::All && m_columnOf[k] == m_natureColumn)
            return m_nature;
        return k < values.size() && m_written[k] ? line.converted[k] : null;
    };
    for (int k : m_required)
        if (valueOf(k).isNull()) {
            if (k < values.size())
                return lineFailed(lineNumber, k + 1, values.at(k), QStringLiteral("这一列必须是 True 或 False，不能为空"));
            return ImportStop{QStringLiteral("文件第 %1 行只有 %2 项，缺少第 %3 项（列%4）：这一列必须是 True 或 False")
                                  .arg(lineNumber).arg(values.size()).arg(k + 1).arg(quoted(lineColumns().at(k)->name))};
        }
    m_batch.addRow();
    const QList<data::schema::Column> &columns = m_table.columns();
    for (int k = 0; k < m_columnOf.size(); ++k) {
        const int column = m_columnOf[k];
        m_batch.setValue(column, columns[column].type, valueOf(k));
    }
    if (const data::schema::Table *t = m_table.tableSchema(); t && m_batch.columns() == data::blockColumns(*t))
        data::deriveLastRow(*t, m_batch);
    m_batchLines.append(BatchLine{lineNumber, line.bytes, line.cut});
    return storeBatch();
}

// One run of an import: the file is read here; its lines are split, decoded and converted on
// other threads, several batches at once, while the lines prepared before are stored, in file
// order. Rows are posted in a transaction and counted as stored once it is committed. A line or
// the database that ends the import early leaves `m_stop` or `m_failure` set, and finish() tells
// what was stored.
class ImportRun {
public:
    ImportRun(ListingImport &import, const QString &fileName, const Progress &progress)
        : m_import(import), m_fileName(fileName), m_progress(progress), m_file(fileName),
          m_reader(m_file, lineByteLimit()), m_workers(std::clamp(QThread::idealThreadCount() - 1, 1, 4)),
          m_threads(std::clamp(QThread::idealThreadCount() - 1, 1, 4))
    {
    }

    void run()
    {
        openFile();
        openTable();
        // Bound views are told once at the end, not for every row.
        data::ViewsSuspended suspended(m_import.m_table);
        readAhead();
        storeFile();
        finish();
        if (m_progress && !m_import.m_cancelled)
            m_progress(m_lineNumber, m_total);
    }

    ~ImportRun() { m_import.m_appender.reset(); }

private:
    // A commit (or the start of a transaction) that failed: the database's message.
    struct Failure {
        QString message;
        bool lost = false; // the connection to the server broke off
    };

    void openFile()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw DataError(QStringLiteral("无法打开文件%1：%2").arg(quotedFile(m_fileName), data::db::errorText(m_file.errorString())));
        m_total = common::countLines(m_file);
    }

    void openTable()
    {
        ListingImport &im = m_import;
        im.m_stored = 0;
        im.m_posted = 0;
        im.m_batch.clear();
        im.m_batchLines.clear();
        im.m_cancelled = false;
        im.m_lastLine.clear();
        im.m_lastLineCut = false;
        if (!im.m_table.isOpen())
            im.m_table.open();
        if (!im.m_table.isTable())
            throw DataError(QStringLiteral("查询结果是只读的，不能添加记录"));
        // A row being edited is stored before the file's.
        if (im.m_table.state() != data::DataSet::State::Browse)
            im.m_table.post();
        im.m_appender.emplace(im.m_table.connectionName(), im.m_table.tableSchema()->name);
        m_bulkLoad.emplace(im.m_table.connectionName());
        if (m_total > kBulkLines) {
            auto db = data::db::connect(im.m_table.connectionName());
            data::db::Rows count = data::db::execute(
                db, QStringLiteral("SELECT count(*) FROM %1").arg(data::db::quoteIdentifier(im.m_table.tableSchema()->name)), {});
            m_bulk = count.next() && takesBulkLoad(m_total, count.value(0).toLongLong());
        }
    }

    // Reads batches of lines ahead for the workers to prepare, while earlier ones are stored.
    void readAhead()
    {
        while (!m_readAll && int(m_prepared.size()) < m_threads + 1) {
            auto raw = std::make_shared<ReadBatch>(readLines(&m_reader, m_readUpTo));
            m_readUpTo = raw->lastNumber;
            m_readAll = raw->atEnd || !raw->error.isEmpty();
            auto done = std::make_shared<ReadBatch>(std::move(m_used));
            m_used = ReadBatch();
            ListingImport *import = &m_import;
            m_prepared.push_back(m_workers.run([import, raw, done] { return import->prepareLines(std::move(*raw), std::move(*done)); }));
        }
    }

    // Stores the prepared batches in file order, up to the end of the file, a stop or a cancel.
    void storeFile()
    {
        while (!m_prepared.empty()) {
            ReadBatch batch = m_prepared.front().get();
            m_prepared.pop_front();
            readAhead();
            if (!storeLines(batch))
                return;
            m_lineNumber = batch.lastNumber;
            m_current = m_lineNumber + 1;
            if (!batch.error.isEmpty()) {
                m_stop = ImportStop{QStringLiteral("无法读取文件%1：%2").arg(quotedFile(m_fileName), batch.error), false, false};
                return;
            }
            m_used = std::move(batch);
            if (m_prepared.empty())
                break;
            if (m_progress && !m_progress(m_lineNumber, m_total)) {
                m_import.m_cancelled = true;
                break;
            }
        }
        m_failure = commit();
    }

    // The rows of the lines that passed every check are stored together, up to a line that goes
    // the long way or the end of a transaction. False when the import ends here.
    bool storeLines(const ReadBatch &batch)
    {
        ListingImport &im = m_import;
        int from = 0, to = 0;
        auto storeChecked = [&] {
            m_stop = im.storeRows(batch, from, to);
            from = to;
            return !m_stop;
        };
        for (const ReadLine &line : batch.lines) {
            im.m_lastLine = line.bytes;
            im.m_lastLineCut = line.cut;
            m_current = line.number;
            if (!m_transaction && !begin(line.number))
                return false;
            if (line.row >= 0) {
                to = line.row + 1;
                if (im.m_posted + to - from == commitRows() && !(storeChecked() && committed()))
                    return false;
                continue;
            }
            if (!storeChecked())
                return false;
            m_stop = im.storeLine(line);
            if (m_stop || (im.m_posted == commitRows() && !committed()))
                return false;
        }
        return storeChecked();
    }

    // The rows a transaction takes: all of a bulk load's.
    int commitRows() const { return m_bulk ? std::numeric_limits<int>::max() : kBatchRows; }

    bool begin(qint64 lineNumber)
    {
        try {
            m_transaction.emplace(m_import.m_table.connectionName());
            m_firstPosted = lineNumber;
            if (m_bulk && !dropIndexes())
                m_transaction.emplace(m_import.m_table.connectionName());
        } catch (const DataError &e) {
            m_failure = Failure{e.message(), isLost(e)};
            return false;
        }
        return true;
    }

    // Drops the indexes for the bulk load in its one transaction. When they cannot be dropped (on
    // the server another desk may read the table in a transaction of its own), the transaction
    // is rolled back, which leaves every index in place, and the file goes batch by batch.
    bool dropIndexes()
    {
        try {
            m_import.m_appender->dropIndexes();
            return true;
        } catch (const DataError &) {
            m_transaction.reset();
            m_import.m_appender->indexesRestored();
            m_bulk = false;
            return false;
        }
    }

    bool committed()
    {
        m_failure = commit();
        return !m_failure;
    }

    // Commits the rows posted since the last commit. A commit that fails rolls its rows back (the
    // engine may already have done so, as SQLite does when the disk is full), and the table is
    // read again so that it shows what the database holds.
    std::optional<Failure> commit()
    {
        ListingImport &im = m_import;
        if (!m_transaction)
            return std::nullopt;
        try {
            if (im.m_appender->indexesDropped())
                im.m_appender->buildIndexes();
            m_transaction->commit();
        } catch (const DataError &e) {
            if (const int rows = im.m_appender->finish())
                im.m_table.showAppended(rows, im.m_appender->lastId());
            m_lostFrom = m_firstPosted;
            m_transaction.reset();
            im.m_appender->indexesRestored();
            im.m_posted = 0;
            try {
                im.m_table.refresh();
            } catch (const DataError &) {
            }
            return Failure{e.message(), isLost(e)};
        }
        m_transaction.reset();
        // The views and the table's other data sets follow once a batch.
        if (const int rows = im.m_appender->finish())
            im.m_table.showAppended(rows, im.m_appender->lastId());
        im.m_stored += im.m_posted;
        im.m_posted = 0;
        return std::nullopt;
    }

    // What a message says of the rows after a stop: the rows committed, and which lines are not.
    QString notImported(qint64 fromLine) const
    {
        return QStringLiteral("已导入 %1 条房源，文件第 %2 行和以后各行没有导入。").arg(m_import.m_stored).arg(fromLine);
    }

    // Ends the run: what was posted is committed when the import stopped early, and a stop or a
    // failure is told by a DataError.
    void finish()
    {
        if (m_stop)
            finishStopped(*m_stop);
        else if (m_failure)
            finishFailed(*m_failure);
    }

    // The listings of the lines before the stop stay stored, if the database takes them. They
    // are stored first: when the database refuses one of them, the import stops at that line.
    [[noreturn]] void finishStopped(ImportStop stop)
    {
        ListingImport &im = m_import;
        if (std::optional<ImportStop> refused = im.storeBatch())
            stop = *refused;
        const int posted = im.m_posted;
        if (const std::optional<Failure> failure = commit()) {
            if (stop.lost || failure->lost)
                throw DataError(lostMessage(im.m_stored, m_lostFrom));
            // After a fault of the database itself its own text for the failed commit says
            // nothing new (SQLite has already rolled back and finds no transaction).
            const QString why = stop.databaseFault ? QString() : QStringLiteral("：") + failure->message;
            throw DataError(stop.where + QStringLiteral("\n数据库也没能保存此前读入的 %1 条房源%2。\n").arg(posted).arg(why)
                            + notImported(m_lostFrom));
        }
        if (stop.lost)
            throw DataError(lostMessage(im.m_stored, m_current));
        if (!stop.atLine)
            throw DataError(stop.where + QStringLiteral("\n已导入 %1 条房源。").arg(im.m_stored));
        throw DataError(stop.where + QStringLiteral("\n导入在这一行停止：此前已导入 %1 条房源，这一行和以后各行没有导入。").arg(im.m_stored));
    }

    // A commit, or the start of a transaction, failed: what was posted since the last commit is
    // kept if the database still takes it.
    [[noreturn]] void finishFailed(const Failure &failure)
    {
        if (!m_import.storeBatch())
            commit();
        const qint64 from = m_lostFrom ? m_lostFrom : m_current;
        if (failure.lost)
            throw DataError(lostMessage(m_import.m_stored, from));
        throw DataError(QStringLiteral("数据库没能保存导入的房源：%1\n").arg(failure.message) + notImported(from));
    }

    ListingImport &m_import;
    const QString m_fileName;
    const Progress &m_progress;
    QFile m_file;
    common::LineReader m_reader;
    qint64 m_total = 0;        // lines in the file
    bool m_bulk = false;       // to be loaded in one transaction that builds the indexes at its end

    std::optional<data::Transaction> m_transaction;
    std::optional<data::BulkLoad> m_bulkLoad; // while the rows are stored
    qint64 m_firstPosted = 0;  // line of the first row posted since the last commit
    qint64 m_lostFrom = 0;     // line of the first row of a failed commit
    qint64 m_lineNumber = 0;   // the last line of the batches stored
    qint64 m_current = 1;      // the line being stored, or the next one
    std::optional<ImportStop> m_stop;
    std::optional<Failure> m_failure;

    common::WorkerPool m_workers;
    int m_threads;
    std::deque<std::future<ReadBatch>> m_prepared;
    qint64 m_readUpTo = 0;
    bool m_readAll = false;
    ReadBatch m_used;
};

void ListingImport::run(const QString &fileName, const Progress &progress)
{
    ImportRun(*this, fileName, progress).run();
}

} // namespace listings

