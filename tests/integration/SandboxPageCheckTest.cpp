/*
 * Tests the page-reading check source against the Sandbox, which serves each Catalogue product's
 * page from an availability script that moves one step per plain page load. The first test runs
 * two whole check passes with the source set to PAGE. It compares icons, balloon order, log lines
 * and the per-ASIN query counts the sandbox reports in /orders.json. The second test fetches the
 * product address directly, checking each scripted answer's status and text. It also shows that
 * the ordering run's longer address only shows the latest answer and never counts as a step.
 * queryCounts is the shared reader for those counts.
 */
#include "sandbox/Catalogue.h"
#include "sandbox/Sandbox.h"
#include "platform/Codepage.h"
#include "support/CheckFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

// Balloon title and messages compared exactly, including the "\r\n" inside RobotCheck.
const QString Tolvaren = QStringLiteral("Tolvaren");
const QString NewlyAvailable = QStringLiteral("購入・予約可能な商品があります。");
const QString RobotCheck = QStringLiteral("Amazonが人によるアクセスかどうかの確認（画像の文字の入力）を求めています。\r\n"
                                          "チェックの間隔を長くすると、求められにくくなります。");
const QString WrongAsinTitle = QStringLiteral("Asinが間違っています");

// The check pass reading product pages, with the sandbox playing the store: every product's
// page follows its availability script, one step per page load.
Catalogue catalogue()
{
    // Five scripts, one per kind of answer. B0PAGE0001 is out of stock for one load and in stock
    // on the next. B0PAGE0002 has a pre-order button, and B0PAGE0005 is sold by another seller.
    return Catalogue::parse(R"({"products": [
        {"asin": "B0PAGE0001", "title": "入荷待ち", "availability": [
            {"answer": "out-of-stock", "queries": 1}, {"answer": "in-stock"}]},
        {"asin": "B0PAGE0002", "title": "予約", "button": "pre-order", "availability": [{"answer": "pre-order"}]},
        {"asin": "B0PAGE0003", "title": "確認", "availability": [{"answer": "robot-check"}]},
        {"asin": "B0PAGE0004", "title": "消えた", "availability": [{"answer": "invalid-asin"}]},
        {"asin": "B0PAGE0005", "title": "品切れ", "seller": "other", "availability": [{"answer": "out-of-stock"}]}]})",
        QStringLiteral("inline"));
}

// Returns the "queries" object of /orders.json, keyed by ASIN. On a failed request it records a
// non-fatal failure and returns an empty object, so every count then reads 0.
QJsonObject queryCounts(const HttpServer& server)
{
    httplib::Client client("127.0.0.1", server.port());
    const auto result = client.Get("/orders.json");
    // Any status other than 200 counts as failure, not just a missing reply.
    if (!result || result->status != 200) {
        ADD_FAILURE() << "no /orders.json";
        return {};
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body))
        .object()
        .value(QStringLiteral("queries"))
        .toObject();
}

TEST(SandboxPageCheck, WholePassesPlayTheScriptsThroughTheProductPages)
{
    CheckFixture f;
    Sandbox sandbox{f.server, catalogue()};
    f.set(Keys::ConfigSource, QStringLiteral("PAGE"));
    f.set(Keys::ConfigPageGap, QStringLiteral("0"));
    f.set(Keys::ConfigPop, QStringLiteral("1"));
    // The last argument is the row's icon before the pass, as the log's "icon a -> b" lines show:
    // rows 1 and 2 start at 0, rows 3 to 5 at 1.
    f.start({CheckFixture::item(QStringLiteral("入荷待ち"), QStringLiteral("B0PAGE0001"), QStringLiteral("Check"), 0),
        CheckFixture::item(QStringLiteral("予約"), QStringLiteral("B0PAGE0002"), QStringLiteral("Check"), 0),
        CheckFixture::item(QStringLiteral("確認"), QStringLiteral("B0PAGE0003"), QStringLiteral("Check"), 1),
        CheckFixture::item(QStringLiteral("消えた"), QStringLiteral("B0PAGE0004"), QStringLiteral("Check"), 1),
        CheckFixture::item(QStringLiteral("品切れ"), QStringLiteral("B0PAGE0005"), QStringLiteral("Check"), 1)});

    f.form->itemCheck().CheckAllItems();
    // Row 1 is out of stock (0), row 2's pre-order counts as available (1) and row 3's robot check
    // drops it to 0. Row 4 keeps 1 and row 5 is out of stock (0).
    EXPECT_EQ(f.icons(), (std::vector<int>{0, 1, 0, 1, 0}))
        << "a robot check is a failed query, a wrong ASIN keeps its icon";
    // The robot check as it is met, the pre-order found available, the wrong ASIN at the end.
    EXPECT_EQ(f.balloons(), (std::vector<Balloon>{{Tolvaren, RobotCheck}, {Tolvaren, NewlyAvailable},
                                {WrongAsinTitle, QStringLiteral("消えたのAsinを修正してください\r\n")}}));

    // Second pass: only B0PAGE0001's script moves to in stock; the other scripts have a single
    // step and answer the same again.
    f.form->itemCheck().CheckAllItems();
    EXPECT_EQ(f.icons(), (std::vector<int>{1, 1, 0, 1, 0})) << "the second page load finds it in stock";

    // Each log line names the row number, ASIN, verdict, icon change and the page parts that led
    // to it: availability text, which buttons were found and the seller line.
    const QString log = f.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("row 1 B0PAGE0001: not available, icon 0 -> 0 (availability "
                                            "\"現在在庫切れです。 この商品の再入荷予定は立っておりません。\", "
                                            "add-to-cart yes, buy-now no, pre-order no, "
                                            "seller \"出荷元 Amazon.co.jp 販売元 Amazon.co.jp\")")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("row 1 B0PAGE0001: available, icon 0 -> 1 (availability \"在庫あり。\"")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("row 2 B0PAGE0002: available, icon 0 -> 1 (availability "
                                            "\"予約可。 この商品は2027年3月1日に発売予定です。\", "
                                            "add-to-cart no, buy-now no, pre-order yes")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("seller \"出荷元 ショップ山田 販売元 ショップ山田\""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("row 3 B0PAGE0003: failed, icon 1 -> 0 (the store sent its robot check")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("row 4 B0PAGE0004: wrong ASIN, icon 1 -> 1 (the store has no page")))
        << log.toStdString();

    // With the PAGE source the lite availability query is never sent.
    EXPECT_TRUE(f.queried().isEmpty()) << "the lite query is not asked";
    const QJsonObject counts = queryCounts(f.server);
    // Two passes with one page load per row per pass give a count of 2 for each of the five ASINs.
    for (const char* asin : {"B0PAGE0001", "B0PAGE0002", "B0PAGE0003", "B0PAGE0004", "B0PAGE0005"}) {
        EXPECT_EQ(counts.value(QLatin1String(asin)).toInt(), 2) << asin << ": each page load is one query";
    }
}

// What the plain product address answers for each step of a script, and that the ordering
// run's address shows the latest answer without taking a step.
TEST(SandboxPageCheck, EachAnswerOnTheWire)
{
    HttpServer server;
    Sandbox sandbox{server, Catalogue::parse(R"({"products": [
        {"asin": "B0WIRE0001", "title": "順番", "availability": [
            {"answer": "in-stock", "queries": 1}, {"answer": "out-of-stock", "queries": 1},
            {"answer": "pre-order", "queries": 1}, {"answer": "invalid-asin", "queries": 1},
            {"answer": "no-answer", "queries": 1}, {"answer": "503", "queries": 1},
            {"answer": "robot-check", "queries": 1}, {"answer": "in-stock"}]}]})",
                                QStringLiteral("inline"))};
    // Expected status and a text the decoded body must contain for one page load.
    struct Step
    {
        int status;
        const char* contains; // UTF-8, after decoding the page's own character set
    };
    // One entry per script step, in order. "no-answer" yields a 500 with nothing to match, since
    // an empty string is contained in any text.
    const Step steps[] = {
        {200, "在庫あり。"},
        {200, "現在在庫切れです。"},
        {200, "予約可。"},
        {404, "Page Not Found"},
        {500, ""},
        {503, "Something went wrong"},
        {200, "/errors/validateCaptcha"},
        {200, "在庫あり。"},
    };
    httplib::Client client("127.0.0.1", server.port());
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("load " + std::to_string(i + 1));
        const auto page = client.Get("/exec/obidos/ASIN/B0WIRE0001/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, steps[i].status);
        // Bodies labelled Shift_JIS in Content-Type are decoded through Cp932; anything else is
        // read as UTF-8.
        const bool shiftJis = page->get_header_value("Content-Type").find("Shift_JIS") != std::string::npos;
        const QString text = shiftJis ? Cp932::decode(QByteArray::fromStdString(page->body))
                                      : QString::fromUtf8(page->body);
        EXPECT_TRUE(text.contains(QString::fromUtf8(steps[i].contains))) << page->body;
        // After load 2 (out of stock), the ordering address shows that same answer with its
        // add-to-cart button.
        if (i == 1) {
            // The ordering run's page between two checks: the latest answer, no step taken.
            const auto order = client.Get("/exec/obidos/ASIN/B0WIRE0001/quorvane-22/ref=nosim");
            ASSERT_TRUE(order);
            EXPECT_EQ(order->status, 200);
            const QString orderText = Cp932::decode(QByteArray::fromStdString(order->body));
            EXPECT_TRUE(orderText.contains(QStringLiteral("現在在庫切れです。")));
            EXPECT_TRUE(orderText.contains(QStringLiteral("name=\"submit.add-to-cart\"")));
        }
    }
    // Eight plain loads give a count of 8, so the ordering address fetched in between did not
    // count.
    EXPECT_EQ(queryCounts(server).value(QStringLiteral("B0WIRE0001")).toInt(), static_cast<int>(std::size(steps)));
    // A robot check on the ordering run's address would stop an order: it still shows the product.
    const auto order = client.Get("/exec/obidos/ASIN/B0WIRE0001/quorvane-22/ref=nosim");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->status, 200);
    // The count is unchanged after the last ordering fetch, so the ordering address never advances
    // a script.
    EXPECT_EQ(queryCounts(server).value(QStringLiteral("B0WIRE0001")).toInt(), static_cast<int>(std::size(steps)));
}

} // namespace
