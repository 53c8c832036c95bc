/*
 * Builds and runs the settings window. buildControls creates every control in code and records it
 * by object name in m_controls; later code reaches controls only through the name lookups, and the
 * Binding tables tie controls to settings keys. Form_Load pauses the checks and fills the
 * controls, setting validates them and writes everything in one writeAll before updating AppState,
 * and the button handlers build on setting. Every handler runs through handle, which counts
 * running handlers so a close requested meanwhile only hides the window and deletes it after the
 * last handler ends.
 */
#include "settings/SettingsDialog.h"

#include "core/AppState.h"
#include "core/CheckSource.h"
#include "core/ErrorReport.h"
#include "core/Log.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "core/VbConvert.h"
#include "core/WatchListStore.h"
#include "platform/Codepage.h"
#include "platform/Dialogs.h"
#include "platform/NotifyIcon.h"
#include "platform/mail/MailMessage.h"
#include "settings/PasswordScrambling.h"
#include "settings/RegistryRoutines.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// A control bound to a key: check boxes store "0"/"1", text boxes their text, password boxes
// the scrambled text. `dialogDefault` is this dialog's own default where it differs from the
// key table's.
struct Binding
{
    // Object name of the control, looked up through m_controls by the name helpers.
    const char* control;
    SettingKey key;
    // When set, replaces the key's defaultText as the fallback Form_Load reads with; SaveOrder
    // never sets it.
    const char* dialogDefault = nullptr;
};

// The order in which the controls are filled. "Mail"/"PBS" and "MAIL"/"POP" both go into
// chkPop; the later one decides.
const Binding LoadOrder[] = {
    {"chkAutoBuy", Keys::ConfigAuto},
    {"chkMail", Keys::ConfigMail},
    {"chkPopup", Keys::ConfigPop, "1"},
    {"Text4", Keys::MailAddress},
    {"Text3", Keys::MailFrom},
    {"Text5", Keys::MailSid},
    {"Text6", Keys::MailSpw},
    {"Text7", Keys::MailServer},
    {"Check1", Keys::MailEsmtp},
    {"txtInterval", Keys::ConfigInterval},
    {"chkPop", Keys::MailPbs},
    {"Text1", Keys::AmazonMail},
    {"Text2", Keys::AmazonPass},
    {"Text8", Keys::BrowserTimeup},
    {"txtTimeout", Keys::ConfigCheckTimeup},
    {"chkPop", Keys::MailPop},
    {"txtPop", Keys::MailPopServer},
    {"txtPUID", Keys::MailPopId},
    {"txtPPW", Keys::MailPopPass},
    {"chkIMAP4", Keys::MailImap4, "0"},
    {"chkSSL", Keys::MailSsl, "0"},
    {"chkText", Keys::MailText},
    {"chkMobile", Keys::MailMobile},
    {"chkIE", Keys::BrowserRedirect},
    {"chkSMTPSSL", Keys::MailSslSmtp},
    {"chkMailExt", Keys::MailExt},
    {"chkPlaySound", Keys::SoundOn},
    {"txtFileName", Keys::SoundPath},
    {"chkOver18", Keys::Over18True},
    {"chkMarket", Keys::MarketOn},
    {"txtSmtpWait", Keys::SmtpWait},
};

// The order in which `setting` writes them; "PAY"/"HOW" and "OISOGI"/"BIN" follow.
const Binding SaveOrder[] = {
    {"chkAutoBuy", Keys::ConfigAuto},
    {"chkMail", Keys::ConfigMail},
    {"chkPopup", Keys::ConfigPop},
    {"Text4", Keys::MailAddress},
    {"Text3", Keys::MailFrom},
    {"Text5", Keys::MailSid},
    {"Text6", Keys::MailSpw},
    {"Check1", Keys::MailEsmtp},
    {"txtInterval", Keys::ConfigInterval},
    {"Text7", Keys::MailServer},
    {"Text1", Keys::AmazonMail},
    {"Text2", Keys::AmazonPass},
    {"Text8", Keys::BrowserTimeup},
    {"chkPop", Keys::MailPop},
    {"chkPop", Keys::MailPbs},
    {"txtTimeout", Keys::ConfigCheckTimeup},
    {"txtPop", Keys::MailPopServer},
    {"txtPUID", Keys::MailPopId},
    {"txtPPW", Keys::MailPopPass},
    {"chkIMAP4", Keys::MailImap4},
    {"chkSSL", Keys::MailSsl},
    {"chkText", Keys::MailText},
    {"chkMobile", Keys::MailMobile},
    {"chkSMTPSSL", Keys::MailSslSmtp},
    {"chkIE", Keys::BrowserRedirect},
    {"chkMailExt", Keys::MailExt},
    {"chkStartUp", Keys::ConfigStartup},
    {"chkPlaySound", Keys::SoundOn},
    {"txtFileName", Keys::SoundPath},
    {"chkOver18", Keys::Over18True},
    {"txtSmtpWait", Keys::SmtpWait},
    {"chkMarket", Keys::MarketOn},
};

// How a refusal names each text box.
const std::pair<const char*, const char*> FieldNames[] = {
    {"txtFileName", "音声通知のファイル"},
    {"Text1", "Amazonのメール"},
    {"Text2", "AmazonのPassword"},
    {"Text8", "購入時のブラウザのタイムアップ"},
    {"Text4", "メール通知のあて先"},
    {"Text3", "送り主"},
    {"Text7", "SMTPサーバー"},
    {"txtInterval", "チェックの間隔"},
    {"txtTimeout", "タイムアウト"},
    {"Text5", "ESMTPのID"},
    {"Text6", "ESMTPのPASS"},
    {"txtSmtpWait", "送信までの待ち時間"},
    {"txtPop", "POPサーバー"},
    {"txtPUID", "POPのID"},
    {"txtPPW", "POPのPASS"},
    {"txtPageGap", "ページ間の待ち時間"},
};

// Names not in FieldNames, such as a check box's, come back as the object name itself.
QString fieldName(const QString& control)
{
    for (const auto& [name, label] : FieldNames) {
        if (control == QLatin1String(name)) {
            return QString::fromUtf8(label);
        }
    }
    return control;
}

// The test balloon's three faces; the last ends in a blank.
const QString TestFaces[] = {
    QStringLiteral("((´∀`*))"),
    QStringLiteral("(●´∀｀)あはは"),
    QStringLiteral("(｡･ω･)ﾉﾞ "),
};

// Runs the page time-out in 16 bits after doubling it, so it must stay at or below half the range.
constexpr int MaxBrowserTimeup = 16383;

// A check box as the settings file keeps it.
QString checkState(const QCheckBox* box)
{
    return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

bool isPassword(const QLineEdit* box)
{
    // Password boxes are told apart by echo mode alone, so any box made with textBox(..., true) is
    // scrambled on save and unscrambled on load.
    return box->echoMode() == QLineEdit::Password;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    // The label copies its own font and sets only the bold flag, so the heading keeps the dialog's
    // UI font family.
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

SettingsDialog::SettingsDialog(Form2Services services, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("SettingsDialog"));
    // With this attribute an accepted close deletes the window; closeEvent ignores the close while
    // a handler runs so the object outlives that handler.
    setAttribute(Qt::WA_DeleteOnClose);
    // The fixed widths leave room for the captions in a Japanese UI font, whose Latin letters are
    // narrower than those of a Western default; fontconfig falls back to the default without one.
    QFont uiFont = font();
    uiFont.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic"),
        QStringLiteral("TakaoPGothic"), uiFont.family()});
    setFont(uiFont);
    buildControls();
    // Starts narrow with the extended mail panel hidden; Form_Load widens it when chkMailExt is
    // stored on.
    setWidthTwips(NarrowTwips);
}

QWidget* SettingsDialog::control(const char* name) const
{
    // value() gives a null pointer for a name never remembered, and qobject_cast in the helpers
    // below gives null when the widget is of another class; Form_Load relies on this to tell check
    // boxes from text boxes in LoadOrder.
    return m_controls.value(QLatin1String(name));
}

QCheckBox* SettingsDialog::check(const char* name) const
{
    return qobject_cast<QCheckBox*>(control(name));
}

QLineEdit* SettingsDialog::text(const char* name) const
{
    return qobject_cast<QLineEdit*>(control(name));
}

QRadioButton* SettingsDialog::option(const char* name) const
{
    return qobject_cast<QRadioButton*>(control(name));
}

QComboBox* SettingsDialog::choice(const char* name) const
{
    return qobject_cast<QComboBox*>(control(name));
}

void SettingsDialog::buildControls()
{
    auto remember = [this](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        // Every control reached later by name must go through remember; one that is not stored
        // here makes every lookup of its name give null.
        m_controls.insert(QLatin1String(name), w);
    };
    auto checkBox = [&](QWidget* parent, const char* name, const QString& caption) {
        auto* box = new QCheckBox(caption, parent);
        remember(box, name);
        return box;
    };
    auto textBox = [&](QWidget* parent, const char* name, bool password = false) {
        auto* box = new QLineEdit(parent);
        remember(box, name);
        if (password) {
            box->setEchoMode(QLineEdit::Password);
            // "*" for each character, whatever the style's own mask is.
            box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        }
        return box;
    };
    auto label = [&](QWidget* parent, const char* name, const QString& caption) {
        auto* l = new QLabel(caption, parent);
        remember(l, name);
        return l;
    };
    auto button = [&](QWidget* parent, const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, parent);
        b->setAutoDefault(false);
        remember(b, name);
        return b;
    };
    auto row = [](auto... widgets) {
        auto* layout = new QHBoxLayout;
        (layout->addWidget(widgets), ...);
        return layout;
    };
    auto numberBox = [](QLineEdit* box) {
        // Eight "0" digits wide in the box's own font, right-aligned like a number column.
        box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 8);
        box->setAlignment(Qt::AlignRight);
        return box;
    };

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // SetFixedSize makes the window take its layout's size, so hiding or showing the extended
    // panel narrows or widens the window itself.
    root->setSizeConstraint(QLayout::SetFixedSize);

    // The main panel.
    m_mainPanel = new QWidget(this);
    m_mainPanel->setObjectName(QStringLiteral("MainPanel"));
    m_mainPanel->setFixedWidth(Twips::toPixels(NarrowTwips - BorderTwips));
    auto* main = new QVBoxLayout(m_mainPanel);
    main->setSpacing(4);
    QWidget* p = m_mainPanel;

    auto* popupRow = row(checkBox(p, "chkPopup", QStringLiteral("ポップアップ通知")));
    popupRow->addStretch();
    popupRow->addWidget(button(p, "Command6", QStringLiteral("テスト表示")));
    main->addLayout(popupRow);

    auto* soundRow = row(checkBox(p, "chkPlaySound", QStringLiteral("音声通知")));
    soundRow->addStretch();
    soundRow->addWidget(button(p, "Command5", QStringLiteral("再生")));
    soundRow->addWidget(button(p, "Command4", QStringLiteral("■")));
    main->addLayout(soundRow);
    main->addWidget(label(p, "Label17", QStringLiteral("下にドラッグしてください。")));
    QLineEdit* fileName = textBox(p, "txtFileName");
    fileName->installEventFilter(this);
    main->addWidget(fileName);

    main->addWidget(checkBox(p, "chkAutoBuy",
        QStringLiteral("自動購入・予約・カートに追加を行う(Amazonで購入方法の設定がすんでいる方）")));

    auto* amazon = new QFrame(p);
    amazon->setFrameShape(QFrame::StyledPanel);
    auto* amazonLayout = new QGridLayout(amazon);
    QLabel* label1 = heading(QStringLiteral("Amazonの設定(アカウント情報）"), amazon);
    remember(label1, "Label1");
    amazonLayout->addWidget(label1, 0, 0, 1, 4);
    amazonLayout->addWidget(label(amazon, "Label2", QStringLiteral("メール")), 1, 0);
    amazonLayout->addWidget(textBox(amazon, "Text1"), 1, 1, 1, 3);
    amazonLayout->addWidget(label(amazon, "Label3", QStringLiteral("Password")), 2, 0);
    amazonLayout->addWidget(textBox(amazon, "Text2", true), 2, 1, 1, 3);
    amazonLayout->addWidget(label(amazon, "Label9",
                                QStringLiteral("購入時のブラウザのタイムアップ設定（ご利用の回線速度にあわせてください）")),
        3, 0, 1, 4);
    amazonLayout->addLayout(row(numberBox(textBox(amazon, "Text8")), label(amazon, "Label10", QStringLiteral("秒"))), 4,
        0, 1, 2, Qt::AlignLeft);
    amazonLayout->addWidget(checkBox(amazon, "chkOver18", QStringLiteral("18才以上も扱う(1-Clickではオフでもよい）")), 5,
        0, 1, 4);
    amazonLayout->addWidget(checkBox(amazon, "chkMarket", QStringLiteral("マーケットプースの商品も購入する")), 6, 0, 1, 4);
    amazonLayout->addWidget(
        checkBox(amazon, "chkOisogi", QStringLiteral("お急ぎ便を使う(有料　クレジットカード、代引きのみ対応）")), 7, 0,
        1, 4);
    auto* frame1 = new QGroupBox(QStringLiteral("支払い方法"), amazon);
    remember(frame1, "Frame1");
    auto* payLayout = new QHBoxLayout(frame1);
    payLayout->addWidget(new QRadioButton(QStringLiteral("クレジットカード（登録済み）"), frame1));
    payLayout->addWidget(new QRadioButton(QStringLiteral("代引き"), frame1));
    payLayout->addWidget(new QRadioButton(QStringLiteral("銀行・ＡＴＭ先払い"), frame1));
    const char* optionNames[] = {"optCard", "optDaibiki", "optSaki"};
    for (int i = 0; i < 3; ++i) {
        // The three radio buttons are layout items 0 to 2 only because the stretch is added after
        // this loop; adding anything to payLayout earlier would give the names to the wrong
        // widgets.
        remember(payLayout->itemAt(i)->widget(), optionNames[i]);
    }
    payLayout->addStretch();
    amazonLayout->addWidget(frame1, 8, 0, 1, 4);
    auto* buyButtons = row(button(amazon, "Command3", QStringLiteral("購入プロセスチェック")),
        button(amazon, "Command7", QStringLiteral("Amazonへ")));
    buyButtons->addStretch();
    amazonLayout->addLayout(buyButtons, 9, 0, 1, 4);
    amazonLayout->setColumnStretch(1, 1);
    main->addWidget(amazon);

    auto* mail = new QGridLayout;
    mail->addWidget(checkBox(p, "chkMail", QStringLiteral("メール通知　あて先")), 0, 0, 1, 2);
    mail->addWidget(textBox(p, "Text4"), 0, 2, 1, 2);
    mail->addWidget(label(p, "Label5", QStringLiteral("送り主")), 1, 0);
    mail->addWidget(textBox(p, "Text3"), 1, 1, 1, 3);
    mail->addWidget(label(p, "Label8", QStringLiteral("SMTPサーバー")), 2, 0);
    mail->addWidget(textBox(p, "Text7"), 2, 1, 1, 3);
    auto* mailOptions = row(checkBox(p, "chkText", QStringLiteral("TEXT形式")),
        checkBox(p, "chkMobile", QStringLiteral("モバイル")), checkBox(p, "chkMailExt", QStringLiteral("メールの拡張設定")));
    mailOptions->addStretch();
    mailOptions->addWidget(button(p, "Command2", QStringLiteral("送信チェック")));
    mail->addLayout(mailOptions, 3, 0, 1, 4);
    mail->setColumnStretch(3, 1);
    main->addLayout(mail);

    QLabel* label12 = heading(QStringLiteral("チェックする際の設定"), p);
    remember(label12, "Label12");
    main->addWidget(label12);
    auto* timing = row(numberBox(textBox(p, "txtInterval")), label(p, "Label4", QStringLiteral("秒毎にチェック")),
        numberBox(textBox(p, "txtTimeout")), label(p, "Label11", QStringLiteral("秒でタイムアウト")));
    timing->addStretch();
    main->addLayout(timing);
    main->addWidget(checkBox(p, "chkIE", QStringLiteral("IEによるチェック方式")));
    auto* source = new QComboBox(p);
    remember(source, "cboSource");
    // The item data is what setting writes for ConfigSource; index 1 is the page source, the index
    // Form_Load picks when the stored source is the page one.
    source->addItem(QStringLiteral("LITE（商品情報の問い合わせ）"), CheckSource::Lite);
    source->addItem(QStringLiteral("PAGE（商品ページを読む）"), CheckSource::Page);
    auto* sourceRow = row(label(p, "Label19", QStringLiteral("在庫の調べ方")), source);
    sourceRow->addStretch();
    main->addLayout(sourceRow);
    auto* gapRow = row(numberBox(textBox(p, "txtPageGap")),
        label(p, "Label20", QStringLiteral("秒（PAGEのページ間に足す待ち時間）")));
    gapRow->addStretch();
    main->addLayout(gapRow);
    QLabel* sourceNote = label(p, "Label21",
        QStringLiteral("今のAmazonで使えるのはPAGEです。1商品ごとに1ページを読むので、チェックの間隔は長め（数分以上）にしてください。"));
    sourceNote->setWordWrap(true);
    main->addWidget(sourceNote);
    auto* last = row(checkBox(p, "chkStartUp", QStringLiteral("Windows起動時に自動起動")));
    last->addStretch();
    last->addWidget(button(p, "Command1", QStringLiteral("完了")));
    main->addLayout(last);
    main->addStretch();
    root->addWidget(m_mainPanel, 0, Qt::AlignTop);

    // The extended mail panel, seen only in the wide form.
    m_extPanel = new QFrame(this);
    m_extPanel->setObjectName(QStringLiteral("ExtPanel"));
    static_cast<QFrame*>(m_extPanel)->setFrameShape(QFrame::StyledPanel);
    // The main panel takes NarrowTwips less BorderTwips and this panel the difference between the
    // wide and narrow widths, so showing it adds exactly that width.
    m_extPanel->setFixedWidth(Twips::toPixels(WideTwips - NarrowTwips));
    auto* ext = new QGridLayout(m_extPanel);
    QWidget* e = m_extPanel;
    QLabel* label16 = heading(QStringLiteral("メールの拡張設定"), e);
    remember(label16, "Label16");
    ext->addWidget(label16, 0, 0, 1, 4);
    ext->addWidget(checkBox(e, "Check1", QStringLiteral("ESMTP(SMTP-AUTH)")), 1, 0, 1, 4);
    ext->addWidget(label(e, "Label6", QStringLiteral("ID")), 2, 0);
    ext->addWidget(textBox(e, "Text5"), 2, 1, 1, 3);
    ext->addWidget(label(e, "Label7", QStringLiteral("PASS")), 3, 0);
    ext->addWidget(textBox(e, "Text6", true), 3, 1, 1, 3);
    ext->addWidget(checkBox(e, "chkSMTPSSL", QStringLiteral("SSL有効")), 4, 0, 1, 4);
    auto* popRow = row(checkBox(e, "chkPop", QStringLiteral("Pop Before Smtp")), numberBox(textBox(e, "txtSmtpWait")),
        label(e, "Label18", QStringLiteral("秒後に送信")));
    popRow->addStretch();
    ext->addLayout(popRow, 5, 0, 1, 4);
    ext->addWidget(label(e, "Label13", QStringLiteral("POPサーバー")), 6, 0);
    ext->addWidget(textBox(e, "txtPop"), 6, 1, 1, 3);
    ext->addWidget(label(e, "Label14", QStringLiteral("ID")), 7, 0);
    ext->addWidget(textBox(e, "txtPUID"), 7, 1, 1, 3);
    ext->addWidget(label(e, "Label15", QStringLiteral("PASS")), 8, 0);
    ext->addWidget(textBox(e, "txtPPW", true), 8, 1, 1, 3);
    ext->addWidget(checkBox(e, "chkSSL", QStringLiteral("SSL connection")), 9, 0, 1, 2);
    ext->addWidget(checkBox(e, "chkIMAP4", QStringLiteral("IMAP4 Server")), 9, 2, 1, 2);
    ext->setColumnStretch(1, 1);
    ext->setRowStretch(10, 1);
    root->addWidget(m_extPanel);

    control("Command3")->setToolTip(QStringLiteral("購入直前までテストします。"));
    control("Command2")->setToolTip(QStringLiteral("実際に送信を行います。"));

    // Check boxes react to every change of state, also one made while loading, as their
    // click handlers always have.
    connect(check("chkStartUp"), &QCheckBox::toggled, this, &SettingsDialog::chkStartUp_Click);
    connect(check("chkMailExt"), &QCheckBox::toggled, this, &SettingsDialog::chkMailExt_Click);
    connect(check("chkPop"), &QCheckBox::toggled, this, &SettingsDialog::chkPop_Click);
    connect(check("Check1"), &QCheckBox::toggled, this, &SettingsDialog::Check1_Click);
    connect(check("chkOisogi"), &QCheckBox::toggled, this, &SettingsDialog::chkOisogi_Click);
    const std::pair<const char*, void (SettingsDialog::*)()> buttons[] = {
        {"Command1", &SettingsDialog::Command1_Click},
        {"Command2", &SettingsDialog::Command2_Click},
        {"Command3", &SettingsDialog::Command3_Click},
        {"Command4", &SettingsDialog::Command4_Click},
        {"Command5", &SettingsDialog::Command5_Click},
        {"Command6", &SettingsDialog::Command6_Click},
        {"Command7", &SettingsDialog::Command7_Click},
    };
    for (const auto& [name, handler] : buttons) {
        // clicked carries a checked flag, which these slots take no part of; each button maps to
        // the handler of the same number.
        connect(qobject_cast<QPushButton*>(control(name)), &QPushButton::clicked, this, handler);
    }
}

template <typename Body>
bool SettingsDialog::handle(const QString& procedure, Body&& body)
{
    // Counts handlers that are running, nested ones included, such as setting inside
    // Command1_Click; only the last to finish after a close request schedules deletion, and
    // m_going keeps that to once.
    ++m_handlersRunning;
    const bool ran = guarded(m_services.report, procedure, std::forward<Body>(body));
    if (--m_handlersRunning == 0 && m_closeWanted && !m_going) {
        m_going = true;
        deleteLater();
    }
    // Gives guarded's result, so a caller can tell a body that ran through from one that did not.
    return ran;
}

void SettingsDialog::holdPause()
{
    // The flag pairs pause and resume: repeated holdPause calls from Form_Load and showEvent pause
    // once, and releasePause resumes only what it paused.
    if (!m_pausing) {
        m_pausing = true;
        m_services.window.pauseChecks();
    }
}

void SettingsDialog::releasePause()
{
    if (m_pausing) {
        m_pausing = false;
        m_services.window.resumeChecks();
    }
}

void SettingsDialog::setWidthTwips(int twips)
{
    m_widthTwips = twips;
    // Only the width decides the extended panel; chkMailExt is not touched, so refuse can widen
    // the form while that box stays off.
    m_extPanel->setVisible(twips > NarrowTwips);
}

void SettingsDialog::Form_Load()
{
    handle(QStringLiteral("Form_Load"), [&] {
        // The checks stay paused from here until closeEvent releases them, however long the window
        // is open.
        holdPause();
        setWindowIcon(m_services.window.windowWidget()->windowIcon());
        setWindowTitle(QStringLiteral("各種設定"));

        Settings& ini = m_services.settings;
        auto note = [&](const SettingKey& key, const QString& what) {
            if (Log* log = m_services.report.log()) {
                log->write(QStringLiteral("settings"), key.sectionName() + QLatin1Char('/') + key.keyName() + what);
            }
        };
        auto readCheck = [&](QCheckBox* box, const SettingKey& key, const QString& fallback) {
            const QString value = ini.sGet_ini(key, fallback);
            bool on = false;
            try {
                // Only a value converting to exactly 1 counts as on, so "2" or "-1" shows off.
                on = Vb::toInt16(value) == 1;
            } catch (const RuntimeError&) {
                // A hand-edited value that is no number shows as off rather than ending the load
                // half-way, which would leave the rest of the controls empty for the next save.
                note(key, QStringLiteral(" = \"") + value + QStringLiteral("\" is no number; shown as off"));
            }
            box->setChecked(on);
        };

        for (const Binding& b : LoadOrder) {
            // The dialog's own default wins over the key table's, e.g. chkPopup shows on and
            // chkIMAP4 off for a file that lacks their keys.
            const QString fallback = b.dialogDefault ? QString::fromLatin1(b.dialogDefault) : b.key.defaultText();
            if (QCheckBox* box = check(b.control)) {
                readCheck(box, b.key, fallback);
            } else if (QLineEdit* box = text(b.control)) {
                const QString value = ini.sGet_ini(b.key, fallback);
                // Plain text goes in as stored; a password box gets the unscrambled text, which
                // DecryptText leaves empty for a malformed stored form.
                if (!isPassword(box)) {
                    box->setText(value);
                    continue;
                }
                box->setText(DecryptText(value));
                if (box->text().isEmpty() && !value.isEmpty()) {
                    note(b.key, QStringLiteral(" is no stored password; shown empty")); // never the value itself
                }
            }
        }

        // toggled fires only on a change, so a box that was loaded in its initial state never ran
        // its handler; these calls apply the width and the enabled groups for whatever was loaded.
        setWidthTwips(check("chkMailExt")->isChecked() ? WideTwips : NarrowTwips);

        // Read after the loop with "1" as default; the box starts unchecked, so loading it on
        // emits toggled and chkStartUp_Click writes the run entry each time the dialog loads,
        // while a stored "0" leaves the registry as it is.
        readCheck(check("chkStartUp"), Keys::ConfigStartup, QStringLiteral("1"));

        enablePopGroup(check("chkPop")->isChecked());
        enableSmtpAuthGroup(check("Check1")->isChecked());

        // Any other stored text, "CARD" or empty included, selects the card.
        const QString how = ini.sGet_ini(Keys::PayHow);
        if (how == QLatin1String("DAIBIKI")) {
            option("optDaibiki")->setChecked(true);
        } else if (how == QLatin1String("SAKIBARAI")) {
            option("optSaki")->setChecked(true);
        } else {
            option("optCard")->setChecked(true);
        }

        // Read after the payment option, so with "SAKIBARAI" stored and express delivery on,
        // turning the box on here runs chkOisogi_Click and asks the card question during the load.
        readCheck(check("chkOisogi"), Keys::OisogiBin, Keys::OisogiBin.defaultText());

        // Anything but the page source is the lite query, as the check pass reads it.
        choice("cboSource")->setCurrentIndex(CheckSource::isPage(ini.sGet_ini(Keys::ConfigSource)) ? 1 : 0);
        text("txtPageGap")->setText(ini.sGet_ini(Keys::ConfigPageGap));
    });
}

void SettingsDialog::enablePopGroup(bool on)
{
    for (const char* name : {"txtPop", "txtPUID", "txtPPW", "Label14", "Label15", "Label13", "chkSSL", "chkIMAP4"}) {
        control(name)->setEnabled(on);
    }
}

void SettingsDialog::enableSmtpAuthGroup(bool on)
{
    for (const char* name : {"Text5", "Text6", "Label6", "Label7"}) {
        control(name)->setEnabled(on);
    }
}

bool SettingsDialog::refuse(QLineEdit* box, const QString& message, bool withIcon)
{
    // The exclamation icon is optional: number refusals show none, address and read-back refusals
    // show it.
    m_services.dialogs.messageBox(
        {message, {}, MsgButtons::Ok, withIcon ? MsgIcon::Exclamation : MsgIcon::None, std::nullopt});
    // The box named may sit in the extended panel of the narrow form: show it.
    if (!box->isVisibleTo(this)) {
        setWidthTwips(WideTwips);
    }
    box->setFocus();
    box->selectAll();
    // Always false, so each check can end with return refuse(...).
    return false;
}

bool SettingsDialog::numbersFit()
{
    // Each is read back at start-up (or before a send) with the conversion it is tried with here;
    // one that fails there stops the program before the watch list is loaded.
    auto converts = [](auto convert, const QString& text) {
        try {
            // An empty optional means the conversion threw RuntimeError. The checks run in this
            // order and only the first failing box is reported and focused.
            return std::optional<qint64>(convert(text));
        } catch (const RuntimeError&) {
            return std::optional<qint64>();
        }
    };
    const auto toInt16 = [](const QString& t) { return Vb::toInt16(t); };
    const auto toInt32 = [](const QString& t) { return Vb::toInt32(t); };

    if (!converts(toInt16, text("txtInterval")->text())) {
        return refuse(text("txtInterval"), QStringLiteral("間隔は整数で入力してください"), false);
    }
    if (!converts(toInt16, text("txtTimeout")->text())) {
        return refuse(text("txtTimeout"), QStringLiteral("タイムアウトは数字で入力してください"), false);
    }
    const auto timeup = converts(toInt16, text("Text8")->text());
    // 16383 doubles to 32766, still within 16 bits, while 16384 would double to 32768; zero and
    // negatives are refused too.
    if (!timeup || *timeup < 1 || *timeup > MaxBrowserTimeup) {
        return refuse(text("Text8"),
            QStringLiteral("購入時のブラウザのタイムアップは1から%1までの秒数で入力してください").arg(MaxBrowserTimeup),
            false);
    }
    // The send wait is only required to fit 32 bits, not 16.
    if (!converts(toInt32, text("txtSmtpWait")->text())) {
        return refuse(text("txtSmtpWait"), QStringLiteral("送信までの待ち時間は整数（秒）で入力してください"), false);
    }
    if (const auto gap = converts(toInt16, text("txtPageGap")->text());
        !gap || !CheckSource::validPageGap(static_cast<std::int16_t>(*gap))) {
        return refuse(text("txtPageGap"), QStringLiteral("ページ間の待ち時間は0以上の整数（秒）で入力してください"), false);
    }
    return true;
}

bool SettingsDialog::addressesFit(QLineEdit* box)
{
    // The recipient box may list several addresses; the sender box holds one.
    QStringList addresses;
    if (box == text("Text4")) {
        addresses = splitRecipients(box->text());
    } else if (box == text("Text3")) {
        addresses << box->text();
    }
    for (const QString& address : std::as_const(addresses)) {
        // Blank entries pass; a non-empty text from envelopeProblem marks the address, and the
        // refusal names the box rather than the address.
        if (!Vb::trim(address).isEmpty() && !envelopeProblem(address).isEmpty()) {
            return refuse(box,
                QStringLiteral("「%1」のアドレスはメールの送信に使えません。\r\n改行は使えず、< と > は「名前 <アドレス>」の形でだけ使えます。")
                    .arg(fieldName(box->objectName())),
                true);
        }
    }
    return true;
}

bool SettingsDialog::valuesReadBack(QLineEdit* box, const QString& stored)
{
    // A password must also survive its scrambling, which keeps only code page 932 characters.
    if (Settings::readsBackAsWritten(stored) && (!isPassword(box) || DecryptText(stored) == box->text())) {
        return true;
    }
    const QString name = fieldName(box->objectName());
    QString lost;
    for (const QChar c : box->text()) {
        // A character counts as lost when a trip through code page 932 does not give it back; each
        // is listed once, in the order typed.
        if (Cp932::decode(Cp932::encode(QString(c))) != QString(c) && !lost.contains(c)) {
            lost += c;
        }
    }
    QString message;
    if (!lost.isEmpty()) {
        message = QStringLiteral("「%1」には設定ファイルに保存できない文字が含まれています：%2\r\nこの文字を使わずに入力してください。")
                      .arg(name, lost);
    } else if (const qsizetype bytes = Cp932::encode(stored).size(); bytes > 127) {
        message = isPassword(box)
            ? QStringLiteral("「%1」が長すぎて保存できません。\r\nパスワードは数字の列に変えて保存され、その長さは127バイトまでです（いまは%2バイトです）。")
                  .arg(name)
                  .arg(bytes)
            : QStringLiteral("「%1」が長すぎて保存できません。\r\n設定ファイルに保存できるのは127バイト（全角なら63文字）までです（いまは%2バイトです）。")
                  .arg(name)
                  .arg(bytes);
    } else {
        // With no lost character and no excess length, the rest is blamed on the shape of the
        // value.
        message = QStringLiteral("「%1」は入力したとおりに保存できません。\r\n前後の空白、値全体を囲む引用符、改行は使えません。").arg(name);
    }
    return refuse(box, message, true);
}

bool SettingsDialog::setting()
{
    bool saved = false;
    handle(QStringLiteral("setting"), [&] {
        // Numbers are checked before any value is collected, so a bad number ends the save without
        // the per-box checks.
        if (!numbersFit()) {
            return;
        }

        std::vector<SettingValue> values;
        values.reserve(std::size(SaveOrder) + 2);
        for (const Binding& b : SaveOrder) {
            if (const QCheckBox* box = check(b.control)) {
                values.push_back({b.key, checkState(box)});
                continue;
            }
            QLineEdit* box = text(b.control);
            // Each text box is checked in SaveOrder order and the first refusal ends the save
            // before writeAll, so nothing is written when any box is refused; addressesFit passes
            // every box but Text4 and Text3.
            if (!addressesFit(box)) {
                return;
            }
            const QString stored = isPassword(box) ? EncryptText(box->text()) : box->text();
            if (!valuesReadBack(box, stored)) {
                return;
            }
            values.push_back({b.key, stored});
        }
        // If none of the three is checked, which Form_Load never leaves, no payment value is
        // written.
        if (option("optCard")->isChecked()) {
            values.push_back({Keys::PayHow, QStringLiteral("CARD")});
        } else if (option("optDaibiki")->isChecked()) {
            values.push_back({Keys::PayHow, QStringLiteral("DAIBIKI")});
        } else if (option("optSaki")->isChecked()) {
            values.push_back({Keys::PayHow, QStringLiteral("SAKIBARAI")});
        }
        values.push_back({Keys::OisogiBin, checkState(check("chkOisogi"))});
        // The source and its gap are written only when they change, so the file of someone who
        // never chose a source stays as it was.
        QLineEdit* gap = text("txtPageGap");
        // The gap is checked here because it is not in SaveOrder, and is written unscrambled as
        // typed.
        if (!valuesReadBack(gap, gap->text())) {
            return;
        }
        const std::pair<SettingKey, QString> chosen[] = {
            {Keys::ConfigSource, choice("cboSource")->currentData().toString()},
            {Keys::ConfigPageGap, gap->text()},
        };
        for (const auto& [key, value] : chosen) {
            // Compared with the value now in the file: an unchanged source or gap adds nothing to
            // the write.
            if (m_services.settings.sGet_ini(key) != value) {
                values.push_back({key, value});
            }
        }

        QString error;
        // One writeAll for every value; on failure the controls keep their text so the user can
        // correct the path or retry.
        if (!m_services.settings.writeAll(values, &error)) {
            m_services.dialogs.messageBox({QStringLiteral("設定を保存できませんでした。入力した内容はそのまま残っています。\r\n")
                    + m_services.settings.writePath() + QStringLiteral("\r\n") + error,
                {}, MsgButtons::Ok, MsgIcon::Exclamation, std::nullopt});
            return;
        }
        // saved is true only once the file is written; AppState changes only after that.
        saved = true;

        AppState& state = m_services.state;
        state.Over18Flag = check("chkOver18")->isChecked() ? 1 : 0;
        // The browser time-up is read back from the file just written, with "120" as fallback; the
        // other two come from boxes numbersFit has already accepted.
        state.BrowserTimeupSec = Vb::toInt16(m_services.settings.sGet_ini(Keys::BrowserTimeup, QStringLiteral("120")));
        state.CheckTimeupSec = Vb::toInt16(text("txtTimeout")->text());
        state.IntervalSec = Vb::toInt16(text("txtInterval")->text());
    });
    return saved;
}

void SettingsDialog::chkStartUp_Click()
{
    handle(QStringLiteral("chkStartUp_Click"), [&] {
        const QString runKey = QLatin1String(Reg::RunSubKey);
        // Off removes the run entry, and Ls_RegDelValue shows its own notice; on writes
        // StartupEntry::data as a string value, not a number.
        if (!check("chkStartUp")->isChecked()) {
            m_services.registry.Ls_RegDelValue(Reg::HKEY_CURRENT_USER, runKey, StartupEntry::valueName());
        } else {
            m_services.registry.LsRegSetVal(Reg::HKEY_CURRENT_USER, runKey, StartupEntry::valueName(),
                StartupEntry::data(m_services.paths), false);
        }
    });
}

void SettingsDialog::chkMailExt_Click()
{
    // Width follows the box at every change, the changes made while loading included.
    handle(QStringLiteral("chkMailExt_Click"),
        [&] { setWidthTwips(check("chkMailExt")->isChecked() ? WideTwips : NarrowTwips); });
}

void SettingsDialog::chkPop_Click()
{
    handle(QStringLiteral("chkPop_Click"), [&] { enablePopGroup(check("chkPop")->isChecked()); });
}

void SettingsDialog::Check1_Click()
{
    handle(QStringLiteral("Check1_Click"),
        [&] { enableSmtpAuthGroup(check("Check1")->isChecked()); });
}

void SettingsDialog::chkOisogi_Click()
{
    handle(QStringLiteral("chkOisogi_Click"), [&] {
        // Acts only when the box has been turned on while bank prepayment is selected; any other
        // change does nothing.
        if (!check("chkOisogi")->isChecked() || !option("optSaki")->isChecked()) {
            return;
        }
        // Express delivery cannot be paid in advance by bank transfer.
        const MsgResult answer = m_services.dialogs.messageBox({QStringLiteral("カード払いにしますか？"),
            QStringLiteral("支払い方法"), MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes});
        // Yes, which is also the default button, picks optCard; No picks optDaibiki.
        option(answer == MsgResult::Yes ? "optCard" : "optDaibiki")->setChecked(true);
    });
}

void SettingsDialog::txtFileName_OLEDragDrop(const QMimeData& data)
{
    handle(QStringLiteral("txtFileName_OLEDragDrop"), [&] {
        // The first local-file URL is taken and the rest are ignored; a drop with none leaves the
        // box unchanged.
        for (const QUrl& url : data.urls()) {
            if (url.isLocalFile()) {
                text("txtFileName")->setText(url.toLocalFile());
                return;
            }
        }
    });
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == control("txtFileName")) {
        const auto holdsFile = [](const QMimeData* data) {
            // A missing mime payload counts as no files.
            const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
            return std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
        };
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (holdsFile(drag->mimeData())) {
                // Accepting both enter and move is what lets the drop arrive; returning true keeps
                // the line edit's own drag handling out.
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (holdsFile(drop->mimeData())) {
                txtFileName_OLEDragDrop(*drop->mimeData());
                drop->acceptProposedAction();
                return true;
            }
        }
    }
    // Events for other objects, and drags with no local file, go on as usual, so the line edit
    // still receives them.
    return QWidget::eventFilter(watched, event);
}

void SettingsDialog::Command1_Click()
{
    handle(QStringLiteral("Command1_Click"), [&] {
        if (!setting()) {
            return;
        }
        // The next pass comes a full interval from now.
        m_services.state.ElapsedSec = 0;
        // This runs inside the handler, so m_handlersRunning is at least 1: closeEvent only hides
        // the window and sets m_closeWanted, and handle deletes the dialog once this handler
        // returns.
        close();
    });
}

void SettingsDialog::Command2_Click()
{
    handle(QStringLiteral("Command2_Click"), [&] {
        // Saves first; without a mail port the click only saves.
        if (!setting() || !m_services.ports.mail) {
            return;
        }
        const QString answer = m_services.ports.mail->MailSend(QStringLiteral("テスト"));
        // Whatever text MailSend returns is shown as is, with no icon.
        m_services.dialogs.messageBox({answer, {}, MsgButtons::Ok, MsgIcon::None, std::nullopt});
    });
}

void SettingsDialog::Command3_Click()
{
    handle(QStringLiteral("Command3_Click"), [&] {
        if (!setting()) {
            return;
        }
        // The main window is shown before the test order starts, with empty arguments for
        // TryBUying.
        m_services.window.showMainWindow();
        if (m_services.ports.purchase) {
            m_services.ports.purchase->TryBUying(QString(), QString());
        }
    });
}

void SettingsDialog::Command4_Click()
{
    handle(QStringLiteral("Command4_Click"), [&] {
        if (m_services.ports.sound) {
            // Without a sound port both sound buttons do nothing.
            m_services.ports.sound->StopSound(text("txtFileName")->text());
        }
    });
}

void SettingsDialog::Command5_Click()
{
    handle(QStringLiteral("Command5_Click"), [&] {
        if (m_services.ports.sound) {
            m_services.ports.sound->PlaySound(text("txtFileName")->text());
        }
    });
}

void SettingsDialog::Command6_Click()
{
    handle(QStringLiteral("Command6_Click"), [&] {
        // bounded gives 0 to 2, one index per face.
        const auto pick = QRandomGenerator::global()->bounded(static_cast<quint32>(std::size(TestFaces)));
        m_services.window.ShowBalloonTip(TestFaces[pick], QStringLiteral("Tolvaren"), Notify::NIIF_INFO, 30000);
    });
}

void SettingsDialog::Command7_Click()
{
    handle(QStringLiteral("Command7_Click"), [&] {
        if (m_services.ports.windows) {
            m_services.ports.windows->GotoAmazon();
        }
    });
}

void SettingsDialog::closeEvent(QCloseEvent* event)
{
    // Every close request releases the pause, also one that only hides the window until a handler
    // ends.
    guarded(m_services.report, QStringLiteral("Form_QueryUnload"), [&] { releasePause(); });
    if (m_handlersRunning > 0) {
        // A handler below lets events run (a settings read, the test mail, the test order) and
        // goes on with this dialog afterwards: the dialog leaves the screen now and is deleted
        // when that handler has ended.
        m_closeWanted = true;
        hide();
        event->ignore();
        return;
    }
    // Accepted with no handler running, so WA_DeleteOnClose deletes the dialog.
    event->accept();
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    // Asked for again while a closed dialog waited for its handler: it stays, with its pause.
    if (m_closeWanted && !m_going) {
        // Clearing the request keeps handle from deleting the dialog when the waiting handler
        // ends, and the checks are paused again.
        m_closeWanted = false;
        guarded(m_services.report, QStringLiteral("Form_Load"), [&] { holdPause(); });
    }
    QWidget::showEvent(event);
}

void SettingsDialog::setVisible(bool visible)
{
    // Once deletion is scheduled, a show request is dropped and the dialog stays hidden until
    // deleteLater runs.
    if (visible && m_going) {
        return;
    }
    QWidget::setVisible(visible);
}
