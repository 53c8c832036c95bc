/*
 * Covers running without the web engine module and the folders searched for it. The first test
 * builds the link and engine objects over a temporary folder where the module is missing or is not
 * a library. It checks that a browser request gives one exclamation box and opens nothing, and
 * that the fallback pane shows only text and sends clicked web links to the shell. The second test
 * checks the search order of folders with the module-folder environment variable unset and then
 * set, and restores the variable.
 */
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "links/WebLinks.h"
#include "platform/LazyWebEngine.h"
#include "platform/WebEngineModule.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Without its web engine module the program still runs: asking for a browser window tells the
// user why in one message (no error report after it) and opens nothing; the bestseller pane shows
// its markup's text, its links still go to the user's browser.
TEST(WebEngineModule, AMissingOrBrokenModuleIsExplainedAndTheRestWorks)
{
    struct Case
    {
        const char* name;
        // A file that is present but not a loadable library, to tell a broken module from a
        // missing one.
        std::optional<QByteArray> moduleFile; // nothing: no file at all
        QString reasonHas;
    };
    const Case cases[] = {
        {"missing", std::nullopt, QStringLiteral("tolvaren_webengine.so がありません")},
        {"not a library", QByteArray("#!/bin/sh\nexit 0\n"), QStringLiteral("tolvaren_webengine.so")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        if (c.moduleFile) {
            writeFile(dir.filePath(QStringLiteral("tolvaren_webengine.so")), *c.moduleFile);
        }
        WebEngineModule module({dir.path()});
        ScriptedDialogs dialogs;
        ErrorReport report(dialogs, nullptr);
        FakeClock clock;
        Settings settings(dir.path(), QStringLiteral("tolvaren"), clock);
        RecordingShell shell;
        SubsystemPorts ports;
        LazyWebEngine engine(module, dir.filePath(QStringLiteral("browser")), dialogs);
        WebLinks links(settings, shell, dialogs, report, ports, engine, clock, dir.path());

        // The first browser request is what tries to load the module.
        links.GotoAmazon();
        EXPECT_FALSE(module.loaded());
        EXPECT_TRUE(engine.windows().empty());
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const MessageBoxRequest& told = dialogs.boxes.front();
        // The box starts with the fixed unavailable text and then adds the reason, which the case
        // checks.
        EXPECT_TRUE(told.text.startsWith(LazyWebEngine::unavailableText(QString()))) << told.text.toStdString();
        EXPECT_TRUE(told.text.contains(c.reasonHas)) << told.text.toStdString();
        EXPECT_EQ(told.icon, MsgIcon::Exclamation);
        EXPECT_TRUE(shell.opened.isEmpty());

        QWidget window;
        HtmlPane* pane = engine.create(shell, &window);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->parentWidget(), &window);
        // Creating a pane tells the user once more, so the count grows from 1 to 2.
        EXPECT_EQ(dialogs.boxes.size(), 2u) << "told again where the pane shows no page";
        const QString markup = QStringLiteral("<p>おすすめ</p><a href=\"https://example.org/dp/B000000001?a=1&amp;b=2\">"
                                              "商品</a> <a href=\"javascript:alert(1)\">スクリプト</a>"
                                              "<script>document.write('書かれた')</script>");
        pane->setBodyHtml(markup);
        // The markup is kept exactly as given, even though only its text is shown.
        EXPECT_EQ(pane->bodyHtml(), markup);
        std::optional<QString> text;
        pane->readText([&text](const QString& t) { text = t; });
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->contains(QStringLiteral("おすすめ")) && text->contains(QStringLiteral("商品"))) << text->toStdString();
        // The script's document.write never runs, so its text never appears.
        EXPECT_FALSE(text->contains(QStringLiteral("書かれた")));

        auto* view = pane->findChild<QTextBrowser*>();
        ASSERT_NE(view, nullptr);
        emit view->anchorClicked(QUrl(QStringLiteral("https://example.org/dp/B000000001?a=1&b=2")));
        // Only the https link reaches the shell; the javascript link is dropped.
        emit view->anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
        EXPECT_EQ(shell.opened, QStringList{QStringLiteral("https://example.org/dp/B000000001?a=1&b=2")});
        EXPECT_EQ(view->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))),
            QVariant()) << "the pane reads no file the markup names";
    }
}

TEST(WebEngineModule, IsLookedForInTheNamedFolderThenBesideTheProgramThenInTheLibraryFolder)
{
    // The variable's value and whether it was set at all are both kept, so the process environment
    // is left as it was.
    const QByteArray kept = qgetenv("TOLVAREN_MODULE_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("TOLVAREN_MODULE_DIR");
    qunsetenv("TOLVAREN_MODULE_DIR");
    // Unset, the search is the program's folder, then lib/tolvaren beside its parent; with
    // "/opt/tolvaren/bin" that gives "/opt/tolvaren/lib/tolvaren".
    EXPECT_EQ(webEngineModuleFolders(QStringLiteral("/opt/tolvaren/bin")),
        (QStringList{QStringLiteral("/opt/tolvaren/bin"), QStringLiteral("/opt/tolvaren/lib/tolvaren")}));
    qputenv("TOLVAREN_MODULE_DIR", "/srv/modules");
    // When set, the named folder comes first, ahead of the two default ones.
    EXPECT_EQ(webEngineModuleFolders(QStringLiteral("/opt/tolvaren/bin")),
        (QStringList{QStringLiteral("/srv/modules"), QStringLiteral("/opt/tolvaren/bin"),
            QStringLiteral("/opt/tolvaren/lib/tolvaren")}));
    if (wasSet) {
        qputenv("TOLVAREN_MODULE_DIR", kept);
    } else {
        qunsetenv("TOLVAREN_MODULE_DIR");
    }
}

} // namespace
