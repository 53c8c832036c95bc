/*
 * Drives the one shared browser through a page load at a time: loadAndWait navigates and polls
 * twice a second, letting events run between polls, and the three fetchers wrap it in guarded so a
 * runtime error goes to the report instead of out of the call. GetWeb and GetPage load nothing
 * while the in-use flag is set and otherwise hold it through a Hold for the whole load; GetWeb2
 * neither looks at nor takes the flag. CheckOver18 calls GetWeb2 again and again to follow each
 * page's yes link until the question is gone, the time limit passes or the program is ending.
 */
#include "check/PageFetch.h"

#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "core/VbConvert.h"
#include "platform/Clock.h"
#include "platform/web/WebBrowser.h"

namespace {

const QString AgeQuestion = QStringLiteral("あなたは18歳以上ですか？");
// The full question without its final mark; the loop after the first answer matches this shorter
// text, so a later page asking the question with another ending still counts.
const QString AgeQuestionStem = QStringLiteral("あなたは18歳以上ですか");
const QString Yes = QStringLiteral("はい");

} // namespace

PageFetch::PageFetch(WebBrowser& browser, Settings& settings, Clock& clock, ErrorReport& report)
    : m_browser(browser)
    , m_settings(settings)
    , m_clock(clock)
    , m_report(report)
{
}

// Holds the browser for one load: sets the in-use flag and clears it on every way out.
class PageFetch::Hold
{
public:
    explicit Hold(bool* flag)
        : m_flag(flag)
    {
        if (m_flag != nullptr) {
            *m_flag = true;
        }
    }
    // Writes false rather than the value found at construction; the callers take a Hold only after
    // browserInUse() was false.
    ~Hold()
    {
        if (m_flag != nullptr) {
            *m_flag = false;
        }
    }
    // Not copyable, so no copy can clear the flag while the load is still under way.
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    bool* m_flag;
};

// Worked number: with timeout 10 the loop gives up after its sixth 500 ms sleep (6 × 2 = 12 > 10),
// about 3 s, unless the page is ready or the program is ending first.
bool PageFetch::loadAndWait(const QString& address, int timeout)
{
    if (givingUp()) {
        return false;
    }
    m_browser.Navigate2(address);
    int n = 0;
    for (;;) {
        // Both the browser's state and the document's own readyState must agree; "interactive" is
        // enough, so a page whose images are still coming counts as loaded.
        if (m_browser.ReadyState() >= WebBrowser::READYSTATE_COMPLETE) {
            const QString state = m_browser.Document().readyState();
            if (state == QLatin1String("interactive") || state == QLatin1String("complete")) {
                return true;
            }
        }
        ++n;
        // Events run before the give-up test, so a close request handled during this wait is seen
        // before the next sleep.
        m_clock.doEvents();
        if (givingUp()) {
            return false;
        }
        m_clock.sleep(500);
        if (n * 2 > timeout) {
            return false;
        }
    }
}

QString PageFetch::GetWeb(const QString& address, std::int16_t timeout)
{
    QString source;
    if (browserInUse()) {
        return source;
    }
    // Taken after the in-use test and released by its destructor even when guarded reports an
    // error.
    const Hold hold(m_browserInUse);
    guarded(m_report, QStringLiteral("GetWeb"), [&] {
        if (!loadAndWait(address, timeout)) {
            return;
        }
        const HtmlDocument document = m_browser.Document();
        // A server's error page is no answer, even when it is XML.
        source = document.isXml() && document.httpStatus() < 400 ? document.xmlSource() : QString();
    });
    return source;
}

// Does not test the in-use flag, so it loads even while another holder has the browser.
HtmlDocument PageFetch::GetWeb2(const QString& address, std::int16_t timeout)
{
    HtmlDocument document;
    guarded(m_report, QStringLiteral("GetWeb2"), [&] {
        if (loadAndWait(address, timeout)) {
            document = m_browser.Document();
        }
    });
    return document;
}

HtmlDocument PageFetch::GetPage(const QString& address, std::int16_t timeout, QString* error)
{
    HtmlDocument document;
    // Cleared before anything else, so `error` stays empty whenever no page was loaded.
    if (error != nullptr) {
        error->clear();
    }
    if (browserInUse()) {
        return document;
    }
    const Hold hold(m_browserInUse);
    guarded(m_report, QStringLiteral("GetPage"), [&] {
        if (loadAndWait(address, timeout)) {
            document = m_browser.Document();
            if (error != nullptr) {
                *error = m_browser.lastError();
            }
        }
    });
    return document;
}

HtmlElement PageFetch::yesLink(const HtmlDocument& D)
{
    // Events run for each link so a long page does not freeze the window; the first link whose
    // text holds the yes word wins.
    for (const HtmlElement& a : D.all(QStringLiteral("a"))) {
        m_clock.doEvents();
        if (a.innerText().contains(Yes)) {
            return a;
        }
    }
    return {};
}

std::int16_t PageFetch::checkTimeup()
{
    // Read from the settings on every call, so a changed setting counts from the next load on.
    return Vb::toInt16(m_settings.sGet_ini(Keys::ConfigCheckTimeup));
}

void PageFetch::CheckOver18(HtmlDocument D)
{
    try {
        if (!D.body().innerText().contains(AgeQuestion)) {
            return;
        }
        // This first answer is followed before the timer starts, so its load time is not counted
        // against the limit.
        if (const HtmlElement yes = yesLink(D); !yes.isNull() && !givingUp()) {
            D = GetWeb2(yes.getAttribute(QStringLiteral("href")), checkTimeup());
        }
        const std::uint32_t start = m_clock.tickCount();
        for (;;) {
            // Every step above let events run: a program that is ending stops answering here.
            if (givingUp()) {
                return;
            }
            if (!D.body().innerText().contains(AgeQuestionStem)) {
                return;
            }
            if (const HtmlElement yes = yesLink(D); !yes.isNull()) {
                if (givingUp()) {
                    return;
                }
                D = GetWeb2(yes.getAttribute(QStringLiteral("href")), checkTimeup());
            } else {
                // Nothing to follow: look again at the pace of a page wait rather than spinning
                // a core until the time limit.
                m_clock.sleep(500);
            }
            if (givingUp()) {
                return;
            }
            if (!D.body().innerText().contains(AgeQuestionStem)) {
                break;
            }
            m_clock.doEvents();
            // Unsigned difference: right across the wrap of the tick counter.
            const std::uint32_t elapsed = m_clock.tickCount() - start;
            // The limit is CheckTimeup × 2000 ms, e.g. 10 gives 20000 ms; a negative setting gives
            // a negative limit, so the loop stops after one round.
            if (static_cast<std::int64_t>(elapsed) > static_cast<std::int64_t>(checkTimeup()) * 2000) {
                break;
            }
        }
    } catch (const RuntimeError& e) {
        // No box while the program ends: nobody is there to answer it.
        if (!givingUp()) {
            m_report.inProcedure(QStringLiteral("CheckOver18"), QStringLiteral("Form1"), e);
        }
    }
}
