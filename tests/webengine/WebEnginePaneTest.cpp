/*
 * Exercises WebEnginePane on its own and BrowserWindow from WebEngineWindows. A fixture shows a
 * 600x400 pane tied to a RecordingShell, reads its text through the asynchronous readText
 * callback, and clicks the view's focus proxy as a user would. The tests check that markup in the
 * pane runs no scripts or refreshes and that pictures are fetched from a local FixtureServer. They
 * also check that links and form posts go to the shell rather than being followed inside the pane.
 * The last test checks that a window's scripts switch decides whether an onerror handler runs.
 */
#include "webengine/WebEnginePane.h"
#include "webengine/WebEngineWindows.h"
#include "support/EcsAnswers.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"

#include <QPointer>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Members are built in declaration order, so the server and shell exist before the pane that is
// given the shell.
class WebEnginePaneTest : public ::testing::Test
{
protected:
    WebEnginePaneTest()
    {
        // The pane is sized and shown so that the clicks at fixed points below land on laid-out
        // content.
        pane.resize(600, 400);
        pane.show();
    }

    QString text()
    {
        std::optional<QString> got;
        pane.readText([&got](const QString& t) { got = t; });
        // If the callback never fires, a failed expectation is recorded and an empty string is
        // returned.
        EXPECT_TRUE(processEventsUntil([&got] { return got.has_value(); }, 60000));
        return got.value_or(QString());
    }

    // A user's click at a point of the page.
    void clickAt(QPoint at)
    {
        // Clicks go to the view's focus proxy, the widget that takes a QWebEngineView's input; if
        // there is none, ASSERT_NE returns from clickAt.
        QWidget* surface = pane.view()->focusProxy();
        ASSERT_NE(surface, nullptr);
        QTest::mouseClick(surface, Qt::LeftButton, {}, at);
    }

    FixtureServer server;
    RecordingShell shell;
    WebEnginePane pane{shell};
};

TEST_F(WebEnginePaneTest, ScriptsInTheContentNeverRun)
{
    pane.setBodyHtml(QStringLiteral("<p>shown</p><script>document.write('RAN')</script>"
                                    "<img src=x onerror=\"document.body.innerHTML='RAN'\">"
                                    "<meta http-equiv=refresh content=\"0; url=http://127.0.0.1:1/\">"));
    // Only "shown" should remain, since both the script and the onerror handler would have put RAN
    // into the page.
    EXPECT_EQ(text().trimmed(), QStringLiteral("shown"));
    EXPECT_TRUE(shell.opened.isEmpty()) << "a refresh in the content is not followed";
    pane.setBodyHtml(QStringLiteral("second"));
    EXPECT_EQ(text().trimmed(), QStringLiteral("second")) << "text comes from the body set last";
    EXPECT_EQ(pane.bodyHtml(), QStringLiteral("second"));
}

TEST_F(WebEnginePaneTest, PicturesLoadFromTheWeb)
{
    Ecs::servePicture(server, "/pic.png");
    pane.setBodyHtml(QStringLiteral("<img src='") + server.url(QStringLiteral("/pic.png")) + QStringLiteral("'>x"));
    // text() is called only to wait for the body to render; the picture request is awaited next.
    text();
    EXPECT_TRUE(processEventsUntil([this] { return !server.requestsTo("/pic.png").empty(); }, 30000));
}

TEST_F(WebEnginePaneTest, LinksAndFormsOpenInTheUsersBrowser)
{
    // The form target is on the fixture server, so any fetch by the pane would show up in
    // server.requests().
    const QString cart = server.url(QStringLiteral("/gp/aws/cart/add.html"));
    // Each link and the submit button is a 200x40 box placed absolutely at top 0, 50, 100 or 150.
    // So clicks at x=20 and y=20, 70, 120 or 170 fall inside the first, second, third or fourth.
    const QString style = QStringLiteral("style='position:absolute;left:0;width:200px;height:40px;margin:0;");
    pane.setBodyHtml(QStringLiteral("<a ") + style
        + QStringLiteral("top:0' href='http://store.example/p?q=1'>same</a><a ") + style
        + QStringLiteral("top:50px' href='http://store.example/new' target='_blank'>new</a>")
        + QStringLiteral("<a ") + style + QStringLiteral("top:100px' href='javascript:alert(1)'>script</a>")
        + QStringLiteral("<form method='post' action='") + cart + QStringLiteral("' target=_blank>")
        + QStringLiteral("<input type='hidden' name='ASIN.1' value='B000000001' />"
                         "<input type='hidden' name='Quantity.1' value=1 />")
        + QStringLiteral("<input type='submit' name='add' value='カートに追加' ") + style
        + QStringLiteral("top:150px' /></form>"));
    // The content must have rendered before any click can hit it.
    ASSERT_TRUE(text().contains(QStringLiteral("same")));

    clickAt(QPoint(20, 20));
    ASSERT_TRUE(processEventsUntil([this] { return shell.opened.size() == 1; }, 30000));
    EXPECT_EQ(shell.opened.back(), QStringLiteral("http://store.example/p?q=1"));

    clickAt(QPoint(20, 70));
    ASSERT_TRUE(processEventsUntil([this] { return shell.opened.size() == 2; }, 30000));
    EXPECT_EQ(shell.opened.back(), QStringLiteral("http://store.example/new"));

    clickAt(QPoint(20, 120));
    // The javascript: link clicked just before must add nothing, so the third address recorded
    // comes from the form submit.
    clickAt(QPoint(20, 170));
    ASSERT_TRUE(processEventsUntil([this] { return shell.opened.size() == 3; }, 30000));
    // The fields travel in the address, as the shell can only be given an address.
    EXPECT_EQ(shell.opened.back(),
        cart
            + QStringLiteral("?ASIN.1=B000000001&Quantity.1=1"
                             "&add=%E3%82%AB%E3%83%BC%E3%83%88%E3%81%AB%E8%BF%BD%E5%8A%A0"));
    EXPECT_TRUE(server.requests().empty()) << "nothing is fetched inside the pane";
    EXPECT_TRUE(text().contains(QStringLiteral("same"))) << "the pane still shows its content";
}

// The enlarged detail view is a browser window with its scripts off; with them on, the same
// markup runs its handler.
TEST(BrowserWindowScripts, OffMeansTheMarkupRunsNothing)
{
    WebEngineWindows collection;
    // Both passes use the same markup, and only the scripts flag differs.
    for (const bool scripts : {true, false}) {
        QPointer<BrowserWindow> window = collection.open();
        window->setScriptsEnabled(scripts);
        window->Navigate2(QStringLiteral("about:blank"));
        // The image source cannot load, so its onerror handler fires whenever scripts run.
        window->setBodyHtml(QStringLiteral("<img src='nothing:here' onerror=\"document.title='RAN'\">text"));
        ASSERT_TRUE(processEventsUntil([&] { return !window->Busy(); }));
        // This one-second wait is meant to time out when scripts are off, so ran must equal the
        // flag in both passes.
        const bool ran = processEventsUntil([&] { return window->LocationName() == QLatin1String("RAN"); }, 1000);
        EXPECT_EQ(ran, scripts) << "scripts " << scripts;
        EXPECT_TRUE(window->bodyHtml().contains(QStringLiteral("text")));
    }
}

} // namespace
