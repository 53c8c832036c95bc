#pragma once

#include "core/SubsystemPorts.h"
#include "platform/web/HtmlDom.h"

#include <QString>

#include <cstdint>

struct PurchaseContext;

// The steps of an ordering run, one for each page of the store's checkout. Each works on the
// page the browser shows, finds the store's element by its fixed attributes and texts, fills in
// what is needed and presses it. An element that is not there is no error: the step presses
// nothing and the run goes on to its next wait. A product page carries other products' buttons
// too (offers bought together, bundles, another edition the page was moved to): a cart or
// 1-Click button is pressed only when its form names the run's product.
class CheckoutSteps
{
public:
    // What the steps of the current run found out; the run looks at it before it lets the order
    // button be pressed.
    struct Findings
    {
        bool paymentChosen = false;       // the payment method of the settings is the one chosen
        int changeQuantityInputs = 0;     // "change-quantities" inputs the review step pressed
        bool quantitySet = false;         // the quantity step found its text input and set it
        bool confirmationReached = false; // a test run stood on the order confirmation page
    };

    explicit CheckoutSteps(PurchaseContext& context);

    // A new run for the product with this ASIN.
    void reset(const QString& asin)
    {
        m_findings = {};
        m_asin = asin;
    }
    const Findings& findings() const { return m_findings; }

    // The seller test of the product page: false when only the store's own offers may be bought
    // ("MARKET"/"ON" 0) and the page does not say the store sells it.
    bool sellerAllows(const HtmlDocument& D);

    // Product page: seller test, then the add-to-cart or pre-order button of the run's product.
    // True when pressed, false when the seller test failed, empty when there is no such button.
    PurchaseResult FormSubmit1(const HtmlDocument& D);
    // Cart page: "CARTOK" in cart-only mode when the page is the cart; otherwise presses
    // "レジに進む" (not in cart-only mode).
    QString FormSubmit2(const HtmlDocument& D, bool cartOnly);
    // Sign-in page: the account's e-mail and password, then "Continue". False when the page is
    // not on the store's host: then nothing is pressed or typed.
    bool FormSubmit3(const HtmlDocument& D);
    // The page after sign-in: the input named "submit".
    void FormSubmit4(const HtmlDocument& D);
    // Shipping speed: express when the settings ask for it, then "continue".
    void FormSubmitHaisou(const HtmlDocument& D);
    // Payment method; catches nothing, so an error ends the run.
    void FormSubmitPayment(const HtmlDocument& D);
    // "continue" after the payment choice; catches nothing, so an error ends the run.
    void FormSubmitContinue(const HtmlDocument& D);
    // Order review: every "change-quantities" input.
    void FormSubmit7(const HtmlDocument& D);
    // Quantity page: the first text input named for the quantity gets it, then the continue input.
    // Nothing is pressed when there is no such input.
    void formsubmit8(const HtmlDocument& D, std::int16_t quantity);
    // Order confirmation: the order button (true), or in a test run the page shown to the user
    // and nothing pressed (empty).
    PurchaseResult FormSubmit6(const HtmlDocument& D);
    // True when the page after the order button is the store's thank-you page.
    bool OrderCheck(const HtmlDocument& D);
    // Presses the run's product's 1-Click element; false (with a balloon) when the page has none.
    bool OneClickOrder(const HtmlDocument& D);
    // True when the page says the 1-Click order was accepted.
    bool OneClickCheck(const HtmlDocument& D);

private:
    void logStep(const QString& step, const QString& title, const QString& what) const;
    // Whether the control's form names the run's product: it has a field named "ASIN" (any case),
    // and every such field holds the run's ASIN.
    bool formIsForProduct(const HtmlDocument& D, const HtmlElement& control) const;
    // What a step that found buttons of other products only tells the log.
    QString noButtonOfProduct(const QString& button, int othersLeft) const;

    PurchaseContext& m_ctx;
    Findings m_findings;
    QString m_asin;
};
