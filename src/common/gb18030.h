#pragma once
// GB18030 text (GB18030-2022, the national character set): byte lengths, cuts that never split a
// character, and strict encoding and decoding.
//
// GB18030 is a superset of GBK that encodes every Unicode character: one byte for ASCII, two bytes
// for the characters of GBK's region, four bytes for all others (rare ideographs of Extension A
// and beyond, characters outside the BMP). Files of other offices are GBK, so the encoder keeps
// GBK's bytes wherever GBK has the character (a text of GBK characters is written exactly as GBK
// would, the euro sign as the single byte 0x80) and writes GB18030 for the rest; the decoder reads
// GB18030, and the single byte 0x80 as the euro sign, as GBK files hold it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace common::gb18030 {

// True when every character of the text has an encoding: false only for a lone surrogate, which
// is no character.
bool canEncode(const QString &text);

// Length of the text in bytes: a GBK character counts two, a character beyond GBK four. A lone
// surrogate counts one byte, as the encoder's substitute would.
int byteLength(const QString &text);

// Length of the text in bytes, or -1 when a lone surrogate cannot be encoded: one pass for both.
int encodedLength(const QString &text);

// The longest leading part of the text that fits in maxBytes bytes; a character that would be
// split by the cut is dropped whole.
QString cut(const QString &text, int maxBytes);

// The bytes of the text, or nothing when it holds a lone surrogate.
std::optional<QByteArray> encode(const QString &text);

// The same written at `out`, which has room for four bytes a UTF-16 unit: the end of what was
// written, or nullptr when a lone surrogate cannot be encoded (what was written then is of no use).
char *encodeTo(QStringView text, char *out);
// The bytes of UTF-8 text written at `out`, which has room for twice as many bytes as the UTF-8
// has: the end, or nullptr when the bytes are not plain UTF-8 (malformed, overlong, a surrogate,
// a byte order mark). Such text is for the caller to take the long way, through QString.
char *encodeUtf8To(QByteArrayView utf8, char *out);

// The text of the bytes, or nothing when they are not valid GB18030 (a byte 0x80 alone reads as
// the euro sign).
std::optional<QString> decode(const QByteArray &bytes);

// The quick way for text read in bulk: the UTF-8 of the bytes appended to `out`, and in
// `*encodedBytes` the length that encode() gives the text back. It gives exactly what decode()
// gives; for bytes that are not valid it returns false, and `out` holds part of the text: such
// bytes are for decode() to refuse.
bool appendUtf8(QByteArrayView bytes, QByteArray &out, int *encodedBytes);

} // namespace common::gb18030
