/*
 * Drives the main window's tray icon end to end through an app fixture whose recording shell takes
 * the icon calls and hands back click messages. Each test starts a fresh fixture, delivers shell
 * notifications or triggers tray menu actions, and then checks the window state, the dialogs asked
 * for, the browser windows opened and the icon calls recorded. The right-click tests go through
 * withTrayMenu, which reaches the popup only while it is open. The last test builds a TrayForm on
 * its own to check that balloons are written to the log.
 */
#include "core/Log.h"
#include "entry/AddItemDialog.h"
#include "support/AppFixture.h"
#include "tray/TrayForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Flattens the tray's menu into "caption|key" strings so a whole menu can be compared with one
// list; an empty menu gives an empty list.
QStringList trayMenu(const TrayForm& tray)
{
    QStringList out;
    for (int i = 0; i < tray.menuItemCount(); ++i) {
        out << tray.menuCaption(i) + QLatin1Char('|') + tray.menuKey(i);
    }
    return out;
}

// The expected menu in order; "-|" is the separator at index 3, whose key is empty.
const QStringList FiveItems{QStringLiteral("商品追加|商品追加"), QStringLiteral("&Open|open"),
    QStringLiteral("Amazonへ|Amazonへ"), QStringLiteral("-|"), QStringLiteral("&Close|close")};

// Opens the tray menu through the shell's right click and runs `whileOpen` on it.
void withTrayMenu(AppFixture& app, const std::function<void(QMenu*)>& whileOpen)
{
    // Set inside the timer callback, so it proves the callback ran before the button-up delivery
    // returned.
    bool ran = false;
    // A zero-delay timer only fires once an event loop runs, so the callback runs in the popup's
    // own loop, started by the right click, and finds the menu still open.
    QTimer::singleShot(0, [&] {
        // A QPointer becomes null if the menu is destroyed while whileOpen runs, for example when
        // a triggered action removes the tray, so the close below is then skipped.
        QPointer<QMenu> popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ran = true;
        whileOpen(popup);
        if (popup && popup->isVisible()) {
            popup->close();
        }
    });
    // The menu is expected only after the full press-and-release pair, so both messages are sent.
    app.tray.deliver(Notify::WM_RBUTTONDOWN);
    app.tray.deliver(Notify::WM_RBUTTONUP);
    EXPECT_TRUE(ran);
}

TEST(TrayIntegration, StartUpMakesTheIconWithItsMenuTipAndPicture)
{
    AppFixture app;
    MainWindow& form = app.start();
    ASSERT_NE(form.sysTray(), nullptr);
    EXPECT_TRUE(app.tray.hasIcon());
    EXPECT_TRUE(form.chkSysTray()->isChecked());
    EXPECT_FALSE(form.chkSysTray()->isVisible());
    EXPECT_EQ(trayMenu(*form.sysTray()), FiveItems);
    // Index 3 matches the "-|" entry in FiveItems.
    EXPECT_TRUE(form.sysTray()->popupMenu()->actions().at(3)->isSeparator());
    // Index 1 is "&Open", the entry the next test expects in bold.
    EXPECT_EQ(form.sysTray()->DefaultMenuIndex(), 1);
    EXPECT_EQ(form.sysTray()->ToolTip(), QStringLiteral("Tolvaren"));
    // The picture comes from Image1, and it is a picture of its own, not the form's.
    const auto& last = app.tray.calls.back();
    // The last shell call only changes the picture, which shows the icon is set after the tray is
    // built.
    EXPECT_EQ(last.flags(), Notify::NIF_ICON);
    EXPECT_FALSE(app.tray.iconFor(last.w.hIcon).isNull());
    EXPECT_EQ(app.tray.iconFor(last.w.hIcon).pixmap(32, 32).size(), QSize(32, 32));
}

TEST(TrayIntegration, RightClickShowsTheMenuWithOpenInBoldAndOpenRestores)
{
    AppFixture app;
    MainWindow& form = app.start();
    form.showMinimized();
    ASSERT_TRUE(form.isMinimized());
    QString defaultCaption;
    bool bold = false;
    withTrayMenu(app, [&](QMenu* menu) {
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->defaultAction(), nullptr);
        defaultCaption = menu->defaultAction()->text();
        bold = menu->defaultAction()->font().bold();
        EXPECT_FALSE(menu->actions().at(0)->font().bold());
        menu->defaultAction()->trigger();
    });
    EXPECT_EQ(defaultCaption, QStringLiteral("&Open"));
    EXPECT_TRUE(bold);
    // The shell is asked once to bring the window forward before the popup is shown.
    EXPECT_EQ(app.tray.foregroundCalls, 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

TEST(TrayIntegration, AddItemShowsTheWindowAndTheAddItemDialog)
{
    AppFixture app;
    MainWindow& form = app.start();
    form.hide();
    withTrayMenu(app, [&](QMenu* menu) {
        ASSERT_NE(menu, nullptr);
        menu->actions().at(0)->trigger();
    });
    EXPECT_TRUE(form.isVisible());
    ASSERT_NE(form.form3(), nullptr);
    EXPECT_TRUE(form.form3()->isVisible());
    // The timer1 timer stays stopped while the add-item dialog is up.
    EXPECT_FALSE(form.timer1()->isActive());
}

TEST(TrayIntegration, LeftReleaseRestoresAndDoubleClickShowsAsItWas)
{
    AppFixture app;
    MainWindow& form = app.start();
    form.showMinimized();
    form.hide();
    app.tray.deliver(Notify::WM_LBUTTONDOWN); // the press alone does nothing
    EXPECT_FALSE(form.isVisible());
    app.tray.deliver(Notify::WM_LBUTTONUP);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());

    form.showMinimized();
    form.hide();
    app.tray.deliver(Notify::WM_LBUTTONDBLCLK);
    EXPECT_TRUE(form.isVisible());
    // A double click only shows the window, so a window that was minimised comes back still
    // minimised, unlike the left release above.
    EXPECT_TRUE(form.isMinimized()); // shown, its state unchanged
}

TEST(TrayIntegration, CloseAsksTheEndQuestion)
{
    AppFixture app;
    MainWindow& form = app.start();
    // The answer is queued before the menu opens, because the end question is asked from inside
    // the triggered action.
    app.dialogs.answer(MsgResult::Yes);
    withTrayMenu(app, [&](QMenu* menu) {
        ASSERT_NE(menu, nullptr);
        menu->actions().at(4)->trigger();
    });
    ASSERT_FALSE(app.dialogs.boxes.empty());
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("終了しますか？"));
    // A single end with code 0 shows the Yes answer was taken once.
    EXPECT_EQ(app.endCodes, std::vector<int>{0});
    // The end command takes the icon away before the program ends.
    EXPECT_EQ(form.sysTray(), nullptr);
    EXPECT_FALSE(app.tray.hasIcon());
    EXPECT_EQ(app.tray.calls.back().message, Notify::NIM_DELETE);
}

TEST(TrayIntegration, AmazonOpensTheStoreInABrowserWindowOfTheCollection)
{
    AppFixture app;
    MainWindow& form = app.start();
    // The store host is read when the action runs, so setting it after start is enough.
    app.settings.sSet_ini(Keys::HostStore, QStringLiteral("https://store.example"));
    withTrayMenu(app, [&](QMenu* menu) {
        ASSERT_NE(menu, nullptr);
        menu->actions().at(2)->trigger();
    });
    // One new window, in front of the user, on the front page through the associate path; being
    // in the collection, it is among the windows the add-item dialog offers.
    ASSERT_EQ(app.browserWindows.all.size(), 1u);
    const RecordingBrowserWindow& store = *app.browserWindows.all.front();
    EXPECT_EQ(app.browserWindows.opened, 1);
    EXPECT_EQ(store.navigations,
        QStringList{QStringLiteral("https://store.example/exec/obidos/redirect?tag=quorvane-22/ref=nosim")});
    EXPECT_TRUE(store.visible);
    EXPECT_TRUE(app.dialogs.boxes.empty());

    // Once the page is in, the add-item dialog offers that window.
    app.browserWindows.all.front()->name = QStringLiteral("Amazon.co.jp：通販");
    form.openAddItemDialog({});
    ASSERT_NE(form.form3(), nullptr);
    // Filling the combo is done in its drop-down handler, so it is called before the count is
    // read.
    form.form3()->Combo1_DropDown();
    auto* combo = form.form3()->findChild<QComboBox*>(QStringLiteral("Combo1"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Amazon.co.jp：通販"));
}

TEST(TrayIntegration, ClearingTheBoxRemovesTheIconAndCheckingRebuildsIt)
{
    AppFixture app;
    MainWindow& form = app.start();
    // A real click, not setChecked, so the box's click handler removes and rebuilds the tray.
    form.chkSysTray()->click();
    EXPECT_FALSE(form.chkSysTray()->isChecked());
    EXPECT_EQ(form.sysTray(), nullptr);
    EXPECT_FALSE(app.tray.hasIcon());

    form.chkSysTray()->click();
    ASSERT_NE(form.sysTray(), nullptr);
    EXPECT_TRUE(app.tray.hasIcon());
    EXPECT_EQ(trayMenu(*form.sysTray()), FiveItems);
    EXPECT_EQ(form.sysTray()->DefaultMenuIndex(), 1);
}

TEST(TrayIntegration, EveryWayOutRemovesTheIcon)
{
    AppFixture app;
    MainWindow& form = app.start();
    // The first way out is the session-end unload; the second, below, is destroying the form
    // outright.
    form.unloadForSessionEnd();
    EXPECT_FALSE(app.tray.hasIcon());

    AppFixture destroyed;
    destroyed.start();
    // Resetting the fixture's form runs the window's destructor, which must take the icon away
    // too.
    destroyed.form.reset();
    EXPECT_FALSE(destroyed.tray.hasIcon());
}

TEST(TrayIntegration, HidingGoesToTheTrayOrMinimisesWithoutOne)
{
    AppFixture withTray;
    MainWindow& a = withTray.start();
    a.findChild<QAction*>(QStringLiteral("mnugGotoTray"))->trigger();
    EXPECT_FALSE(a.isVisible());

    AppFixture bare;
    // With no tray available, "/minimized" cannot start the window hidden, so it starts minimised
    // and visible instead.
    bare.tray.available = false;
    MainWindow& b = bare.start(QStringLiteral("/minimized"));
    EXPECT_FALSE(b.startsHidden());
    EXPECT_TRUE(b.isVisible());
    EXPECT_TRUE(b.isMinimized());
    b.showNormal();
    // Closing through the window handle goes through the close event; processEvents delivers it,
    // and the window stays minimised without ending.
    b.windowHandle()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(b.isVisible());
    EXPECT_TRUE(b.isMinimized());
    EXPECT_FALSE(b.hasEnded());
}

TEST(TrayIntegration, BalloonsAreLogged)
{
    AppFixture app;
    Log log(app.dir.filePath(QStringLiteral("tolvaren.log")));
    RecordingNotifyShell shell;
    TrayForm tray(shell, app.report, &log);
    // Built straight on a recording shell and a log file, without a main window; 30000 is the
    // balloon's timeout.
    tray.ShowBalloonTip(QStringLiteral("予約可能になりました"), QStringLiteral("Tolvaren"), Notify::NIIF_INFO, 30000);
    // The log line carries the title in brackets followed by the text.
    EXPECT_TRUE(QString::fromUtf8(readFile(log.path())).contains(QStringLiteral("balloon [Tolvaren] 予約可能になりました")));
}

} // namespace
