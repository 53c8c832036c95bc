#pragma once

#include "sandbox/HttpServer.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A small store on an HttpServer presenting the pages an ordering run walks through, with
// the elements and texts the checkout steps look for. A session cookie carries the cart and the
// sign-in from page to page; the store records what was put in carts and what was ordered.
//
// Pages: product (".../quorvane-22/ref=nosim", behind an age question for adult products) →
// cart → sign-in → after sign-in → shipping speed → payment method → review → quantities →
// confirmation → thanks; and the 1-Click result page. Products and options give the variants
// real store pages show: another product's buy box first, a page moved to another edition,
// text boxes before the quantity, a last page that refuses the order. The product page carries
// today's buy-box marks (availability statement, button ids, seller table) beside the forms the
// checkout steps use; the plain product address ("/exec/obidos/ASIN/<asin>/") serves it too,
// or the page the store sends in its place, as the product's availability says.
class SandboxStore
{
public:
    enum class Button { Cart, PreOrder, None };

    // What a product's page answers at one load: its availability statement, or the page the
    // store sends instead (HTTP 404 "not found", a 500 with the connection closed, a 503, the
    // robot check).
    enum class Availability { InStock, OutOfStock, PreOrder, NotFound, NoAnswer, Busy, RobotCheck };

    struct Product
    {
        std::string asin;
        std::string title;
        bool soldByStore = true;
        Button button = Button::Cart;
        bool oneClick = true; // the page carries the 1-Click element
        bool adult = false;   // the age question comes first
        // Another product's buy box (a bought-together offer, a bundle) with its own cart and
        // 1-Click buttons, placed before this product's.
        std::string otherBuyBoxFirst = {};
        // The page has moved to another edition: its address redirects to that product's page.
        std::string redirectTo = {};
        std::string asinField = "ASIN"; // the name of the buy box's ASIN field
        std::string price = {};         // as the page shows it ("￥ 1,980"); empty: none shown
        // What the page says of the product's availability. `asked` is true for a load of the
        // plain product address (how a check reads the page: one of the product's queries),
        // false for the ordering run's address, which always gets the product page. Empty: from
        // the button (cart: in stock, pre-order: pre-order, none: out of stock).
        std::function<Availability(bool asked)> availability = {};
    };

    // How the pages look; set before a run.
    struct Options
    {
        int shippingInputs = 2;  // standard, express
        int paymentInputs = 4;   // card, convenience store, cash on delivery, bank
        bool quantityTextInput = true;
        std::string quantityField = "quantity."; // the quantity box's name, before the ASIN
        // A text box (a gift message, a coupon code) before the quantity boxes; empty: none.
        std::string textBoxFirst;
        // The review page shows the quantity boxes itself, with no change-quantities button.
        bool reviewWithoutChangeQuantities = false;
        std::string thanks = "ご注文ありがとうございました。"; // the page after the order button
        bool orderRefused = false; // the last page refuses the order instead
        bool oneClickAccepts = true; // the 1-Click result page says the order was accepted
        std::string cartTitle = "Amazon.co.jp ショッピングカート";
        std::string signInUrl; // where checkout sends the user to sign in; empty: the store's own page
        // Milliseconds a page (by path) takes before it answers, as a busy store's would.
        std::map<std::string, int> answerDelays;
    };

    using Lines = std::vector<std::pair<std::string, int>>; // ASIN, quantity

    struct Order
    {
        Lines lines;
        std::string shippingSpeed;
        std::string payment;
    };

    SandboxStore(HttpServer& server, std::string email, std::string password);

    void addProduct(const Product& product);
    // Every new session's cart starts with this line (what earlier runs left behind).
    void seedCart(const std::string& asin, int quantity);
    void setOptions(const Options& options);

    QString productAddress(const std::string& asin) const; // ending in "/"

    std::vector<std::string> cartAdditions() const; // ASINs in the order they were added
    Lines cart() const;                             // the cart of the latest session
    std::vector<Lines> carts() const;               // every session's cart that holds something
    std::vector<Order> orders() const;
    std::vector<std::string> oneClickOrders() const;
    int signIns() const; // accepted sign-ins

    // The sign-in page (UTF-8 text), whose form posts to `action`; also served from another host.
    static std::string signInPage(const std::string& action, const std::string& note = {});

private:
    // Shared with the server's handlers, so a request still being answered when the store goes
    // never sees it half destroyed.
    struct State;
    struct Context;
    void route(const std::string& path, std::function<void(Context&)> handler);
    static void productPage(Context& c, const std::string& asin, bool asked);

    HttpServer& m_server;
    std::shared_ptr<State> m_state;
};
