#include "common/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <cstring>
#include <vector>
#include <cstdint>
#include <mutex>

namespace common::gbk {

namespace {

// The ICU converters' error flag cannot be trusted across calls (it survives resetState() and is
// lost when a converter is replaced), so which characters GBK holds is read once into a table:
// the GBK byte length of every BMP character, 0 where GBK has none, and beside it the bytes
// themselves (a second byte in the low half). Characters outside the BMP are never in GBK.
struct Tables {
    std::array<std::uint8_t, 0x10000> lengths{};
    std::array<std::uint16_t, 0x10000> codes{};
};

const Tables &tables()
{
    static Tables t;
    static std::once_flag once;
    std::call_once(once, [] {
        QStringEncoder enc("GBK", QStringConverter::Flag::Stateless);
        for (int u = 0; u < 0x10000; ++u) {
            if (u < 0x80) {
                t.lengths[u] = 1;
                t.codes[u] = std::uint16_t(u);
                continue;
            }
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            const QChar c(static_cast<char16_t>(u));
            const QByteArray b = enc.encode(QStringView(&c, 1));
            if (b.isEmpty() || b.size() > 2 || b == "?")
                continue; // not in GBK: the encoder substituted '?'
            t.lengths[u] = std::uint8_t(b.size());
            t.codes[u] = b.size() == 1 ? std::uint16_t(std::uint8_t(b[0]))
                                       : std::uint16_t(std::uint8_t(b[0]) << 8 | std::uint8_t(b[1]));
        }
    });
    return t;
}

const std::array<std::uint8_t, 0x10000> &lengths()
{
    return tables().lengths;
}

// Puts the GBK bytes of a BMP character at `out`; the end, or nullptr when GBK has none.
inline char *put(const Tables &t, char16_t u, char *out)
{
    switch (t.lengths[u]) {
    case 1: *out++ = char(t.codes[u]); return out;
    case 2:
        *out++ = char(t.codes[u] >> 8);
        *out++ = char(t.codes[u] & 0xFF);
        return out;
    default: return nullptr;
    }
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Byte structure of GBK: one byte below 0x80 (and 0x80 itself, the euro sign), or a lead byte
// 0x81-0xFE followed by a trail byte 0x40-0x7E or 0x80-0xFE.
bool wellFormed(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b <= 0x80)
            continue;
        if (b == 0xFF || i + 1 >= n)
            return false;
        const unsigned char t = p[++i];
        if (t < 0x40 || t == 0x7F || t == 0xFF)
            return false;
    }
    return true;
}

} // namespace

bool canEncode(const QString &text)
{
    if (isAscii(text))
        return true;
    const auto &len = lengths();
    for (QChar c : text)
        if (len[c.unicode()] == 0)
            return false;
    return true;
}

int encodedLength(const QString &text)
{
    if (isAscii(text))
        return int(text.size());
    const auto &len = lengths();
    int n = 0;
    for (QChar c : text) {
        const int bytes = len[c.unicode()];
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
    const auto &len = lengths();
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // one character, one substitute byte
        n += len[c.unicode()] ? len[c.unicode()] : 1;
    }
    return n;
}

QString cut(const QString &text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    if (byteLength(text) <= maxBytes)
        return text;
    const auto &len = lengths();
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int bytes = len[c.unicode()] ? len[c.unicode()] : 1;
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

std::optional<QByteArray> encode(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    if (!canEncode(text))
        return std::nullopt;
    thread_local QStringEncoder enc("GBK", QStringConverter::Flag::Stateless);
    return QByteArray(enc.encode(text));
}

char *encodeTo(QStringView text, char *out)
{
    const Tables &t = tables();
    for (QChar c : text)
        if (!(out = put(t, c.unicode(), out)))
            return nullptr;
    return out;
}

char *encodeUtf8To(QByteArrayView utf8, char *out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    const Tables *t = nullptr;
    while (p != end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            *out++ = char(b);
            ++p;
            continue;
        }
        if (!t)
            t = &tables();
        // Only the plain forms: two bytes from 0xC2, three bytes without overlong forms and
        // surrogates. Four bytes name a character beyond the BMP, which GBK never holds.
        char16_t u;
        if (b >= 0xC2 && b <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80)
                return nullptr;
            u = char16_t((b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                return nullptr;
            u = char16_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) || u == 0xFEFF)
                return nullptr;
            p += 3;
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
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return QString::fromLatin1(bytes);
    if (!wellFormed(bytes))
        return std::nullopt;
    thread_local QStringDecoder dec("GBK", QStringConverter::Flag::Stateless);
    QString text = dec.decode(bytes);
    if (text.contains(QChar::ReplacementCharacter) || (text.contains(QChar(0x1A)) && !bytes.contains(char(0x1A))))
        return std::nullopt; // a well-formed pair that names no character
    return text;
}

namespace {

// For each GBK character: its UTF-8 bytes and the length the GBK encoder gives it back; none
// (utf8Size 0) for bytes that do not decode on their own to one character of the BMP that GBK
// encodes again, which leave the line to the decoder itself.
struct GbkChar {
    char utf8[3] = {};
    quint8 utf8Size = 0;
    quint8 gbkSize = 0;
};

struct GbkTable {
    std::array<GbkChar, 256> single;
    std::vector<GbkChar> pairs = std::vector<GbkChar>(0x7E * 0x100); // (lead - 0x81) * 256 + trail
};

GbkChar charOf(const QByteArray &bytes)
{
    GbkChar c;
    const std::optional<QString> text = decode(bytes);
    if (!text || text->size() != 1)
        return c;
    const QChar u = text->at(0);
    if (u.isSurrogate() || u == QChar::ReplacementCharacter || u == QChar(0x1A))
        return c;
    const int gbk = encodedLength(*text);
    if (gbk <= 0)
        return c;
    const QByteArray utf8 = text->toUtf8();
    std::memcpy(c.utf8, utf8.constData(), size_t(utf8.size()));
    c.utf8Size = quint8(utf8.size());
    c.gbkSize = quint8(gbk);
    return c;
}

const GbkTable &gbkTable()
{
    static const GbkTable table = [] {
        GbkTable t;
        for (int b = 0; b < 0x100; ++b)
            t.single[size_t(b)] = charOf(QByteArray(1, char(b)));
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail)
                if (trail != 0x7F) {
                    const char pair[2] = {char(lead), char(trail)};
                    t.pairs[size_t((lead - 0x81) * 0x100 + trail)] = charOf(QByteArray(pair, 2));
                }
        return t;
    }();
    return table;
}

} // namespace

bool appendUtf8(QByteArrayView bytes, QByteArray &out, int *gbkBytes)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    const GbkTable &t = gbkTable();
    int gbk = 0;
    while (p != end) {
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            const char *q = p;
            while (q != end && static_cast<unsigned char>(*q) < 0x80)
                ++q;
            out.append(p, q - p);
            gbk += int(q - p);
            p = q;
            continue;
        }
        const GbkChar *c = nullptr;
        if (b >= 0x81 && b <= 0xFE && end - p >= 2) {
            const unsigned char trail = static_cast<unsigned char>(p[1]);
            c = &t.pairs[size_t((b - 0x81) * 0x100 + trail)];
            p += 2;
        } else {
            c = &t.single[b];
            p += 1;
        }
        if (c->utf8Size == 0)
            return false;
        out.append(c->utf8, c->utf8Size);
        gbk += c->gbkSize;
    }
    *gbkBytes = gbk;
    return true;
}

} // namespace common::gbk
