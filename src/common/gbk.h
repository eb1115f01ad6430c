#pragma once
// GBK text: byte lengths, cuts that never split a character, and strict encoding and decoding.

#include <QByteArray>
#include <QString>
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

// The text of GBK bytes, or nothing when the bytes are not valid GBK.
std::optional<QString> decode(const QByteArray &bytes);

} // namespace common::gbk
