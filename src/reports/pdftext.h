#pragma once
// The text a PDF gives back when it is copied or searched. Qt's PDF writer names each glyph by
// the lowest code point below U+10000 that the font maps to it, in a ToUnicode map per font file.
// Two faults follow. The Noto CJK faces give a Kangxi radical (U+2F00..U+2FD5) or a supplementary
// radical (U+2E80..U+2EF3) the same glyph as its ideograph: 一 would copy as ⼀, 里 as ⾥. And a
// glyph only a character beyond U+FFFF maps to (𠀀, most ideographs of extensions B to H) gets no
// name at all and copies as nothing. The writer's output passes through this device, which puts
// the ideograph back in every map, names those glyphs from what the painter drew (DrawnText), and
// moves the cross-reference table by what changed.

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QRawFont>
#include <QString>
#include <memory>

namespace reports {

// Radical code point -> the ideograph that shares its glyph in the report fonts.
const QHash<char16_t, char16_t> &radicalIdeographs();

// Rewrites one ToUnicode CMap (the stream's text); unchanged when it names no radical.
QByteArray ideographsInCMap(const QByteArray &cmap, const QHash<char16_t, char16_t> &map = radicalIdeographs());

// A ToUnicode map's entries: glyph number -> the code point the writer names it by.
QHash<uint, uint> entriesOfCMap(const QByteArray &cmap);

// Adds an entry for each glyph number of `characters` (number -> code point) to the map.
QByteArray withCharacters(const QByteArray &cmap, const QHash<uint, char32_t> &characters);

// The texts the painter drew on one PDF, in order. The writer numbers the glyphs of each font file
// from 1 (0 is the missing glyph) in the order they are first drawn; laying the same texts out
// in the same fonts gives each number its glyph, and so the character it was drawn for.
class DrawnText {
public:
    DrawnText();
    ~DrawnText();
    void add(const QFont &font, const QString &text);
    // The characters beyond U+FFFF by glyph number in the font the PDF names `postscriptName`,
    // none when that font drew none. `named` are the writer's own entries for the font: when one
    // of them disagrees with the numbering found here (a writer that numbers otherwise), none.
    QHash<uint, char32_t> beyondBmp(const QByteArray &postscriptName, const QHash<uint, uint> &named) const;

private:
    struct Face {
        QRawFont font;
        QList<quint32> glyphs;              // by glyph number
        QHash<quint32, uint> numbers;       // glyph -> its number
        QHash<quint32, char32_t> characters; // glyph -> the character beyond U+FFFF drawn with it
    };
    const QHash<QByteArray, Face> &faces() const;

    // The texts one after the other in one buffer, each with its font: a long document's texts
    // kept in little more than their characters.
    struct Text {
        qsizetype font;
        qsizetype at;
        qsizetype size;
    };
    QList<QFont> m_fonts;
    QString m_buffer;
    QList<Text> m_texts;
    bool m_beyondBmp = false; // some text holds a character beyond U+FFFF
    mutable std::unique_ptr<QHash<QByteArray, Face>> m_faces;
};

class PdfTextDevice : public QIODevice {
public:
    // Writes to `target`, which must be open for writing and outlive this device, as must `drawn`
    // (what the painter draws on the PDF; none: characters beyond U+FFFF stay unnamed).
    explicit PdfTextDevice(QIODevice *target, const DrawnText *drawn = nullptr);
    // Writes what is held back (the cross-reference table and trailer). False when a write to
    // the target failed at any point.
    bool finish();
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    void process(bool atEnd);
    void emitBytes(const QByteArray &bytes);
    void noteFontName(const QByteArray &bytes);
    qint64 shiftAt(qint64 inputOffset) const;
    QByteArray fixedTail(const QByteArray &tail) const;

    QIODevice *m_target;
    const DrawnText *m_drawn;
    QByteArray m_fontName;     // the font the last /BaseFont passed on names: the next map's
    QByteArray m_nameScan;     // the end of what was passed on, where a /BaseFont may be cut
    QByteArray m_pending;      // input not yet passed on
    qint64 m_pendingAt = 0;    // input offset of m_pending's first byte
    qint64 m_shift = 0;        // output bytes minus input bytes so far
    QList<QPair<qint64, qint64>> m_shifts; // from this input offset on, objects moved by
    bool m_inTail = false;     // m_pending starts with the cross-reference table
    bool m_failed = false;
    bool m_finished = false;
};

} // namespace reports
