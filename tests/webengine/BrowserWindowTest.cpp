/*
 * Tests the web-engine window collection: the engine's helper process starts only with the first
 * window, and each window reports its navigation state (Busy, address, title, body). Further tests
 * cover a body written into a blank page, windows that page script opens joining the collection,
 * and windows the user closes leaving it at once. A last test drives the store command through the
 * links subsystem and checks that it opens a program window instead of using the shell. A local
 * fixture server serves the pages and records the requests, and settle pumps events until no
 * window is busy.
 */
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "links/WebLinks.h"
#include "webengine/WebEngineWindows.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const std::string Utf8Html = "text/html; charset=UTF-8";

// Names of the processes this one started.
QStringList childProcesses()
{
    // Reads /proc/<pid>/status for each entry. Name: comes before PPid: in that file, so the name
    // is already known when the parent id turns out to be this process.
    QStringList names;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
        // Entries that cannot be opened, for example processes that exited after the listing, are
        // skipped.
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        QString name;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:")) {
                name = QString::fromUtf8(line.mid(5)).trimmed();
            } else if (line.startsWith("PPid:") && QString::fromUtf8(line.mid(5)).trimmed() == self) {
                names << name;
            }
        }
    }
    return names;
}

// Returns what processEventsUntil returns, which is true once every given window reports that it
// is not busy.
bool settle(const std::vector<BrowserWindow*>& windows)
{
    return processEventsUntil([&] {
        for (const BrowserWindow* w : windows) {
            if (w->Busy()) {
                return false;
            }
        }
        return true;
    });
}

// Returns the first top-level main window with exactly this title, or null if there is none.
QMainWindow* frameTitled(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* frame = qobject_cast<QMainWindow*>(w); frame && frame->windowTitle() == title) {
            return frame;
        }
    }
    return nullptr;
}

TEST(BrowserWindows, TheEngineStartsWithTheFirstWindowAndReportsWhereItIs)
{
    FixtureServer server;
    server.page("/item",
        "<html><head><title>Amazon.co.jp：テスト商品</title></head><body><p>本文</p></body></html>", Utf8Html);
    WebEngineWindows collection;
    EXPECT_TRUE(collection.windows().empty());
    // The engine's helper process does not exist until a window has been opened and used.
    EXPECT_FALSE(childProcesses().contains(QStringLiteral("QtWebEngineProc"))) << "nothing runs before a window";

    BrowserWindow* window = collection.open();
    EXPECT_EQ(window->LocationURL(), QString());
    EXPECT_FALSE(window->Visible());
    window->Navigate2(server.url(QStringLiteral("/item")));
    // Busy turns true as soon as Navigate2 returns, before any events run, so settle cannot return
    // before the load has started.
    EXPECT_TRUE(window->Busy()) << "busy from the moment a navigation starts";
    ASSERT_TRUE(settle({window}));

    EXPECT_EQ(window->LocationURL(), server.url(QStringLiteral("/item")));
    EXPECT_EQ(window->LocationName(), QStringLiteral("Amazon.co.jp：テスト商品"));
    // bodyHtml returns only the inner markup of the body, without the head.
    EXPECT_EQ(window->bodyHtml(), QStringLiteral("<p>本文</p>"));
    EXPECT_TRUE(childProcesses().contains(QStringLiteral("QtWebEngineProc")));
    EXPECT_EQ(server.requestsTo("/item").size(), 1u);

    window->setVisible(true);
    EXPECT_TRUE(window->Visible());
    EXPECT_EQ(collection.windows(), std::vector<BrowserWindow*>{window});
}

TEST(BrowserWindows, BodyWrittenWhileBlankLoadsAndAfterwards)
{
    WebEngineWindows collection;
    BrowserWindow* window = collection.open();
    window->setVisible(true);
    window->Navigate(QStringLiteral("about:blank"));
    // Written before the empty page is there: it lands on that page, not on nothing.
    window->setBodyHtml(QStringLiteral("<b>拡大表示</b>"));
    ASSERT_TRUE(settle({window}));
    EXPECT_EQ(window->LocationURL(), QStringLiteral("about:blank"));
    EXPECT_EQ(window->bodyHtml(), QStringLiteral("<b>拡大表示</b>"));

    // Quotes and a script element are kept exactly as written when the body is read back.
    window->setBodyHtml(QStringLiteral("<p>\"引用\" と 'これ' </p><script>x()</script>"));
    ASSERT_TRUE(settle({window}));
    EXPECT_EQ(window->bodyHtml(), QStringLiteral("<p>\"引用\" と 'これ' </p><script>x()</script>"));
}

TEST(BrowserWindows, WindowsPagesOpenJoinAndWindowsTheUserClosesLeave)
{
    FixtureServer server;
    server.page("/a",
        "<html><head><title>Page A</title></head><body><script>window.open('/b')</script></body></html>",
        Utf8Html);
    server.page("/b", "<html><head><title>Page B</title></head><body>B</body></html>", Utf8Html);
    QTemporaryDir storage;
    // Gives the collection a storage folder, which must exist once pages have loaded.
    WebEngineWindows collection(storage.filePath(QStringLiteral("browser")));
    BrowserWindow* first = collection.open();
    first->setVisible(true);
    first->Navigate2(server.url(QStringLiteral("/a")));
    // The script on /a opens /b, which joins the collection as a second, visible window.
    ASSERT_TRUE(processEventsUntil([&] { return collection.windows().size() == 2 && !first->Busy(); }));
    ASSERT_TRUE(settle(collection.windows()));
    BrowserWindow* second = collection.windows().at(1);
    EXPECT_EQ(second->LocationURL(), server.url(QStringLiteral("/b")));
    EXPECT_EQ(second->LocationName(), QStringLiteral("Page B"));
    EXPECT_TRUE(second->Visible());
    EXPECT_TRUE(QDir(storage.filePath(QStringLiteral("browser"))).exists());

    QPointer<BrowserWindow> closing(first);
    // The frame's title is the page title followed by " - Tolvaren".
    QMainWindow* frame = frameTitled(QStringLiteral("Page A - Tolvaren"));
    ASSERT_NE(frame, nullptr);
    frame->close();
    EXPECT_EQ(collection.windows(), std::vector<BrowserWindow*>{second}) << "gone at once";
    // Outside an event loop deferred deletions wait for an explicit round.
    ASSERT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    }));
    EXPECT_EQ(collection.windows(), std::vector<BrowserWindow*>{second});
}

TEST(BrowserWindows, TheStoreCommandOpensAVisibleWindowOnTheFrontPage)
{
    FixtureServer server;
    server.page("/exec/obidos/redirect", "<html><head><title>Store</title></head><body>front</body></html>", Utf8Html);
    QTemporaryDir dir;
    FakeClock clock;
    ScriptedDialogs dialogs;
    ErrorReport report(dialogs, nullptr);
    Settings settings(dir.path(), QStringLiteral("tolvaren"), clock);
    // Points the store host at the fixture server, so the front-page request can be checked.
    settings.sSet_ini(Keys::HostStore, QStringLiteral("http://") + server.host());
    RecordingShell shell;
    SubsystemPorts ports;
    WebEngineWindows collection;
    WebLinks links(settings, shell, dialogs, report, ports, collection, clock, dir.path());

    links.GotoAmazon();
    ASSERT_EQ(collection.windows().size(), 1u);
    BrowserWindow* store = collection.windows().front();
    EXPECT_TRUE(store->Visible());
    ASSERT_TRUE(settle({store}));
    EXPECT_EQ(store->LocationName(), QStringLiteral("Store"));
    const auto asked = server.requestsTo("/exec/obidos/redirect");
    ASSERT_EQ(asked.size(), 1u);
    // The redirect request carries the associate tag in its tag field.
    EXPECT_EQ(asked.front().field("tag"), QByteArray("quorvane-22/ref=nosim"));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(shell.opened.isEmpty()) << "the program's own window, not the desktop's browser";
}

} // namespace
