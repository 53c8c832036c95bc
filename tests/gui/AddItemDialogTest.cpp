/*
 * Drives the add-item dialog of the main window through CheckFixture: a fixture HTTP server serves
 * product pages, scripted dialogs record message boxes and give queued answers, and a recorded set
 * of browser windows stands for open browsers. Each test opens the dialog through the main window,
 * clicks its controls by object name, then checks the watch list, the list file on disk, the boxes
 * shown and the requests the server saw. The last two tests use AppFixture alone for the window
 * side: menus, the check timer and drops on the list view.
 */
#include "core/Settings.h"
#include "entry/AddItemDialog.h"
#include "mainwindow/MainWindow.h"
#include "platform/Codepage.h"
#include "support/AppFixture.h"
#include "support/CheckFixture.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Served with every page so its body is read as UTF-8.
const std::string Utf8Html = "text/html; charset=UTF-8";

// The title becomes the row's name; with no asin the hidden ASIN field is left out, which lets a
// test see that a typed ASIN is kept.
QByteArray productPage(const QByteArray& title, const QByteArray& asin = {})
{
    const QByteArray input = asin.isEmpty() ? QByteArray() : "<input type='hidden' name='ASIN' value='" + asin + "'>";
    return "<html><head><title>" + title + "</title></head><body><form>" + input + "</form><p>説明</p></body></html>";
}

// The main window against the loopback store (real pages, real list file, virtual time), a
// person answering the boxes and browser windows the test puts on the desktop.
class AddItemDialogTest : public ::testing::Test
{
protected:
    MainWindow& start(const std::vector<WatchItem>& rows = {}) { return app.start(rows); }

    AddItemDialog& open(const QString& address = {})
    {
        // form3() is the dialog the main window keeps; returning it by reference lets tests
        // compare addresses to check that one instance is reused.
        form->openAddItemDialog(address);
        EXPECT_NE(form->form3(), nullptr);
        return *form->form3();
    }

    template <typename T>
    T* control(const char* name)
    {
        // Finds a child of the open dialog by object name; with no dialog open or no such child it
        // records a failure and returns null, so callers assert before use where it matters.
        T* found = form->form3() != nullptr ? form->form3()->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* text(const char* name) { return control<QLineEdit>(name); }
    QPushButton* button(const char* name) { return control<QPushButton>(name); }
    QCheckBox* box(const char* name) { return control<QCheckBox>(name); }

    QString productUrl(const QString& asin) const
    {
        // Built like the addresses the dialog writes into rows: http, the server's host,
        // /exec/obidos/ASIN/, the ASIN and a slash.
        return QStringLiteral("http://") + server.host() + QStringLiteral("/exec/obidos/ASIN/") + asin
            + QLatin1Char('/');
    }
    void productAt(const QString& asin, const QByteArray& body)
    {
        server.page(("/exec/obidos/ASIN/" + asin + "/").toStdString(), body, Utf8Html);
    }
    // Only the texts, in the order the boxes were shown, so a whole sequence compares at once.
    QStringList texts() const
    {
        QStringList out;
        for (const MessageBoxRequest& b : dialogs.boxes) {
            out << b.text;
        }
        return out;
    }
    // Raw bytes, compared against CP932 encodings.
    QByteArray listFile() const { return readFile(folder + QStringLiteral("/list.txt")); }

    // The members below are references into the fixture; they follow it so it is built before they
    // bind.
    CheckFixture app;
    FixtureServer& server = app.server;
    LoopbackClock& clock = app.clock;
    ScriptedDialogs& dialogs = app.dialogs;
    Settings& settings = *app.settings;
    RecordingBrowserWindows& browserWindows = app.browserWindows;
    std::unique_ptr<MainWindow>& form = app.form;
    const QString& folder = app.folder;
};

TEST_F(AddItemDialogTest, EveryControlWithItsCaption)
{
    start();
    AddItemDialog& dialog = open();
    // The title ends in a full-width space and is compared exactly.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("アイテムの追加　"));
    // Not modal and without a parent: a top-level window of its own, with the main window's icon.
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_EQ(dialog.windowIcon().cacheKey(), form->windowIcon().cacheKey());
    const std::pair<const char*, QString> labels[] = {
        {"Label1", QStringLiteral("URL もしく　ASIN")},
        {"Label2", QStringLiteral("購入数（通常自動購入の際有効）")},
        {"Label3", QStringLiteral("登録するタイトル")},
        {"Label4", QStringLiteral("登録するASIN")},
        {"Label5", QStringLiteral("追加がうまくいかない場合は下に直接入力してから追加してください")},
        {"Label6", QStringLiteral("文字化けする場合はIEでAmazonのみ開いてください")},
        {"Label7", QStringLiteral("３つともチェックしない場合、各種設定で設定した通知になります。　チェックをいれた場合自動購入設定が必要です。")},
    };
    for (const auto& [name, caption] : labels) {
        ASSERT_NE(control<QLabel>(name), nullptr);
        EXPECT_EQ(control<QLabel>(name)->text(), caption) << name;
    }
    const std::pair<const char*, QString> buttons[] = {
        {"Command1", QStringLiteral("オート追加")},
        {"Command2", QStringLiteral("手動追加")},
        {"Command3", QStringLiteral("Amazonへ")},
        {"chkAutoBuy", QStringLiteral("通常自動購入")},
        {"chkCart", QStringLiteral("カートに入れるだけ")},
        {"Check1", QStringLiteral("1-Click注問を行う")},
    };
    for (const auto& [name, caption] : buttons) {
        auto* b = control<QAbstractButton>(name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), caption) << name;
        EXPECT_TRUE(b->isEnabled()) << name;
    }
    EXPECT_EQ(text("Text1")->text(), QString());
    // The quantity starts as a full-width one, not an ASCII digit.
    EXPECT_EQ(text("Text2")->text(), QStringLiteral("１"));
    EXPECT_EQ(text("txtTitleHand")->text(), QString());
    EXPECT_EQ(text("txtAsinHand")->text(), QString());
    auto* combo = control<QComboBox>("Combo1");
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->placeholderText(), QStringLiteral("現在開いているIE（互換）ブラウザから取り込む"));

    // One instance: opening again shows the same dialog.
    EXPECT_EQ(&open(), &dialog);
    // Opening again adds no second top-level window.
    EXPECT_EQ(QApplication::topLevelWidgets().count(&dialog), 1);
}

TEST_F(AddItemDialogTest, ReadsTheProductPageOfATypedAsinOrAnAddress)
{
    start();
    // The page has no ASIN field: the typed ASIN stays.
    productAt(QStringLiteral("4774142042"), productPage("Amazon.co.jp： 入門書 "));
    // Surrounding spaces are trimmed: " 4774142042 " asks for /exec/obidos/ASIN/4774142042/.
    open(QStringLiteral(" 4774142042 "));
    button("Command1")->click();
    ASSERT_EQ(form->watchList().count(), 1);
    // The title "Amazon.co.jp： 入門書 " loses its prefix and spaces to give 入門書; with no box checked
    // the mode is Check and the quantity stays the full-width default.
    EXPECT_EQ(form->watchList().at(0), (WatchItem{QStringLiteral("入門書"), productUrl(QStringLiteral("4774142042")),
                                           QStringLiteral("１"), QStringLiteral("4774142042"), WatchMode::Check, 0}));
    EXPECT_EQ(form->form3(), nullptr) << "closed after the add";
    // Each row is six CRLF lines (name, address, quantity, ASIN, mode, state) and an empty line,
    // all in CP932.
    EXPECT_EQ(listFile(), Cp932::encode(QStringLiteral("入門書\r\n") + productUrl(QStringLiteral("4774142042"))
                              + QStringLiteral("\r\n１\r\n4774142042\r\nCheck\r\n0\r\n\r\n")));

    // Addresses in any letter case are read as addresses; the row's address is built from the
    // page's ASIN, never the address typed.
    server.page("/gp/product/x", productPage("Amazon.co.jp：大文字", "B00UPPER01"), Utf8Html);
    open(QStringLiteral("HTTP://") + server.host() + QStringLiteral("/gp/product/x"));
    button("Command1")->click();
    // The page is read exactly once.
    EXPECT_EQ(server.requestsTo("/gp/product/x").size(), 1u);
    ASSERT_EQ(form->watchList().count(), 2);
    EXPECT_EQ(form->watchList().at(1).asin, QStringLiteral("B00UPPER01"));
    EXPECT_EQ(form->watchList().at(1).url, productUrl(QStringLiteral("B00UPPER01")));
    EXPECT_EQ(form->watchList().at(1).name, QStringLiteral("大文字"));
    // A successful add shows no box.
    EXPECT_TRUE(dialogs.boxes.empty()) << texts().join(u'|').toStdString();
}

TEST_F(AddItemDialogTest, NoAsinGivesTheTwoMessagesAndTheDialogStays)
{
    start();
    // The page for B00 exists and, as the request count below shows, is read once; the
    // three-character ASIN is refused all the same.
    productAt(QStringLiteral("B00"), productPage("Amazon.co.jp：短い"));
    const struct
    {
        QString typed;
        const char* why;
    } cases[] = {
        {QStringLiteral("B00"), "a typed ASIN under four characters"},
        // No TLS on the fixture server: the page does not load, and the address is not taken
        // for an ASIN.
        {QStringLiteral("https://") + server.host() + QStringLiteral("/secure"), "https address"},
        {QString(), "empty box and no browser window chosen"},
    };
    for (const auto& c : cases) {
        // Cleared each time so texts() holds only this case's two boxes.
        dialogs.boxes.clear();
        // The dialog stays open between cases, so open() returns it again and the box is set by
        // hand.
        AddItemDialog& dialog = open();
        text("Text1")->setText(c.typed);
        button("Command1")->click();
        EXPECT_EQ(texts(), QStringList({QStringLiteral("ASINが取得できませんでした。"),
                               QStringLiteral("ASINを直接指定してみてください")}))
            << c.why;
        EXPECT_EQ(dialogs.boxes.back().icon, MsgIcon::None);
        // After the failed read the dialog stays, with both buttons usable and the first one's
        // caption back.
        EXPECT_EQ(form->form3(), &dialog) << c.why;
        EXPECT_TRUE(button("Command1")->isEnabled());
        EXPECT_EQ(button("Command1")->text(), QStringLiteral("オート追加"));
        EXPECT_TRUE(button("Command2")->isEnabled());
    }
    EXPECT_EQ(form->watchList().count(), 0);
    // One request in all: the B00 page; the https address never reaches this plain-HTTP server.
    EXPECT_EQ(server.requestsTo("/exec/obidos/ASIN/B00/").size(), 1u);
    for (const RecordedRequest& r : server.requests()) {
        EXPECT_FALSE(QString::fromStdString(r.path).contains(QLatin1String("https"))) << r.path;
    }
}

TEST_F(AddItemDialogTest, AgePagesAreAnsweredAndTheLastTitleNamesTheRow)
{
    start();
    // Each age page links onward with はい; the links are followed until a page carries the ASIN
    // field, and the name comes from that last title, not from 年齢確認.
    productAt(QStringLiteral("B00ADULT01"),
        "<html><head><title>年齢確認</title></head><body><p>あなたは18歳以上ですか？</p>"
        "<a href='/age2'>はい</a></body></html>");
    server.page("/age2",
        "<html><head><title>年齢確認</title></head><body><p>あなたは18歳以上ですか？</p>"
        "<a href='/item'>はい</a></body></html>",
        Utf8Html);
    server.page("/item", productPage("Amazon.co.jp：大人の商品 ", "B00ADULT01"), Utf8Html);
    open(QStringLiteral("B00ADULT01"));
    button("Command1")->click();
    ASSERT_EQ(form->watchList().count(), 1);
    EXPECT_EQ(form->watchList().at(0).name, QStringLiteral("大人の商品"));
    EXPECT_EQ(server.requestsTo("/age2").size(), 1u);
    EXPECT_EQ(server.requestsTo("/item").size(), 1u);
}

TEST_F(AddItemDialogTest, SameTitleAsksTheDuplicateQuestionSameAsinDoesNot)
{
    start();
    form->watchList().append(WatchItem{QStringLiteral("テスト商品"), productUrl(QStringLiteral("B000000001")),
        QStringLiteral("1"), QStringLiteral("B000000001"), WatchMode::Check, 0});
    productAt(QStringLiteral("B000000002"), productPage("Amazon.co.jp：テスト商品"));
    // Only the text, the buttons and the default button of the box are compared; the fields are
    // text, title, buttons, icon and default.
    const MessageBoxRequest question{QStringLiteral("既に追加されています。更に追加しますか？"), QString(),
        MsgButtons::YesNo, MsgIcon::None, MsgResult::No};

    // Read from the page, answered No: the dialog closes and nothing is added.
    QPointer<AddItemDialog> first = &open(QStringLiteral("B000000002"));
    button("Command1")->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, question.text);
    EXPECT_EQ(dialogs.boxes[0].buttons, question.buttons);
    EXPECT_EQ(dialogs.boxes[0].defaultButton, question.defaultButton);
    // Unlike a refused field, the No answer closes the dialog.
    EXPECT_EQ(form->form3(), nullptr);
    EXPECT_EQ(form->watchList().count(), 1);

    // By hand, answered Yes: a second row of that name.
    open();
    text("txtTitleHand")->setText(QStringLiteral("テスト商品"));
    text("txtAsinHand")->setText(QStringLiteral("B000000003"));
    // Answers are queued before the click that raises the box.
    dialogs.answer(MsgResult::Yes);
    button("Command2")->click();
    // The second box is the duplicate question.
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    ASSERT_EQ(form->watchList().count(), 2);
    EXPECT_EQ(form->watchList().at(1).asin, QStringLiteral("B000000003"));
    // A hand add builds the address from the typed ASIN.
    EXPECT_EQ(form->watchList().at(1).url, productUrl(QStringLiteral("B000000003")));

    // The same ASIN under another name goes in without a question.
    open();
    text("txtTitleHand")->setText(QStringLiteral("別の名前"));
    text("txtAsinHand")->setText(QStringLiteral("B000000001"));
    button("Command2")->click();
    // Still two boxes: the same ASIN raised no question.
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(form->watchList().count(), 3);
    // The one request is the page read in the first part.
    EXPECT_EQ(server.requests().size(), 1u) << "a hand add loads no page";
}

TEST_F(AddItemDialogTest, ModeBoxesDecideTheModeWritten)
{
    start();
    struct Case
    {
        const char* name;
        std::vector<const char*> clicks;
        std::vector<MsgResult> answers;
        QString mode;
        QString quantity;
    };
    // An accepted 1-Click sets the quantity to ASCII "1", which stays even when the box is
    // unchecked again; declining keeps the full-width default. The answers are queued for the
    // boxes the 1-Click box raises.
    const Case cases[] = {
        {"nothing checked", {}, {}, WatchMode::Check, QStringLiteral("１")},
        {"normal purchase", {"chkAutoBuy"}, {}, WatchMode::Buy, QStringLiteral("１")},
        {"cart only", {"chkCart"}, {}, WatchMode::Cart, QStringLiteral("１")},
        {"1-Click, yes", {"Check1"}, {MsgResult::Ok, MsgResult::Ok, MsgResult::Yes}, WatchMode::OneClick,
            QStringLiteral("1")},
        {"1-Click, no", {"Check1"}, {MsgResult::Ok, MsgResult::Ok, MsgResult::No}, WatchMode::Check,
            QStringLiteral("１")},
        {"1-Click then unchecked", {"Check1", "Check1"}, {MsgResult::Ok, MsgResult::Ok, MsgResult::Yes},
            WatchMode::Check, QStringLiteral("1")},
        {"purchase off, then cart", {"chkAutoBuy", "chkAutoBuy", "chkCart"}, {}, WatchMode::Cart,
            QStringLiteral("１")},
        {"cart off, then 1-Click", {"chkCart", "chkCart", "Check1"}, {MsgResult::Ok, MsgResult::Ok, MsgResult::Yes},
            WatchMode::OneClick, QStringLiteral("1")},
    };
    // n numbers the hand ASINs (B00MODE000, B00MODE001, …) and is the expected row count after
    // each add.
    int n = 0;
    for (const Case& c : cases) {
        open();
        for (const MsgResult a : c.answers) {
            dialogs.answer(a);
        }
        for (const char* click : c.clicks) {
            box(click)->click();
        }
        // Each case's name is the title, distinct per case, so no duplicate question is asked.
        text("txtTitleHand")->setText(QString::fromLatin1(c.name));
        text("txtAsinHand")->setText(QStringLiteral("B00MODE00") + QString::number(n));
        button("Command2")->click();
        ASSERT_EQ(form->watchList().count(), ++n) << c.name;
        EXPECT_EQ(form->watchList().at(n - 1).mode, c.mode) << c.name;
        EXPECT_EQ(form->watchList().at(n - 1).quantity, c.quantity) << c.name;
    }
}

TEST_F(AddItemDialogTest, OneClickLocksTheQuantityOnlyAfterYes)
{
    // Set before start so the dialog sees automatic purchase off.
    settings.sSet_ini(Keys::ConfigAuto, QStringLiteral("0"));
    start();
    open();
    // With Auto 0, checking normal purchase shows the reminder and disables the other two boxes;
    // unchecking it enables them again.
    box("chkAutoBuy")->click();
    EXPECT_FALSE(box("Check1")->isEnabled());
    EXPECT_FALSE(box("chkCart")->isEnabled());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("通知設定で、設定をすませ、自動購入にチェックしてください"));
    box("chkAutoBuy")->click();
    EXPECT_TRUE(box("Check1")->isEnabled());

    // Three answers: the notice, the reminder, then No to the question.
    dialogs.boxes.clear();
    dialogs.answer(MsgResult::Ok);
    dialogs.answer(MsgResult::Ok);
    dialogs.answer(MsgResult::No);
    box("Check1")->click();
    ASSERT_EQ(dialogs.boxes.size(), 3u);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("あらかじめAmazonで1-Click注文を可能にしてください"));
    EXPECT_EQ(dialogs.boxes[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(dialogs.boxes[1].text, QStringLiteral("通知設定で、設定をすませ、自動購入にチェックしてください"));
    EXPECT_EQ(dialogs.boxes[2].text, QStringLiteral("失敗する可能性があります、よろしいですか？"));
    EXPECT_EQ(dialogs.boxes[2].title, QStringLiteral("注意"));
    EXPECT_EQ(dialogs.boxes[2].icon, MsgIcon::Information);
    EXPECT_EQ(dialogs.boxes[2].defaultButton, MsgResult::No);
    // Declining leaves the box unchecked and the quantity and other boxes as they were.
    EXPECT_FALSE(box("Check1")->isChecked());
    EXPECT_TRUE(text("Text2")->isEnabled());
    EXPECT_EQ(text("Text2")->text(), QStringLiteral("１"));
    EXPECT_TRUE(box("chkAutoBuy")->isEnabled());

    // With automatic purchase on, only the notice and the question.
    settings.sSet_ini(Keys::ConfigAuto, QStringLiteral("1"));
    // Cart is checked only to show that it disables 1-Click, then unchecked.
    box("chkCart")->click();
    dialogs.boxes.clear();
    // Two answers this time: the notice and Yes to the question.
    dialogs.answer(MsgResult::Ok);
    dialogs.answer(MsgResult::Yes);
    EXPECT_FALSE(box("Check1")->isEnabled()) << "cart disables 1-Click";
    box("chkCart")->click();
    box("Check1")->click();
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    // Yes puts ASCII "1" into the quantity and locks it, unchecks cart and disables both other
    // mode boxes.
    EXPECT_EQ(text("Text2")->text(), QStringLiteral("1"));
    EXPECT_FALSE(text("Text2")->isEnabled());
    EXPECT_FALSE(box("chkCart")->isChecked());
    EXPECT_FALSE(box("chkCart")->isEnabled());
    EXPECT_FALSE(box("chkAutoBuy")->isEnabled());
    // Unchecking 1-Click unlocks everything but keeps the "1".
    box("Check1")->click();
    EXPECT_TRUE(text("Text2")->isEnabled());
    EXPECT_EQ(text("Text2")->text(), QStringLiteral("1"));
    EXPECT_TRUE(box("chkCart")->isEnabled());
    EXPECT_TRUE(box("chkAutoBuy")->isEnabled());
}

TEST_F(AddItemDialogTest, FieldsTheListFileCannotHoldAreRefused)
{
    // One row already in the list gives the file content to compare afterwards.
    start({CheckFixture::item(QStringLiteral("old"), QStringLiteral("B000000001"), WatchMode::Check, 0)});
    const QByteArray before = listFile();
    struct Case
    {
        QString title;
        QString asin;
        QString quantity;
        QString message;
    };
    const QString ok = QStringLiteral("名前");
    const QString asin = QStringLiteral("B000000009");
    // Titles of only spaces, full-width ones too, count as empty; any line break is refused; the
    // quantity must be a whole number from 1 to 32767, so "0.5" gets the at-least-one message
    // while "2\n" is not a number.
    const Case cases[] = {
        {QString(), asin, QStringLiteral("１"), QStringLiteral("タイトルが空のため追加できません。")},
        {QStringLiteral("　 　"), asin, QStringLiteral("１"), QStringLiteral("タイトルが空のため追加できません。")},
        {QStringLiteral("一行目\n二行目"), asin, QStringLiteral("１"),
            QStringLiteral("タイトルに改行が含まれているため追加できません。")},
        {ok, QStringLiteral("　"), QStringLiteral("１"), QStringLiteral("ASINが空のため追加できません。")},
        {ok, QStringLiteral("B00\r\nX"), QStringLiteral("１"), QStringLiteral("ASINに改行が含まれているため追加できません。")},
        {ok, asin, QString(), QStringLiteral("数値を入力してください")},
        {ok, asin, QStringLiteral("たくさん"), QStringLiteral("数値を入力してください")},
        {ok, asin, QStringLiteral("2\n"), QStringLiteral("数値を入力してください")},
        {ok, asin, QStringLiteral("0"), QStringLiteral("1以上の数を入力してください")},
        {ok, asin, QStringLiteral("0.5"), QStringLiteral("1以上の数を入力してください")},
        {ok, asin, QStringLiteral("32768"), QStringLiteral("32767以下の数を入力してください")},
    };
    for (const Case& c : cases) {
        dialogs.boxes.clear();
        AddItemDialog& dialog = open();
        text("txtTitleHand")->setText(c.title);
        text("txtAsinHand")->setText(c.asin);
        text("Text2")->setText(c.quantity);
        button("Command2")->click();
        // Exactly one box per case, with the exclamation icon.
        ASSERT_EQ(texts(), QStringList{c.message}) << c.title.toStdString() << c.asin.toStdString();
        EXPECT_EQ(dialogs.boxes[0].icon, MsgIcon::Exclamation);
        EXPECT_EQ(form->form3(), &dialog) << "the dialog stays for a correction";
    }
    EXPECT_EQ(form->watchList().count(), 1);
    // The list file is unchanged byte for byte.
    EXPECT_EQ(listFile(), before);

    // A quantity at the edge goes in as typed.
    dialogs.boxes.clear();
    text("txtTitleHand")->setText(ok);
    text("txtAsinHand")->setText(asin);
    // Full-width digits at the limit, 32767, are accepted and kept as typed.
    text("Text2")->setText(QStringLiteral("３２７６７"));
    button("Command2")->click();
    EXPECT_TRUE(dialogs.boxes.empty()) << texts().join(u'|').toStdString();
    ASSERT_EQ(form->watchList().count(), 2);
    EXPECT_EQ(form->watchList().at(1).quantity, QStringLiteral("３２７６７"));
}

TEST_F(AddItemDialogTest, TheComboListsOpenStorePagesAndReadsTheChosenOne)
{
    start();
    server.page("/dp/B00WINDOW1", productPage("Amazon.co.jp：窓の商品", "B00WINDOW1"), Utf8Html);
    // Of these five windows only the https store page and the fixture page are listed; about:blank
    // and ftp are left out despite their titles, and example.com with its own title as well.
    browserWindows.add(QStringLiteral("https://www.amazon.co.jp/dp/A"), QStringLiteral("Amazon.co.jp：商品A"));
    browserWindows.add(QStringLiteral("about:blank"), QStringLiteral("Amazon.co.jp：空"));
    browserWindows.add(QStringLiteral("https://example.com/"), QStringLiteral("Example"));
    browserWindows.add(QStringLiteral("ftp://www.amazon.co.jp/"), QStringLiteral("Amazon.co.jp：FTP"));
    browserWindows.add(QStringLiteral("HTTP://") + server.host() + QStringLiteral("/dp/B00WINDOW1"),
        QStringLiteral("Amazon.co.jp：窓の商品"));
    open();
    auto* combo = control<QComboBox>("Combo1");
    // Showing the popup fills the list; it is hidden again at once.
    combo->showPopup();
    combo->hidePopup();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    EXPECT_EQ(items, QStringList({QStringLiteral("Amazon.co.jp：商品A"), QStringLiteral("Amazon.co.jp：窓の商品")}));
    combo->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, so the choice is signalled as a user's would
    // be.
    emit combo->activated(1);
    EXPECT_EQ(form->form3()->LocationName(), QStringLiteral("Amazon.co.jp：窓の商品"));
    EXPECT_EQ(
        form->form3()->LocationURL(), QStringLiteral("HTTP://") + server.host() + QStringLiteral("/dp/B00WINDOW1"));

    // Typing in the address box takes the combo out of use, emptying it brings it back.
    text("Text1")->setText(QStringLiteral("B"));
    EXPECT_FALSE(combo->isEnabled());
    text("Text1")->clear();
    EXPECT_TRUE(combo->isEnabled());

    // With the box empty, the read uses the chosen window's address, the fixture's /dp/B00WINDOW1.
    button("Command1")->click();
    ASSERT_EQ(form->watchList().count(), 1);
    EXPECT_EQ(form->watchList().at(0).asin, QStringLiteral("B00WINDOW1"));
    EXPECT_EQ(form->watchList().at(0).name, QStringLiteral("窓の商品"));
}

TEST_F(AddItemDialogTest, OneUserOfTheBrowserAndNoCloseUnderARead)
{
    // A check pass asks the service through the browser; while it waits for the answer, the
    // dialog's read is refused.
    app.redirect(true);
    start({CheckFixture::item(QStringLiteral("確認中"), QStringLiteral("B00CHECK01"), QStringLiteral("Check"), 0)});
    open(QStringLiteral("B00BUSY001"));
    // The click is made while the pass's query for B00CHECK01 is running.
    app.during(QStringLiteral("B00CHECK01"), [&] { button("Command1")->click(); });
    form->itemCheck().CheckAllItems();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("購入などの処理がブラウザを使用中です。終わってからもう一度お試しください。"));
    // The refused read sends no request.
    EXPECT_TRUE(server.requestsTo("/exec/obidos/ASIN/B00BUSY001/").empty());
    EXPECT_EQ(app.queried(), QStringList{QStringLiteral("B00CHECK01")});
    EXPECT_NE(form->form3(), nullptr);
    EXPECT_FALSE(form->state().BrowserInUse) << "the pass lets the browser go";
    form->watchList().removeAt(0); // what follows adds nothing to an empty list

    // The user closes the dialog while its page is still loading, and may open it again
    // before the read has returned.
    for (const bool reopen : {false, true}) {
        const QString asin = reopen ? QStringLiteral("B00BUSY002") : QStringLiteral("B00BUSY001");
        const std::string path = "/exec/obidos/ASIN/" + asin.toStdString() + "/";
        // Requests to this path are held unanswered until released.
        server.hang(path);
        open(asin);
        QPointer<AddItemDialog> dialog = form->form3();
        bool sawRead = false;
        // The page is being waited for once the server holds its request.
        auto held = [&] { return !server.requestsTo(path).empty() && server.hanging() > 0; };
        // Runs while the read waits: once the request is held, the checks are made a single time,
        // then the dialog is closed under the running read.
        clock.settled = [&] {
            if (held() && dialog && dialog->isVisible() && !sawRead) {
                sawRead = true;
                EXPECT_TRUE(form->state().BrowserInUse);
                EXPECT_FALSE(button("Command1")->isEnabled());
                EXPECT_EQ(button("Command1")->text(), QStringLiteral("接続中"));
                EXPECT_FALSE(button("Command2")->isEnabled());
                EXPECT_FALSE(form->timer1()->isActive());
                dialog->close();
                // A deletion the close had asked for would happen here, where the read lets events run.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                if (!dialog) {
                    ADD_FAILURE() << "deleted under the running read";
                    // Returning the same value as usual lets the wait go on unchanged.
                    return app.networkSettled();
                }
                EXPECT_FALSE(dialog->isVisible());
                // Reopening during the read must give back the same hidden dialog, not a new one.
                if (reopen) {
                    form->openAddItemDialog({});
                    EXPECT_EQ(form->form3(), dialog.data());
                }
            }
            return app.networkSettled();
        };
        // The click returns only after the read has ended, called off by the close.
        button("Command1")->click();
        EXPECT_TRUE(sawRead);
        EXPECT_FALSE(form->state().BrowserInUse);
        // Only the earlier busy box; the called-off read shows nothing.
        EXPECT_EQ(texts(), QStringList{dialogs.boxes[0].text}) << "no messages for a read called off";
        EXPECT_EQ(form->watchList().count(), 0);
        // Runs pending deletions so the effect of the close is visible.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (reopen) {
            // Reopened: the dialog is kept, shown and ready, and checks stay paused as it is open.
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(form->form3(), dialog.data());
            EXPECT_TRUE(button("Command1")->isEnabled());
            EXPECT_EQ(button("Command1")->text(), QStringLiteral("オート追加"));
            EXPECT_FALSE(form->timer1()->isActive());
        } else {
            // Closed for good: deleted after the read, and checks resume.
            EXPECT_TRUE(dialog.isNull());
            EXPECT_EQ(form->form3(), nullptr);
            EXPECT_TRUE(form->timer1()->isActive());
        }
    }
}

TEST_F(AddItemDialogTest, AmazonButtonOpensTheStoreThroughTheWindowsPort)
{
    // Counts GotoAmazon calls; the other entries do nothing.
    struct RecordingWindows final : WindowsPort
    {
        void openSettingsDialog() override {}
        void openAddItemDialog(const QString&) override {}
        void openBestseller() override {}
        void GotoAmazon() override { ++gotoAmazon; }
        int gotoAmazon = 0;
    } windows;
    start();
    // Swapped in after start so the dialog's button reaches it.
    form->ports().windows = &windows;
    open();
    button("Command3")->click();
    EXPECT_EQ(windows.gotoAmazon, 1);
    // The dialog stays open after sending the user to the store.
    EXPECT_NE(form->form3(), nullptr);
}

// The window side: menus, timer, drop. No pages are read here.
TEST(AddItemDialogWindow, MenusOpenTheOneDialogAndClosingResumesChecksUnlessAnotherWindowHoldsThem)
{
    AppFixture app;
    MainWindow& form = app.start();
    ASSERT_TRUE(form.timer1()->isActive());

    // Both menu entries, mnuTuika and mnuAdd, open the one dialog.
    form.findChild<QAction*>(QStringLiteral("mnuTuika"))->trigger();
    QPointer<AddItemDialog> dialog = form.form3();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(form.timer1()->isActive());
    form.findChild<QAction*>(QStringLiteral("mnuAdd"))->trigger();
    EXPECT_EQ(form.form3(), dialog.data());

    // Closing clears form3() and restarts the check timer.
    dialog->close();
    EXPECT_EQ(form.form3(), nullptr);
    EXPECT_TRUE(form.timer1()->isActive());

    // Another window (the settings dialog, the bestseller window) holds a pause of its own.
    form.pauseChecks();
    // The main window's pause and the dialog's are held apart: the timer runs again only once both
    // are released.
    form.openAddItemDialog({});
    ASSERT_NE(form.form3(), nullptr);
    form.form3()->close();
    EXPECT_FALSE(form.timer1()->isActive());
    form.resumeChecks();
    EXPECT_TRUE(form.timer1()->isActive());

    // The next opening starts afresh; Escape closes like the close box.
    form.openAddItemDialog({});
    ASSERT_NE(form.form3(), nullptr);
    // A fresh dialog has its quantity back at the default.
    EXPECT_EQ(form.form3()->findChild<QLineEdit*>(QStringLiteral("Text2"))->text(), QStringLiteral("１"));
    QTest::keyClick(form.form3(), Qt::Key_Escape);
    EXPECT_EQ(form.form3(), nullptr);
    EXPECT_TRUE(form.timer1()->isActive());
}

TEST(AddItemDialogWindow, DroppedStoreAddressOpensTheDialogWithIt)
{
    AppFixture app;
    MainWindow& form = app.start();
    auto drop = [&](const QString& text) {
        QMimeData data;
        data.setText(text);
        // A drop goes to the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The entry is accepted even for texts the drop then ignores.
        QApplication::sendEvent(form.listView()->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.listView()->viewport(), &event);
        return event.isAccepted();
    };
    // Ignored: another host, a store address in capitals and text that is no address.
    for (const QString& ignored : {QStringLiteral("http://example.com/dp/B000000001"),
             QStringLiteral("HTTPS://WWW.AMAZON.CO.JP/dp/B000000001"), QStringLiteral("amazon B000000001")}) {
        drop(ignored);
        EXPECT_EQ(form.form3(), nullptr) << ignored.toStdString();
    }
    // Spaces and the newline are trimmed; the address goes into the box, which disables the combo,
    // and no box is shown.
    EXPECT_TRUE(drop(QStringLiteral("  https://www.amazon.co.jp/dp/B000000001 \n")));
    ASSERT_NE(form.form3(), nullptr);
    EXPECT_EQ(form.form3()->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(),
        QStringLiteral("https://www.amazon.co.jp/dp/B000000001"));
    EXPECT_FALSE(form.form3()->findChild<QComboBox*>(QStringLiteral("Combo1"))->isEnabled());
    EXPECT_TRUE(app.dialogs.boxes.empty());
}

} // namespace
