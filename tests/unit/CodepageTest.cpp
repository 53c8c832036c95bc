#include "platform/Codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepage, JapaneseRoundTripsAsCp932Bytes)
{
    // "予約" in code page 932, and the characters plain Shift_JIS gets wrong: ～ and ①.
    const QString text = QStringLiteral("予約～①ｱ");
    const QByteArray bytes = Cp932::encode(text);
    EXPECT_EQ(bytes, QByteArray("\x97\x5C\x96\xF1\x81\x60\x87\x40\xB1"));
    EXPECT_EQ(Cp932::decode(bytes), text);
}

TEST(Codepage, UnmappableAndInvalidInputIsReplacedNotLost)
{
    EXPECT_EQ(Cp932::encode(QStringLiteral("a😀b€")), QByteArray("a?b?"));
    // A lone lead byte at the end and an invalid byte in the middle.
    EXPECT_EQ(Cp932::decode(QByteArray("a\xA0" "b\x81")), QStringLiteral("a\uFFFDb\uFFFD"));

    // Callers that must not lose text learn how much was replaced.
    qsizetype replaced = -1;
    Cp932::encode(QStringLiteral("a😀b€"), &replaced);
    EXPECT_EQ(replaced, 2);
    Cp932::decode(QByteArray("a\xA0" "b\x81"), &replaced);
    EXPECT_EQ(replaced, 2);
    Cp932::decode(Cp932::encode(QStringLiteral("予約～①")), &replaced);
    EXPECT_EQ(replaced, 0);
    EXPECT_FALSE(Cp932::canHold(QStringLiteral("€ セール")));
    EXPECT_TRUE(Cp932::canHold(QStringLiteral("予約～①ｱ")));
}

TEST(Codepage, PrefixNeverSplitsADoubleByteCharacter)
{
    const QByteArray bytes = Cp932::encode(QStringLiteral("aあい"));
    ASSERT_EQ(bytes.size(), 5);
    EXPECT_EQ(Cp932::safePrefixLength(bytes, 5), 5);
    EXPECT_EQ(Cp932::safePrefixLength(bytes, 4), 3);
    EXPECT_EQ(Cp932::safePrefixLength(bytes, 2), 1);
    EXPECT_EQ(Cp932::safePrefixLength(bytes, 0), 0);
}

} // namespace
