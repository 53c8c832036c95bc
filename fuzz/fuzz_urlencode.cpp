// Percent-encoding of query values (mail addresses and passwords sent to the store, keywords):
// any text, lone surrogates included, and the result must decode to the text's UTF-8.
//
// Input: UTF-16 text, two bytes a character, so lone surrogates occur.

#include "FuzzSupport.h"

#include "settings/UrlEncoding.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, static_cast<size_t>(text.size()) * sizeof(QChar));
    const QString encoded = UrlEncodeUtf8(text);

    static const QString kept = QStringLiteral("@*-._+%");
    for (const QChar c : encoded) {
        if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || kept.contains(c)))) {
            Fuzz::fail("the encoded value holds a character a query value cannot", encoded);
        }
    }
    // Lone surrogates have no UTF-8 form; the encoder sends U+FFFD for each.
    QString expected;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            expected += c;
            expected += text.at(++i);
        } else {
            expected += c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
        }
    }
    QByteArray plus = encoded.toLatin1();
    plus.replace('+', ' ');
    const QByteArray decoded = QByteArray::fromPercentEncoding(plus);
    if (decoded != expected.toUtf8()) {
        Fuzz::fail("the encoded value does not decode to the text", encoded);
    }
    return 0;
}
