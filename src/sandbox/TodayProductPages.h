#pragma once

#include <QByteArray>
#include <QString>

// The store's product page in today's layout, and the pages the store sends instead of it, as
// pure functions of a product's state: the buy box with its availability statement, add-to-cart,
// buy-now and pre-order buttons and seller table; the robot check; the sign-in page; "not found".
// Self-contained (no server here): a test serves them at `path(asin)` with `status` and
// `contentType`; the sandbox's store draws its product pages' buy box from the same parts.
namespace TodayProductPages {

enum class State {
    InStock,        // "在庫あり。", add-to-cart and buy-now buttons, sold by the store
    OutOfStock,     // "現在在庫切れです。…", no buttons
    PreOrder,       // a pre-order statement and the pre-order button
    ShipsLater,     // "通常1～2か月以内に発送します。", add-to-cart button, another seller
    RobotCheck,     // the robot check (HTTP 200)
    SignIn,         // the sign-in page in place of the product (HTTP 200)
    NotFound,       // the store's "page not found" (HTTP 404)
    NoAvailability, // a product page whose buy box lacks the availability block (HTTP 200)
    ServerError,    // the store's "something went wrong" (HTTP 503)
};

struct Page
{
    int status = 200;
    QByteArray html; // UTF-8
};

inline const char* contentType()
{
    return "text/html; charset=UTF-8";
}

// The product page's path on the store's host.
QByteArray path(const QString& asin);

Page page(State state, const QString& asin, const QString& title = QStringLiteral("テスト商品"));

// The same page grown to about `bytes` with what real pages carry around the marks: style
// sheets, scripts, navigation, nested blocks of description and reviews. For measuring.
QByteArray largePage(State state, const QString& asin, int bytes);

// The availability statement a product page in the state carries; empty when none.
QString statement(State state);

// The buy box's parts, for a store that draws the rest of its product page itself: the
// availability block with the statement (`colourClass` as the store colours it:
// "a-color-success", "a-color-price"), and the "出荷元 / 販売元" seller table.
QString availabilityBlock(const QString& statement, const QString& colourClass);
QString sellerTable(const QString& shipper, const QString& seller);

} // namespace TodayProductPages
