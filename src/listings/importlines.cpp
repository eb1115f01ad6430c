#include "listings/importlines.h"

#include "common/dataerror.h"
#include "common/gb18030.h"
#include "common/integers.h"
#include "common/textforms.h"
#include "data/database.h"
#include "data/dataset.h"
#include "listings/exchange.h"
#include "listings/listingtext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

namespace listings {

using common::DataError;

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

// The byte-order mark of UTF-8. Before GB18030 text it reads as characters of its own ("锘緼B" of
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
    const std::optional<QString> text = readsAsUtf8(field) ? std::nullopt : common::gb18030::decode(field);
    return text ? *text : QString::fromUtf8(field);
}

const QString kBomFailure = QStringLiteral(
    "这一行以 UTF-8 的字节顺序标记（EF BB BF）开头。导入的文件应是不带这个标记的 GB18030 或 GBK 编码文本文件（这个文件"
    "可能是 UTF-8 编码的，或者在 GBK 文字前多了这个标记）：请用文本编辑器把文件另存为 GBK（ANSI）编码后再导入");

// --- the checked way from a line's bytes to a row ------------------------------------------------
// Most lines are plain: GB18030 text, numbers, dates and flags in the forms the export writes. Such a
// line goes from its bytes to the stored values of its row directly: its text decoded to UTF-8 by
// common::gb18030::appendUtf8, its numbers, dates and flags read from their bytes. Whatever is not
// plain in this way (a value with blanks, another form of a number, a byte the table does not
// know) takes the column's own conversion, and a line that fails any check goes the way that
// reports it (readLine and DataSet::convert), so that every check and message is the same
// whichever way a line takes.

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
        int length = 0;
        if (!common::gb18030::appendUtf8(QByteArrayView(fields[size_t(k)].first, fields[size_t(k)].second), text, &length))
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
            if (c.type == Type::Text && c.width > 0 && length > c.width)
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

ReadBatch readLines(common::LineReader *reader, qint64 lastNumber)
{
    ReadBatch batch;
    batch.lines.reserve(kReadBatchLines);
    qint64 number = lastNumber;
    QByteArray line;
    bool cut = false;
    for (int n = 0; n < kReadBatchLines; ++n) {
        if (!reader->next(line, cut)) {
            if (reader->failed())
                batch.error = data::db::errorText(reader->errorString());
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

} // namespace listings
