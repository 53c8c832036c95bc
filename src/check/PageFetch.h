#pragma once

#include "platform/web/HtmlDom.h"

#include <QString>

#include <cstdint>
#include <functional>

class Clock;
class ErrorReport;
class Settings;
class WebBrowser;

// Loads pages in the main window's browser and waits for them, polling twice a second and
// letting events run between polls; and gets past the store's age question.
class PageFetch
{
public:
    PageFetch(WebBrowser& browser, Settings& settings, Clock& clock, ErrorReport& report);

    // The XML source of the answer loaded from `address`; empty when the browser is in use by
    // someone else, the wait gave up (after timeout ÷ 2 + 1 sleeps of 500 ms), the answer is no
    // XML or came with an HTTP error status (400 or above), or an error was reported.
    QString GetWeb(const QString& address, std::int16_t timeout);
    // The page loaded from `address`; a null document when the wait gave up or an error was
    // reported.
    HtmlDocument GetWeb2(const QString& address, std::int16_t timeout);
    // The page loaded from `address` for reading, under the same rule as `GetWeb`: nothing is
    // loaded while someone else holds the browser (a null document), and the browser is held
    // while the page loads. A null document also when the wait gave up or an error was reported;
    // `error` (when given) gets why the load failed, "HTTP n" for an error status, else empty.
    HtmlDocument GetPage(const QString& address, std::int16_t timeout, QString* error = nullptr);
    // Answers the age question ("あなたは18歳以上ですか？") of the page `D` by following its
    // "はい" link, and of the pages that follow, within twice "Config"/"CheckTimeup" seconds.
    // Once the program is ending it gives up at its next step, without a report.
    void CheckOver18(HtmlDocument D);

    // Page waits give up at their next poll once this says so (the program is ending).
    void setGiveUp(std::function<bool()> giveUp) { m_giveUp = std::move(giveUp); }
    bool givingUp() const { return m_giveUp && m_giveUp(); }

    // The flag that says someone (an ordering run, the test order, a page read, a web-service
    // load through the browser) holds the browser. `GetWeb` never takes the browser from its
    // holder: it loads nothing then. Otherwise it holds the flag itself while it loads.
    void setBrowserInUseFlag(bool* inUse) { m_browserInUse = inUse; }
    bool browserInUse() const { return m_browserInUse != nullptr && *m_browserInUse; }

private:
    class Hold;

    bool loadAndWait(const QString& address, int timeout);
    HtmlElement yesLink(const HtmlDocument& D);
    std::int16_t checkTimeup();

    WebBrowser& m_browser;
    Settings& m_settings;
    Clock& m_clock;
    ErrorReport& m_report;
    std::function<bool()> m_giveUp;
    bool* m_browserInUse = nullptr;
};
