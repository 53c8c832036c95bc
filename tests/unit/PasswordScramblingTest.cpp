/*
 * Checks EncryptText and DecryptText, which turn a password into digits and minus signs and back
 * again. Each character becomes its code page 932 code written in decimal, led by one digit that
 * counts the characters of that number. Double-byte codes are read as signed 16-bit values, so
 * they come out negative. Most damaged stored forms decode to an empty string, and characters
 * outside the code page come back as "?".
 */
#include "settings/PasswordScrambling.h"

#include <gtest/gtest.h>

namespace {

struct ScrambleCase
{
    const char* name;
    QString password;
    QString stored;
};

class Scrambling : public testing::TestWithParam<ScrambleCase>
{
};

TEST_P(Scrambling, EncryptsAndDecryptsBothWays)
{
    const ScrambleCase& c = GetParam();
    // For "abc", a is 97, which takes two characters, so it is stored as "2" then "97"; b and c
    // follow as 298 and 299.
    EXPECT_EQ(EncryptText(c.password), c.stored);
    EXPECT_EQ(DecryptText(c.stored), c.password);
}

// あ is 0x82A0, which is 33440; read as signed 16-bit that is -32096, six characters long, giving
// "6-32096". ｱ is the single byte 177, giving "3177".
INSTANTIATE_TEST_SUITE_P(Table, Scrambling,
    testing::Values(ScrambleCase {"Ascii", QStringLiteral("abc"), QStringLiteral("297298299")},
        ScrambleCase {"DoubleByteIsNegative", QStringLiteral("あ"), QStringLiteral("6-32096")},
        ScrambleCase {"HalfWidthKanaIsOneByte", QStringLiteral("ｱ"), QStringLiteral("3177")},
        ScrambleCase {"Empty", QString(), QString()},
        // 予 is 0x97 0x5C, whose trail byte is a backslash; ～ and ① are code page 932 only.
        ScrambleCase {"MixedPassword", QStringLiteral("p予～①9"),
            QStringLiteral("3112") + QStringLiteral("6-26788") + QStringLiteral("6-32416")
                + QStringLiteral("6-30912") + QStringLiteral("257")}),
    [](const testing::TestParamInfo<ScrambleCase>& info) { return std::string(info.param.name); });

struct DamagedCase
{
    const char* name;
    QString stored;
    QString password;
};

class ScramblingDamaged : public testing::TestWithParam<DamagedCase>
{
};

TEST_P(ScramblingDamaged, ReadsBackAsTheTableSays)
{
    // Any group that cannot be read empties the whole result, even when it comes after a good
    // group, as in "297x". The only lenient case is a length that runs past the end, which is cut
    // short to what remains.
    EXPECT_EQ(DecryptText(GetParam().stored), GetParam().password);
}

INSTANTIATE_TEST_SUITE_P(Table, ScramblingDamaged,
    testing::Values(DamagedCase {"NoLengthDigit", QStringLiteral("x12"), QString()},
        DamagedCase {"CodeNotANumber", QStringLiteral("2ab"), QString()},
        DamagedCase {"LengthLongerThanRestTakesTheRest", QStringLiteral("397"), QStringLiteral("a")},
        DamagedCase {"ZeroLengthHasNoCode", QStringLiteral("0"), QString()},
        DamagedCase {"LengthWithoutCode", QStringLiteral("2972"), QString()},
        DamagedCase {"SignAlone", QStringLiteral("1-"), QString()},
        DamagedCase {"BeyondSixteenBits", QStringLiteral("540000"), QString()},
        DamagedCase {"BadGroupAfterGoodOne", QStringLiteral("297x"), QString()},
        // 0x0141 has no lead byte: no character of the code page has it.
        DamagedCase {"HighByteNotALeadByte", QStringLiteral("3321"), QString()}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST(Scrambling, CharacterOutsideTheCodePageComesBackAsTheSubstitute)
{
    // € has no code page 932 form and becomes "?", code 63, giving "263".
    EXPECT_EQ(EncryptText(QStringLiteral("€")), QStringLiteral("263"));
    EXPECT_EQ(DecryptText(EncryptText(QStringLiteral("a😀b"))), QStringLiteral("a?b"));
}

TEST(Scrambling, StoredFormHoldsOnlyDigitsAndMinus)
{
    const QString stored = EncryptText(QStringLiteral("パスワード!Zz ～"));
    for (const QChar c : stored) {
        EXPECT_TRUE(c.isDigit() || c == QLatin1Char('-')) << stored.toStdString();
    }
    EXPECT_EQ(DecryptText(stored), QStringLiteral("パスワード!Zz ～"));
}

} // namespace
