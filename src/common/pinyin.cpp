#include "common/pinyin.h"

#include <QChar>
#include <QCryptographicHash>
#include <QFile>
#include <QStringEncoder>
#include <QStringView>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <opencc/opencc.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace common::pinyin {

namespace {

// ICU's transliterator and the readings it gave, one for the whole program: the reading of a
// character the dictionary lacks (a rare ideograph, a letter of another script such as "é"). A transliteration
// costs tens of microseconds even for a short text, and making the transliterator a good part of a
// second, so each character is transliterated once and its reading kept: a text's forms then cost
// a lookup per character. The import's workers share it: a reading once kept never changes or
// moves, so it is looked up without a lock; a character not met before takes the lock, which also
// keeps the transliterator to one thread at a time (ICU's are not safe on several at once).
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

    QByteArray transliterated(char32_t c)
    {
        if (!m_opened) {
            m_opened = true;
            UErrorCode status = U_ZERO_ERROR;
            m_transliterator.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
            if (U_FAILURE(status))
                m_transliterator.reset(); // without ICU's data the characters have no reading
        }
        if (!m_transliterator)
            return {};
        icu::UnicodeString text{UChar32(c)};
        m_transliterator->transliterate(text);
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
    bool m_opened = false;
    std::unique_ptr<icu::Transliterator> m_transliterator;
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

// A reading of a character or phrase: its whole form and initials, views of text that lives as
// long as the program, and its share of the uses of what it reads.
struct Alternative {
    QByteArrayView whole;
    QByteArrayView initials;
    float share = 1;
};

// The transparent hash of code point strings, for looking phrases up by a view of a word.
struct CodePointsHash {
    using is_transparent = void;
    size_t operator()(std::u32string_view s) const { return std::hash<std::u32string_view>{}(s); }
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

// The luna-pinyin dictionary: lines "字或词<TAB>pin yin[<TAB>weight]" after the header's "...";
// a character has a line per reading, its weight a share in percent (重 chong 41.55% / zhong
// 58.45%) or none (the readings then share alike), a phrase a line per reading (a weight of 0 %
// marks a wrong reading kept for input methods). Its phrases are in traditional characters
// (重慶, 銀行): each is also kept under its simplified form. Read once, then only read.
class Dictionary {
public:
    Dictionary()
    {
        QFile file(QStringLiteral(AGENCY_PINYIN_DICTIONARY));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray all = file.readAll();
        m_digest = QStringLiteral("%1 sha256:%2").arg(QStringLiteral(AGENCY_PINYIN_DICTIONARY).section(QLatin1Char('/'), -1),
                                                       QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex().left(16)));
        parse(all);
        m_loaded = true;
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
            at = m_basic[c] - 1;
        } else if (const auto it = m_others.find(c); it != m_others.end()) {
            at = it->second;
        }
        if (at < 0)
            return {};
        const Entry &e = m_chars[size_t(at)];
        return {m_alternatives.data() + e.first, m_alternatives.data() + e.first + e.count, e.tied};
    }

    // The longest phrase that begins with that character, in characters (0: none).
    int longestFrom(char32_t c) const
    {
        if (c < 0x10000)
            return m_longest[c];
        const auto it = m_longestOthers.find(c);
        return it == m_longestOthers.end() ? 0 : it->second;
    }

    // The readings of a phrase, best first; empty when it is none.
    std::pair<const Alternative *, const Alternative *> phrase(std::u32string_view key) const
    {
        const auto it = m_phrases.find(key);
        if (it == m_phrases.end())
            return {nullptr, nullptr};
        return {m_alternatives.data() + it->second.first, m_alternatives.data() + it->second.first + it->second.count};
    }

private:
    struct Entry {
        quint32 first = 0;
        quint16 count = 0;
        bool tied = false;
    };
    struct Line {
        QByteArray reading; // syllables without blanks between them
        QByteArray initials;
        double weight = -1; // in percent; -1: none given
    };

    // The text kept for views: it never moves once kept.
    QByteArrayView keep(const QByteArray &text)
    {
        m_texts.push_back(text);
        return QByteArrayView(m_texts.back());
    }

    static double weightOf(QByteArrayView field)
    {
        QByteArray w = field.trimmed().toByteArray();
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
    Entry alternatives(std::vector<Line> &lines, bool character)
    {
        std::vector<Line> kept;
        for (const Line &l : lines)
            if (l.weight != 0)
                kept.push_back(l);
        if (kept.empty())
            kept = lines;
        double weighed = 0;
        int unweighed = 0;
        for (const Line &l : kept) {
            if (l.weight > 0)
                weighed += l.weight;
            else
                ++unweighed;
        }
        const double n = double(kept.size());
        std::vector<std::pair<float, const Line *>> ranked;
        for (const Line &l : kept) {
            const double share = l.weight > 0 ? l.weight / weighed * (n - unweighed) / n : 1.0 / n;
            ranked.emplace_back(float(share), &l);
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        Entry e;
        e.first = quint32(m_alternatives.size());
        for (const auto &[share, line] : ranked) {
            if (!character && share < kShare)
                continue; // a phrase's rare reading: its characters' own readings still give it
            const QByteArrayView whole = keep(line->reading);
            const QByteArrayView initials = character ? whole.first(1) : keep(line->initials);
            m_alternatives.push_back({whole, initials, share});
            // ü is written v ("lv"), as input methods take it; the ASCII spelling of ICU and of
            // many clerks ("lu") reads too.
            if (line->reading.contains('v')) {
                QByteArray u = line->reading;
                u.replace('v', 'u');
                const QByteArrayView uWhole = keep(u);
                m_alternatives.push_back({uWhole, character ? uWhole.first(1) : initials, share});
            }
        }
        e.count = quint16(m_alternatives.size() - e.first);
        e.tied = ranked.size() > 1 && ranked[0].first == ranked[1].first;
        lines.clear();
        return e;
    }

    void parse(const QByteArray &all)
    {
        std::unordered_map<char32_t, std::vector<Line>> chars;
        std::unordered_map<std::u32string, std::vector<Line>> phrases;
        std::vector<std::u32string> phraseOrder;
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
            const qsizetype tab = line.indexOf('\t');
            if (tab <= 0)
                continue;
            const qsizetype tab2 = line.indexOf('\t', tab + 1);
            const QByteArrayView code = tab2 < 0 ? line.sliced(tab + 1) : line.sliced(tab + 1, tab2 - tab - 1);
            Line l;
            l.weight = tab2 < 0 ? -1 : weightOf(line.sliced(tab2 + 1));
            int syllables = 0;
            bool ascii = true;
            for (const QByteArray &s : code.toByteArray().split(' ')) {
                if (s.isEmpty())
                    continue;
                for (char b : s)
                    ascii = ascii && b >= 'a' && b <= 'z';
                l.reading += s;
                l.initials += s.front();
                ++syllables;
            }
            if (!ascii || syllables == 0 || l.reading.size() > 255)
                continue;
            std::u32string key = codePointsOf(line.first(tab));
            if (key.size() == 1 && syllables == 1) {
                chars[key.front()].push_back(std::move(l));
            } else if (key.size() > 1 && qsizetype(key.size()) == syllables && key.size() < 128) {
                auto &lines = phrases[key];
                if (lines.empty())
                    phraseOrder.push_back(key);
                lines.push_back(std::move(l));
            }
        }

        m_basic = std::make_unique<qint32[]>(0x10000);
        m_longest = std::make_unique<quint8[]>(0x10000);
        for (auto &[c, lines] : chars) {
            const qint32 index = qint32(m_chars.size());
            m_chars.push_back(alternatives(lines, true));
            if (c < 0x10000)
                m_basic[c] = index + 1;
            else
                m_others.emplace(c, index);
        }

        // The simplified forms of the phrases, converted together: one line each.
        QByteArray keys;
        for (const std::u32string &key : phraseOrder) {
            keys += QString::fromUcs4(key.data(), qsizetype(key.size())).toUtf8();
            keys += '\n';
        }
        const QList<QByteArray> simplified = simplifier().convert(keys).split('\n');
        std::unordered_map<std::u32string, std::vector<Line>> added;
        for (size_t i = 0; i < phraseOrder.size() && simplified.size() > qsizetype(phraseOrder.size()); ++i) {
            std::u32string s = codePointsOf(simplified[qsizetype(i)]);
            if (s == phraseOrder[i] || s.size() != phraseOrder[i].size())
                continue;
            for (const Line &l : phrases[phraseOrder[i]])
                added[s].push_back(l);
        }
        for (auto &[key, lines] : added) {
            auto &into = phrases[key];
            if (into.empty())
                phraseOrder.push_back(key);
            for (Line &l : lines)
                if (std::none_of(into.begin(), into.end(), [&](const Line &o) { return o.reading == l.reading; }))
                    into.push_back(std::move(l));
        }
        for (const std::u32string &key : phraseOrder) {
            Entry e = alternatives(phrases[key], false);
            if (e.count == 0)
                continue;
            m_phrases.emplace(key, e);
            const char32_t c = key.front();
            const quint8 length = quint8(key.size());
            if (c < 0x10000)
                m_longest[c] = std::max(m_longest[c], length);
            else
                m_longestOthers[c] = std::max(m_longestOthers[c], length);
        }
    }

    bool m_loaded = false;
    QString m_digest;
    std::vector<QByteArray> m_texts; // what the views point into
    std::vector<Alternative> m_alternatives;
    std::vector<Entry> m_chars;
    std::unique_ptr<qint32[]> m_basic; // by code point of the basic plane: the entry + 1, or 0
    std::unordered_map<char32_t, qint32> m_others;
    std::unique_ptr<quint8[]> m_longest;
    std::unordered_map<char32_t, quint8> m_longestOthers;
    std::unordered_map<std::u32string, Entry, CodePointsHash, std::equal_to<>> m_phrases;
};

const Dictionary &dictionary()
{
    static const Dictionary shared;
    return shared;
}

// The version of the rules that make the forms out of the readings: raised when they change, so
// that the stored forms are computed again.
constexpr int kRules = 2;

// One reading of a whole word as it is built: its forms so far and how likely it is.
struct Combination {
    QByteArray whole;
    QByteArray initials;
    float score = 1;
};

// The readings of a word, best first, at most kReadings: the product of the parts' readings
// (the alternatives of part i are alternatives[bounds[i]..bounds[i+1]]), the likeliest kept at
// each step (the likeliest readings of the whole word are among them).
void combine(const std::vector<Alternative> &alternatives, const std::vector<qsizetype> &bounds, std::vector<Combination> &out)
{
    out.assign(1, Combination{});
    std::vector<Combination> next;
    for (size_t part = 0; part + 1 < bounds.size(); ++part) {
        const qsizetype first = bounds[part], last = bounds[part + 1];
        if (last - first == 1) {
            for (Combination &c : out) {
                c.whole += alternatives[size_t(first)].whole;
                c.initials += alternatives[size_t(first)].initials;
            }
            continue;
        }
        next.clear();
        for (const Combination &c : out)
            for (qsizetype a = first; a < last; ++a) {
                const Alternative &alt = alternatives[size_t(a)];
                Combination longer{c.whole, c.initials, c.score * alt.share};
                longer.whole += alt.whole;
                longer.initials += alt.initials;
                next.push_back(std::move(longer));
            }
        std::stable_sort(next.begin(), next.end(), [](const Combination &a, const Combination &b) { return a.score > b.score; });
        if (next.size() > size_t(kReadings))
            next.resize(size_t(kReadings));
        out.swap(next);
    }
}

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
    // Readings that the dictionary weighs alike: ICU's, the one of the earlier forms, first.
    if (known.tied && out.size() - start > 1) {
        const QByteArrayView icu = readings().of(c);
        const auto it = std::find_if(out.begin() + qsizetype(start), out.end(), [&](const Alternative &a) { return a.whole == icu; });
        if (it != out.end())
            std::rotate(out.begin() + qsizetype(start), it, it + 1);
    }
    return true;
}

// The readings of a word, best first, distinct, at most kReadings: first those of its phrases
// (the longest phrase at each place, the other characters by their own readings), then those of
// its characters each read alone. The word is given a character at a time.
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
        m_bounds.push_back(qsizetype(m_alternatives.size()));
        return true;
    }

    // The readings of the word added, which then begins again.
    const std::vector<Combination> &finish()
    {
        const std::vector<Combination> &readings = read();
        m_word.clear();
        m_alternatives.clear();
        m_bounds.assign(1, 0);
        return readings;
    }

private:
    const std::vector<Combination> &read()
    {
        combine(m_alternatives, m_bounds, m_alone);
        const Dictionary &d = dictionary();
        bool phrased = false;
        m_segmented.clear();
        m_segmentBounds.assign(1, 0);
        const std::u32string_view word(m_word);
        for (size_t i = 0; i < word.size();) {
            size_t length = std::min<size_t>(size_t(d.longestFrom(word[i])), word.size() - i);
            for (; length >= 2; --length) {
                const auto [first, last] = d.phrase(word.substr(i, length));
                if (first == last)
                    continue;
                m_segmented.insert(m_segmented.end(), first, last);
                break;
            }
            if (length < 2) {
                length = 1;
                m_segmented.insert(m_segmented.end(), m_alternatives.begin() + m_bounds[i], m_alternatives.begin() + m_bounds[i + 1]);
            } else {
                phrased = true;
            }
            m_segmentBounds.push_back(qsizetype(m_segmented.size()));
            i += length;
        }
        if (!phrased)
            return m_alone;
        combine(m_segmented, m_segmentBounds, m_result);
        for (Combination &c : m_alone) {
            if (m_result.size() >= size_t(kReadings))
                break;
            if (std::none_of(m_result.begin(), m_result.end(), [&](const Combination &r) { return r.whole == c.whole; }))
                m_result.push_back(std::move(c));
        }
        return m_result;
    }

    std::u32string m_word;
    std::vector<Alternative> m_alternatives, m_segmented;
    std::vector<qsizetype> m_bounds{0}, m_segmentBounds;
    std::vector<Combination> m_alone, m_result;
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

// Each form once: " form" followed by a blank or the end.
void addForm(QByteArray &out, const QByteArray &form)
{
    qsizetype at = 0;
    while ((at = out.indexOf(form, at)) >= 0) {
        const qsizetype after = at + form.size();
        if (out.at(at - 1) == ' ' && (after == out.size() || out.at(after) == ' '))
            return;
        at = after;
    }
    out += ' ';
    out += form;
}

template <typename Next>
void addSearchForms(QByteArray &out, Next next)
{
    forEachWord(next, [&](const std::vector<Combination> &readings) {
        for (const Combination &r : readings) {
            addForm(out, r.whole);
            // Initials that begin the whole form ("l" of "li") are found by its prefixes.
            if (!r.whole.startsWith(r.initials))
                addForm(out, r.initials);
        }
    });
}

} // namespace

Forms formsOf(QStringView text)
{
    Forms forms;
    forEachWord(codePoints(text), [&](const std::vector<Combination> &readings) {
        forms.whole += QLatin1StringView(readings.front().whole);
        forms.initials += QLatin1StringView(readings.front().initials);
    });
    return forms;
}

QString searchForms(const QStringList &texts)
{
    QByteArray out;
    for (const QString &text : texts)
        addSearchForms(out, codePoints(QStringView(text)));
    return QString::fromLatin1(out);
}

QByteArray searchFormsUtf8(const QByteArrayView *texts, qsizetype count)
{
    QByteArray out;
    for (qsizetype i = 0; i < count; ++i)
        addSearchForms(out, codePoints(texts[i]));
    return out;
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
