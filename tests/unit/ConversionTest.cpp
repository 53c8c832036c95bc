/*
 * Checks text-to-number and number-to-text conversions against the platform's rules. Each integer
 * case goes through a wrapper that turns a thrown RuntimeError into the negative of its error
 * number, so one expected column covers both values and failures. The cases cover rounding, range
 * limits, separators, hex, full-width digits, short float text, the numeric test, trimming and
 * reading a leading number.
 */
#include "platform/RuntimeError.h"
#include "core/VbConvert.h"

#include <gtest/gtest.h>

namespace {

struct IntCase
{
    const char16_t* text;
    int expected; // the value, or -(error number) when the conversion must fail
};

// Any exception other than RuntimeError passes through and fails the test.
int int16OrError(const QString& text)
{
    try {
        return Vb::toInt16(text);
    } catch (const RuntimeError& e) {
        return -e.number();
    }
}

int int32OrError(const QString& text)
{
    try {
        return Vb::toInt32(text);
    } catch (const RuntimeError& e) {
        return -e.number();
    }
}

TEST(Conversion, Int16FollowsThePlatformRules)
{
    // Rounding is half to even: 2.5 gives 2, 3.5 gives 4 and 1440.5 gives 1440. &HFFFF gives -1
    // because the 16-bit pattern is read as signed, and the comma in 1,234 is ignored.
    const IntCase cases[] = {
        {u"120", 120},
        {u"  42  ", 42},
        {u"-7", -7},
        {u"+7", 7},
        {u"2.5", 2},  // half to even
        {u"3.5", 4},
        {u"-2.5", -2},
        {u"1440.5", 1440},
        {u"1,234", 1234},
        {u"1E3", 1000},
        {u"&H10", 16},
        {u"&HFFFF", -1},
        {u"32767", 32767},
        {u"32768", -6}, // overflow
        {u"-32768", -32768},
        {u"-32769", -6},
        {u"", -13}, // not a number
        {u"abc", -13},
        {u"12abc", -13},
        {u"1.2.3", -13},
        {u"１", 1}, // full-width digits convert like ASCII ones
        {u"　１２０　", 120},
        {u"－５", -5},
        {u"٣", -13}, // digits of other scripts are not numbers here
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(int16OrError(QString::fromUtf16(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
    }
}

// Half-to-even rounding holds at 32 bits too: 0.5 gives 0 and 1.5 gives 2, while 2147483648, one
// past the 32-bit maximum, fails with 6.
TEST(Conversion, Int32HasTheWiderRange)
{
    EXPECT_EQ(int32OrError(QStringLiteral("32768")), 32768);
    EXPECT_EQ(int32OrError(QStringLiteral("2147483647")), 2147483647);
    EXPECT_EQ(int32OrError(QStringLiteral("2147483648")), -6);
    EXPECT_EQ(int32OrError(QStringLiteral("0.5")), 0);
    EXPECT_EQ(int32OrError(QStringLiteral("1.5")), 2);
    EXPECT_EQ(int32OrError(QStringLiteral("x")), -13);
}

// Whole and short values print without a trailing .0 or exponent, while 12345678 is rounded to
// seven significant digits in E notation. 1e39 is beyond the single-precision range and throws.
TEST(Conversion, SingleTextIsShortDecimal)
{
    EXPECT_EQ(Vb::singleToText(6510.0f), QStringLiteral("6510"));
    EXPECT_EQ(Vb::singleToText(1440.5f), QStringLiteral("1440.5"));
    EXPECT_EQ(Vb::singleToText(0.0f), QStringLiteral("0"));
    EXPECT_EQ(Vb::singleToText(-15.25f), QStringLiteral("-15.25"));
    EXPECT_EQ(Vb::singleToText(12345678.0f), QStringLiteral("1.234568E+07"));
    EXPECT_FLOAT_EQ(Vb::toSingle(Vb::singleToText(1440.5f)), 1440.5f);
    EXPECT_THROW(Vb::toSingle(QStringLiteral("1e39")), RuntimeError);
}

// isNumeric accepts surrounding blanks and full-width digits but rejects an empty string and a
// trailing sign. trim removes spaces and U+3000 but keeps tabs. val skips embedded spaces, stops
// at the first non-number character and gives 0 when no number starts the text.
TEST(Conversion, NumericTestTrimAndVal)
{
    EXPECT_TRUE(Vb::isNumeric(QStringLiteral(" 12.5 ")));
    EXPECT_TRUE(Vb::isNumeric(QStringLiteral("３")));
    EXPECT_FALSE(Vb::isNumeric(QStringLiteral("")));
    EXPECT_FALSE(Vb::isNumeric(QStringLiteral("1-")));

    EXPECT_EQ(Vb::trim(QStringLiteral("  a b \u3000")), QStringLiteral("a b"));
    EXPECT_EQ(Vb::trim(QStringLiteral("\ta\t")), QStringLiteral("\ta\t")); // tabs are not blanks here
    EXPECT_EQ(Vb::trim(QStringLiteral("   ")), QString());

    EXPECT_EQ(Vb::val(QStringLiteral(" 12 34abc")), 1234.0);
    EXPECT_EQ(Vb::val(QStringLiteral("abc")), 0.0);
    EXPECT_EQ(Vb::val(QStringLiteral("-3.5x")), -3.5);
}

} // namespace
