/*
 * Drives the store's checkout one page at a time. Each step receives the page now shown, finds
 * inputs by alt text, name, value or image source, clicks or fills them, and logs one line through
 * the PurchaseContext naming the step, the page title and the outcome. Steps share m_asin, which
 * restricts cart and 1-Click buttons to forms for that product. They also share m_findings, where
 * steps record what they achieved. Most steps run inside `guarded`, which routes errors to the
 * context's report; two catch RuntimeError themselves, and two catch nothing.
 */
#include "purchase/CheckoutSteps.h"

#include "core/AppState.h"
#include "core/ErrorReport.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "core/VbConvert.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"
#include "purchase/PurchaseContext.h"
#include "settings/PasswordScrambling.h"

#include <QUrl>

namespace {

// These texts are compared exactly with alt attributes or titles, or searched for in page text, so
// the store's pages must carry them verbatim.
const QString AddToCart = QStringLiteral("ショッピングカートに入れる");
const QString PreOrderToday = QStringLiteral("この商品を今日予約注文する");
const QString SoldByStore = QStringLiteral("Amazon.co.jp が販売");
const QString CartTitle = QStringLiteral("ショッピングカート");
const QString ProceedToCheckout = QStringLiteral("レジに進む");
const QString ConfirmTitle = QStringLiteral("注文を確定");
// Compared with both the name and the id of any element.
const QString OneClickElement = QStringLiteral("submit.one-click-order");
const QString OneClickAccepted = QStringLiteral("1-Click注文を受け付けました");
// The store's thank-you page after the order button.
const QString OrderConfirmedTexts[] = {
    QStringLiteral("注文が確定しました"),
    QStringLiteral("ご注文ありがとうございました"),
};
// FormSubmit2 returns this only when the cart-only check passes; an empty answer means the cart
// page was not reached.
const QString CartOk = QStringLiteral("CARTOK");

const QString Alt = QStringLiteral("alt");
const QString Value = QStringLiteral("Value");
const QString Name = QStringLiteral("Name");
const QString Src = QStringLiteral("src");
const QString Type = QStringLiteral("Type");

// Passed as the icon argument of the 1-Click failure notice.
constexpr int NIIF_INFO = 1;

std::vector<HtmlElement> inputsOf(const HtmlDocument& D)
{
    return D.all(QStringLiteral("input"));
}

// Other schemes give -1, so QUrl::port yields -1 only when the address names no port either.
int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("https")) {
        return 443;
    }
    if (scheme == QLatin1String("http")) {
        return 80;
    }
    return -1;
}

// Scheme, host and port of an address, for comparing where a page comes from.
QString originOf(const QString& address)
{
    // An invalid address, or one without a host, gives an empty origin. Example: an https address
    // with no port gives the scheme, the lower-cased host and ":443", the same as when ":443" is
    // written out, so an explicit default port does not break the comparison.
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    const QString scheme = url.scheme().toLower();
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(url.port(defaultPort(scheme)));
}

} // namespace

CheckoutSteps::CheckoutSteps(PurchaseContext& context)
    : m_ctx(context)
{
}

void CheckoutSteps::logStep(const QString& step, const QString& title, const QString& what) const
{
    m_ctx.logOrder(step + QStringLiteral(" \"") + title + QStringLiteral("\": ") + what);
}

bool CheckoutSteps::formIsForProduct(const HtmlDocument& D, const HtmlElement& control) const
{
    // Without a product number no form can be shown to belong to it, so every button is refused.
    if (m_asin.isEmpty()) {
        return false;
    }
    const HtmlElement form = control.form();
    if (form.isNull()) {
        return false;
    }
    bool named = false;
    // Every ASIN field of the control's form, with the name compared case-insensitively, must
    // carry m_asin. One mismatch rejects the form, and a form with no ASIN field at all is
    // rejected as well.
    for (const HtmlElement& field : inputsOf(D)) {
        if (field.getAttribute(Name).compare(QLatin1String("ASIN"), Qt::CaseInsensitive) != 0
            || !(field.form() == form)) {
            continue;
        }
        if (field.getAttribute(Value) != m_asin) {
            return false; // a form that puts another product in the cart as well
        }
        named = true;
    }
    return named;
}

QString CheckoutSteps::noButtonOfProduct(const QString& button, int othersLeft) const
{
    // Example: button "1-Click button" with othersLeft 2 gives "no 1-Click button of <asin>; 2 of
    // other products left alone".
    QString what = QStringLiteral("no ") + button + QStringLiteral(" of ") + m_asin;
    if (othersLeft > 0) {
        what += QStringLiteral("; ") + QString::number(othersLeft)
            + (othersLeft == 1 ? QStringLiteral(" of another product left alone")
                               : QStringLiteral(" of other products left alone"));
    }
    return what;
}

bool CheckoutSteps::sellerAllows(const HtmlDocument& D)
{
    const QString html = D.body().innerHTML();
    // When MarketOn reads as 0, only pages whose body names the store as seller pass; any nonzero
    // value lets every seller through.
    if (Vb::toDouble(m_ctx.settings.sGet_ini(Keys::MarketOn)) == 0 && !html.contains(SoldByStore)) {
        logStep(QStringLiteral("seller test"), D.title(),
            QStringLiteral("the store is not the seller; nothing pressed"));
        return false;
    }
    return true;
}

PurchaseResult CheckoutSteps::FormSubmit1(const HtmlDocument& D)
{
    PurchaseResult result;
    guarded(m_ctx.report, QStringLiteral("FormSubmit1"), [&] {
        // A refused seller returns false without looking at any button.
        if (!sellerAllows(D)) {
            result = false;
            return;
        }
        const QString title = D.title();
        int othersLeft = 0;
        // Buttons in other products' forms are counted, not pressed, so the log can tell them
        // apart from a page with no button at all. Only the first button of this product is
        // clicked.
        for (HtmlElement input : inputsOf(D)) {
            const QString alt = input.getAttribute(Alt);
            if (alt != AddToCart && alt != PreOrderToday) {
                continue;
            }
            if (!formIsForProduct(D, input)) {
                ++othersLeft;
                continue;
            }
            input.click();
            result = true;
            logStep(QStringLiteral("FormSubmit1"), title, QStringLiteral("pressed \"") + alt + QLatin1Char('"'));
            return;
        }
        logStep(QStringLiteral("FormSubmit1"), title,
            noButtonOfProduct(QStringLiteral("add-to-cart or pre-order button"), othersLeft));
    });
    return result;
}

QString CheckoutSteps::FormSubmit2(const HtmlDocument& D, bool cartOnly)
{
    QString answer;
    guarded(m_ctx.report, QStringLiteral("FormSubmit2"), [&] {
        const QString title = D.title();
        // The cart-only check presses nothing and reads only the title.
        if (cartOnly) {
            if (title.contains(CartTitle)) {
                answer = CartOk;
                logStep(QStringLiteral("FormSubmit2"), title, QStringLiteral("the product is in the cart"));
            } else {
                logStep(QStringLiteral("FormSubmit2"), title, QStringLiteral("not the cart page"));
            }
            return;
        }
        for (HtmlElement input : inputsOf(D)) {
            if (input.getAttribute(Alt) == ProceedToCheckout) {
                input.click();
                logStep(QStringLiteral("FormSubmit2"), title,
                    QStringLiteral("pressed \"") + ProceedToCheckout + QLatin1Char('"'));
                return;
            }
        }
        logStep(QStringLiteral("FormSubmit2"), title, QStringLiteral("no proceed-to-checkout button"));
    });
    return answer;
}

bool CheckoutSteps::FormSubmit3(const HtmlDocument& D)
{
    bool onStore = false;
    guarded(m_ctx.report, QStringLiteral("FormSubmit3"), [&] {
        const QString title = D.title();
        // The account's password is typed into the store's own pages only, never into a page
        // some redirect brought from elsewhere.
        const QString pageOrigin = originOf(D.locationHref());
        const QString storeOrigin = originOf(m_ctx.settings.sGet_ini(Keys::HostStore));
        // An empty page origin, from an address that does not parse, stops the step too, so two
        // empty origins never count as a match.
        if (pageOrigin.isEmpty() || pageOrigin != storeOrigin) {
            logStep(QStringLiteral("FormSubmit3"), title,
                QStringLiteral("the page is not on the store's host (") + pageOrigin
                    + QStringLiteral("); nothing typed"));
            return;
        }
        // True once the page is on the store's host, whether or not any field is found below.
        onStore = true;
        const std::vector<HtmlElement> inputs = inputsOf(D);
        for (HtmlElement input : inputs) {
            // Every sign-in input is clicked before filling. The element list is taken once and
            // reused for all three passes.
            if (input.getAttribute(Value) == QLatin1String("sign-in")) {
                input.click();
            }
        }
        const QString mail = m_ctx.settings.sGet_ini(Keys::AmazonMail);
        // The password is stored scrambled in the settings and is decrypted only here, just before
        // it is typed.
        const QString password = DecryptText(m_ctx.settings.sGet_ini(Keys::AmazonPass));
        bool typed = false;
        for (HtmlElement input : inputs) {
            const QString name = input.getAttribute(Name);
            // Fields are found by exact name and filled by setting their value attribute.
            if (name == QLatin1String("email")) {
                input.setAttribute(Value, mail);
                typed = true;
            }
            if (name == QLatin1String("password")) {
                input.setAttribute(Value, password);
                typed = true;
            }
        }
        QString what = typed ? QStringLiteral("typed the account") : QStringLiteral("no account fields");
        for (HtmlElement input : inputs) {
            // Only the first Continue input is clicked.
            if (input.getAttribute(Value) == QLatin1String("Continue")) {
                input.click();
                what += QStringLiteral(", pressed \"Continue\"");
                break;
            }
        }
        logStep(QStringLiteral("FormSubmit3"), title, what);
    });
    return onStore;
}

void CheckoutSteps::FormSubmit4(const HtmlDocument& D)
{
    guarded(m_ctx.report, QStringLiteral("FormSubmit4"), [&] {
        const QString title = D.title();
        for (HtmlElement input : inputsOf(D)) {
            if (input.getAttribute(Name) == QLatin1String("submit")) {
                input.click();
                logStep(QStringLiteral("FormSubmit4"), title, QStringLiteral("pressed \"submit\""));
                return;
            }
        }
        logStep(QStringLiteral("FormSubmit4"), title, QStringLiteral("no \"submit\" input"));
    });
}

void CheckoutSteps::FormSubmitHaisou(const HtmlDocument& D)
{
    try {
        const QString title = D.title();
        const std::vector<HtmlElement> inputs = inputsOf(D);
        QString what;
        // Express shipping is attempted only when OisogiBin reads exactly 1.
        if (Vb::toDouble(m_ctx.settings.sGet_ini(Keys::OisogiBin)) == 1) {
            // The second shipping-speed input is the express option.
            int presses = 0;
            for (HtmlElement input : inputs) {
                if (input.getAttribute(Name).contains(QLatin1String("ShippingSpeed"))) {
                    input.click();
                    // Each ShippingSpeed input is clicked in turn up to the second, so the second
                    // ends selected. With a single option that one is clicked and the log says the
                    // default stays.
                    if (++presses == 2) {
                        break;
                    }
                }
            }
            what = presses == 2 ? QStringLiteral("chose express shipping, ")
                                : QStringLiteral("no express option: the store's default speed stays, ");
        }
        bool pressed = false;
        for (HtmlElement input : inputs) {
            if (input.getAttribute(Name) == QLatin1String("continue")) {
                input.click();
                pressed = true;
                break;
            }
        }
        logStep(QStringLiteral("FormSubmitHaisou"), title,
            what + (pressed ? QStringLiteral("pressed \"continue\"") : QStringLiteral("no \"continue\" input")));
    } catch (const RuntimeError& e) {
        // Errors are reported here under the name "Form1" instead of through `guarded`.
        m_ctx.report.inProcedure(QStringLiteral("FormSubmitHaisou"), QStringLiteral("Form1"), e);
    }
}

void CheckoutSteps::FormSubmitPayment(const HtmlDocument& D)
{
    const QString title = D.title();
    const QString how = m_ctx.settings.sGet_ini(Keys::PayHow);
    if (how == QLatin1String("CARD")) {
        // The card the store has preselected stays.
        m_findings.paymentChosen = true;
        logStep(QStringLiteral("FormSubmitPayment"), title, QStringLiteral("card: nothing pressed"));
        return;
    }
    // Cash on delivery is the third input of the group, prepayment the fourth.
    const int target = how == QLatin1String("DAIBIKI") ? 3 : (how == QLatin1String("SAKIBARAI") ? 4 : 0);
    int presses = 0;
    for (HtmlElement input : inputsOf(D)) {
        if (input.getAttribute(Name) == QLatin1String("paymentMethod")) {
            input.click();
            if (++presses == target) {
                break;
            }
        }
    }
    m_findings.paymentChosen = target != 0 && presses == target;
    logStep(QStringLiteral("FormSubmitPayment"), title,
        QStringLiteral("\"") + how + QStringLiteral("\": pressed ") + QString::number(presses)
            + QStringLiteral(" payment input(s)")
            + (m_findings.paymentChosen ? QString() : QStringLiteral(", not the payment asked for")));
}

void CheckoutSteps::FormSubmitContinue(const HtmlDocument& D)
{
    const QString title = D.title();
    // Only the first continue input is clicked. Nothing here catches errors, so a RuntimeError
    // reaches the caller.
    for (HtmlElement input : inputsOf(D)) {
        if (input.getAttribute(Name) == QLatin1String("continue")) {
            input.click();
            logStep(QStringLiteral("FormSubmitContinue"), title, QStringLiteral("pressed \"continue\""));
            return;
        }
    }
    logStep(QStringLiteral("FormSubmitContinue"), title, QStringLiteral("no \"continue\" input"));
}

void CheckoutSteps::FormSubmit7(const HtmlDocument& D)
{
    guarded(m_ctx.report, QStringLiteral("FormSubmit7"), [&] {
        const QString title = D.title();
        // Every image input whose source names the delete control is clicked, not just the first.
        // The count is added to m_findings, so it accumulates over calls.
        for (HtmlElement input : D.all(QStringLiteral("Input"))) {
            if (input.getAttribute(Src).contains(QLatin1String("change-quantities-delete-sm"))) {
                input.click();
                ++m_findings.changeQuantityInputs;
            }
        }
        logStep(QStringLiteral("FormSubmit7"), title,
            QStringLiteral("pressed ") + QString::number(m_findings.changeQuantityInputs)
                + QStringLiteral(" change-quantities input(s)"));
    });
}

void CheckoutSteps::formsubmit8(const HtmlDocument& D, std::int16_t quantity)
{
    guarded(m_ctx.report, QStringLiteral("formsubmit8"), [&] {
        const QString title = D.title();
        const std::vector<HtmlElement> inputs = inputsOf(D);
        // Only a box named for the quantity: a gift message or coupon box may come first.
        for (HtmlElement input : inputs) {
            if (input.getAttribute(Type) == QLatin1String("text")
                && input.getAttribute(Name).contains(QLatin1String("quantity"), Qt::CaseInsensitive)) {
                input.setAttribute(Value, QString::number(quantity));
                m_findings.quantitySet = true;
                break;
            }
        }
        if (!m_findings.quantitySet) {
            logStep(QStringLiteral("formsubmit8"), title, QStringLiteral("no quantity box; nothing pressed"));
            return;
        }
        QString what = QStringLiteral("quantity ") + QString::number(quantity);
        for (HtmlElement input : inputs) {
            // The continue control is recognised by its image source, not by its name.
            if (input.getAttribute(Src).contains(QLatin1String("continue"))) {
                input.click();
                what += QStringLiteral(", pressed the continue input");
                break;
            }
        }
        logStep(QStringLiteral("formsubmit8"), title, what);
    });
}

PurchaseResult CheckoutSteps::FormSubmit6(const HtmlDocument& D)
{
    PurchaseResult result;
    guarded(m_ctx.report, QStringLiteral("FormSubmit6"), [&] {
        const QString title = D.title();
        // Only a real order presses placeYourOrder, and the result is true only when that input
        // was found and clicked.
        if (!m_ctx.state.TestPurchase) {
            for (HtmlElement input : inputsOf(D)) {
                if (input.getAttribute(Name) == QLatin1String("placeYourOrder")) {
                    input.click();
                    result = true;
                    logStep(QStringLiteral("FormSubmit6"), title, QStringLiteral("pressed \"placeYourOrder\""));
                    return;
                }
            }
            logStep(QStringLiteral("FormSubmit6"), title, QStringLiteral("no order button"));
            return;
        }
        // A test order presses nothing; the user gets the page to empty the cart there.
        if (title.contains(ConfirmTitle)) {
            m_findings.confirmationReached = true;
            m_ctx.dialogs.messageBox({QStringLiteral("購入プロセスは成功しました。"), {}, MsgButtons::Ok, MsgIcon::None, {}});
            m_ctx.dialogs.messageBox({QStringLiteral("カートに商品が入っている状態なので一旦削除してください。"), {},
                MsgButtons::OkCancel, MsgIcon::Exclamation, {}});
        }
        // The current page is opened whether or not the confirmation title was seen.
        const QString here = D.locationHref();
        m_ctx.shell.open(here);
        logStep(QStringLiteral("FormSubmit6"), title, QStringLiteral("test order: nothing pressed, opened ") + here);
    });
    return result;
}

bool CheckoutSteps::OrderCheck(const HtmlDocument& D)
{
    bool confirmed = false;
    guarded(m_ctx.report, QStringLiteral("OrderCheck"), [&] {
        const QString title = D.title();
        const QString text = title + QLatin1Char('\n') + D.body().innerText();
        // Either thank-you text, in the title or the body, confirms the order.
        for (const QString& thanks : OrderConfirmedTexts) {
            confirmed = confirmed || text.contains(thanks);
        }
        logStep(QStringLiteral("OrderCheck"), title,
            confirmed ? QStringLiteral("the store confirmed the order") : QStringLiteral("no confirmation text"));
    });
    return confirmed;
}

bool CheckoutSteps::OneClickOrder(const HtmlDocument& D)
{
    QString why = QStringLiteral("no 1-Click element");
    try {
        const QString title = D.title();
        int othersLeft = 0;
        // Every element is scanned, because the 1-Click control is found by name or id whatever
        // its tag.
        for (HtmlElement element : D.all()) {
            if (element.getAttribute(Name) != OneClickElement
                && element.getAttribute(QStringLiteral("id")) != OneClickElement) {
                continue;
            }
            if (!formIsForProduct(D, element)) {
                ++othersLeft;
                continue;
            }
            element.click();
            logStep(QStringLiteral("OneClickOrder"), title,
                QStringLiteral("pressed \"") + OneClickElement + QLatin1Char('"'));
            // Pending events run once after the click, before returning true.
            m_ctx.clock.doEvents();
            return true;
        }
        // Only a page whose 1-Click buttons all belong to other products gets a step line with the
        // title; a page with none gets a plain line.
        if (othersLeft > 0) {
            why = noButtonOfProduct(QStringLiteral("1-Click button"), othersLeft);
            logStep(QStringLiteral("OneClickOrder"), title, why);
        } else {
            m_ctx.logOrder(QStringLiteral("OneClickOrder: ") + why);
        }
    } catch (const RuntimeError& e) {
        // An error is logged by its number only and then falls through to the same failure notice
        // as a missing button.
        m_ctx.logOrder(QStringLiteral("OneClickOrder: error ") + QString::number(e.number()));
    }
    // Every failure path, a caught error included, shows this notice with the 30000 timeout
    // argument and returns false.
    m_ctx.window.ShowBalloonTip(QStringLiteral("1-Clickが失敗しました"), QStringLiteral("Tolvaren"), NIIF_INFO, 30000);
    return false;
}

bool CheckoutSteps::OneClickCheck(const HtmlDocument& D)
{
    bool accepted = false;
    guarded(m_ctx.report, QStringLiteral("OneClickCheck"), [&] {
        // Acceptance is judged from the body text only, not the title.
        accepted = D.body().innerText().contains(OneClickAccepted);
        logStep(QStringLiteral("OneClickCheck"), D.title(),
            accepted ? QStringLiteral("order accepted") : QStringLiteral("no acceptance text"));
    });
    return accepted;
}
