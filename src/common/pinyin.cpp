#include "common/pinyin.h"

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

namespace common::pinyin {

namespace {

// ICU's "Han-Latin; Latin-ASCII" transliteration and the readings it gave, one for the whole
// program: the reading of a character the dictionary lacks (a rare ideograph, a letter of another
// script such as "é"). A transliteration costs tens of microseconds even for a short text, and
// making the transliterators a tenth of a second, so each character is transliterated once and its
// reading kept: a text's forms then cost a lookup per character. The import's workers share it: a
// reading once kept never changes or moves, so it is looked up without a lock; a character not met
// before takes the lock, which also keeps the transliterators to one thread at a time (ICU's are
// not safe on several at once).
class Readings {
public:
    // The reading of a character other than an ASCII letter or digit, lowercase ASCII letters and
    // digits only; empty when it has none (a blank, punctuation, a script ICU leaves as it is).
    QByteArrayView of(char32_t c)
    {
        std::atomic<const char *> *slot = c < 0x10000 ? &m_basic[c] : nullptr;
        if (slot)
            if (const char *known = slot->load(std::memory_order_acquire))
                return reading(known);
        const std::lock_guard lock(m_mutex);
        if (slot) {
            if (const char *known = slot->load(std::memory_order_relaxed))
                return reading(known);
        } else if (const auto it = m_others.find(c); it != m_others.end()) {
            return reading(it->second);
        }
        const char *added = kept(transliterated(c));
        if (slot)
            slot->store(added, std::memory_order_release);
        else
            m_others.emplace(c, added);
        return reading(added);
    }

    // Make the transliterators now, so that their first use need not wait for them: the two
    // steps apart, each on a thread of its own if need be (Han-Latin takes nine tenths of the
    // time). The same as one compound transliterator, character by character.
    void prepareHan()
    {
        std::call_once(m_hanMade, [this] { m_han = made("Han-Latin"); });
    }
    void prepareAscii()
    {
        std::call_once(m_asciiMade, [this] { m_ascii = made("Latin-ASCII"); });
    }

private:
    // Readings are kept one after another in blocks that never move, each after its length.
    const char *kept(const QByteArray &reading)
    {
        constexpr qsizetype kBlock = 64 * 1024;
        if (m_blocks.empty() || m_used + 1 + reading.size() > kBlock) {
            m_blocks.push_back(std::make_unique<char[]>(kBlock));
            m_used = 0;
        }
        char *at = m_blocks.back().get() + m_used;
        at[0] = char(reading.size());
        std::memcpy(at + 1, reading.constData(), size_t(reading.size()));
        m_used += 1 + reading.size();
        return at;
    }
    static QByteArrayView reading(const char *at) { return QByteArrayView(at + 1, quint8(at[0])); }

    static std::unique_ptr<icu::Transliterator> made(const char *id)
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            made.reset(); // without ICU's data the characters have no reading
        return made;
    }

    // Under the lock.
    QByteArray transliterated(char32_t c)
    {
        prepareHan();
        prepareAscii();
        if (!m_han || !m_ascii)
            return {};
        icu::UnicodeString text{UChar32(c)};
        m_han->transliterate(text);
        m_ascii->transliterate(text);
        std::string utf8;
        text.toUTF8String(utf8);
        QByteArray reading;
        for (char b : utf8) {
            if (b >= 'A' && b <= 'Z')
                reading += char(b - 'A' + 'a');
            else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
                reading += b;
        }
        return reading.left(255);
    }

    // By code point of the basic plane: the reading, or null before the character was met.
    std::unique_ptr<std::atomic<const char *>[]> m_basic = std::make_unique<std::atomic<const char *>[]>(0x10000);
    std::mutex m_mutex; // guards what follows
    std::unordered_map<char32_t, const char *> m_others;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    qsizetype m_used = 0;
    std::once_flag m_hanMade, m_asciiMade;
    std::unique_ptr<icu::Transliterator> m_han, m_ascii;
};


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

// Each ASCII letter and digit as its own form, lowercase: views of it live as long as the program.
QByteArrayView asciiForm(char32_t c)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const char lower = asciiLower(c);
    const qsizetype at = lower >= 'a' ? lower - 'a' : 26 + (lower - '0');
    return QByteArrayView(letters + at, 1);
}

// The share of its character's use a reading needs to be stored: rarer readings are mostly
// literary or dialect ones that nobody types. The first character of a word keeps its readings
// down to a far smaller share: names of people and places begin words (the stored texts do not
// say which column a word is of, and a contact's name is a word of its own), and surnames and
// place names are where the rare readings live (单 shan 0.38 %, 区 ou 0.09 %, 单县 shanxian).
constexpr float kShare = 0.05f;
constexpr float kFirstShare = 0.0005f;

// A reading of a character or phrase: its whole form and initials, of text that lives as long
// as the program, at most 255 bytes each, and its share of the uses of what it reads. Small: the
// dictionary holds some 90,000.
struct Alternative {
    Alternative(QByteArrayView whole, QByteArrayView initials, float share)
        : m_whole(whole.data()), m_initials(initials.data()), m_wholeLength(quint8(whole.size())),
          m_initialsLength(quint8(initials.size())), share(share)
    {
    }
    QByteArrayView whole() const { return QByteArrayView(m_whole, m_wholeLength); }
    QByteArrayView initials() const { return QByteArrayView(m_initials, m_initialsLength); }

private:
    const char *m_whole;
    const char *m_initials;
    quint8 m_wholeLength;
    quint8 m_initialsLength;

public:
    float share;
};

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

// OpenCC's conversion of traditional Chinese to simplified, opened once; null without OpenCC's
// data. One conversion at a time: its library does not promise more.
class Simplifier {
public:
    QByteArray convert(QByteArrayView utf8)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_tried) {
            m_tried = true;
            m_opencc = opencc_open("t2s.json");
        }
        if (m_opencc == reinterpret_cast<opencc_t>(-1) || m_opencc == nullptr)
            return utf8.toByteArray();
        char *converted = opencc_convert_utf8(m_opencc, utf8.data(), size_t(utf8.size()));
        if (!converted)
            return utf8.toByteArray();
        QByteArray out(converted);
        opencc_convert_utf8_free(converted);
        return out;
    }

private:
    std::mutex m_mutex;
    bool m_tried = false;
    opencc_t m_opencc = nullptr;
};

Simplifier &simplifier()
{
    static Simplifier shared;
    return shared;
}

// The code points of valid UTF-8 appended to `out`; false (and `out` as it was) at a byte that
// begins no sequence, a cut sequence or an overlong one.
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

// A code point appended to `out` in UTF-8.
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

// The code points of UTF-8 text appended to `out`, a malformed sequence as QString reads it.
void appendCodePointsOf(QByteArrayView utf8, std::vector<char32_t> &out)
{
    if (!appendCodePoints(utf8, out)) {
        const std::u32string read = codePointsOf(utf8);
        out.insert(out.end(), read.begin(), read.end());
    }
}

// The luna-pinyin dictionary: lines "字或词<TAB>pin yin[<TAB>weight]" after the header's "...";
// a character has a line per reading, its weight a share in percent (重 chong 41.55% / zhong
// 58.45%) or none (the readings then share alike), a phrase a line per reading (a weight of 0 %
// marks a wrong reading kept for input methods). Its phrases are in traditional characters
// (重慶, 銀行): each is also kept under its simplified form. Read once, then only read.
//
// It is read when the first text is read, by every process that reads one (an import, the
// search's typed pinyin), so it is kept in a few flat arrays made without a node or a string per
// line: the text of every reading one buffer, the readings one array, the characters a table by
// code point, the phrases one open-addressing table of their code points that also holds each
// beginning of a phrase, so the longest phrase at a place is found by growing it a character at a
// time until no phrase begins so.
class Dictionary {
public:
    Dictionary()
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

    bool loaded() const { return m_loaded; }
    const QString &digest() const { return m_digest; }

    // The readings of a character, best first; `tied` when the best two have the same share.
    struct CharReadings {
        const Alternative *begin = nullptr;
        const Alternative *end = nullptr;
        bool tied = false;
    };
    CharReadings of(char32_t c) const
    {
        qint32 at = -1;
        if (c < 0x10000) {
            if (m_basic)
                at = m_basic[c] - 1;
        } else if (const auto it = std::lower_bound(m_others.begin(), m_others.end(), std::pair(c, qint32(-1)));
                   it != m_others.end() && it->first == c) {
            at = it->second;
        }
        if (at < 0)
            return {};
        const Entry &e = m_chars[size_t(at)];
        return {m_alternatives.data() + e.first, m_alternatives.data() + e.first + e.count, e.tied};
    }

    // The longest phrase that `word` begins with, two characters or more, and its readings best
    // first; length 0 when it begins with none.
    struct Phrase {
        size_t length = 0;
        const Alternative *begin = nullptr;
        const Alternative *end = nullptr;
    };
    Phrase longestPhrase(std::u32string_view word) const
    {
        Phrase found;
        if (word.size() < 2)
            return found;
        const size_t longest = std::min(word.size(), size_t(longestFrom(word[0])));
        quint64 hash = hashed(kSeed, word[0]);
        for (size_t length = 2; length <= longest; ++length) {
            hash = hashed(hash, word[length - 1]);
            const Slot *slot = find(hash, word.data(), length);
            if (!slot)
                break; // no phrase begins so
            if (slot->count > 0)
                found = {length, m_alternatives.data() + slot->first, m_alternatives.data() + slot->first + slot->count};
        }
        return found;
    }

private:
    struct Entry {
        quint32 first = 0;
        quint16 count = 0;
        bool tied = false;
    };
    // A line of the dictionary as read: its key a run of m_keys, its reading (syllables without
    // blanks between them), the reading with u for v (0 when it has no v) and its initials runs
    // of m_text.
    struct Line {
        quint32 key = 0;
        quint32 reading = 0;
        quint32 uReading = 0;
        quint32 initials = 0;
        quint8 keyLength = 0;
        quint8 readingLength = 0;
        quint8 initialsLength = 0;
        double weight = -1; // in percent; -1: none given
    };
    // A phrase or the beginning of one in the table, by the high half of its hash and its key in
    // m_keys, with its readings (`count` 0: only a beginning of longer phrases); all 0 (as the
    // table is made) while empty.
    struct Slot {
        quint32 hash, key, first;
        quint16 count;
        quint8 length;
    };

    static constexpr quint64 kSeed = 0xcbf29ce484222325ull;
    static quint64 hashed(quint64 hash, char32_t c) { return (hash ^ c) * 0x100000001b3ull; }

    int longestFrom(char32_t c) const
    {
        if (c < 0x10000)
            return m_longest ? m_longest[c] : 0;
        const auto it = m_longestOthers.find(c);
        return it == m_longestOthers.end() ? 0 : it->second;
    }

    const Slot *find(quint64 hash, const char32_t *key, size_t length) const
    {
        if (m_slots.empty())
            return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            const Slot &slot = m_slots[at];
            if (slot.length == 0)
                return nullptr;
            if (slot.hash == quint32(hash >> 32) && slot.length == length
                && std::equal(key, key + length, m_keys.data() + slot.key))
                return &slot;
        }
    }

    // The slot of a key of m_keys, made empty of readings when it was not there.
    Slot &slotFor(quint32 key, size_t length)
    {
        quint64 hash = kSeed;
        for (size_t i = 0; i < length; ++i)
            hash = hashed(hash, m_keys[key + i]);
        const size_t mask = m_slots.size() - 1;
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            Slot &slot = m_slots[at];
            if (slot.length == 0) {
                slot.hash = quint32(hash >> 32);
                slot.key = key;
                slot.length = quint8(length);
                return slot;
            }
            if (slot.hash == quint32(hash >> 32) && slot.length == length
                && std::equal(m_keys.data() + key, m_keys.data() + key + length, m_keys.data() + slot.key))
                return slot;
        }
    }

    std::u32string_view keyOf(const Line &l) const { return std::u32string_view(m_keys.data() + l.key, l.keyLength); }
    std::string_view readingOf(const Line &l) const { return std::string_view(m_text.data() + l.reading, l.readingLength); }

    QByteArrayView textAt(quint32 at, quint8 length) const { return QByteArrayView(m_text.data() + at, length); }

    static double weightOf(QByteArrayView field)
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
    Entry alternatives(const std::vector<const Line *> &lines, bool character)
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
    bool read(QByteArrayView line, Line &l)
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

    void parse(const QByteArray &all)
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
    void addLine(std::vector<const Line *> &lines, const Line *l) const
    {
        if (std::none_of(lines.begin(), lines.end(), [&](const Line *o) { return readingOf(*o) == readingOf(*l); }))
            lines.push_back(l);
    }

    bool m_loaded = false;
    QString m_digest;
    std::string m_text;             // the text of every reading; it no longer changes once read
    std::vector<char32_t> m_keys;   // the code points of every key
    std::vector<Alternative> m_alternatives;
    std::vector<Entry> m_chars;
    std::unique_ptr<qint32[]> m_basic; // by code point of the basic plane: the entry + 1, or 0
    std::vector<std::pair<char32_t, qint32>> m_others; // the others, by code point
    std::unique_ptr<quint8[]> m_longest; // by code point: the longest phrase that begins with it
    std::unordered_map<char32_t, quint8> m_longestOthers;
    std::vector<Slot> m_slots; // a power of two of them
    // While reading.
    std::vector<const Line *> m_weighed;
    std::vector<std::pair<float, const Line *>> m_ranked;
};

const Dictionary &dictionary()
{
    static const Dictionary shared;
    return shared;
}

// The version of the rules that make the forms out of the readings: raised when they change, so
// that the stored forms are computed again.
constexpr int kRules = 2;

// One reading of a whole word: its forms and how likely it is.
struct Combination {
    std::string whole;
    std::string initials;
    float score = 1;
};

// The alternatives of one character of a word, appended; false when it has no reading (it then
// ends the word, as a blank does). `first`: the first character of its word.
bool addCharacter(char32_t c, bool first, std::vector<Alternative> &out)
{
    if (isAsciiLetterOrDigit(c)) {
        out.push_back({asciiForm(c), asciiForm(c), 1});
        return true;
    }
    const Dictionary::CharReadings known = dictionary().of(c);
    if (known.begin == known.end) {
        const QByteArrayView reading = readings().of(c);
        if (reading.isEmpty())
            return false;
        const bool han = QChar::script(c) == QChar::Script_Han;
        out.push_back({reading, han ? reading.first(1) : reading, 1});
        return true;
    }
    const size_t start = out.size();
    for (const Alternative *a = known.begin; a != known.end; ++a)
        if (a == known.begin || a->share >= (first ? kFirstShare : kShare))
            out.push_back(*a);
    // The dictionary weighs its characters by their traditional use, so a simplified character
    // may have its everyday reading at 0 % (开 kai, 业 ye, 广 guang): ICU's reading, the one
    // every stored form had before, is always kept, first when the dictionary left it out.
    if (const QByteArrayView icu = readings().of(c); !icu.isEmpty()
        && std::none_of(out.begin() + qsizetype(start), out.end(), [&](const Alternative &a) { return a.whole() == icu; }))
        out.insert(out.begin() + qsizetype(start), Alternative{icu, icu.first(1), 1});
    // Readings that the dictionary weighs alike: ICU's, the one of the earlier forms, first.
    if (known.tied && out.size() - start > 1) {
        const QByteArrayView icu = readings().of(c);
        const auto it = std::find_if(out.begin() + qsizetype(start), out.end(), [&](const Alternative &a) { return a.whole() == icu; });
        if (it != out.end())
            std::rotate(out.begin() + qsizetype(start), it, it + 1);
    }
    return true;
}

// The readings of a word, best first, distinct, at most kReadings: first those of its phrases
// (the longest phrase at each place, the other characters by their own readings), then those of
// its characters each read alone. The word is given a character at a time. One per thread: what
// it keeps only grows to the longest word met, so reading a word allocates nothing.
class WordReader {
public:
    bool empty() const { return m_word.empty(); }

    // Adds a character to the word; false when it has no reading (it then ends the word, as a
    // blank does).
    bool add(char32_t c)
    {
        if (!addCharacter(c, m_word.empty(), m_alternatives))
            return false;
        m_word += c;
        m_bounds.push_back(m_alternatives.size());
        return true;
    }

    // The readings of the word added, best first, which then begins again.
    std::span<const Combination> finish()
    {
        const std::span<const Combination> readings = read();
        m_word.clear();
        m_alternatives.clear();
        m_bounds.assign(1, 0);
        return readings;
    }

private:
    // The alternatives of one part of the word, a character or a phrase.
    struct Part {
        const Alternative *begin;
        const Alternative *end;
    };
    // A reading of the word up to some part: the alternative taken there and the reading before.
    struct Step {
        qint32 before;
        const Alternative *taken;
    };
    struct Candidate {
        float score;
        qint32 step;                        // -1: no part with a choice yet
        const Alternative *taken = nullptr; // at the part being combined
    };

    std::span<const Combination> read()
    {
        const Dictionary &d = dictionary();
        bool phrased = false;
        m_parts.clear();
        m_alone.clear();
        const std::u32string_view word(m_word);
        for (size_t i = 0; i < word.size();) {
            const Part own{m_alternatives.data() + m_bounds[i], m_alternatives.data() + m_bounds[i + 1]};
            m_alone.push_back(own);
            const Dictionary::Phrase phrase = d.longestPhrase(word.substr(i));
            if (phrase.length >= 2) {
                phrased = true;
                m_parts.push_back({phrase.begin, phrase.end});
                for (size_t k = i + 1; k < i + phrase.length; ++k)
                    m_alone.push_back({m_alternatives.data() + m_bounds[k], m_alternatives.data() + m_bounds[k + 1]});
                i += phrase.length;
            } else {
                m_parts.push_back(own);
                ++i;
            }
        }
        if (!phrased)
            return combine(m_alone, m_aloneReadings);
        const std::span<Combination> result = combine(m_parts, m_readings);
        const std::span<Combination> alone = combine(m_alone, m_aloneReadings);
        size_t count = result.size();
        for (Combination &c : alone) {
            if (count >= size_t(kReadings))
                break;
            if (std::none_of(m_readings.begin(), m_readings.begin() + qsizetype(count), [&](const Combination &r) { return r.whole == c.whole; })) {
                if (m_readings.size() <= count)
                    m_readings.resize(count + 1);
                std::swap(m_readings[count++], c);
            }
        }
        return std::span<const Combination>(m_readings.data(), count);
    }

    // The likeliest readings of the parts together, best first, at most kReadings, into `out`:
    // the product of the parts' readings, the likeliest kept at each part with a choice (the
    // likeliest readings of the whole word are among them), alike ones in the order made.
    std::span<Combination> combine(const std::vector<Part> &parts, std::vector<Combination> &out)
    {
        m_steps.clear();
        std::array<Candidate, kReadings> kept{}, next{};
        kept[0] = {1, -1};
        size_t keptCount = 1;
        for (const Part &part : parts) {
            if (part.end - part.begin == 1)
                continue;
            size_t nextCount = 0;
            for (size_t k = 0; k < keptCount; ++k)
                for (const Alternative *a = part.begin; a != part.end; ++a) {
                    const float score = kept[k].score * a->share;
                    // After every one at least as likely.
                    size_t at = nextCount;
                    while (at > 0 && next[at - 1].score < score)
                        --at;
                    if (at >= size_t(kReadings))
                        continue;
                    for (size_t m = std::min(nextCount, size_t(kReadings) - 1); m > at; --m)
                        next[m] = next[m - 1];
                    next[at] = {score, kept[k].step, a};
                    nextCount = std::min(nextCount + 1, size_t(kReadings));
                }
            for (size_t k = 0; k < nextCount; ++k) {
                m_steps.push_back({next[k].step, next[k].taken});
                kept[k] = {next[k].score, qint32(m_steps.size() - 1)};
            }
            keptCount = nextCount;
        }
        if (out.size() < keptCount)
            out.resize(keptCount);
        for (size_t k = 0; k < keptCount; ++k) {
            // The alternatives taken, from the last part with a choice back to the first.
            m_chosen.clear();
            for (qint32 s = kept[k].step; s >= 0; s = m_steps[size_t(s)].before)
                m_chosen.push_back(m_steps[size_t(s)].taken);
            Combination &c = out[k];
            c.whole.clear();
            c.initials.clear();
            c.score = kept[k].score;
            auto chosen = m_chosen.rbegin();
            for (const Part &part : parts) {
                const Alternative *a = part.end - part.begin == 1 ? part.begin : *chosen++;
                c.whole.append(a->whole().data(), size_t(a->whole().size()));
                c.initials.append(a->initials().data(), size_t(a->initials().size()));
            }
        }
        return std::span<Combination>(out.data(), keptCount);
    }

    std::u32string m_word;
    std::vector<Alternative> m_alternatives; // of each character in turn
    std::vector<size_t> m_bounds{0};         // where each character's begin in m_alternatives
    std::vector<Part> m_parts, m_alone;      // phrases first, and each character alone
    std::vector<Step> m_steps;
    std::vector<const Alternative *> m_chosen;
    std::vector<Combination> m_readings, m_aloneReadings;
};

// Goes through the words of a text, its code points given by `next(c)` (false at the end):
// `word(readings)` for each run of letters and digits, its readings best first. A Chinese
// character gives its syllable to the whole form and the syllable's first letter to the
// initials; an ASCII letter or digit, or another letter ICU spells in ASCII ("é", "Ａ"), is kept
// in both.
template <typename Next, typename Word>
void forEachWord(Next next, const Word &word)
{
    static thread_local WordReader reader;
    auto end = [&] {
        if (!reader.empty())
            word(reader.finish());
    };
    char32_t c = 0;
    while (next(c)) {
        // Qt 6.4 knows Unicode 14: the ideographs of extension H are letters all the same.
        const bool extensionH = c >= 0x31350 && c <= 0x323AF;
        if (!isAsciiLetterOrDigit(c) && (c < 0x80 || (!QChar::isLetterOrNumber(c) && !extensionH))) {
            end();
            continue;
        }
        if (!reader.add(c))
            end();
    }
    end();
}

// The code points of a text.
auto codePoints(QStringView text)
{
    return [text, i = qsizetype(0)](char32_t &c) mutable {
        if (i >= text.size())
            return false;
        c = text[i++].unicode();
        if (QChar::isHighSurrogate(c) && i < text.size() && text[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[i++].unicode());
        return true;
    };
}

// The code points of UTF-8 text; a byte that begins no sequence reads as a blank.
auto codePoints(QByteArrayView utf8)
{
    return [utf8, i = qsizetype(0)](char32_t &c) mutable {
        if (i >= utf8.size())
            return false;
        const auto byte = [&](qsizetype at) { return at < utf8.size() ? quint8(utf8[at]) : quint8(0); };
        const quint8 b = byte(i);
        int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < length; ++k) {
            const quint8 more = byte(i + k);
            if ((more & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            c = (c << 6) | (more & 0x3F);
        }
        if (length == 0) {
            c = ' ';
            length = 1;
        }
        i += length;
        return true;
    };
}

// The search forms of texts as they are added: each form once, after a blank.
class FormWriter {
public:
    FormWriter() { m_forms.clear(); }

    template <typename Next>
    void addText(Next next)
    {
        forEachWord(next, [&](std::span<const Combination> readings) {
            for (const Combination &r : readings) {
                add(r.whole);
                // Initials that begin the whole form ("l" of "li") are found by its prefixes.
                if (!r.whole.starts_with(r.initials))
                    add(r.initials);
            }
        });
    }

    const QByteArray &forms() const { return m_out; }

private:
    void add(std::string_view form)
    {
        for (const auto &[at, length] : m_forms)
            if (length == form.size() && std::memcmp(m_out.constData() + at, form.data(), length) == 0)
                return;
        m_out += ' ';
        m_forms.emplace_back(size_t(m_out.size()), form.size());
        m_out.append(form.data(), qsizetype(form.size()));
    }

    QByteArray m_out;
    // Where each form of m_out is, kept by the thread to be used again.
    static thread_local std::vector<std::pair<size_t, size_t>> m_forms;
};

thread_local std::vector<std::pair<size_t, size_t>> FormWriter::m_forms;

} // namespace

Forms formsOf(QStringView text)
{
    Forms forms;
    forEachWord(codePoints(text), [&](std::span<const Combination> readings) {
        forms.whole += QLatin1StringView(readings.front().whole.data(), qsizetype(readings.front().whole.size()));
        forms.initials += QLatin1StringView(readings.front().initials.data(), qsizetype(readings.front().initials.size()));
    });
    return forms;
}

QString searchForms(const QStringList &texts)
{
    FormWriter out;
    for (const QString &text : texts)
        out.addText(codePoints(QStringView(text)));
    return QString::fromLatin1(out.forms());
}

QByteArray searchFormsUtf8(const QByteArrayView *texts, qsizetype count)
{
    FormWriter out;
    for (qsizetype i = 0; i < count; ++i)
        out.addText(codePoints(texts[i]));
    return out.forms();
}

QString typedKey(QStringView typed)
{
    QString key;
    bool letter = false;
    for (const QChar c : typed) {
        const char16_t u = c.unicode();
        if (u == ' ' || u == '\t' || u == '\'' || u == 0x3000) // 0x3000: the blank of Chinese input
            continue;
        if (!isAsciiLetterOrDigit(u))
            return {};
        letter = letter || !(u >= '0' && u <= '9');
        key += QLatin1Char(asciiLower(u));
    }
    return letter ? key : QString();
}


QString readingsDigest()
{
    const Dictionary &d = dictionary();
    return QStringLiteral("%1; rules %2").arg(d.loaded() ? d.digest() : QStringLiteral("icu")).arg(kRules);
}

namespace {

// Whether a character is one of the simplified set, GB 2312 (which holds a few that OpenCC takes
// for traditional ones: 乾, 於, 夥).
bool isSimplifiedCharacter(char32_t c)
{
    if (c < 0x80 || c > 0xFFFF)
        return false;
    QStringEncoder gb2312("GB2312");
    const QChar ch{char16_t(c)};
    const QByteArray bytes = gb2312.encode(QStringView(&ch, 1));
    return !gb2312.hasError() && bytes.size() == 2 && quint8(bytes[0]) >= 0xA1;
}

} // namespace

QString typedSimplified(QStringView typed)
{
    const QByteArray utf8 = typed.toUtf8();
    const QString converted = QString::fromUtf8(simplifier().convert(utf8));
    if (converted == typed)
        return typed.toString();
    const std::u32string from = codePointsOf(utf8), to = codePointsOf(converted.toUtf8());
    if (from.size() != to.size())
        return converted;
    std::u32string out = to;
    for (size_t i = 0; i < from.size(); ++i)
        if (from[i] != to[i] && isSimplifiedCharacter(from[i]))
            out[i] = from[i];
    return QString::fromUcs4(out.data(), qsizetype(out.size()));
}

} // namespace common::pinyin
