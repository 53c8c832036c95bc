/*
 * Integration tests of ProductPageReader::GetWebPageSafe against the local page server of
 * PageFetchFixture. Each test registers pages, calls read, then checks the title and asin members
 * the reader writes back, the returned body, request counts per path and any dialog boxes shown.
 * agePage builds on productPage: it always adds a "no" link and adds a "yes" link only when a
 * target is given. The tests show that the reader follows yes links through chained age pages. It
 * takes the title of the last page but keeps an earlier ASIN when the last page has none, and it
 * stops a yes loop within a bound set by ConfigCheckTimeup and measured on the fixture clock.
 */
#include "entry/ProductPageReader.h"
#include "support/PageFetchFixture.h"

#include <gtest/gtest.h>

namespace {

const std::string Utf8Html = "text/html; charset=UTF-8";

// The default text is the description the first test looks for in the returned body.
QByteArray productPage(const QByteArray& title, const QByteArray& inputs, const QByteArray& text = "商品の説明")
{
    return "<html><head><title>" + title + "</title></head><body>" + inputs + "<p>" + text + "</p></body></html>";
}

QByteArray agePage(const QByteArray& title, const QByteArray& yesHref, const QByteArray& inputs = {})
{
    // The "/no" link is always present so that tests can assert the reader never requests it.
    QByteArray links = "<a href='/no'>いいえ</a>";
    if (!yesHref.isEmpty()) {
        links += "<a href='" + yesHref + "'>はい</a>";
    }
    return productPage(title, inputs + links, "あなたは18歳以上ですか？");
}

class ProductPageReaderTest : public PageFetchFixture
{
protected:
    // The reader shares the fixture's fetch, settings, clock and report objects, so a setting
    // written in a test and the clock ticks read afterwards are the ones the reader used.
    ProductPageReader reader{fetch, settings, clock, report};
    QString title = QStringLiteral("前のタイトル");
    QString asin = QStringLiteral("TYPED00001");

    // title and asin start with known values, and the assertions show GetWebPageSafe overwrites
    // them with what it read, so they are the reader's outputs as well as its inputs.
    QString read(const char* path) { return reader.GetWebPageSafe(server.url(QLatin1String(path)), title, asin); }
};

TEST_F(ProductPageReaderTest, ReadsTheFirstAsinInputAndTheTitleElement)
{
    struct Case
    {
        const char* name;
        QByteArray inputs;
        QString asin;
    };
    // Each case gives the inputs placed on the page and the ASIN expected afterwards; the last
    // case shows that only an input whose lower-cased name is exactly "asin" or "asin.1" counts,
    // not one that merely contains it.
    const Case cases[] = {
        {"no asin input keeps the passed ASIN", "<input name='q' value='x'>", QStringLiteral("TYPED00001")},
        {"name is lower-cased before the search", "<input name='ASIN.1' value='B000000001'>",
            QStringLiteral("B000000001")},
        {"only the first matching input counts",
            "<input name='other' value='x'><input name='asin' value='B000000002'><input name='xASIN' value='B3'>",
            QStringLiteral("B000000002")},
    };
    for (const Case& c : cases) {
        // The previous case's read changed asin, so it is reset for the "no asin input" case to be
        // meaningful.
        asin = QStringLiteral("TYPED00001");
        server.page("/item", productPage("Amazon.co.jp： テスト商品", c.inputs), Utf8Html);
        const QString body = read("/item");
        EXPECT_EQ(asin, c.asin) << c.name;
        EXPECT_EQ(title, QStringLiteral("Amazon.co.jp： テスト商品")) << c.name;
        EXPECT_TRUE(body.contains(QStringLiteral("<p>商品の説明</p>"))) << c.name;
    }
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(server.requestsTo("/no").empty());
}

TEST_F(ProductPageReaderTest, AgeQuestionsAreAnsweredAndTheLastPageCounts)
{
    // Once: the ASIN and title come from the page behind the question.
    server.page("/once", agePage("年齢確認", "/product", "<input name='asin' value='AGEPAGE001'>"), Utf8Html);
    server.page("/product", productPage("Amazon.co.jp：大人の商品", "<input name='ASIN' value='B00ADULT01'>"),
        Utf8Html);
    read("/once");
    EXPECT_EQ(asin, QStringLiteral("B00ADULT01"));
    EXPECT_EQ(title, QStringLiteral("Amazon.co.jp：大人の商品"));

    // Twice: the ASIN of an earlier page stays when the last has none.
    asin = QStringLiteral("TYPED00001");
    server.page("/twice", agePage("年齢確認", "/again", "<input name='asin' value='B00FIRST01'>"), Utf8Html);
    server.page("/again", agePage("年齢確認2", "/final"), Utf8Html);
    server.page("/final", productPage("Amazon.co.jp：最後のページ", {}), Utf8Html);
    const QString body = read("/twice");
    EXPECT_EQ(server.requestsTo("/again").size(), 1u);
    EXPECT_EQ(server.requestsTo("/final").size(), 1u);
    EXPECT_EQ(asin, QStringLiteral("B00FIRST01"));
    EXPECT_EQ(title, QStringLiteral("Amazon.co.jp：最後のページ"));
    EXPECT_TRUE(body.contains(QStringLiteral("商品の説明")));
    EXPECT_TRUE(server.requestsTo("/no").empty());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ProductPageReaderTest, AgePagesThatNeverEndStopInBoundedTime)
{
    // With a time-out of 2, the loop case below must stop after more than 4000 and at most 6000
    // clock ticks, that is, after twice the time-out in thousands of ticks.
    ASSERT_TRUE(settings.sSet_ini(Keys::ConfigCheckTimeup, QStringLiteral("2")));
    // Without a yes link there is nothing to follow: the page's own values, at once.
    server.page("/noyes", agePage("質問だけ", {}, "<input name='asin' value='B00NOYES01'>"), Utf8Html);
    std::uint32_t start = clock.tick;
    read("/noyes");
    EXPECT_EQ(asin, QStringLiteral("B00NOYES01"));
    EXPECT_EQ(title, QStringLiteral("質問だけ"));
    // At most 1000 ticks means a single page wait and no second look for a yes link.
    EXPECT_LE(clock.tick - start, 1000u) << "one page wait, no looking again";
    EXPECT_EQ(server.requestsTo("/noyes").size(), 1u);

    // A yes link that leads back to the question: answered until twice the time-out has passed.
    server.page("/loop", agePage("堂々巡り", "/loop"), Utf8Html);
    start = clock.tick;
    read("/loop");
    const std::uint32_t elapsed = clock.tick - start;
    EXPECT_GT(elapsed, 4000u);
    EXPECT_LE(elapsed, 6000u);
    // The request bound shows that the loop waits between answers instead of requesting as fast as
    // it can.
    EXPECT_LE(server.requestsTo("/loop").size(), 12u);
    EXPECT_EQ(title, QStringLiteral("堂々巡り"));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ProductPageReaderTest, APageThatNeverLoadsIsReportedAndKeepsTheValues)
{
    ASSERT_TRUE(settings.sSet_ini(Keys::ConfigCheckTimeup, QStringLiteral("2")));
    // The server accepts the request to this path but never answers, so the read can only end by
    // timing out.
    server.hang("/never");
    // On a time-out the body is an empty string, and title and asin keep the values set by the
    // fixture.
    EXPECT_EQ(read("/never"), QString());
    EXPECT_EQ(title, QStringLiteral("前のタイトル"));
    EXPECT_EQ(asin, QStringLiteral("TYPED00001"));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // Exactly one OK box is expected, and its text carries an error number, the message and the
    // procedure and form names.
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Error 91 (オブジェクト変数または With ブロック変数が設定されていません。)"
                                                    " in procedure GetWebPageSafe of Form Form3"));
    EXPECT_EQ(dialogs.boxes[0].buttons, MsgButtons::Ok);
}

} // namespace
