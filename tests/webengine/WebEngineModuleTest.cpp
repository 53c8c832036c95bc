/*
 * Checks that the web engine module is opened lazily. A WebEngineModule searches an empty
 * temporary folder and then the build folder, and stays unloaded until LazyWebEngine::open asks
 * for the first window. After that, the window loads a page from a local FixtureServer, and a pane
 * made by the same engine renders markup and reports only its visible text.
 */
#include "platform/LazyWebEngine.h"
#include "platform/WebEngineModule.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The module built with the program, found in the second of the folders looked in, opened when
// the first window is wanted, and then giving the real windows and panes.
TEST(WebEngineModuleLoaded, OpensOnFirstUseAndGivesWorkingWindowsAndPanes)
{
    FixtureServer server;
    server.page("/p", "<html><head><title>Page P</title></head><body><b>P</b></body></html>",
        "text/html; charset=UTF-8");
    // The empty folder is searched first, so the module can only be found in the build folder
    // given second.
    QTemporaryDir empty;
    WebEngineModule module({empty.path(), QStringLiteral(TOLVAREN_MODULE_BUILD_DIR)});
    ScriptedDialogs dialogs;
    RecordingShell shell;
    LazyWebEngine engine(module, QString(), dialogs);
    EXPECT_TRUE(engine.windows().empty());
    EXPECT_FALSE(module.loaded()) << "nothing is opened before a window is wanted";

    BrowserWindow* window = engine.open();
    // If open returns null, the module's error text is printed to explain why.
    ASSERT_NE(window, nullptr) << module.error().toStdString();
    EXPECT_TRUE(module.loaded());
    window->setVisible(true);
    window->Navigate2(server.url(QStringLiteral("/p")));
    // Waits until loading has finished and the served page's title has become the location name.
    ASSERT_TRUE(processEventsUntil([&] { return !window->Busy() && window->LocationName() == QStringLiteral("Page P"); }));
    EXPECT_EQ(window->bodyHtml(), QStringLiteral("<b>P</b>"));
    EXPECT_EQ(engine.windows(), std::vector<BrowserWindow*>{window});

    QWidget parent;
    HtmlPane* pane = engine.create(shell, &parent);
    ASSERT_NE(pane, nullptr);
    // The runtime class name shows that create returned the module's real pane, not a test double.
    EXPECT_STREQ(pane->metaObject()->className(), "WebEnginePane");
    pane->setBodyHtml(QStringLiteral("<p>見える</p><p style=\"display:none\">見えない</p>"));
    std::optional<QString> text;
    // readText answers through its callback, so events are pumped until the optional is filled.
    pane->readText([&text](const QString& t) { text = t; });
    ASSERT_TRUE(processEventsUntil([&text] { return text.has_value(); }, 60000));
    // Only the first paragraph is expected, because display:none hides the second.
    EXPECT_EQ(text->trimmed(), QStringLiteral("見える"));
    EXPECT_TRUE(dialogs.boxes.empty());
}

} // namespace
