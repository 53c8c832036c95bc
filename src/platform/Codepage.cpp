/*
 * Converts between UTF-16 text and code page 932 with iconv, keeping one descriptor per direction
 * and thread. encode and decode return empty input as empty, fall back to Latin-1 when iconv has
 * no code page 932, and otherwise go through Converter::convert, whose callback supplies "?" or
 * U+FFFD for input iconv rejects and counts it. canHold is a full encode kept only for its count;
 * safePrefixLength walks lead bytes to avoid splitting a character.
 */
#include "platform/Codepage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// One iconv descriptor per direction and thread; opening one costs more than converting a line.
class Converter
{
public:
    Converter(const char* to, const char* from)
        : m_cd(iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts `in`, calling `onInvalid` for each input position iconv rejects; it returns how
    // many input bytes to skip and may append a replacement to the output.
    template <typename OnInvalid>
    QByteArray convert(const char* in, size_t inLeft, size_t outFactor, OnInvalid onInvalid)
    {
        QByteArray out;
        // First guess at the output size: 10 characters are 20 input bytes, times a factor of 2
        // plus 16, giving 56 bytes.
        out.resize(static_cast<qsizetype>(inLeft * outFactor + 16));
        char* inPtr = const_cast<char*>(in);
        char* outPtr = out.data();
        size_t outLeft = static_cast<size_t>(out.size());
        // Resets the descriptor's shift state so nothing from an earlier conversion carries over.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            const size_t r = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            // Any result other than -1 means all input was consumed.
            if (r != static_cast<size_t>(-1)) {
                break;
            }
            // Output full: the buffer is doubled plus 16 and the write pointer is rebuilt from its
            // offset, since resizing may move the data.
            if (errno == E2BIG) {
                const qsizetype used = outPtr - out.data();
                out.resize(out.size() * 2 + 16);
                outPtr = out.data() + used;
                outLeft = static_cast<size_t>(out.size() - used);
                continue;
            }
            // EILSEQ or EINVAL (a truncated sequence at the end): replace and step over it.
            QByteArray replacement;
            size_t skip = onInvalid(inPtr, inLeft, replacement);
            // The skip is clamped to at least 1 and at most what is left, so the loop always
            // advances and never passes the end.
            skip = std::min(std::max<size_t>(skip, 1), inLeft);
            inPtr += skip;
            inLeft -= skip;
            // Grows the buffer when the replacement would not fit in what remains.
            if (outLeft < static_cast<size_t>(replacement.size())) {
                const qsizetype used = outPtr - out.data();
                out.resize(out.size() * 2 + replacement.size() + 16);
                outPtr = out.data() + used;
                outLeft = static_cast<size_t>(out.size() - used);
            }
            std::copy(replacement.cbegin(), replacement.cend(), outPtr);
            outPtr += replacement.size();
            outLeft -= static_cast<size_t>(replacement.size());
        }
        // Trims the buffer to the bytes actually written.
        out.resize(outPtr - out.data());
        return out;
    }

private:
    iconv_t m_cd;
};

Converter& encoder()
{
    // thread_local because an iconv descriptor carries conversion state and cannot be shared
    // between threads.
    thread_local Converter c("CP932", "UTF-16LE");
    return c;
}

Converter& decoder()
{
    thread_local Converter c("UTF-16LE", "CP932");
    return c;
}

bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace Cp932 {

QByteArray encode(const QString& text, qsizetype* replaced)
{
    if (replaced != nullptr) {
        *replaced = 0;
    }
    if (text.isEmpty()) {
        return {};
    }
    Converter& c = encoder();
    if (!c.valid()) {
        // Without the converter, Qt's Latin-1 conversion writes "?" for anything above U+00FF, and
        // `replaced` stays 0.
        return text.toLatin1();
    }
    const auto* in = reinterpret_cast<const char*>(text.utf16());
    // Each UTF-16 code unit is two bytes of input.
    const size_t inBytes = static_cast<size_t>(text.size()) * 2;
    return c.convert(in, inBytes, 2, [replaced](const char* at, size_t left, QByteArray& replacement) -> size_t {
        replacement = "?";
        if (replaced != nullptr) {
            ++*replaced;
        }
        // A surrogate pair is one character: skip both halves.
        if (left >= 4) {
            // at[1] is the high byte of a little-endian code unit; 0xD8 to 0xDB there marks a high
            // surrogate.
            const auto hi = static_cast<unsigned char>(at[1]);
            if (hi >= 0xD8 && hi <= 0xDB) {
                return 4;
            }
        }
        return 2;
    });
}

QString decode(const QByteArray& bytes, qsizetype* undecodable)
{
    if (undecodable != nullptr) {
        *undecodable = 0;
    }
    if (bytes.isEmpty()) {
        return {};
    }
    // Bytes all below 0x80 skip iconv and are read as Latin-1.
    if (isAscii(bytes)) {
        return QString::fromLatin1(bytes);
    }
    Converter& c = decoder();
    if (!c.valid()) {
        return QString::fromLatin1(bytes);
    }
    const QByteArray utf16 = c.convert(bytes.constData(), static_cast<size_t>(bytes.size()), 2,
        [undecodable](const char* at, size_t left, QByteArray& replacement) -> size_t {
            replacement = QByteArray("\xFD\xFF", 2); // U+FFFD, little-endian
            if (undecodable != nullptr) {
                ++*undecodable;
            }
            const auto b = static_cast<unsigned char>(*at);
            // A rejected lead byte with a byte after it skips both, so the trail byte is not
            // decoded as a character of its own.
            return (isLeadByte(b) && left >= 2) ? 2 : 1;
        });
    // The output holds two bytes per code unit, so 8 bytes give 4 characters.
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

bool canHold(const QString& text)
{
    qsizetype replaced = 0;
    encode(text, &replaced);
    return replaced == 0;
}

qsizetype safePrefixLength(const QByteArray& bytes, qsizetype maxBytes)
{
    if (bytes.size() <= maxBytes) {
        return bytes.size();
    }
    qsizetype i = 0;
    while (i < maxBytes) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        // Example: 0x41 0x82 0xA0 with maxBytes 2: "A" takes i to 1; 0x82 is a lead byte of width
        // 2 and 1 + 2 exceeds 2, so the prefix is 1 byte.
        const qsizetype width = isLeadByte(b) ? 2 : 1;
        if (i + width > maxBytes) {
            break;
        }
        i += width;
    }
    return i;
}

} // namespace Cp932
