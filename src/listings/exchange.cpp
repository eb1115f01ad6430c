#include "listings/exchange.h"

#include "common/dataerror.h"
#include "common/gbk.h"
#include "data/database.h"
#include "data/dataset.h"
#include "listings/listingstore.h"
#include "listings/listingtext.h"

#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <deque>
#include <future>
#include <optional>

namespace listings {

using common::DataError;

namespace {

constexpr int kBatchRows = 20000;   // rows stored in one transaction

const QString kNatureColumn = QStringLiteral("数据性质");
const QString kKeyColumn = QStringLiteral("中介编号");

QString quoted(const QString &text)
{
    return QStringLiteral("“%1”").arg(text);
}

// Lines in a file, counting a last line without a line end.
qint64 countLines(QFile &file)
{
    qint64 lines = 0;
    char last = '\n';
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            break;
        lines += chunk.count('\n');
        last = chunk.back();
    }
    if (last != '\n')
        ++lines;
    file.seek(0);
    return lines;
}

// Rows of the export as typed values, with their keys for messages.
struct Batch {
    QVector<QVector<QVariant>> rows;
    QVector<QVariant> keys;
};

struct Lines {
    QByteArray bytes;
    int rows = 0;
    int changed = 0;
    QString error;     // why a row could not be written
    QString failedKey;
};

constexpr int kExportBatchRows = 1024;

// The lines of a batch. Touches no shared state, so it runs on any thread.
Lines formatLines(Batch batch)
{
    Lines lines;
    lines.bytes.reserve(batch.rows.size() * 256);
    for (int r = 0; r < batch.rows.size(); ++r) {
        const QVector<QVariant> &values = batch.rows[r];
        try {
            lines.bytes += writeLine(values, &lines.changed);
        } catch (const DataError &e) {
            lines.error = e.message();
            lines.failedKey = batch.keys.value(r).toString();
            return lines;
        }
        ++lines.rows;
    }
    return lines;
}

} // namespace

// A line of an import file as read, split, decoded and converted ahead of storing it.
struct ReadLine {
    qint64 number = 0;
    QByteArray bytes;                  // without the line end
    std::optional<QStringList> values; // nothing when not valid GBK
    QVector<QVariant> converted;       // the values through their columns' conversion
    int failedField = 0;               // first field its column cannot take, from 1
    QString failure;                   // the conversion's message for it
};

namespace {

struct ReadBatch {
    QVector<ReadLine> lines; // the lines that hold a ','
    qint64 lastNumber = 0;   // number of the last line read
    bool atEnd = false;
    QString error;
};

constexpr int kReadBatchLines = 256;

// The next lines of the file after line `lastNumber`, as bytes: the lines that hold a ','.
ReadBatch readLines(QFile *file, qint64 lastNumber)
{
    ReadBatch batch;
    batch.lines.reserve(kReadBatchLines);
    qint64 number = lastNumber;
    for (int n = 0; n < kReadBatchLines && !file->atEnd(); ++n) {
        QByteArray line = file->readLine();
        if (line.isEmpty() && file->error() != QFile::NoError) {
            batch.error = file->errorString();
            break;
        }
        ++number;
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.contains(','))
            continue; // adds nothing
        ReadLine read;
        read.number = number;
        read.bytes = std::move(line);
        batch.lines.append(std::move(read));
    }
    batch.lastNumber = number;
    batch.atEnd = file->atEnd();
    return batch;
}

// Splits, decodes and converts the lines of a batch. Touches no shared state, so batches are
// prepared on several threads at once. `used`, a batch stored before, is released here: its
// memory goes back on a worker thread rather than on the thread that stores.
ReadBatch prepareLines(ReadBatch batch, const QVector<bool> *written, ReadBatch used)
{
    used = ReadBatch();
    const auto &columns = lineColumns();
    for (ReadLine &read : batch.lines) {
        read.values = readLine(read.bytes);
        if (!read.values)
            continue;
        const QStringList &values = *read.values;
        read.converted.resize(values.size());
        for (int k = 0; k < values.size(); ++k) {
            if (!written->at(k))
                continue;
            try {
                read.converted[k] = data::DataSet::convert(*columns[k], values[k]);
            } catch (const DataError &e) {
                read.failedField = k + 1;
                read.failure = e.message();
                break;
            }
        }
    }
    return batch;
}

} // namespace

QString natureCode(NatureChoice choice)
{
    switch (choice) {
    case NatureChoice::All: return {};
    case NatureChoice::Detailed: return QStringLiteral("1");
    case NatureChoice::NonDetailed: return QStringLiteral("0");
    case NatureChoice::Shared: return QStringLiteral("2");
    }
    return {};
}

// --- export -----------------------------------------------------------------------------------

ExportSummary exportListings(data::DataSet &query, NatureChoice choice, const QString &fileName, const Progress &progress)
{
    const QString code = natureCode(choice);
    if (choice == NatureChoice::All) {
        query.setSql(QStringLiteral("select * from house"));
    } else {
        query.setSql(QStringLiteral("select * from house  where 数据性质=:a"));
        query.bindText(QStringLiteral("a"), code);
    }
    query.open();
    const qint64 total = query.recordCount();

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw DataError(QStringLiteral("无法建立文件%1：%2").arg(quoted(fileName), file.errorString()));

    const auto &columns = lineColumns();
    QVector<int> fieldAt;
    for (const data::schema::Column *c : columns) {
        const int at = query.columnIndex(c->name);
        if (at < 0)
            throw DataError(QStringLiteral("查询结果中没有列%1，不能导出").arg(quoted(c->name)));
        fieldAt << at;
    }
    const int keyAt = query.columnIndex(kKeyColumn);

    // Fetching runs here while the rows fetched before are turned into lines on a second thread.
    ExportSummary summary;
    Batch batch;
    std::future<Lines> pending;
    auto takeLines = [&]() -> bool {
        if (!pending.valid())
            return true;
        const Lines lines = pending.get();
        if (!lines.error.isEmpty())
            throw DataError(QStringLiteral("中介编号为 %1 的房源不能导出：%2\n文件没有写入。").arg(lines.failedKey, lines.error));
        if (file.write(lines.bytes) != lines.bytes.size())
            throw DataError(QStringLiteral("无法写入文件%1：%2").arg(quoted(fileName), file.errorString()));
        summary.written += lines.rows;
        summary.changed += lines.changed;
        return !progress || progress(summary.written, total);
    };
    auto newBatch = [] {
        Batch b;
        b.rows.reserve(kExportBatchRows);
        b.keys.reserve(kExportBatchRows);
        return b;
    };
    batch = newBatch();
    // One pass over the opened result: paging through the data set would start every page from
    // the beginning of the result again.
    query.forEachRow([&](const QVector<QVariant> &row) {
        QVector<QVariant> values;
        values.reserve(columns.size());
        for (int k = 0; k < columns.size(); ++k)
            values.append(row[fieldAt[k]]);
        batch.rows.append(std::move(values));
        batch.keys.append(keyAt >= 0 ? row[keyAt] : QVariant(summary.written + int(batch.rows.size())));
        if (batch.rows.size() == kExportBatchRows) {
            if (!takeLines()) {
                summary.cancelled = true;
                return false;
            }
            pending = std::async(std::launch::async, formatLines, std::move(batch));
            batch = newBatch();
        }
        return true;
    });
    if (summary.cancelled) {
        file.cancelWriting();
        return summary;
    }
    if (!takeLines()) {
        summary.cancelled = true;
        file.cancelWriting();
        return summary;
    }
    pending = std::async(std::launch::deferred, formatLines, std::move(batch));
    takeLines();
    if (!file.commit())
        throw DataError(QStringLiteral("无法写入文件%1：%2").arg(quoted(fileName), file.errorString()));
    return summary;
}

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
}

QString ListingImport::lastLine() const
{
    if (const std::optional<QString> text = common::gbk::decode(m_lastLine))
        return *text;
    return QString::fromUtf8(m_lastLine);
}

void ListingImport::fail(qint64 lineNumber, int field, const QString &text, const QString &why)
{
    const QString where = field > 0
        ? QStringLiteral("文件第 %1 行第 %2 项（列%3）的值%4不能导入：%5")
              .arg(lineNumber).arg(field).arg(quoted(lineColumns().at(field - 1)->name), quoted(text), why)
        : QStringLiteral("文件第 %1 行的房源不能导入：%2").arg(lineNumber).arg(why);
    stop(where);
}

void ListingImport::stop(const QString &where)
{
    throw DataError(where + QStringLiteral("\n导入在这一行停止：此前已导入 %1 条房源，这一行和以后各行没有导入。").arg(m_stored));
}

void ListingImport::storeLine(const ReadLine &line)
{
    const qint64 lineNumber = line.number;
    if (!line.values) {
        const int field = undecodableField(line.bytes);
        fail(lineNumber, field, QString::fromUtf8(fieldBytes(line.bytes, field)),
             QStringLiteral("这一项不是 GBK 编码的文字。导入的文件应是 GBK 编码的文本文件（这个文件可能是 UTF-8 等其他编码）"));
    }
    const QStringList &values = *line.values;
    if (line.failedField > 0)
        fail(lineNumber, line.failedField, values.at(line.failedField - 1), line.failure);
    m_table.append();
    for (int k = 0; k < values.size(); ++k) {
        if (!m_written[k])
            continue;
        try {
            m_table.setValue(m_columnOf[k], line.converted[k]);
        } catch (const DataError &e) {
            fail(lineNumber, k + 1, values.at(k), e.message()); // the row was discarded
        }
    }
    if (m_choice != NatureChoice::All)
        m_table.setText(m_natureColumn, natureCode(m_choice));
    for (int k : m_required)
        if (m_table.value(m_columnOf[k]).isNull()) {
            m_table.cancel();
            if (k < values.size())
                fail(lineNumber, k + 1, values.at(k), QStringLiteral("这一列必须是 True 或 False，不能为空"));
            stop(QStringLiteral("文件第 %1 行只有 %2 项，缺少第 %3 项（列%4）：这一列必须是 True 或 False")
                     .arg(lineNumber).arg(values.size()).arg(k + 1).arg(quoted(lineColumns().at(k)->name)));
        }
    try {
        m_table.post();
    } catch (const DataError &e) {
        fail(lineNumber, 0, QString(), e.message());
    }
    ++m_stored;
}

void ListingImport::run(const QString &fileName, const Progress &progress)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("无法打开文件%1：%2").arg(quoted(fileName), file.errorString()));
    const qint64 total = progress ? countLines(file) : 0;

    m_stored = 0;
    m_cancelled = false;
    m_lastLine.clear();
    if (!m_table.isOpen())
        m_table.open();

    // Bound views are told once at the end, not for every row.
    m_table.disableControls();
    struct Resume {
        data::DataSet &table;
        ~Resume() { table.enableControls(); }
    } resume{m_table};

    // The file is read here; its lines are split, decoded and converted on other threads, several
    // batches at once, while the lines prepared before are stored, in file order.
    const int workers = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
    std::deque<std::future<ReadBatch>> prepared;
    qint64 readUpTo = 0;
    bool readAll = false;
    ReadBatch used;
    auto readAhead = [&] {
        while (!readAll && int(prepared.size()) < workers) {
            ReadBatch raw = readLines(&file, readUpTo);
            readUpTo = raw.lastNumber;
            readAll = raw.atEnd || !raw.error.isEmpty();
            prepared.push_back(std::async(std::launch::async, prepareLines, std::move(raw), &m_written, std::move(used)));
            used = ReadBatch();
        }
    };
    std::optional<data::Transaction> transaction(std::in_place, m_table.connectionName());
    int inBatch = 0;
    qint64 lineNumber = 0;
    try {
        readAhead();
        while (!prepared.empty()) {
            ReadBatch batch = prepared.front().get();
            prepared.pop_front();
            readAhead();
            for (const ReadLine &line : batch.lines) {
                m_lastLine = line.bytes;
                storeLine(line);
                if (++inBatch == kBatchRows) {
                    transaction->commit();
                    transaction.emplace(m_table.connectionName());
                    inBatch = 0;
                }
            }
            lineNumber = batch.lastNumber;
            if (!batch.error.isEmpty())
                throw DataError(QStringLiteral("无法读取文件%1：%2\n已导入 %3 条房源。").arg(quoted(fileName), batch.error).arg(m_stored));
            used = std::move(batch);
            if (prepared.empty())
                break;
            if (progress && !progress(lineNumber, total)) {
                m_cancelled = true;
                break;
            }
        }
        transaction->commit();
    } catch (const DataError &) {
        // The listings of the lines before the failing one stay stored.
        try {
            if (transaction)
                transaction->commit();
        } catch (const DataError &) {
        }
        throw;
    }
    if (progress && !m_cancelled)
        progress(lineNumber, total);
}

} // namespace listings
