#pragma once

#include <QByteArray>
#include <QString>

// Conversion between Qt's UTF-16 text and code page 932, the encoding of every state file the
// program keeps, so files written by an existing Japanese installation read back unchanged.
namespace Cp932 {

// Characters code page 932 cannot hold become "?", as the system's own conversion does;
// `replaced`, when given, counts them.
QByteArray encode(const QString& text, qsizetype* replaced = nullptr);

// Bytes that are not valid code page 932 become U+FFFD; everything else decodes exactly.
// `undecodable`, when given, counts the replaced sequences.
QString decode(const QByteArray& bytes, qsizetype* undecodable = nullptr);

// True when every character of `text` has a code page 932 form.
bool canHold(const QString& text);

// Length in bytes of the longest prefix of `bytes` that fits in `maxBytes` without cutting a
// double-byte character in half.
qsizetype safePrefixLength(const QByteArray& bytes, qsizetype maxBytes);

// True for a byte that opens a double-byte character.
constexpr bool isLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

} // namespace Cp932
