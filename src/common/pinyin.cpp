#include "common/pinyin.h"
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

namespace common::pinyin {

using namespace parts;

namespace {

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
