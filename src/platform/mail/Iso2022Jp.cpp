#include "platform/mail/Iso2022Jp.h"

#include "platform/Codepage.h"

#include <QHash>

#include <mutex>

namespace {

const QByteArray ToAscii("\x1B(B");
const QByteArray ToJis("\x1B$B");

bool isHalfwidthKana(char32_t c)
{
    return c >= 0xFF61 && c <= 0xFF9F;
}

// Where code page 932 has one character twice, the IBM extension rows (lead bytes 0xFA to 0xFC)
// lie outside JIS X 0208's 94 rows; the same character in rows 1 to 84 (the NEC rows included)
// is what mailers send. Built once by decoding those rows.
const QHash<char32_t, quint16>& jisRowCodes()
{
    static QHash<char32_t, quint16> codes;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int lead = 0x81; lead <= 0xEF; ++lead) {
            if (lead > 0x9F && lead < 0xE0) {
                continue;
            }
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F) {
                    continue;
                }
                const char pair[2] = { static_cast<char>(lead), static_cast<char>(trail) };
                const QString decoded = Cp932::decode(QByteArray(pair, 2));
                if (decoded.size() != 1 || decoded.at(0) == QChar(0xFFFD)) {
                    continue;
                }
                // The first one wins: the JIS X 0208 rows come before the NEC rows.
                const char32_t c = decoded.at(0).unicode();
                if (!codes.contains(c)) {
                    codes.insert(c, static_cast<quint16>((lead << 8) | trail));
                }
            }
        }
    });
    return codes;
}

// The JIS row and cell bytes of a Shift_JIS double-byte code, or 0 when it has none.
quint16 shiftJisToJis(quint16 sjis)
{
    int lead = sjis >> 8;
    const int trail = sjis & 0xFF;
    if (lead >= 0xE0) {
        lead -= 0x40;
    }
    const int row = lead - 0x81;
    int j1 = 0;
    int j2 = 0;
    if (trail >= 0x9F) {
        j1 = row * 2 + 0x22;
        j2 = trail - 0x7E;
    } else {
        j1 = row * 2 + 0x21;
        j2 = trail - (trail >= 0x80 ? 0x20 : 0x1F);
    }
    if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) {
        return 0;
    }
    return static_cast<quint16>((j1 << 8) | j2);
}

// The JIS code of one character, or 0 when ISO-2022-JP cannot carry it.
quint16 jisCode(char32_t c)
{
    const QByteArray bytes = Cp932::encode(QString::fromUcs4(&c, 1));
    if (bytes.size() != 2) {
        return 0; // "?" for a character the code page lacks, or a single byte above ASCII
    }
    auto sjis = static_cast<quint16>((static_cast<unsigned char>(bytes.at(0)) << 8)
                                     | static_cast<unsigned char>(bytes.at(1)));
    if ((sjis >> 8) >= 0xF0) {
        sjis = jisRowCodes().value(c, 0); // 0 for the user-defined area
        if (sjis == 0) {
            return 0;
        }
    }
    return shiftJisToJis(sjis);
}

} // namespace

namespace Iso2022Jp {

QString widenHalfwidthKana(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!isHalfwidthKana(c)) {
            out += ch;
            continue;
        }
        // Each half-width kana decomposes to its full-width form; the two sound marks decompose to
        // the combining marks, which join the kana before them where such a character exists.
        const QChar full = ch.decomposition().at(0);
        if (full == QChar(0x3099) || full == QChar(0x309A)) {
            if (!out.isEmpty()) {
                const QString joined = (QString(out.back()) + full).normalized(QString::NormalizationForm_C);
                if (joined.size() == 1) {
                    out.back() = joined.at(0);
                    continue;
                }
            }
            out += QChar(full == QChar(0x3099) ? 0x309B : 0x309C); // the spacing ゛ and ゜
            continue;
        }
        out += full;
    }
    return out;
}

Encoded encode(const QString& text)
{
    Encoded result;
    const QString wide = widenHalfwidthKana(text);
    QByteArray& out = result.bytes;
    out.reserve(wide.size() * 3);
    bool inJis = false;
    for (const char32_t c : wide.toUcs4()) {
        // The shift and escape controls would change how everything after them is read.
        const bool control = c == 0x00 || c == 0x0E || c == 0x0F || c == 0x1B;
        if (c < 0x80 && !control) {
            if (inJis) {
                out += ToAscii;
                inJis = false;
            }
            out += static_cast<char>(c);
            continue;
        }
        const quint16 jis = control ? 0 : jisCode(c);
        if (jis == 0) {
            if (inJis) {
                out += ToAscii;
                inJis = false;
            }
            out += '?';
            const QString lost = QString::fromUcs4(&c, 1);
            if (!result.lost.contains(lost)) {
                result.lost += lost;
            }
            continue;
        }
        if (!inJis) {
            out += ToJis;
            inJis = true;
        }
        out += static_cast<char>(jis >> 8);
        out += static_cast<char>(jis & 0xFF);
    }
    if (inJis) {
        out += ToAscii;
    }
    return result;
}

} // namespace Iso2022Jp
