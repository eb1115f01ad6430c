#include "common/pinyin.h"

#include <QChar>
#include <QStringView>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace common::pinyin {

namespace {

// ICU's transliterator and the readings it gave, one for the whole program. A transliteration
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

// Goes through the words of a text, its code points given by `next(c)` (false at the end):
// `word(whole, initials)` for each run of letters and digits. A Chinese character gives its
// syllable to the whole form and the syllable's first letter to the initials; an ASCII letter or
// digit, or another letter ICU spells in ASCII ("é", "Ａ"), is kept in both.
template <typename Next, typename Word>
void forEachWord(Next next, const Word &word)
{
    Readings &known = readings();
    QByteArray whole, initials;
    auto end = [&] {
        if (!whole.isEmpty())
            word(whole, initials);
        whole.resize(0);
        initials.resize(0);
    };
    char32_t c = 0;
    while (next(c)) {
        if (isAsciiLetterOrDigit(c)) {
            whole += asciiLower(c);
            initials += asciiLower(c);
            continue;
        }
        if (c < 0x80 || !QChar::isLetterOrNumber(c)) {
            end();
            continue;
        }
        const QByteArrayView reading = known.of(c);
        if (reading.isEmpty()) {
            end();
            continue;
        }
        whole += reading;
        if (QChar::script(c) == QChar::Script_Han)
            initials += reading.front();
        else
            initials += reading;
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
    forEachWord(next, [&](const QByteArray &whole, const QByteArray &initials) {
        addForm(out, whole);
        // Initials that begin the whole form ("l" of "li") are found by its prefixes.
        if (!whole.startsWith(initials))
            addForm(out, initials);
    });
}

} // namespace

Forms formsOf(QStringView text)
{
    Forms forms;
    forEachWord(codePoints(text), [&](const QByteArray &whole, const QByteArray &initials) {
        forms.whole += QLatin1StringView(whole);
        forms.initials += QLatin1StringView(initials);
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

} // namespace common::pinyin
