/*
 * Integration tests for the page fetch step: GetWeb, which returns the XML source of a loaded
 * answer; GetWeb2, which returns the loaded HTML document; and CheckOver18, which answers age
 * questions by following their yes link. Each test drives the fixture's fetch object against a
 * loopback fixture server. A virtual clock counts sleeps and a tick, so the test can see how long
 * the code waited without real time passing. The dialogs double collects each message box, so a
 * test can require that none was shown, or exactly one.
 */
#include "check/PageFetch.h"
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "platform/web/WebBrowser.h"
#include "platform/web/XmlDocument.h"
#include "support/FixtureServer.h"
#include "support/PageFetchFixture.h"
#include "support/TestDoubles.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Content type for the hand-made pages, so their Japanese text reaches the browser as UTF-8.
const std::string Utf8Html = "text/html; charset=UTF-8";

// Builds an age question page with the question in a paragraph. When yesHref is not empty, a no
// link to /other comes before the yes link, so the requests show which link was followed. With an
// empty yesHref the page has no links at all.
QByteArray agePage(const QByteArray& question, const QByteArray& yesHref)
{
    QByteArray html = "<html><body><p>" + question + "</p>";
    if (!yesHref.isEmpty()) {
        html += "<a href='/other'>いいえ</a><a href='" + yesHref + "'>はい</a>";
    }
    return html + "</body></html>";
}

class PageFetchTest : public PageFetchFixture
{
protected:
    void setCheckTimeup(int seconds)
    {
        // ASSERT in a helper returns only from the helper, but it still marks the test failed when
        // the setting cannot be written.
        ASSERT_TRUE(settings.sSet_ini(Keys::ConfigCheckTimeup, QString::number(seconds)));
    }
};

TEST_F(PageFetchTest, GetWebReturnsTheXmlSourceOfAnAnswer)
{
    server.file("/onca/xml3", QStringLiteral("lite/instock.xml"), "text/xml; charset=UTF-8");
    const QString source = fetch.GetWeb(server.url(QStringLiteral("/onca/xml3?AsinSearch=B000000001")), 120);
    EXPECT_EQ(source, QString::fromUtf8(FixtureServer::dataFile(QStringLiteral("lite/instock.xml"))));
    EXPECT_EQ(clock.sleeps, 1) << "the page is there at the first poll after a round of events";

    // The returned text has to parse as XML and keep its Japanese availability text intact.
    XmlDocument xml(session);
    ASSERT_TRUE(xml.loadXML(source));
    EXPECT_EQ(xml.getElementsByTagName(QStringLiteral("Availability")).item(0).text(),
        QStringLiteral("通常24時間以内に発送します。"));

    // An HTML page has no XML source.
    server.file("/page", QStringLiteral("web/script_utf8.html"));
    EXPECT_EQ(fetch.GetWeb(server.url(QStringLiteral("/page")), 120), QString());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PageFetchTest, WaitGivesUpAfterHalfTheTimeOutPlusOneSleeps)
{
    server.hang("/never");
    struct Case
    {
        std::int16_t timeout;
        int sleeps;
    };
    // Each case pairs a time-out with the expected number of sleeps, timeout / 2 + 1 in integer
    // division: 5 gives 2 + 1 = 3, 120 gives 61, and 0 and 1 both give 1.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{5, 3}, Case{120, 61}}) {
        // Both counters are reset so that each case counts only its own wait.
        clock.sleeps = 0;
        clock.tick = 0;
        EXPECT_EQ(fetch.GetWeb(server.url(QStringLiteral("/never")), c.timeout), QString()) << c.timeout;
        EXPECT_EQ(clock.sleeps, c.sleeps) << c.timeout;
        // Each sleep moves the virtual clock on by 500 ms, so 61 sleeps leave a tick of 30500.
        EXPECT_EQ(clock.tick, 500u * static_cast<unsigned>(c.sleeps));
        // Only the sleep count is reset here, so GetWeb2 is held to the same count as GetWeb.
        clock.sleeps = 0;
        EXPECT_TRUE(fetch.GetWeb2(server.url(QStringLiteral("/never")), c.timeout).isNull());
        EXPECT_EQ(clock.sleeps, c.sleeps) << c.timeout;
    }
    // The requests still held from those loads do not make a later page count as there early.
    server.page("/later", "<html><body>later</body></html>");
    clock.sleeps = 0;
    EXPECT_FALSE(fetch.GetWeb2(server.url(QStringLiteral("/later")), 120).isNull());
    EXPECT_EQ(clock.sleeps, 1);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PageFetchTest, TwoAgePagesInARowAreBothAnsweredWithinTwiceTheTimeOut)
{
    // With two seconds, the bound below is 2 × 2 × 1000 = 4000 ms for both age pages together.
    setCheckTimeup(2);
    server.page("/item", agePage("あなたは18歳以上ですか？", "/age2"), Utf8Html);
    server.page("/age2", agePage("もう一度：あなたは18歳以上ですか？", "/final"), Utf8Html);
    server.page("/final", "<html><body>商品ページ</body></html>", Utf8Html);
    const HtmlDocument first = fetch.GetWeb2(server.url(QStringLiteral("/item")), 2);
    ASSERT_FALSE(first.isNull());
    // The wait for the first page is kept out of the elapsed time.
    const std::uint32_t start = clock.tick;

    fetch.CheckOver18(first);

    EXPECT_EQ(server.requestsTo("/age2").size(), 1u);
    EXPECT_EQ(server.requestsTo("/final").size(), 1u);
    EXPECT_TRUE(server.requestsTo("/other").empty());
    EXPECT_EQ(browser.LocationURL(), server.url(QStringLiteral("/final")));
    EXPECT_LE(clock.tick - start, 2u * 2u * 1000u);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PageFetchTest, PagesWithoutTheFullQuestionAreLeftAlone)
{
    // The near misses are the question without its full-width question mark, the question with an
    // ASCII question mark, and an ordinary product page. None of them may make CheckOver18 follow
    // the yes link.
    for (const QByteArray& text : {QByteArray("あなたは18歳以上ですか"), QByteArray("あなたは18歳以上ですか?"),
             QByteArray("普通の商品ページ")}) {
        // Registering /item again replaces its page for each case.
        server.page("/item", agePage(text, "/yes"), Utf8Html);
        const HtmlDocument page = fetch.GetWeb2(server.url(QStringLiteral("/item")), 10);
        ASSERT_FALSE(page.isNull());
        fetch.CheckOver18(page);
        EXPECT_TRUE(server.requestsTo("/yes").empty()) << text.toStdString();
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PageFetchTest, AgePageWithoutYesLinkIsExaminedUntilTheTimeLimit)
{
    // One second of CheckTimeup, for which the elapsed time must fall between 2000 and 3000 ms.
    setCheckTimeup(1);
    server.page("/item", agePage("あなたは18歳以上ですか？", {}), Utf8Html);
    const HtmlDocument page = fetch.GetWeb2(server.url(QStringLiteral("/item")), 10);
    ASSERT_FALSE(page.isNull());
    const std::uint32_t start = clock.tick;
    const int sleepsBefore = clock.sleeps;
    fetch.CheckOver18(page);
    const std::uint32_t elapsed = clock.tick - start;
    EXPECT_GT(elapsed, 2000u);
    EXPECT_LT(elapsed, 3000u);
    // It rests between looks instead of spinning: a handful of half-second sleeps.
    EXPECT_LE(clock.sleeps - sleepsBefore, 6);
    // The page is looked at where it stands and is not fetched again.
    EXPECT_EQ(server.requestsTo("/item").size(), 1u);
}

TEST_F(PageFetchTest, YesLinkThatNeverLoadsEndsWithTheErrorBox)
{
    // With no time to wait, the hung yes link has to end in the single error box below.
    setCheckTimeup(0);
    server.page("/item", agePage("あなたは18歳以上ですか？", "/never"), Utf8Html);
    server.hang("/never");
    const HtmlDocument page = fetch.GetWeb2(server.url(QStringLiteral("/item")), 10);
    ASSERT_FALSE(page.isNull());
    fetch.CheckOver18(page);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Error 91 (オブジェクト変数または With ブロック変数が設定されていません。)"
                                                    " in procedure CheckOver18 of Form Form1"));
}

TEST_F(PageFetchTest, EndingDuringTheAgeStepGivesUpAtOnceWithoutABox)
{
    struct Case
    {
        const char* what;
        QByteArray yesHref; // empty: the page has no yes link
    };
    const Case cases[] = {
        {"a yes link that never loads", "/never"},
        {"no yes link, examined until the time limit", {}},
    };
    // Sixty seconds is far longer than the test runs, so only the give-up callback can end the
    // step.
    setCheckTimeup(60);
    server.hang("/never");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.page("/item", agePage("あなたは18歳以上ですか？", c.yesHref), Utf8Html);
        const HtmlDocument page = fetch.GetWeb2(server.url(QStringLiteral("/item")), 10);
        ASSERT_FALSE(page.isNull());
        // Boxes from the previous case are dropped so that each case counts only its own.
        dialogs.boxes.clear();
        bool ending = false;
        // CheckOver18 asks this callback whether the program is ending; it reads the flag the
        // timer below sets.
        fetch.setGiveUp([&] { return ending; });
        // The program is told to end once the step is under way: the page held, or a look taken.
        const int sleepsBefore = clock.sleeps;
        int sleepsAtEnd = -1;
        QTimer end;
        QObject::connect(&end, &QTimer::timeout, [&] {
            // Without a yes link, the step is under way after two more sleeps. With one, it is
            // under way once the server holds the request for that link.
            const bool underWay = c.yesHref.isEmpty() ? clock.sleeps >= sleepsBefore + 2 : server.hanging() > 0;
            if (!ending && underWay) {
                ending = true;
                sleepsAtEnd = clock.sleeps;
            }
        });
        // An interval of 0 fires the timer on every round of events that CheckOver18 lets run
        // while it waits.
        end.start(0);
        fetch.CheckOver18(page);
        // This fails if the step ended before the timer ever found it under way.
        ASSERT_TRUE(ending);
        EXPECT_LE(clock.sleeps - sleepsAtEnd, 1) << "no more waiting once the program ends";
        EXPECT_TRUE(dialogs.boxes.empty()) << "no box while the program ends";
        // The empty callback is set back so the next case starts with the program not ending.
        fetch.setGiveUp({});
    }
}

} // namespace
