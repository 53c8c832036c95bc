/*
 * Runs a test order or an ordering run against the fixture store with the browser fetch path on,
 * and partway through lets one other user of the main window's browser try its turn.
 * duringTheNextRun hooks the fake clock's settle check and fires the other user once, after the
 * run has signed in and marked the browser in use. Each of the five other users has an attempt and
 * a check run after the run; the parameters pair both runs with all five. In every pairing the run
 * ends as usual, the other user asks the server nothing, and the browser is free at the end.
 */
#include "bestseller/BestsellerRequests.h"
#include "core/AppState.h"
#include "entry/AddItemDialog.h"
#include "support/PurchaseFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The box shown at the end of a test order, compared whole with the last dialog text.
const QString ClosingSuccess = QStringLiteral("注文を確定するところまで警告がでなければ成功です。\r\n"
                                              "うまくいかない場合、IEのツール>インターネットオプション>詳細設定の項目を見直してください");
// The balloon shown when the bestseller tool finds the browser taken.
const QString BrowserBusyBalloon = QStringLiteral("ブラウザが他の処理で使用中です。終わってからもう一度お試しください。");
// The box shown when the add-item dialog's read finds the browser taken.
const QString AddItemRefusal = QStringLiteral("購入などの処理がブラウザを使用中です。終わってからもう一度お試しください。");

// A real run (the test order, or an ordering run) walks the store's pages in the main window's
// browser; in the middle of it, with the run waiting for a page, each of the browser's other
// users tries its turn. None of them may take the page away, and the run ends as it would have.
class BrowserSharingTest : public PurchaseFixture
{
protected:
    BrowserSharingTest()
    {
        // Redirect on sends availability checks through the browser, which is what the runs hold.
        settings.sSet_ini(Keys::BrowserRedirect, QStringLiteral("1"));
        settings.sSet_ini(Keys::HostLiteQuery, server.host());
        settings.sSet_ini(Keys::HostEcs, server.host());
        server.file("/onca/xml3", QStringLiteral("lite/instock.xml"), "text/xml");
        // An empty but valid answer, so a request that did reach the server would not look like a
        // failure.
        server.page("/onca/xml", "<?xml version=\"1.0\"?><BrowseNodeLookupResponse/>", "text/xml");
        server.page("/exec/obidos/ASIN/B000000888/", "<html><head><title>追加</title></head><body></body></html>");
    }

    // `other` runs once, while the next run is signed in and waiting for one of its pages.
    void duringTheNextRun(std::function<void()> other)
    {
        // The sign-in count before the run, so only a sign-in made by this run triggers the other
        // user.
        const size_t signInsBefore = server.requestsTo("/ap/signin").size();
        // Shared so that every copy of the lambda sees the same flag and the other user fires only
        // once.
        auto fired = std::make_shared<bool>(false);
        clock.settled = [this, signInsBefore, fired, other = std::move(other)] {
            // Fires only while the run holds the browser and after it has signed in, that is,
            // while it waits for a store page.
            if (!*fired && form->state().BrowserInUse && server.requestsTo("/ap/signin").size() > signInsBefore) {
                *fired = true;
                // Posted through the event loop, with the form as context, rather than run inside
                // the settle check; it is dropped if the form is gone.
                QTimer::singleShot(0, form.get(), other);
            }
            // The usual settle answer is still returned, so the run's own waiting is unchanged.
            return networkSettled();
        };
    }
};

// Which run holds the browser, and which of the others tries its turn meanwhile.
struct Sharing
{
    bool testOrder; // else an ordering run
    // Index into the others list in the test and into the names in sharingName; both are in the
    // same order.
    int other;
};

class BrowserSharingCase : public BrowserSharingTest, public ::testing::WithParamInterface<Sharing>
{
};

TEST_P(BrowserSharingCase, TheRunKeepsTheBrowser)
{
    start();
    // One watched item, so the check passes have something they would ask about.
    form->watchList().append(WatchItem{QStringLiteral("見張り"), store.productAddress("B000000777"), QStringLiteral("1"),
        QStringLiteral("B000000777"), QStringLiteral("Check"), 0});

    struct Other
    {
        const char* what;
        std::function<void()> attempt;
        std::function<void()> check; // after the run
    };
    bool tried = false;
    // Starts at a value the check rejects, so the check passes only if the attempt ran and failed.
    EcsAnswer bestseller = EcsAnswer::Answered;
    // Starts true for the same reason: only an attempt that ran can make the check pass.
    bool timerAfterMenu = true;
    const Other others[] = {
        {"a check pass through the browser",
            [&] {
                tried = true;
                form->itemCheck().CheckAllItems();
            },
            [&] {
                EXPECT_TRUE(server.requestsTo("/onca/xml3").empty());
                EXPECT_EQ(form->watchList().at(0).state, 0);
                EXPECT_TRUE(logText().contains(QStringLiteral("B000000777: not asked, the browser is in use")));
            }},
        {"a check pass reading product pages",
            [&] {
                tried = true;
                // Switches the check source to product pages, so the pass would read the store
                // page instead of the lite query.
                settings.sSet_ini(Keys::ConfigSource, QStringLiteral("PAGE"));
                form->itemCheck().CheckAllItems();
            },
            [&] {
                EXPECT_TRUE(server.requestsTo("/exec/obidos/ASIN/B000000777/").empty());
                EXPECT_EQ(form->watchList().at(0).state, 0);
                EXPECT_TRUE(logText().contains(QStringLiteral("B000000777: not asked, the browser is in use")));
            }},
        {"the bestseller tool through the browser",
            [&] {
                tried = true;
                BestsellerRequests requests(settings, *form, form->pageFetch(), form->webSession(), clock);
                std::vector<SubCategory> found;
                bestseller = requests.GetBrowseNode(QStringLiteral("2250738051"), found);
            },
            [&] {
                EXPECT_EQ(bestseller, EcsAnswer::Failed);
                EXPECT_TRUE(server.requestsTo("/onca/xml").empty());
                EXPECT_TRUE(balloons().contains(BrowserBusyBalloon));
            }},
        {"the add-item dialog's read",
            [&] {
                tried = true;
                form->openAddItemDialog(QStringLiteral("B000000888"));
                // Command1 starts the read; the dialog may already be gone afterwards, so it is
                // looked up again before closing.
                form->form3()->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
                if (AddItemDialog* dialog = form->form3()) {
                    dialog->close();
                }
            },
            [&] {
                EXPECT_TRUE(server.requestsTo("/exec/obidos/ASIN/B000000888/").empty());
                bool refused = false;
                for (const MessageBoxRequest& box : dialogs.boxes) {
                    refused = refused || box.text == AddItemRefusal;
                }
                EXPECT_TRUE(refused);
                EXPECT_EQ(form->watchList().count(), 1);
            }},
        {"the list's menu, opened and closed",
            [&] {
                tried = true;
                // The right click opens a context menu that runs its own loop, so a timer closes
                // it after 20 ms to let the click return.
                QTimer::singleShot(20, [] {
                    if (QWidget* popup = QApplication::activePopupWidget()) {
                        popup->close();
                    }
                });
                QTest::mouseClick(form->listView()->viewport(), Qt::RightButton, {}, QPoint(5, 5));
                timerAfterMenu = form->timer1()->isActive();
            },
            [&] { EXPECT_FALSE(timerAfterMenu) << "no pass may start under the run"; }},
    };
    const Sharing sharing = GetParam();
    const Other& other = others[sharing.other];
    SCOPED_TRACE(std::string(sharing.testOrder ? "test order, " : "ordering run, ") + other.what);

    duringTheNextRun(other.attempt);
    if (sharing.testOrder) {
        form->mainMenu()->findChild<QAction*>(QStringLiteral("mnuCheckBuy"))->trigger();
        // The test order runs from the menu action; settle lets it go on until it is done.
        settle();
        ASSERT_TRUE(tried);
        ASSERT_FALSE(dialogs.boxes.empty());
        // The last box must be the closing message, so the other user's attempt did not cut the
        // order short.
        EXPECT_EQ(dialogs.boxes.back().text, ClosingSuccess) << "the test order reached its confirmation";
        // A test order places no order at the store.
        EXPECT_TRUE(store.orders().empty());
    } else {
        EXPECT_EQ(buy(Product), PurchaseResult(true));
        ASSERT_TRUE(tried);
        // The ordering run places exactly one order despite the interruption.
        EXPECT_EQ(store.orders().size(), 1u);
    }
    other.check();
    // Whichever user finished last, the browser is marked free afterwards.
    EXPECT_FALSE(form->state().BrowserInUse);
}

std::string sharingName(const ::testing::TestParamInfo<Sharing>& info)
{
    // Must match the order of the others list in the test, since the parameter indexes both.
    static const char* const others[] = {"CheckPass", "PageCheckPass", "Bestseller", "AddItemDialog", "ListMenu"};
    return std::string(info.param.testOrder ? "TestOrder_" : "OrderingRun_") + others[info.param.other];
}

INSTANTIATE_TEST_SUITE_P(EachRunAndEachOther, BrowserSharingCase,
    ::testing::Values(Sharing{true, 0}, Sharing{true, 1}, Sharing{true, 2}, Sharing{true, 3}, Sharing{true, 4},
        Sharing{false, 0}, Sharing{false, 1}, Sharing{false, 2}, Sharing{false, 3}, Sharing{false, 4}),
    sharingName);

} // namespace
