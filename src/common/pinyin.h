#pragma once
// Pinyin forms of Chinese text, for finding listings by typed Latin letters: the whole pinyin
// without tones ("和平里" -> "hepingli") and the initials ("hpl"). The readings are ICU's
// "Han-Latin; Latin-ASCII" transliteration, one character at a time (a polyphonic character reads
// as ICU reads it alone); digits and Latin letters stay as they are, lowercased. Safe on any
// thread: the threads share one transliterator and the readings of the characters met.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace common::pinyin {

// The two forms of one text taken as one word, blanks and punctuation left out.
struct Forms {
    QString whole;    // "hepingli", "3haolouazuo" of "3号楼A座"
    QString initials; // "hpl", "3hlaz"
};
Forms formsOf(QStringView text);

// The forms the search looks up for several texts (a listing's free-text columns): every word of
// each text (the runs between blanks and punctuation) with its whole form and, unless they begin
// it, its initials, each form once, each preceded by one blank (" hepingli hpl 3haolou 3hl").
// Empty when the texts hold no letter or digit.
QString searchForms(const QStringList &texts);
// The same of texts in UTF-8, as ASCII bytes: for rows stored in bulk, without a QString per text.
QByteArray searchFormsUtf8(const QByteArrayView *texts, qsizetype count);

// The typed text as the stored forms are matched by it: lowercase, blanks and apostrophes dropped
// ("Xi'an" -> "xian"); empty when it is no pinyin: it holds something other than ASCII letters,
// digits, blanks and apostrophes, or no letter at all.
QString typedKey(QStringView typed);

} // namespace common::pinyin
