#include "listings/exchange.h"

#include "common/dataerror.h"
#include "common/gbk.h"
#include "common/textforms.h"
#include "data/database.h"
#include "data/dataset.h"
#include "listings/listingtext.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <optional>

namespace listings {

using common::DataError;

namespace {

constexpr int kBatchRows = 20000;   // rows stored in one transaction
constexpr int kSendRows = 1000;     // rows handed to the table at once

const QString kNatureColumn = QStringLiteral("数据性质");

using common::text::quoted;

constexpr qint64 kChunkBytes = 1 << 20;

// Lines in a file, as LineReader reads them: CR LF, LF and CR alone each end a line; a last
// line without a line end counts.
qint64 countLines(QFile &file)
{
    qint64 lines = 0;
    bool open = false;      // bytes read since the last line end
    bool afterCr = false;   // the last byte read was a CR
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        const char *p = chunk.constData();
        for (qint64 i = 0; i < n; ++i) {
            const char c = p[i];
            if (c == '\n') {
                if (!afterCr)
                    ++lines;
                afterCr = false;
                open = false;
            } else if (c == '\r') {
                ++lines;
                afterCr = true;
                open = false;
            } else {
                afterCr = false;
                open = true;
            }
        }
    }
    if (open)
        ++lines;
    file.seek(0);
    return lines;
}

// Reads a file line by line, through a buffer of its own: CR LF, LF and CR alone each end a line.
// A line longer than a limit is given cut to the limit; what follows is skipped when the next
// line is asked for, in chunks, so that memory never grows with the length of a line.
class LineReader {
public:
    LineReader(QFile &file, qsizetype limit) : m_file(file), m_limit(limit) {}

    // The next line, without its line end; false at the end of the file or on a read error.
    // `cut` tells that the line is longer than the limit: `line` holds its start, and the rest is
    // read past only when a further line is asked for.
    bool next(QByteArray &line, bool &cut)
    {
        line.clear();
        cut = false;
        if (m_skipRest && !skipRest())
            return false;
        bool started = false;
        for (;;) {
            if (m_pos == m_end && !fill())
                return started;
            if (m_skipLf) {
                m_skipLf = false;
                if (m_buffer[m_pos] == '\n') {
                    ++m_pos;
                    continue;
                }
            }
            started = true;
            const char *begin = m_buffer.constData() + m_pos;
            const char *end = lineEnd(begin);
            const qsizetype room = m_limit - line.size();
            if (end - begin > room) {
                line.append(begin, room);
                m_pos += room;
                cut = true;
                m_skipRest = true;
                return true;
            }
            line.append(begin, end - begin);
            m_pos += end - begin;
            if (m_pos != m_end) {
                m_skipLf = *end == '\r';
                ++m_pos;
                return true;
            }
        }
    }

    QString error() const { return m_error; }

private:
    // The first CR or LF from `p` on in the buffer, or the end of what it holds. The next CR and
    // the next LF are looked for once each and remembered, so that a file without one of them
    // is not searched to the end of the buffer for every line.
    const char *lineEnd(const char *p)
    {
        const qsizetype at = p - m_buffer.constData();
        if (m_nextCr < at)
            m_nextCr = nextOf('\r', at);
        if (m_nextLf < at)
            m_nextLf = nextOf('\n', at);
        return m_buffer.constData() + std::min(m_nextCr, m_nextLf);
    }

    qsizetype nextOf(char c, qsizetype from) const
    {
        const void *found = std::memchr(m_buffer.constData() + from, c, size_t(m_end - from));
        return found ? static_cast<const char *>(found) - m_buffer.constData() : m_end;
    }

    // Reads past the rest of a cut line and its line end; false at the end of the file.
    bool skipRest()
    {
        m_skipRest = false;
        for (;;) {
            if (m_pos == m_end && !fill())
                return false;
            const char *begin = m_buffer.constData() + m_pos;
            const char *end = lineEnd(begin);
            m_pos += end - begin;
            if (m_pos != m_end) {
                m_skipLf = *end == '\r';
                ++m_pos;
                return true;
            }
        }
    }

    bool fill()
    {
        if (m_buffer.isEmpty())
            m_buffer.resize(kChunkBytes);
        const qint64 n = m_file.read(m_buffer.data(), m_buffer.size());
        if (n < 0)
            m_error = data::db::errorText(m_file.errorString());
        m_pos = 0;
        m_end = n > 0 ? n : 0;
        m_nextCr = m_nextLf = -1;
        return n > 0;
    }

    QFile &m_file;
    qsizetype m_limit;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    qsizetype m_nextCr = -1; // positions of the next CR and LF found, m_end when there is none
    qsizetype m_nextLf = -1;
    bool m_skipLf = false;   // a CR ended the last line: a LF right after it belongs to that end
    bool m_skipRest = false; // the last line was cut: its rest is still to be read past
    QString m_error;
};


} // namespace

// A line of an import file as read, split, decoded and converted ahead of storing it.
struct ReadLine {
    qint64 number = 0;
    QByteArray bytes;                  // without the line end; only its start when cut
    bool cut = false;                  // longer than any line can be: bytes holds its start
    int overlongField = 0;             // of a cut line: the field longer than any value, from 1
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

// The field of the DataNature code (counted from 1), and the codes it takes.
int natureField()
{
    static const int field = [] {
        const auto &columns = lineColumns();
        for (int k = 0; k < columns.size(); ++k)
            if (columns[k]->name == u"数据性质")
                return k + 1;
        return 0;
    }();
    return field;
}

bool isNatureCode(const QString &text)
{
    return text.isEmpty() || natureFromCode(text).has_value();
}

// The next lines of the file after line `lastNumber`, as bytes: the lines that hold a ','. A line
// too long to be a listing ends the batch and the reading: the import stops there.
ReadBatch readLines(LineReader *reader, qint64 lastNumber)
{
    ReadBatch batch;
    batch.lines.reserve(kReadBatchLines);
    qint64 number = lastNumber;
    QByteArray line;
    bool cut = false;
    for (int n = 0; n < kReadBatchLines; ++n) {
        if (!reader->next(line, cut)) {
            batch.error = reader->error();
            batch.atEnd = true;
            break;
        }
        ++number;
        const int overlong = cut ? overlongField(line) : 0;
        if (!overlong && !line.contains(','))
            continue; // adds nothing
        ReadLine read;
        read.number = number;
        read.bytes = std::move(line);
        read.cut = cut;
        read.overlongField = overlong;
        batch.lines.append(std::move(read));
        line = QByteArray();
        if (overlong) {
            batch.atEnd = true;
            break;
        }
    }
    batch.lastNumber = number;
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
        if (read.overlongField)
            continue;
        read.values = readLine(read.bytes);
        if (!read.values)
            continue;
        const QStringList &values = *read.values;
        read.converted.resize(values.size());
        for (int k = 0; k < values.size(); ++k) {
            if (!written->at(k))
                continue;
            if (k == natureField() - 1 && !isNatureCode(values[k])) {
                read.failedField = k + 1;
                read.failure = QStringLiteral("数据性质应为 %1或空").arg(natureCodesText());
                break;
            }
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
    m_batch = data::RowBatch(table.columnCount());
}

QString ListingImport::lastLine() const
{
    QByteArray bytes = m_lastLine;
    std::optional<QString> text = common::gbk::decode(bytes);
    if (!text && m_lastLineCut) // the cut may have split a character
        text = common::gbk::decode(bytes.chopped(1));
    QString line = text ? *text : QString::fromUtf8(bytes);
    if (m_lastLineCut)
        line += QChar(0x2026); // …
    return line;
}

namespace {

// The end of an import before its last line: why, and whether the database is at fault rather
// than the line.
struct Stop {
    QString where;
    bool databaseFault = false;
    bool atLine = true; // a line of the file stopped it (not the reading of the file)
};

// The start of a field of a cut line, for a message.
QString fieldStart(const QByteArray &line, int field)
{
    qsizetype from = 0;
    for (int k = 1; k < field; ++k)
        from = line.indexOf(',', from) + 1;
    // More than a message shows, so that it ends with "…".
    const QByteArray start = line.mid(from, 128);
    for (const QByteArray &bytes : {start, start.chopped(std::min<qsizetype>(1, start.size()))})
        if (std::optional<QString> text = common::gbk::decode(bytes))
            return *text;
    return QString::fromUtf8(start);
}

} // namespace

void ListingImport::fail(qint64 lineNumber, int field, const QString &text, const QString &why)
{
    const QString where = field > 0
        ? QStringLiteral("文件第 %1 行第 %2 项（列%3）的值%4不能导入：%5")
              .arg(lineNumber).arg(field).arg(quoted(lineColumns().at(field - 1)->name), quoted(text), why)
        : QStringLiteral("文件第 %1 行的房源不能导入：%2").arg(lineNumber).arg(why);
    stop(where);
}

void ListingImport::stop(const QString &where, bool databaseFault)
{
    throw Stop{where, databaseFault, true};
}

void ListingImport::storeBatch()
{
    if (m_batch.isEmpty())
        return;
    int refused = 0;
    std::exception_ptr why;
    try {
        m_table.appendRows(m_batch);
        m_posted += m_batch.rows();
        m_batch.clear();
        m_batchLines.clear();
        return;
    } catch (const data::RefusedRow &e) {
        refused = e.row();
        try {
            e.rethrowCause();
        } catch (...) {
            why = std::current_exception();
        }
    } catch (const DataError &) {
        why = std::current_exception(); // before any row was stored
    }
    const BatchLine line = m_batchLines.value(refused);
    m_posted += refused;
    m_batch.clear();
    m_batchLines.clear();
    m_lastLine = line.bytes;
    m_lastLineCut = line.cut;
    m_cancelled = false;
    try {
        std::rethrow_exception(why);
    } catch (const data::DatabaseError &e) {
        // A fault of the database itself (locked, full, damaged) is not the line's.
        if (e.fault() != data::Fault::Other)
            stop(e.message(), true);
        stop(QStringLiteral("数据库没能存入文件第 %1 行的房源：%2").arg(line.number).arg(e.message()), true);
    } catch (const DataError &e) {
        // The line's values were taken; the database could not store them.
        stop(QStringLiteral("数据库没能存入文件第 %1 行的房源：%2").arg(line.number).arg(e.message()), true);
    }
}

void ListingImport::storeLine(const ReadLine &line)
{
    const qint64 lineNumber = line.number;
    if (line.overlongField > 0) {
        const int field = line.overlongField;
        stop(QStringLiteral("文件第 %1 行太长，不是一条房源：第 %2 项（列%3）%4超过 %5 个字节，比这一列能存的任何值都长。这一行没有再往下读。")
                 .arg(QString::number(lineNumber), QString::number(field), quoted(lineColumns().at(field - 1)->name),
                      quoted(fieldStart(line.bytes, field)), QString::number(fieldByteLimit(field))));
    }
    if (!line.values) {
        const int field = undecodableField(line.bytes);
        fail(lineNumber, field, QString::fromUtf8(fieldBytes(line.bytes, field)),
             QStringLiteral("这一项不是 GBK 编码的文字。导入的文件应是 GBK 编码的文本文件（这个文件可能是 UTF-8 等其他编码）"));
    }
    const QStringList &values = *line.values;
    if (line.failedField > 0)
        fail(lineNumber, line.failedField, values.at(line.failedField - 1), line.failure);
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
                fail(lineNumber, k + 1, values.at(k), QStringLiteral("这一列必须是 True 或 False，不能为空"));
            stop(QStringLiteral("文件第 %1 行只有 %2 项，缺少第 %3 项（列%4）：这一列必须是 True 或 False")
                     .arg(lineNumber).arg(values.size()).arg(k + 1).arg(quoted(lineColumns().at(k)->name)));
        }
    m_batch.addRow();
    const QList<data::schema::Column> &columns = m_table.columns();
    for (int k = 0; k < m_columnOf.size(); ++k) {
        const int column = m_columnOf[k];
        m_batch.setValue(column, columns[column].type, valueOf(k));
    }
    m_batchLines.append(BatchLine{lineNumber, line.bytes, line.cut});
    if (m_batch.rows() == kSendRows)
        storeBatch();
}

void ListingImport::run(const QString &fileName, const Progress &progress)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("无法打开文件%1：%2").arg(quotedFile(fileName), data::db::errorText(file.errorString())));
    const qint64 total = progress ? countLines(file) : 0;
    LineReader reader(file, lineByteLimit());

    m_stored = 0;
    m_posted = 0;
    m_batch.clear();
    m_batchLines.clear();
    m_cancelled = false;
    m_lastLine.clear();
    m_lastLineCut = false;
    if (!m_table.isOpen())
        m_table.open();

    // Bound views are told once at the end, not for every row.
    data::ViewsSuspended suspended(m_table);

    // Rows are posted in a transaction and counted as stored once it is committed. A commit that
    // fails rolls its rows back (the engine may already have done so, as SQLite does when the
    // disk is full), and the table is read again so that it shows what the database holds.
    std::optional<data::Transaction> transaction;
    qint64 firstPosted = 0; // line of the first row posted since the last commit
    qint64 lostFrom = 0;    // line of the first row of a failed commit
    auto commitPosted = [&] {
        if (!transaction)
            return;
        storeBatch();
        try {
            transaction->commit();
        } catch (const DataError &) {
            m_table.finishAppends();
            lostFrom = firstPosted;
            transaction.reset();
            m_posted = 0;
            try {
                m_table.refresh();
            } catch (const DataError &) {
            }
            throw;
        }
        transaction.reset();
        m_table.finishAppends(); // the views and the table's other data sets follow once a batch
        m_stored += m_posted;
        m_posted = 0;
    };
    // What a message says of the rows after a stop: the rows committed, and which lines are not.
    auto notImported = [&](qint64 fromLine) {
        return QStringLiteral("已导入 %1 条房源，文件第 %2 行和以后各行没有导入。").arg(m_stored).arg(fromLine);
    };

    // The file is read here; its lines are split, decoded and converted on other threads, several
    // batches at once, while the lines prepared before are stored, in file order.
    const int workers = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
    std::deque<std::future<ReadBatch>> prepared;
    qint64 readUpTo = 0;
    bool readAll = false;
    ReadBatch used;
    auto readAhead = [&] {
        while (!readAll && int(prepared.size()) < workers) {
            ReadBatch raw = readLines(&reader, readUpTo);
            readUpTo = raw.lastNumber;
            readAll = raw.atEnd || !raw.error.isEmpty();
            prepared.push_back(std::async(std::launch::async, prepareLines, std::move(raw), &m_written, std::move(used)));
            used = ReadBatch();
        }
    };
    qint64 lineNumber = 0;
    qint64 current = 1; // the line being stored, or the next one
    try {
        readAhead();
        while (!prepared.empty()) {
            ReadBatch batch = prepared.front().get();
            prepared.pop_front();
            readAhead();
            for (const ReadLine &line : batch.lines) {
                m_lastLine = line.bytes;
                m_lastLineCut = line.cut;
                current = line.number;
                if (!transaction) {
                    transaction.emplace(m_table.connectionName());
                    firstPosted = line.number;
                }
                storeLine(line);
                if (m_posted + m_batch.rows() == kBatchRows)
                    commitPosted();
            }
            lineNumber = batch.lastNumber;
            current = lineNumber + 1;
            if (!batch.error.isEmpty())
                throw Stop{QStringLiteral("无法读取文件%1：%2").arg(quotedFile(fileName), batch.error), false, false};
            used = std::move(batch);
            if (prepared.empty())
                break;
            if (progress && !progress(lineNumber, total)) {
                m_cancelled = true;
                break;
            }
        }
        commitPosted();
    } catch (const Stop &stopped) {
        // The listings of the lines before the stop stay stored, if the database takes them. They
        // are stored first: when the database refuses one of them, the import stops at that line.
        Stop stop = stopped;
        try {
            storeBatch();
        } catch (const Stop &refused) {
            stop = refused;
        }
        const int posted = m_posted;
        try {
            commitPosted();
        } catch (const DataError &e) {
            // After a fault of the database itself its own text for the failed commit says
            // nothing new (SQLite has already rolled back and finds no transaction).
            const QString why = stop.databaseFault ? QString() : QStringLiteral("：") + e.message();
            throw DataError(stop.where + QStringLiteral("\n数据库也没能保存此前读入的 %1 条房源%2。\n").arg(posted).arg(why)
                            + notImported(lostFrom));
        }
        if (!stop.atLine)
            throw DataError(stop.where + QStringLiteral("\n已导入 %1 条房源。").arg(m_stored));
        throw DataError(stop.where + QStringLiteral("\n导入在这一行停止：此前已导入 %1 条房源，这一行和以后各行没有导入。").arg(m_stored));
    } catch (const DataError &e) {
        // A commit, or the start of a transaction, failed: what was posted since the last commit
        // is kept if the database still takes it.
        try {
            commitPosted();
        } catch (const DataError &) {
        } catch (const Stop &) {
        }
        throw DataError(QStringLiteral("数据库没能保存导入的房源：%1\n").arg(e.message()) + notImported(lostFrom ? lostFrom : current));
    }
    if (progress && !m_cancelled)
        progress(lineNumber, total);
}

} // namespace listings
