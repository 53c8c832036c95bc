/*
 * Checks UrlEncodeUtf8 against a table. Digits, letters and @ * - . _ stay as they are, a blank
 * becomes +, and every other character becomes its UTF-8 bytes as %XX in capital hex. Unpaired or
 * swapped surrogates each encode as U+FFFD, %EF%BF%BD.
 */
#include "settings/UrlEncoding.h"

#include <gtest/gtest.h>

namespace {

// name becomes the generated test's name through the lambda at the end of the instantiation.
struct UrlCase
{
    const char* name;
    QString text;
    QString encoded;
};

class UrlEncoding : public testing::TestWithParam<UrlCase>
{
};

TEST_P(UrlEncoding, EncodesAsTheTableSays)
{
    EXPECT_EQ(UrlEncodeUtf8(GetParam().text), GetParam().encoded);
}

// Builds a string from raw UTF-16 code units, so cases can hold NUL and unpaired or swapped
// surrogates.
QString units(std::initializer_list<char16_t> codes)
{
    QString s;
    for (const char16_t c : codes) {
        s += QChar(c);
    }
    return s;
}

// Worked rows: "あ" is U+3042, UTF-8 E3 81 82, giving %E3%81%82, and the pair DBFF DFFF is
// U+10FFFF, giving %F4%8F%BF%BF. In the edge rows, / and : bound the digits, ? and [ bound @ to Z,
// and ` and { bound a to z.
INSTANTIATE_TEST_SUITE_P(Table, UrlEncoding,
    testing::Values(UrlCase {"Empty", QString(), QString()},
        UrlCase {"BlankIsPlus", QStringLiteral("a b"), QStringLiteral("a+b")},
        UrlCase {"PlusIsEscaped", QStringLiteral("a+b"), QStringLiteral("a%2Bb")},
        UrlCase {"AtSignKept", QStringLiteral("@"), QStringLiteral("@")},
        UrlCase {"Tilde", QStringLiteral("~"), QStringLiteral("%7E")},
        UrlCase {"Slash", QStringLiteral("/"), QStringLiteral("%2F")},
        UrlCase {"LineFeed", QStringLiteral("\n"), QStringLiteral("%0A")},
        UrlCase {"Tab", QStringLiteral("\t"), QStringLiteral("%09")},
        UrlCase {"Nul", units({0}), QStringLiteral("%00")},
        // The characters just outside each safe range, and the ends of each range.
        UrlCase {"RangeEdgesEscaped", QStringLiteral("/:?[`{"), QStringLiteral("%2F%3A%3F%5B%60%7B")},
        UrlCase {"RangeEdgesKept", QStringLiteral("09@Zaz*-._"), QStringLiteral("09@Zaz*-._")},
        UrlCase {"Hiragana", QStringLiteral("あ"), QStringLiteral("%E3%81%82")},
        UrlCase {"LatinSmallEAcute", QStringLiteral("é"), QStringLiteral("%C3%A9")},
        UrlCase {"Omega", QStringLiteral("Ω"), QStringLiteral("%CE%A9")},
        UrlCase {"Delete", units({0x7F}), QStringLiteral("%7F")},
        UrlCase {"FirstTwoByte", units({0x80}), QStringLiteral("%C2%80")},
        UrlCase {"LastTwoByte", units({0x7FF}), QStringLiteral("%DF%BF")},
        UrlCase {"FirstThreeByte", units({0x800}), QStringLiteral("%E0%A0%80")},
        UrlCase {"LastThreeByte", units({0xFFFF}), QStringLiteral("%EF%BF%BF")},
        UrlCase {"Emoji", QStringLiteral("😀"), QStringLiteral("%F0%9F%98%80")},
        UrlCase {"LastPlane", units({0xDBFF, 0xDFFF}), QStringLiteral("%F4%8F%BF%BF")},
        UrlCase {"LoneHighSurrogate", units({u'a', 0xD83D, u'b'}), QStringLiteral("a%EF%BF%BDb")},
        UrlCase {"LoneLowSurrogate", units({0xDE00}), QStringLiteral("%EF%BF%BD")},
        UrlCase {"HighSurrogateAtEnd", units({0xD83D}), QStringLiteral("%EF%BF%BD")},
        UrlCase {"SwappedPair", units({0xDE00, 0xD83D}), QStringLiteral("%EF%BF%BD%EF%BF%BD")},
        UrlCase {"Keywords", QStringLiteral("ハリー ポッター 1"),
            QStringLiteral("%E3%83%8F%E3%83%AA%E3%83%BC+%E3%83%9D%E3%83%83%E3%82%BF%E3%83%BC+1")}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

} // namespace
