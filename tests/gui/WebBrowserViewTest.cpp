/*
 * Checks that a WebBrowserView shows the browser's page text only while it is visible. A fixture
 * server serves two pages; the view shows the first, keeps that text while it is hidden and the
 * second loads, and renders the second only when it is shown again. Script source in a page never
 * shows up as text.
 */
#include "platform/web/WebBrowser.h"
#include "platform/web/WebBrowserView.h"
#include "support/FixtureServer.h"

#include <gtest/gtest.h>

namespace {

TEST(WebBrowserView, ShowsTheLastPageAndRendersHiddenLoadsWhenShown)
{
    FixtureServer server;
    server.page("/a", "<html><body><p>最初のページ</p><script>hidden()</script></body></html>",
        "text/html; charset=UTF-8");
    server.page("/b", "<html><body><p>二番目のページ</p></body></html>", "text/html; charset=UTF-8");
    WebSession session;
    WebBrowser browser(session);
    WebBrowserView view(browser);
    view.resize(400, 300);
    view.show();

    browser.Navigate2(server.url(QStringLiteral("/a")));
    // Navigate2 returns before the load ends, so the events are pumped until Busy clears.
    ASSERT_TRUE(processEventsUntil([&] { return !browser.Busy(); }));
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("最初のページ")));
    // The script element's content is not part of the rendered text.
    EXPECT_FALSE(view.toPlainText().contains(QLatin1String("hidden()")));

    view.hide();
    browser.Navigate2(server.url(QStringLiteral("/b")));
    ASSERT_TRUE(processEventsUntil([&] { return !browser.Busy(); }));
    // While hidden, a finished load does not replace the shown text.
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("最初のページ"))) << "no rendering while hidden";
    view.show();
    // Showing the view again renders the latest load at once, with no further event pumping.
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("二番目のページ")));
}

} // namespace
