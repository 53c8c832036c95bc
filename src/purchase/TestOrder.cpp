/*
 * Runs a test order against the real checkout: the driver walks every page with TestPurchase set,
 * so FormSubmit6 shows the confirmation page without pressing the order button. TestOrderScope
 * claims the browser, brings the browser view to the front and, on every way out, restores the
 * flags and the check timer it found. Success is judged by the driver's confirmationReached
 * finding, not by the run's result, and failure reports the last page title shown.
 */
#include "purchase/TestOrder.h"

#include "core/AppState.h"
#include "core/ErrorReport.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "core/StoreAddresses.h"
#include "platform/Dialogs.h"
#include "purchase/PurchaseContext.h"
#include "purchase/PurchaseDriver.h"

namespace {

// The sample product and its ASIN are used when the caller gives no name or no address.
const QString SampleName = QStringLiteral("こどもえんぴつけずり");
const QString SampleAsin = QStringLiteral("B000FDDY8W");
// Two units, so that the quantity page is exercised in a test run.
constexpr std::int16_t TestQuantity = 2;

// Puts everything the test order changes back as it was, on every way out.
class TestOrderScope
{
public:
    // The timer state is recorded before the driver switches the timer off, so the destructor can
    // put it back as it was.
    explicit TestOrderScope(PurchaseContext& context)
        : m_ctx(context)
        , m_timerWas(context.window.checkTimerEnabled())
    {
        m_ctx.state.BrowserInUse = true;
        m_ctx.window.setBrowserViewInFront(true);
    }
    ~TestOrderScope()
    {
        // TestPurchase is cleared here too, so a later real order never runs as a test, even when
        // run throws after setting it.
        m_ctx.state.TestPurchase = false;
        m_ctx.state.BrowserInUse = false;
        m_ctx.window.setBrowserViewInFront(false);
        m_ctx.window.setCheckTimerEnabled(m_timerWas);
    }
    TestOrderScope(const TestOrderScope&) = delete;
    TestOrderScope& operator=(const TestOrderScope&) = delete;

private:
    PurchaseContext& m_ctx;
    bool m_timerWas;
};

} // namespace

TestOrder::TestOrder(PurchaseContext& context, PurchaseDriver& driver)
    : m_ctx(context)
    , m_driver(driver)
{
}

void TestOrder::TryBUying(const QString& name, const QString& address)
{
    // Checked before the scope exists, so the other holder's claim on the browser is left
    // untouched.
    if (m_ctx.state.BrowserInUse) {
        m_ctx.dialogs.messageBox({QStringLiteral("ブラウザが他の処理で使用中です。終わってからもう一度お試しください。"), {},
            MsgButtons::Ok, MsgIcon::Exclamation, {}});
        return;
    }
    const TestOrderScope scope(m_ctx);
    // The scope outlives guarded, so the state is restored after any error has been reported.
    guarded(m_ctx.report, QStringLiteral("TryBUying"), [&] { run(name, address); });
}

void TestOrder::run(const QString& name, const QString& address)
{
    // Both the password and the e-mail must be set; otherwise the sign-in step could not fill the
    // form.
    if (m_ctx.settings.sGet_ini(Keys::AmazonPass).isEmpty() || m_ctx.settings.sGet_ini(Keys::AmazonMail).isEmpty()) {
        m_ctx.dialogs.messageBox(
            {QStringLiteral("Amazonのアカウントが設定がされていません。"), {}, MsgButtons::Ok, MsgIcon::None, {}});
        return;
    }
    // Set only after the account check, and cleared again by the scope.
    m_ctx.state.TestPurchase = true;
    const QString productName = name.isEmpty() ? SampleName : name;
    const QString productAddress = address.isEmpty()
        ? m_ctx.settings.sGet_ini(Keys::HostStore) + StoreAddresses::productPath(SampleAsin)
        : address;
    // The returned result is not used: a test run ends empty even when it went well, so the
    // findings decide the message.
    m_driver.runHoldingBrowser(productAddress, productName, TestQuantity, false, false);

    if (m_driver.findings().confirmationReached) {
        m_ctx.dialogs.messageBox({QStringLiteral("注文を確定するところまで警告がでなければ成功です。\r\n"
                                                 "うまくいかない場合、IEのツール>インターネットオプション>詳細設定の項目を見直してください"),
            {}, MsgButtons::Ok, MsgIcon::None, {}});
        return;
    }
    // Saying "success unless warned" here would be untrue: the run stopped before the page
    // where the order is confirmed.
    QString title = m_driver.currentTitle();
    if (title.isEmpty()) {
        title = QStringLiteral("（タイトルなし）");
    }
    m_ctx.dialogs.messageBox({QStringLiteral("注文を確定するページまで進めませんでした。\r\n最後に表示されたページ：")
            + title + QStringLiteral("\r\n経過はtolvaren.logに記録されています。"),
        {}, MsgButtons::Ok, MsgIcon::Exclamation, {}});
}
