#pragma once
// The pieces the pinyin forms are made of: ICU's readings, the code points of a text, OpenCC's
// simplified characters and the dictionary of readings. Only src/common/pinyin*.cpp include it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include <opencc/opencc.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace common::pinyin::parts {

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

Readings &readings();

bool isAsciiLetterOrDigit(char32_t c);

char asciiLower(char32_t c);

// Each ASCII letter and digit as its own form, lowercase: views of it live as long as the program.
QByteArrayView asciiForm(char32_t c);

// The share of its character's use a reading needs to be stored: rarer readings are mostly
// literary or dialect ones that nobody types. The first character of a word keeps its readings
// down to a far smaller share: names of people and places begin words (the stored texts do not
// say which column a word is of, and a contact's name is a word of its own), and surnames and
// place names are where the rare readings live (单 shan 0.38 %, 区 ou 0.09 %, 单县 shanxian).
inline constexpr float kShare = 0.05f;
inline constexpr float kFirstShare = 0.0005f;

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

std::u32string codePointsOf(QByteArrayView utf8);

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

Simplifier &simplifier();

// The code points of valid UTF-8 appended to `out`; false (and `out` as it was) at a byte that
// begins no sequence, a cut sequence or an overlong one.
bool appendCodePoints(QByteArrayView utf8, std::vector<char32_t> &out);

// A code point appended to `out` in UTF-8.
void appendUtf8(char32_t c, QByteArray &out);

// The code points of UTF-8 text appended to `out`, a malformed sequence as QString reads it.
void appendCodePointsOf(QByteArrayView utf8, std::vector<char32_t> &out);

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
    Dictionary();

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

    static double weightOf(QByteArrayView field);

    // The lines of one character or phrase as its alternatives, best first: the shares of the
    // weights given, alike where none is given; lines of weight 0 left out unless all are so.
    Entry alternatives(const std::vector<const Line *> &lines, bool character);

    // The line's key, reading and initials; false for a line that is neither a character's nor
    // a phrase's reading.
    bool read(QByteArrayView line, Line &l);

    void parse(const QByteArray &all);

    // A line that a traditional phrase gives its simplified form, unless the form reads so already.
    void addLine(std::vector<const Line *> &lines, const Line *l) const;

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

const Dictionary &dictionary();

} // namespace common::pinyin::parts
