#pragma once
// The text a PDF gives back when it is copied or searched. Qt's PDF writer names each glyph by
// the lowest code point the font maps to it, and the Noto CJK faces give a Kangxi radical
// (U+2F00..U+2FD5) or a supplementary radical (U+2E80..U+2EF3) the same glyph as its ideograph:
// 一 would copy as ⼀, 里 as ⾥. The writer's output passes through this device, which puts the
// ideograph back in every ToUnicode map and moves the cross-reference table by what changed.

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QPair>

namespace reports {

// Radical code point -> the ideograph that shares its glyph in the report fonts.
const QHash<char16_t, char16_t> &radicalIdeographs();

// Rewrites one ToUnicode CMap (the stream's text); unchanged when it names no radical.
QByteArray ideographsInCMap(const QByteArray &cmap, const QHash<char16_t, char16_t> &map = radicalIdeographs());

class PdfTextDevice : public QIODevice {
public:
    // Writes to `target`, which must be open for writing and outlive this device.
    explicit PdfTextDevice(QIODevice *target);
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
    qint64 shiftAt(qint64 inputOffset) const;
    QByteArray fixedTail(const QByteArray &tail) const;

    QIODevice *m_target;
    QByteArray m_pending;      // input not yet passed on
    qint64 m_pendingAt = 0;    // input offset of m_pending's first byte
    qint64 m_shift = 0;        // output bytes minus input bytes so far
    QList<QPair<qint64, qint64>> m_shifts; // from this input offset on, objects moved by
    bool m_inTail = false;     // m_pending starts with the cross-reference table
    bool m_failed = false;
    bool m_finished = false;
};

} // namespace reports
