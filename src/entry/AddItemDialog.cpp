/*
 * Adds a product to the watch list, either by reading a store page or from a title and ASIN typed
 * by hand. The store page can be a typed address, an ASIN turned into an address, or a page picked
 * from the open browser windows. Building the dialog pauses the main window's checks, and closing
 * or destroying it resumes them once. Command1_Click runs a read through m_reader that lets events
 * run; m_reading, BrowserInUse and a QPointer keep that read apart from other clicks, from closing
 * and from deletion. addItem checks the fields with refused, asks about a duplicate name, picks
 * the mode from the check boxes, appends and saves through the main window, then closes.
 */
#include "entry/AddItemDialog.h"

#include "core/AppState.h"
#include "core/ErrorReport.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "core/VbConvert.h"
#include "core/WatchListModel.h"
#include "platform/BrowserWindows.h"
#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <utility>

namespace {

// Used twice: Combo1_DropDown lists only windows whose title contains it, and cleanTitle removes
// it from the title wherever it appears, not only at the start.
const QString StorePrefix = QStringLiteral("Amazon.co.jp：");
const QString AutoAdd = QStringLiteral("オート追加");
const QString Connecting = QStringLiteral("接続中");
const QString AutoNotice = QStringLiteral("通知設定で、設定をすませ、自動購入にチェックしてください");
const QString NotNumeric = QStringLiteral("数値を入力してください");
const QString BelowOne = QStringLiteral("1以上の数を入力してください");

// The combo box of open store pages; it is filled as its list drops down.
class DropDownCombo final : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // Runs before the list is shown, so the entries are the windows open at that moment; if it is
    // empty, the list opens with whatever it already holds.
    std::function<void()> onDropDown;

    void showPopup() override
    {
        if (onDropDown) {
            onDropDown();
        }
        QComboBox::showPopup();
    }
};

QLabel* label(const QString& text, const char* name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QLineEdit* textBox(const QString& text, const char* name, QWidget* parent)
{
    auto* t = new QLineEdit(text, parent);
    t->setObjectName(QLatin1String(name));
    return t;
}

QPushButton* button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // In a QDialog an auto-default button becomes the default while it has focus; turning it off
    // keeps Enter on Command1, the one default button set in buildControls.
    b->setAutoDefault(false);
    return b;
}

QCheckBox* checkBox(const QString& caption, const char* name, QWidget* parent)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// A message with an OK button, under the program's title.
MessageBoxRequest okBox(const QString& text, MsgIcon icon = MsgIcon::None)
{
    return {text, QString(), MsgButtons::Ok, icon, std::nullopt};
}

// Whitespace counts as nothing here, so a title of only blanks is refused as empty.
bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

namespace Entry {

// A substring test anywhere in the text, in any case; Command1_Click treats every text that fails
// it as an ASIN.
bool isPageAddress(const QString& text)
{
    return text.contains(QLatin1String("http:"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("https:"), Qt::CaseInsensitive);
}

// The host comes from the HostStore setting; host H and ASIN X give "H/exec/obidos/ASIN/X/".
QString productAddress(const QString& storeHost, const QString& asin)
{
    return storeHost + QStringLiteral("/exec/obidos/ASIN/") + asin + QLatin1Char('/');
}

// CR LF pairs are replaced before lone CR and LF so a pair becomes one space, not two; "A\r\nB "
// gives "A B".
QString cleanTitle(const QString& title)
{
    QString name = title;
    name.remove(StorePrefix);
    // The list file holds one field a line.
    name.replace(QLatin1String("\r\n"), QLatin1String(" "));
    name.replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return name.trimmed();
}

} // namespace Entry

// Form_Load runs last so the pause and the icon are set once the controls exist; WA_DeleteOnClose
// makes an accepted close delete the dialog, which is why Command1_Click holds a QPointer.
AddItemDialog::AddItemDialog(Form3Services services)
    : m_services(services)
    , m_reader(services.fetch, services.settings, services.clock, services.report)
{
    setObjectName(QStringLiteral("AddItemDialog"));
    setWindowTitle(QStringLiteral("アイテムの追加　"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    Form_Load();
}

AddItemDialog::~AddItemDialog()
{
    // releasePause does nothing once m_paused is false, so a close followed by destruction resumes
    // the checks only once.
    releasePause();
}

void AddItemDialog::buildControls()
{
    m_Label1 = label(QStringLiteral("URL もしく　ASIN"), "Label1", this);
    m_Text1 = textBox(QString(), "Text1", this);
    m_Text1->setMinimumWidth(320);
    m_Command1 = button(AutoAdd, "Command1", this);
    m_Command1->setDefault(true);

    auto* combo = new DropDownCombo(this);
    combo->setObjectName(QStringLiteral("Combo1"));
    combo->setEditable(false);
    // With index -1 the placeholder shows until a page is picked; the list itself stays empty
    // until the first drop-down.
    combo->setPlaceholderText(QStringLiteral("現在開いているIE（互換）ブラウザから取り込む"));
    combo->setCurrentIndex(-1);
    combo->onDropDown = [this] { Combo1_DropDown(); };
    m_Combo1 = combo;
    m_Label6 = label(QStringLiteral("文字化けする場合はIEでAmazonのみ開いてください"), "Label6", this);

    m_Label2 = label(QStringLiteral("購入数（通常自動購入の際有効）"), "Label2", this);
    m_Text2 = textBox(QStringLiteral("１"), "Text2", this);
    m_Text2->setMaximumWidth(80);
    m_chkAutoBuy = checkBox(QStringLiteral("通常自動購入"), "chkAutoBuy", this);
    m_chkCart = checkBox(QStringLiteral("カートに入れるだけ"), "chkCart", this);
    m_Check1 = checkBox(QStringLiteral("1-Click注問を行う"), "Check1", this);
    m_Label7 = label(QStringLiteral("３つともチェックしない場合、各種設定で設定した通知になります。　"
                                    "チェックをいれた場合自動購入設定が必要です。"),
        "Label7", this);
    m_Label7->setWordWrap(true);

    m_Label5 = label(QStringLiteral("追加がうまくいかない場合は下に直接入力してから追加してください"), "Label5", this);
    m_Label3 = label(QStringLiteral("登録するタイトル"), "Label3", this);
    m_txtTitleHand = textBox(QString(), "txtTitleHand", this);
    m_Label4 = label(QStringLiteral("登録するASIN"), "Label4", this);
    m_txtAsinHand = textBox(QString(), "txtAsinHand", this);
    m_Command2 = button(QStringLiteral("手動追加"), "Command2", this);
    m_Command3 = button(QStringLiteral("Amazonへ"), "Command3", this);

    auto* layout = new QVBoxLayout(this);
    auto* page = new QGridLayout;
    page->addWidget(m_Label1, 0, 0, 1, 2);
    page->addWidget(m_Text1, 1, 0);
    page->addWidget(m_Command1, 1, 1);
    page->addWidget(m_Combo1, 2, 0);
    page->addWidget(m_Label6, 3, 0, 1, 2);
    layout->addLayout(page);

    auto* quantity = new QHBoxLayout;
    quantity->addWidget(m_Label2);
    quantity->addWidget(m_Text2);
    quantity->addStretch();
    layout->addLayout(quantity);
    auto* modes = new QHBoxLayout;
    modes->addWidget(m_chkAutoBuy);
    modes->addWidget(m_chkCart);
    modes->addWidget(m_Check1);
    modes->addStretch();
    layout->addLayout(modes);
    layout->addWidget(m_Label7);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    layout->addWidget(m_Label5);
    auto* hand = new QGridLayout;
    hand->addWidget(m_Label3, 0, 0);
    hand->addWidget(m_txtTitleHand, 0, 1);
    hand->addWidget(m_Label4, 1, 0);
    hand->addWidget(m_txtAsinHand, 1, 1);
    hand->addWidget(m_Command2, 1, 2);
    layout->addLayout(hand);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_Command3);
    layout->addLayout(bottom);

    connect(m_Check1, &QCheckBox::clicked, this, &AddItemDialog::Check1_Click);
    connect(m_chkAutoBuy, &QCheckBox::clicked, this, &AddItemDialog::chkAutoBuy_Click);
    connect(m_chkCart, &QCheckBox::clicked, this, &AddItemDialog::chkCart_Click);
    // activated fires only on a user's choice, not when Combo1_DropDown clears and refills the
    // list.
    connect(m_Combo1, &QComboBox::activated, this, &AddItemDialog::Combo1_Click);
    connect(m_Command1, &QPushButton::clicked, this, &AddItemDialog::Command1_Click);
    connect(m_Command2, &QPushButton::clicked, this, &AddItemDialog::Command2_Click);
    connect(m_Command3, &QPushButton::clicked, this, &AddItemDialog::Command3_Click);
    connect(m_Text1, &QLineEdit::textChanged, this, &AddItemDialog::Text1_Change);
}

void AddItemDialog::Form_Load()
{
    guarded(m_services.report, QStringLiteral("Form_Load"), [&] {
        // m_paused pairs this pauseChecks with exactly one resumeChecks in releasePause.
        if (!m_paused) {
            m_paused = true;
            m_services.window.pauseChecks();
        }
        setWindowIcon(m_services.window.windowWidget()->windowIcon());
    });
}

void AddItemDialog::releasePause()
{
    if (m_paused) {
        m_paused = false;
        m_services.window.resumeChecks();
    }
}

void AddItemDialog::showWithAddress(const QString& address)
{
    // Opened again while a read it was closed under is still running: it stays open this time.
    m_closeRequested = false;
    show();
    raise();
    activateWindow();
    // An empty address leaves whatever the text box already holds.
    if (!address.isEmpty()) {
        m_Text1->setText(address);
    }
}

int AddItemDialog::configAuto()
{
    // The setting as a 16-bit number; when it is zero, the mode check boxes show AutoNotice.
    return Vb::toInt16(m_services.settings.sGet_ini(Keys::ConfigAuto));
}

void AddItemDialog::Check1_Click()
{
    guarded(m_services.report, QStringLiteral("Check1_Click"), [&] {
        Dialogs& dialogs = m_services.dialogs;
        // Unticking only enables the other controls again; the quantity stays at the "1" set when
        // this box was ticked.
        if (!m_Check1->isChecked()) {
            m_Text2->setEnabled(true);
            m_chkAutoBuy->setEnabled(true);
            m_chkCart->setEnabled(true);
            return;
        }
        dialogs.messageBox(okBox(QStringLiteral("あらかじめAmazonで1-Click注文を可能にしてください")));
        if (configAuto() == 0) {
            dialogs.messageBox(okBox(AutoNotice));
        }
        // The default answer is No, so dismissing the question leaves the box unticked.
        const MsgResult answer = dialogs.messageBox({QStringLiteral("失敗する可能性があります、よろしいですか？"),
            QStringLiteral("注意"), MsgButtons::YesNo, MsgIcon::Information, MsgResult::No});
        if (answer != MsgResult::Yes) {
            m_Check1->setChecked(false);
            return;
        }
        // A 1-Click order is forced to quantity 1, and the other two modes are cleared and
        // disabled so only one mode can be on.
        m_Text2->setText(QStringLiteral("1"));
        m_Text2->setEnabled(false);
        m_chkCart->setChecked(false);
        m_chkAutoBuy->setChecked(false);
        m_chkCart->setEnabled(false);
        m_chkAutoBuy->setEnabled(false);
    });
}

void AddItemDialog::chkAutoBuy_Click()
{
    guarded(m_services.report, QStringLiteral("chkAutoBuy_Click"), [&] {
        if (!m_chkAutoBuy->isChecked()) {
            m_Check1->setEnabled(true);
            m_chkCart->setEnabled(true);
            return;
        }
        // The other two modes are cleared and disabled; unlike 1-Click, the quantity stays
        // editable.
        m_Check1->setChecked(false);
        m_chkCart->setChecked(false);
        m_chkCart->setEnabled(false);
        m_Check1->setEnabled(false);
        if (configAuto() == 0) {
            m_services.dialogs.messageBox(okBox(AutoNotice));
        }
    });
}

void AddItemDialog::chkCart_Click()
{
    guarded(m_services.report, QStringLiteral("chkCart_Click"), [&] {
        if (!m_chkCart->isChecked()) {
            m_Check1->setEnabled(true);
            m_chkAutoBuy->setEnabled(true);
            return;
        }
        // Only Check1 needs unticking: chkAutoBuy cannot be ticked here, because ticking it
        // disables this box.
        m_Check1->setChecked(false);
        m_Check1->setEnabled(false);
        m_chkAutoBuy->setEnabled(false);
    });
}

void AddItemDialog::Combo1_DropDown()
{
    guarded(m_services.report, QStringLiteral("Combo1_DropDown"), [&] {
        // Rebuilt from scratch on every drop-down; the URL test is on the lower-cased address, so
        // any case of "http" passes.
        m_Combo1->clear();
        for (const BrowserWindow* window : m_services.browserWindows.windows()) {
            if (window->LocationURL().toLower().startsWith(QLatin1String("http"))
                && window->LocationName().contains(StorePrefix)) {
                m_Combo1->addItem(window->LocationName());
            }
        }
    });
}

void AddItemDialog::Combo1_Click()
{
    guarded(m_services.report, QStringLiteral("Combo1_Click"), [&] {
        const QString chosen = m_Combo1->currentText();
        // Matched by title alone: if several windows share it, the last one listed wins, and if
        // none matches, the page picked earlier stays.
        for (const BrowserWindow* window : m_services.browserWindows.windows()) {
            if (window->LocationURL().startsWith(QLatin1String("http"), Qt::CaseInsensitive)
                && window->LocationName() == chosen) {
                m_LocationName = window->LocationName();
                m_LocationURL = window->LocationURL();
            }
        }
    });
}

void AddItemDialog::Text1_Change()
{
    // The combo box is a choice only while the text box is empty, matching Command1_Click, which
    // reads the picked page only when nothing is typed.
    guarded(m_services.report, QStringLiteral("Text1_Change"),
        [&] { m_Combo1->setEnabled(m_Text1->text().isEmpty()); });
}

void AddItemDialog::Command3_Click()
{
    guarded(m_services.report, QStringLiteral("Command3_Click"), [&] {
        if (m_services.ports.windows != nullptr) {
            m_services.ports.windows->GotoAmazon();
        }
    });
}

// Undoes the busy state set before the read: the caption, both add buttons and m_reading.
void AddItemDialog::endRead()
{
    m_reading = false;
    m_Command1->setText(AutoAdd);
    m_Command1->setEnabled(true);
    m_Command2->setEnabled(true);
}

void AddItemDialog::Command1_Click()
{
    // The read lets events run, so a second click can arrive while the first is still reading; it
    // is dropped here.
    if (m_reading) {
        return;
    }
    Dialogs& dialogs = m_services.dialogs;
    AppState& state = m_services.state;
    // The read lets events run; nothing may touch this dialog if they took it away.
    QPointer<AddItemDialog> self(this);
    const bool failed = !guarded(m_services.report, QStringLiteral("Command1_Click"), [&] {
        if (state.BrowserInUse) {
            dialogs.messageBox(okBox(
                QStringLiteral("購入などの処理がブラウザを使用中です。終わってからもう一度お試しください。"), MsgIcon::Exclamation));
            return;
        }
        const QString typed = m_Text1->text();
        QString address;
        QString asin;
        // Empty text means the page picked in the combo box, which is empty if none has been
        // picked.
        if (typed.isEmpty()) {
            address = m_LocationURL;
        } else if (Entry::isPageAddress(typed)) {
            address = typed;
        } else {
            asin = typed.trimmed();
            address = Entry::productAddress(m_services.settings.sGet_ini(Keys::HostStore), asin);
        }

        m_Command1->setEnabled(false);
        m_Command1->setText(Connecting);
        m_Command2->setEnabled(false);
        m_reading = true;
        m_readCalledOff = false;
        // Set for the read's whole length so that another click, here or elsewhere, sees the
        // browser busy and stops at the check above.
        state.BrowserInUse = true;
        QString title;
        m_reader.GetWebPageSafe(address.trimmed(), title, asin);
        state.BrowserInUse = false;
        // The dialog may have been deleted while events ran; nothing of it may be touched after
        // that.
        if (!self) {
            return;
        }
        endRead();
        if (m_closeRequested) {
            // The user closed the dialog while the page was read: nothing is added.
            close();
            return;
        }
        // Set by Form_QueryUnload when a close cancelled the read, so the half-read page adds
        // nothing.
        if (m_readCalledOff) {
            return;
        }

        // Fewer than four characters is taken as no ASIN found, and the user is pointed to the
        // manual fields.
        if (asin.size() < 4) {
            dialogs.messageBox(okBox(QStringLiteral("ASINが取得できませんでした。")));
            dialogs.messageBox(okBox(QStringLiteral("ASINを直接指定してみてください")));
            return;
        }
        addItem(Entry::cleanTitle(title), asin);
    });
    // m_reading is still true only if an error was thrown between the start of the read and
    // endRead, so this runs only for that case.
    if (failed && self && m_reading) {
        // An error left the read half done: the buttons and the browser are free again.
        state.BrowserInUse = false;
        endRead();
    }
}

void AddItemDialog::Command2_Click()
{
    guarded(m_services.report, QStringLiteral("Command2_Click"), [&] {
        if (m_reading) {
            return;
        }
        // Blanks around what was typed would end up inside the product address; the list file
        // drops them anyway.
        addItem(m_txtTitleHand->text().trimmed(), m_txtAsinHand->text().trimmed());
    });
}

// Returns true at the first field that fails, after a message; the field is focused and selected
// so the user can fix it. Title and ASIN faults point to the manual fields even on an automatic
// add.
bool AddItemDialog::refused(const QString& title, const QString& asin)
{
    Dialogs& dialogs = m_services.dialogs;
    auto refuse = [&](const QString& text, QLineEdit* field) {
        dialogs.messageBox(okBox(text, MsgIcon::Exclamation));
        if (field != nullptr) {
            field->setFocus();
            field->selectAll();
        }
        return true;
    };
    if (blank(title)) {
        return refuse(QStringLiteral("タイトルが空のため追加できません。"), m_txtTitleHand);
    }
    if (hasLineBreak(title)) {
        return refuse(QStringLiteral("タイトルに改行が含まれているため追加できません。"), m_txtTitleHand);
    }
    if (blank(asin)) {
        return refuse(QStringLiteral("ASINが空のため追加できません。"), m_txtAsinHand);
    }
    if (hasLineBreak(asin)) {
        return refuse(QStringLiteral("ASINに改行が含まれているため追加できません。"), m_txtAsinHand);
    }
    const QString quantity = m_Text2->text();
    if (hasLineBreak(quantity) || !Vb::isNumeric(quantity)) {
        return refuse(NotNumeric, m_Text2);
    }
    // What ordering will make of it: a 16-bit whole number, halves to the even neighbour.
    const double value = std::nearbyint(Vb::toDouble(quantity));
    if (value < 1) {
        return refuse(BelowOne, m_Text2);
    }
    if (value > 32767) {
        return refuse(QStringLiteral("32767以下の数を入力してください"), m_Text2);
    }
    return false;
}

// Returns true when the dialog was closed (added, or a duplicate was declined) and false when a
// field was refused, leaving the dialog open for a fix.
bool AddItemDialog::addItem(const QString& title, const QString& asin)
{
    if (refused(title, asin)) {
        return false;
    }
    const QString url = Entry::productAddress(m_services.settings.sGet_ini(Keys::HostStore), asin);

    WatchListModel& list = m_services.window.watchList();
    // Only an exact name match counts as a duplicate; the question is asked once, at the first
    // match.
    for (const WatchItem& row : list.items()) {
        if (row.name == title) {
            const MsgResult answer = m_services.dialogs.messageBox({QStringLiteral("既に追加されています。更に追加しますか？"),
                QString(), MsgButtons::YesNo, MsgIcon::None, MsgResult::No});
            if (answer != MsgResult::Yes) {
                close();
                return true;
            }
            break;
        }
    }

    QString mode = WatchMode::Check;
    if (m_Check1->isChecked()) {
        mode = WatchMode::OneClick;
    } else if (m_chkAutoBuy->isChecked()) {
        mode = WatchMode::Buy;
    }
    // Checked last, so a ticked cart box sets the mode whatever the other boxes hold.
    if (m_chkCart->isChecked()) {
        mode = WatchMode::Cart;
    }
    // The quantity is stored as typed, not rounded: "2.5" passes refused and is kept as "2.5".
    list.append(WatchItem{title, url, m_Text2->text(), asin, mode, 0});
    // Saves at once so the new row is on disk even if the program ends before the next save.
    m_services.window.ListSave();
    close();
    return true;
}

void AddItemDialog::Form_QueryUnload(int& cancel, int)
{
    guarded(m_services.report, QStringLiteral("Form_QueryUnload"), [&] {
        // Setting cancel makes closeEvent ignore this close, and m_closeRequested makes
        // Command1_Click close the dialog after the read.
        if (m_reading) {
            // The read runs inside a click on this dialog: it must not be deleted under it. It
            // goes out of sight now and closes when the read has ended.
            cancel = 1;
            m_closeRequested = true;
            m_readCalledOff = true;
            m_reader.cancel();
            hide();
            return;
        }
        // Only a close that goes ahead resumes the main window's checks.
        releasePause();
    });
}

void AddItemDialog::closeEvent(QCloseEvent* event)
{
    int cancel = 0;
    Form_QueryUnload(cancel, 0);
    if (cancel != 0) {
        event->ignore();
        return;
    }
    event->accept();
    if (!m_unloaded) {
        // A close that is first ignored during a read and later accepted still emits unloaded only
        // once.
        m_unloaded = true;
        emit unloaded();
    }
}

void AddItemDialog::reject()
{
    // Escape goes through close so the rules for closing during a read apply here too.
    close();
}
