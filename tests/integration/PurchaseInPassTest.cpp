#include "purchase/PurchaseService.h"
#include "settings/PasswordScrambling.h"
#include "support/CheckFixture.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString Asin = QStringLiteral("B000TEST01");

// The check pass with the real ordering runs against the test store.
struct PassWithStore
{
    CheckFixture f;
    TestStore store{f.server, "buyer@example.jp", "pass word"};
    std::unique_ptr<PurchaseService> purchase;

    explicit PassWithStore(const TestStore::Product& product)
    {
        store.addProduct(product);
        f.set(Keys::ConfigAuto, QStringLiteral("1"));
        f.set(Keys::AmazonMail, QStringLiteral("buyer@example.jp"));
        f.set(Keys::AmazonPass, EncryptText(QStringLiteral("pass word")));
        f.start({WatchItem{QStringLiteral("一番目"), store.productAddress(product.asin), QStringLiteral("1"),
            QString::fromStdString(product.asin), QStringLiteral("1-Click"), 0}});
        // The window's own ordering runs, in place of the recording the check fixture plugs in.
        purchase = std::make_unique<PurchaseService>(PurchaseContext{*f.form, f.form->state(), f.form->webBrowser(),
            f.form->pageFetch(), *f.settings, f.dialogs, *f.report, f.shell, f.clock, f.log.get()});
        f.form->ports().purchase = purchase.get();
        f.answer(QString::fromStdString(product.asin), QStringLiteral("instock.xml"));
    }
    ~PassWithStore() { f.form->ports().purchase = nullptr; }

    void pass()
    {
        f.form->itemCheck().CheckAllItems();
        processEventsUntil([this] { return !f.form->webBrowser().Busy(); });
    }
    bool balloon(const QString& text) const
    {
        const std::vector<Balloon> all = f.balloons();
        return std::any_of(all.begin(), all.end(), [&](const Balloon& b) { return b.message == text; });
    }
};

TEST(PurchaseInPass, UnconfirmedOneClickIsMarkedDoneAndNotPressedAgain)
{
    PassWithStore s({Asin.toStdString(), "テスト商品"});
    TestStore::Options options;
    options.oneClickAccepts = false;
    s.store.setOptions(options);
    s.pass();
    EXPECT_EQ(s.f.icons(), std::vector<int>{2});
    EXPECT_EQ(s.store.oneClickOrders().size(), 1u);
    EXPECT_TRUE(s.balloon(QStringLiteral("1-Click注文の受付を確認できませんでした。注文されている可能性があるので、"
                                         "Amazonの注文履歴を確認してください")));
    EXPECT_FALSE(s.balloon(QStringLiteral("購入等失敗")));
    EXPECT_EQ(s.f.listFile().at(0).state, 2);

    s.pass();
    EXPECT_EQ(s.store.oneClickOrders().size(), 1u) << "no second press";
}

TEST(PurchaseInPass, OneClickWithoutTheElementFailsAndIsTriedAgain)
{
    PassWithStore s({Asin.toStdString(), "テスト商品", true, TestStore::Button::Cart, false});
    s.pass();
    EXPECT_EQ(s.f.icons(), std::vector<int>{1});
    EXPECT_TRUE(s.balloon(QStringLiteral("1-Clickが失敗しました")));
    EXPECT_TRUE(s.balloon(QStringLiteral("購入等失敗")));
    EXPECT_TRUE(s.store.oneClickOrders().empty());
}

} // namespace
