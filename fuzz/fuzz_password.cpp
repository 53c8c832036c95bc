// The stored form of passwords in the settings file: unscrambling what the file holds (a
// hand-edited or damaged value included), and scrambling, which must unscramble to the same
// password.
//
// Input: UTF-8 text, taken both as a stored form and as a password.

#include "FuzzSupport.h"

#include "platform/Codepage.h"
#include "settings/PasswordScrambling.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(Fuzz::bytesOf(data, size));
    DecryptText(text);

    // What code page 932 keeps of a password is what comes back.
    const QString stored = EncryptText(text);
    for (const QChar c : stored) {
        if (!c.isDigit() && c != QLatin1Char('-')) {
            Fuzz::fail("the stored form holds more than digits and minus signs", stored);
        }
    }
    const QString kept = Cp932::decode(Cp932::encode(text));
    const QString back = DecryptText(stored);
    if (back != kept) {
        Fuzz::fail("a scrambled password does not unscramble to itself", text + QLatin1Char('\n') + back);
    }
    return 0;
}
