/*
 * Makes text copied from or searched in a PDF match what was printed, by rewriting the ToUnicode
 * maps while the file is being written. DrawnText records the painted texts and rebuilds from them
 * which glyph numbers stand for characters beyond U+FFFF. PdfTextDevice passes the writer's bytes
 * on, holds back a map until it is complete, replaces radicals by ideographs and adds the recorded
 * characters. Since a rewritten map may change length, the device notes how far later bytes move
 * and corrects the cross-reference table in finish(), which must follow the writer's last byte.
 */
#include "reports/pdftext.h"

#include "reports/page.h"
#include "reports/report.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextLayout>
#include <algorithm>
#include <cstring>

namespace reports {

namespace {

// The CJK Radicals Supplement and the Kangxi Radicals; the unassigned code points between the two
// blocks are left out.
bool isRadical(uint c) { return (c >= 0x2E80 && c <= 0x2EF3) || (c >= 0x2F00 && c <= 0x2FD5); }

// Returns 0, the missing glyph, when the font lacks the character, so callers can test the result
// as a condition.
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

// Finds the radicals that a report font draws with the same glyph as an ideograph: where U+2F00
// and U+4E00 share one glyph, the map holds 2F00 -> 4E00. It is built once, on first use, over the
// faces the layouts' families resolve to; the fonts must be installed first or qtFont could
// resolve to other faces.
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
                // Several families or weights may resolve to one face, which needs a single scan.
                if (!raw.isValid() || seen.contains(raw.familyName() + raw.styleName()))
                    continue;
                seen.insert(raw.familyName() + raw.styleName());
                // The ideograph a glyph stands for: the unified ideographs before extension A,
                // both before the compatibility ideographs.
                QHash<quint32, char16_t> ideographOf;
                // A glyph keeps the first ideograph that reaches it, so the order of the three
                // scans below decides which one wins.
                const auto scan = [&](char16_t from, char16_t to) {
                    for (uint c = from; c <= to; ++c)
                        if (const quint32 g = glyphOf(raw, char16_t(c)); g && !ideographOf.contains(g))
                            ideographOf.insert(g, char16_t(c));
                };
                scan(0x4E00, 0x9FFF);
                scan(0x3400, 0x4DBF);
                scan(0xF900, 0xFAFF);
                for (uint c = 0x2E80; c <= 0x2FD5; ++c) {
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

namespace {

// One entry of a bfrange block: the glyph numbers `first`..`last` and the code points they name
// (a run of consecutive code points, or a list); false for a line that is no such entry.
bool parseRange(const QByteArray &line, uint *first, uint *last, QList<uint> *codes)
{
    static const QRegularExpression entry(QStringLiteral(R"(^<([0-9A-Fa-f]{4})> <([0-9A-Fa-f]{4})> (\[[^\]]*\]|<[0-9A-Fa-f]+>)\s*$)"));
    static const QRegularExpression code(QStringLiteral(R"(<([0-9A-Fa-f]{4})>)"));
    const auto m = entry.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return false;
    *first = m.captured(1).toUInt(nullptr, 16);
    *last = m.captured(2).toUInt(nullptr, 16);
    const QString target = m.captured(3);
    codes->clear();
    if (target.startsWith(QLatin1Char('['))) {
        for (auto it = code.globalMatch(target); it.hasNext();)
            *codes << it.next().captured(1).toUInt(nullptr, 16);
        return true;
    }
    // A run's target must be one four-digit code, six characters with its brackets; a surrogate
    // pair is turned down. "<0001> <0003> <4E00>" yields 4E00, 4E01 and 4E02.
    if (*last < *first || target.size() != 6)
        return false;
    const uint start = target.mid(1, target.size() - 2).toUInt(nullptr, 16);
    for (uint g = *first; g <= *last; ++g)
        *codes << start + (g - *first);
    return true;
}

// Calls `visit` with every line of the map's bfrange blocks.
template <typename Visit>
void forEachRangeLine(QList<QByteArray> &lines, Visit visit)
{
    bool inRanges = false;
    for (QByteArray &line : lines) {
        // The opening line starts with its entry count, as in "100 beginbfrange", hence the test
        // at its end. Lines are passed by reference so that a visitor can rewrite them in place.
        if (line.endsWith("beginbfrange"))
            inRanges = true;
        else if (line.startsWith("endbfrange"))
            inRanges = false;
        else if (inRanges)
            visit(line);
    }
}

} // namespace

// With 2F00 -> 4E00 as the sole mapping, "<0005> <0006> <2F00>" becomes "<0005> <0006> [<4E00>
// <2F01> ]". Radicals without a mapping stay, and a map with nothing to replace is returned byte
// for byte, so its length and the offsets after it hold.
QByteArray ideographsInCMap(const QByteArray &cmap, const QHash<char16_t, char16_t> &map)
{
    const auto mapped = [&map](uint c) { return isRadical(c) ? uint(map.value(char16_t(c), char16_t(c))) : c; };
    QList<QByteArray> lines = cmap.split('\n');
    bool changed = false;
    forEachRangeLine(lines, [&](QByteArray &line) {
        uint first = 0, last = 0;
        QList<uint> codes;
        if (!parseRange(line, &first, &last, &codes))
            return;
        bool radical = false;
        for (uint c : codes)
            radical = radical || mapped(c) != c;
        if (!radical)
            return;
        // A run of consecutive code points becomes a list once one of them is replaced.
        QByteArray rewritten = '<' + hex4(first) + "> <" + hex4(last) + "> [";
        for (uint c : codes)
            rewritten += '<' + hex4(mapped(c)) + "> ";
        rewritten += ']';
        line = rewritten;
        changed = true;
    });
    return changed ? lines.join('\n') : cmap;
}

// Glyph number to code point. A list and its range may differ in length; the shorter one ends the
// entry.
QHash<uint, uint> entriesOfCMap(const QByteArray &cmap)
{
    QHash<uint, uint> entries;
    QList<QByteArray> lines = cmap.split('\n');
    forEachRangeLine(lines, [&](QByteArray &line) {
        uint first = 0, last = 0;
        QList<uint> codes;
        if (parseRange(line, &first, &last, &codes))
            for (qsizetype i = 0; i < codes.size() && first + i <= last; ++i)
                entries.insert(first + uint(i), codes[i]);
    });
    return entries;
}

// Adds one single-glyph entry per character just before the closing "endcmap"; without that word
// the map is returned as it is. U+20000 for glyph 7 is written "<0007> <0007> <D840DC00>", and 250
// characters make blocks of 100, 100 and 50.
QByteArray withCharacters(const QByteArray &cmap, const QHash<uint, char32_t> &characters)
{
    const qsizetype end = cmap.lastIndexOf("endcmap");
    if (characters.isEmpty() || end < 0)
        return cmap;
    QList<uint> numbers = characters.keys();
    std::sort(numbers.begin(), numbers.end());
    // A map's block holds at most 100 entries; a character beyond U+FFFF is named by its UTF-16
    // pair, as the ToUnicode maps of the PDF reference do.
    QByteArray blocks;
    for (qsizetype at = 0; at < numbers.size(); at += 100) {
        const qsizetype count = std::min<qsizetype>(100, numbers.size() - at);
        blocks += QByteArray::number(count) + " beginbfrange\n";
        for (qsizetype i = at; i < at + count; ++i) {
            const char32_t c = characters.value(numbers[i]);
            const QString utf16 = QString::fromUcs4(&c, 1);
            QByteArray target;
            for (QChar unit : utf16)
                target += hex4(unit.unicode());
            blocks += '<' + hex4(numbers[i]) + "> <" + hex4(numbers[i]) + "> <" + target + ">\n";
        }
        blocks += "endbfrange\n";
    }
    return cmap.left(end) + blocks + cmap.mid(end);
}

// --- what the painter drew -----------------------------------------------------------------------

namespace {

// The PostScript name of a font (its name table's entry 6), as the PDF writer names the font:
// spaces become underscores.
QByteArray postscriptName(const QRawFont &font)
{
    // The table is big-endian: the record count at byte 2, the start of the strings at byte 4,
    // then records of 12 bytes from byte 6. Reads past its end give 0, so a missing table yields
    // an empty name.
    const QByteArray table = font.fontTable("name");
    const auto u16 = [&table](qsizetype at) {
        return at + 2 <= table.size() ? uint(uchar(table[at])) << 8 | uchar(table[at + 1]) : 0u;
    };
    const uint count = u16(2);
    const qsizetype strings = u16(4);
    QByteArray mac;
    for (uint i = 0; i < count; ++i) {
        const qsizetype record = 6 + 12 * qsizetype(i);
        const uint platform = u16(record), nameId = u16(record + 6);
        const qsizetype length = u16(record + 8), offset = strings + u16(record + 10);
        if (nameId != 6 || offset + length > table.size())
            continue;
        // Platforms 3 and 0 store UTF-16, of which the low byte is enough for an ASCII PostScript
        // name. The first such name wins; a single-byte platform 1 name serves if there is none.
        if (platform == 3 || platform == 0) {
            QByteArray name;
            for (qsizetype at = offset; at + 1 < offset + length; at += 2)
                name += char(u16(at));
            return name.replace(' ', '_');
        }
        if (platform == 1 && mac.isEmpty())
            mac = table.mid(offset, length);
    }
    return mac.replace(' ', '_');
}

} // namespace

DrawnText::DrawnText() = default;
DrawnText::~DrawnText() = default;

// Texts go into one shared buffer and are kept as font index, start and length. Their order
// matters, because faces() numbers glyphs by first use. The last font is tried before the list is
// searched.
void DrawnText::add(const QFont &font, const QString &text)
{
    qsizetype index = m_fonts.isEmpty() || m_fonts.last() != font ? m_fonts.indexOf(font) : m_fonts.size() - 1;
    if (index < 0) {
        index = m_fonts.size();
        m_fonts.append(font);
    }
    m_texts.append({index, m_buffer.size(), text.size()});
    m_buffer += text;
    if (!m_beyondBmp)
        m_beyondBmp = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isHighSurrogate(); });
    // The numbering was built from the texts so far; dropping it makes the next faces() call
    // include this one.
    m_faces.reset();
}

// Lays the recorded texts out again and numbers each face's glyphs from 1 in order of first use,
// to match the writer's numbering of its embedded fonts. beyondBmp() checks that match before
// relying on it. Without a character beyond U+FFFF nothing is laid out and the result is empty.
const QHash<QByteArray, DrawnText::Face> &DrawnText::faces() const
{
    if (m_faces)
        return *m_faces;
    m_faces = std::make_unique<QHash<QByteArray, Face>>();
    if (!m_beyondBmp)
        return *m_faces;
    QHash<QString, QByteArray> names; // family and style -> PostScript name, read once
    QSet<std::pair<qsizetype, QString>> seen; // a text drawn again in its font adds no glyph
    for (const Text &drawn : m_texts) {
        const QString text = m_buffer.mid(drawn.at, drawn.size);
        if (seen.contains({drawn.font, text}))
            continue;
        seen.insert({drawn.font, text});
        QTextLayout layout(text, m_fonts[drawn.font]);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<uint> characters = text.toUcs4();
        for (const QGlyphRun &run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            const QString key = raw.familyName() + QLatin1Char('\n') + raw.styleName();
            auto name = names.find(key);
            if (name == names.end())
                name = names.insert(key, postscriptName(raw));
            Face &face = (*m_faces)[*name];
            if (face.glyphs.isEmpty()) {
                face.font = raw;
                // Number 0 is taken by the missing glyph, so the first glyph drawn becomes 1.
                face.glyphs.append(0);
                face.numbers.insert(0, 0);
            }
            const QList<quint32> glyphs = run.glyphIndexes();
            for (quint32 g : glyphs) {
                if (!face.numbers.contains(g)) {
                    face.numbers.insert(g, uint(face.glyphs.size()));
                    face.glyphs.append(g);
                }
            }
            // A text may be split over several fonts, so a character is credited to this face only
            // if the font turns its surrogate pair into one glyph and the run contains that glyph.
            for (uint c : characters) {
                if (c <= 0xFFFF)
                    continue;
                const QString utf16 = QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
                quint32 pair[2] = {0, 0};
                int count = 2;
                if (raw.glyphIndexesForChars(utf16.constData(), utf16.size(), pair, &count) && count == 1 && pair[0]
                    && glyphs.contains(pair[0]) && !face.characters.contains(pair[0]))
                    face.characters.insert(pair[0], char32_t(c));
            }
        }
    }
    return *m_faces;
}

// Returns the characters for glyph numbers that the writer's map, `named`, leaves out. First the
// entries it does have are compared with the rebuilt numbering: a single number whose glyph is not
// the one the font gives for its code point means the two numberings differ, and nothing is
// returned rather than wrong characters.
QHash<uint, char32_t> DrawnText::beyondBmp(const QByteArray &postscriptName, const QHash<uint, uint> &named) const
{
    const auto face = faces().constFind(postscriptName);
    if (face == faces().cend() || face->characters.isEmpty())
        return {};
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
        if (it.key() == 0)
            continue;
        const QChar c(char16_t(it.value()));
        quint32 glyph = 0;
        int count = 1;
        if (it.key() >= uint(face->glyphs.size()) || !face->font.glyphIndexesForChars(&c, 1, &glyph, &count)
            || glyph != face->glyphs[it.key()])
            return {};
    }
    QHash<uint, char32_t> result;
    for (uint number = 1; number < uint(face->glyphs.size()); ++number)
        if (!named.contains(number) && face->characters.contains(face->glyphs[number]))
            result.insert(number, face->characters.value(face->glyphs[number]));
    return result;
}

// --- the device ----------------------------------------------------------------------------------

namespace {
const QByteArray kStreamStart = "<< /Length ";
const QByteArray kCMapStart = "/CIDInit /ProcSet findresource begin";
// The leading newline keeps the "xref" inside "startxref" from matching.
const QByteArray kXref = "\nxref\n0 ";
// The dictionary and stream keyword take 22 bytes plus the length's digits, the map's opening
// words 36, so 64 leaves room for a length of six digits.
const qsizetype kLongestMarker = 64; // a Length dictionary and the start of its stream
} // namespace

PdfTextDevice::PdfTextDevice(QIODevice *target, const DrawnText *drawn) : m_target(target), m_drawn(drawn)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Reports the full size even while bytes are still held in m_pending; a refused write to the
// target shows as -1. Nothing is accepted after finish().
qint64 PdfTextDevice::writeData(const char *data, qint64 size)
{
    if (m_finished)
        return -1;
    m_pending.append(data, size);
    process(false);
    return m_failed ? -1 : size;
}

bool PdfTextDevice::finish()
{
    if (!m_finished) {
        process(true);
        m_finished = true;
    }
    return !m_failed;
}

// Output passes through here, so the first short write stops all later ones, and noteFontName sees
// the bytes in file order.
void PdfTextDevice::emitBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty() || m_failed)
        return;
    if (m_target->write(bytes) != bytes.size())
        m_failed = true;
    noteFontName(bytes);
}

void PdfTextDevice::noteFontName(const QByteArray &bytes)
{
    // The writer puts each ToUnicode map right after its font's CIDFont dictionary, which names
    // the font as "/BaseFont /PostScriptName".
    static const QByteArray marker = "/BaseFont /";
    m_nameScan += bytes;
    const qsizetype at = m_nameScan.lastIndexOf(marker);
    if (at >= 0) {
        const qsizetype start = at + marker.size();
        qsizetype end = start;
        const auto endsName = [](char c) { return std::isspace(static_cast<unsigned char>(c)) || std::strchr("/<>[]()", c); };
        while (end < m_nameScan.size() && !endsName(m_nameScan.at(end)))
            ++end;
        // A name that touches the end of the bytes may be incomplete, so it is kept for the next
        // call unless it has already reached 64 characters.
        if (end == m_nameScan.size() && end - start < kLongestMarker) {
            m_nameScan.remove(0, at); // the name may go on in the next bytes
            return;
        }
        m_fontName = m_nameScan.mid(start, end - start);
    }
    // Enough is kept to recognise a marker split between two calls.
    m_nameScan = m_nameScan.right(marker.size());
}

// Shifts are cumulative and in ascending order of input offset, so the last one at or before the
// offset applies. With +12 from 5000 and +20 from 9000, offset 4000 moves by 0, 7000 by 12 and
// 9000 by 20.
qint64 PdfTextDevice::shiftAt(qint64 inputOffset) const
{
    qint64 shift = 0;
    for (const auto &[from, by] : m_shifts)
        if (from <= inputOffset)
            shift = by;
    return shift;
}

// Works through m_pending as far as its contents can be judged; m_pendingAt is the offset its
// first byte had in the writer's output, so both must advance together. Returning early means
// waiting for more bytes, which `atEnd` rules out.
void PdfTextDevice::process(bool atEnd)
{
    static const QRegularExpression streamHead(QStringLiteral(R"(^<< /Length (\d+) >>\nstream\n)"));
    while (!m_inTail) {
        const qsizetype stream = m_pending.indexOf(kStreamStart);
        const qsizetype xref = m_pending.indexOf(kXref);
        if (xref >= 0 && (stream < 0 || xref < stream)) {
            // The cross-reference table and the trailer close the file: held to the end.
            emitBytes(m_pending.left(xref + 1));
            // The newline goes out with the body, so the tail starts at "xref" as fixedTail()
            // expects.
            m_pendingAt += xref + 1;
            m_pending.remove(0, xref + 1);
            m_inTail = true;
            break;
        }
        if (stream < 0) {
            // A marker may be split between two writes, so the last 64 bytes wait for the next
            // one.
            const qsizetype keep = atEnd ? 0 : std::min<qsizetype>(m_pending.size(), kLongestMarker);
            emitBytes(m_pending.left(m_pending.size() - keep));
            m_pendingAt += m_pending.size() - keep;
            m_pending.remove(0, m_pending.size() - keep);
            return;
        }
        if (stream > 0) {
            // These bytes must go out before the map is handled: they carry the font name that
            // beyondBmp() is asked for below.
            emitBytes(m_pending.left(stream));
            m_pendingAt += stream;
            m_pending.remove(0, stream);
        }
        if (m_pending.size() < kLongestMarker && !atEnd)
            return; // too little to tell a ToUnicode map from another stream
        const auto head = streamHead.match(QString::fromLatin1(m_pending.left(kLongestMarker)));
        const qsizetype headLength = head.hasMatch() ? head.capturedLength(0) : 0;
        if (!head.hasMatch() || m_pending.mid(headLength, kCMapStart.size()) != kCMapStart) {
            // Passing on just the marker moves the search beyond it; the rest of this stream
            // follows as ordinary bytes.
            emitBytes(m_pending.left(kStreamStart.size()));
            m_pendingAt += kStreamStart.size();
            m_pending.remove(0, kStreamStart.size());
            continue;
        }
        const qsizetype length = head.captured(1).toLongLong();
        if (m_pending.size() < headLength + length) {
            if (!atEnd)
                return;
            emitBytes(m_pending); // a cut file: passed on as it came
            m_pendingAt += m_pending.size();
            m_pending.clear();
            return;
        }
        const QByteArray original = m_pending.mid(headLength, length);
        QByteArray cmap = ideographsInCMap(original);
        // The entries come from the original map, since a replaced radical may have another glyph
        // in this particular font and would fail the comparison in beyondBmp().
        if (m_drawn)
            cmap = withCharacters(cmap, m_drawn->beyondBmp(m_fontName, entriesOfCMap(original)));
        const QByteArray rewritten = "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap;
        emitBytes(rewritten);
        const qint64 consumed = headLength + length;
        // The dictionary counts too: a map growing from 980 to 1012 bytes also gains a digit in
        // its length, so bytes from the end of the old map onwards move by 33.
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
    // An entry is a ten-digit offset, a space, a five-digit generation, a space and the type at
    // position 17. Free entries are skipped; the others are rewritten at the same width,
    // 0000007000 with a shift of 33 becoming 0000007033, so the table keeps its size.
    for (int i = 0; i < entries; ++i, at += 20) {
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
        // The table itself has moved by the shifts before it. This number may gain a digit, as no
        // recorded offset points behind it.
        const qint64 xrefAt = out.mid(numberAt, numberEnd - numberAt).toLongLong();
        out.replace(numberAt, numberEnd - numberAt, QByteArray::number(xrefAt + shiftAt(xrefAt)));
    }
    return out;
}

} // namespace reports
