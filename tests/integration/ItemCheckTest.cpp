/*
 * Runs whole passes of ItemCheck::CheckAllItems against a CheckFixture, which serves canned
 * answers per ASIN and records queries, mails, balloons, sounds, purchase calls and the saved
 * list. The fixture can also hold a query open so that a callback acts in the middle of a pass.
 * The tests show how each row's mode and icon and the Mail, Pop, Auto and CheckTimeup settings
 * decide what a pass does and reports at its end. They also show how the pass stops on a click, an
 * error, rows removed while a query is out, or the program ending. The icons used are 0 for not
 * reported, 1 for notified and 2 for bought or saved to the cart.
 */
#include "core/AppVersion.h"
#include "platform/web/Inet.h"
#include "support/CheckFixture.h"

#include <QTimer>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Title of the ordinary balloons; the wrong-ASIN balloon has its own title.
const QString Tolvaren = QStringLiteral("Tolvaren");
const QString NetworkDown = QStringLiteral("うまくネットにつながらないようです。");
const QString NewlyAvailable = QStringLiteral("購入・予約可能な商品があります。");
// Summary balloon for rows bought or saved to the cart in the pass.
const QString BoughtAll = QStringLiteral("購入・カートに保存成功しました。");
// Balloon shown as soon as one purchase fails.
const QString PurchaseFailed = QStringLiteral("購入等失敗");
const QString WrongAsinTitle = QStringLiteral("Asinが間違っています");

// The quantity is text, so the tests can pass values that are not numbers, fractions or values out
// of range.
WatchItem item(const char* name, const char* asin, const char* mode, int icon, const char* quantity = "1")
{
    return CheckFixture::item(QString::fromUtf8(name), QString::fromLatin1(asin), QString::fromLatin1(mode), icon,
        QString::fromLatin1(quantity));
}

QString url(const char* asin)
{
    // Uses the URL that CheckFixture::item builds from the ASIN alone, so the expected purchase
    // calls match whatever address the rows carry.
    return CheckFixture::item({}, QString::fromLatin1(asin), {}, 0).url;
}

void pass(CheckFixture& f)
{
    // Runs one pass directly, without the timer's count.
    f.form->itemCheck().CheckAllItems();
}

// What every way out of a pass leaves behind.
void expectPassOver(CheckFixture& f)
{
    // Every way out of a pass leaves all three of these in the same state.
    EXPECT_FALSE(f.form->state().StopRequested);
    EXPECT_FALSE(f.form->state().CheckRunning);
    EXPECT_TRUE(f.form->timer1()->isActive());
}

void leftClickOnList(CheckFixture& f)
{
    // A click near the list's top-left corner; the tests show it sets StopRequested.
    QTest::mouseClick(f.form->listView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
}

TEST(ItemCheck, WrongAsinIsCollectedAndTheOtherRowsAreHandled)
{
    CheckFixture f;
    f.set(Keys::ConfigMail, QStringLiteral("1"));
    // The wrong-ASIN row keeps its icon 1, while the third row, which has no answer set, drops
    // from 1 to 0.
    f.start({item("一番目", "B000000001", "Check", 0), item("二番目", "B00000000X", "Check", 1),
        item("三番目", "B000000003", "Check", 1)});
    f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
    f.answer(QStringLiteral("B00000000X"), QStringLiteral("invalid_asin.xml"));
    pass(f);
    EXPECT_EQ(f.queried(), QStringList({"B000000001", "B00000000X", "B000000003"}));
    // With three queries the fixture clock passes 2000 ms only if the pass waits between them.
    EXPECT_GT(f.clock.tick, 2000u) << "queries of one pass are paced";
    EXPECT_EQ(f.icons(), (std::vector<int>{1, 1, 0}));
    // The wrong-ASIN balloon names the row and ends its line with CR LF.
    EXPECT_EQ(f.balloons(), (std::vector<Balloon>{{WrongAsinTitle, QStringLiteral("二番目のAsinを修正してください\r\n")}}));
    ASSERT_EQ(f.mail.bodies.size(), 1);
    EXPECT_TRUE(f.mail.bodies[0].contains(QStringLiteral("一番目")));
    expectPassOver(f);
}

TEST(ItemCheck, ServiceUnreachableGivesOneBalloonPerRowAndReportedRowsDropBack)
{
    CheckFixture f;
    f.start({item("購入済", "B000000001", "Buy", 2), item("通知済", "B000000002", "Check", 1),
        item("新規", "B000000003", "Cart", 0)});
    // The query host is changed after start to a port the test expects to be unreachable, so every
    // query fails.
    f.set(Keys::HostLiteQuery, QStringLiteral("127.0.0.1:1"));
    pass(f);
    EXPECT_EQ(f.balloons(), std::vector<Balloon>(3, {Tolvaren, NetworkDown}));
    // A failed query leaves the bought row at 2 but sets the notified Check row back from 1 to 0.
    EXPECT_EQ(f.icons(), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(f.listFile(), f.rows()) << "a pass that changed icons writes the list";
    expectPassOver(f);
}

TEST(ItemCheck, TitlesOfAPass)
{
    CheckFixture f;
    f.set(Keys::ConfigAuto, QStringLiteral("1"));
    f.redirect(true);
    f.start({item("予約商品", "B000000001", "Buy", 0), item("二つ目", "B000000002", "Check", 0)});
    f.answer(QStringLiteral("B000000001"), QStringLiteral("preorder.xml"));
    QString atStart;
    QString duringQuery;
    QString duringPurchase;
    // A zero timer fires at the first round of events inside the pass, so it sees the title shown
    // at the start of the pass.
    QTimer::singleShot(0, [&] { atStart = f.title(); });
    f.during(QStringLiteral("B000000002"), [&] { duringQuery = f.title(); });
    f.purchase.during = [&] { duringPurchase = f.title(); };
    pass(f);
    const QString V = appVersionText();
    EXPECT_EQ(atStart, QStringLiteral("Tolvaren -") + V + QStringLiteral(" - チェック中"));
    // The query title counts rows from 1 and shows the position of the row being asked about.
    EXPECT_EQ(duringQuery, QStringLiteral("Tolvaren -") + V + QStringLiteral("チェック中 - 2番目"));
    // While a purchase runs, the title names the row being ordered.
    EXPECT_EQ(duringPurchase, QStringLiteral("Tolvaren -") + V + QStringLiteral("購入,予約,カート保存中-予約商品"));
}

// A service that takes the connection and never answers: the query gives up after
// "Config"/"CheckTimeup" seconds of the clock (a value below 1 stands for 120), the window's
// events running all the while, and the pass goes on to the next row.
TEST(ItemCheck, AQueryThatIsNeverAnsweredGivesUpAfterCheckTimeup)
{
    struct Case
    {
        bool throughBrowser;
        const char* checkTimeup;
        std::uint32_t givesUpAfterMs; // of the clock, from the request on
    };
    // Through the browser the page wait gives up after CheckTimeup ÷ 2 + 1 half-second sleeps.
    const Case cases[] = {
        {false, "33", 33000},
        {false, "0", 120000},
        {false, "-5", 120000},
        {true, "33", 17 * 500},
        {true, "0", 61 * 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.throughBrowser ? "browser " : "direct ") + c.checkTimeup);
        CheckFixture f;
        f.set(Keys::ConfigCheckTimeup, QString::fromLatin1(c.checkTimeup));
        f.redirect(c.throughBrowser);
        f.start({item("応答なし", "B000000001", "Check", 1), item("次", "B000000002", "Check", 0)});
        f.neverAnswer(QStringLiteral("B000000001"));
        // Time runs by the events: a second of the clock for each round of them on the direct
        // path, which only waits on the network. The page wait counts its own half-second sleeps.
        f.clock.msPerEvents = c.throughBrowser ? 0 : 1000;
        // The clock time at which the server first holds the request open, found by a timer that
        // runs on every round of events.
        std::optional<std::uint32_t> askedAt;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (f.server.hanging() > 0 && !askedAt) {
                askedAt = f.clock.tick;
            }
        });
        watch.start(0);
        std::optional<std::uint32_t> nextAskedAt;
        // The time at which the second row is asked about, that is, when the pass has moved on.
        f.during(QStringLiteral("B000000002"), [&] { nextAskedAt = f.clock.tick; });
        pass(f);

        ASSERT_TRUE(askedAt.has_value()) << "the window's timers ran while the query waited";
        ASSERT_TRUE(nextAskedAt.has_value()) << "the pass went on to the next row";
        // Between the two: the time-out, less the round or two of events before the held request
        // was seen, and the few rounds that lead to the next query.
        const std::uint32_t waited = *nextAskedAt - *askedAt;
        // On the direct path with 33 s and 1000 ms per round, the wait must lie between 31,000 and
        // 41,000 ms.
        EXPECT_GE(waited, c.givesUpAfterMs - 2 * f.clock.msPerEvents);
        EXPECT_LE(waited, c.givesUpAfterMs + 8 * f.clock.msPerEvents);
        EXPECT_EQ(f.balloons(), (std::vector<Balloon>{{Tolvaren, NetworkDown}}));
        // The first row started at icon 1 and drops to 0, just as a row whose product is not
        // available would.
        EXPECT_EQ(f.icons(), (std::vector<int>{0, 0})) << "failed counts as not available";
        expectPassOver(f);
    }
}

TEST(ItemCheck, CheckRowIsMailedOnceUntilAPassFindsItGone)
{
    CheckFixture f;
    f.set(Keys::ConfigMail, QStringLiteral("1"));
    f.set(Keys::ConfigAuto, QStringLiteral("1"));
    f.start({item("本", "B000000001", "Check", 0)});
    const struct
    {
        const char* answer;
        int icon;
        int mails;
    } passes[] = {{"instock.xml", 1, 1}, {"preorder.xml", 1, 1}, {"outofstock.xml", 0, 1}, {"instock.xml", 1, 2}};
    for (const auto& p : passes) {
        f.answer(QStringLiteral("B000000001"), QString::fromLatin1(p.answer));
        pass(f);
        EXPECT_EQ(f.icons(), std::vector<int>{p.icon}) << p.answer;
        EXPECT_EQ(f.mail.bodies.size(), p.mails) << p.answer;
    }
    EXPECT_TRUE(f.purchase.calls.empty());
    // A pass over a single row has no later query to wait for, so the clock records no sleep.
    EXPECT_EQ(f.clock.sleeps, 0) << "each pass paces its own queries only";
}

TEST(ItemCheck, RowsAddedDuringAPassAreCheckedInIt)
{
    CheckFixture f;
    f.redirect(true);
    f.start({item("一", "B000000001", "Check", 0)});
    // The row added during the first query is asked about in the same pass.
    f.during(QStringLiteral("B000000001"), [&] { f.form->watchList().append(item("追加", "B000000002", "Check", 0)); });
    pass(f);
    EXPECT_EQ(f.queried(), QStringList({"B000000001", "B000000002"}));
}

TEST(ItemCheck, APassInsideAPassLeavesEverythingAsItWas)
{
    CheckFixture f;
    f.start({item("一", "B000000001", "Check", 0)});
    AppState& state = f.form->state();
    // With CheckRunning already set, the pass returns at once and leaves both flags and the
    // stopped timer untouched.
    state.CheckRunning = true;
    state.StopRequested = true;
    f.form->setCheckTimerEnabled(false);
    pass(f);
    EXPECT_TRUE(f.queried().isEmpty());
    EXPECT_TRUE(state.CheckRunning);
    EXPECT_TRUE(state.StopRequested);
    EXPECT_FALSE(f.form->timer1()->isActive());
}

TEST(ItemCheck, ModeDecidesTheRunKindWithoutRegardToCase)
{
    CheckFixture f;
    f.set(Keys::ConfigAuto, QStringLiteral("1"));
    // The quantity texts show the rounding: "2.5" reaches the purchase as 2 and "3.5" as 4, halves
    // going to the even number.
    const std::vector<WatchItem> rows{item("a", "B000000001", "Check", 1), item("b", "B000000002", "check", 1),
        item("c", "B000000003", "cart", 1, "2"), item("d", "B000000004", "Buy", 1, "2.5"),
        item("e", "B000000005", "1-click", 1, "3.5"), item("f", "B000000006", "Cart", 1), item("g", "B000000007", "BUY", 1),
        item("h", "B000000008", "1-Click", 1)};
    f.start(rows);
    for (const WatchItem& row : rows) {
        f.answer(row.asin, QStringLiteral("instock.xml"));
    }
    pass(f);
    using Call = RecordingPurchase::Call;
    // The Check rows place no order whatever their case; of the two flags in each call, the first
    // is set for the 1-Click mode and the second for the Cart mode, in any case.
    EXPECT_EQ(f.purchase.calls, (std::vector<Call>{
                                    {url("B000000003"), QStringLiteral("c"), 2, false, true},
                                    {url("B000000004"), QStringLiteral("d"), 2, false, false},
                                    {url("B000000005"), QStringLiteral("e"), 4, true, false},
                                    {url("B000000006"), QStringLiteral("f"), 1, false, true},
                                    {url("B000000007"), QStringLiteral("g"), 1, false, false},
                                    {url("B000000008"), QStringLiteral("h"), 1, true, false},
                                }));
    // Check rows stay at 1 and every ordering row rises to 2.
    EXPECT_EQ(f.icons(), (std::vector<int>{1, 1, 2, 2, 2, 2, 2, 2}));
}

TEST(ItemCheck, BuyRowIsBoughtOnlyWithAutoAndANewOneIsNotifiedFirst)
{
    CheckFixture f;
    f.set(Keys::ConfigMail, QStringLiteral("1"));
    f.start({item("待つ", "B000000001", "Buy", 0)});
    f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
    // Without Auto the Buy row is only notified and mailed.
    pass(f);
    EXPECT_EQ(f.icons(), std::vector<int>{1});
    EXPECT_EQ(f.mail.bodies.size(), 1);
    EXPECT_TRUE(f.purchase.calls.empty());

    // A new row in state 0 with "Auto" on: its mail goes out, then it is bought, in one pass.
    f.set(Keys::ConfigAuto, QStringLiteral("1"));
    f.form->watchList().append(item("新着", "B000000002", "Buy", 0));
    f.answer(QStringLiteral("B000000002"), QStringLiteral("instock.xml"));
    QStringList mailedBeforeRun;
    // At each purchase call, records how many mails have gone out: the first row, already
    // notified, is bought with one mail, and the new row is mailed before it is bought.
    f.purchase.during = [&] { mailedBeforeRun << QString::number(f.mail.bodies.size()); };
    pass(f);
    EXPECT_EQ(mailedBeforeRun, QStringList({"1", "2"})) << "no second mail for the first row";
    EXPECT_EQ(f.icons(), (std::vector<int>{2, 2}));
    // Pop is off, so only the purchase summary appears.
    EXPECT_EQ(f.balloons(), (std::vector<Balloon>{{Tolvaren, BoughtAll}}));
}

TEST(ItemCheck, FailedPurchaseIsReportedAtOnceAndTriedAgainNextPass)
{
    struct Case
    {
        const char* what;
        bool ordering; // the ordering subsystem is in the build
        PurchaseResult result;
    };
    // The cases cover a purchase that reports false, one that gives an empty result, and no
    // purchase port at all.
    for (const Case& c : {Case{"false", true, false}, Case{"empty", true, {}}, Case{"no ordering", false, {}}}) {
        CheckFixture f;
        SCOPED_TRACE(c.what);
        f.set(Keys::ConfigAuto, QStringLiteral("1"));
        f.redirect(true);
        f.start({item("売り切れ間近", "B000000001", "Buy", 1), item("次", "B000000002", "Check", 0)});
        f.form->ports().purchase = c.ordering ? &f.purchase : nullptr;
        f.purchase.result = c.result;
        f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
        std::vector<Balloon> whenNextRowAsked;
        f.during(QStringLiteral("B000000002"), [&] { whenNextRowAsked = f.balloons(); });
        pass(f);
        // The failure balloon is already shown when the next row is asked about.
        EXPECT_EQ(whenNextRowAsked, (std::vector<Balloon>{{Tolvaren, PurchaseFailed}}));
        // The failed row stays at 1, so the next pass tries it again; the second row has no answer
        // set and stays at 0.
        EXPECT_EQ(f.icons(), (std::vector<int>{1, 0}));
        pass(f);
        // Without a port nothing is called, yet the failure is reported again.
        EXPECT_EQ(f.purchase.calls.size(), c.ordering ? 2u : 0u);
        EXPECT_EQ(f.balloons(), std::vector<Balloon>(2, {Tolvaren, PurchaseFailed}));
    }
}

TEST(ItemCheck, SummaryBalloonsSoundAndWindowAtTheEnd)
{
    for (const char* pop : {"1", "0"}) {
        CheckFixture f;
        SCOPED_TRACE(pop);
        f.set(Keys::ConfigAuto, QStringLiteral("1"));
        f.set(Keys::ConfigPop, QString::fromLatin1(pop));
        f.start({item("通知", "B000000001", "Check", 0), item("購入", "B000000002", "Buy", 0),
                    item("誤り", "B00000000X", "Check", 0)},
            QStringLiteral("/minimized"));
        ASSERT_FALSE(f.form->isVisible());
        f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
        f.answer(QStringLiteral("B000000002"), QStringLiteral("preorder.xml"));
        f.answer(QStringLiteral("B00000000X"), QStringLiteral("invalid_asin.xml"));
        bool shownBeforeSuccess = true;
        // Records whether the window was visible while the order ran; the test expects it hidden
        // until the summary.
        f.purchase.during = [&] { shownBeforeSuccess = f.form->isVisible(); };
        pass(f);
        std::vector<Balloon> expected;
        if (pop == std::string_view("1")) {
            expected.push_back({Tolvaren, NewlyAvailable});
        }
        expected.push_back({Tolvaren, BoughtAll});
        expected.push_back({WrongAsinTitle, QStringLiteral("誤りのAsinを修正してください\r\n")});
        EXPECT_EQ(f.balloons(), expected);
        // Pop also decides the notify sound, played once per pass.
        EXPECT_EQ(f.sound.notifySounds, pop == std::string_view("1") ? 1 : 0);
        EXPECT_FALSE(shownBeforeSuccess);
        EXPECT_TRUE(f.form->isVisible()) << "the success balloon brings the window whatever Pop says";

        const QString log = f.logText();
        // The log records the start of the pass, each row with its old and new icon, and the
        // totals at the end.
        EXPECT_TRUE(log.contains(QStringLiteral("pass start: 3 rows")));
        EXPECT_TRUE(log.contains(QStringLiteral("pass row 1 B000000001: available, icon 0 -> 1")));
        EXPECT_TRUE(log.contains(QStringLiteral("pass row 2 B000000002: available, icon 0 -> 2")));
        EXPECT_TRUE(log.contains(QStringLiteral("pass row 3 B00000000X: wrong ASIN, icon 0 -> 0")));
        EXPECT_TRUE(log.contains(QStringLiteral("pass end: 3 rows, new 2, bought 1")));
    }
}

TEST(ItemCheck, ShowingTheWindowRestoresItAlsoWithoutATray)
{
    for (const bool trayAvailable : {true, false}) {
        CheckFixture f;
        SCOPED_TRACE(trayAvailable);
        // Without a tray the window starts minimised instead of hidden.
        f.tray.available = trayAvailable;
        f.set(Keys::ConfigPop, QStringLiteral("1"));
        f.start({item("本", "B000000001", "Check", 0)}, QStringLiteral("/minimized"));
        // Hidden in the tray, or minimised where there is none.
        ASSERT_TRUE(!f.form->isVisible() || f.form->isMinimized());
        f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
        pass(f);
        EXPECT_TRUE(f.form->isVisible());
        EXPECT_FALSE(f.form->isMinimized());
    }
}

TEST(ItemCheck, LeftClickEndsThePassBeforeItsNextRow)
{
    CheckFixture f;
    f.set(Keys::ConfigPop, QStringLiteral("1"));
    f.redirect(true);
    f.start({item("一", "B000000001", "Check", 0), item("二", "B000000002", "Check", 0),
        item("三", "B000000003", "Check", 0)});
    f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
    // The click comes while the first query is out, so the pass ends before the second row.
    f.during(QStringLiteral("B000000001"), [&] { leftClickOnList(f); });
    pass(f);
    EXPECT_EQ(f.queried(), QStringList{"B000000001"});
    EXPECT_EQ(f.balloons(), (std::vector<Balloon>{{Tolvaren, NewlyAvailable}})) << "the rows done are summed up";
    EXPECT_EQ(f.icons(), (std::vector<int>{1, 0, 0}));
    expectPassOver(f);

    // A click while no pass runs: the next pass asks about nothing.
    leftClickOnList(f);
    // The flag stays set until the next pass, which ends before it asks about anything.
    ASSERT_TRUE(f.form->state().StopRequested);
    pass(f);
    EXPECT_EQ(f.queried().size(), 1);
    expectPassOver(f);
}

TEST(ItemCheck, AnErrorEndsThePassWithItsBalloonOnly)
{
    // Balloon text expected when the ordering run fails with the code 35761 from the table below.
    const QString timeoutText = QStringLiteral("リクエストタイムアウト\r\n設定＞チェックする際の設定\r\n"
                                               "タイムアウトを長くしてください\r\nまたは回線の状態を確認してください。");
    struct Case
    {
        const char* what;
        const char* quantity;
        const char* answer;
        int raise;          // the ordering run fails with this error
        bool deleteRow;     // the row goes while its query is out
        std::vector<Balloon> balloons;
        int mails;
        int icon;           // of the failing row afterwards
    };
    // Every case ends the pass at the second row; the mails count the first row and, except where
    // the row was removed, the failing row too, which was notified before its run failed.
    const std::vector<Case> cases{
        {"quantity x", "x", "instock.xml", 0, false, {{Tolvaren, QStringLiteral("エラー エラーNo:13エラーライン:0")}}, 2, 1},
        {"quantity 40000", "40000", "instock.xml", 0, false,
            {{Tolvaren, QStringLiteral("エラー エラーNo:6エラーライン:0")}}, 2, 1},
        {"transfer time-out", "1", "instock.xml", 35761, false, {{Tolvaren, timeoutText}}, 2, 1},
        {"row gone", "1", "instock.xml", 0, true, {}, 1, -1},
    };
    for (const Case& c : cases) {
        CheckFixture f;
        SCOPED_TRACE(c.what);
        f.set(Keys::ConfigMail, QStringLiteral("1"));
        f.set(Keys::ConfigAuto, QStringLiteral("1"));
        f.set(Keys::ConfigPop, QStringLiteral("1"));
        f.redirect(true);
        f.start({item("先", "B000000001", "Check", 0), item("問題", "B000000002", "Buy", 0, c.quantity),
            item("後", "B000000003", "Check", 0)});
        f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
        f.answer(QStringLiteral("B000000002"), QString::fromLatin1(c.answer));
        f.answer(QStringLiteral("B000000003"), QStringLiteral("instock.xml"));
        f.purchase.raise = c.raise;
        if (c.deleteRow) {
            // Removes the failing row while its query is out, so that case ends with no balloon at
            // all.
            f.during(QStringLiteral("B000000002"), [&] { f.form->watchList().removeAt(1); });
        }
        pass(f);

        EXPECT_EQ(f.balloons(), c.balloons) << "no summary balloons";
        EXPECT_EQ(f.queried(), QStringList({"B000000001", "B000000002"}));
        EXPECT_EQ(f.mail.bodies.size(), c.mails);
        EXPECT_EQ(f.form->state().StopRequested, false);
        EXPECT_EQ(f.form->state().CheckRunning, false);
        EXPECT_TRUE(f.form->timer1()->isActive());
        // The first row's icon change, made before the error, is kept.
        EXPECT_EQ(f.rows().front().state, 1);
        if (c.icon >= 0) {
            EXPECT_EQ(f.rows()[1].state, c.icon);
        }
        EXPECT_EQ(f.listFile(), f.rows()) << "icons changed before the error are written";
        EXPECT_TRUE(f.dialogs.boxes.empty());
    }
}

TEST(ItemCheck, RowsShiftedDuringAQueryEndThePassWithoutMixingProducts)
{
    for (const bool throughBrowser : {true, false}) {
        CheckFixture f;
        SCOPED_TRACE(throughBrowser ? "through the browser" : "direct");
        f.set(Keys::ConfigMail, QStringLiteral("1"));
        f.set(Keys::ConfigAuto, QStringLiteral("1"));
        f.redirect(throughBrowser);
        f.start({item("上", "B000000001", "Check", 0), item("対象", "B000000002", "Check", 0),
            item("下", "B000000003", "Buy", 1)});
        f.answer(QStringLiteral("B000000002"), QStringLiteral("instock.xml"));
        f.answer(QStringLiteral("B000000003"), QStringLiteral("outofstock.xml"));
        // Removing the top row while the second row's query is out shifts the rows up by one.
        f.during(QStringLiteral("B000000002"), [&] { f.form->watchList().removeAt(0); });
        pass(f);

        // The pass ends without asking about the third row.
        EXPECT_EQ(f.queried(), QStringList({"B000000001", "B000000002"}));
        ASSERT_EQ(f.rows().size(), 2u);
        EXPECT_EQ(f.rows()[1].asin, QStringLiteral("B000000003"));
        EXPECT_EQ(f.rows()[1].state, 1) << "the row below keeps its own icon";
        EXPECT_TRUE(f.purchase.calls.empty());
        EXPECT_TRUE(f.balloons().empty());
        // Where the deletion ran after the answer was applied, it went to the right product.
        for (const QString& body : f.mail.bodies) {
            EXPECT_TRUE(body.contains(QStringLiteral("対象"))) << body.toStdString();
        }
        // The target row, now first, holds 1 only if its answer was applied before the removal,
        // and then it has also been mailed once.
        EXPECT_EQ(f.rows()[0].state, f.mail.bodies.size());
        expectPassOver(f);
    }
}

TEST(ItemCheck, BoughtStateIsWrittenBeforeThePassGoesOn)
{
    CheckFixture f;
    f.set(Keys::ConfigAuto, QStringLiteral("1"));
    f.redirect(true);
    // A 1-Click row at icon 1 with Auto on is ordered in this pass.
    f.start({item("注文", "B000000001", "1-Click", 1), item("次", "B000000002", "Check", 0)});
    f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
    std::vector<WatchItem> onDisk;
    // Reads the list file while the next row is asked about, so it shows whether the bought state
    // was saved before the pass went on.
    f.during(QStringLiteral("B000000002"), [&] { onDisk = f.listFile(); });
    pass(f);
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(onDisk[0].state, 2);
}

TEST(ItemCheck, EndingDuringAQueryStopsThePass)
{
    // Ends the program by the End command and by the end of the session, each on both query
    // routes.
    for (const bool byCommand : {true, false}) {
        for (const bool throughBrowser : {true, false}) {
            CheckFixture f;
            SCOPED_TRACE(std::string(byCommand ? "終了" : "session end") + (throughBrowser ? ", browser" : ", direct"));
            f.set(Keys::ConfigPop, QStringLiteral("1"));
            f.set(Keys::ConfigAuto, QStringLiteral("1"));
            f.set(Keys::ConfigMail, QStringLiteral("1"));
            f.redirect(throughBrowser);
            f.start({item("一", "B000000001", "Buy", 0), item("二", "B000000002", "Check", 0)});
            f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
            bool answered = true;
            f.during(QStringLiteral("B000000001"), [&] {
                // The end comes while the query is still out: its answer is never applied.
                answered = !f.mail.bodies.empty() || f.icons().front() != 0;
                if (byCommand) {
                    f.dialogs.answer(MsgResult::Yes);
                    // The confirmation is answered Yes before the End menu item is triggered.
                    f.form->mainMenu()->findChild<QAction*>(QStringLiteral("mnuEnd"))->trigger();
                } else {
                    f.form->unloadForSessionEnd();
                }
            });
            pass(f);

            // The program ends once, with code 0.
            EXPECT_EQ(f.endCodes, std::vector<int>{0});
            EXPECT_FALSE(answered);
            EXPECT_EQ(f.queried(), QStringList{"B000000001"});
            EXPECT_TRUE(f.mail.bodies.empty());
            // The answer is never applied, so both icons stay at 0 and nothing is mailed or
            // bought.
            EXPECT_EQ(f.icons(), (std::vector<int>{0, 0}));
            EXPECT_EQ(f.listFile(), f.rows()) << "the list is saved on the way out";
            EXPECT_TRUE(f.purchase.calls.empty());
            EXPECT_TRUE(f.balloons().empty());
            EXPECT_FALSE(f.form->timer1()->isActive());
            EXPECT_FALSE(f.form->state().CheckRunning);
        }
    }
}

TEST(ItemCheck, AnOrderPlacedWhileTheProgramEndsIsStillWrittenDown)
{
    CheckFixture f;
    f.set(Keys::ConfigAuto, QStringLiteral("1"));
    f.start({item("注文中", "B000000001", "Buy", 1), item("次", "B000000002", "Check", 0)});
    f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
    // The session ends while the order is being placed.
    f.purchase.during = [&] { f.form->unloadForSessionEnd(); };
    pass(f);
    EXPECT_EQ(f.queried(), QStringList{"B000000001"});
    ASSERT_EQ(f.listFile().size(), 2u);
    // The order still reaches the list file as icon 2, and the second row is never asked about.
    EXPECT_EQ(f.listFile()[0].state, 2);
    EXPECT_TRUE(f.balloons().empty());
}

} // namespace
