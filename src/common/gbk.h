#pragma once
// GBK text: byte lengths, cuts that never split a character, and strict encoding and decoding.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace common::gbk {

// True when every character of the text has a GBK encoding.
bool canEncode(const QString &text);

// Length of the text in GBK bytes (a Chinese character counts two). Characters that GBK cannot
// encode count as one byte each, as the encoder's substitute would.
int byteLength(const QString &text);

// Length of the text in GBK bytes, or -1 when a character cannot be encoded: one pass for both.
int encodedLength(const QString &text);

// The longest leading part of the text that fits in maxBytes GBK bytes; a character that would be
// split by the cut is dropped whole.
QString cut(const QString &text, int maxBytes);

// The GBK bytes of the text, or nothing when a character cannot be encoded.
std::optional<QByteArray> encode(const QString &text);

// The same written at `out`, which has room for two bytes a character: the end of what was
// written, or nullptr when a character cannot be encoded (what was written then is of no use).
char *encodeTo(QStringView text, char *out);
// The GBK bytes of UTF-8 text written at `out`, which has room for as many bytes as the text has:
// the end, or nullptr when a character cannot be encoded or the bytes are not plain UTF-8 of the
// BMP (malformed, overlong, a surrogate, a byte order mark). Such text is for the caller to take
// the long way, through QString.
char *encodeUtf8To(QByteArrayView utf8, char *out);

// The text of GBK bytes, or nothing when the bytes are not valid GBK.
std::optional<QString> decode(const QByteArray &bytes);

// The quick way for text read in bulk: the UTF-8 of GBK bytes appended to `out`, and in
// `*gbkBytes` the length that encode() gives the text back. It knows each character that decode()
// gives for its bytes alone and that GBK encodes again; for any other byte it returns false, and
// `out` holds part of the text: such bytes are for decode() to read or refuse.
bool appendUtf8(QByteArrayView bytes, QByteArray &out, int *gbkBytes);

} // namespace common::gbk
