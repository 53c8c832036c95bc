/*
 * Exercises the settings dialog through its named child widgets. It covers captions and layout at
 * both widths, the single modeless instance and the check pause it holds, and loading from and
 * saving to tolvaren.ini. It also covers refusal of values that cannot be saved, and the buttons
 * that hand off to the sound, mail, purchase and window ports. DialogFixture writes the ini in
 * code page 932 behind a header that marks the first start as done, starts the main window once,
 * installs recording doubles for the sound, mail and purchase ports, and opens the dialog. Results
 * are read from the ini bytes, the main window's state, the captured message boxes and what the
 * doubles recorded.
 */
#include "core/WatchListStore.h"
#include "mainwindow/MainWindow.h"
#include "platform/Codepage.h"
#include "settings/SettingsDialog.h"
#include "support/AppFixture.h"
#include "support/SubsystemDoubles.h"
#include "support/TestDoubles.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>

namespace {

// A settings file that has already seen the first start, so starting adds nothing to it.
const QByteArray Started("[RUN]\r\nONCE=OK\r\n");

// Adds the sound, mail and purchase recorders to the app fixture, along with helpers that find the
// open dialog's widgets by object name.
struct DialogFixture : AppFixture
{
    RecordingSound sound;
    RecordingMail mail;
    RecordingPurchase purchase;

    QString iniPath() const { return folder + QStringLiteral("/tolvaren.ini"); }
    QByteArray iniBytes() const { return readFile(iniPath()); }

    // Starts the program on a settings file with these lines (code page 932) and opens the dialog.
    SettingsDialog& open(const QString& iniText = {})
    {
        // Only the first call writes the file and starts the app. Later calls reopen the dialog on
        // the same window and ignore iniText.
        if (!form) {
            writeFile(iniPath(), Started + Cp932::encode(iniText));
            start();
            form->ports().sound = &sound;
            form->ports().mail = &mail;
            form->ports().purchase = &purchase;
        }
        form->openSettingsDialog();
        SettingsDialog* dialog = form->settingsDialog();
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }

    template <typename T = QWidget>
    T* w(const char* name) const
    {
        // Looks only inside the dialog the window holds now. A missing name is recorded as a
        // failure and yields nullptr.
        T* found = form->settingsDialog()->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QCheckBox* chk(const char* name) const { return w<QCheckBox>(name); }
    QLineEdit* txt(const char* name) const { return w<QLineEdit>(name); }
    QRadioButton* opt(const char* name) const { return w<QRadioButton>(name); }
    // click() toggles a checkable button and emits its signals, so the dialog's handlers run as
    // they would for a real click.
    void click(const char* name) const { w<QAbstractButton>(name)->click(); }

    // Lets a closed dialog be deleted.
    static void settle()
    {
        QCoreApplication::processEvents();
        // processEvents alone does not run deleteLater deletions, so the deferred deletes are sent
        // explicitly for a closed dialog to actually go away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Returns the visible caption of a button, label or group box. Anything else, including a null
// pointer from a failed lookup, yields a placeholder that fails the comparison.
QString captionOf(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        return group->title();
    }
    return QStringLiteral("<no caption>");
}

TEST(SettingsDialog, EveryControlWithItsCaptionAtBothWidths)
{
    DialogFixture app;
    SettingsDialog& dialog = app.open();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("各種設定"));
    // The cache keys are compared to check that the dialog shares the main window's icon.
    EXPECT_EQ(dialog.windowIcon().cacheKey(), app.form->windowIcon().cacheKey());
    EXPECT_FALSE(dialog.isModal());
    EXPECT_TRUE(dialog.isVisible());

    const std::pair<const char*, const char*> captions[] = {
        {"chkPopup", "ポップアップ通知"},
        {"chkPlaySound", "音声通知"},
        {"Label17", "下にドラッグしてください。"},
        {"chkAutoBuy", "自動購入・予約・カートに追加を行う(Amazonで購入方法の設定がすんでいる方）"},
        {"Label1", "Amazonの設定(アカウント情報）"},
        {"Label2", "メール"},
        {"Label3", "Password"},
        {"Label9", "購入時のブラウザのタイムアップ設定（ご利用の回線速度にあわせてください）"},
        {"Label10", "秒"},
        {"chkOver18", "18才以上も扱う(1-Clickではオフでもよい）"},
        {"chkMarket", "マーケットプースの商品も購入する"},
        {"chkOisogi", "お急ぎ便を使う(有料　クレジットカード、代引きのみ対応）"},
        {"Frame1", "支払い方法"},
        {"optCard", "クレジットカード（登録済み）"},
        {"optDaibiki", "代引き"},
        {"optSaki", "銀行・ＡＴＭ先払い"},
        {"chkMail", "メール通知　あて先"},
        {"Label5", "送り主"},
        {"Label8", "SMTPサーバー"},
        {"chkText", "TEXT形式"},
        {"chkMobile", "モバイル"},
        {"chkMailExt", "メールの拡張設定"},
        {"Label12", "チェックする際の設定"},
        {"Label4", "秒毎にチェック"},
        {"Label11", "秒でタイムアウト"},
        {"chkIE", "IEによるチェック方式"},
        {"chkStartUp", "Windows起動時に自動起動"},
        {"Label16", "メールの拡張設定"},
        {"Check1", "ESMTP(SMTP-AUTH)"},
        {"Label6", "ID"},
        {"Label7", "PASS"},
        {"chkSMTPSSL", "SSL有効"},
        {"chkPop", "Pop Before Smtp"},
        {"Label18", "秒後に送信"},
        {"Label13", "POPサーバー"},
        {"Label14", "ID"},
        {"Label15", "PASS"},
        {"chkSSL", "SSL connection"},
        {"chkIMAP4", "IMAP4 Server"},
        {"Command5", "再生"},
        {"Command4", "■"},
        {"Command6", "テスト表示"},
        {"Command3", "購入プロセスチェック"},
        {"Command2", "送信チェック"},
        {"Command7", "Amazonへ"},
        {"Command1", "完了"},
    };
    for (const auto& [name, caption] : captions) {
        EXPECT_EQ(captionOf(app.w(name)), QString::fromUtf8(caption)) << name;
    }
    EXPECT_EQ(app.w("Command3")->toolTip(), QStringLiteral("購入直前までテストします。"));
    EXPECT_EQ(app.w("Command2")->toolTip(), QStringLiteral("実際に送信を行います。"));
    // These boxes show their text as typed; the three after them mask it.
    for (const char* name : {"Text1", "Text3", "Text4", "Text5", "Text7", "Text8", "txtFileName", "txtInterval",
             "txtTimeout", "txtSmtpWait", "txtPop", "txtPUID"}) {
        EXPECT_EQ(app.txt(name)->echoMode(), QLineEdit::Normal) << name;
    }
    for (const char* name : {"Text2", "Text6", "txtPPW"}) {
        EXPECT_EQ(app.txt(name)->echoMode(), QLineEdit::Password) << name;
    }

    // The form's width counts its border; the client area is what the window system sizes.
    const struct
    {
        bool extended;
        int twips;
    } widths[] = {{false, 7305}, {true, 12585}, {false, 7305}};
    for (const auto& width : widths) {
        SCOPED_TRACE(width.twips);
        // The box is clicked only when its state differs, because a click toggles it.
        if (app.chk("chkMailExt")->isChecked() != width.extended) {
            app.click("chkMailExt");
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.widthTwips(), width.twips);
        // Example for the narrow case: the pixel width is Twips::toPixels(7305 - BorderTwips).
        EXPECT_EQ(dialog.width(), Twips::toPixels(width.twips - SettingsDialog::BorderTwips));
        EXPECT_EQ(app.txt("txtPop")->isVisible(), width.extended);
        // No caption is cut off at this width.
        for (const auto& [name, caption] : captions) {
            const QWidget* control = app.w(name);
            if (control->isVisible()) {
                // For each visible control, its size hint must fit its actual width.
                EXPECT_LE(control->sizeHint().width(), control->width()) << name;
            }
        }
    }
}

TEST(SettingsDialog, OneModelessInstancePausesChecksWhileOpen)
{
    DialogFixture app;
    MainWindow& form = app.start();
    ASSERT_TRUE(form.timer1()->isActive());
    // Opening the dialog from the main menu stops timer1, so no check runs while the settings are
    // being edited.
    form.mainMenu()->findChild<QAction*>(QStringLiteral("mnuConfig"))->trigger();
    QPointer<SettingsDialog> first = form.settingsDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(form.timer1()->isActive());

    // The list menu's settings command raises the same dialog instead of creating a second one.
    form.listMenu()->findChild<QAction*>(QStringLiteral("mnuSettei"))->trigger();
    EXPECT_EQ(form.settingsDialog(), first.data());

    // Closing through the window handle, as the close box does, deletes the dialog, so the
    // QPointer goes null and the timer runs again.
    first->windowHandle()->close(); // the close box
    DialogFixture::settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(form.timer1()->isActive());

    // Another window holding the shared pause keeps checks paused after the dialog closes.
    form.pauseChecks();
    // The dialog's own release must not restart the timer while pauseChecks() is still in effect;
    // only resumeChecks() does.
    form.openSettingsDialog();
    form.settingsDialog()->close();
    DialogFixture::settle();
    EXPECT_FALSE(form.timer1()->isActive());
    form.resumeChecks();
    EXPECT_TRUE(form.timer1()->isActive());
}

TEST(SettingsDialog, MissingKeysShowTheDialogsOwnDefaultsAndRegisterStartUp)
{
    DialogFixture app;
    // The file has only the first-start header, so every key below is missing.
    writeFile(app.iniPath(), Started);
    app.start();
    // No startup entry exists before the dialog opens.
    ASSERT_FALSE(QFile::exists(app.entry()));
    app.open();
    // Missing keys leave popup, over-18 and startup on, and every box in the next list off.
    for (const char* on : {"chkPopup", "chkOver18", "chkStartUp"}) {
        EXPECT_TRUE(app.chk(on)->isChecked()) << on;
    }
    for (const char* off :
        {"chkAutoBuy", "chkMail", "chkIMAP4", "chkSSL", "chkPop", "Check1", "chkMailExt", "chkOisogi"}) {
        EXPECT_FALSE(app.chk(off)->isChecked()) << off;
    }
    // Interval, timeout and browser time-up default to 120 seconds, and the SMTP wait to 5. Card
    // is the payment method, and the POP and ESMTP fields start disabled.
    for (const char* box : {"txtInterval", "txtTimeout", "Text8"}) {
        EXPECT_EQ(app.txt(box)->text(), QStringLiteral("120")) << box;
    }
    EXPECT_EQ(app.txt("txtSmtpWait")->text(), QStringLiteral("5"));
    EXPECT_TRUE(app.opt("optCard")->isChecked());
    EXPECT_FALSE(app.txt("txtPop")->isEnabled());
    EXPECT_FALSE(app.w("Label13")->isEnabled());
    EXPECT_FALSE(app.txt("Text5")->isEnabled());
    // The box came on while loading, so its handler wrote the entry, without a word.
    EXPECT_TRUE(readFile(app.entry()).contains(("\nExec=" + app.folder + "/tolvaren /minimized\n").toUtf8()));
    EXPECT_TRUE(app.dialogs.boxes.empty());
}

TEST(SettingsDialog, CheckBoxesLoadFromTheirKeys)
{
    DialogFixture app;
    app.open(QStringLiteral("[Config]\r\nPop=0\r\nSTARTUP=0\r\nAuto=yes\r\n[OVER18]\r\nTRUE=0\r\n"
                            "[Mail]\r\nESMTP=1\r\nIMAP4=1\r\nSSL=1\r\nEXT=1\r\n"));
    // Each of these keys holds 0 or a non-number, so its box is off.
    for (const char* off : {"chkPopup", "chkStartUp", "chkOver18", "chkAutoBuy"}) {
        EXPECT_FALSE(app.chk(off)->isChecked()) << off;
    }
    for (const char* on : {"Check1", "chkIMAP4", "chkSSL", "chkMailExt"}) {
        EXPECT_TRUE(app.chk(on)->isChecked()) << on;
    }
    // Text5 is enabled here because ESMTP=1 checked Check1, while the default load in the previous
    // test left it disabled. EXT=1 opens the wide layout.
    EXPECT_TRUE(app.txt("Text5")->isEnabled());
    EXPECT_EQ(app.form->settingsDialog()->widthTwips(), SettingsDialog::WideTwips);
    EXPECT_FALSE(QFile::exists(app.entry())); // the box stayed off: no handler ran
    EXPECT_TRUE(app.dialogs.boxes.empty());   // "yes" is no number: shown as off, not an error
}

TEST(SettingsDialog, PopBeforeSmtpFollowsTheMailPopKeyAndSavesBothKeysAlike)
{
    const struct
    {
        const char* pbs;
        const char* pop;
        bool checked;
    } cases[] = {{"1", "0", false}, {"0", "1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pbs) + "/" + c.pop);
        DialogFixture app;
        app.open(QStringLiteral("[Mail]\r\nPBS=%1\r\nPOP=%2\r\n").arg(QLatin1String(c.pbs), QLatin1String(c.pop)));
        EXPECT_EQ(app.chk("chkPop")->isChecked(), c.checked);
        // txtPop and chkSSL are enabled only while chkPop is checked.
        EXPECT_EQ(app.txt("txtPop")->isEnabled(), c.checked);
        EXPECT_EQ(app.chk("chkSSL")->isEnabled(), c.checked);
        // Saving writes the box's state to both PBS and POP, so the two keys agree afterwards.
        app.click("Command1");
        const QString state = c.checked ? QStringLiteral("1") : QStringLiteral("0");
        EXPECT_EQ(app.ini("Mail", "PBS"), state);
        EXPECT_EQ(app.ini("MAIL", "POP"), state);
    }
}

TEST(SettingsDialog, PaymentOptionsAndTheExpressQuestion)
{
    {
        DialogFixture app;
        // HOW=BANK is not one of the known values, so the dialog falls back to card.
        app.open(QStringLiteral("[PAY]\r\nHOW=BANK\r\n"));
        EXPECT_TRUE(app.opt("optCard")->isChecked());
    }
    {
        // Express on with bank prepayment asks while loading.
        DialogFixture app;
        // Express delivery together with bank prepayment asks about switching during loading. The
        // queued No makes the load pick cash on delivery and keep express on.
        app.dialogs.answer(MsgResult::No);
        app.open(QStringLiteral("[PAY]\r\nHOW=SAKIBARAI\r\n[OISOGI]\r\nBIN=1\r\n"));
        ASSERT_EQ(app.dialogs.boxes.size(), 1u);
        EXPECT_TRUE(app.opt("optDaibiki")->isChecked());
        EXPECT_TRUE(app.chk("chkOisogi")->isChecked());
    }
    DialogFixture app;
    // Bank prepayment without express loads as chosen and asks nothing.
    app.open(QStringLiteral("[PAY]\r\nHOW=SAKIBARAI\r\n"));
    EXPECT_TRUE(app.opt("optSaki")->isChecked());
    EXPECT_TRUE(app.dialogs.boxes.empty());
    app.dialogs.answer(MsgResult::Yes);
    // Turning express on with bank prepayment asks whether to pay by card, with Yes as the
    // default. The queued Yes switches the option to card.
    app.click("chkOisogi");
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    const MessageBoxRequest& ask = app.dialogs.boxes[0];
    EXPECT_EQ(ask.text, QStringLiteral("カード払いにしますか？"));
    EXPECT_EQ(ask.title, QStringLiteral("支払い方法"));
    EXPECT_EQ(ask.buttons, MsgButtons::YesNo);
    EXPECT_EQ(ask.effectiveDefault(), MsgResult::Yes);
    EXPECT_EQ(ask.icon, MsgIcon::None);
    EXPECT_TRUE(app.opt("optCard")->isChecked());

    // Bank prepayment can still be chosen afterwards, and is saved as chosen.
    app.click("optSaki");
    app.click("Command1");
    EXPECT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.ini("PAY", "HOW"), QStringLiteral("SAKIBARAI"));
    EXPECT_EQ(app.ini("OISOGI", "BIN"), QStringLiteral("1"));
}

TEST(SettingsDialog, PasswordsAreStoredScrambledAndComeBack)
{
    DialogFixture app;
    app.open();
    app.txt("Text2")->setText(QStringLiteral("あa"));
    app.txt("Text6")->setText(QStringLiteral("abc"));
    app.txt("txtPPW")->setText(QStringLiteral("ｱ"));
    // The password box masks each character, so the two characters of "あa" show as two asterisks.
    EXPECT_EQ(app.txt("Text2")->displayText(), QStringLiteral("**"));
    app.click("Command1");
    // The passwords are saved as strings of digits rather than as typed, and the expected strings
    // pin that form exactly.
    EXPECT_EQ(app.ini("Amazon", "Pass"), QStringLiteral("6-32096297"));
    EXPECT_EQ(app.ini("Mail", "SPW"), QStringLiteral("297298299"));
    EXPECT_EQ(app.ini("MAIL", "POPPASS"), QStringLiteral("3177"));
    // The saved dialog is deleted first, so the next open builds a new dialog that loads from the
    // file.
    DialogFixture::settle();

    app.open();
    EXPECT_EQ(app.txt("Text2")->text(), QStringLiteral("あa"));
    EXPECT_EQ(app.txt("Text6")->text(), QStringLiteral("abc"));
    EXPECT_EQ(app.txt("txtPPW")->text(), QStringLiteral("ｱ"));
}

TEST(SettingsDialog, SaveWritesEveryKeyInOrderAndRefreshesTheRunningValues)
{
    DialogFixture app;
    MainWindow& form = app.start();
    // ElapsedSec is set to 3 so that the save can be seen resetting it to 0.
    form.state().ElapsedSec = 3;
    // With the file removed, any write at all becomes visible as the file reappearing.
    QFile::remove(app.iniPath());

    // The close box saves nothing.
    form.openSettingsDialog();
    app.txt("txtInterval")->setText(QStringLiteral("5"));
    // Closing through the window handle drops the typed interval, writes no file and still
    // releases the pause on the timer.
    form.settingsDialog()->windowHandle()->close();
    DialogFixture::settle();
    EXPECT_FALSE(QFile::exists(app.iniPath()));
    EXPECT_TRUE(form.timer1()->isActive());

    form.openSettingsDialog();
    app.txt("txtInterval")->setText(QStringLiteral("5"));
    app.txt("txtTimeout")->setText(QStringLiteral("30"));
    app.txt("Text8")->setText(QStringLiteral("60"));
    app.txt("Text1")->setText(QStringLiteral("taro@example.jp"));
    app.txt("txtFileName")->setText(QStringLiteral("/音楽/通知～①.wav"));
    app.chk("chkOver18")->setChecked(false);
    app.click("Command1");
    DialogFixture::settle();

    EXPECT_EQ(form.settingsDialog(), nullptr);
    EXPECT_TRUE(form.timer1()->isActive());
    // The file is written from scratch in this fixed section and key order with CRLF line ends.
    // Boxes left alone are written with their defaults, and the sound path is kept as typed.
    const QString expected = QStringLiteral(
        "[Config]\r\nAuto=0\r\nMail=0\r\nPop=1\r\nInterval=5\r\nCheckTimeup=30\r\nSTARTUP=1\r\n"
        "[Mail]\r\nAddress=\r\nFrom=\r\nSID=\r\nSPW=\r\nESMTP=0\r\nServer=\r\nPOP=0\r\nPBS=0\r\nPOPSERVER=\r\n"
        "POPID=\r\nPOPPASS=\r\nIMAP4=0\r\nSSL=0\r\nTEXT=0\r\nMOBILE=0\r\nSSLSMTP=0\r\nEXT=0\r\n"
        "[Amazon]\r\nMail=taro@example.jp\r\nPass=\r\n"
        "[BROWSER]\r\nTIMEUP=60\r\nREDIRECT=0\r\n"
        "[SOUND]\r\nON=0\r\nPATH=/音楽/通知～①.wav\r\n"
        "[OVER18]\r\nTRUE=0\r\n"
        "[SMTP]\r\nSMTPWAIT=5\r\n"
        "[MARKET]\r\nON=0\r\n"
        "[PAY]\r\nHOW=CARD\r\n"
        "[OISOGI]\r\nBIN=0\r\n");
    EXPECT_EQ(app.iniBytes(), Cp932::encode(expected));
    // The per-user flags mirror the owner flags, so they are masked out. What remains must be
    // exactly owner read and write, with nothing for group or others.
    EXPECT_EQ(QFile::permissions(app.iniPath()) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
        QFile::ReadOwner | QFile::WriteOwner);

    // A save also reloads the running values: the interval, timeouts and over-18 flag change at
    // once, and the elapsed count starts again from 0.
    const AppState& state = form.state();
    EXPECT_EQ(state.IntervalSec, 5);
    EXPECT_EQ(state.CheckTimeupSec, 30);
    EXPECT_EQ(state.BrowserTimeupSec, 60);
    EXPECT_EQ(state.Over18Flag, 0);
    EXPECT_EQ(state.ElapsedSec, 0);

    // A file that already holds other keys keeps them and their places.
    form.openSettingsDialog();
    // The close box writes nothing, so the bytes stay exactly as the last save left them.
    app.form->settingsDialog()->windowHandle()->close();
    DialogFixture::settle();
    EXPECT_EQ(app.iniBytes(), Cp932::encode(expected));
}

// Builds the refusal text for an address field, quoting the field's label.
QString envelopeMessage(const char* field)
{
    return QStringLiteral("「%1」のアドレスはメールの送信に使えません。\r\n改行は使えず、< と > は「名前 <アドレス>」の形でだけ使えます。")
        .arg(QString::fromUtf8(field));
}

// Each case uses a new app with Interval=60, types one value the dialog refuses and presses the
// save, test-mail and purchase-test buttons. All three buttons save first, so each must refuse
// with the same message. Afterwards the file bytes, the running interval, the elapsed count, the
// mail and the purchase are all untouched, and the dialog stays open.
TEST(SettingsDialog, RefusesWhatTheProgramCouldNotReadBackAndWritesNothing)
{
    const QString numberMessage = QStringLiteral("間隔は整数で入力してください");
    const struct
    {
        const char* box;
        QString typed;
        QString message;
        MsgIcon icon;
        // Text6 can only be edited after Check1 (ESMTP) is clicked on.
        const char* enabledBy = nullptr; // the check box that makes the box editable
    } cases[] = {
        {"txtInterval", QStringLiteral("abc"), numberMessage, MsgIcon::None},
        {"txtInterval", QStringLiteral("40000"), numberMessage, MsgIcon::None},
        {"txtTimeout", QStringLiteral("12秒"), QStringLiteral("タイムアウトは数字で入力してください"), MsgIcon::None},
        {"Text8", QStringLiteral("20000"),
            QStringLiteral("購入時のブラウザのタイムアップは1から16383までの秒数で入力してください"), MsgIcon::None},
        {"Text8", QStringLiteral("0"),
            QStringLiteral("購入時のブラウザのタイムアップは1から16383までの秒数で入力してください"), MsgIcon::None},
        {"txtSmtpWait", QStringLiteral("3000000000"), QStringLiteral("送信までの待ち時間は整数（秒）で入力してください"),
            MsgIcon::None},
        {"Text2", QString(40, QLatin1Char('x')),
            QStringLiteral("「AmazonのPassword」が長すぎて保存できません。\r\nパスワードは数字の列に変えて保存され、"
                           "その長さは127バイトまでです（いまは160バイトです）。"),
            MsgIcon::Exclamation},
        {"Text4", QString(128, QLatin1Char('a')),
            QStringLiteral("「メール通知のあて先」が長すぎて保存できません。\r\n設定ファイルに保存できるのは127バイト"
                           "（全角なら63文字）までです（いまは128バイトです）。"),
            MsgIcon::Exclamation},
        {"txtFileName", QStringLiteral("/snd/été.wav"),
            QStringLiteral("「音声通知のファイル」には設定ファイルに保存できない文字が含まれています：é\r\n"
                           "この文字を使わずに入力してください。"),
            MsgIcon::Exclamation},
        {"Text6", QStringLiteral("pässwörd"),
            QStringLiteral("「ESMTPのPASS」には設定ファイルに保存できない文字が含まれています：äö\r\n"
                           "この文字を使わずに入力してください。"),
            MsgIcon::Exclamation, "Check1"},
        // What would end the SMTP envelope's address early and add commands or recipients.
        {"Text4", QStringLiteral("to@example.jp\rBcc: evil@example.com"), envelopeMessage("メール通知のあて先"),
            MsgIcon::Exclamation},
        {"Text4", QStringLiteral("ok@example.jp; to@example.jp> <evil@example.com>"),
            envelopeMessage("メール通知のあて先"), MsgIcon::Exclamation},
        {"Text3", QStringLiteral("me@example.jp>"), envelopeMessage("送り主"), MsgIcon::Exclamation},
        {"Text7", QStringLiteral("smtp.example.jp "),
            QStringLiteral("「SMTPサーバー」は入力したとおりに保存できません。\r\n前後の空白、値全体を囲む引用符、改行は使えません。"),
            MsgIcon::Exclamation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed.toStdString());
        DialogFixture app;
        SettingsDialog& dialog = app.open(QStringLiteral("[Config]\r\nInterval=60\r\n"));
        const QByteArray before = app.iniBytes();
        app.form->state().ElapsedSec = 7;
        if (c.enabledBy) {
            app.click(c.enabledBy);
        }
        app.txt(c.box)->setText(c.typed);
        for (const char* saving : {"Command1", "Command2", "Command3"}) {
            app.click(saving);
        }
        ASSERT_EQ(app.dialogs.boxes.size(), 3u);
        for (const MessageBoxRequest& box : app.dialogs.boxes) {
            EXPECT_EQ(box.text, c.message);
            EXPECT_EQ(box.icon, c.icon);
            EXPECT_EQ(box.buttons, MsgButtons::Ok);
        }
        // Focus moves to the refused box, which is made visible even when it sits on the extended
        // panel.
        EXPECT_EQ(dialog.focusWidget(), app.txt(c.box));
        EXPECT_TRUE(app.txt(c.box)->isVisibleTo(&dialog)); // a box of the extended panel is shown
        EXPECT_EQ(app.iniBytes(), before);
        EXPECT_EQ(app.form->settingsDialog(), &dialog);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(app.form->state().ElapsedSec, 7);
        EXPECT_EQ(app.form->state().IntervalSec, 60);
        EXPECT_TRUE(app.mail.bodies.isEmpty());
        EXPECT_TRUE(app.purchase.tries.empty());
    }
}

TEST(SettingsDialog, MailAddressesWithADisplayNameSave)
{
    DialogFixture app;
    app.open();
    // A display name with an address in angle brackets, and ";" between recipients, pass the
    // checks and are saved as typed.
    app.txt("Text4")->setText(QStringLiteral("受取 人 <to@example.jp>; b@example.jp"));
    app.txt("Text3")->setText(QStringLiteral("山田 太郎 <taro@example.jp>"));
    app.click("Command1");
    EXPECT_TRUE(app.dialogs.boxes.empty());
    EXPECT_EQ(app.ini("Mail", "Address"), QStringLiteral("受取 人 <to@example.jp>; b@example.jp"));
    EXPECT_EQ(app.ini("Mail", "From"), QStringLiteral("山田 太郎 <taro@example.jp>"));
}

TEST(SettingsDialog, FailedWriteKeepsTheDialogOpenWithWhatWasTyped)
{
    DialogFixture app;
    SettingsDialog& dialog = app.open(QStringLiteral("[Config]\r\nInterval=60\r\n"));
    const QByteArray before = app.iniBytes();
    app.txt("txtInterval")->setText(QStringLiteral("90"));
    // The folder loses write permission, so the save cannot write into it.
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::ExeOther;
    QFile::setPermissions(app.folder, readOnly);
    {
        // Permission bits do not stop a privileged user. If privileges cannot be dropped, owner
        // write is put back on the folder before the test is skipped.
        AsUnprivileged unprivileged;
        if (!unprivileged.active()) {
            QFile::setPermissions(app.folder, readOnly | QFile::WriteOwner);
            GTEST_SKIP() << "cannot drop privileges here";
        }
        // Only the save runs unprivileged. Write permission is restored right after the scope.
        app.click("Command1");
    }
    QFile::setPermissions(app.folder, readOnly | QFile::WriteOwner);
    // A failed write shows a warning and keeps the dialog with its typed value. The running
    // interval stays 60 and the file keeps its old bytes.
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(app.dialogs.boxes[0].text.startsWith(QStringLiteral("設定を保存できませんでした。")));
    EXPECT_EQ(app.dialogs.boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(app.form->settingsDialog(), &dialog);
    EXPECT_EQ(app.txt("txtInterval")->text(), QStringLiteral("90"));
    EXPECT_EQ(app.form->state().IntervalSec, 60);
    EXPECT_EQ(app.iniBytes(), before);
}

TEST(SettingsDialog, ButtonsCallTheOtherSubsystemsAfterSaving)
{
    DialogFixture app;
    SettingsDialog& dialog = app.open();
    app.txt("txtFileName")->setText(QStringLiteral("/snd/bell.wav"));
    // Play and stop both use the path typed in the box, and neither writes the settings file.
    app.click("Command5");
    app.click("Command4");
    EXPECT_EQ(app.sound.played, QStringList{QStringLiteral("/snd/bell.wav")});
    EXPECT_EQ(app.sound.stopped, QStringList{QStringLiteral("/snd/bell.wav")});
    EXPECT_EQ(app.iniBytes(), Started); // playing saves nothing

    // Test mail: saved before the send, and the sender's answer shown.
    app.txt("Text4")->setText(QStringLiteral("me@example.jp"));
    QString addressAtSend;
    // The hook runs during the send and reads the file then, which shows the address was saved
    // before the mail went out.
    app.mail.during = [&] { addressAtSend = app.ini("Mail", "Address"); };
    app.mail.answer = QStringLiteral("とどいた");
    app.click("Command2");
    // The test mail's body is fixed, and whatever the sender returns is shown in an OK box.
    EXPECT_EQ(app.mail.bodies, QStringList{QStringLiteral("テスト")});
    EXPECT_EQ(addressAtSend, QStringLiteral("me@example.jp"));
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("とどいた"));
    EXPECT_EQ(app.dialogs.boxes[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(app.dialogs.boxes[0].icon, MsgIcon::None);
    EXPECT_TRUE(dialog.isVisible());

    // Purchase test: saved, the main window shown, the sample order run.
    app.form->hide();
    app.txt("Text1")->setText(QStringLiteral("taro@example.jp"));
    bool windowShownAtTry = false;
    // The main window is hidden first. The hook records that the dialog showed it again before the
    // purchase test ran.
    app.purchase.during = [&] { windowShownAtTry = app.form->isVisible(); };
    app.click("Command3");
    ASSERT_EQ(app.purchase.tries.size(), 1u);
    // The purchase test is one try with two empty strings and no other purchase call. The account
    // mail is saved before it.
    EXPECT_EQ(app.purchase.tries[0], std::make_pair(QString(), QString()));
    EXPECT_TRUE(app.purchase.calls.empty());
    EXPECT_TRUE(windowShownAtTry);
    EXPECT_EQ(app.ini("Amazon", "Mail"), QStringLiteral("taro@example.jp"));
    EXPECT_TRUE(dialog.isVisible());

    RecordingWindows windows;
    app.form->ports().windows = &windows;
    // The store button only asks the window port to open the store.
    app.click("Command7");
    EXPECT_EQ(windows.opened, QStringList{QStringLiteral("store")});

    // Without those subsystems in the build the buttons only save.
    app.form->ports() = SubsystemPorts{};
    app.txt("Text4")->setText(QStringLiteral("you@example.jp"));
    for (const char* button : {"Command5", "Command4", "Command2", "Command3", "Command7"}) {
        app.click(button);
    }
    EXPECT_EQ(app.ini("Mail", "Address"), QStringLiteral("you@example.jp"));
    EXPECT_EQ(app.dialogs.boxes.size(), 1u);
    // The two are the single play and single stop from above, so the clicks made with empty ports
    // added none.
    EXPECT_EQ(app.sound.played.size() + app.sound.stopped.size(), 2);
    EXPECT_EQ(app.mail.bodies.size(), 1);
    EXPECT_EQ(app.purchase.tries.size(), 1u);
}

TEST(SettingsDialog, TestBalloonPicksEachFaceAlike)
{
    DialogFixture app;
    app.open();
    // Earlier tray calls, such as those made at start-up, are left out by counting from here.
    const size_t before = app.tray.calls.size();
    constexpr int Clicks = 300;
    for (int i = 0; i < Clicks; ++i) {
        app.click("Command6");
    }
    std::map<QString, int> seen;
    for (size_t i = before; i < app.tray.calls.size(); ++i) {
        const RecordingNotifyShell::Call& call = app.tray.calls[i];
        EXPECT_EQ(call.infoTitle(), QStringLiteral("Tolvaren"));
        // Each recorded call holds either the wide or the narrow notify structure, chosen by
        // call.unicode.
        EXPECT_EQ(call.unicode ? call.w.dwInfoFlags : call.a.dwInfoFlags, Notify::NIIF_INFO);
        EXPECT_EQ(call.unicode ? call.w.uTimeoutOrVersion : call.a.uTimeoutOrVersion, 30000u);
        ++seen[call.info()];
    }
    // Exactly three different texts must appear, and each face must come up often enough that one
    // being picked rarely would show.
    ASSERT_EQ(seen.size(), 3u);
    for (const QString& face :
        {QStringLiteral("((´∀`*))"), QStringLiteral("(●´∀｀)あはは"), QStringLiteral("(｡･ω･)ﾉﾞ ")}) {
        // 100 expected; fewer than 50 happens less than once in ten million runs.
        EXPECT_GT(seen[face], 50) << face.toStdString();
    }
    // Test balloons write nothing to the settings file.
    EXPECT_EQ(app.iniBytes(), Started);
}

TEST(SettingsDialog, DroppedFilesGiveTheFirstFilesPath)
{
    DialogFixture app;
    app.open();
    QLineEdit* box = app.txt("txtFileName");
    QMimeData data;
    // The web URL comes first but is not a local file, so the first local file's path is the one
    // taken.
    data.setUrls({QUrl(QStringLiteral("https://example.jp/a.wav")), QUrl::fromLocalFile(QStringLiteral("/snd/one.wav")),
        QUrl::fromLocalFile(QStringLiteral("/snd/two.wav"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &enter);
    // The box must accept the drag on entry, or the drop would never reach it.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &drop);
    EXPECT_EQ(box->text(), QStringLiteral("/snd/one.wav"));
}

TEST(SettingsDialog, StartUpBoxWritesAndRemovesTheEntryAtOnce)
{
    DialogFixture app;
    SettingsDialog& dialog = app.open();
    // Opening with the startup key missing loads the box as on, and that writes the entry.
    ASSERT_TRUE(QFile::exists(app.entry()));

    // Clicking the box off removes the entry at once and reports it with an information box.
    app.click("chkStartUp");
    EXPECT_FALSE(QFile::exists(app.entry()));
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("スタートアップから削除"));
    EXPECT_EQ(app.dialogs.boxes[0].icon, MsgIcon::Information);

    // Unchecked a second time, with no entry left to remove.
    dialog.chkStartUp_Click();
    ASSERT_EQ(app.dialogs.boxes.size(), 2u);
    EXPECT_EQ(app.dialogs.boxes[1].text, QStringLiteral("値名と値を削除できません。\r指定されたファイルが見つかりません。\r\n"));
    EXPECT_EQ(app.dialogs.boxes[1].icon, MsgIcon::Critical);
    EXPECT_FALSE(app.chk("chkStartUp")->isChecked());

    // Clicking the box back on writes the entry again without a message. The settings file is not
    // touched.
    app.click("chkStartUp");
    EXPECT_TRUE(readFile(app.entry()).contains(("\nExec=" + app.folder + "/tolvaren /minimized\n").toUtf8()));
    EXPECT_EQ(app.dialogs.boxes.size(), 2u);
    EXPECT_EQ(app.iniBytes(), Started); // the click saves nothing
}

} // namespace
