#include "listings/exchange.h"

#include "common/dataerror.h"
#include "common/gbk.h"
#include "common/integers.h"
#include "common/textforms.h"
#include "data/database.h"
#include "data/dataset.h"
#include "listings/listingtext.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace listings {

using common::DataError;

namespace {

constexpr int kBatchRows = 20000;   // rows stored in one transaction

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


// A fixed set of threads that run tasks in the order given; each task's result comes through
// its future. Tasks not started when the set goes are dropped; those running are waited for.
class Workers {
public:
    explicit Workers(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~Workers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_tasks.clear();
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    template <typename F>
    auto run(F f) -> std::future<decltype(f())>
    {
        auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto result = task->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.emplace_back([task] { (*task)(); });
        }
        m_wake.notify_one();
        return result;
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                if (m_stopping)
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace

// A line of an import file as read, split, decoded and converted ahead of storing it.
struct ReadLine {
    qint64 number = 0;
    QByteArray bytes;                  // without the line end; only its start when cut
    bool cut = false;                  // longer than any line can be: bytes holds its start
    int overlongField = 0;             // of a cut line: the field longer than any value, from 1
    int row = -1;                      // its row in the batch's rows, when every check passed
    // Of any other line, what storeLine checks and reports it by:
    std::optional<QStringList> values; // nothing when not valid GBK
    QVector<QVariant> converted;       // the values through their columns' conversion
    int failedField = 0;               // first field its column cannot take, from 1
    QString failure;                   // the conversion's message for it
    QString failedText;                // the value as a message quotes it, when not as it reads
};

struct ReadBatch {
    QVector<ReadLine> lines;  // the lines that hold a ','
    data::RowBlock rows;      // the rows of the lines that passed every check, in line order
    QVector<int> rowLines;    // the line (in `lines`) of each row
    qint64 lastNumber = 0;    // number of the last line read
    bool atEnd = false;
    QString error;
};

namespace {

constexpr int kReadBatchLines = 1024;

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

// The byte-order mark of UTF-8. Before GBK text it reads as characters of its own ("锘緼B" of
// "AB"), so a line that starts with it is refused rather than stored with them.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool startsWithBom(const QByteArray &line)
{
    return line.startsWith(QByteArrayView(kUtf8Bom.data(), qsizetype(kUtf8Bom.size())));
}

// Of a line that starts with the mark: its first value after it, for a message.
QString afterBom(const QByteArray &line)
{
    const QByteArray field = fieldBytes(line, 1).mid(qsizetype(kUtf8Bom.size()));
    const std::optional<QString> text = readsAsUtf8(field) ? std::nullopt : common::gbk::decode(field);
    return text ? *text : QString::fromUtf8(field);
}

const QString kBomFailure = QStringLiteral(
    "这一行以 UTF-8 的字节顺序标记（EF BB BF）开头。导入的文件应是不带这个标记的 GBK 编码文本文件（这个文件可能是"
    " UTF-8 编码的，或者在 GBK 文字前多了这个标记）：请用文本编辑器把文件另存为 GBK（ANSI）编码后再导入");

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

// --- the checked way from a line's bytes to a row ------------------------------------------------
// Most lines are plain: GBK text, numbers, dates and flags in the forms the export writes. Such a
// line goes from its bytes to the stored values of its row directly: its text decoded to UTF-8 by
// common::gbk::appendUtf8, its numbers, dates and flags read
// from their bytes. Whatever is not plain in this way (a value with blanks, another form of a
// number, a byte the table does not know) takes the column's own conversion, and a line that
// fails any check goes the way that reports it (readLine and DataSet::convert), so that every
// check and message is the same whichever way a line takes.

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The plain forms the export writes, read from their bytes: an integer of up to 18 digits, a
// decimal number, a date (common::text::dateOf), True and False. Anything else is for the
// column's own conversion.
std::optional<qint64> plainInteger(std::string_view t)
{
    const size_t sign = !t.empty() && t[0] == '-' ? 1 : 0;
    if (t.size() == sign || t.size() - sign > 18 || !std::all_of(t.begin() + sign, t.end(), isDigit))
        return std::nullopt;
    qint64 v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

std::optional<double> plainNumber(std::string_view t)
{
    const size_t sign = !t.empty() && t[0] == '-' ? 1 : 0;
    const size_t dot = t.find('.');
    const std::string_view whole = t.substr(sign, dot == std::string_view::npos ? std::string_view::npos : dot - sign);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
    if (whole.empty() || whole.size() > 15 || fraction.size() > 15 || (dot != std::string_view::npos && fraction.empty())
        || !std::all_of(whole.begin(), whole.end(), isDigit) || !std::all_of(fraction.begin(), fraction.end(), isDigit))
        return std::nullopt;
    // More digits than a float column keeps exactly: the column's conversion refuses it.
    const size_t leading = std::min(whole.find_first_not_of('0'), whole.size());
    const size_t trailing = fraction.size() - std::min(fraction.find_last_not_of('0') + 1, fraction.size());
    if (whole.size() - leading + fraction.size() - trailing > size_t(common::text::kFloatDigits))
        return std::nullopt;
    double v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

} // namespace

bool ListingImport::checkLine(const ReadLine &line, data::RowBlock &rows, QByteArray &text) const
{
    using data::schema::Type;
    if (line.cut)
        return false;
    const QByteArray &bytes = line.bytes;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // A NUL ends a number's text early and no engine keeps it in a text: the column's conversion
    // refuses it, with its field.
    if (std::memchr(begin, 0, size_t(bytes.size())) || startsWithBom(bytes))
        return false;
    // The fields as readLine takes them: the text before each ',', at most lineFieldCount() of
    // them; the text after the last ',' is the last field only when it is the field count's.
    const int fieldCount = lineFieldCount();
    std::array<std::pair<const char *, const char *>, 64> fields;
    int n = 0;
    const char *p = begin;
    while (n < fieldCount) {
        const char *comma = static_cast<const char *>(std::memchr(p, ',', size_t(end - p)));
        if (!comma)
            break;
        fields[size_t(n++)] = {p, comma};
        p = comma + 1;
    }
    if (n == fieldCount - 1 && p < end)
        fields[size_t(n++)] = {p, end};
    if (n == 0 || readsAsUtf8(QByteArrayView(begin, fields[size_t(n - 1)].second - begin)))
        return false;

    const QList<const data::schema::Column *> &columns = lineColumns();
    const int natureIndex = natureField() - 1;
    rows.addRow();
    auto refuse = [&] {
        rows.dropLastRow();
        return false;
    };
    for (int k = 0; k < n; ++k) {
        text.resize(0);
        int gbk = 0;
        if (!common::gbk::appendUtf8(QByteArrayView(fields[size_t(k)].first, fields[size_t(k)].second), text, &gbk))
            return refuse(); // every field must decode, whether it is taken or not
        if (!m_written[k] || text.isEmpty())
            continue;
        const data::schema::Column &c = *columns[k];
        const int column = m_columnOf[k];
        const std::string_view plain(text.constData(), size_t(text.size()));
        bool done = false;
        switch (c.type) {
        case Type::Text:
        case Type::Memo:
            if (k == natureIndex)
                break;
            if (c.type == Type::Text && c.width > 0 && gbk > c.width)
                return refuse();
            rows.setText(column, text.constData(), text.size());
            done = true;
            break;
        case Type::AutoInc:
        case Type::Integer:
        case Type::SmallInt:
            if (const auto v = plainInteger(plain)) {
                if (!common::integerRange(c.type == Type::SmallInt).holds(*v))
                    return refuse();
                rows.setInteger(column, *v);
                done = true;
            }
            break;
        case Type::Float:
            if (const auto v = plainNumber(plain)) {
                rows.setFloat(column, *v);
                done = true;
            }
            break;
        case Type::Boolean:
            if (plain == "True" || plain == "False") {
                rows.setBoolean(column, plain == "True");
                done = true;
            }
            break;
        case Type::Date:
            if (const auto v = common::text::dateOf(plain)) {
                rows.setDate(column, *v);
                done = true;
            }
            break;
        case Type::Blob: break;
        }
        if (done)
            continue;
        // Not in a plain form: the column's own conversion, which may still take it.
        const QString value = QString::fromUtf8(text);
        if (k == natureIndex && !isNatureCode(value))
            return refuse();
        try {
            rows.setValue(column, c.type, data::DataSet::convert(c, value));
        } catch (const DataError &) {
            return refuse();
        }
    }
    if (m_choice != NatureChoice::All)
        rows.setValue(m_natureColumn, data::schema::Type::Text, m_nature);
    for (int k : m_required)
        if (rows.cell(rows.rows() - 1, m_columnOf[k]).kind == data::RowBlock::Kind::Null)
            return refuse();
    // The derived columns (the pinyin forms) are computed here on the worker, not by the appender
    // on the thread that stores.
    if (const data::schema::Table *t = m_table.tableSchema(); t && rows.columns() == data::blockColumns(*t))
        data::deriveLastRow(*t, rows);
    return true;
}

// Splits, decodes and converts the lines of a batch. Touches no shared state, so batches are
// prepared on several threads at once. `used`, a batch stored before, is released here: its
// memory goes back on a worker thread rather than on the thread that stores.
ReadBatch ListingImport::prepareLines(ReadBatch batch, ReadBatch used) const
{
    used = ReadBatch();
    const auto &columns = lineColumns();
    batch.rows = data::RowBlock(m_batch.columns());
    QByteArray text;
    for (int i = 0; i < batch.lines.size(); ++i) {
        ReadLine &read = batch.lines[i];
        if (read.overlongField)
            continue;
        if (checkLine(read, batch.rows, text)) {
            read.row = batch.rows.rows() - 1;
            batch.rowLines.append(i);
            continue;
        }
        if (startsWithBom(read.bytes)) {
            read.failedField = 1;
            read.failure = kBomFailure;
            read.failedText = afterBom(read.bytes);
            read.values = QStringList{read.failedText};
            continue;
        }
        read.values = readLine(read.bytes);
        if (!read.values)
            continue;
        const QStringList &values = *read.values;
        read.converted.resize(values.size());
        for (int k = 0; k < values.size(); ++k) {
            if (!m_written.at(k))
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
    for (const QByteArray &bytes : {start, start.chopped(std::min<qsizetype>(1, start.size()))})
        if (std::optional<QString> text = common::gbk::decode(bytes))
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
                          QStringLiteral("这一项不是 GBK 编码的文字。导入的文件应是 GBK 编码的文本文件（这个文件可能是 UTF-8 等其他编码）"));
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
        m_total = countLines(m_file);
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
    LineReader m_reader;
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

    Workers m_workers;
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
