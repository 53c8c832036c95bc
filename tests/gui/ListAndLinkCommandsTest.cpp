/*
 * Tests the list context menu, the main menu's full reset, the link commands and the update check,
 * each against a started MainWindow. The list commands act on rows added through addRows and
 * selected in the tree view, and list.txt is read back to check the result. The link tests swap in
 * recording doubles for the desktop shell, the purchase subsystem and the window opener, then
 * check which of them each menu entry used. The update-check tests answer the version request from
 * a local FixtureServer, and the last one also checks that timers and painting keep running while
 * the answer is held back.
 */
#include "core/ListFile.h"
#include "core/Settings.h"
#include "mainwindow/MainWindow.h"
#include "support/AppFixture.h"
#include "support/FixtureServer.h"
#include "support/SubsystemDoubles.h"
#include "support/TestDoubles.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>

namespace {

// Appends rows named "1" to count; for example, count 5 gives names 1 to 5 with ids A000000001 to
// A000000005, all in the Check state.
void addRows(MainWindow& form, int count)
{
    for (int i = 1; i <= count; ++i) {
        const QString n = QString::number(i);
        form.watchList().append(WatchItem{n,
            QStringLiteral("https://shop/exec/obidos/ASIN/A00000000") + n + QLatin1Char('/'), QStringLiteral("1"),
            QStringLiteral("A00000000") + n, QStringLiteral("Check"), 0});
    }
}

void trigger(QMenu* menu, const char* name)
{
    // A failed ASSERT here ends only this helper, so the calling test goes on and its later
    // expectations report the failure too.
    auto* action = menu->findChild<QAction*>(QLatin1String(name));
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
}

TEST(ListCommandsMenu, DeleteActsOnTheRowsSelectedInTheList)
{
    AppFixture app;
    MainWindow& form = app.start();
    addRows(form, 5);
    QTreeView* view = form.listView();
    // Rows are zero-based, so rows 1 and 3 are the items named "2" and "4"; deleting them leaves
    // 1, 3 and 5.
    for (const int row : {1, 3}) {
        view->selectionModel()->select(
            view->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    trigger(form.listMenu(), "mnuDelete");
    QStringList inFile;
    // list.txt is read right after the command, so the delete must save the list itself.
    for (const WatchItem& item : ListFile::parse(readFile(app.folder + QStringLiteral("/list.txt"))).items) {
        inFile << item.name;
    }
    EXPECT_EQ(inFile, QStringList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5")}));
    EXPECT_EQ(form.watchList().count(), 3);
}

TEST(ListCommandsMenu, RenameAsksForEachRowSelectedInTheListAndSavesTheNames)
{
    AppFixture app;
    MainWindow& form = app.start();
    addRows(form, 4);
    QTreeView* view = form.listView();
    // The rows are selected as 3 then 1, but the prompts come in list order. The first typed
    // answer therefore goes to "2" and the second to "4", as the default texts checked below show.
    for (const int row : {3, 1}) {
        view->selectionModel()->select(
            view->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    app.dialogs.type(QStringLiteral("二番目"));
    app.dialogs.type(QStringLiteral("四番目"));
    trigger(form.listMenu(), "mnuEditName");
    ASSERT_EQ(app.dialogs.inputs.size(), 2u);
    EXPECT_EQ(app.dialogs.inputs[0].title, QStringLiteral("表示名変更"));
    EXPECT_EQ(app.dialogs.inputs[0].defaultText, QStringLiteral("2"));
    EXPECT_EQ(app.dialogs.inputs[1].defaultText, QStringLiteral("4"));
    QStringList shown;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        shown << view->model()->index(row, 0).data().toString();
    }
    const QStringList expected{QStringLiteral("1"), QStringLiteral("二番目"), QStringLiteral("3"), QStringLiteral("四番目")};
    EXPECT_EQ(shown, expected);
    QStringList inFile;
    for (const WatchItem& item : ListFile::parse(readFile(app.folder + QStringLiteral("/list.txt"))).items) {
        inFile << item.name;
    }
    EXPECT_EQ(inFile, expected);
    EXPECT_TRUE(app.dialogs.boxes.empty());
}

TEST(ListCommandsMenu, FullResetConfirmedEverywhereMakesTheNextStartRegisterAgain)
{
    AppFixture app;
    MainWindow& form = app.start();
    addRows(form, 2);
    // Saving first gives the reset a list file and a settings file to remove.
    form.ListSave();
    ASSERT_EQ(app.ini("RUN", "ONCE"), QStringLiteral("OK"));
    // The entry file is overwritten to look removed, so only a fresh registration would put an
    // Exec line back.
    writeFile(app.entry(), "removed by the user");
    for (int i = 0; i < 4; ++i) {
        // The four Yes answers are queued ahead of the reset, which asks four times before
        // deleting anything.
        app.dialogs.answer(MsgResult::Yes);
    }
    trigger(form.mainMenu(), "mnuListDelete");
    EXPECT_EQ(app.dialogs.boxes.size(), 4u);
    EXPECT_FALSE(QFile::exists(app.folder + QStringLiteral("/list.txt")));
    EXPECT_FALSE(QFile::exists(app.folder + QStringLiteral("/tolvaren.ini")));
    EXPECT_EQ(form.watchList().count(), 0);

    // Starting again without a settings file counts as a first start: it registers again and
    // writes ONCE=OK once more.
    MainWindow& next = app.start();
    EXPECT_EQ(next.watchList().count(), 0);
    EXPECT_TRUE(readFile(app.entry()).contains("\nExec=")) << "registered again";
    EXPECT_EQ(app.ini("RUN", "ONCE"), QStringLiteral("OK"));
}

TEST(LinkCommands, EachMenuEntryOpensItsTarget)
{
    AppFixture app;
    writeFile(app.folder + QStringLiteral("/readme.txt"), "readme");
    MainWindow& form = app.start();
    // Set after start-up, whose update check would otherwise ask that site.
    app.settings.sSet_ini(Keys::HostMaker, QStringLiteral("https://maker.example"));
    app.settings.sSet_ini(Keys::AuthorMail, QStringLiteral("author@example.jp"));
    RecordingPurchase purchase;
    RecordingWindows windows;
    form.ports().purchase = &purchase;
    form.ports().windows = &windows;

    // Each case expects exactly one of three outcomes: a path or URL handed to the shell, a visit
    // to the maker's home page, or a window opened by name.
    struct Case
    {
        bool mainMenu;
        const char* action;
        QString opened; // by the desktop shell; empty: nothing
        int home;       // the maker's home page through the purchase subsystem
        QString window;
    };
    const QString mail = QStringLiteral("mailto:author@example.jp?subject=Tolvarenについて");
    const QString bbs = QStringLiteral("https://maker.example/Pell/bbs.html");
    const Case cases[] = {
        {true, "mnuSendMail", mail, 0, {}},
        {false, "mnuMaliSEnd2", mail, 0, {}},
        {true, "mnuBBS", bbs, 0, {}},
        {false, "mnuBBSsend", bbs, 0, {}},
        {true, "mnuHelpOnlin", QStringLiteral("https://maker.example/Pell/tolv/index.html"), 0, {}},
        {true, "mnuReadme", app.folder + QStringLiteral("/readme.txt"), 0, {}},
        {true, "mnuSoftHP", {}, 1, {}},
        {false, "mnuJump", {}, 1, {}},
        {true, "mnuAmazonSearch", {}, 0, QStringLiteral("bestseller")},
        {false, "mnuShouhinSearch2", {}, 0, QStringLiteral("bestseller")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The recorders are reset before each entry so every check sees only that entry's effect.
        app.shell.opened.clear();
        windows.opened.clear();
        purchase.homes = 0;
        trigger(c.mainMenu ? form.mainMenu() : form.listMenu(), c.action);
        EXPECT_EQ(app.shell.opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
        EXPECT_EQ(purchase.homes, c.home);
        EXPECT_EQ(windows.opened, c.window.isEmpty() ? QStringList() : QStringList{c.window});
    }
    EXPECT_TRUE(app.dialogs.boxes.empty());
}

// An installed program's readme is in its shared data folder, not beside the executable.
TEST(LinkCommands, ReadmeOfAnInstalledProgramOpensFromItsDataFolder)
{
    AppFixture app;
    // Setting the data folder before start-up makes it the readme's location, and the stray copy
    // beside the program must be ignored.
    app.dataFolder = app.dir.filePath(QStringLiteral("share/tolvaren"));
    QDir().mkpath(app.dataFolder);
    writeFile(app.dataFolder + QStringLiteral("/readme.txt"), "readme");
    writeFile(app.folder + QStringLiteral("/readme.txt"), "a stray copy");
    MainWindow& form = app.start();
    trigger(form.mainMenu(), "mnuReadme");
    EXPECT_EQ(app.shell.opened, QStringList{app.dataFolder + QStringLiteral("/readme.txt")});
    EXPECT_TRUE(app.dialogs.boxes.empty());
}

TEST(LinkCommands, MissingTargetsAreExplainedInsteadOfOpened)
{
    AppFixture app;
    MainWindow& form = app.start(); // no maker's site set, no readme
    // With no maker's site and no readme, each entry raises one box with an icon instead of
    // opening anything.
    for (const char* action : {"mnuHelpOnlin", "mnuBBS", "mnuSoftHP", "mnuReadme"}) {
        SCOPED_TRACE(action);
        app.dialogs.boxes.clear();
        trigger(form.mainMenu(), action);
        ASSERT_EQ(app.dialogs.boxes.size(), 1u);
        EXPECT_NE(app.dialogs.boxes[0].icon, MsgIcon::None);
    }
    // After the loop the boxes hold only the last entry's message, which comes from mnuReadme.
    EXPECT_TRUE(app.dialogs.boxes[0].text.startsWith(QStringLiteral("簡易ヘルプのファイルが見つかりません。")));
    EXPECT_TRUE(app.shell.opened.isEmpty());

    // No program takes the mail link: the user hears of it.
    app.shell.accepts = false;
    app.dialogs.boxes.clear();
    trigger(form.mainMenu(), "mnuSendMail");
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    // With no author address set, the mail link falls back to the support address, and the message
    // ends with the link the shell refused.
    EXPECT_TRUE(app.dialogs.boxes[0].text.endsWith(
        QStringLiteral("mailto:support@tolvaren.example?subject=Tolvarenについて")));
}

TEST(LinkCommands, ReadmeSitsInTheProgramFolderWithOneSeparator)
{
    // A trailing separator on the folder is not doubled, and the root folder gives /readme.txt.
    EXPECT_EQ(WebLinks::readmePath(QStringLiteral("/opt/tolvaren")), QStringLiteral("/opt/tolvaren/readme.txt"));
    EXPECT_EQ(WebLinks::readmePath(QStringLiteral("/opt/tolvaren/")), QStringLiteral("/opt/tolvaren/readme.txt"));
    EXPECT_EQ(WebLinks::readmePath(QStringLiteral("/")), QStringLiteral("/readme.txt"));
}

TEST(UpdateCheckMenu, StartUpEndsWithTheCheckOnceASiteIsSet)
{
    FixtureServer server;
    server.page("/Pell/tolvver.txt", "99999", "text/plain"); // newer than any build of ours
    AppFixture app;
    app.settings.sSet_ini(Keys::HostMaker, QStringLiteral("http://") + server.host());
    // The No answer declines the offer to go to the download page, so start-up goes on to its
    // timer.
    app.dialogs.answer(MsgResult::No);
    MainWindow& form = app.start();
    EXPECT_EQ(server.requestsTo("/Pell/tolvver.txt").size(), 1u);
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(
        app.dialogs.boxes[0].text, QStringLiteral("最新バージョンが公開されています。配布ページへ移動しますか？"));
    EXPECT_TRUE(form.timer1()->isActive()) << "start-up went on";

    // Both menu entries ask again.
    app.dialogs.boxes.clear();
    trigger(form.mainMenu(), "mnuUpdateChk");
    trigger(form.listMenu(), "mnuUpdateChk2");
    // Start-up made one request and each menu entry made one more, giving three requests and two
    // new boxes.
    EXPECT_EQ(server.requestsTo("/Pell/tolvver.txt").size(), 3u);
    EXPECT_EQ(app.dialogs.boxes.size(), 2u);
}

TEST(UpdateCheckMenu, TheWindowKeepsWorkingWhileTheAnswerIsAwaited)
{
    FixtureServer server;
    std::atomic<bool> release{false};
    std::atomic<bool> releasedByWindow{false};
    // The handler holds the response until the window releases it, or for at most 10 seconds, so
    // the check stays pending while the window is watched.
    server.on("/Pell/tolvver.txt", [&](const httplib::Request&, httplib::Response& response) {
        QElapsedTimer held;
        held.start();
        while (!release && held.elapsed() < 10000) {
            QThread::msleep(2);
        }
        response.set_content("10000", "text/plain");
    });

    AppFixture app;
    MainWindow& form = app.start();
    // The site is set only after start-up, so the single request counted at the end is the one
    // from the menu.
    app.settings.sSet_ini(Keys::HostMaker, QStringLiteral("http://") + server.host());
    app.clock.processRealEvents = true;
    form.updateCheck().setOwnVersion({1, 0, 0});

    int ticks = 0;
    int paints = 0;
    QObject::connect(form.timer1(), &QTimer::timeout, [&] { ++ticks; });
    // A 5 ms interval lets the three ticks needed below arrive quickly while the check waits.
    form.timer1()->setInterval(5);
    struct PaintCounter : QObject
    {
        int& count;
        explicit PaintCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                ++count;
            }
            // Returning false lets every paint event reach the viewport as usual.
            return false;
        }
    } counter(paints);
    QWidget* viewport = form.listView()->viewport();
    viewport->installEventFilter(&counter);
    QTimer poke;
    bool askedAgain = false;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        viewport->update();
        if (!askedAgain) {
            // Asking again meanwhile is answered by the check under way.
            askedAgain = true;
            trigger(form.listMenu(), "mnuUpdateChk2");
        }
        // The server is released only once the window has ticked three times and painted, which
        // can happen only if events run while the trigger call below has not yet returned.
        if (ticks >= 3 && paints >= 1) {
            releasedByWindow = true;
            release = true;
        }
    });
    poke.start(5);

    trigger(form.mainMenu(), "mnuUpdateChk");
    // The filter is removed while the check's counter still exists, before later events could
    // reach it.
    viewport->removeEventFilter(&counter);
    EXPECT_TRUE(releasedByWindow) << "ticks " << ticks << ", paints " << paints;
    EXPECT_GE(ticks, 3);
    EXPECT_GE(paints, 1);
    EXPECT_TRUE(app.dialogs.boxes.empty()) << "10000 is not newer than 1.0.0";
    EXPECT_TRUE(askedAgain);
    // A single request shows that the second menu entry joined the check already under way.
    EXPECT_EQ(server.requestsTo("/Pell/tolvver.txt").size(), 1u);
}

} // namespace
