/*
 * Integration tests of the purchase run GetBUy, reached through form->ports().purchase and mostly
 * through the fixture's buy helper, against a TestStore served by a local server. Settings keys
 * choose the shipping speed, payment method, other-seller buying, age step, poll interval and time
 * budget, and TestStore::Options reshapes the store pages to reach each branch. Each test checks
 * the PurchaseResult (true, false or default-constructed), the store's recorded orders, cart and
 * 1-Click orders, request counts per path and method, balloons, dialog boxes and the log text. The
 * fixture clock's settled callback lets a test act between polls, for example ending the program
 * in mid-run, and start must be called before buy.
 */
#include "core/AppState.h"
#include "platform/web/WebBrowser.h"
#include "support/PurchaseFixture.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

const std::string Utf8Html = "text/html; charset=UTF-8";

class PurchaseDriverTest : public PurchaseFixture
{
protected:
    // The order a run makes when it gets that far: every request to the order button.
    size_t orderRequests() const { return server.requestsTo("/gp/checkout/place-order").size(); }
    // Counts the requests to a path: all of them when method is empty, otherwise only those with
    // that method.
    size_t requestsTo(const std::string& path, const std::string& method = {}) const
    {
        size_t n = 0;
        for (const RecordedRequest& r : server.requestsTo(path)) {
            // || binds tighter than ?:, so this reads (empty or equal) ? 1 : 0.
            n += method.empty() || r.method == method ? 1 : 0;
        }
        return n;
    }
    // The named input elements of the page the browser shows, with their check state.
    std::vector<bool> checkedInputs(const QString& name) const
    {
        std::vector<bool> states;
        // Reads the document the browser shows now, so it describes the last page a run left
        // behind.
        for (const HtmlElement& input : form->webBrowser().Document().all(QStringLiteral("input"))) {
            if (input.getAttribute(QStringLiteral("name")) == name) {
                states.push_back(input.checked());
            }
        }
        return states;
    }
};

TEST_F(PurchaseDriverTest, NormalRunOrdersTheQuantityWithTheShippingAndPaymentAsked)
{
    struct Case
    {
        std::int16_t quantity;
        const char* bin;
        const char* how;
        std::string speed;
        std::string payment;
    };
    // OisogiBin "1" asks for express shipping; PayHow CARD, DAIBIKI and SAKIBARAI map to the
    // store's card, cod and bank payments.
    const Case cases[] = {
        {2, "0", "CARD", "std-jp-domestic", "card"},
        {1, "1", "DAIBIKI", "exp-jp-domestic", "cod"},
        {3, "1", "SAKIBARAI", "exp-jp-domestic", "bank"},
    };
    // start runs once, so all three runs share one form, store and server, and the request lists
    // below hold the requests of every run in order.
    start();
    ASSERT_TRUE(form->checkTimerEnabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        settings.sSet_ini(Keys::OisogiBin, QLatin1String(c.bin));
        settings.sSet_ini(Keys::PayHow, QLatin1String(c.how));
        const size_t before = store.orders().size();
        EXPECT_EQ(buy(Product, c.quantity), PurchaseResult(true));
        ASSERT_EQ(store.orders().size(), before + 1);
        const TestStore::Order order = store.orders().back();
        EXPECT_EQ(order.lines, (TestStore::Lines{{Product, c.quantity}}));
        EXPECT_EQ(order.shippingSpeed, c.speed);
        EXPECT_EQ(order.payment, c.payment);
        // The check timer was enabled by start, so this shows that each run switches it off and
        // leaves it off.
        EXPECT_FALSE(form->checkTimerEnabled()) << "every run switches the check timer off";
        EXPECT_FALSE(form->state().BrowserInUse);
    }
    EXPECT_TRUE(dialogs.boxes.empty());

    // The quantity went into the quantity field; the sign-in carried the account's e-mail and the
    // password as typed, not its stored form.
    const RecordedRequest quantities = server.requestsTo("/gp/checkout/quantities").at(1);
    ASSERT_EQ(quantities.method, "POST");
    EXPECT_EQ(quantities.field("quantity.B000TEST01"), QByteArray("2"));
    const std::vector<RecordedRequest> signIns = server.requestsTo("/ap/signin");
    ASSERT_EQ(signIns.at(1).method, "POST");
    EXPECT_EQ(signIns.at(1).field("email"), QByteArray(Mail));
    EXPECT_EQ(signIns.at(1).field("password"), QByteArray(Password));
    EXPECT_EQ(signIns.at(1).field("action"), QByteArray("sign-in"));
    // The stored password differs from the one typed into the form, so the run turns the stored
    // form back into the plain password before typing it.
    EXPECT_NE(settings.sGet_ini(Keys::AmazonPass), QLatin1String(Password));
    // One sign-in for each of the three runs.
    EXPECT_EQ(store.signIns(), 3);

    // The log follows each run page by page and never holds the account.
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("order GetBUy start: \"テスト商品\" ") + store.productAddress(Product)
        + QStringLiteral(" (purchase, quantity 2)")));
    EXPECT_TRUE(log.contains(QStringLiteral("order FormSubmit1 \"Amazon.co.jp: テスト商品 限定版\": pressed "
                                            "\"ショッピングカートに入れる\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("order FormSubmit3 \"Amazon.co.jp サインイン\": typed the account, "
                                            "pressed \"Continue\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("order FormSubmit6 \"注文を確定する - Amazon.co.jp レジ\": pressed "
                                            "\"placeYourOrder\"")));
    EXPECT_EQ(log.count(QStringLiteral("GetBUy end: done, result true")), 3);
    EXPECT_FALSE(log.contains(QLatin1String(Mail)));
    EXPECT_FALSE(log.contains(QLatin1String(Password)));
}

TEST_F(PurchaseDriverTest, PaymentNotReachedMeansNoOrderAndAMissingExpressOptionKeepsTheDefault)
{
    start();
    // Cash on delivery with only two payment inputs: both pressed, the second stays chosen, and
    // nothing is ordered with a payment the user did not ask for.
    settings.sSet_ini(Keys::PayHow, QStringLiteral("DAIBIKI"));
    TestStore::Options options;
    // Only two payment inputs exist, so cash on delivery cannot be chosen; the second input ends
    // checked and the run stops before any payment POST.
    options.paymentInputs = 2;
    store.setOptions(options);
    EXPECT_EQ(buy(Product, 1), PurchaseResult());
    EXPECT_EQ(checkedInputs(QStringLiteral("paymentMethod")), (std::vector<bool>{false, true}));
    EXPECT_EQ(requestsTo("/gp/checkout/payment", "POST"), 0u);
    EXPECT_EQ(orderRequests(), 0u);

    // A value outside the three presses every input and orders nothing either.
    settings.sSet_ini(Keys::PayHow, QStringLiteral("card"));
    options.paymentInputs = 4;
    store.setOptions(options);
    EXPECT_EQ(buy(Product, 1), PurchaseResult());
    EXPECT_EQ(checkedInputs(QStringLiteral("paymentMethod")), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(orderRequests(), 0u);
    // The count of 2 covers both runs above, one per unreachable payment method.
    EXPECT_EQ(logText().count(QStringLiteral("the payment method of the settings could not be chosen")), 2);

    // Express asked for, one shipping input: pressed once, then continue, and the order goes out
    // at the store's default speed.
    TestStore::Options oneSpeed;
    // With a single shipping input the express option is missing.
    oneSpeed.shippingInputs = 1;
    store.setOptions(oneSpeed);
    settings.sSet_ini(Keys::PayHow, QStringLiteral("CARD"));
    settings.sSet_ini(Keys::OisogiBin, QStringLiteral("1"));
    EXPECT_EQ(buy(Product, 1), PurchaseResult(true));
    // The earlier runs in this test ordered nothing, so the express run's order is the only one.
    ASSERT_EQ(store.orders().size(), 1u);
    EXPECT_EQ(store.orders().front().shippingSpeed, "std-jp-domestic");
    EXPECT_TRUE(logText().contains(QStringLiteral("no express option: the store's default speed stays, pressed "
                                                  "\"continue\"")));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PurchaseDriverTest, OtherSellersAreBoughtOnlyWhenTheSettingsAllow)
{
    store.addProduct({"B000OTHER1", "ほかの出品者の商品", false});
    start();
    struct Case
    {
        const char* market;
        bool oneClick;
        PurchaseResult expected;
        bool pressed;
    };
    // With MarketOn "0" the other seller's product is neither pressed nor bought and the result is
    // false; with "1" both the cart and the 1-Click runs press the buy box.
    const Case cases[] = {
        {"0", false, false, false},
        {"0", true, false, false},
        {"1", false, true, true},
        {"1", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.market) + (c.oneClick ? " 1-Click" : " cart"));
        settings.sSet_ini(Keys::MarketOn, QLatin1String(c.market));
        const size_t before = requestsTo("/gp/product/handle-buy-box");
        EXPECT_EQ(buy("B000OTHER1", 1, c.oneClick), c.expected);
        EXPECT_EQ(requestsTo("/gp/product/handle-buy-box") > before, c.pressed);
    }
    // Of the two allowed runs, the 1-Click one yields a 1-Click order and the cart one yields a
    // normal order.
    EXPECT_EQ(store.oneClickOrders(), std::vector<std::string>{"B000OTHER1"});
    EXPECT_EQ(store.orders().size(), 1u);
}

TEST_F(PurchaseDriverTest, PreOrderButtonCountsLikeTheCartButtonAndNoButtonEndsAtOnce)
{
    store.addProduct({"B000PREORD", "予約商品", true, TestStore::Button::PreOrder});
    store.addProduct({"B000NOBUTN", "在庫切れ商品", true, TestStore::Button::None, false});
    start();
    EXPECT_EQ(buy("B000PREORD", 1), PurchaseResult(true));
    EXPECT_EQ(store.cartAdditions(), std::vector<std::string>{"B000PREORD"});
    ASSERT_EQ(store.orders().size(), 1u);

    // Counted before the run so that the check below proves exactly one further request.
    const size_t requestsBefore = server.requests().size();
    EXPECT_EQ(buy("B000NOBUTN", 1), PurchaseResult(false));
    // Without a cart, pre-order or 1-Click button the run stops after fetching the product page.
    EXPECT_EQ(server.requests().size(), requestsBefore + 1) << "only the product page";
    EXPECT_TRUE(logText().contains(QStringLiteral("GetBUy end: nothing put in the cart, result false")));
}

TEST_F(PurchaseDriverTest, CartOnlyStopsAtTheCartAndNeverSignsIn)
{
    start();
    // The fourth argument asks for a cart-only run: success means the product is in the cart, with
    // no sign-in and no order.
    EXPECT_EQ(buy(Product, 1, false, true), PurchaseResult(true));
    EXPECT_EQ(store.cart(), (TestStore::Lines{{Product, 1}}));

    // A cart page the run does not recognise: no sign-in and no order instead of a purchase.
    TestStore::Options options;
    // A cart page titled with the bare store name is not recognised as the cart page.
    options.cartTitle = "Amazon.co.jp";
    store.setOptions(options);
    // The result may be false or empty; it only must not be true.
    EXPECT_NE(buy(Product, 1, false, true), PurchaseResult(true));
    EXPECT_TRUE(server.requestsTo("/ap/signin").empty());
    EXPECT_TRUE(server.requestsTo("/gp/cart/proceed").empty());
    EXPECT_EQ(orderRequests(), 0u);
    EXPECT_TRUE(logText().contains(QStringLiteral("cart only: the cart page was not recognised, result empty")));
}

TEST_F(PurchaseDriverTest, CartHoldingAnotherProductIsNotOrdered)
{
    // Another product left in the cart makes the order two lines long, so the run refuses to
    // order.
    store.seedCart("B000LEFTOV", 1);
    start();
    EXPECT_EQ(buy(Product, 1), PurchaseResult());
    EXPECT_EQ(orderRequests(), 0u);
    EXPECT_TRUE(logText().contains(QStringLiteral("the order would hold 2 cart lines, not this product alone")));
}

TEST_F(PurchaseDriverTest, QuantityPageWithoutTextInputIsNotOrdered)
{
    TestStore::Options options;
    // Without a text input on the quantity page the quantity cannot be typed, so nothing is
    // ordered.
    options.quantityTextInput = false;
    store.setOptions(options);
    start();
    EXPECT_EQ(buy(Product, 2), PurchaseResult());
    EXPECT_EQ(orderRequests(), 0u);
    EXPECT_TRUE(logText().contains(QStringLiteral("the quantity could not be entered")));
}

TEST_F(PurchaseDriverTest, QuantityBelowOneEndsBeforeAnythingIsRequested)
{
    start();
    // Both zero and negative quantities end with an empty result before the first request.
    for (const std::int16_t quantity : {std::int16_t(0), std::int16_t(-3)}) {
        EXPECT_EQ(buy(Product, quantity), PurchaseResult());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PurchaseDriverTest, OneClickOrdersOnceAndAnUnconfirmedPressCountsAsOrdered)
{
    store.addProduct({"B000NO1CLK", "1-Clickなし", true, TestStore::Button::Cart, false});
    start();
    // Accepted; the quantity plays no part (0 would stop a normal run).
    EXPECT_EQ(buy(Product, 0, true), PurchaseResult(true));
    EXPECT_EQ(store.oneClickOrders(), std::vector<std::string>{Product});
    EXPECT_TRUE(server.requestsTo("/gp/checkout/quantities").empty());
    EXPECT_TRUE(balloons().isEmpty());

    // No 1-Click element: the balloon, false, and nothing ordered.
    EXPECT_EQ(buy("B000NO1CLK", 1, true), PurchaseResult(false));
    // The missing 1-Click button is reported in a balloon and no second 1-Click order is recorded.
    EXPECT_EQ(balloons(), QStringList{QStringLiteral("1-Clickが失敗しました")});
    EXPECT_EQ(store.oneClickOrders().size(), 1u);

    // Pressed, but the page does not say the order was taken: it may have been, so the run reports
    // it as done (the row will not be pressed again) and asks the user to look.
    TestStore::Options options;
    // The store takes the press but shows no acceptance, so the run returns true and warns in a
    // balloon that the order may have gone out.
    options.oneClickAccepts = false;
    store.setOptions(options);
    EXPECT_EQ(buy(Product, 1, true), PurchaseResult(true));
    EXPECT_EQ(store.oneClickOrders().size(), 2u);
    ASSERT_EQ(balloons().size(), 2);
    EXPECT_EQ(balloons().back(), QStringLiteral("1-Click注文の受付を確認できませんでした。注文されている可能性があるので、"
                                                "Amazonの注文履歴を確認してください"));
    EXPECT_TRUE(logText().contains(QStringLiteral("1-Click pressed without a confirmed acceptance")));
}

TEST_F(PurchaseDriverTest, OnlyTheButtonOfTheRowsOwnProductIsPressed)
{
    // A bought-together offer with its own cart and 1-Click buttons before the product's buy box;
    // a page the store moved to another edition; a buy box whose ASIN field is written in lower
    // case.
    store.addProduct({.asin = "B000TOGETH", .title = "セット販売あり", .otherBuyBoxFirst = "B000OFFER1"});
    store.addProduct({.asin = "B000OFFER1", .title = "一緒に購入されている商品"});
    store.addProduct({.asin = "B000OLDED1", .title = "旧版", .redirectTo = "B000NEWED1"});
    store.addProduct({.asin = "B000NEWED1", .title = "新版"});
    store.addProduct({.asin = "B000LOWER1", .title = "小文字", .asinField = "asin"});
    start();
    struct Case
    {
        const char* asin;
        bool oneClick;
        bool pressed;
    };
    // TOGETH has another offer's buy box first, and only its own box must be pressed. OLDED1 leads
    // to NEWED1, whose page has no button for OLDED1, so nothing is pressed. LOWER1 writes its
    // ASIN field in lower case and must still be found.
    const Case cases[] = {
        {"B000TOGETH", false, true},
        {"B000TOGETH", true, true},
        {"B000OLDED1", false, false},
        {"B000OLDED1", true, false},
        {"B000LOWER1", false, true},
        {"B000LOWER1", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.asin) + (c.oneClick ? " 1-Click" : " cart"));
        // Presses and orders are counted before each case because the run shares the store with
        // earlier cases.
        const size_t pressesBefore = requestsTo("/gp/product/handle-buy-box");
        const size_t ordersBefore = store.orders().size() + store.oneClickOrders().size();
        EXPECT_EQ(buy(c.asin, 1, c.oneClick), PurchaseResult(c.pressed));
        const std::vector<RecordedRequest> presses = server.requestsTo("/gp/product/handle-buy-box");
        ASSERT_EQ(presses.size(), pressesBefore + (c.pressed ? 1 : 0));
        if (c.pressed) {
            const RecordedRequest& press = presses.back();
            // Depending on the product, the pressed form names its ASIN field either ASIN or asin.
            EXPECT_EQ(press.hasField("ASIN") ? press.field("ASIN") : press.field("asin"), QByteArray(c.asin));
        }
        EXPECT_EQ(store.orders().size() + store.oneClickOrders().size(), ordersBefore + (c.pressed ? 1 : 0));
    }
    // Nothing of the other products was ever carted or ordered.
    EXPECT_EQ(store.cartAdditions(), (std::vector<std::string>{"B000TOGETH", "B000LOWER1"}));
    EXPECT_EQ(store.oneClickOrders(), (std::vector<std::string>{"B000TOGETH", "B000LOWER1"}));
    ASSERT_EQ(store.orders().size(), 2u);
    EXPECT_EQ(store.orders()[0].lines, (TestStore::Lines{{"B000TOGETH", 1}}));
    EXPECT_EQ(store.orders()[1].lines, (TestStore::Lines{{"B000LOWER1", 1}}));

    // The log says why nothing was pressed on the other edition's page.
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("order FormSubmit1 \"Amazon.co.jp: 新版\": no add-to-cart or pre-order "
                                            "button of B000OLDED1; 1 of another product left alone")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("order OneClickOrder \"Amazon.co.jp: 新版\": no 1-Click button of "
                                            "B000OLDED1; 1 of another product left alone")));
    // Each of these end lines appears once, from the cart run and the 1-Click run on the other
    // edition's page.
    EXPECT_EQ(log.count(QStringLiteral("GetBUy end: nothing put in the cart, result false")), 1);
    EXPECT_EQ(log.count(QStringLiteral("GetBUy end: no 1-Click button of this product, result false")), 1);
}

TEST_F(PurchaseDriverTest, ProductAddressWithoutAnAsinPressesNothing)
{
    start();
    for (const bool oneClick : {false, true}) {
        // GetBUy is called directly, bypassing buy, with an address the run does not accept as
        // naming an ASIN, once without and once with 1-Click.
        const PurchaseResult result = form->ports().purchase->GetBUy(
            server.url(QStringLiteral("/gp/product/B000TEST01/")), QStringLiteral("テスト商品"), 1, oneClick, false);
        // settle lets any pending browser work finish before the result is checked and the next
        // call starts.
        settle();
        EXPECT_EQ(result, PurchaseResult(false));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(logText().count(QStringLiteral("the product address names no ASIN, nothing pressed")), 2);
}

TEST_F(PurchaseDriverTest, QuantityGoesIntoTheQuantityBoxOnly)
{
    struct Case
    {
        const char* textBoxFirst;
        const char* quantityField; // empty: the page has no quantity box
        std::int16_t quantity;
    };
    // Each case puts another text box before the quantity box: first with a lower-case field name,
    // then with a capitalised one, then with no quantity box at all.
    const Case cases[] = {
        {"giftMessage", "quantity.", 3},
        {"claimCode", "Quantity.", 2},
        {"claimCode", "", 2},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.textBoxFirst) + " " + c.quantityField);
        TestStore::Options options;
        options.textBoxFirst = c.textBoxFirst;
        // The quantity text input exists only when the case names a quantity field.
        options.quantityTextInput = *c.quantityField != '\0';
        options.quantityField = c.quantityField;
        store.setOptions(options);
        const size_t ordersBefore = store.orders().size();
        const size_t postsBefore = requestsTo("/gp/checkout/quantities", "POST");
        const PurchaseResult result = buy(Product, c.quantity);
        if (options.quantityTextInput) {
            EXPECT_EQ(result, PurchaseResult(true));
            ASSERT_EQ(store.orders().size(), ordersBefore + 1);
            EXPECT_EQ(store.orders().back().lines, (TestStore::Lines{{Product, c.quantity}}));
            const RecordedRequest post = server.requestsTo("/gp/checkout/quantities").back();
            // Only the quantity box is filled, so the earlier text box is posted empty.
            EXPECT_EQ(post.field(c.textBoxFirst), QByteArray()) << "the other text box is left alone";
        } else {
            EXPECT_EQ(result, PurchaseResult());
            EXPECT_EQ(store.orders().size(), ordersBefore);
            EXPECT_EQ(requestsTo("/gp/checkout/quantities", "POST"), postsBefore) << "nothing sent";
            EXPECT_TRUE(logText().contains(QStringLiteral("formsubmit8 \"Amazon.co.jp レジ: 数量の変更\": no quantity box")));
            EXPECT_TRUE(logText().contains(QStringLiteral("GetBUy end: the quantity could not be entered")));
        }
    }
    // The two cases with a quantity box each pressed the order button once.
    EXPECT_EQ(orderRequests(), 2u);
}

TEST_F(PurchaseDriverTest, ReviewPageWithoutAChangeQuantitiesLineIsNotOrdered)
{
    // The review page shows the quantity boxes itself: the run cannot count the cart's lines, so
    // it cannot know the order would hold this product alone.
    TestStore::Options options;
    // The review page shows its own quantity boxes instead of a line for changing quantities, so
    // the cart lines count as 0 and the run refuses to order.
    options.reviewWithoutChangeQuantities = true;
    store.setOptions(options);
    start();
    EXPECT_EQ(buy(Product, 2), PurchaseResult());
    EXPECT_EQ(requestsTo("/gp/checkout/quantities", "POST"), 0u);
    EXPECT_EQ(orderRequests(), 0u);
    EXPECT_TRUE(store.orders().empty());
    EXPECT_TRUE(logText().contains(QStringLiteral("the order would hold 0 cart lines, not this product alone")));
}

TEST_F(PurchaseDriverTest, AnOrderIsDoneWhenTheStoreConfirmsItAndMarkedDoneWhenItDoesNot)
{
    const QString unconfirmed = QStringLiteral("注文の確定を確認できませんでした。注文されている可能性があるので、"
                                               "Amazonの注文履歴を確認してください");
    struct Case
    {
        const char* name;
        std::string thanks;
        bool refused;
        bool hangs;
        bool confirmed;
    };
    // The hanging case must come last because server.hang stays in force for the rest of the test.
    const Case cases[] = {
        {"thanks", "ご注文ありがとうございました。", false, false, true},
        {"confirmed", "注文が確定しました。", false, false, true},
        {"refused", {}, true, false, false},
        {"never answers", {}, false, true, false}, // last: the hang stays
    };
    // A 30-second browser budget bounds the wait in the case where the store never answers.
    settings.sSet_ini(Keys::BrowserTimeup, QStringLiteral("30"));
    start();
    int balloonsShown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStore::Options options;
        options.thanks = c.thanks;
        options.orderRefused = c.refused;
        store.setOptions(options);
        if (c.hangs) {
            server.hang("/gp/checkout/place-order");
        }
        const size_t ordersBefore = store.orders().size();
        // Done means the store has the order when the run returns, not a moment later.
        EXPECT_EQ(form->ports().purchase->GetBUy(store.productAddress(Product), QStringLiteral("テスト商品"), 1, false,
                      false),
            PurchaseResult(true))
            << "pressed: marked done either way, never pressed again";
        // Checked before settle, so an order counts only if the store already holds it when GetBUy
        // returns.
        EXPECT_EQ(store.orders().size(), ordersBefore + (c.confirmed ? 1 : 0));
        settle();
        // &c - cases is the index of the current case; each case presses the order button once, so
        // after the third case, for example, there are 2 + 1 = 3 requests.
        EXPECT_EQ(server.requestsTo("/gp/checkout/place-order").size(), static_cast<size_t>(&c - cases + 1));
        if (c.confirmed) {
            EXPECT_EQ(balloons().size(), balloonsShown);
        } else {
            // Each unconfirmed case adds exactly one balloon, and the confirmed cases add none.
            ASSERT_EQ(balloons().size(), ++balloonsShown);
            EXPECT_EQ(balloons().back(), unconfirmed);
        }
    }
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("OrderCheck \"Amazon.co.jp レジ: 完了\": the store confirmed the order")), 2);
    EXPECT_EQ(log.count(QStringLiteral("GetBUy end: done, result true")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("OrderCheck \"Amazon.co.jp レジ\": no confirmation text")));
    EXPECT_TRUE(log.contains(QStringLiteral("time-out waiting for the answer to the order")));
    // Both the refused order and the order that never answered are treated as ordered.
    EXPECT_EQ(log.count(QStringLiteral("order pressed without a confirmed answer: treated as ordered")), 2);
}

TEST_F(PurchaseDriverTest, OneClickResultThatNeverLoadsIsMarkedDone)
{
    settings.sSet_ini(Keys::BrowserTimeup, QStringLiteral("10"));
    // The 1-Click press never gets an answer, so the run can only time out after it has pressed.
    server.hang("/gp/product/handle-buy-box");
    start();
    EXPECT_EQ(buy(Product, 1, true), PurchaseResult(true));
    EXPECT_EQ(server.requestsTo("/gp/product/handle-buy-box").size(), 1u);
    EXPECT_EQ(balloons(), QStringList{QStringLiteral("1-Click注文の受付を確認できませんでした。注文されている可能性があるので、"
                                                     "Amazonの注文履歴を確認してください")});
    EXPECT_TRUE(logText().contains(QStringLiteral("time-out waiting for the 1-Click result")));
}

class PressThenEndTest : public PurchaseDriverTest, public ::testing::WithParamInterface<bool>
{
};

// The program is asked to end while the store's answer to a press is awaited: the press may have
// ordered, so the run still reports it done.
TEST_P(PressThenEndTest, EndingWhileTheAnswerIsAwaitedStillMarksThePressDone)
{
    // true hangs and ends during the 1-Click press; false does the same during the order button
    // press.
    const bool oneClick = GetParam();
    const std::string pressed = oneClick ? "/gp/product/handle-buy-box" : "/gp/checkout/place-order";
    server.hang(pressed);
    start();
    // The queued Yes answers the end prompt that mnuEnd_Click raises.
    dialogs.answer(MsgResult::Yes); // "終了しますか？"
    bool ended = false;
    // The end is requested once, at the first settled poll while the press request is still
    // hanging, so the run is waiting for the store's answer at that moment.
    clock.settled = [&] {
        const bool settledNow = networkSettled();
        if (settledNow && !ended && server.hanging() > 0) {
            form->mnuEnd_Click();
            ended = true;
        }
        return settledNow;
    };
    EXPECT_EQ(buy(Product, 1, oneClick), PurchaseResult(true));
    ASSERT_TRUE(ended);
    // The program ended once, with exit code 0.
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_EQ(server.requestsTo(pressed).size(), 1u);
    // The tray icon is gone by then: the request to look at the order history is in the log.
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("GetBUy end: the program is ending, result true")));
    EXPECT_TRUE(log.contains(QStringLiteral("Amazonの注文履歴を確認してください")));
}

// The test names read Order and OneClick instead of the bare parameter index.
INSTANTIATE_TEST_SUITE_P(Presses, PressThenEndTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("OneClick") : std::string("Order"); });

// pollMs is the raw text written to BrowserPollMs, and sleeps is the number of clock sleeps the
// run is expected to make.
struct BudgetCase
{
    const char* pollMs;
    int sleeps;
};

// Lets gtest print a failing case in readable form instead of as raw bytes.
void PrintTo(const BudgetCase& c, std::ostream* os)
{
    *os << "POLLMS " << c.pollMs << ", " << c.sleeps << " sleeps";
}

class PurchaseBudgetTest : public PurchaseDriverTest, public ::testing::WithParamInterface<BudgetCase>
{
};

TEST_P(PurchaseBudgetTest, OneBudgetForAllWaitsOfARun)
{
    settings.sSet_ini(Keys::BrowserTimeup, QStringLiteral("10"));
    // Over18True is set to 0 so that no age step adds waits to this run.
    settings.sSet_ini(Keys::Over18True, QStringLiteral("0"));
    settings.sSet_ini(Keys::BrowserPollMs, QLatin1String(GetParam().pollMs));
    // The page after sign-in never arrives, so the run spends its whole time budget waiting for
    // it.
    server.hang("/gp/checkout/welcome");
    start();
    // Product page, cart and sign-in take a poll each; the page after sign-in never comes.
    EXPECT_EQ(buy(Product, 1), PurchaseResult());
    // 20 sleeps of 500 and 200 sleeps of 50 both fill the 10000-tick budget; "nonsense" and "5"
    // are expected to give 20 sleeps, the same as 500.
    EXPECT_EQ(clock.sleeps, GetParam().sleeps);
    // The total ticks equal the ten-second budget in milliseconds whatever the poll interval.
    EXPECT_EQ(clock.tick, 10000u) << "the same time budget whatever the interval";
    EXPECT_EQ(server.requests().back().path, "/gp/checkout/welcome") << "nothing asked after the hang";
    EXPECT_TRUE(logText().contains(QStringLiteral("time-out waiting for the page after sign-in, result empty")));
}

INSTANTIATE_TEST_SUITE_P(PollIntervals, PurchaseBudgetTest,
    ::testing::Values(BudgetCase{"500", 20}, BudgetCase{"50", 200}, BudgetCase{"nonsense", 20}, BudgetCase{"5", 20}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) {
        // The index keeps the names unique, since three cases share 20 sleeps and a poll text such
        // as "nonsense" or "500" alone could not tell them apart.
        return std::to_string(info.index) + "_" + std::to_string(info.param.sleeps);
    });

TEST_F(PurchaseDriverTest, TimeBudgetPastTheSixteenBitRangeIsReportedAsTheRunsError)
{
    // 16384 is 2^14; the test expects the time budget derived from it to pass the signed 16-bit
    // range.
    settings.sSet_ini(Keys::BrowserTimeup, QStringLiteral("16384"));
    start();
    EXPECT_EQ(buy(Product, 1), PurchaseResult());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("[GetBUy] Line:0"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("ErrorNo:6 ") + RuntimeError::describe(ErrNo::Overflow));
    EXPECT_TRUE(server.requestsTo("/gp/product/handle-buy-box").empty());
}

TEST_F(PurchaseDriverTest, AgeQuestionIsAnsweredOnlyWhenTheAgeStepIsOn)
{
    store.addProduct({"B000ADULT1", "成人向け商品", true, TestStore::Button::Cart, true, true});
    // Over18True 0 switches the age step off, so the run's first wait sees the age question
    // instead of the product page.
    settings.sSet_ini(Keys::Over18True, QStringLiteral("0"));
    start();
    // Off: the first wait is the product page's, which here is still the age question.
    EXPECT_EQ(buy("B000ADULT1", 1), PurchaseResult(false));
    EXPECT_TRUE(server.requestsTo("/age").empty());

    // On (as the settings dialog leaves it after saving): answered, then ordered.
    form->state().Over18Flag = 1;
    EXPECT_EQ(buy("B000ADULT1", 1), PurchaseResult(true));
    EXPECT_EQ(server.requestsTo("/age").size(), 1u);
    EXPECT_EQ(store.orders().size(), 1u);
    EXPECT_TRUE(logText().contains(
        QStringLiteral("age step \"Amazon.co.jp: 年齢確認\": now on \"Amazon.co.jp: 成人向け商品\"")));
}

TEST_F(PurchaseDriverTest, SignInPageFromAnotherHostGetsNoPassword)
{
    // A second server on its own port counts as another host.
    FixtureServer elsewhere;
    elsewhere.page("/ap/signin",
        QByteArray::fromStdString(TestStore::signInPage(elsewhere.url(QStringLiteral("/ap/signin")).toStdString())),
        Utf8Html);
    TestStore::Options options;
    options.signInUrl = elsewhere.url(QStringLiteral("/ap/signin")).toStdString();
    store.setOptions(options);
    start();
    EXPECT_EQ(buy(Product, 1), PurchaseResult());
    // The foreign sign-in page is only fetched once with GET; no form is posted to it.
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].method, "GET");
    // No request to the store's own server carried a password either.
    for (const RecordedRequest& r : server.requests()) {
        EXPECT_FALSE(r.hasField("password")) << r.path;
    }
    EXPECT_EQ(orderRequests(), 0u);
    // The log names the foreign host with its port, and nothing was typed.
    EXPECT_TRUE(logText().contains(QStringLiteral("the page is not on the store's host (http://127.0.0.1:")
        + QString::number(elsewhere.port()) + QStringLiteral("); nothing typed")));
}

TEST_F(PurchaseDriverTest, RunIsRefusedWhileTheBrowserIsInUse)
{
    start();
    // BrowserInUse is set as if another page read held the browser, so the run must not start.
    form->state().BrowserInUse = true; // a page read of the add-item dialog, say
    EXPECT_EQ(buy(Product, 1), PurchaseResult());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(balloons(), QStringList{QStringLiteral("ブラウザが他の処理で使用中のため、購入処理を行いませんでした")});
    // The run refuses without taking the flag away from its holder.
    EXPECT_TRUE(form->state().BrowserInUse) << "the holder keeps it";
}

TEST_F(PurchaseDriverTest, EndingTheProgramStopsTheRunAtTheNextPoll)
{
    start();
    dialogs.answer(MsgResult::Yes); // "終了しますか？"
    size_t requestsAtEnd = 0;
    // The end is requested at the first idle poll after the cart page was requested, and the
    // request count at that moment is recorded; the assertions below show no later request.
    clock.settled = [&] {
        const bool idle = !form->webBrowser().Busy();
        if (idle && requestsAtEnd == 0 && !server.requestsTo("/gp/cart/view.html").empty()) {
            form->mnuEnd_Click();
            requestsAtEnd = server.requests().size();
        }
        return idle;
    };
    EXPECT_EQ(buy(Product, 1), PurchaseResult());
    ASSERT_NE(requestsAtEnd, 0u);
    // No request was made after the end, so the run stopped at the next poll.
    EXPECT_EQ(server.requests().size(), requestsAtEnd);
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_TRUE(logText().contains(QStringLiteral("GetBUy end: the program is ending, result empty")));
}

TEST_F(PurchaseDriverTest, GOHomeOpensTheMakersStartPage)
{
    start();
    form->ports().purchase->GOHome();
    // Without HostMaker set, GOHome opens nothing.
    EXPECT_TRUE(shell.opened.isEmpty()) << "no site set";
    settings.sSet_ini(Keys::HostMaker, QStringLiteral("https://maker.example/"));
    form->ports().purchase->GOHome();
    // The opened address is the configured site with "Pell/" appended.
    EXPECT_EQ(shell.opened, QStringList{QStringLiteral("https://maker.example/Pell/")});
}

} // namespace
