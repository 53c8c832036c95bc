#pragma once

#include <QByteArray>
#include <QString>

// Japanese text as ISO-2022-JP the way Windows mailers write it: through code page 932 and the
// Shift_JIS to JIS arithmetic, so the characters code page 932 adds to plain Shift_JIS (～, －,
// ∥, ￠, ￡, ￢, ①…, the NEC and IBM extensions) arrive as the codes mail readers expect.
namespace Iso2022Jp {

struct Encoded
{
    QByteArray bytes;
    // The characters that could not be sent and became "?", each once, in order of appearance.
    QString lost;
};

// Half-width katakana become full-width (a following sound mark joins its kana), since
// ISO-2022-JP has no half-width kana. The text ends in ASCII: the last escape is written.
Encoded encode(const QString& text);

// The full-width form of the half-width katakana in `text`; everything else unchanged.
QString widenHalfwidthKana(const QString& text);

} // namespace Iso2022Jp
