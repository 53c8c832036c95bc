#include "check/ProductPageMarks.h"

#include "check/AvailabilityQuery.h"
#include "platform/web/HtmlDom.h"

namespace ProductPageMarks {

namespace {

// The store's layout as its pages show it today. Ids and names are matched exactly, addresses
// and titles as parts.
const Mark Marks[] = {
    // The availability block of the buy box; its text is the statement ("在庫あり。",
    // "現在在庫切れです。", "通常2～3週間以内に発送します。", …), among scripts the text leaves out.
    {Role::Availability, Where::Id, "availability"},
    // The add-to-cart button of the buy box (an input whose name is "submit.add-to-cart").
    {Role::AddToCart, Where::Id, "add-to-cart-button"},
    {Role::AddToCart, Where::Name, "submit.add-to-cart"},
    // The buy-now button beside it.
    {Role::BuyNow, Where::Id, "buy-now-button"},
    {Role::BuyNow, Where::Name, "submit.buy-now"},
    // The pre-order button a product not yet released shows instead of the add-to-cart button.
    {Role::PreOrder, Where::Name, "submit.preorder"},
    {Role::PreOrder, Where::Id, "preorder-button"},
    // Who sells and ships: the "出荷元 / 販売元" table of today's buy box, and the single line
    // ("この商品は、Amazon.co.jp が販売、発送します。") of the older one.
    {Role::Seller, Where::Id, "tabular-buybox"},
    {Role::Seller, Where::Id, "merchant-info"},
    // The robot check: a form posting the characters of a picture back to the store, with its
    // text box.
    {Role::RobotCheck, Where::ActionContains, "/errors/validateCaptcha"},
    {Role::RobotCheck, Where::Id, "captchacharacters"},
    // The sign-in page: its form (posting to the account pages) and its e-mail box.
    {Role::SignIn, Where::ActionContains, "/ap/signin"},
    {Role::SignIn, Where::Name, "signIn"},
    {Role::SignIn, Where::Id, "ap_email"},
    // The store's "page not found" answer (sent with HTTP 404), in English and in Japanese.
    {Role::NotFound, Where::TitleContains, "Page Not Found"},
    {Role::NotFound, Where::TitleContains, "ページが見つかりません"},
};

QString collapsed(const HtmlElement& element)
{
    return element.innerText().simplified();
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

std::span<const Mark> table()
{
    return Marks;
}

QString Reading::describe() const
{
    return QStringLiteral("availability \"%1\", add-to-cart %2, buy-now %3, pre-order %4, seller \"%5\"")
        .arg(availability, yesNo(addToCart), yesNo(buyNow), yesNo(preOrder), seller);
}

Reading read(const HtmlDocument& page)
{
    Reading reading;
    bool robotCheck = false;
    bool signIn = false;
    bool notFound = false;
    HtmlElement availability;
    HtmlElement seller;

    const QString title = page.title();
    for (const Mark& mark : Marks) {
        if (mark.where == Where::TitleContains && title.contains(QString::fromUtf8(mark.text))) {
            notFound = notFound || mark.role == Role::NotFound;
        }
    }

    const auto found = [&](const Mark& mark, const HtmlElement& element) {
        switch (mark.role) {
        case Role::Availability:
            if (availability.isNull()) {
                availability = element;
            }
            break;
        case Role::AddToCart:
            reading.addToCart = true;
            break;
        case Role::BuyNow:
            reading.buyNow = true;
            break;
        case Role::PreOrder:
            reading.preOrder = true;
            break;
        case Role::Seller:
            if (seller.isNull()) {
                seller = element;
            }
            break;
        case Role::RobotCheck:
            robotCheck = true;
            break;
        case Role::SignIn:
            signIn = true;
            break;
        case Role::NotFound:
            notFound = true;
            break;
        }
    };

    for (const HtmlElement& element : page.all()) {
        const QString id = element.getAttribute(QStringLiteral("id"));
        const QString name = element.getAttribute(QStringLiteral("name"));
        const bool isForm = element.tagName() == QLatin1String("FORM");
        const QString action = isForm ? element.getAttribute(QStringLiteral("action")) : QString();
        if (id.isEmpty() && name.isEmpty() && action.isEmpty()) {
            continue;
        }
        for (const Mark& mark : Marks) {
            const QLatin1String text(mark.text);
            bool matches = false;
            switch (mark.where) {
            case Where::Id:
                matches = id == text;
                break;
            case Where::Name:
                matches = name == text;
                break;
            case Where::ActionContains:
                matches = isForm && action.contains(text);
                break;
            case Where::TitleContains:
                break;
            }
            if (matches) {
                found(mark, element);
            }
        }
    }

    if (!seller.isNull()) {
        reading.seller = collapsed(seller);
    }
    // A product page with a statement is one, whatever its title says (a product may well be
    // called "Page Not Found"); the robot check stands in for any page.
    if (robotCheck) {
        reading.kind = Reading::Kind::RobotCheck;
    } else if (!availability.isNull()) {
        reading.kind = Reading::Kind::Product;
        reading.availability = collapsed(availability);
    } else if (notFound) {
        reading.kind = Reading::Kind::NotFound;
    } else if (signIn) {
        reading.kind = Reading::Kind::SignIn;
    }
    return reading;
}

bool isAvailable(const QString& availability)
{
    return AvailabilityQuery::isAvailable(availability) || availability.contains(QStringLiteral("在庫あり"));
}

} // namespace ProductPageMarks
