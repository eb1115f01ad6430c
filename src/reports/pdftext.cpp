/*
 * Rewrites the ToUnicode maps in a PDF while it is being written, so that radicals become
 * ideographs, and then corrects the file's byte offsets. PdfTextDevice collects input in
 * m_pending; process() passes on what it can decide about, sends each map through ideographsInCMap
 * and records in m_shifts how far later bytes have moved. From the cross-reference table on,
 * everything is held until finish(), when fixedTail() adds those shifts to the offsets. Offsets in
 * m_pendingAt and m_shifts count input bytes, as the PDF writer's own table does.
 */
#include "reports/pdftext.h"

#include "reports/page.h"
#include "reports/report.h"

#include <QRawFont>
#include <QRegularExpression>
#include <QSet>

namespace reports {

namespace {

bool isRadical(uint c) { return (c >= 0x2E80 && c <= 0x2EF3) || (c >= 0x2F00 && c <= 0x2FD5); }

// Gives 0, the glyph number of a missing character, when the lookup fails too, so callers need
// only test for zero.
quint32 glyphOf(const QRawFont &font, char16_t c)
{
    const QChar ch(c);
    quint32 glyph = 0;
    int count = 1;
    if (!font.glyphIndexesForChars(&ch, 1, &glyph, &count) || count != 1)
        return 0;
    return glyph;
}

QByteArray hex4(uint value) { return QByteArray::number(value, 16).toUpper().rightJustified(4, '0'); }

} // namespace

// Built on the first call and then kept. For each distinct face it notes which ideograph owns a
// glyph, then looks up the radicals' glyphs there: if U+2F00 and U+4E00 share one glyph, the
// result maps 2F00 to 4E00.
const QHash<char16_t, char16_t> &radicalIdeographs()
{
    static const QHash<char16_t, char16_t> map = [] {
        QHash<char16_t, char16_t> result;
        installReportFonts();
        QSet<QString> seen;
        for (const QString &family : {QStringLiteral("宋体"), QStringLiteral("黑体"), QStringLiteral("Arial")}) {
            for (bool bold : {false, true}) {
                QFont font = qtFont(FontSpec{family, 10, bold});
                font.setPixelSize(100);
                const QRawFont raw = QRawFont::fromFont(font);
                // Different families or weights may resolve to the same installed face, which
                // needs scanning only once.
                if (!raw.isValid() || seen.contains(raw.familyName() + raw.styleName()))
                    continue;
                seen.insert(raw.familyName() + raw.styleName());
                // The ideograph a glyph stands for: the unified ideographs before extension A,
                // both before the compatibility ideographs.
                QHash<quint32, char16_t> ideographOf;
                // The first code point to reach a glyph keeps it, so the order of the calls below
                // sets the preference.
                const auto scan = [&](char16_t from, char16_t to) {
                    for (uint c = from; c <= to; ++c)
                        if (const quint32 g = glyphOf(raw, char16_t(c)); g && !ideographOf.contains(g))
                            ideographOf.insert(g, char16_t(c));
                };
                scan(0x4E00, 0x9FFF);
                scan(0x3400, 0x4DBF);
                scan(0xF900, 0xFAFF);
                for (uint c = 0x2E80; c <= 0x2FD5; ++c) {
                    // A radical settled by an earlier face keeps its ideograph; later faces only
                    // fill gaps.
                    if (!isRadical(c) || result.contains(char16_t(c)))
                        continue;
                    if (const quint32 g = glyphOf(raw, char16_t(c)); g && ideographOf.contains(g))
                        result.insert(char16_t(c), ideographOf.value(g));
                }
            }
        }
        return result;
    }();
    return map;
}

// Works line by line, and only between beginbfrange and endbfrange. With 2F00 mapped to 4E00 and
// 2F01 to 4E28, the entry "<0003> <0004> <2F00>" becomes "<0003> <0004> [<4E00> <4E28> ]".
QByteArray ideographsInCMap(const QByteArray &cmap, const QHash<char16_t, char16_t> &map)
{
    static const QRegularExpression entry(QStringLiteral(R"(^<([0-9A-Fa-f]{4})> <([0-9A-Fa-f]{4})> (\[[^\]]*\]|<[0-9A-Fa-f]+>)\s*$)"));
    static const QRegularExpression code(QStringLiteral(R"(<([0-9A-Fa-f]{4})>)"));
    // A radical without a known ideograph stays as it is.
    const auto mapped = [&map](uint c) { return isRadical(c) ? uint(map.value(char16_t(c), char16_t(c))) : c; };
    QList<QByteArray> lines = cmap.split('\n');
    bool changed = false;
    bool inRanges = false;
    for (QByteArray &line : lines) {
        // The count of entries stands before the keyword, so only the line's end is compared.
        if (line.endsWith("beginbfrange")) {
            inRanges = true;
            continue;
        }
        if (line.startsWith("endbfrange")) {
            inRanges = false;
            continue;
        }
        if (!inRanges)
            continue;
        const auto m = entry.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        const uint first = m.captured(1).toUInt(nullptr, 16);
        const uint last = m.captured(2).toUInt(nullptr, 16);
        const QString target = m.captured(3);
        QList<uint> codes;
        if (target.startsWith(QLatin1Char('['))) {
            for (auto it = code.globalMatch(target); it.hasNext();)
                codes << it.next().captured(1).toUInt(nullptr, 16);
        } else {
            const uint start = target.mid(1, target.size() - 2).toUInt(nullptr, 16);
            // Six characters are one four-digit code in its brackets. A longer target is not a
            // single 16-bit code point, so its entry is left alone, as is a range that runs
            // backwards.
            if (last < first || target.size() != 6)
                continue;
            for (uint g = first; g <= last; ++g)
                codes << start + (g - first);
        }
        bool radical = false;
        for (uint c : codes)
            radical = radical || mapped(c) != c;
        if (!radical)
            continue;
        // A run of consecutive code points becomes a list once one of them is replaced.
        QByteArray rewritten = '<' + hex4(first) + "> <" + hex4(last) + "> [";
        for (uint c : codes)
            rewritten += '<' + hex4(mapped(c)) + "> ";
        rewritten += ']';
        line = rewritten;
        changed = true;
    }
    return changed ? lines.join('\n') : cmap;
}

// --- the device ----------------------------------------------------------------------------------

namespace {
const QByteArray kStreamStart = "<< /Length ";
const QByteArray kCMapStart = "/CIDInit /ProcSet findresource begin";
const QByteArray kXref = "\nxref\n0 ";
// The fixed parts take 11, 11 and 36 bytes, 58 in all, which leaves six for the digits of the
// length.
const qsizetype kLongestMarker = 64; // a Length dictionary and the start of its stream
} // namespace

PdfTextDevice::PdfTextDevice(QIODevice *target) : m_target(target)
{
    // Unbuffered, so each write reaches writeData at once.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Reports the full size as taken even while bytes wait in m_pending. A failure of the target may
// therefore show only on a later write or in finish().
qint64 PdfTextDevice::writeData(const char *data, qint64 size)
{
    if (m_finished)
        return -1;
    m_pending.append(data, size);
    process(false);
    return m_failed ? -1 : size;
}

// A second call writes nothing and gives the same answer.
bool PdfTextDevice::finish()
{
    if (!m_finished) {
        process(true);
        m_finished = true;
    }
    return !m_failed;
}

// A short write counts as a failure, and after the first failure nothing more is sent to the
// target.
void PdfTextDevice::emitBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty() || m_failed)
        return;
    if (m_target->write(bytes) != bytes.size())
        m_failed = true;
}

// Entries are in ascending order and hold running totals, so the last one at or before the offset
// counts. With (1000, 6) and (5000, 10), offset 800 moves by 0, 3000 by 6 and 5000 by 10.
qint64 PdfTextDevice::shiftAt(qint64 inputOffset) const
{
    qint64 shift = 0;
    for (const auto &[from, by] : m_shifts)
        if (from <= inputOffset)
            shift = by;
    return shift;
}

// Each pass takes bytes off the front of m_pending and advances m_pendingAt by the same number;
// the two must stay in step or the recorded shifts would point at the wrong place. Once m_inTail
// is set, input only gathers until the end.
void PdfTextDevice::process(bool atEnd)
{
    static const QRegularExpression streamHead(QStringLiteral(R"(^<< /Length (\d+) >>\nstream\n)"));
    while (!m_inTail) {
        const qsizetype stream = m_pending.indexOf(kStreamStart);
        const qsizetype xref = m_pending.indexOf(kXref);
        if (xref >= 0 && (stream < 0 || xref < stream)) {
            // The cross-reference table and the trailer close the file: held to the end.
            emitBytes(m_pending.left(xref + 1));
            // The newline goes out with the body, so what remains starts with "xref", as
            // fixedTail() expects.
            m_pendingAt += xref + 1;
            m_pending.remove(0, xref + 1);
            m_inTail = true;
            break;
        }
        if (stream < 0) {
            // A marker may be split between two writes, so the last bytes wait for the next one
            // unless this is the end.
            const qsizetype keep = atEnd ? 0 : std::min<qsizetype>(m_pending.size(), kLongestMarker);
            emitBytes(m_pending.left(m_pending.size() - keep));
            m_pendingAt += m_pending.size() - keep;
            m_pending.remove(0, m_pending.size() - keep);
            return;
        }
        if (stream > 0) {
            emitBytes(m_pending.left(stream));
            m_pendingAt += stream;
            m_pending.remove(0, stream);
        }
        if (m_pending.size() < kLongestMarker && !atEnd)
            return; // too little to tell a ToUnicode map from another stream
        const auto head = streamHead.match(QString::fromLatin1(m_pending.left(kLongestMarker)));
        const qsizetype headLength = head.hasMatch() ? head.capturedLength(0) : 0;
        if (!head.hasMatch() || m_pending.mid(headLength, kCMapStart.size()) != kCMapStart) {
            // Some other stream: only the marker is passed on, and the search resumes right behind
            // it.
            emitBytes(m_pending.left(kStreamStart.size()));
            m_pendingAt += kStreamStart.size();
            m_pending.remove(0, kStreamStart.size());
            continue;
        }
        const qsizetype length = head.captured(1).toLongLong();
        // The whole map is needed first, because its new length is written ahead of it.
        if (m_pending.size() < headLength + length) {
            if (!atEnd)
                return;
            emitBytes(m_pending); // a cut file: passed on as it came
            m_pendingAt += m_pending.size();
            m_pending.clear();
            return;
        }
        const QByteArray cmap = ideographsInCMap(m_pending.mid(headLength, length));
        const QByteArray rewritten = "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap;
        emitBytes(rewritten);
        const qint64 consumed = headLength + length;
        // The difference includes the digits of the length: a map growing from 990 to 1010 bytes
        // moves what follows by 21. The shift starts behind the map, so the object that contains
        // it keeps its own offset.
        if (rewritten.size() != consumed) {
            m_shift += rewritten.size() - consumed;
            m_shifts.append({m_pendingAt + consumed, m_shift});
        }
        m_pendingAt += consumed;
        m_pending.remove(0, consumed);
    }
    if (atEnd) {
        emitBytes(m_shift == 0 ? m_pending : fixedTail(m_pending));
        m_pendingAt += m_pending.size();
        m_pending.clear();
    }
}

// Changes numbers in place. Entry offsets keep their ten digits, so the table's layout stays the
// same; a tail that does not begin as expected is returned untouched.
QByteArray PdfTextDevice::fixedTail(const QByteArray &tail) const
{
    // "xref\n0 N\n" then N entries of twenty bytes, "trailer ... startxref\nOFFSET".
    QByteArray out = tail;
    const qsizetype countStart = 7;
    const qsizetype countEnd = out.indexOf('\n', countStart);
    if (!out.startsWith("xref\n0 ") || countEnd < 0)
        return tail;
    const int entries = out.mid(countStart, countEnd - countStart).trimmed().toInt();
    qsizetype at = countEnd + 1;
    for (int i = 0; i < entries; ++i, at += 20) {
        // In an entry such as "0000000015 00000 n" the letter is at index 17. Entries not marked n
        // hold no object's offset and are skipped.
        if (at + 20 > out.size() || out.at(at + 17) != 'n')
            continue;
        const qint64 offset = out.mid(at, 10).toLongLong();
        out.replace(at, 10, QByteArray::number(offset + shiftAt(offset)).rightJustified(10, '0'));
    }
    const qsizetype start = out.indexOf("startxref\n", at);
    if (start >= 0) {
        const qsizetype numberAt = start + 10;
        qsizetype numberEnd = numberAt;
        while (numberEnd < out.size() && std::isdigit(static_cast<unsigned char>(out.at(numberEnd))))
            ++numberEnd;
        const qint64 xrefAt = out.mid(numberAt, numberEnd - numberAt).toLongLong();
        // The table itself lies behind the rewritten maps, so its own position moves too. This
        // number has no fixed width and may gain a digit.
        out.replace(numberAt, numberEnd - numberAt, QByteArray::number(xrefAt + shiftAt(xrefAt)));
    }
    return out;
}

} // namespace reports
