/*
 * Runs a whole MainWindow through AppFixture to check menus, first-start registration, hidden
 * starts, closing and ending, saved window and column sizes, the browser view and list
 * interactions. Each test starts the form with app.start, sometimes with a command line, and acts
 * through slots such as mnuEnd_Click, unloadForSessionEnd and ListView1_DblClick, or through real
 * QTest input. Results are read from the fakes: app.dialogs records boxes and hands out queued
 * answers in the order they are asked, so answers must be queued before the call; app.endCodes
 * records ending; app.shell.opened records opened links; app.ini reads settings back.
 * FixtureServer stands in for web hosts.
 */
#include "core/ErrorReport.h"
#include "mainwindow/MainWindow.h"
#include "core/ListFile.h"
#include "core/Settings.h"
#include "platform/Codepage.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/web/WebBrowser.h"
#include "platform/web/WebBrowserView.h"
#include "support/AppFixture.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Flattens a menu to "objectName=caption" entries, with "-" for separators, so one comparison
// checks every item and its order.
QStringList describe(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions()) {
        out << a->objectName() + QLatin1Char('=') + (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return out;
}

// Both menus must hold these names and captions in exactly this order; any added, missing or moved
// item fails the check.
TEST(MainWindow, MenusHoldEveryCaptionInOrder)
{
    AppFixture app;
    MainWindow& form = app.start();
    auto* main = form.findChild<QMenu*>(QStringLiteral("mnuMenu"));
    auto* list = form.findChild<QMenu*>(QStringLiteral("mnuListview"));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(main->title(), QStringLiteral("Menu"));
    EXPECT_EQ(list->title(), QStringLiteral("Listviewmenu"));
    EXPECT_EQ(describe(main),
        QStringList({QStringLiteral("mnuConfig=アカウント・通知設定"), QStringLiteral("mnuTuika=新しく商品を追加"),
            QStringLiteral("mnugGotoTray=タスクバーへしまう"), QStringLiteral("mnuAmazonSearch=Amazonの商品を検索"),
            QStringLiteral("none44=-"), QStringLiteral("mnuListDelete=リストを全消去（エラーが出る場合）"),
            QStringLiteral("mnuCheckBuy=購入テスト（チェックのみ）"), QStringLiteral("mnuNothing3=-"),
            QStringLiteral("mnuSoftHP=作者ソフト配布ＨＰへ"), QStringLiteral("mnuReadme=簡易ヘルプ"),
            QStringLiteral("mnuHelpOnlin=オンラインヘルプ"), QStringLiteral("mnunonenone1=-"),
            QStringLiteral("mnuSendMail=メールで報告"), QStringLiteral("mnuBBS=掲示板で報告"),
            QStringLiteral("mnuUpdateChk=アップデートチェック"), QStringLiteral("none=-"), QStringLiteral("mnuEnd=終了")}));
    EXPECT_EQ(describe(list),
        QStringList({QStringLiteral("mnuAdd=新しく商品を追加"), QStringLiteral("mnuEditName=表示名の変更"),
            QStringLiteral("mnuSettei=通知・アカウント設定"), QStringLiteral("mnuShouhinSearch2=商品検索"),
            QStringLiteral("nonbar33=-"), QStringLiteral("mnuChangeBuy=購入数変更"), QStringLiteral("nonbar22=-"),
            QStringLiteral("mnuNormalBuy=通常購入に変更"),
            QStringLiteral("mnuOneClickChange=1-Click購入に変更(失敗する可能性あり）"),
            QStringLiteral("mnuChangeCart=カートに保存に変更"), QStringLiteral("mnuCheckOnlyChange=チェックのみに変更"),
            QStringLiteral("nonbar11=-"), QStringLiteral("mnuIconChangeToNone=アイコン表示を元に戻す(再度通知を行う）"),
            QStringLiteral("none2=-"), QStringLiteral("mnuThisItemTryBuy=この商品を購入過程チェック"),
            QStringLiteral("mnuDelete=削除"), QStringLiteral("mnuBarNothing=-"), QStringLiteral("mnuJump=製作者のHPへ"),
            QStringLiteral("mnuUpdateChk2=アップデートチェック"), QStringLiteral("mnuMaliSEnd2=メールで報告"),
            QStringLiteral("mnuBBSsend=掲示板で報告")}));
    // Only the main menu is in the menu bar; the list's menu pops up from the list.
    ASSERT_EQ(form.menuBar()->actions().size(), 1);
    // The only menu bar entry must open the main menu itself, not a copy.
    EXPECT_EQ(form.menuBar()->actions().front()->menu(), main);
}

// The first start writes a start-up entry running the program with /minimized, and records
// STARTUP=1 and ONCE=OK; the second start must leave the entry alone.
TEST(MainWindow, FirstStartRegistersOnceAndSecondStartLeavesTheEntry)
{
    AppFixture app;
    MainWindow& first = app.start();
    EXPECT_TRUE(readFile(app.entry()).contains(("\nExec=" + app.folder + "/tolvaren /minimized\n").toUtf8()));
    EXPECT_EQ(app.ini("Config", "STARTUP"), QStringLiteral("1"));
    EXPECT_EQ(app.ini("RUN", "ONCE"), QStringLiteral("OK"));
    EXPECT_EQ(first.windowTitle(), QStringLiteral("Tolvaren   Version: 1.0.0"));
    EXPECT_TRUE(app.dialogs.boxes.empty());

    // Overwriting the entry shows whether the second start writes it again.
    writeFile(app.entry(), "edited by the user");
    app.start();
    EXPECT_EQ(readFile(app.entry()), QByteArray("edited by the user"));
}

TEST(MainWindow, RegistrationRunsOnlyWhenOnceIsExactlyOK)
{
    struct Case
    {
        const char* once; // nullptr: no key
        const char* startup;
        bool registers;
    };
    // Registration happens when ONCE is anything but exactly "OK" and STARTUP is not "1"; a
    // STARTUP of "0" does not block it.
    const Case cases[] = {
        {nullptr, nullptr, true},
        {"ok", nullptr, true},  // lower case counts as not OK
        {"OK", nullptr, false},
        {"ok", "1", false},     // not OK, but the start-up box is on: nothing happens
        {"NG", "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.once ? c.once : "-") + "/" + (c.startup ? c.startup : "-"));
        AppFixture app;
        if (c.once) {
            app.settings.sSet_ini(Keys::RunOnce, QLatin1String(c.once));
        }
        if (c.startup) {
            app.settings.sSet_ini(Keys::ConfigStartup, QLatin1String(c.startup));
        }
        app.start();
        EXPECT_EQ(QFile::exists(app.entry()), c.registers);
        if (c.registers) {
            // Registering sets ONCE to OK, so later starts skip it.
            EXPECT_EQ(app.ini("RUN", "ONCE"), QStringLiteral("OK"));
        }
    }
}

// /minimized keeps the form hidden, with no native window made, while timer1 still runs.
TEST(MainWindow, MinimizedStartNeverShowsTheWindowButRuns)
{
    AppFixture app;
    MainWindow& form = app.start(QStringLiteral("/minimized"));
    EXPECT_TRUE(form.startsHidden());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowHandle(), nullptr); // a window never shown has no native window
    EXPECT_TRUE(form.timer1()->isActive());

    AppFixture plain;
    // "/Minimized" does not match, so this form is shown.
    MainWindow& shown = plain.start(QStringLiteral("/Minimized")); // the test is case-sensitive
    EXPECT_FALSE(shown.startsHidden());
    EXPECT_TRUE(shown.isVisible());
}

// The maker's site takes the update check's request and never answers: the window (or, started
// hidden, the tray icon) is there while the answer is awaited, and ending then ends at once.
TEST(MainWindow, StartUpShowsTheWindowBeforeTheUpdateCheckWaits)
{
    struct Case
    {
        const char* commandLine;
        bool visible;
    };
    // The update check's host is a local server that holds the request open, so start-up is seen
    // while it waits.
    for (const Case c : {Case{"", true}, Case{"/minimized", false}}) {
        SCOPED_TRACE(c.commandLine);
        FixtureServer maker;
        maker.hang("/Pell/tolvver.txt");
        AppFixture app;
        app.settings.sSet_ini(Keys::HostMaker, QStringLiteral("http://") + maker.host());
        // With real events running, the network request and the watch timer both get turns while
        // start-up waits.
        app.clock.processRealEvents = true;
        std::optional<bool> visibleWhileAsked;
        bool trayIconWhileAsked = false;
        QTimer watch;
        // The zero-interval timer fires on each pass of the event loop; on the first pass with a
        // request held, it records visibility and tray icon, then unloads, which must end with
        // code 0 even mid-wait.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (maker.hanging() > 0 && !visibleWhileAsked) {
                visibleWhileAsked = app.form->isVisible();
                trayIconWhileAsked = app.tray.hasIcon();
                app.form->unloadForSessionEnd();
            }
        });
        watch.start(0);
        app.start(QString::fromLatin1(c.commandLine));
        ASSERT_TRUE(visibleWhileAsked.has_value()) << "events ran while the answer was awaited";
        EXPECT_EQ(*visibleWhileAsked, c.visible);
        EXPECT_TRUE(trayIconWhileAsked);
        EXPECT_EQ(app.endCodes, std::vector<int>{0});
        EXPECT_TRUE(app.dialogs.boxes.empty()) << "no error box on the way out";
        // The update file is asked for exactly once.
        EXPECT_EQ(maker.requestsTo("/Pell/tolvver.txt").size(), 1u);
    }
}

// A close from the window system only hides the form: nothing ends, and since nothing is saved no
// list.txt appears.
TEST(MainWindow, CloseBoxHidesAndKeepsRunning)
{
    AppFixture app;
    MainWindow& form = app.start();
    ASSERT_TRUE(form.isVisible());
    ASSERT_NE(form.windowHandle(), nullptr);
    form.windowHandle()->close(); // arrives as the window system's close, like the close box
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.hasEnded());
    EXPECT_TRUE(app.endCodes.empty());
    EXPECT_FALSE(QFile::exists(app.folder + QStringLiteral("/list.txt")));
}

// The end command with Yes stores 400 and 600 pixels as 6000 and 9000, saves the one added item,
// ends with code 0 and stops timer1; the next start gets back 600x400.
TEST(MainWindow, EndCommandSavesSizeAndListAndTheNextStartUsesTheSize)
{
    AppFixture app;
    MainWindow& form = app.start();
    form.watchList().append(WatchItem{QStringLiteral("本"), QStringLiteral("u/"), QStringLiteral("1"),
        QStringLiteral("4167142577"), QStringLiteral("Check"), 1});
    form.resize(600, 400);
    app.dialogs.answer(MsgResult::Yes);
    form.mnuEnd_Click();

    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    const MessageBoxRequest& ask = app.dialogs.boxes[0];
    EXPECT_EQ(ask.text, QStringLiteral("終了しますか？"));
    EXPECT_EQ(ask.buttons, MsgButtons::YesNo);
    // The confirm box defaults to No, so a stray Enter does not end the program.
    EXPECT_EQ(ask.effectiveDefault(), MsgResult::No);
    EXPECT_EQ(ask.icon, MsgIcon::None);
    EXPECT_EQ(app.ini("FORM", "HEIGHT"), QStringLiteral("6000"));
    EXPECT_EQ(app.ini("FORM", "WIDTH"), QStringLiteral("9000"));
    EXPECT_EQ(app.endCodes, std::vector<int>{0});
    EXPECT_FALSE(form.timer1()->isActive());
    // The list is saved; the column widths are not, on this path.
    EXPECT_EQ(ListFile::parse(readFile(app.folder + QStringLiteral("/list.txt"))).items.size(), 1u);
    EXPECT_EQ(app.ini("LISTVIEW", "SIZE1"), QStringLiteral("<none>"));

    MainWindow& next = app.start();
    EXPECT_EQ(next.size(), QSize(600, 400));
    ASSERT_EQ(next.watchList().count(), 1);
    EXPECT_EQ(next.watchList().at(0).state, 1);
}

// No to ending then Yes to the tray question hides the form without ending; No to both leaves it
// shown.
TEST(MainWindow, EndCommandNoOffersTheTray)
{
    AppFixture app;
    MainWindow& form = app.start();
    app.dialogs.answer(MsgResult::No);
    app.dialogs.answer(MsgResult::Yes);
    form.mnuEnd_Click();
    ASSERT_EQ(app.dialogs.boxes.size(), 2u);
    EXPECT_EQ(app.dialogs.boxes[1].text, QStringLiteral("タスクトレイにしまいますか？"));
    EXPECT_EQ(app.dialogs.boxes[1].effectiveDefault(), MsgResult::Yes);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(app.endCodes.empty());

    form.show();
    app.dialogs.answer(MsgResult::No);
    app.dialogs.answer(MsgResult::No);
    form.mnuEnd_Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(app.endCodes.empty());
}

// Unloading stores column widths, 201 and 80 pixels as 3015 and 1200, but not the form size; the
// next start restores both widths and the item's mode.
TEST(MainWindow, UnloadFromOutsideSavesListAndColumnWidths)
{
    AppFixture app;
    MainWindow& form = app.start();
    form.watchList().append(WatchItem{QStringLiteral("A"), QStringLiteral("u/"), QStringLiteral("1"),
        QStringLiteral("ASIN000001"), QStringLiteral("Buy"), 2});
    form.listView()->header()->resizeSection(0, 201);
    form.listView()->header()->resizeSection(3, 80);
    form.unloadForSessionEnd();
    EXPECT_EQ(app.endCodes, std::vector<int>{0});
    EXPECT_EQ(app.ini("LISTVIEW", "SIZE1"), QStringLiteral("3015"));
    EXPECT_EQ(app.ini("LISTVIEW", "SIZE4"), QStringLiteral("1200"));
    EXPECT_EQ(app.ini("FORM", "HEIGHT"), QStringLiteral("<none>"));

    MainWindow& next = app.start();
    EXPECT_EQ(next.listView()->header()->sectionSize(0), 201);
    EXPECT_EQ(next.listView()->header()->sectionSize(3), 80);
    ASSERT_EQ(next.watchList().count(), 1);
    EXPECT_EQ(next.watchList().at(0).mode, QStringLiteral("Buy"));
}

// "tall" cannot be read, so the default 5265 is used, giving a height of 5265 / 15 = 351 pixels;
// the box comes only after the window is up, and start-up still reaches timer1.
TEST(MainWindow, BadSizeSettingIsReportedAndStartUpGoesOn)
{
    AppFixture app;
    app.settings.sSet_ini(Keys::FormHeight, QStringLiteral("tall"));
    // Told once the program is up: its window is on screen and its list loaded.
    bool windowUpWhenTold = false;
    // Runs as each box is raised and looks for a visible MainWindow among the top-level widgets at
    // that moment.
    app.dialogs.onBox = [&](const MessageBoxRequest&) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            windowUpWhenTold = windowUpWhenTold || (qobject_cast<MainWindow*>(w) && w->isVisible());
        }
    };
    MainWindow& form = app.start();
    EXPECT_TRUE(windowUpWhenTold);
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].text,
        QStringLiteral("設定ファイルの次の値を数値として読めなかったため、既定値を使います。\r\n[FORM] HEIGHT=tall → 5265"));
    EXPECT_EQ(app.dialogs.boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(form.height(), 5265 / 15);
    EXPECT_TRUE(form.timer1()->isActive());
}

// A page loaded while the browser view is hidden is not laid out; its text appears only once the
// view is put in front.
TEST(MainWindow, TheBrowserPageIsRenderedOnlyWhileItIsInFront)
{
    FixtureServer server;
    server.page("/answer", "<html><body><p>見えない答え</p></body></html>", "text/html; charset=UTF-8");
    AppFixture app;
    MainWindow& form = app.start();
    form.webBrowser().Navigate2(server.url(QStringLiteral("/answer")));
    // Waits until the browser is no longer busy, so the check below sees a finished load.
    ASSERT_TRUE(processEventsUntil([&] { return !form.webBrowser().Busy(); }));
    EXPECT_FALSE(form.webBrowserView()->isVisible());
    EXPECT_FALSE(form.webBrowserView()->toPlainText().contains(QStringLiteral("見えない答え")))
        << "a page behind the list was laid out";

    form.setBrowserViewInFront(true);
    EXPECT_TRUE(form.webBrowserView()->toPlainText().contains(QStringLiteral("見えない答え")));
    form.setBrowserViewInFront(false);
    EXPECT_FALSE(form.webBrowserView()->isVisible());
}

// With nothing in the list, a double click opens nothing.
TEST(MainWindow, DoubleClickOpensTheFirstSelectedProduct)
{
    AppFixture app;
    MainWindow& form = app.start();
    form.ListView1_DblClick();
    EXPECT_TRUE(app.shell.opened.isEmpty());

    for (const char* asin : {"A000000001", "A000000002", "A000000003"}) {
        form.watchList().append(WatchItem{QLatin1String(asin), QStringLiteral("https://shop/exec/obidos/ASIN/")
                + QLatin1String(asin) + QLatin1Char('/'), QStringLiteral("1"), QLatin1String(asin), QStringLiteral("Check"), 0});
    }
    QTreeView* view = form.listView();
    // Rows 2 and 1 are selected in that order; the row opened is 1, the first in list order, with
    // a fixed path added to its URL.
    view->selectionModel()->select(view->model()->index(2, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(view->model()->index(1, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.ListView1_DblClick();
    EXPECT_EQ(app.shell.opened,
        QStringList{QStringLiteral("https://shop/exec/obidos/ASIN/A000000002/quorvane-22/ref=nosim")});

    // A real double click selects the row under the pointer and opens it.
    const QRect row = view->visualRect(view->model()->index(0, 0));
    // A real double click on row 0 selects it and opens it in the same way.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(app.shell.opened.back(), QStringLiteral("https://shop/exec/obidos/ASIN/A000000001/quorvane-22/ref=nosim"));
}

// Opening the context menu stops timer1 and sets StopRequested; closing it starts the timer again
// and clears the flag, and a left click sets the flag.
TEST(MainWindow, RightClickPausesTheTimerWhileTheMenuIsOpen)
{
    AppFixture app;
    MainWindow& form = app.start();
    ASSERT_TRUE(form.timer1()->isActive());
    bool timerDuringMenu = true;
    bool stopDuringMenu = false;
    // The single shot runs while the popup is open and then closes it, so the mouse click below
    // can return.
    QTimer::singleShot(50, [&] {
        timerDuringMenu = form.timer1()->isActive();
        stopDuringMenu = form.state().StopRequested;
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    });
    // This call returns only after the popup is closed by the single shot above.
    QTest::mouseClick(form.listView()->viewport(), Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_FALSE(timerDuringMenu);
    EXPECT_TRUE(stopDuringMenu);
    EXPECT_TRUE(form.timer1()->isActive());
    EXPECT_FALSE(form.state().StopRequested);

    QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(form.state().StopRequested);
}

} // namespace

namespace {

// The browser view has the list's geometry and parent and comes earlier among the siblings; the
// XML document exists while the form is up and is released on unload.
TEST(MainWindow, BrowserViewSitsBehindTheListAndTheXmlDocumentLivesWhileLoaded)
{
    AppFixture app;
    MainWindow& form = app.start();
    QWidget* view = form.findChild<QWidget*>(QStringLiteral("WebBrowser1"));
    ASSERT_NE(view, nullptr);
    form.resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->geometry(), form.listView()->geometry());
    EXPECT_EQ(view->parentWidget(), form.listView()->parentWidget());
    const QObjectList siblings = view->parentWidget()->children();
    EXPECT_LT(siblings.indexOf(view), siblings.indexOf(form.listView())); // drawn first: behind

    ASSERT_NE(form.xmlDoc(), nullptr);
    ASSERT_NE(form.availabilityQuery(), nullptr);
    form.unloadForSessionEnd();
    EXPECT_EQ(form.xmlDoc(), nullptr);
}

} // namespace
