#pragma once
// Pinyin forms of Chinese text, for finding listings by typed Latin letters: the whole pinyin
// without tones ("和平里" -> "hepingli") and the initials ("hpl"), in every reading a clerk may
// type. The readings come from the Rime luna-pinyin dictionary of characters and phrases (read
// once, when first needed): a phrase reads as the dictionary reads it (重庆 chongqing, 银行
// yinhang), and each character also by its own readings (重 zhong); a character the dictionary
// lacks reads as ICU's "Han-Latin; Latin-ASCII" transliteration reads it. Digits and Latin letters
// stay as they are, lowercased. Safe on any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace common::pinyin {

// The two forms of one text taken as one word, blanks and punctuation left out, each word in its
// best reading.
struct Forms {
    QString whole;    // "hepingli", "3haolouazuo" of "3号楼A座"
    QString initials; // "hpl", "3hlaz"
};
Forms formsOf(QStringView text);

// The forms the search looks up for several texts (a listing's free-text columns): every word of
// each text (the runs between blanks and punctuation) in each of its readings, best first, at most
// kReadings of them, each with its whole form and, unless they begin it, its initials, each form
// once, each preceded by one blank (" chongqing cq zhongqing zq 3haolou 3hl").
// Empty when the texts hold no letter or digit.
QString searchForms(const QStringList &texts);
// The same of texts in UTF-8, as ASCII bytes: for rows stored in bulk, without a QString per text.
QByteArray searchFormsUtf8(const QByteArrayView *texts, qsizetype count);

// The readings a word is stored with at most.
constexpr int kReadings = 8;

// What the stored forms were computed from: the dictionary's name and a digest of its contents,
// and the version of the rules above; "icu" and the version when the dictionary could not be read.
// Stored forms of another digest are those of another dictionary, to be computed again.
QString readingsDigest();

// The typed text as the stored forms are matched by it: lowercase, blanks and apostrophes dropped
// ("Xi'an" -> "xian"); empty when it is no pinyin: it holds something other than ASCII letters,
// digits, blanks and apostrophes, or no letter at all.
QString typedKey(QStringView typed);

// Typed Chinese as the stored, simplified texts hold it: traditional characters and phrases in
// their simplified form (和平裏 -> 和平里, 樓 -> 楼, 瀋陽 -> 沈阳) through OpenCC's t2s conversion.
// A character of the simplified set (GB 2312) stays as typed, even where OpenCC would take it for
// a traditional one (乾县 stays, 於 stays); other text is unchanged.
QString typedSimplified(QStringView typed);

} // namespace common::pinyin
