/*
 * Turns a password into digit text and back through code page 932. EncryptText writes each single
 * byte, or each lead-plus-trail byte pair, as a signed 16-bit decimal after one digit that gives
 * its length. DecryptText walks that text one length digit at a time, reading each code with
 * parseCode and mapping it back with characterFor; any unreadable piece empties the whole result.
 */
#include "settings/PasswordScrambling.h"

#include "platform/Codepage.h"

#include <cstdint>
#include <optional>

namespace {

// A decimal integer as the stored form writes it: an optional "-" and digits, within 16 bits.
std::optional<int> parseCode(QStringView text)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text.front() == QLatin1Char('-');
    if (negative) {
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        // Stops once the magnitude passes 32768 so a long digit run cannot overflow; 32768 itself
        // passes because "-32768" is valid, and the range test below rejects a positive "32768".
        if (value > 32768) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value < INT16_MIN || value > INT16_MAX) {
        return std::nullopt;
    }
    return value;
}

// The character a code stands for: a byte for 0 to 255, else the double-byte character whose
// lead byte is the high byte. Codes that cannot come from a code page 932 character are damage.
std::optional<QString> characterFor(int code)
{
    if (code >= 0 && code <= 255) {
        return Cp932::decode(QByteArray(1, static_cast<char>(code)));
    }
    // A negative code gets its unsigned bit pattern back here, e.g. -32096 becomes 0x82A0, whose
    // high byte 0x82 is then tested as a lead byte.
    const auto bits = static_cast<std::uint16_t>(code);
    const auto lead = static_cast<unsigned char>(bits >> 8);
    if (!Cp932::isLeadByte(lead)) {
        return std::nullopt;
    }
    const char bytes[2] = { static_cast<char>(lead), static_cast<char>(bits & 0xFF) };
    return Cp932::decode(QByteArray(bytes, 2));
}

} // namespace

QString EncryptText(const QString& text)
{
    const QByteArray bytes = Cp932::encode(text);
    QString out;
    out.reserve(bytes.size() * 4);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        int code = b;
        if (Cp932::isLeadByte(b) && i + 1 < bytes.size()) {
            const auto trail = static_cast<unsigned char>(bytes.at(++i));
            // The pair is read as int16, so a lead byte of 0x80 or more gives a negative code:
            // 0x82,0xA0 become -32096, written "6-32096"; a lone 'A' (65) is written "265".
            code = static_cast<std::int16_t>(static_cast<std::uint16_t>((b << 8) | trail));
        }
        const QString decimal = QString::number(code);
        out += QString::number(decimal.size());
        out += decimal;
    }
    return out;
}

QString DecryptText(const QString& text)
{
    QString out;
    QStringView rest(text);
    do {
        if (rest.isEmpty()) {
            return {};
        }
        const char16_t lengthDigit = rest.front().unicode();
        if (lengthDigit < u'0' || lengthDigit > u'9') {
            return {};
        }
        rest = rest.mid(1);
        // A length longer than the text left is cut to what remains; a length of 0 takes an empty
        // piece, which parseCode rejects.
        const qsizetype length = std::min<qsizetype>(lengthDigit - u'0', rest.size());
        const std::optional<int> code = parseCode(rest.left(length));
        rest = rest.mid(length);
        if (!code) {
            return {};
        }
        const std::optional<QString> character = characterFor(*code);
        if (!character) {
            return {};
        }
        out += *character;
    } while (!rest.isEmpty());
    return out;
}
