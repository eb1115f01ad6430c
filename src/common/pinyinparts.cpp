#include "common/pinyinparts.h"

#include <QChar>
#include <QCryptographicHash>
#include <QFile>
#include <QStringEncoder>
#include <QStringView>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>
#include <opencc/opencc.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace common::pinyin::parts {

Readings &readings()
{
    static Readings shared;
    return shared;
}

bool isAsciiLetterOrDigit(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char asciiLower(char32_t c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
}

QByteArrayView asciiForm(char32_t c)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const char lower = asciiLower(c);
    const qsizetype at = lower >= 'a' ? lower - 'a' : 26 + (lower - '0');
    return QByteArrayView(letters + at, 1);
}

std::u32string codePointsOf(QByteArrayView utf8)
{
    std::u32string out;
    const QString text = QString::fromUtf8(utf8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        out += c;
    }
    return out;
}

Simplifier &simplifier()
{
    static Simplifier shared;
    return shared;
}

bool appendCodePoints(QByteArrayView utf8, std::vector<char32_t> &out)
{
    const size_t start = out.size();
    for (qsizetype i = 0; i < utf8.size();) {
        const quint8 b = quint8(utf8[i]);
        const int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > utf8.size()) {
            out.resize(start);
            return false;
        }
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < length; ++k) {
            const quint8 more = quint8(utf8[i + k]);
            if ((more & 0xC0) != 0x80) {
                out.resize(start);
                return false;
            }
            c = (c << 6) | (more & 0x3F);
        }
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.resize(start);
            return false;
        }
        out.push_back(c);
        i += length;
    }
    return true;
}

void appendUtf8(char32_t c, QByteArray &out)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void appendCodePointsOf(QByteArrayView utf8, std::vector<char32_t> &out)
{
    if (!appendCodePoints(utf8, out)) {
        const std::u32string read = codePointsOf(utf8);
        out.insert(out.end(), read.begin(), read.end());
    }
}

Dictionary::Dictionary()
{
    // ICU's transliteration reads the characters the dictionary lacks and orders the
    // readings it weighs alike: made beside the dictionary, it costs little more time than
    // the longer of the two.
    std::thread icu;
    try {
        icu = std::thread([] { readings().prepareHan(); });
    } catch (const std::system_error &) {
        // no thread to spare: made when first needed
    }
    QFile file(QStringLiteral(AGENCY_PINYIN_DICTIONARY));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray all = file.readAll();
        m_digest = QStringLiteral("%1 sha256:%2").arg(QStringLiteral(AGENCY_PINYIN_DICTIONARY).section(QLatin1Char('/'), -1),
                                                       QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex().left(16)));
        parse(all);
        m_loaded = true;
    }
    readings().prepareAscii();
    if (icu.joinable())
        icu.join();
}

double Dictionary::weightOf(QByteArrayView field)
{
    QByteArrayView w = field.trimmed();
    if (w.isEmpty())
        return -1;
    if (w.endsWith('%'))
        w.chop(1);
    bool ok = false;
    const double value = w.toDouble(&ok);
    return ok && value >= 0 ? value : -1;
}

// The lines of one character or phrase as its alternatives, best first: the shares of the
// weights given, alike where none is given; lines of weight 0 left out unless all are so.
Dictionary::Entry Dictionary::alternatives(const std::vector<const Line *> &lines, bool character)
{
    m_weighed.clear();
    for (const Line *l : lines)
        if (l->weight != 0)
            m_weighed.push_back(l);
    if (m_weighed.empty())
        m_weighed = lines;
    double weighed = 0;
    int unweighed = 0;
    for (const Line *l : m_weighed) {
        if (l->weight > 0)
            weighed += l->weight;
        else
            ++unweighed;
    }
    const double n = double(m_weighed.size());
    m_ranked.clear();
    for (const Line *l : m_weighed) {
        const double share = l->weight > 0 ? l->weight / weighed * (n - unweighed) / n : 1.0 / n;
        m_ranked.emplace_back(float(share), l);
    }
    std::stable_sort(m_ranked.begin(), m_ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    Entry e;
    e.first = quint32(m_alternatives.size());
    for (const auto &[share, line] : m_ranked) {
        if (!character && share < kShare)
            continue; // a phrase's rare reading: its characters' own readings still give it
        const QByteArrayView whole = textAt(line->reading, line->readingLength);
        const QByteArrayView initials = character ? whole.first(1) : textAt(line->initials, line->initialsLength);
        m_alternatives.push_back({whole, initials, share});
        // ü is written v ("lv"), as input methods take it; the ASCII spelling of ICU and of
        // many clerks ("lu") reads too.
        if (line->uReading) {
            const QByteArrayView u = textAt(line->uReading, line->readingLength);
            m_alternatives.push_back({u, character ? u.first(1) : initials, share});
        }
    }
    e.count = quint16(m_alternatives.size() - e.first);
    e.tied = m_ranked.size() > 1 && m_ranked[0].first == m_ranked[1].first;
    return e;
}

// The line's key, reading and initials; false for a line that is neither a character's nor
// a phrase's reading.
bool Dictionary::read(QByteArrayView line, Line &l)
{
    const qsizetype tab = line.indexOf('\t');
    if (tab <= 0)
        return false;
    const qsizetype tab2 = line.indexOf('\t', tab + 1);
    const QByteArrayView code = tab2 < 0 ? line.sliced(tab + 1) : line.sliced(tab + 1, tab2 - tab - 1);
    l.weight = tab2 < 0 ? -1 : weightOf(line.sliced(tab2 + 1));
    const size_t textStart = m_text.size();
    // The syllables, between blanks, each of a to z only.
    size_t syllables = 0;
    bool ascii = true;
    for (qsizetype i = 0; i < code.size();) {
        if (code[i] == ' ') {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < code.size() && code[end] != ' ') {
            ascii = ascii && code[end] >= 'a' && code[end] <= 'z';
            ++end;
        }
        m_text.append(code.data() + i, size_t(end - i));
        ++syllables;
        i = end;
    }
    const size_t readingLength = m_text.size() - textStart;
    if (!ascii || syllables == 0 || readingLength > 255) {
        m_text.resize(textStart);
        return false;
    }
    const size_t keyStart = m_keys.size();
    appendCodePointsOf(line.first(tab), m_keys);
    const size_t keyLength = m_keys.size() - keyStart;
    const bool isCharacter = keyLength == 1 && syllables == 1;
    if (!isCharacter && !(keyLength > 1 && keyLength == syllables && keyLength < 128)) {
        m_keys.resize(keyStart);
        m_text.resize(textStart);
        return false;
    }
    l.key = quint32(keyStart);
    l.keyLength = quint8(keyLength);
    l.reading = quint32(textStart);
    l.readingLength = quint8(readingLength);
    l.initials = l.reading;
    l.initialsLength = 1;
    if (readingOf(l).find('v') != std::string_view::npos) {
        l.uReading = quint32(m_text.size());
        for (size_t i = 0; i < readingLength; ++i)
            m_text += m_text[textStart + i] == 'v' ? 'u' : m_text[textStart + i];
    }
    if (!isCharacter) {
        // The first letter of each syllable.
        l.initials = quint32(m_text.size());
        l.initialsLength = quint8(syllables);
        for (qsizetype i = 0; i < code.size(); ++i)
            if (code[i] != ' ' && (i == 0 || code[i - 1] == ' '))
                m_text += code[i];
    }
    return true;
}

void Dictionary::parse(const QByteArray &all)
{
    std::vector<Line> lines;
    lines.reserve(size_t(all.count('\n')) + 1);
    bool body = false;
    qsizetype at = 0;
    while (at < all.size()) {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0)
            end = all.size();
        QByteArrayView line(all.constData() + at, end - at);
        at = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (!body) {
            body = line == "...";
            continue;
        }
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        Line l;
        if (read(line, l))
            lines.push_back(l);
    }
    // The views of the readings point into the text from here on.
    m_text.shrink_to_fit();

    // The characters: each one's lines in the file's order.
    std::vector<const Line *> chars, phrases;
    for (const Line &l : lines)
        (l.keyLength == 1 ? chars : phrases).push_back(&l);
    // At most two readings a line (its v as u too), a phrase's line given to its simplified
    // form too.
    size_t most = 0;
    for (const Line &l : lines)
        most += (l.uReading ? 2 : 1) * (l.keyLength == 1 ? 1 : 2);
    m_alternatives.reserve(most);
    std::stable_sort(chars.begin(), chars.end(), [&](const Line *a, const Line *b) { return m_keys[a->key] < m_keys[b->key]; });
    m_basic = std::make_unique<qint32[]>(0x10000);
    std::vector<const Line *> group;
    for (size_t i = 0; i < chars.size();) {
        const char32_t c = m_keys[chars[i]->key];
        group.clear();
        for (; i < chars.size() && m_keys[chars[i]->key] == c; ++i)
            group.push_back(chars[i]);
        const qint32 index = qint32(m_chars.size());
        m_chars.push_back(alternatives(group, true));
        if (c < 0x10000)
            m_basic[c] = index + 1;
        else
            m_others.emplace_back(c, index); // in the order of their code points
    }

    // The phrases: each key's lines in the file's order, the keys in the order they first
    // come.
    std::stable_sort(phrases.begin(), phrases.end(), [&](const Line *a, const Line *b) { return keyOf(*a) < keyOf(*b); });
    struct Key {
        size_t from, to; // its lines in `phrases`
    };
    std::vector<Key> keys; // in the order of their keys
    for (size_t i = 0; i < phrases.size();) {
        size_t j = i + 1;
        while (j < phrases.size() && keyOf(*phrases[j]) == keyOf(*phrases[i]))
            ++j;
        keys.push_back({i, j});
        i = j;
    }
    std::vector<const Key *> order; // in the order the file first has them
    for (const Key &k : keys)
        order.push_back(&k);
    std::sort(order.begin(), order.end(), [&](const Key *a, const Key *b) { return phrases[a->from] < phrases[b->from]; });

    // The simplified forms of the phrases, converted together: one line each. A phrase that
    // reads otherwise in its simplified form gives its lines to that form too.
    QByteArray text;
    for (const Key *k : order) {
        for (const char32_t c : keyOf(*phrases[k->from]))
            appendUtf8(c, text);
        text += '\n';
    }
    const QByteArray simplified = simplifier().convert(text);
    const bool converted = simplified.count('\n') >= qsizetype(order.size());
    struct Added {
        quint32 key;
        quint8 length;
        const Line *line;
    };
    std::vector<Added> added; // each simplified form's lines, in the order of their phrases
    for (qsizetype i = 0, at = 0; converted && i < qsizetype(order.size()); ++i) {
        const Line &first = *phrases[order[i]->from];
        const qsizetype end = simplified.indexOf('\n', at);
        const size_t start = m_keys.size();
        appendCodePointsOf(QByteArrayView(simplified).sliced(at, end - at), m_keys);
        at = end + 1;
        const std::u32string_view s(m_keys.data() + start, m_keys.size() - start);
        if (s == keyOf(first) || s.size() != first.keyLength) {
            m_keys.resize(start);
            continue;
        }
        for (size_t j = order[i]->from; j < order[i]->to; ++j)
            added.push_back({quint32(start), first.keyLength, phrases[j]});
    }
    const auto addedKey = [&](const Added &a) { return std::u32string_view(m_keys.data() + a.key, a.length); };
    std::stable_sort(added.begin(), added.end(), [&](const Added &a, const Added &b) { return addedKey(a) < addedKey(b); });

    // Every phrase with its readings in the table, then every beginning of one.
    struct Made {
        quint32 key;
        quint8 length;
        Entry entry;
    };
    std::vector<Made> made; // the phrases with readings
    const auto enter = [&](quint32 key, size_t length, std::vector<const Line *> &lines) {
        const Entry e = alternatives(lines, false);
        if (e.count > 0)
            made.push_back({key, quint8(length), e});
    };
    size_t a = 0;
    for (const Key &k : keys) {
        const Line &first = *phrases[k.from];
        group.assign(phrases.begin() + qsizetype(k.from), phrases.begin() + qsizetype(k.to));
        // The lines that a traditional phrase of this simplified form gives it.
        for (; a < added.size() && addedKey(added[a]) < keyOf(first); ++a)
            ;
        for (; a < added.size() && addedKey(added[a]) == keyOf(first); ++a)
            addLine(group, added[a].line);
        enter(first.key, first.keyLength, group);
    }
    // The simplified forms that the file has no lines of.
    for (size_t i = 0; i < added.size();) {
        const std::u32string_view key = addedKey(added[i]);
        size_t j = i;
        group.clear();
        for (; j < added.size() && addedKey(added[j]) == key; ++j)
            addLine(group, added[j].line);
        const auto it = std::lower_bound(keys.begin(), keys.end(), key,
                                         [&](const Key &k, std::u32string_view v) { return keyOf(*phrases[k.from]) < v; });
        if (it == keys.end() || keyOf(*phrases[it->from]) != key)
            enter(added[i].key, added[i].length, group);
        i = j;
    }
    size_t entries = 0; // at most: each phrase and its beginnings
    for (const Made &m : made)
        entries += m.length - 1u;
    m_slots.resize(std::bit_ceil(entries + entries / 2 + 16));
    for (const Made &m : made) {
        Slot &slot = slotFor(m.key, m.length);
        slot.first = m.entry.first;
        slot.count = m.entry.count;
    }
    m_longest = std::make_unique<quint8[]>(0x10000);
    for (const auto &[key, length, entry] : made) {
        for (size_t n = 2; n < length; ++n)
            slotFor(key, n);
        const char32_t c = m_keys[key];
        if (c < 0x10000)
            m_longest[c] = std::max(m_longest[c], length);
        else
            m_longestOthers[c] = std::max(m_longestOthers[c], length);
    }
    m_weighed = {};
    m_ranked = {};
}

// A line that a traditional phrase gives its simplified form, unless the form reads so already.
void Dictionary::addLine(std::vector<const Line *> &lines, const Line *l) const
{
    if (std::none_of(lines.begin(), lines.end(), [&](const Line *o) { return readingOf(*o) == readingOf(*l); }))
        lines.push_back(l);
}

const Dictionary &dictionary()
{
    static const Dictionary shared;
    return shared;
}

} // namespace common::pinyin::parts
