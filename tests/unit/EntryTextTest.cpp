/*
 * Checks the entry dialog's text helpers: telling a pasted page address from a bare product code,
 * cleaning a page title into a product name, and building a product page address from a base
 * address and a code.
 */
#include "entry/AddItemDialog.h"
#include "support/TestDoubles.h"

#include <gtest/gtest.h>

namespace {

// The scheme is found in any letter case and anywhere in the text. A bare scheme word or a
// ten-character code is not an address.
TEST(EntryText, AddressOrAsin)
{
    struct Case
    {
        QString text;
        bool address;
    };
    const Case cases[] = {
        {QStringLiteral("http://www.amazon.co.jp/dp/B000000001"), true},
        {QStringLiteral("HTTP://WWW.AMAZON.CO.JP/dp/B000000001"), true},
        {QStringLiteral("https://www.amazon.co.jp/dp/B000000001"), true},
        {QStringLiteral("Https://www.amazon.co.jp/"), true},
        {QStringLiteral("見て http://www.amazon.co.jp/dp/B000000001"), true},
        {QStringLiteral("B000000001"), false},
        {QStringLiteral("http"), false},
        {QStringLiteral("4774142042"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Entry::isPageAddress(c.text), c.address) << c.text.toStdString();
    }
}

// The shop prefix is removed only with its exact capitals and the full-width colon, at every place
// it occurs. Each line break becomes one space, and outer blanks, including full-width ones, are
// trimmed.
TEST(EntryText, TitleCleaning)
{
    struct Case
    {
        QString title;
        QString name;
    };
    const Case cases[] = {
        {QStringLiteral("Amazon.co.jp： テスト商品 "), QStringLiteral("テスト商品")},
        {QStringLiteral("テスト商品 Amazon.co.jp：Amazon.co.jp：本"), QStringLiteral("テスト商品 本")},
        {QStringLiteral("amazon.co.jp：大文字小文字"), QStringLiteral("amazon.co.jp：大文字小文字")},
        {QStringLiteral("Amazon.co.jp:半角コロン"), QStringLiteral("Amazon.co.jp:半角コロン")},
        {QStringLiteral("\r\n一行目\r\n二行目\n"), QStringLiteral("一行目 二行目")},
        {QStringLiteral("　全角空白　"), QStringLiteral("全角空白")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Entry::cleanTitle(c.title), c.name);
    }
    // The base gets a fixed path, then the code and a trailing slash.
    EXPECT_EQ(Entry::productAddress(QStringLiteral("https://www.amazon.co.jp"), QStringLiteral("B000000001")),
        QStringLiteral("https://www.amazon.co.jp/exec/obidos/ASIN/B000000001/"));
}

} // namespace
