#include "listings/listingtext.h"

#include "common/dataerror.h"
#include "common/gb18030.h"
#include "common/textforms.h"
#include "data/dataset.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace listings {

using common::text::quoted;

namespace {

// Byte ranges of the values of a line: [start, end) before each ',' taken; the text after the
// 43rd ',' is the 44th value even when no ',' ends it.
QVector<std::pair<qsizetype, qsizetype>> valueRanges(const QByteArray &line)
{
    QVector<std::pair<qsizetype, qsizetype>> ranges;
    ranges.reserve(lineFieldCount());
    qsizetype start = 0;
    while (ranges.size() < lineFieldCount()) {
        const qsizetype comma = line.indexOf(',', start);
        if (comma < 0)
            break;
        ranges.append({start, comma});
        start = comma + 1;
    }
    if (ranges.size() == lineFieldCount() - 1 && start < line.size())
        ranges.append({start, line.size()});
    return ranges;
}

} // namespace

bool readsAsUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    bool multibyte = false;
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0; // no overlong forms
            if (b == 0xED)
                high = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            if (b == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (i + length > n || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        multibyte = true;
        i += length;
    }
    return multibyte;
}

const QList<const data::schema::Column *> &lineColumns()
{
    static const QList<const data::schema::Column *> columns = data::schema::listingFields();
    return columns;
}

namespace {

// Replaces ',' and line breaks in place; true when there was any.
bool replaceSeparators(QString &text)
{
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    while (p != end && *p != u',' && *p != u'\r' && *p != u'\n')
        ++p;
    if (p == end)
        return false;
    for (qsizetype i = p - text.constData(); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u',') {
            text[i] = QChar(0xFF0C); // full-width comma
        } else if (c == u'\r' || c == u'\n') {
            // CR LF is one line break and becomes one blank.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                text.remove(i + 1, 1);
            text[i] = u' ';
        }
    }
    return true;
}

// Appends the text form of a value; true when separators in it were replaced.
bool appendField(QString &line, const data::schema::Column &column, const QVariant &value)
{
    if (value.isNull())
        return false;
    if (column.isTextual()) {
        QString text = value.toString();
        const bool altered = replaceSeparators(text);
        line += text;
        return altered;
    }
    line += data::DataSet::displayText(column, value);
    return false;
}

} // namespace

QString fieldText(const data::schema::Column &column, const QVariant &value, bool *changed)
{
    QString text;
    const bool altered = appendField(text, column, value);
    if (changed)
        *changed = altered;
    return text;
}

QByteArray writeLine(const QVector<QVariant> &values, int *changed)
{
    const auto &columns = lineColumns();
    QString line;
    line.reserve(512);
    int altered = 0;
    for (int k = 0; k < columns.size(); ++k) {
        if (k < values.size() && appendField(line, *columns[k], values[k]))
            ++altered;
        line += u',';
    }
    line += QStringLiteral("\r\n");
    std::optional<QByteArray> bytes = common::gb18030::encode(line);
    if (!bytes) {
        // Only a lone surrogate, which another program may have stored, has no encoding.
        for (int k = 0; k < columns.size(); ++k) {
            const QString text = fieldText(*columns[k], values.value(k));
            if (!common::gb18030::canEncode(text))
                throw common::DataError(QStringLiteral("列%1的值%2含有 GBK 编码无法表示的字符，不能写入文本文件")
                                            .arg(quoted(columns[k]->name), quoted(text)));
        }
        throw common::DataError(QStringLiteral("这一行含有 GBK 编码无法表示的字符，不能写入文本文件"));
    }
    if (changed)
        *changed += altered;
    return *std::move(bytes);
}

QByteArray writeLine(const data::DataSet &row, int *changed)
{
    const auto &columns = lineColumns();
    QVector<QVariant> values;
    values.reserve(columns.size());
    for (const data::schema::Column *c : columns) {
        const int index = row.columnIndex(c->name);
        if (index < 0)
            throw common::DataError(QStringLiteral("数据集中没有列%1，不能写出房源").arg(quoted(c->name)));
        values.append(row.value(index));
    }
    return writeLine(values, changed);
}

namespace {

// The bytes of a line being appended: `at` is where the next byte goes; the array's size is kept
// ahead of it by room() and cut back to it at the end.
struct LineOut {
    QByteArray &bytes;
    qsizetype at;

    char *room(qsizetype n)
    {
        if (bytes.size() < at + n) {
            if (bytes.capacity() < at + n)
                bytes.reserve(std::max(at + n, 2 * bytes.capacity()));
            bytes.resize(at + n);
        }
        return bytes.data() + at;
    }
    void done(const char *end) { at = end - bytes.constData(); }
};

// True when GB18030 bytes hold a ',' or a line break (no byte after a lead byte is one of them).
bool hasSeparator(const char *from, const char *to)
{
    for (const char *p = from; p != to; ++p)
        if (*p == ',' || *p == '\r' || *p == '\n')
            return true;
    return false;
}

// Appends the field as fieldText gives it; false when it has no GB18030 form.
bool appendFieldText(LineOut &out, const data::schema::Column &column, const QVariant &value, int *altered)
{
    bool changed = false;
    const QString text = fieldText(column, value, &changed);
    char *end = common::gb18030::encodeTo(text, out.room(4 * text.size()));
    if (!end)
        return false;
    out.done(end);
    if (changed)
        ++*altered;
    return true;
}

} // namespace

void appendLine(QByteArray &bytes, const data::RowBlock &block, int row, const QVector<int> &fieldAt, int *changed)
{
    using Kind = data::RowBlock::Kind;
    using data::schema::Type;
    const auto &columns = lineColumns();
    const qsizetype start = bytes.size();
    LineOut out{bytes, start};
    int altered = 0;
    bool ok = true;
    for (int k = 0; k < columns.size() && ok; ++k) {
        const data::schema::Column &column = *columns[k];
        const data::RowBlock::Cell &cell = block.cell(row, fieldAt[k]);
        // The plain forms of the column's own type, as displayText would write them.
        switch (cell.kind) {
        case Kind::Null:
            break;
        case Kind::Integer:
            if (column.type == Type::Integer || column.type == Type::SmallInt || column.type == Type::AutoInc) {
                char *p = out.room(24);
                out.done(std::to_chars(p, p + 24, cell.integer).ptr);
                break;
            }
            ok = appendFieldText(out, column, block.value(cell), &altered);
            break;
        case Kind::Float:
            if (column.type == Type::Float) {
                out.done(common::text::floatTo(cell.number, out.room(common::text::kFloatChars)));
                break;
            }
            ok = appendFieldText(out, column, block.value(cell), &altered);
            break;
        case Kind::Boolean:
            if (column.type == Type::Boolean) {
                char *p = out.room(5);
                out.done(cell.integer ? std::copy_n("True", 4, p) : std::copy_n("False", 5, p));
                break;
            }
            ok = appendFieldText(out, column, block.value(cell), &altered);
            break;
        case Kind::Date:
            if (column.type == Type::Date) {
                out.done(common::text::dateTo(QDate::fromJulianDay(cell.integer), out.room(common::text::kDateChars)));
                break;
            }
            ok = appendFieldText(out, column, block.value(cell), &altered);
            break;
        case Kind::Text:
            if (column.isTextual()) {
                // UTF-8 straight to GB18030 (up to four bytes for two of UTF-8); text with
                // separators to replace, or that is not plain UTF-8, goes the long way.
                const QByteArrayView utf8 = block.bytes(cell);
                char *p = out.room(2 * utf8.size());
                char *end = common::gb18030::encodeUtf8To(utf8, p);
                if (end && !hasSeparator(p, end)) {
                    out.done(end);
                    break;
                }
            }
            ok = appendFieldText(out, column, block.value(cell), &altered);
            break;
        case Kind::Other:
            ok = appendFieldText(out, column, block.other(cell), &altered);
            break;
        }
        *out.room(1) = ',';
        ++out.at;
    }
    if (!ok) {
        // writeLine names the value that has no encoding.
        QVector<QVariant> values;
        values.reserve(columns.size());
        for (int k = 0; k < columns.size(); ++k)
            values.append(block.value(row, fieldAt[k]));
        bytes.resize(start);
        bytes += writeLine(values, changed);
        return;
    }
    char *p = out.room(2);
    p[0] = '\r';
    p[1] = '\n';
    bytes.resize(out.at + 2);
    if (changed)
        *changed += altered;
}

std::optional<QStringList> readLine(const QByteArray &line)
{
    const auto ranges = valueRanges(line);
    if (ranges.isEmpty())
        return QStringList();
    // No byte after a GB18030 lead byte is ',', so the commas of the decoded text are the commas
    // of the bytes; the part taken ends with the last value, so it holds exactly one ',' fewer than values.
    const QByteArray taken = line.left(ranges.last().second);
    const std::optional<QString> text = common::gb18030::decode(taken);
    // Chinese text in UTF-8 is often well-formed GB18030 too, and would be stored as wrong
    // characters; Chinese text in GB18030 is practically never well-formed UTF-8.
    if (!text || readsAsUtf8(taken))
        return std::nullopt;
    QStringList values;
    values.reserve(ranges.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype comma = text->indexOf(u',', from);
        if (comma < 0) {
            values.append(text->mid(from));
            return values;
        }
        values.append(text->mid(from, comma - from));
        from = comma + 1;
    }
}

QString quotedFile(const QString &fileName)
{
    return quoted(fileName, 1024);
}

int undecodableField(const QByteArray &line)
{
    const auto ranges = valueRanges(line);
    for (int k = 0; k < ranges.size(); ++k) {
        const QByteArray field = line.mid(ranges[k].first, ranges[k].second - ranges[k].first);
        if (!common::gb18030::decode(field) || readsAsUtf8(field))
            return k + 1;
    }
    return 0;
}

qsizetype fieldByteLimit(int field)
{
    const data::schema::Column &c = *lineColumns().at(field - 1);
    if (c.isTextual())
        return c.width > 0 ? std::max<qsizetype>(256, 2 * qsizetype(c.width)) : qsizetype(1) << 16;
    return 256; // numbers, dates and flags are a few characters, blanks around them included
}

qsizetype lineByteLimit()
{
    static const qsizetype limit = [] {
        qsizetype bytes = lineFieldCount(); // the commas
        for (int k = 1; k <= lineFieldCount(); ++k)
            bytes += fieldByteLimit(k);
        return bytes;
    }();
    return limit;
}

int overlongField(const QByteArray &start)
{
    // The fields within their limits and their commas fit into lineByteLimit() bytes, so when
    // the start of a longer line does not hold all of them, one of its fields is too long.
    qsizetype from = 0;
    for (int k = 1; k <= lineFieldCount(); ++k) {
        const qsizetype comma = start.indexOf(',', from);
        const qsizetype end = comma < 0 ? start.size() : comma;
        if (comma < 0 || end - from > fieldByteLimit(k))
            return k;
        from = comma + 1;
    }
    return 0;
}

QByteArray fieldBytes(const QByteArray &line, int field)
{
    const auto ranges = valueRanges(line);
    if (field < 1 || field > ranges.size())
        return {};
    return line.mid(ranges[field - 1].first, ranges[field - 1].second - ranges[field - 1].first);
}

} // namespace listings
