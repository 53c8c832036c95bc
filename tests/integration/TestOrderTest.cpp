/*
 * Runs the test-order menu commands against PurchaseFixture's local store server, scripted dialogs
 * and shell. The fixture subclass adds three helpers: one tells whether the browser view is
 * stacked above the list view, one triggers a named menu action and then settles, and one hooks
 * the clock's settled callback to record what the window showed while the order ran. The tests
 * check the message boxes, the requests the server received, the cart and the log. They also check
 * that no order is placed and that the flags and the check timer are back as they were afterwards.
 */
#include "core/AppState.h"
#include "platform/web/WebBrowserView.h"
#include "support/PurchaseFixture.h"

#include <QAction>
#include <QMenu>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// The last box after a successful sample run; its line break is "\r\n".
const QString ClosingSuccess = QStringLiteral("注文を確定するところまで警告がでなければ成功です。\r\n"
                                              "うまくいかない場合、IEのツール>インターネットオプション>詳細設定の項目を見直してください");

class TestOrderTest : public PurchaseFixture
{
protected:
    // A raised widget moves to the end of its parent's children list, so a later index means it is
    // stacked in front. This assumes the list view shares the browser view's parent.
    bool browserViewInFront() const
    {
        const QWidget* view = form->findChild<QWidget*>(QStringLiteral("WebBrowser1"));
        const QObjectList siblings = view->parentWidget()->children();
        return siblings.indexOf(view) > siblings.indexOf(form->listView());
    }

    void choose(QMenu* menu, const char* command)
    {
        QAction* action = menu->findChild<QAction*>(QLatin1String(command));
        // A failing ASSERT here returns only from this helper, not from the test that called it.
        ASSERT_NE(action, nullptr);
        action->trigger();
        settle();
    }

    // What the window looked like while the order ran: the view in front, the flag up.
    void watchDuringTheRun()
    {
        // The settled callback is polled while the fixture waits, so each poll records what the
        // window shows at that moment. The flags are ORed, so one sighting is enough, and the
        // return value keeps the fixture's own network wait.
        clock.settled = [this] {
            seenInFront = seenInFront || browserViewInFront();
            seenTestPurchase = seenTestPurchase || form->state().TestPurchase;
            return networkSettled();
        };
    }

    bool seenInFront = false;
    bool seenTestPurchase = false;
};

TEST_F(TestOrderTest, SampleOrderRunsToTheConfirmationAndShowsItWithoutOrdering)
{
    start();
    // The run is done with the check timer on and with it off, and afterwards the timer must be
    // back in the state it had before.
    for (const bool timerBefore : {true, false}) {
        SCOPED_TRACE(timerBefore);
        form->setCheckTimerEnabled(timerBefore);
        dialogs.boxes.clear();
        shell.opened.clear();
        watchDuringTheRun();
        choose(form->mainMenu(), "mnuCheckBuy");

        // The boxes must come in this order, each with its own buttons and icon.
        ASSERT_EQ(dialogs.boxes.size(), 3u);
        EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("購入プロセスは成功しました。"));
        EXPECT_EQ(dialogs.boxes[0].buttons, MsgButtons::Ok);
        EXPECT_EQ(dialogs.boxes[0].icon, MsgIcon::None);
        EXPECT_EQ(dialogs.boxes[1].text, QStringLiteral("カートに商品が入っている状態なので一旦削除してください。"));
        EXPECT_EQ(dialogs.boxes[1].buttons, MsgButtons::OkCancel);
        EXPECT_EQ(dialogs.boxes[1].icon, MsgIcon::Exclamation);
        EXPECT_EQ(dialogs.boxes[2].text, ClosingSuccess);
        EXPECT_EQ(dialogs.boxes[2].buttons, MsgButtons::Ok);
        EXPECT_EQ(dialogs.boxes[2].icon, MsgIcon::None);
        // The confirmation page is the only page handed to the shell.
        EXPECT_EQ(shell.opened, QStringList{server.url(QStringLiteral("/gp/checkout/confirm"))});

        EXPECT_TRUE(seenInFront);
        EXPECT_TRUE(seenTestPurchase);
        EXPECT_FALSE(browserViewInFront());
        EXPECT_FALSE(form->state().TestPurchase);
        EXPECT_FALSE(form->state().BrowserInUse);
        EXPECT_EQ(form->checkTimerEnabled(), timerBefore);
    }
    // Nothing is ordered: no request reaches place-order and the store holds no order.
    EXPECT_TRUE(server.requestsTo("/gp/checkout/place-order").empty());
    EXPECT_TRUE(store.orders().empty());
    // The sample product in quantity 2, under its own name.
    EXPECT_EQ(server.requestsTo("/exec/obidos/ASIN/B000FDDY8W/quorvane-22/ref=nosim").size(), 2u);
    EXPECT_EQ(store.cart(), (TestStore::Lines{{Sample, 2}}));
    const std::vector<RecordedRequest> quantities = server.requestsTo("/gp/checkout/quantities");
    // This counts the quantity posts over both runs; the second one carries quantity 2 for the
    // sample.
    ASSERT_EQ(quantities.size(), 4u);
    EXPECT_EQ(quantities[1].field("quantity.B000FDDY8W"), QByteArray("2"));
    // The log line names the product, its address, the quantity and that this is a test order.
    EXPECT_TRUE(logText().contains(QStringLiteral("GetBUy start: \"こどもえんぴつけずり\" ") + store.productAddress(Sample)
        + QStringLiteral(" (purchase, quantity 2, test order)")));
}

TEST_F(TestOrderTest, ProductOfTheListIsTheFirstSelectedRow)
{
    start();
    form->watchList().append(WatchItem{QStringLiteral("二番目"), store.productAddress(Sample), QStringLiteral("1"),
        QLatin1String(Sample), QStringLiteral("Buy"), 0});
    form->watchList().append(WatchItem{QStringLiteral("一番目"), store.productAddress(Product), QStringLiteral("1"),
        QLatin1String(Product), QStringLiteral("Buy"), 0});
    // With no row selected, the command does nothing and shows nothing.
    choose(form->listMenu(), "mnuThisItemTryBuy");
    EXPECT_TRUE(server.requests().empty()) << "nothing selected: nothing runs";
    EXPECT_TRUE(dialogs.boxes.empty());

    QTreeView* view = form->listView();
    // Row 1 is selected before row 0. Only the Sample item, logged as "二番目", is fetched, and
    // Product is never fetched.
    for (const int row : {1, 0}) {
        view->selectionModel()->select(view->model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    choose(form->listMenu(), "mnuThisItemTryBuy");
    // One item runs the full sequence, so the three boxes of a successful run appear.
    EXPECT_EQ(dialogs.boxes.size(), 3u);
    EXPECT_EQ(server.requestsTo("/exec/obidos/ASIN/B000FDDY8W/quorvane-22/ref=nosim").size(), 1u);
    EXPECT_TRUE(server.requestsTo("/exec/obidos/ASIN/B000TEST01/quorvane-22/ref=nosim").empty());
    EXPECT_TRUE(logText().contains(QStringLiteral("GetBUy start: \"二番目\"")));
}

TEST_F(TestOrderTest, WithoutAnAccountOnlyTheMessage)
{
    // Both the mail and the password are cleared before start, so the fixture never sees an
    // account.
    for (const SettingKey& missing : {Keys::AmazonMail, Keys::AmazonPass}) {
        settings.sSet_ini(missing, QString());
    }
    start();
    watchDuringTheRun();
    choose(form->mainMenu(), "mnuCheckBuy");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Amazonのアカウントが設定がされていません。"));
    EXPECT_EQ(dialogs.boxes[0].buttons, MsgButtons::Ok);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(browserViewInFront());
    EXPECT_FALSE(form->state().TestPurchase);
    // When there is no account, the check timer is left running and the run never starts.
    EXPECT_TRUE(form->checkTimerEnabled());
}

TEST_F(TestOrderTest, TestOrderThatStopsShortSaysWhereItStopped)
{
    // With a browser timeout of 5 and the confirmation page hanging, the run stops on the page
    // before it. The message names that page and the log file.
    settings.sSet_ini(Keys::BrowserTimeup, QStringLiteral("5"));
    server.hang("/gp/checkout/confirm");
    start();
    choose(form->mainMenu(), "mnuCheckBuy");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("注文を確定するページまで進めませんでした。\r\n"
                                                    "最後に表示されたページ：Amazon.co.jp レジ: 数量の変更\r\n"
                                                    "経過はtolvaren.logに記録されています。"));
    EXPECT_EQ(dialogs.boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_FALSE(browserViewInFront());
    EXPECT_FALSE(form->state().TestPurchase);
    EXPECT_FALSE(form->state().BrowserInUse);
}

TEST_F(TestOrderTest, RefusedWhileTheBrowserIsInUse)
{
    start();
    // The flag is set by hand, so the command is refused before any request is sent, and the
    // refusal leaves the flag set.
    form->state().BrowserInUse = true;
    choose(form->mainMenu(), "mnuCheckBuy");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("ブラウザが他の処理で使用中です。終わってからもう一度お試しください。"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(browserViewInFront());
    EXPECT_TRUE(form->state().BrowserInUse);
}

} // namespace
