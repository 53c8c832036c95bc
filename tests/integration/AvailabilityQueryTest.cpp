/*
 * Tests the lite availability query against a local fixture server on both fetch paths, with
 * BrowserRedirect at 0 for a direct fetch and at 1 for a fetch through the browser. The fixture
 * points the query host at the server, serves the answer at "/onca/xml3" and gives each query a
 * fresh pacing record, so single queries never wait. The tests cover the exact request address,
 * how answers map to outcomes and availability, HTTP errors, timeouts and unreachable hosts, and
 * the minimum gap between queries of one pass.
 */
#include "check/AvailabilityQuery.h"
#include "check/PageFetch.h"
#include "core/ErrorReport.h"
#include "platform/RuntimeError.h"
#include "core/Settings.h"
#include "platform/web/WebBrowser.h"
#include "platform/web/XmlDocument.h"
#include "support/FixtureServer.h"
#include "support/PageFetchFixture.h"
#include "support/TestDoubles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

using Outcome = QueryResult::Outcome;

class AvailabilityQueryTest : public PageFetchFixture
{
protected:
    // Every query in these tests goes to the fixture server rather than the configured host.
    AvailabilityQueryTest() { settings.sSet_ini(Keys::HostLiteQuery, server.host()); }

    void answer(const QByteArray& xml) { server.page("/onca/xml3", xml, "text/xml"); }
    void answerFile(const QString& name) { server.file("/onca/xml3", name, "text/xml"); }
    void redirect(int on) { settings.sSet_ini(Keys::BrowserRedirect, QString::number(on)); }

    // A new QueryPacing each time, so queries in a loop never wait on one another.
    QueryResult query(const QString& asin = QStringLiteral("B000000001"))
    {
        QueryPacing fresh;
        return queries.QueryAvailability(asin, fresh);
    }

    // Declared before queries, so it is built first; queries holds a reference to it.
    XmlDocument XmlDoc{session};
    AvailabilityQuery queries{settings, clock, XmlDoc, fetch};
};

TEST_F(AvailabilityQueryTest, AddressIsSpelledExactlyWithTheAsinAsStored)
{
    // The ASIN is not trimmed: "B000000001 " keeps its trailing blank at the end of the address.
    EXPECT_EQ(AvailabilityQuery::liteQueryAddress(QStringLiteral("xml.example.jp"), QStringLiteral("B000000001 ")),
        QStringLiteral("http://xml.example.jp/onca/xml3?dev-t=K7ZQ2W9XNR4MVB8TJ3HC&t=quorvane-22&f=xml&page=1"
                       "&locale=jp&type=lite&AsinSearch=B000000001 "));
    answerFile(QStringLiteral("lite/invalid_asin.xml"));
    for (int on : {0, 1}) {
        redirect(on);
        EXPECT_EQ(query(QStringLiteral("B000000001 ")).outcome, Outcome::WrongAsin);
        const RecordedRequest r = server.requestsTo("/onca/xml3").back();
        // On the wire the blank is percent-encoded as %20, on both fetch paths.
        EXPECT_EQ(r.query, "dev-t=K7ZQ2W9XNR4MVB8TJ3HC&t=quorvane-22&f=xml&page=1&locale=jp&type=lite"
                           "&AsinSearch=B000000001%20");
        EXPECT_EQ(r.field("AsinSearch"), QByteArray("B000000001 ")) << "the blank reaches the service";
    }
}

TEST_F(AvailabilityQueryTest, VerdictsAndOutcomesOnBothFetchPaths)
{
    struct Case
    {
        const char* what;
        QByteArray xml;
        Outcome outcome;
        bool available;
    };
    const auto file = [](const char* name) { return FixtureServer::dataFile(QString::fromLatin1(name)); };
    // Wraps one Availability text in the least answer the parser accepts.
    const auto availability = [](const char* text) {
        return QByteArray("<?xml version=\"1.0\"?><ProductInfo><Details><Availability>") + text
            + "</Availability></Details></ProductInfo>";
    };
    const std::vector<Case> cases{
        {"ships", file("lite/instock.xml"), Outcome::Answered, true},
        {"pre-order, default namespace", file("lite/preorder.xml"), Outcome::Answered, true},
        {"out of stock", file("lite/outofstock.xml"), Outcome::Answered, false},
        {"ships after weeks", availability("通常4～6週間以内に発送します"), Outcome::Answered, true},
        {"pre-order phrase", availability("この商品は予約可能です"), Outcome::Answered, true},
        {"empty text", availability(""), Outcome::Answered, false},
        {"half-width lookalike", availability("ﾖﾔｸ"), Outcome::Answered, false},
        {"INVALID ASIN upper", file("lite/invalid_asin.xml"), Outcome::WrongAsin, false},
        {"invalid asin lower",
            "<?xml version=\"1.0\"?><ProductInfo><ErrorMsg>invalid asin</ErrorMsg></ProductInfo>", Outcome::WrongAsin,
            false},
        {"other error goes on", file("lite/other_error.xml"), Outcome::Answered, false},
        {"not xml", "<html><body><p>通常24時間以内に発送</body></html>", Outcome::Failed, false},
        {"empty answer", "", Outcome::Failed, false},
    };
    for (int on : {0, 1}) {
        redirect(on);
        for (const Case& c : cases) {
            answer(c.xml);
            const QueryResult r = query();
            EXPECT_EQ(r.outcome, c.outcome) << c.what << " REDIRECT=" << on;
            EXPECT_EQ(r.available, c.available) << c.what << " REDIRECT=" << on;
        }
    }
    // No outcome here, failures included, shows a message box.
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(AvailabilityQueryTest, AnAnswerWithoutAvailabilityOrDetailsIsAFailedQuery)
{
    for (const char* file : {"lite/no_availability.xml", "lite/no_details.xml"}) {
        answerFile(QString::fromLatin1(file));
        for (int on : {0, 1}) {
            redirect(on);
            EXPECT_EQ(query().outcome, Outcome::Failed) << file << " REDIRECT=" << on;
        }
    }
}

TEST_F(AvailabilityQueryTest, AnHttpErrorAnswerIsAFailedLoadOnBothFetchPaths)
{
    struct Body
    {
        const char* what;
        QByteArray bytes;
        std::string type;
        const char* direct;  // at 200
        const char* browser; // at 200
    };
    const std::vector<Body> bodies{
        {"xml", "<?xml version=\"1.0\"?><ProductInfo><Details><Availability>通常24時間以内に発送します。"
                "</Availability></Details></ProductInfo>",
            "text/xml", "available", "available"},
        // Well-formed XHTML is XML to the parser, but a page to the browser.
        {"xhtml", "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Service "
                  "Unavailable</title></head><body><p>発送</p></body></html>",
            "text/html", "failed", "failed"},
        {"empty", "", "text/xml", "failed", "failed"},
    };
    // Turns each result into a string, so an exception becomes a mismatch message such as "raised
    // 5" instead of ending the test.
    const auto outcome = [this]() -> std::string {
        try {
            const QueryResult r = query();
            switch (r.outcome) {
            case Outcome::Failed:
                return "failed";
            case Outcome::WrongAsin:
                return "wrong ASIN";
            case Outcome::Answered:
                return r.available ? "available" : "not available";
            }
        } catch (const RuntimeError& e) {
            return "raised " + std::to_string(e.number());
        }
        // Reached only if the outcome is none of the three listed values.
        return {};
    };
    for (const int status : {200, 404, 500, 503}) {
        for (const Body& body : bodies) {
            // The handler is replaced for each status and body pair; it captures both by
            // reference, which holds because the requests run inside this loop iteration.
            server.on("/onca/xml3", [&](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                res.set_content(body.bytes.toStdString(), body.type);
            });
            for (int on : {0, 1}) {
                redirect(on);
                // Any status of 400 or more fails on both paths; at 200 the case's own column
                // decides, for example "xhtml" at 200 is "failed" on both.
                const std::string expected = status >= 400 ? "failed" : on == 1 ? body.browser : body.direct;
                EXPECT_EQ(outcome(), expected) << status << " " << body.what << " REDIRECT=" << on;
            }
        }
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(AvailabilityQueryTest, FailedWhenNothingUsableArrives)
{
    // Through the browser, a page that never loads within "CheckTimeup".
    server.hang("/onca/xml3");
    settings.sSet_ini(Keys::ConfigCheckTimeup, QStringLiteral("4"));
    redirect(1);
    EXPECT_EQ(query().outcome, Outcome::Failed);
    // With CheckTimeup at 4, the fake clock records three sleeps before the query gives up.
    EXPECT_EQ(clock.sleeps, 3);
    // Directly, a host nobody answers on.
    redirect(0);
    // Port 1 on the loopback address has nothing listening, so the direct fetch fails at once.
    settings.sSet_ini(Keys::HostLiteQuery, QStringLiteral("127.0.0.1:1"));
    EXPECT_EQ(query().outcome, Outcome::Failed);
}

TEST_F(AvailabilityQueryTest, QueriesOfOnePassStartMoreThanASecondApart)
{
    answerFile(QStringLiteral("lite/instock.xml"));
    // From tick 0 (a first start at tick 0 must still pace the next) and across the wrap.
    for (const std::uint32_t first : {0u, 0xFFFFFE00u, 0xFFFFFFFFu}) {
        clock.tick = first;
        clock.sleeps = 0;
        QueryPacing pass;
        ASSERT_EQ(queries.QueryAvailability(QStringLiteral("B000000001"), pass).outcome, Outcome::Answered);
        ASSERT_TRUE(pass.previousStart.has_value());
        EXPECT_EQ(*pass.previousStart, first) << "the first query does not wait";
        EXPECT_EQ(clock.sleeps, 0);
        std::uint32_t previous = *pass.previousStart;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(queries.QueryAvailability(QStringLiteral("B000000001"), pass).outcome, Outcome::Answered);
            // Unsigned subtraction keeps the gap right across the wrap: previous 0xFFFFFFFF and
            // next 1000 give 1001.
            const std::uint32_t gap = *pass.previousStart - previous;
            // More than 1000 ticks between starts and at most 10 over that, so pacing waits just
            // past one second.
            EXPECT_GT(gap, 1000u) << first;
            EXPECT_LE(gap, 1010u) << first;
            previous = *pass.previousStart;
        }
        // A new pass starts without waiting.
        QueryPacing next;
        // Sleeps are counted before the first query of the new pass, so a wait there would show as
        // a change.
        const int sleepsBefore = clock.sleeps;
        queries.QueryAvailability(QStringLiteral("B000000001"), next);
        EXPECT_EQ(clock.sleeps, sleepsBefore);
    }
}

} // namespace
