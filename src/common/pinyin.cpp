#include "common/pinyin.h"

#include <QChar>
#include <QHash>
#include <QStringView>

#include <memory>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace common::pinyin {

namespace {

// ICU's transliterator of this thread and the readings it gave. A transliteration costs tens of
// microseconds even for a short text, and making the transliterator a good part of a second, so
// each character is transliterated once per thread and its reading kept: a text's forms then cost
// a lookup per character. The transliterator is not shared: ICU's are not safe on several threads.
class Readings {
public:
    // The reading of a character other than an ASCII letter or digit, lowercase ASCII letters and
    // digits only; empty when it has none (a blank, punctuation, a script ICU leaves as it is).
    const QByteArray &of(char32_t c)
    {
        auto it = m_readings.constFind(c);
        if (it == m_readings.constEnd())
            it = m_readings.insert(c, transliterated(c));
        return it.value();
    }

private:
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
        return reading;
    }

    bool m_opened = false;
    std::unique_ptr<icu::Transliterator> m_transliterator;
    QHash<char32_t, QByteArray> m_readings;
};

Readings &readings()
{
    thread_local Readings perThread;
    return perThread;
}

bool isAsciiLetterOrDigit(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char asciiLower(char32_t c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
}

// Goes through the words of a text: `word(whole, initials)` for each run of letters and digits.
// A Chinese character gives its syllable to the whole form and the syllable's first letter to
// the initials; an ASCII letter or digit, or another letter ICU spells in ASCII ("é", "Ａ"), is
// kept in both.
template <typename Word>
void forEachWord(QStringView text, const Word &word)
{
    QByteArray whole, initials;
    auto end = [&] {
        if (!whole.isEmpty())
            word(whole, initials);
        whole.resize(0);
        initials.resize(0);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        if (isAsciiLetterOrDigit(c)) {
            whole += asciiLower(c);
            initials += asciiLower(c);
            continue;
        }
        if (c < 0x80 || !QChar::isLetterOrNumber(c)) {
            end();
            continue;
        }
        const QByteArray &reading = readings().of(c);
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

} // namespace

Forms formsOf(QStringView text)
{
    Forms forms;
    forEachWord(text, [&](const QByteArray &whole, const QByteArray &initials) {
        forms.whole += QLatin1StringView(whole);
        forms.initials += QLatin1StringView(initials);
    });
    return forms;
}

QString searchForms(const QStringList &texts)
{
    QByteArray out;
    auto add = [&out](const QByteArray &form) {
        // Each form once: " form" followed by a blank or the end.
        qsizetype at = 0;
        while ((at = out.indexOf(form, at)) >= 0) {
            const qsizetype after = at + form.size();
            if (out.at(at - 1) == ' ' && (after == out.size() || out.at(after) == ' '))
                return;
            at = after;
        }
        out += ' ';
        out += form;
    };
    for (const QString &text : texts)
        forEachWord(text, [&](const QByteArray &whole, const QByteArray &initials) {
            add(whole);
            // Initials that begin the whole form ("l" of "li") are found by its prefixes.
            if (!whole.startsWith(initials))
                add(initials);
        });
    return QString::fromLatin1(out);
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
