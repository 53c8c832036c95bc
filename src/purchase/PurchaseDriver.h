#pragma once

#include "core/SubsystemPorts.h"
#include "purchase/CheckoutSteps.h"

#include <QString>

#include <cstdint>

struct PurchaseContext;

// One ordering run at a time through the main window's browser: the store's pages in a fixed
// order, a wait for each, one time budget for all the waits of the run, and the three-state
// result. It never acts once the program has started to end. Only buttons of the product the
// address names are pressed. Once an order or 1-Click button is pressed the run is done (true):
// confirmed by the store's answer, or, when that answer is not seen, with a balloon asking the
// user to look at the order history, so that the product is never ordered twice.
class PurchaseDriver
{
public:
    explicit PurchaseDriver(PurchaseContext& context);

    // One ordering run for a product (address ending in "/"). Refused with empty, and a balloon,
    // while something else holds the browser.
    PurchaseResult GetBUy(const QString& address, const QString& name, std::int16_t quantity, bool oneClick,
        bool cartOnly);
    // The run itself, for a caller that already holds the browser (the test order).
    PurchaseResult runHoldingBrowser(const QString& address, const QString& name, std::int16_t quantity,
        bool oneClick, bool cartOnly);

    // The maker's web site in the user's browser.
    void GOHome();

    const CheckoutSteps::Findings& findings() const { return m_steps.findings(); }
    // The title of the page the browser shows now; empty when there is none.
    QString currentTitle() const;

private:
    enum class Readiness { A, B };
    // An order button pressed whose answer has not been seen yet.
    enum class Press { None, OneClick, Order };

    PurchaseResult oneClickRun();
    PurchaseResult checkoutRun(std::int16_t quantity, bool cartOnly);
    // Polls until the page is ready; false when the budget ran out or the program is ending.
    bool waitFor(Readiness readiness, const QString& page);
    bool ready(Readiness readiness) const;
    // Polls allowed in one run: twice "TIMEUP" half-second sleeps, in polls of the interval.
    long long budgetLimit() const;
    int pollInterval() const;
    HtmlDocument page() const;
    void stop(const QString& reason);

    PurchaseContext& m_ctx;
    CheckoutSteps m_steps;
    int m_budget = 0;  // polls of this run that found the page not ready
    int m_pollMs = 500;
    Press m_pressed = Press::None;
    QString m_endReason;
};
