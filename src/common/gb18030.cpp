#include "common/gb18030.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace common::gb18030 {

namespace {

// Qt's "GB18030" converter (ICU 72) implements the 2005 edition. GB18030-2022 moved 18 characters
// from four-byte codes to two-byte codes that 2005 gave to private-use code points, and those
// code points to the four-byte codes: 2022's bytes of each are 2005's bytes of the other.
constexpr std::array<std::pair<char16_t, char16_t>, 18> kMoved = {{
    {0x9FB4, 0xE81E}, {0x9FB5, 0xE826}, {0x9FB6, 0xE82B}, {0x9FB7, 0xE82C}, {0x9FB8, 0xE832}, {0x9FB9, 0xE843},
    {0x9FBA, 0xE854}, {0x9FBB, 0xE864}, {0xFE10, 0xE78D}, {0xFE12, 0xE78E}, {0xFE11, 0xE78F}, {0xFE13, 0xE790},
    {0xFE14, 0xE791}, {0xFE15, 0xE792}, {0xFE16, 0xE793}, {0xFE17, 0xE794}, {0xFE18, 0xE795}, {0xFE19, 0xE796},
}};

char16_t as2005(char16_t u)
{
    for (const auto &[moved, other] : kMoved) {
        if (u == moved)
            return other;
        if (u == other)
            return moved;
    }
    return u;
}

// Four-byte codes: lead 0x81-0xFE, 0x30-0x39, 0x81-0xFE, 0x30-0x39, numbered in that order. The
// BMP's characters beyond the two-byte region take the first numbers in a table of their own;
// the characters beyond the BMP take consecutive numbers from U+10000 on.
constexpr int kBmpFourByteCodes = 39420;           // 81 30 81 30 .. 84 31 A4 39
constexpr int kFirstSupplementaryCode = 189000;    // 90 30 81 30, U+10000
constexpr char32_t kEuro = 0x20AC;

inline int fourByteNumber(const unsigned char *p)
{
    return ((p[0] - 0x81) * 10 + (p[1] - 0x30)) * 1260 + (p[2] - 0x81) * 10 + (p[3] - 0x30);
}

// The ICU converters' error flag cannot be trusted across calls (it survives resetState() and is
// lost when a converter is replaced), so the codes are read once into tables.
struct Tables {
    // Encoding, for every BMP character: its byte length (0 for a surrogate) and its code: GBK's
    // own bytes where GBK has the character, GB18030-2022's otherwise; the bytes of one or two
    // (the last byte lowest), the number of a code of four.
    std::array<std::uint8_t, 0x10000> lengths{};
    std::array<std::uint16_t, 0x10000> codes{};
    // Decoding, GB18030-2022: the character of each two-byte code, (lead - 0x81) * 256 + trail,
    // and of each four-byte code of the BMP, by its number; 0 where there is none.
    std::vector<char16_t> pairs = std::vector<char16_t>(0x7E * 0x100);
    std::vector<char16_t> fourBytes = std::vector<char16_t>(kBmpFourByteCodes);
    // The same two-byte codes for text read in bulk: the character's UTF-8 and its encoded length.
    struct Utf8 {
        char bytes[3] = {};
        std::uint8_t size = 0; // 0 where the code names no character
        std::uint8_t encodedSize = 0;
    };
    std::vector<Utf8> pairsUtf8 = std::vector<Utf8>(0x7E * 0x100);
};

const Tables &tables()
{
    static const Tables table = [] {
        Tables t;
        for (int u = 0; u < 0x80; ++u) {
            t.lengths[size_t(u)] = 1;
            t.codes[size_t(u)] = std::uint16_t(u);
        }
        // GBK, one character at a time, as its encoder substitutes '?' for a character it lacks.
        // The lone byte 0xFF (a private-use character) is no GBK text any reader takes: that
        // character gets its GB18030 code like the others GBK lacks.
        QStringEncoder gbk("GBK", QStringConverter::Flag::Stateless);
        for (int u = 0x80; u < 0x10000; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            const QChar c(static_cast<char16_t>(u));
            const QByteArray b = gbk.encode(QStringView(&c, 1));
            if (b.isEmpty() || b.size() > 2 || b == "?" || b == "\xFF")
                continue;
            t.lengths[size_t(u)] = std::uint8_t(b.size());
            t.codes[size_t(u)] = b.size() == 1 ? std::uint16_t(std::uint8_t(b[0]))
                                               : std::uint16_t(std::uint8_t(b[0]) << 8 | std::uint8_t(b[1]));
        }
        // GB18030 has every character: the whole BMP in one call, read back code by code (a
        // second byte 0x30-0x39 makes a code of four bytes).
        QString all;
        all.reserve(0x10000);
        for (int u = 0x80; u < 0x10000; ++u)
            if (u < 0xD800 || u > 0xDFFF)
                all += QChar(as2005(char16_t(u)));
        QStringEncoder gb("GB18030", QStringConverter::Flag::Stateless);
        if (!gb.isValid())
            qFatal("Qt has no GB18030 converter (Qt built without ICU)");
        const QByteArray bytes = gb.encode(all);
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
        const auto *end = p + bytes.size();
        for (int u = 0x80; u < 0x10000; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            if (end - p < 2 || p[0] < 0x81 || p[0] == 0xFF)
                qFatal("GB18030 converter gave no code for U+%04X", u);
            int length = 2;
            std::uint16_t code = std::uint16_t(p[0] << 8 | p[1]);
            if (p[1] >= 0x30 && p[1] <= 0x39) {
                const int number = end - p >= 4 ? fourByteNumber(p) : kBmpFourByteCodes;
                if (number < 0 || number >= kBmpFourByteCodes)
                    qFatal("GB18030 converter gave no code for U+%04X", u);
                length = 4;
                code = std::uint16_t(number);
                t.fourBytes[size_t(number)] = char16_t(u);
            } else {
                t.pairs[size_t((p[0] - 0x81) * 0x100 + p[1])] = char16_t(u);
            }
            p += length;
            if (t.lengths[size_t(u)] == 0) {
                t.lengths[size_t(u)] = std::uint8_t(length);
                t.codes[size_t(u)] = code;
            }
        }
        if (p != end)
            qFatal("GB18030 converter gave more codes than characters");
        for (size_t k = 0; k < t.pairs.size(); ++k)
            if (const char16_t u = t.pairs[k]) {
                const QByteArray utf8 = QString(QChar(u)).toUtf8();
                Tables::Utf8 &c = t.pairsUtf8[k];
                std::copy(utf8.begin(), utf8.end(), c.bytes);
                c.size = std::uint8_t(utf8.size());
                c.encodedSize = t.lengths[u];
            }
        return t;
    }();
    return table;
}

inline char *putFourBytes(int number, char *out)
{
    out[0] = char(0x81 + number / 12600);
    out[1] = char(0x30 + number / 1260 % 10);
    out[2] = char(0x81 + number / 10 % 126);
    out[3] = char(0x30 + number % 10);
    return out + 4;
}

// Puts the bytes of a character at `out`; the end, or nullptr for a surrogate.
inline char *put(const Tables &t, char32_t u, char *out)
{
    if (u >= 0x10000)
        return putFourBytes(kFirstSupplementaryCode + int(u - 0x10000), out);
    const std::uint16_t code = t.codes[u];
    switch (t.lengths[u]) {
    case 1: *out++ = char(code); return out;
    case 2:
        *out++ = char(code >> 8);
        *out++ = char(code & 0xFF);
        return out;
    case 4: return putFourBytes(code, out);
    default: return nullptr;
    }
}

// The byte length of the character at text[i], which moves past it; 0 for a lone surrogate.
inline int lengthAt(const Tables &t, QStringView text, qsizetype &i)
{
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate()) {
        ++i;
        return 4;
    }
    return t.lengths[c.unicode()];
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// The character of the bytes at p: its code point and the number of bytes it takes, or 0 bytes
// when they are no character (a byte that starts none, a code cut short or that names none).
struct Decoded {
    char32_t u;
    int size;
};

inline Decoded decodeAt(const Tables &t, const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = p[0];
    if (b < 0x80)
        return {b, 1};
    if (b == 0x80)
        return {kEuro, 1};
    if (b == 0xFF || end - p < 2)
        return {0, 0};
    const unsigned char second = p[1];
    if (second >= 0x30 && second <= 0x39) {
        if (end - p < 4 || p[2] < 0x81 || p[2] == 0xFF || p[3] < 0x30 || p[3] > 0x39)
            return {0, 0};
        const int number = fourByteNumber(p);
        if (number < kBmpFourByteCodes) {
            const char16_t u = t.fourBytes[size_t(number)];
            return {u, u ? 4 : 0};
        }
        if (number >= kFirstSupplementaryCode && number < kFirstSupplementaryCode + 0x100000)
            return {char32_t(0x10000 + number - kFirstSupplementaryCode), 4};
        return {0, 0};
    }
    if (second < 0x40 || second == 0x7F || second == 0xFF)
        return {0, 0};
    const char16_t u = t.pairs[size_t((b - 0x81) * 0x100 + second)];
    return {u, u ? 2 : 0};
}

} // namespace

bool canEncode(const QString &text)
{
    return encodedLength(text) >= 0;
}

int encodedLength(const QString &text)
{
    if (isAscii(text))
        return int(text.size());
    const Tables &t = tables();
    int n = 0;
    for (qsizetype i = 0; i < text.size();) {
        const int bytes = lengthAt(t, text, i);
        if (bytes == 0)
            return -1;
        n += bytes;
    }
    return n;
}

int byteLength(const QString &text)
{
    if (isAscii(text))
        return int(text.size());
    const Tables &t = tables();
    int n = 0;
    for (qsizetype i = 0; i < text.size();)
        n += std::max(1, lengthAt(t, text, i));
    return n;
}

QString cut(const QString &text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    if (byteLength(text) <= maxBytes)
        return text;
    const Tables &t = tables();
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype next = i;
        const int bytes = std::max(1, lengthAt(t, text, next));
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        i = next;
    }
    return text.left(i);
}

std::optional<QByteArray> encode(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    QByteArray bytes(4 * text.size(), Qt::Uninitialized);
    const char *end = encodeTo(text, bytes.data());
    if (!end)
        return std::nullopt;
    bytes.truncate(end - bytes.constData());
    return bytes;
}

char *encodeTo(QStringView text, char *out)
{
    const Tables &t = tables();
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            u = QChar::surrogateToUcs4(char16_t(u), text[++i].unicode());
        if (!(out = put(t, u, out)))
            return nullptr;
    }
    return out;
}

char *encodeUtf8To(QByteArrayView utf8, char *out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    const Tables *t = nullptr;
    auto continued = [&](int k) { return (p[k] & 0xC0) == 0x80; };
    while (p != end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            *out++ = char(b);
            ++p;
            continue;
        }
        if (!t)
            t = &tables();
        // Only the plain forms: two bytes from 0xC2, three and four bytes without overlong
        // forms, surrogates, the byte order mark or code points beyond U+10FFFF.
        char32_t u;
        if (b >= 0xC2 && b <= 0xDF) {
            if (end - p < 2 || !continued(1))
                return nullptr;
            u = char32_t((b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (end - p < 3 || !continued(1) || !continued(2))
                return nullptr;
            u = char32_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) || u == 0xFEFF)
                return nullptr;
            p += 3;
            if (t->lengths[u] == 2) { // the common case: a character of GBK
                *out++ = char(t->codes[u] >> 8);
                *out++ = char(t->codes[u] & 0xFF);
                continue;
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (end - p < 4 || !continued(1) || !continued(2) || !continued(3))
                return nullptr;
            u = char32_t((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
            if (u < 0x10000 || u > 0x10FFFF)
                return nullptr;
            p += 4;
        } else {
            return nullptr;
        }
        if (!(out = put(*t, u, out)))
            return nullptr;
    }
    return out;
}

std::optional<QString> decode(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    const auto *ascii = p;
    while (ascii != end && *ascii < 0x80)
        ++ascii;
    if (ascii == end)
        return QString::fromLatin1(bytes);
    const Tables &t = tables();
    // A character takes at least as many bytes as UTF-16 units.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const auto *q = reinterpret_cast<const unsigned char *>(bytes.constData()); q != ascii; ++q)
        *out++ = *q;
    p = ascii;
    while (p != end) {
        const Decoded d = decodeAt(t, p, end);
        if (d.size == 0)
            return std::nullopt;
        if (d.u >= 0x10000) {
            *out++ = QChar::highSurrogate(d.u);
            *out++ = QChar::lowSurrogate(d.u);
        } else {
            *out++ = char16_t(d.u);
        }
        p += d.size;
    }
    text.truncate(out - reinterpret_cast<const char16_t *>(text.constData()));
    return text;
}

bool appendUtf8(QByteArrayView bytes, QByteArray &out, int *encodedBytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    const Tables *t = nullptr;
    int length = 0;
    while (p != end) {
        if (*p < 0x80) {
            const auto *q = p;
            while (q != end && *q < 0x80)
                ++q;
            out.append(reinterpret_cast<const char *>(p), q - p);
            length += int(q - p);
            p = q;
            continue;
        }
        if (!t)
            t = &tables();
        if (end - p >= 2 && p[1] >= 0x40 && *p != 0x80 && *p != 0xFF) { // the common case: two bytes
            const Tables::Utf8 &c = t->pairsUtf8[size_t((*p - 0x81) * 0x100 + p[1])];
            if (c.size == 0)
                return false;
            out.append(c.bytes, c.size);
            length += c.encodedSize;
            p += 2;
            continue;
        }
        const Decoded d = decodeAt(*t, p, end);
        if (d.size == 0)
            return false;
        p += d.size;
        const char32_t u = d.u;
        char utf8[4];
        int n;
        if (u < 0x800) {
            utf8[0] = char(0xC0 | u >> 6);
            utf8[1] = char(0x80 | (u & 0x3F));
            n = 2;
        } else if (u < 0x10000) {
            utf8[0] = char(0xE0 | u >> 12);
            utf8[1] = char(0x80 | (u >> 6 & 0x3F));
            utf8[2] = char(0x80 | (u & 0x3F));
            n = 3;
        } else {
            utf8[0] = char(0xF0 | u >> 18);
            utf8[1] = char(0x80 | (u >> 12 & 0x3F));
            utf8[2] = char(0x80 | (u >> 6 & 0x3F));
            utf8[3] = char(0x80 | (u & 0x3F));
            n = 4;
        }
        out.append(utf8, n);
        length += u < 0x10000 ? t->lengths[u] : 4;
    }
    *encodedBytes = length;
    return true;
}

} // namespace common::gb18030
