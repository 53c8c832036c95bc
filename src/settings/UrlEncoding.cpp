/*
 * Each UTF-16 unit of the input is classified in turn: safe characters are copied, a blank becomes
 * "+", and anything else is turned into a code point and handed to appendUtf8. appendUtf8 splits
 * the code point into its UTF-8 bytes, and appendEscape writes each byte as a "%XX" triple.
 */
#include "settings/UrlEncoding.h"

namespace {

bool isSafe(char16_t c)
{
    // The '@'..'Z' range takes in '@' together with the upper-case letters.
    return (c >= u'0' && c <= u'9') || (c >= u'@' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'*' || c == u'-'
        || c == u'.' || c == u'_';
}

void appendEscape(QString& out, unsigned byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += QLatin1Char('%');
    out += QLatin1Char(digits[(byte >> 4) & 0xF]);
    out += QLatin1Char(digits[byte & 0xF]);
}

// The lead byte carries the length marker and each continuation byte carries six bits. For
// example, U+00E9 gives 0xC0+(0xE9>>6)=0xC3 and 0x80+(0xE9&0x3F)=0xA9, which is "%C3%A9".
void appendUtf8(QString& out, char32_t c)
{
    if (c < 0x80) {
        appendEscape(out, c);
    } else if (c < 0x800) {
        appendEscape(out, 0xC0 + (c >> 6));
        appendEscape(out, 0x80 + (c & 0x3F));
    } else if (c < 0x10000) {
        appendEscape(out, 0xE0 + (c >> 12));
        appendEscape(out, 0x80 + ((c >> 6) & 0x3F));
        appendEscape(out, 0x80 + (c & 0x3F));
    } else {
        appendEscape(out, 0xF0 + (c >> 18));
        appendEscape(out, 0x80 + ((c >> 12) & 0x3F));
        appendEscape(out, 0x80 + ((c >> 6) & 0x3F));
        appendEscape(out, 0x80 + (c & 0x3F));
    }
}

} // namespace

QString UrlEncodeUtf8(const QString& text)
{
    QString out;
    // The reserve is only a starting size: one unit can need up to nine output characters, so the
    // string may still grow.
    out.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u' ') {
            out += QLatin1Char('+');
        } else if (isSafe(c)) {
            out += QChar(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size()
                   && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            // Skips the low surrogate, which the pair has already consumed.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}
