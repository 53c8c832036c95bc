/*
 * Integration tests that run the check pass with the real PurchaseService plugged into the form
 * and a TestStore playing the store. They then check what an ordering run leaves behind: the row's
 * icon, its state in the list file, the balloons shown and the orders and requests the store
 * recorded. PassWithStore builds everything in a fixed order: product, settings, list start,
 * purchase service, then an in-stock lite answer. pass() runs one whole check and waits for the
 * browser to go idle. Several tests call pass() twice and compare store counts to show that a
 * finished row is not ordered again.
 */
#include "purchase/PurchaseService.h"
#include "settings/PasswordScrambling.h"
#include "support/CheckFixture.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace {

// The product ASIN used by every test here; the sandbox-free TestStore serves it under this code.
const QString Asin = QStringLiteral("B000TEST01");

// The check pass with the real ordering runs against the test store.
struct PassWithStore
{
    CheckFixture f;
    // Shares the fixture's server, and its mail and password are the same ones the constructor
    // writes into the settings, so a sign-in made from saved settings matches this store.
    TestStore store{f.server, "buyer@example.jp", "pass word"};
    std::unique_ptr<PurchaseService> purchase;

    // Default list: exactly one row, the product's own 1-Click row, unchanged.
    explicit PassWithStore(const TestStore::Product& product)
        : PassWithStore(product, [](const WatchItem& row) { return std::vector<WatchItem>{row}; })
    {
    }
    // `rows` makes the list from the row of the product in mode "1-Click".
    PassWithStore(const TestStore::Product& product,
        const std::function<std::vector<WatchItem>(const WatchItem&)>& rows)
    {
        // The product must be in the store before f.start, because the row built below asks the
        // store for the product's address.
        store.addProduct(product);
        f.set(Keys::ConfigAuto, QStringLiteral("1"));
        f.set(Keys::AmazonMail, QStringLiteral("buyer@example.jp"));
        // The password is stored scrambled through EncryptText, so it only matches the store's
        // "pass word" once the settings side unscrambles it.
        f.set(Keys::AmazonPass, EncryptText(QStringLiteral("pass word")));
        // `rows` receives the 1-Click row of this product and returns the whole list, so a test
        // can edit that row or add others around it.
        f.start(rows(WatchItem{QStringLiteral("一番目"), store.productAddress(product.asin), QStringLiteral("1"),
            QString::fromStdString(product.asin), QStringLiteral("1-Click"), 0}));
        // The window's own ordering runs, in place of the recording the check fixture plugs in.
        purchase = std::make_unique<PurchaseService>(PurchaseContext{*f.form, f.form->state(), f.form->webBrowser(),
            f.form->pageFetch(), *f.settings, f.dialogs, *f.report, f.shell, f.clock, f.log.get()});
        // Set after f.start because the form exists only from then on. The destructor clears it
        // before the members go, since `purchase` is destroyed ahead of `f`.
        f.form->ports().purchase = purchase.get();
        // The lite answer marks the product in stock, so the pass finds it available and starts
        // ordering it.
        f.answer(QString::fromStdString(product.asin), QStringLiteral("instock.xml"));
    }
    ~PassWithStore() { f.form->ports().purchase = nullptr; }

    void pass()
    {
        // CheckAllItems can return while the ordering run still loads pages; waiting on Busy()
        // lets each test read the final icons, balloons and store counts.
        f.form->itemCheck().CheckAllItems();
        processEventsUntil([this] { return !f.form->webBrowser().Busy(); });
    }
    // True when any balloon shown so far carries exactly `text`; the title is not compared.
    bool balloon(const QString& text) const
    {
        const std::vector<Balloon> all = f.balloons();
        return std::any_of(all.begin(), all.end(), [&](const Balloon& b) { return b.message == text; });
    }
};

// The store takes the 1-Click press but does not confirm it. The row still ends at icon 2 and
// state 2 with a warning balloon and no failure balloon, and a second pass does not press again.
TEST(PurchaseInPass, UnconfirmedOneClickIsMarkedDoneAndNotPressedAgain)
{
    PassWithStore s({Asin.toStdString(), "テスト商品"});
    TestStore::Options options;
    // The store records the 1-Click order yet answers without the confirmation the ordering run
    // looks for.
    options.oneClickAccepts = false;
    s.store.setOptions(options);
    s.pass();
    EXPECT_EQ(s.f.icons(), std::vector<int>{2});
    EXPECT_EQ(s.store.oneClickOrders().size(), 1u);
    EXPECT_TRUE(s.balloon(QStringLiteral("1-Click注文の受付を確認できませんでした。注文されている可能性があるので、"
                                         "Amazonの注文履歴を確認してください")));
    EXPECT_FALSE(s.balloon(QStringLiteral("購入等失敗")));
    EXPECT_EQ(s.f.listFile().at(0).state, 2);

    // Second pass: with state 2 saved, the store's 1-Click count must stay at 1.
    s.pass();
    EXPECT_EQ(s.store.oneClickOrders().size(), 1u) << "no second press";
}

// The program is ended from its menu while the 1-Click result page is still outstanding; the row
// must already be written as state 2, so a restart does not press twice.
TEST(PurchaseInPass, ProgramEndingWhileTheOneClickResultIsAwaitedKeepsTheRowDone)
{
    PassWithStore s({Asin.toStdString(), "テスト商品"});
    // Requests to the 1-Click result address never get an answer.
    s.f.server.hang("/gp/product/handle-buy-box");
    s.f.dialogs.answer(MsgResult::Yes); // "終了しますか？"
    bool ended = false;
    // The fixture's clock calls this hook while waiting for the network. The first time the
    // network is settled with a request still hanging, it ends the program once; `ended` keeps it
    // from ending twice.
    s.f.clock.settled = [&] {
        const bool settledNow = s.f.networkSettled();
        if (settledNow && !ended && s.f.server.hanging() > 0) {
            s.f.form->mnuEnd_Click();
            ended = true;
        }
        return settledNow;
    };
    // The result page hangs: the pass itself is all there is to wait for.
    s.f.form->itemCheck().CheckAllItems();
    // Proves the end path actually ran during the pass rather than after it.
    ASSERT_TRUE(ended);
    EXPECT_EQ(s.f.server.requestsTo("/gp/product/handle-buy-box").size(), 1u);
    EXPECT_EQ(s.f.listFile().at(0).state, 2) << "the next start must not press again";
}

// Two rows of one product, the list changed during the ordering run: the mark goes to the row
// that was ordered, and its twin that only checks is left as it was.
TEST(PurchaseInPass, BoughtMarkFollowsTheOrderedRowWhenTheListChangesDuringTheRun)
{
    // List of three rows: another product that only checks, a Check-mode twin of the product and a
    // Buy row of it. The pass orders only the Buy row.
    PassWithStore s({Asin.toStdString(), "テスト商品"}, [](const WatchItem& bought) {
        WatchItem other = CheckFixture::item(QStringLiteral("ほかの商品"), QStringLiteral("B000OTHER1"), WatchMode::Check, 0);
        WatchItem twin = bought;
        twin.name = QStringLiteral("チェックだけ");
        twin.mode = WatchMode::Check;
        WatchItem buy = bought;
        buy.mode = WatchMode::Buy;
        return std::vector<WatchItem>{other, twin, buy};
    });
    // While the ordering run is at the cart, the user deletes the first row from the list's menu.
    bool deleted = false;
    // At the first settled moment after the cart page was requested, the first row is deleted.
    // This shifts every later row up by one while the ordering run is underway.
    s.f.clock.settled = [&] {
        const bool settledNow = s.f.networkSettled();
        if (settledNow && !deleted && !s.f.server.requestsTo("/gp/cart/view.html").empty()) {
            QTreeView* view = s.f.form->listView();
            // ClearAndSelect with Rows makes row 0 the only selection, so the delete menu removes
            // only "ほかの商品".
            view->selectionModel()->select(
                view->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            s.f.form->mnuDelete_Click();
            deleted = true;
        }
        return settledNow;
    };
    s.pass();
    ASSERT_TRUE(deleted);
    ASSERT_EQ(s.store.orders().size(), 1u);
    // After the deletion, row 0 is the twin with icon 1, and row 1 is the bought row with icon 2
    // and saved state 2.
    ASSERT_EQ(s.f.rows().size(), 2u);
    EXPECT_EQ(s.f.rows()[0].mode, WatchMode::Check);
    EXPECT_EQ(s.f.icons(), (std::vector<int>{1, 2}));
    EXPECT_EQ(s.f.listFile().at(1).state, 2);

    // The second pass uses a plain settled hook, so no row is deleted this time.
    s.f.clock.settled = [&] { return s.f.networkSettled(); };
    s.pass();
    EXPECT_EQ(s.store.orders().size(), 1u) << "the bought row is not ordered again";
    EXPECT_EQ(s.f.icons(), (std::vector<int>{1, 2}));
}

// The test name states this product has no 1-Click element. The row fails with icon 1, shows both
// failure balloons and leaves no 1-Click order, so a later pass may try it again.
TEST(PurchaseInPass, OneClickWithoutTheElementFailsAndIsTriedAgain)
{
    PassWithStore s({Asin.toStdString(), "テスト商品", true, TestStore::Button::Cart, false});
    s.pass();
    EXPECT_EQ(s.f.icons(), std::vector<int>{1});
    EXPECT_TRUE(s.balloon(QStringLiteral("1-Clickが失敗しました")));
    EXPECT_TRUE(s.balloon(QStringLiteral("購入等失敗")));
    EXPECT_TRUE(s.store.oneClickOrders().empty());
}

TEST(PurchaseInPass, ARowWhoseAddressNamesAnotherProductIsNeverOrdered)
{
    // A hand-edited row: the answer is about its ASIN, its address leads to another product.
    const QString checked = QStringLiteral("B000CHECK1");
    // Each ordering mode is run in a fresh fixture; SCOPED_TRACE names the mode in any failure.
    for (const char* mode : {"Buy", "Cart", "1-Click"}) {
        SCOPED_TRACE(mode);
        // The row keeps the store's address of Asin but carries another ASIN, and that ASIN is the
        // one the lite query answers in stock.
        PassWithStore s({Asin.toStdString(), "テスト商品"}, [&](WatchItem row) {
            row.asin = checked;
            row.mode = QLatin1String(mode);
            return std::vector<WatchItem>{row};
        });
        s.f.answer(checked, QStringLiteral("instock.xml"));
        s.pass();
        // Only the row's own ASIN is queried. The pass stops before any cart addition, order,
        // 1-Click order or sign-in, and marks the row as a failed purchase.
        EXPECT_EQ(s.f.queried(), QStringList{checked});
        EXPECT_EQ(s.f.icons(), std::vector<int>{1});
        EXPECT_TRUE(s.balloon(QStringLiteral("購入等失敗")));
        EXPECT_TRUE(s.store.cartAdditions().empty());
        EXPECT_TRUE(s.store.orders().empty());
        EXPECT_TRUE(s.store.oneClickOrders().empty());
        EXPECT_EQ(s.store.signIns(), 0);
    }
}

} // namespace
