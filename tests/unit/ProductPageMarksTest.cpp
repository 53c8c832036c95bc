/*
 * Tests ProductPageMarks::read, which turns a parsed product page into a Reading. A Reading holds
 * the page's kind, its availability statement, the add-to-cart, buy-now and pre-order marks, and
 * the seller line. The tests also cover isAvailable, which gives the verdict on a statement.
 * TodayProductPages produces one page per State, and each PageCases row holds the reading that
 * State's page must give. Further tests cover a page of about 1 MB, a second availability block, a
 * search form with a sign-in link, and a product titled like the not-found page.
 */
#include "check/ProductPageMarks.h"
#include "platform/web/HtmlDom.h"
#include "sandbox/TodayProductPages.h"

#include <gtest/gtest.h>

namespace {

using ProductPageMarks::Reading;
using TodayProductPages::State;

HtmlDocument parsed(const QByteArray& html)
{
    // Every page is parsed with the same base address and the same encoding, so only the markup
    // differs between cases.
    return HtmlDocument::parse(QString::fromUtf8(html), QStringLiteral("http://127.0.0.1/exec/obidos/ASIN/B000000001/"),
        QByteArrayLiteral("utf-8"));
}

struct PageCase
{
    State state;
    Reading::Kind kind;
    bool available;
    bool addToCart;
    bool buyNow;
    bool preOrder;
    const char* seller;
};

// A server error page reads as NoAvailability. A NoAvailability page can still carry the cart,
// buy-now and seller marks.
const PageCase PageCases[] = {
    {State::InStock, Reading::Kind::Product, true, true, true, false, "出荷元 Amazon.co.jp 販売元 Amazon.co.jp"},
    {State::OutOfStock, Reading::Kind::Product, false, false, false, false, ""},
    {State::PreOrder, Reading::Kind::Product, true, false, false, true, "出荷元 Amazon.co.jp 販売元 Amazon.co.jp"},
    {State::ShipsLater, Reading::Kind::Product, true, true, false, false, "出荷元 テストストア 販売元 テストストア"},
    {State::NoAvailability, Reading::Kind::NoAvailability, false, true, true, false,
        "出荷元 Amazon.co.jp 販売元 Amazon.co.jp"},
    {State::RobotCheck, Reading::Kind::RobotCheck, false, false, false, false, ""},
    {State::SignIn, Reading::Kind::SignIn, false, false, false, false, ""},
    {State::NotFound, Reading::Kind::NotFound, false, false, false, false, ""},
    {State::ServerError, Reading::Kind::NoAvailability, false, false, false, false, ""},
};

void expectReading(const Reading& reading, const PageCase& c)
{
    EXPECT_EQ(reading.kind, c.kind);
    // The statement's own text: blanks and line breaks around it gone, its script left out.
    EXPECT_EQ(reading.availability, c.kind == Reading::Kind::Product ? TodayProductPages::statement(c.state) : QString());
    // Only Product readings carry a statement. The other kinds leave it empty, and isAvailable
    // counts an empty statement as not available.
    EXPECT_EQ(ProductPageMarks::isAvailable(reading.availability), c.available);
    EXPECT_EQ(reading.addToCart, c.addToCart);
    EXPECT_EQ(reading.buyNow, c.buyNow);
    EXPECT_EQ(reading.preOrder, c.preOrder);
    EXPECT_EQ(reading.seller, QString::fromUtf8(c.seller));
}

TEST(ProductPageMarks, ReadsEveryKindOfPage)
{
    for (const PageCase& c : PageCases) {
        // The state's number tags any failure with the row it came from.
        SCOPED_TRACE(static_cast<int>(c.state));
        expectReading(ProductPageMarks::read(parsed(TodayProductPages::page(c.state, QStringLiteral("B000000001")).html)), c);
    }
}

TEST(ProductPageMarks, ALargePageReadsLikeTheSmallOne)
{
    // The page the benchmark measures: about 1 MB of styles, scripts and nested blocks around the
    // marks, which must neither hide them nor add any.
    for (const PageCase& c : {PageCases[0], PageCases[1]}) {
        SCOPED_TRACE(static_cast<int>(c.state));
        // This asks for 1 << 20 bytes, which is 1,048,576. The bounds below accept any size
        // between 1,000,000 and 1,100,000.
        const QByteArray html = TodayProductPages::largePage(c.state, QStringLiteral("B000000001"), 1 << 20);
        EXPECT_GT(html.size(), 1000 * 1000);
        EXPECT_LT(html.size(), 1100 * 1000);
        expectReading(ProductPageMarks::read(parsed(html)), c);
    }
}

TEST(ProductPageMarks, OnlyTheFirstAvailabilityBlockCountsAndSearchFormsAreNoRobotCheck)
{
    // A second block further down (another offer) and the header's search form change nothing.
    const QByteArray html = "<html><head><title>Amazon.co.jp: x</title></head><body>"
                            "<form action=\"/s/ref=nb_sb_noss\"><input name=\"field-keywords\"></form>"
                            "<div id=\"availability\"> <span>\n在庫切れ\n</span> </div>"
                            "<div id=\"availability\"><span>在庫あり。</span></div>"
                            "<a href=\"/ap/signin?x=1\">サインイン</a></body></html>";
    // The first block's statement, trimmed of its blanks and line breaks, wins over the second
    // block's in-stock one. Neither the form nor the sign-in link changes the kind.
    const Reading reading = ProductPageMarks::read(parsed(html));
    EXPECT_EQ(reading.kind, Reading::Kind::Product);
    EXPECT_EQ(reading.availability, QStringLiteral("在庫切れ"));
    EXPECT_FALSE(ProductPageMarks::isAvailable(reading.availability));
}

TEST(ProductPageMarks, AProductCalledLikeTheNotFoundPageIsStillAProduct)
{
    const QByteArray html = "<html><head><title>Amazon.co.jp: Page Not Found ポスター</title></head><body>"
                            "<div id=\"availability\"><span>在庫あり。</span></div></body></html>";
    // The availability block decides the kind; the title alone does not make the page NotFound.
    const Reading reading = ProductPageMarks::read(parsed(html));
    EXPECT_EQ(reading.kind, Reading::Kind::Product);
    EXPECT_EQ(reading.availability, QStringLiteral("在庫あり。"));
}

TEST(ProductPageMarks, VerdictOnTheStatement)
{
    // Statements of stock, pre-order and later shipping count as available. Out-of-stock,
    // unavailable and empty statements do not.
    const std::pair<const char*, bool> cases[] = {
        {"在庫あり。", true},
        {"残り3点 ご注文はお早めに 在庫あり。", true},
        {"予約可", true},
        {"通常1～2か月以内に発送します。", true},
        {"一時的に在庫切れ; 入荷時期は未定です。", false},
        {"現在在庫切れです。 この商品の再入荷予定は立っておりません。", false},
        {"この商品は現在お取り扱いできません。", false},
        {"", false},
    };
    for (const auto& [statement, available] : cases) {
        EXPECT_EQ(ProductPageMarks::isAvailable(QString::fromUtf8(statement)), available) << statement;
    }
}

} // namespace
