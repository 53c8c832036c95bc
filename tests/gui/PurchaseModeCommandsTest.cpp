/*
 * Drives the main window's purchase-mode and quantity commands through their menu actions and
 * checks what they ask, what they change and what they save. Each test fixes the
 * automatic-purchase setting, starts the app and adds three watched rows, all in mode Check with
 * state 2. It then selects rows in the list view and triggers an action by its object name.
 * Message boxes and input prompts are captured by the fixture's dialog double, which answers them
 * from a queue filled in advance. The settings-window port is swapped for a counter so a redirect
 * to the settings shows up, and list.txt is parsed back to compare the saved rows with those in
 * memory.
 */
#include "core/ListFile.h"
#include "core/SubsystemPorts.h"
#include "support/AppFixture.h"
#include "support/TestDoubles.h"

#include <QAction>
#include <QMenu>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// The settings window as the purchase commands see it: only whether it was asked for.
class SettingsWindowRequests final : public WindowsPort
{
public:
    // Each request only bumps the counter; the other window requests do nothing, so only a
    // redirect to the settings is visible.
    void openSettingsDialog() override { ++opened; }
    void openAddItemDialog(const QString&) override {}
    void openBestseller() override {}
    void GotoAmazon() override {}
    int opened = 0;
};

class PurchaseModeCommandsTest : public ::testing::Test
{
protected:
    // The auto-purchase key is written before the window exists. The window port can only be
    // swapped once app.start() has returned the form.
    MainWindow& start(const char* autoPurchase)
    {
        app.settings.sSet_ini(Keys::ConfigAuto, QLatin1String(autoPurchase));
        MainWindow& form = app.start();
        form.ports().windows = &windows;
        // Every row gets a name and shop URL built from its ASIN, quantity "1", mode "Check" and
        // state 2. The tests below use state 2 to see which commands clear it.
        for (const char* asin : {"B000000001", "B000000002", "B000000003"}) {
            form.watchList().append(WatchItem{QStringLiteral("商品 ") + QLatin1String(asin),
                QStringLiteral("https://shop/exec/obidos/ASIN/") + QLatin1String(asin) + QLatin1Char('/'),
                QStringLiteral("1"), QLatin1String(asin), QStringLiteral("Check"), 2});
        }
        return form;
    }

    void select(std::initializer_list<int> rows)
    {
        QTreeView* view = app.form->listView();
        // Clearing first keeps a selection from an earlier step out of the next command. The order
        // of the rows passed does not set the order in which they are asked.
        view->selectionModel()->clearSelection();
        for (const int row : rows) {
            view->selectionModel()->select(
                view->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    void choose(const char* command)
    {
        // mnuCheckBuy is looked up in the main menu; every other command is looked up in the
        // list's context menu.
        QMenu* menu =
            QLatin1String(command) == QLatin1String("mnuCheckBuy") ? app.form->mainMenu() : app.form->listMenu();
        QAction* action = menu->findChild<QAction*>(QLatin1String(command));
        // A failed ASSERT in a void helper only leaves the helper, so the calling test goes on
        // after the failure is recorded.
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
    }

    // The rows as list.txt holds them now.
    std::vector<WatchItem> saved() const
    {
        return ListFile::parse(readFile(app.folder + QStringLiteral("/list.txt"))).items;
    }

    AppFixture app;
    SettingsWindowRequests windows;
};

TEST_F(PurchaseModeCommandsTest, WithoutAutomaticPurchaseTheBuyingModesSendTheUserToTheSettings)
{
    // With "0" the three buying commands refuse. Each shows one OK box and opens the settings
    // once, and row 0 stays in mode Check.
    MainWindow& form = start("0");
    select({0});
    for (const char* command : {"mnuNormalBuy", "mnuOneClickChange", "mnuChangeCart"}) {
        SCOPED_TRACE(command);
        app.dialogs.boxes.clear();
        const int openedBefore = windows.opened;
        choose(command);
        ASSERT_EQ(app.dialogs.boxes.size(), 1u);
        EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("自動購入にチェックを入れて、アカウントの設定をしてください"));
        EXPECT_EQ(app.dialogs.boxes[0].buttons, MsgButtons::Ok);
        EXPECT_EQ(windows.opened, openedBefore + 1);
        EXPECT_EQ(form.watchList().at(0).mode, QStringLiteral("Check"));
    }
    // Notify-only needs no automatic purchase.
    app.dialogs.boxes.clear();
    // The queued Yes answers the notify-only question that follows.
    app.dialogs.answer(MsgResult::Yes);
    choose("mnuCheckOnlyChange");
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("チェックして各種通知のみにしますか？"));
    // Answering Yes drops the row's state from 2 to 0.
    EXPECT_EQ(form.watchList().at(0).state, 0);
    // Three is one redirect for each buying command; the notify-only command added none.
    EXPECT_EQ(windows.opened, 3);
}

TEST_F(PurchaseModeCommandsTest, EachModeCommandAsksSetsTheModeAndSavesAndOnlyBuyKeepsTheBoughtMark)
{
    struct Case
    {
        const char* command;
        QString question;
        QString notice;
        QString mode;
        int state;
    };
    const Case cases[] = {
        {"mnuNormalBuy", QStringLiteral("通常購入にしますか？"), {}, QStringLiteral("Buy"), 2},
        {"mnuOneClickChange", QStringLiteral("1-Click注文を行いますか？注文数は１になります。"),
            QStringLiteral("Amazonで1-Clickが有効になっているか確認してください"), QStringLiteral("1-Click"), 0},
        {"mnuChangeCart", QStringLiteral("カートに入れるのみにしますか？"), {}, QStringLiteral("Cart"), 0},
        {"mnuCheckOnlyChange", QStringLiteral("チェックして各種通知のみにしますか？"), {}, QStringLiteral("Check"), 0},
    };
    // Before each case row 1 is reset to state 2 and mode Cart. Each command therefore starts from
    // the same point, and the case shows whether state 2 survives: only Buy keeps it.
    MainWindow& form = start("1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        WatchItem row = form.watchList().at(1);
        row.state = 2;
        row.mode = QStringLiteral("Cart");
        form.watchList().setItem(1, row);
        select({1});
        app.dialogs.boxes.clear();
        app.dialogs.answer(MsgResult::Yes);
        choose(c.command);
        // Only the 1-Click command adds a second OK notice after the Yes answer, so it expects two
        // boxes and the others one.
        ASSERT_EQ(app.dialogs.boxes.size(), c.notice.isEmpty() ? 1u : 2u);
        EXPECT_EQ(app.dialogs.boxes[0].text, c.question);
        EXPECT_EQ(app.dialogs.boxes[0].buttons, MsgButtons::YesNo);
        // Each question defaults to No, so pressing Enter changes nothing.
        EXPECT_EQ(app.dialogs.boxes[0].effectiveDefault(), MsgResult::No);
        if (!c.notice.isEmpty()) {
            EXPECT_EQ(app.dialogs.boxes[1].text, c.notice);
            EXPECT_EQ(app.dialogs.boxes[1].buttons, MsgButtons::Ok);
        }
        EXPECT_EQ(form.watchList().at(1).mode, c.mode);
        EXPECT_EQ(form.watchList().at(1).state, c.state);
        const std::vector<WatchItem> file = saved();
        ASSERT_EQ(file.size(), 3u);
        // The saved copy of row 1 must equal the row in memory, so a Yes answer writes list.txt at
        // once.
        EXPECT_EQ(file[1], form.watchList().at(1));
    }
    // No: nothing changes, and the 1-Click notice is not shown.
    app.dialogs.boxes.clear();
    // After the last case row 1 is in mode Check. A No answer must leave it there and must not
    // reach the 1-Click notice.
    app.dialogs.answer(MsgResult::No);
    choose("mnuOneClickChange");
    EXPECT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(form.watchList().at(1).mode, QStringLiteral("Check"));
    EXPECT_EQ(windows.opened, 0);
}

TEST_F(PurchaseModeCommandsTest, SelectedRowsAreAskedOneByOneInRowOrder)
{
    MainWindow& form = start("1");
    // Rows 2 and 0 are selected in that order, and the answers are queued No, then Yes. Row 0 is
    // asked first and gets No, so it stays Check; row 2 gets Yes and becomes Cart. That shows the
    // rows are asked in row order.
    select({2, 0});
    app.dialogs.answer(MsgResult::No);
    app.dialogs.answer(MsgResult::Yes);
    choose("mnuChangeCart");
    ASSERT_EQ(app.dialogs.boxes.size(), 2u);
    EXPECT_EQ(form.watchList().at(0).mode, QStringLiteral("Check"));
    EXPECT_EQ(form.watchList().at(2).mode, QStringLiteral("Cart"));
    EXPECT_EQ(saved().at(2).mode, QStringLiteral("Cart"));
}

TEST_F(PurchaseModeCommandsTest, QuantityCommandRoundsHalvesToEvenAndRefusesWhatIsNoQuantity)
{
    struct Case
    {
        std::optional<QString> typed;
        QString quantity; // afterwards
        QString message;  // empty: none
    };
    // "2.5" becomes 2 and "3.5" becomes 4, so halves round to the even neighbour. The full-width
    // "０７" is read as 7. Zero gets the "1 or more" message. Letters, an empty answer and a cancel
    // (nullopt) all get the number message.
    const Case cases[] = {
        {QStringLiteral("2.5"), QStringLiteral("2"), {}},
        {QStringLiteral("3.5"), QStringLiteral("4"), {}},
        {QStringLiteral("０７"), QStringLiteral("7"), {}},
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1以上の数を入力してください")},
        {QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("数値を入力してください")},
        {QString(), QStringLiteral("1"), QStringLiteral("数値を入力してください")},
        {std::nullopt, QStringLiteral("1"), QStringLiteral("数値を入力してください")},
    };
    MainWindow& form = start("0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or(QStringLiteral("<cancel>")).toStdString());
        for (int row : {0, 1}) {
            WatchItem item = form.watchList().at(row);
            item.quantity = QStringLiteral("1");
            form.watchList().setItem(row, item);
        }
        select({0, 1});
        app.dialogs.inputs.clear();
        app.dialogs.boxes.clear();
        // A nullopt answer stands for a cancelled prompt. When the first answer is valid, "5" is
        // queued for row 1.
        app.dialogs.type(c.typed);
        if (c.message.isEmpty()) {
            app.dialogs.type(QStringLiteral("5"));
        }
        choose("mnuChangeBuy");
        ASSERT_FALSE(app.dialogs.inputs.empty());
        EXPECT_EQ(app.dialogs.inputs[0].prompt, QStringLiteral("変更してください。"));
        EXPECT_EQ(app.dialogs.inputs[0].title, QStringLiteral("購入数変更"));
        // The prompt's default text is the row's current quantity, which was reset to "1" above.
        EXPECT_EQ(app.dialogs.inputs[0].defaultText, QStringLiteral("1"));
        EXPECT_EQ(form.watchList().at(0).quantity, c.quantity);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(app.dialogs.boxes.empty());
            ASSERT_EQ(app.dialogs.inputs.size(), 2u) << "the second row is asked too";
            EXPECT_EQ(form.watchList().at(1).quantity, QStringLiteral("5"));
            EXPECT_EQ(saved().at(0).quantity, c.quantity);
        } else {
            ASSERT_EQ(app.dialogs.boxes.size(), 1u);
            EXPECT_EQ(app.dialogs.boxes[0].text, c.message);
            EXPECT_EQ(app.dialogs.boxes[0].icon, MsgIcon::Exclamation);
            EXPECT_EQ(app.dialogs.inputs.size(), 1u) << "the command ends at the first bad answer";
            EXPECT_EQ(form.watchList().at(1).quantity, QStringLiteral("1"));
        }
    }

    // Past the 16-bit range: the command's error report, nothing changed.
    select({0});
    app.dialogs.boxes.clear();
    app.dialogs.type(QStringLiteral("40000"));
    choose("mnuChangeBuy");
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].title, QStringLiteral("[mnuChangeBuy_Click] Line:0"));
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("ErrorNo:6 ") + RuntimeError::describe(ErrNo::Overflow));
    EXPECT_EQ(form.watchList().at(0).quantity, QStringLiteral("1"));
}

} // namespace
