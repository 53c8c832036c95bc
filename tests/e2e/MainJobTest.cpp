// The main job end to end: the real tolvaren executable watches a list against tolvaren-sandbox
// (a process of its own) and mails through the SMTP test server; what counts is what the
// program leaves behind (list.txt, tolvaren.log) and what the store and the mail server got.

#include "e2e/Processes.h"
#include "settings/PasswordScrambling.h"
#include "support/MailServers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <optional>

namespace {

QStringList asinsOf(const QJsonArray& lines)
{
    QStringList out;
    for (const QJsonValue& l : lines) {
        out << l.toObject().value(QStringLiteral("asin")).toString();
    }
    return out;
}

// One order of /orders.json as a line of text, so a list of them compares whole.
QString describe(const QJsonObject& order)
{
    QString text = order.value(QStringLiteral("kind")).toString();
    for (const QJsonValue& l : order.value(QStringLiteral("lines")).toArray()) {
        text += QLatin1Char(' ') + l.toObject().value(QStringLiteral("asin")).toString() + QLatin1Char('x')
            + QString::number(l.toObject().value(QStringLiteral("quantity")).toInt());
    }
    return text + QLatin1Char(' ') + order.value(QStringLiteral("shippingSpeed")).toString() + QLatin1Char(' ')
        + order.value(QStringLiteral("payment")).toString();
}

QStringList describe(const std::vector<QJsonObject>& orders)
{
    QStringList out;
    for (const QJsonObject& o : orders) {
        out << describe(o);
    }
    return out;
}

std::optional<MailServers> mailServers()
{
    const std::optional<MailServers> found = MailServers::fromEnvironment();
    if (!found && MailServers::required()) {
        ADD_FAILURE() << MailServers::absentReason().toStdString();
    }
    return found;
}

// Six products through two runs of the program: the first with "Auto" 0 (told, never bought),
// the second with "Auto" 1 (every buying mode ordered once, nothing more).
TEST(MainJob, PassesTellOrderAndRememberEachProductOnce)
{
    const std::optional<MailServers> servers = mailServers();
    if (!servers) {
        GTEST_SKIP() << MailServers::absentReason().toStdString();
    }
    SandboxProcess sandbox(R"({"products": [
        {"asin": "B0E2E00001", "title": "入荷待ち", "button": "cart",
         "availability": [{"answer": "out-of-stock", "queries": 2}, {"answer": "in-stock"}]},
        {"asin": "B0E2E00002", "title": "予約商品", "button": "pre-order", "availability": [{"answer": "pre-order"}]},
        {"asin": "B0E2E00004", "title": "カート商品"},
        {"asin": "B0E2E00005", "title": "1-Click商品", "oneClick": true},
        {"asin": "B0E2E00006", "title": "途切れる商品", "availability": [{"answer": "in-stock", "queries": 1},
         {"answer": "no-answer", "queries": 1}, {"answer": "in-stock"}]}]})");
    ASSERT_TRUE(sandbox.started());
    ProgramProcess app;
    app.pointAt(sandbox);
    const QString recipient = uniqueRecipient();
    app.setIni("Config", "Mail", QStringLiteral("1"));
    app.setIni("Config", "Pop", QStringLiteral("1"));
    app.setIni("Config", "Auto", QStringLiteral("0"));
    // Time for the end of a pass to be seen before the next one starts.
    app.setIni("Config", "Interval", QStringLiteral("2"));
    app.setIni("Mail", "Server", servers->at(servers->smtp));
    app.setIni("Mail", "From", QStringLiteral("tolvaren@example.test"));
    app.setIni("Mail", "Address", recipient);
    app.setIni("Mail", "SID", servers->user);
    app.setIni("Mail", "SPW", EncryptText(servers->password));
    app.setIni("MAIL", "TEXT", QStringLiteral("1"));
    app.setIni("OISOGI", "BIN", QStringLiteral("1"));
    app.setIni("PAY", "HOW", QStringLiteral("SAKIBARAI"));
    app.writeList({row(sandbox, QStringLiteral("入荷待ち"), QStringLiteral("B0E2E00001"), QStringLiteral("Buy"), QStringLiteral("3")),
        row(sandbox, QStringLiteral("予約商品"), QStringLiteral("B0E2E00002"), QStringLiteral("Buy"), QStringLiteral("2")),
        row(sandbox, QStringLiteral("間違い"), QStringLiteral("B0E2E00099"), QStringLiteral("Check")),
        row(sandbox, QStringLiteral("カート商品"), QStringLiteral("B0E2E00004"), QStringLiteral("Cart")),
        row(sandbox, QStringLiteral("1-Click商品"), QStringLiteral("B0E2E00005"), QStringLiteral("1-Click")),
        row(sandbox, QStringLiteral("途切れる商品"), QStringLiteral("B0E2E00006"), QStringLiteral("Check"))});

    // "Auto" 0, two passes: four products told about, one of them lost again to a failed query.
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral(" pass end: "), 2)) << app.log().toStdString();
    ASSERT_TRUE(app.terminate());
    EXPECT_EQ(states(app.list()), (std::vector<int>{0, 1, 0, 1, 1, 0}));
    EXPECT_TRUE(sandbox.orderList().empty()) << "nothing is bought with \"Auto\" 0";

    // "Auto" 1, two passes: the buying modes are ordered once; the second pass leaves them.
    app.setIni("Config", "Auto", QStringLiteral("1"));
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral(" pass end: "), 4)) << app.log().toStdString();
    ASSERT_TRUE(app.terminate());

    const std::vector<WatchItem> list = app.list();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(states(list), (std::vector<int>{2, 2, 0, 2, 2, 1}));
    EXPECT_EQ(list[0].quantity, QStringLiteral("3")) << "the rows come back whole";
    EXPECT_EQ(list[4].mode, QStringLiteral("1-Click"));

    EXPECT_EQ(app.logLines(QStringLiteral("pass")).filter(QStringLiteral("end: ")),
        (QStringList{QStringLiteral("end: 6 rows, new 4, bought 0"), QStringLiteral("end: 6 rows, new 0, bought 0"),
            QStringLiteral("end: 6 rows, new 2, bought 4"), QStringLiteral("end: 6 rows, new 0, bought 0")}));
    const QString wrongAsin = QStringLiteral("[Asinが間違っています] 間違いのAsinを修正してください | ");
    EXPECT_EQ(app.logLines(QStringLiteral("balloon")),
        (QStringList{QStringLiteral("[Tolvaren] 購入・予約可能な商品があります。"), wrongAsin,
            QStringLiteral("[Tolvaren] うまくネットにつながらないようです。"), wrongAsin,
            QStringLiteral("[Tolvaren] 購入・予約可能な商品があります。"),
            QStringLiteral("[Tolvaren] 購入・カートに保存成功しました。"), wrongAsin, wrongAsin}));

    // The store: two checkout orders (express, prepayment, the row's quantity) and one 1-Click
    // order; the cart-only product waits in a cart; nothing else.
    EXPECT_EQ(describe(sandbox.orderList()),
        (QStringList{QStringLiteral("checkout B0E2E00001x3 exp-jp-domestic bank"),
            QStringLiteral("checkout B0E2E00002x2 exp-jp-domestic bank"), QStringLiteral("1-click B0E2E00005x1 1-click 1-click")}));
    const QJsonObject store = sandbox.orders();
    EXPECT_EQ(store.value(QStringLiteral("cartAdditions")).toArray(),
        (QJsonArray{QStringLiteral("B0E2E00001"), QStringLiteral("B0E2E00002"), QStringLiteral("B0E2E00004")}));
    const QJsonArray carts = store.value(QStringLiteral("carts")).toArray();
    ASSERT_EQ(carts.size(), 1);
    EXPECT_EQ(asinsOf(carts[0].toObject().value(QStringLiteral("lines")).toArray()), QStringList{QStringLiteral("B0E2E00004")});
    EXPECT_EQ(store.value(QStringLiteral("signIns")).toInt(), 2);

    // One mail each time a product became available, in the order the passes found them.
    const std::vector<ReceivedMail> mails = receivedFor(*servers, recipient, 6, 10000);
    QStringList mailed;
    for (const ReceivedMail& mail : mails) {
        EXPECT_EQ(mail.authUser, servers->user);
        const QByteArray body = splitMail(mail.raw).body;
        const qsizetype at = body.indexOf("/exec/obidos/ASIN/");
        mailed << (at < 0 ? QStringLiteral("?") : QString::fromLatin1(body.mid(at + 18, 10)));
    }
    EXPECT_EQ(mailed,
        (QStringList{QStringLiteral("B0E2E00002"), QStringLiteral("B0E2E00004"), QStringLiteral("B0E2E00005"),
            QStringLiteral("B0E2E00006"), QStringLiteral("B0E2E00001"), QStringLiteral("B0E2E00006")}));
}

// The same job reading product pages ("SOURCE" "PAGE"): the product that is in stock on its
// second page is ordered once, from the page the check read; the robot check is told each pass
// and the pass goes on.
TEST(MainJob, PageSourcePassesOrderWhatTheProductPagesOffer)
{
    SandboxProcess sandbox(R"({"products": [
        {"asin": "B0E2EP0001", "title": "入荷待ち",
         "availability": [{"answer": "out-of-stock", "queries": 1}, {"answer": "in-stock"}]},
        {"asin": "B0E2EP0002", "title": "確認", "availability": [{"answer": "robot-check"}]}]})");
    ASSERT_TRUE(sandbox.started());
    ProgramProcess app;
    app.pointAt(sandbox);
    app.setIni("Config", "SOURCE", QStringLiteral("PAGE"));
    app.setIni("Config", "PAGEGAP", QStringLiteral("0"));
    app.setIni("Config", "Auto", QStringLiteral("1"));
    app.setIni("Config", "Interval", QStringLiteral("2"));
    app.setIni("OISOGI", "BIN", QStringLiteral("1"));
    app.setIni("PAY", "HOW", QStringLiteral("SAKIBARAI"));
    app.writeList({row(sandbox, QStringLiteral("入荷待ち"), QStringLiteral("B0E2EP0001"), QStringLiteral("Buy"), QStringLiteral("2")),
        row(sandbox, QStringLiteral("確認"), QStringLiteral("B0E2EP0002"), QStringLiteral("Check"))});
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral(" pass end: "), 3)) << app.log().toStdString();
    ASSERT_TRUE(app.terminate());

    EXPECT_EQ(states(app.list()), (std::vector<int>{2, 0}));
    EXPECT_EQ(describe(sandbox.orderList()), QStringList{QStringLiteral("checkout B0E2EP0001x2 exp-jp-domestic bank")});
    const QStringList passes = app.logLines(QStringLiteral("pass")).filter(QStringLiteral("end: "));
    EXPECT_EQ(passes.mid(0, 3),
        (QStringList{QStringLiteral("end: 2 rows, new 0, bought 0"), QStringLiteral("end: 2 rows, new 1, bought 1"),
            QStringLiteral("end: 2 rows, new 0, bought 0")}));
    EXPECT_GE(app.logLines(QStringLiteral("balloon")).filter(QStringLiteral("人によるアクセスかどうかの確認")).size(), 3)
        << app.log().toStdString();
}

// A cart page the program does not recognise ends a cart-only run before anything else: no
// sign-in, no order, and the row waits (state 1) for the next pass to try again.
TEST(MainJob, CartOnlyRunOnAnUnrecognisedCartPageNeverSignsInNorOrders)
{
    SandboxProcess sandbox(R"({"store": {"cartTitle": "Amazon.co.jp お買い物かご"},
        "products": [{"asin": "B0E2E00011", "title": "かごの商品"}]})");
    ASSERT_TRUE(sandbox.started());
    ProgramProcess app;
    app.pointAt(sandbox);
    app.setIni("Config", "Auto", QStringLiteral("1"));
    app.writeList({row(sandbox, QStringLiteral("かごの商品"), QStringLiteral("B0E2E00011"), QStringLiteral("Cart"))});
    app.start();
    ASSERT_TRUE(app.waitForLog(QStringLiteral(" pass end: "), 2)) << app.log().toStdString();
    ASSERT_TRUE(app.terminate());

    EXPECT_EQ(app.count(QStringLiteral("cart only: the cart page was not recognised")), 2) << app.log().toStdString();
    EXPECT_EQ(app.logLines(QStringLiteral("balloon")).filter(QStringLiteral("購入等失敗")).size(), 2);
    EXPECT_EQ(states(app.list()), std::vector<int>{1});
    const QJsonObject store = sandbox.orders();
    EXPECT_EQ(store.value(QStringLiteral("signIns")).toInt(), 0);
    EXPECT_TRUE(store.value(QStringLiteral("orders")).toArray().isEmpty());
    EXPECT_EQ(store.value(QStringLiteral("cartAdditions")).toArray(),
        (QJsonArray{QStringLiteral("B0E2E00011"), QStringLiteral("B0E2E00011")}));
}

// The program is ended in the middle of an ordering run, while the store takes its time with a
// page: before the order button, the next start orders; after it, the order may have gone
// through and the next start leaves the row alone. Either way there is one order and the list
// is whole.
TEST(MainJob, EndedDuringAnOrderingRunTheNextStartOrdersExactlyOnce)
{
    struct Case
    {
        const char* what;
        const char* slowPage;  // the page the store holds back
        const char* endWhen;   // the log line after which the program is ended
        int stateAfterEnd;     // the row's state once the program has ended
        bool orderedAtRestart; // the next start runs the order again
    };
    const Case cases[] = {
        {"before the order button", "/gp/checkout/shipping", "FormSubmit4 ", 1, true},
        {"after the order button", "/gp/checkout/place-order", "pressed \"placeYourOrder\"", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxProcess sandbox(QByteArray(R"({"store": {"answerDelays": {")") + c.slowPage + R"(": 3000}},
            "products": [{"asin": "B0E2E00021", "title": "注文中の商品"}, {"asin": "B0E2E00022", "title": "見るだけ",
            "availability": [{"answer": "out-of-stock"}]}]})");
        ASSERT_TRUE(sandbox.started());
        ProgramProcess app;
        app.pointAt(sandbox);
        app.setIni("Config", "Auto", QStringLiteral("1"));
        const std::vector<WatchItem> rows{
            row(sandbox, QStringLiteral("注文中の商品"), QStringLiteral("B0E2E00021"), QStringLiteral("Buy"), QStringLiteral("2")),
            row(sandbox, QStringLiteral("見るだけ"), QStringLiteral("B0E2E00022"), QStringLiteral("Check"))};
        app.writeList(rows);
        app.start();
        ASSERT_TRUE(app.waitForLog(QLatin1String(c.endWhen))) << app.log().toStdString();
        ASSERT_TRUE(app.terminate());
        EXPECT_EQ(app.count(QStringLiteral(" GetBUy end: the program is ending")), 1) << app.log().toStdString();
        std::vector<WatchItem> expected = rows;
        expected[0].state = c.stateAfterEnd;
        EXPECT_EQ(app.list(), expected);

        app.start();
        ASSERT_TRUE(app.waitForLog(QStringLiteral(" pass end: "))) << app.log().toStdString();
        // An order still being answered when the program ended reaches the store all the same.
        EXPECT_TRUE(app.waitFor([&] { return !sandbox.orderList().empty(); }, 20000));
        ASSERT_TRUE(app.terminate());
        EXPECT_EQ(app.count(QStringLiteral(" GetBUy start: ")), c.orderedAtRestart ? 2 : 1) << app.log().toStdString();
        EXPECT_EQ(describe(sandbox.orderList()), QStringList{QStringLiteral("checkout B0E2E00021x2 std-jp-domestic card")});
        expected[0].state = 2;
        EXPECT_EQ(app.list(), expected);
    }
}

} // namespace
