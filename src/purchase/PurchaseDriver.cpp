/*
 * Drives one ordering run through the shared browser, walking the store's pages in a fixed order
 * and waiting for each page before its CheckoutSteps step acts on it. GetBUy claims the browser
 * flag for the run, and runHoldingBrowser resets the per-run state, navigates to the product and
 * picks the 1-Click path or the checkout path. All the waits of a run draw on one poll budget, and
 * stop keeps only the first reason a run ended, for the closing log line. A pressed order or
 * 1-Click button is remembered in m_pressed until the store's answer is seen, so a run whose
 * answer goes unseen still returns true.
 */
#include "purchase/PurchaseDriver.h"

#include "check/PageFetch.h"
#include "core/AppState.h"
#include "core/ErrorReport.h"
#include "core/MainWindowPort.h"
#include "core/MakerSite.h"
#include "core/Settings.h"
#include "core/StoreAddresses.h"
#include "core/VbConvert.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "platform/web/WebBrowser.h"
#include "purchase/PurchaseContext.h"

namespace {

// Icon values passed to ShowBalloonTip for the refusal balloon and for the two "check your order
// history" balloons.
constexpr int NIIF_INFO = 1;
constexpr int NIIF_WARNING = 2;
// The poll interval used when the setting is missing or outside 10 to 500 ms, and also the
// half-second unit in which the time budget is counted.
constexpr int DefaultPollMs = 500;

// Renders the three-state result for the log: "empty" when no value is held, otherwise "true" or
// "false".
QString describe(const PurchaseResult& result)
{
    if (!result) {
        return QStringLiteral("empty");
    }
    return *result ? QStringLiteral("true") : QStringLiteral("false");
}

// Holds the browser for one use and lets it go on every way out.
class BrowserHold
{
public:
    // Sets the flag on construction and clears it in the destructor, so an exception leaving the
    // run still frees the browser for the next task.
    explicit BrowserHold(AppState& state)
        : m_state(state)
    {
        m_state.BrowserInUse = true;
    }
    ~BrowserHold() { m_state.BrowserInUse = false; }
    BrowserHold(const BrowserHold&) = delete;
    BrowserHold& operator=(const BrowserHold&) = delete;

private:
    AppState& m_state;
};

} // namespace

PurchaseDriver::PurchaseDriver(PurchaseContext& context)
    : m_ctx(context)
    , m_steps(context)
{
}

PurchaseResult PurchaseDriver::GetBUy(const QString& address, const QString& name, std::int16_t quantity,
    bool oneClick, bool cartOnly)
{
    // The refusal returns before a BrowserHold exists, so the other task's claim on the browser is
    // not cleared when this call returns.
    if (m_ctx.state.BrowserInUse) {
        m_ctx.logOrder(QStringLiteral("GetBUy refused for \"") + name
            + QStringLiteral("\": the browser is in use by another task"));
        m_ctx.window.ShowBalloonTip(QStringLiteral("ブラウザが他の処理で使用中のため、購入処理を行いませんでした"),
            QStringLiteral("Tolvaren"), NIIF_INFO, 30000);
        return {};
    }
    // The hold lives until GetBUy returns, covering the whole run, including any exception that
    // runHoldingBrowser does not catch itself.
    const BrowserHold hold(m_ctx.state);
    return runHoldingBrowser(address, name, quantity, oneClick, cartOnly);
}

PurchaseResult PurchaseDriver::runHoldingBrowser(const QString& address, const QString& name,
    std::int16_t quantity, bool oneClick, bool cartOnly)
{
    // Budget, press and end reason are cleared so that a previous run's used polls, unanswered
    // press or stop reason cannot carry into this one.
    PurchaseResult result;
    m_budget = 0;
    m_pressed = Press::None;
    m_endReason.clear();
    const QString asin = StoreAddresses::asinOf(address);
    m_steps.reset(asin);
    // The kind only feeds the start line of the log; quantity is shown only for a full purchase,
    // since the other two modes do not use it.
    const QString kind = oneClick ? QStringLiteral("1-Click")
        : cartOnly                ? QStringLiteral("cart only")
                                  : QStringLiteral("purchase, quantity ") + QString::number(quantity);
    m_ctx.logOrder(QStringLiteral("GetBUy start: \"") + name + QStringLiteral("\" ") + address + QStringLiteral(" (")
        + kind + (m_ctx.state.TestPurchase ? QStringLiteral(", test order") : QString()) + QLatin1Char(')'));
    try {
        m_ctx.window.setCheckTimerEnabled(false);
        // Read once per run, before any wait, because budgetLimit divides by it on every poll.
        m_pollMs = pollInterval();
        // Quantity is checked only for a full purchase. This branch leaves the result empty, while
        // a missing ASIN gives false, so the caller can tell the two cases apart.
        if (!oneClick && !cartOnly && quantity < 1) {
            stop(QStringLiteral("quantity below 1, nothing pressed"));
        } else if (asin.isEmpty()) {
            // Without it no button on the page can be known to be this product's.
            stop(QStringLiteral("the product address names no ASIN, nothing pressed"));
            result = false;
        } else {
            m_ctx.browser.Navigate2(address + StoreAddresses::AssociatePath);
            bool go = true;
            // When the flag is 1, the first page gets its own wait and is handed to CheckOver18.
            // The titles before and after are logged so the age step can be traced, and the run's
            // own wait for the product page follows.
            if (m_ctx.state.Over18Flag == 1) {
                go = waitFor(Readiness::A, QStringLiteral("the first page"));
                if (go) {
                    const QString before = currentTitle();
                    m_ctx.pageFetch.CheckOver18(page());
                    m_ctx.logOrder(QStringLiteral("age step \"") + before + QStringLiteral("\": now on \"")
                        + currentTitle() + QLatin1Char('"'));
                }
            }
            if (go) {
                result = oneClick ? oneClickRun() : checkoutRun(quantity, cartOnly);
            }
        }
    } catch (const RuntimeError& e) {
        m_ctx.report.common(QStringLiteral("GetBUy"), e);
        stop(QStringLiteral("error ") + QString::number(e.number()));
    }
    // For example, the order button is pressed, the wait for the answer times out and checkoutRun
    // returns empty: m_pressed is still Order, so the result becomes true and the warning balloon
    // is shown.
    if (m_pressed != Press::None && result != true) {
        // The press may have ordered even though the store's answer was not seen (another page,
        // none in time, the program ending). Marking the row done keeps the next pass from
        // ordering a second time; the user checks the store's order history.
        result = true;
        if (m_pressed == Press::OneClick) {
            m_ctx.logOrder(QStringLiteral("1-Click pressed without a confirmed acceptance: treated as ordered"));
            m_ctx.window.ShowBalloonTip(QStringLiteral("1-Click注文の受付を確認できませんでした。注文されている可能性があるので、"
                                                       "Amazonの注文履歴を確認してください"),
                QStringLiteral("Tolvaren"), NIIF_WARNING, 30000);
        } else {
            m_ctx.logOrder(QStringLiteral("order pressed without a confirmed answer: treated as ordered"));
            m_ctx.window.ShowBalloonTip(QStringLiteral("注文の確定を確認できませんでした。注文されている可能性があるので、"
                                                       "Amazonの注文履歴を確認してください"),
                QStringLiteral("Tolvaren"), NIIF_WARNING, 30000);
        }
    }
    // The end line gives the first stop reason, or "done" when no step stopped the run, together
    // with the page the browser was left on.
    m_ctx.logOrder(QStringLiteral("GetBUy end: ") + (m_endReason.isEmpty() ? QStringLiteral("done") : m_endReason)
        + QStringLiteral(", result ") + describe(result) + QStringLiteral(", page \"") + currentTitle()
        + QLatin1Char('"'));
    return result;
}

// Product page, seller test, the product's 1-Click press, then the answer page. Every wait that
// fails returns empty, because stop has already logged why.
PurchaseResult PurchaseDriver::oneClickRun()
{
    if (!waitFor(Readiness::A, QStringLiteral("the product page"))) {
        return {};
    }
    // Only the store's own offers, unless the settings allow other sellers: as in the cart path.
    if (!m_steps.sellerAllows(page())) {
        stop(QStringLiteral("another seller"));
        return false;
    }
    if (!m_steps.OneClickOrder(page())) {
        stop(QStringLiteral("no 1-Click button of this product"));
        return false;
    }
    // Set right after the press and before the wait, so a time-out or an ending program from here
    // on still counts as ordered.
    m_pressed = Press::OneClick;
    if (!waitFor(Readiness::A, QStringLiteral("the 1-Click result"))) {
        return {};
    }
    const bool accepted = m_steps.OneClickCheck(page());
    // Only an accepted answer clears the press. A false from OneClickCheck leaves m_pressed set,
    // so runHoldingBrowser turns this false into true with the warning balloon.
    if (accepted) {
        m_pressed = Press::None;
    }
    return accepted;
}

// Steps through product page, cart, sign-in, shipping, payment, review, quantity and confirmation,
// each after its own wait. Only the CARTOK cart or a confirmed order gives true; a checked failure
// gives empty after the step's reason is recorded.
PurchaseResult PurchaseDriver::checkoutRun(std::int16_t quantity, bool cartOnly)
{
    if (!waitFor(Readiness::A, QStringLiteral("the product page"))) {
        return {};
    }
    // FormSubmit1 gives false when the seller test fails and empty when the page has no button for
    // this product. Both count as nothing put in the cart.
    if (m_steps.FormSubmit1(page()) != true) {
        stop(QStringLiteral("nothing put in the cart"));
        return false;
    }
    if (!waitFor(Readiness::A, QStringLiteral("the cart"))) {
        return {};
    }
    if (m_steps.FormSubmit2(page(), cartOnly) == QLatin1String("CARTOK")) {
        return true;
    }
    if (cartOnly) {
        // A cart-only run never goes on to sign in or order.
        stop(QStringLiteral("cart only: the cart page was not recognised"));
        return {};
    }
    // The sign-in page waits with Readiness B, which needs the browser not busy and the document
    // complete, rather than merely interactive, before the account is typed in.
    if (!waitFor(Readiness::B, QStringLiteral("the sign-in page"))) {
        return {};
    }
    if (!m_steps.FormSubmit3(page())) {
        stop(QStringLiteral("the sign-in page is not the store's"));
        return {};
    }
    if (!waitFor(Readiness::A, QStringLiteral("the page after sign-in"))) {
        return {};
    }
    m_steps.FormSubmit4(page());
    if (!waitFor(Readiness::A, QStringLiteral("the shipping page"))) {
        return {};
    }
    m_steps.FormSubmitHaisou(page());
    if (!waitFor(Readiness::A, QStringLiteral("the payment page"))) {
        return {};
    }
    m_steps.FormSubmitPayment(page());
    // Pressing continue with another payment method selected would order with it, so the run stops
    // while nothing has been ordered yet.
    if (!m_steps.findings().paymentChosen) {
        stop(QStringLiteral("the payment method of the settings could not be chosen"));
        return {};
    }
    if (!waitFor(Readiness::A, QStringLiteral("the payment page's continue"))) {
        return {};
    }
    m_steps.FormSubmitContinue(page());
    if (!waitFor(Readiness::A, QStringLiteral("the review page"))) {
        return {};
    }
    m_steps.FormSubmit7(page());
    // "レジに進む" checks out the whole cart: only a cart holding this product alone may be ordered.
    if (const int lines = m_steps.findings().changeQuantityInputs; lines != 1) {
        stop(QStringLiteral("the order would hold ") + QString::number(lines)
            + QStringLiteral(" cart lines, not this product alone"));
        return {};
    }
    if (!waitFor(Readiness::A, QStringLiteral("the quantity page"))) {
        return {};
    }
    m_steps.formsubmit8(page(), quantity);
    if (!m_steps.findings().quantitySet) {
        stop(QStringLiteral("the quantity could not be entered"));
        return {};
    }
    if (!waitFor(Readiness::A, QStringLiteral("the confirmation page"))) {
        return {};
    }
    // In a test run FormSubmit6 returns empty without pressing, and no stop reason is recorded, so
    // the end log reads "done" for a test that reached the confirmation page.
    const PurchaseResult placed = m_steps.FormSubmit6(page());
    if (placed != true) {
        if (!m_ctx.state.TestPurchase) {
            stop(QStringLiteral("no order button"));
        }
        return placed;
    }
    // Done only when the store says so: its answer may still refuse the order.
    m_pressed = Press::Order;
    if (!waitFor(Readiness::A, QStringLiteral("the answer to the order"))) {
        return {};
    }
    // A refusal or an unknown page returns empty here, but the press is still recorded, so the run
    // ends as true with the warning balloon.
    if (!m_steps.OrderCheck(page())) {
        stop(QStringLiteral("the store did not confirm the order"));
        return {};
    }
    m_pressed = Press::None;
    return true;
}

// The ending check comes before the readiness check, so no step acts once shutdown has begun. Each
// not-ready poll spends one unit of the run's shared budget, sleeps and then processes events so
// the browser can keep loading.
bool PurchaseDriver::waitFor(Readiness readiness, const QString& what)
{
    for (;;) {
        if (m_ctx.window.isEnding()) {
            stop(QStringLiteral("the program is ending"));
            return false;
        }
        if (ready(readiness)) {
            return true;
        }
        ++m_budget;
        if (m_budget > budgetLimit()) {
            stop(QStringLiteral("time-out waiting for ") + what);
            return false;
        }
        m_ctx.clock.sleep(m_pollMs);
        m_ctx.clock.doEvents();
    }
}

// A null document is never ready. Readiness A accepts an interactive document once the browser's
// own state is above 3; B needs the browser idle and the document complete.
bool PurchaseDriver::ready(Readiness readiness) const
{
    const HtmlDocument document = m_ctx.browser.Document();
    if (document.isNull()) {
        return false;
    }
    const QString state = document.readyState();
    if (readiness == Readiness::A) {
        return m_ctx.browser.ReadyState() > 3
            && (state == QLatin1String("interactive") || state == QLatin1String("complete"));
    }
    return !m_ctx.browser.Busy() && state == QLatin1String("complete");
}

// Recomputed on every poll from the current setting. For example, a TIMEUP of 30 at a 100 ms poll
// gives 60 half-seconds, and 60 × 500 / 100 = 300 polls, which is 30 seconds of waiting across the
// whole run.
long long PurchaseDriver::budgetLimit() const
{
    // The doubling is 16-bit: a "TIMEUP" above 16383 overflows (error 6) and ends the run.
    const std::int16_t halfSeconds = Vb::toInt16(2.0 * m_ctx.state.BrowserTimeupSec);
    return static_cast<long long>(halfSeconds) * DefaultPollMs / m_pollMs;
}

// The setting is trimmed before parsing. For example, " 200 " gives 200 ms, while "5", "900" or
// text that is not a number falls back to 500 ms.
int PurchaseDriver::pollInterval() const
{
    bool ok = false;
    const int ms = Vb::trim(m_ctx.settings.sGet_ini(Keys::BrowserPollMs)).toInt(&ok);
    return ok && ms >= 10 && ms <= DefaultPollMs ? ms : DefaultPollMs;
}

// Fetched anew at each step, because every navigation replaces the document the browser holds.
HtmlDocument PurchaseDriver::page() const
{
    return m_ctx.browser.Document();
}

QString PurchaseDriver::currentTitle() const
{
    const HtmlDocument document = m_ctx.browser.Document();
    return document.isNull() ? QString() : document.title();
}

// The first reason wins: a time-out recorded after "the program is ending" would only hide the
// real cause in the end log.
void PurchaseDriver::stop(const QString& reason)
{
    if (m_endReason.isEmpty()) {
        m_endReason = reason;
    }
}

void PurchaseDriver::GOHome()
{
    // Errors while opening the site are reported under the "GOHome" tag instead of reaching the
    // menu handler.
    guarded(m_ctx.report, QStringLiteral("GOHome"), [&] {
        // Callers tell the user when no site is set; there is nothing to open then.
        const QString page = MakerSite::page(m_ctx.settings, QStringLiteral("/Pell/"));
        if (!page.isEmpty()) {
            m_ctx.shell.open(page);
        }
    });
}
