#include "core/VbConvert.h"

#include "platform/RuntimeError.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Only the ASCII space and the ideographic space count as blanks here; a tab is kept by trim.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QChar(0x3000);
}

// Full-width ASCII forms (U+FF01..U+FF5E) and the ideographic space folded to ASCII.
QString foldWidth(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // Example: full-width "1" (U+FF11) becomes 0xFF11 - 0xFF01 + 0x21 = 0x31, the ASCII "1".
        if (u >= 0xFF01 && u <= 0xFF5E) {
            c = QChar(static_cast<char16_t>(u - 0xFF01 + 0x21));
        } else if (u == 0x3000) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

std::optional<double> parseNumber(const QString& text)
{
    const QString s = foldWidth(text).trimmed();
    if (s.isEmpty()) {
        return std::nullopt;
    }
    // Hexadecimal and octal literals: &H1F, &O17.
    if (s.size() > 2 && s.at(0) == QLatin1Char('&')) {
        const QChar kind = s.at(1).toUpper();
        const int base = kind == QLatin1Char('H') ? 16 : (kind == QLatin1Char('O') ? 8 : 0);
        if (base != 0) {
            bool ok = false;
            const qlonglong v = s.mid(2).toLongLong(&ok, base);
            if (ok && v >= 0 && v <= 0xFFFFFFFFLL) {
                // 16-bit and 32-bit literals are signed, as the platform reads them.
                if (s.size() - 2 <= 4 && base == 16 && v > 0x7FFF) {
                    return static_cast<double>(static_cast<std::int16_t>(v));
                }
                if (v > 0x7FFFFFFFLL) {
                    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
                }
                return static_cast<double>(v);
            }
            return std::nullopt;
        }
    }
    // [sign] digits [. digits] [E [sign] digits], with thousands separators in the integer part.
    qsizetype i = 0;
    QString normal;
    if (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')) {
        normal += s.at(i++);
    }
    bool digits = false;
    // A comma counts only after the first digit and is dropped: "1,000" reads as 1000, while ",5"
    // has no digits and fails.
    while (i < s.size() && (s.at(i).isDigit() || (digits && s.at(i) == QLatin1Char(',')))) {
        if (s.at(i) != QLatin1Char(',')) {
            normal += s.at(i);
            digits = true;
        }
        ++i;
    }
    // Digits may stand on either side of the point alone: ".5" and "5." both parse.
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        normal += s.at(i++);
        while (i < s.size() && s.at(i).isDigit()) {
            normal += s.at(i++);
            digits = true;
        }
    }
    if (!digits) {
        return std::nullopt;
    }
    if (i < s.size() && (s.at(i) == QLatin1Char('E') || s.at(i) == QLatin1Char('e'))) {
        normal += QLatin1Char('e');
        ++i;
        if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-'))) {
            normal += s.at(i++);
        }
        bool expDigits = false;
        while (i < s.size() && s.at(i).isDigit()) {
            normal += s.at(i++);
            expDigits = true;
        }
        // An exponent mark needs digits after it: "1E" and "1E+" fail.
        if (!expDigits) {
            return std::nullopt;
        }
    }
    // Anything left over rejects the whole text: "12abc" is no number.
    if (i != s.size()) {
        return std::nullopt;
    }
    // isDigit() accepts other scripts' digits; keep to ASCII ones.
    for (const QChar c : normal) {
        if (c.unicode() > 0x7F) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double v = normal.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

template <typename Int>
Int toInteger(double value)
{
    // For example, 2.5 gives 2, 3.5 gives 4, and 32767.5 gives 32768, which then overflows
    // std::int16_t.
    const double rounded = std::nearbyint(value); // the default rounding mode is half to even
    if (!std::isfinite(rounded) || rounded < static_cast<double>(std::numeric_limits<Int>::min())
        || rounded > static_cast<double>(std::numeric_limits<Int>::max())) {
        throw RuntimeError(ErrNo::Overflow);
    }
    return static_cast<Int>(rounded);
}

} // namespace

namespace Vb {

QString trim(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isBlank(text.at(b))) {
        ++b;
    }
    while (e > b && isBlank(text.at(e - 1))) {
        --e;
    }
    return text.mid(b, e - b);
}

bool isNumeric(const QString& text)
{
    return parseNumber(text).has_value();
}

double toDouble(const QString& text)
{
    const auto v = parseNumber(text);
    if (!v) {
        throw RuntimeError(ErrNo::TypeMismatch);
    }
    return *v;
}

std::int16_t toInt16(double value)
{
    return toInteger<std::int16_t>(value);
}

std::int32_t toInt32(double value)
{
    return toInteger<std::int32_t>(value);
}

std::int16_t toInt16(const QString& text)
{
    return toInt16(toDouble(text));
}

std::int32_t toInt32(const QString& text)
{
    return toInt32(toDouble(text));
}

float toSingle(const QString& text)
{
    const double v = toDouble(text);
    // A value that fits a double but not a float, such as "1E39", raises error 6 instead of
    // becoming infinity.
    if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
        throw RuntimeError(ErrNo::Overflow);
    }
    return static_cast<float>(v);
}

QString singleToText(float value)
{
    // Seven significant digits, no trailing zeros, an exponent only for very large or small
    // numbers: how the platform prints a single.
    QString text = QString::number(static_cast<double>(value), 'G', 7);
    // Examples: 6510 stays "6510"; 12345678 becomes "1.234568E+07". The loop below keeps at least
    // two exponent digits and drops any further leading zeros.
    if (text.contains(QLatin1Char('E'))) {
        // "1E+07" rather than "1E+07" with padded exponent digits.
        const qsizetype e = text.indexOf(QLatin1Char('E'));
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        const QChar sign = exponent.at(0);
        QString digits = exponent.mid(1);
        while (digits.size() > 2 && digits.startsWith(QLatin1Char('0'))) {
            digits.remove(0, 1);
        }
        if (digits.size() < 2) {
            digits.prepend(QLatin1Char('0'));
        }
        text = mantissa + QLatin1Char('E') + sign + digits;
    }
    return text;
}

double val(const QString& text)
{
    // Val skips blanks everywhere and reads as far as a number goes.
    QString s;
    // Spaces, tabs and line breaks are removed anywhere in the text, including ideographic spaces
    // after folding: "  1 2.5abc" becomes "12.5abc" and reads as 12.5.
    for (const QChar c : foldWidth(text)) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            s += c;
        }
    }
    qsizetype end = 0;
    if (end < s.size() && (s.at(end) == QLatin1Char('+') || s.at(end) == QLatin1Char('-'))) {
        ++end;
    }
    bool any = false;
    while (end < s.size() && s.at(end).unicode() < 0x80 && s.at(end).isDigit()) {
        ++end;
        any = true;
    }
    // No exponent and no &H prefix are read: "1E3" gives 1, and "-" alone gives 0.
    if (end < s.size() && s.at(end) == QLatin1Char('.')) {
        ++end;
        while (end < s.size() && s.at(end).unicode() < 0x80 && s.at(end).isDigit()) {
            ++end;
            any = true;
        }
    }
    if (!any) {
        return 0.0;
    }
    bool ok = false;
    const double v = s.left(end).toDouble(&ok);
    return ok ? v : 0.0;
}

} // namespace Vb
