// The mail body and header encoder: any text, through code page 932 and the Shift_JIS to JIS
// arithmetic, to ISO-2022-JP.
//
// Input: UTF-8 text (what is not UTF-8 arrives as U+FFFD, which must become "?").

#include "FuzzSupport.h"

#include "platform/mail/Iso2022Jp.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(Fuzz::bytesOf(data, size));
    Iso2022Jp::widenHalfwidthKana(text);
    const Iso2022Jp::Encoded encoded = Iso2022Jp::encode(text);

    // Seven bits, and every double-byte stretch closed again: the text ends in ASCII.
    bool ascii = true;
    const QByteArray& bytes = encoded.bytes;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if (c >= 0x80) {
            Fuzz::fail("ISO-2022-JP output holds an eight-bit byte", QString::number(i));
        }
        if (c == 0x1B) {
            const QByteArray escape = bytes.mid(i, 3);
            if (escape == "\x1B(B" || escape == "\x1B(J") {
                ascii = true;
            } else if (escape == "\x1B$B" || escape == "\x1B$@") {
                ascii = false;
            } else {
                Fuzz::fail("ISO-2022-JP output holds an unknown escape", QString::fromLatin1(bytes.mid(i, 3).toHex()));
            }
            i += 2;
            continue;
        }
        if (!ascii && (c < 0x21 || c > 0x7E)) {
            Fuzz::fail("a JIS X 0208 stretch holds a byte outside 0x21 to 0x7E", QString::number(c));
        }
    }
    if (!ascii) {
        Fuzz::fail("ISO-2022-JP output does not end in ASCII");
    }
    return 0;
}
