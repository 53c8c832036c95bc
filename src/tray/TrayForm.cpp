/*
 * Keeps one notification-area record in one of two layouts, the code-page m_a or the UTF-16 m_w,
 * and GetWindowsVersion picks the layout during Form_Load. Every setter edits only its fields in
 * that record, sets uFlags to just the part that changed, and passes the record to the shell
 * through send. The pop-up menu lives in m_items, one QAction per item, and item 0 always exists.
 * Shell callbacks come back through Form_MouseMove and are re-raised as signals. Each public
 * operation runs under guarded with the error report.
 */
#include "tray/TrayForm.h"

#include "core/ErrorReport.h"
#include "core/Log.h"
#include "core/VbConvert.h"
#include "platform/Codepage.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace {

// The code-page record's text fields are fixed-length: the text left-aligned and padded with
// blanks. Converted to the record's bytes, a field always keeps a terminating NUL, so the shell
// never reads past it.
template <size_t N>
void setFixedField(std::array<char, N>& field, const QString& text, bool nulAfterText)
{
    // A field that can hold N bytes keeps at most N−1 bytes of text, as Cp932::safePrefixLength
    // allows. For N=8 and "Tray" with nulAfterText, the field becomes "Tray", a NUL, two blanks
    // and the final NUL.
    QByteArray bytes = Cp932::encode(text);
    if (nulAfterText) {
        bytes.append('\0');
    }
    bytes = bytes.left(Cp932::safePrefixLength(bytes, static_cast<qsizetype>(N) - 1));
    field.fill(' ');
    std::copy(bytes.cbegin(), bytes.cend(), field.begin());
    field[N - 1] = '\0';
}

} // namespace

// Bytes go in low byte first. For size 8, "ab" fills bytes 0–3 and zeroes 4–7. "abcd" (8 bytes)
// copies bytes 0–6, then stop becomes 6, so bytes 6 and 7 become the two-byte terminator and only
// "abc" survives.
void stringToArray(const QString& s, std::uint8_t* buffer, int size)
{
    if (s.isEmpty()) {
        return;
    }
    const auto* units = s.utf16();
    const int textBytes = static_cast<int>(s.size()) * 2;
    int stop = 0;
    for (int i = 0; i < textBytes; ++i) {
        if (i > size - 2) {
            break;
        }
        const char16_t unit = units[i / 2];
        buffer[i] = static_cast<std::uint8_t>((i % 2 == 0) ? (unit & 0xFF) : (unit >> 8));
        stop = i + 1;
    }
    if (textBytes > size - 2) {
        stop = size - 2; // cut: the last character copied gives way to the terminator
    }
    for (int i = stop; i < size; ++i) {
        buffer[i] = 0;
    }
}

// The result goes into cbSize, so the record's size tells the shell which layout is filled in.
// Balloon mode and the UTF-16 layout each choose a larger record.
std::uint32_t TrayForm::recordSizeFor(bool balloon, bool unicode)
{
    if (balloon) {
        return unicode ? 936 : 488;
    }
    return unicode ? 152 : 88;
}

TrayForm::TrayForm(NotifyShell& shell, ErrorReport& report, Log* log, QWidget* parent)
    : QWidget(parent, Qt::Tool)
    , m_shell(shell)
    , m_report(report)
    , m_log(log)
{
    setObjectName(QStringLiteral("TrayForm"));
    setWindowTitle(QStringLiteral("Sys Tray Interface"));
    m_mnuPopup = new QMenu(QStringLiteral("&Popup"), this);
    m_mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    // Item 0 exists from the start, without a caption.
    QAction* first = m_mnuPopup->addAction(QString());
    first->setObjectName(QStringLiteral("mnuSysTray"));
    // Item 0 is reused by the first AddMenuItem rather than added again.
    m_items.push_back({first, {}, {}});
    connect(m_mnuPopup, &QMenu::triggered, this, &TrayForm::onMenuTriggered);
    Form_Load();
}

TrayForm::~TrayForm()
{
    Unload();
}

void TrayForm::Unload()
{
    if (!m_loaded) {
        return;
    }
    // The flag is cleared before NIM_DELETE, so a call from the destructor after an explicit
    // Unload sends nothing more.
    m_loaded = false;
    Form_Unload();
}

void TrayForm::GetWindowsVersion()
{
    const std::uint32_t version = m_shell.GetVersion();
    // The high bit clear marks the NT line. The low byte is the major version and the next byte is
    // the minor version.
    const bool nt = (version & 0x80000000u) == 0;
    const std::uint32_t major = version & 0xFF;
    const std::uint32_t minor = (version >> 8) & 0xFF;
    if (nt) {
        m_unicode = true;
        // Outside the NT line, only major 4 with minor 90 gets balloons.
        m_balloon = major >= 5;
    } else {
        m_unicode = false;
        m_balloon = major == 4 && minor == 90;
    }
}

void TrayForm::Form_Load()
{
    guarded(m_report, QStringLiteral("Form_Load"), [&] {
        GetWindowsVersion();
        QIcon own = QApplication::windowIcon();
        const Notify::IconHandle icon = m_shell.iconHandle(own);
        const QString description = QStringLiteral("Tolvaren");
        if (m_unicode) {
            m_w.hWnd = this;
            // The icon handle also serves as the record's uID, which the shell uses with hWnd to
            // identify the icon in each later message.
            m_w.uID = icon;
            m_w.uFlags = Notify::NIF_MESSAGE | Notify::NIF_ICON | Notify::NIF_TIP;
            // Callbacks are asked to arrive as mouse-move messages, which is how they reach
            // Form_MouseMove.
            m_w.uCallbackMessage = Notify::WM_MOUSEMOVE;
            m_w.hIcon = icon;
            // The size is given in bytes, which is twice the character count. setToolTip uses the
            // same size through unicodeSize.
            stringToArray(description, m_w.szTip.data(), m_balloon ? 256 : 128);
            if (m_balloon) {
                // This value is sent as the version by the NIM_SETVERSION that follows the add.
                m_w.uTimeoutOrVersion = 3;
            }
            m_w.cbSize = recordSizeFor(m_balloon, true);
        } else {
            m_a.hWnd = this;
            m_a.uID = icon;
            m_a.uFlags = Notify::NIF_MESSAGE | Notify::NIF_ICON | Notify::NIF_TIP;
            m_a.uCallbackMessage = Notify::WM_MOUSEMOVE;
            m_a.hIcon = icon;
            setFixedField(m_a.szTip, description, true);
            if (m_balloon) {
                m_a.uTimeoutOrVersion = 3;
            }
            m_a.cbSize = recordSizeFor(m_balloon, false);
        }
        send(Notify::NIM_ADD);
        // This is set even if the shell refused the add. If the body throws before this line, the
        // flag stays false and Unload sends no delete.
        m_loaded = true;
        if (m_balloon) {
            send(Notify::NIM_SETVERSION);
        }
    });
}

void TrayForm::Form_Unload()
{
    guarded(m_report, QStringLiteral("Form_Unload"), [&] { send(Notify::NIM_DELETE); });
}

void TrayForm::send(std::uint32_t message)
{
    // The shell's answer is not looked at: a refused call leaves the record as it is.
    if (m_unicode) {
        m_shell.Shell_NotifyIconW(message, m_w);
    } else {
        m_shell.Shell_NotifyIconA(message, m_a);
    }
}

void TrayForm::ShowBalloonTip(const QString& sMessage, const QString& sTitle, int eIcon, int lTimeOutMs)
{
    guarded(m_report, QStringLiteral("ShowBalloonTip"), [&] {
        // The balloon is logged even when this system cannot show one.
        if (m_log != nullptr) {
            m_log->write(QStringLiteral("balloon"), QLatin1Char('[') + sTitle + QLatin1String("] ") + sMessage);
        }
        if (!m_balloon) {
            return;
        }
        if (m_unicode) {
            stringToArray(sMessage, m_w.szInfo.data(), 512);
            stringToArray(sTitle, m_w.szInfoTitle.data(), 128);
            // The field holding the version at load time is reused here as the balloon timeout.
            m_w.uTimeoutOrVersion = static_cast<std::uint32_t>(lTimeOutMs);
            m_w.dwInfoFlags = static_cast<std::uint32_t>(eIcon);
            // With only NIF_INFO set, the modify changes the balloon and leaves the tip and icon
            // untouched.
            m_w.uFlags = Notify::NIF_INFO;
        } else {
            // Without the NUL after the text, the message fills its field with blank padding and
            // ends only at the field's last byte.
            setFixedField(m_a.szInfo, sMessage, false);
            setFixedField(m_a.szInfoTitle, sTitle, false);
            m_a.uTimeoutOrVersion = static_cast<std::uint32_t>(lTimeOutMs);
            m_a.dwInfoFlags = static_cast<std::uint32_t>(eIcon);
            m_a.uFlags = Notify::NIF_INFO;
        }
        send(Notify::NIM_MODIFY);
    });
}

QString TrayForm::ToolTip() const
{
    if (m_unicode) {
        return Notify::fieldText(m_w.szTip.data(), m_w.szTip.size());
    }
    return Notify::fieldText(m_a.szTip.data(), m_a.szTip.size());
}

void TrayForm::setToolTip(const QString& sTip)
{
    guarded(m_report, QStringLiteral("ToolTip"), [&] {
        if (m_unicode) {
            // unicodeSize turns a character count into bytes in UTF-16 mode, so 128 characters
            // become 256 bytes, as in Form_Load.
            stringToArray(sTip, m_w.szTip.data(), unicodeSize(m_balloon ? 128 : 64));
            m_w.uFlags = Notify::NIF_TIP;
        } else {
            setFixedField(m_a.szTip, sTip, true);
            m_a.uFlags = Notify::NIF_TIP;
        }
        send(Notify::NIM_MODIFY);
    });
}

Notify::IconHandle TrayForm::IconHandle() const
{
    return m_unicode ? m_w.hIcon : m_a.hIcon;
}

void TrayForm::setIconHandle(Notify::IconHandle hIcon)
{
    guarded(m_report, QStringLiteral("IconHandle"), [&] {
        // Setting the same handle again sends nothing to the shell.
        if (hIcon == IconHandle()) {
            return;
        }
        if (m_unicode) {
            m_w.hIcon = hIcon;
            m_w.uFlags = Notify::NIF_ICON;
        } else {
            m_a.hIcon = hIcon;
            m_a.uFlags = Notify::NIF_ICON;
        }
        send(Notify::NIM_MODIFY);
    });
}

bool TrayForm::ValidIndex(int lIndex) const
{
    return lIndex >= 0 && lIndex < static_cast<int>(m_items.size());
}

void TrayForm::setCaption(MenuItem& item, const QString& caption)
{
    // A caption of "-" turns the action into a separator; the stored caption keeps the "-".
    const bool separator = caption == QLatin1String("-");
    item.caption = caption;
    item.action->setSeparator(separator);
    item.action->setText(separator ? QString() : caption);
}

std::int16_t TrayForm::AddMenuItem(const QString& sCaption, const QString& sKey, bool bDefault)
{
    // If the body throws, 0 is returned.
    std::int16_t index = 0;
    guarded(m_report, QStringLiteral("AddMenuItem"), [&] {
        // The first call fills item 0, which already exists, instead of adding a new one.
        if (m_firstItemUsed) {
            index = static_cast<std::int16_t>(m_items.size());
            QAction* action = m_mnuPopup->addAction(QString());
            action->setObjectName(QStringLiteral("mnuSysTray"));
            m_items.push_back({action, {}, {}});
        } else {
            index = 0;
            m_firstItemUsed = true;
        }
        MenuItem& item = m_items[static_cast<size_t>(index)];
        item.action->setVisible(true);
        item.key = sKey;
        setCaption(item, sCaption);
        if (bDefault) {
            m_defaultIndex = index;
        }
    });
    return index;
}

void TrayForm::EnableMenuItem(int lIndex, bool bState)
{
    guarded(m_report, QStringLiteral("EnableMenuItem"), [&] {
        if (ValidIndex(lIndex)) {
            m_items[static_cast<size_t>(lIndex)].action->setEnabled(bState);
        }
    });
}

void TrayForm::RemoveMenuItem(int lIndex)
{
    guarded(m_report, QStringLiteral("RemoveMenuItem"), [&] {
        if (!ValidIndex(lIndex)) {
            return;
        }
        if (lIndex == 0) {
            setCaption(m_items[0], QString()); // item 0 is never destroyed
            return;
        }
        // Only captions and keys move down one place. Each action keeps its own enabled state, and
        // the last action is the one destroyed.
        for (size_t i = static_cast<size_t>(lIndex) + 1; i < m_items.size(); ++i) {
            setCaption(m_items[i - 1], m_items[i].caption);
            m_items[i - 1].key = m_items[i].key;
        }
        QAction* last = m_items.back().action;
        m_items.pop_back();
        m_mnuPopup->removeAction(last);
        delete last;
    });
}

void TrayForm::setDefaultMenuIndex(std::int32_t lIndex)
{
    // An index out of range falls back to item 0.
    guarded(m_report, QStringLiteral("DefaultMenuIndex"), [&] { m_defaultIndex = ValidIndex(lIndex) ? lIndex : 0; });
}

QString TrayForm::menuCaption(int index) const
{
    return ValidIndex(index) ? m_items[static_cast<size_t>(index)].caption : QString();
}

QString TrayForm::menuKey(int index) const
{
    return ValidIndex(index) ? m_items[static_cast<size_t>(index)].key : QString();
}

void TrayForm::ShowMenu()
{
    guarded(m_report, QStringLiteral("ShowMenu"), [&] {
        m_shell.SetForegroundWindow(this);
        QAction* defaultAction = nullptr;
        // The font is reset on every item each time, so an item that was the default before loses
        // its bold.
        for (size_t i = 0; i < m_items.size(); ++i) {
            QFont font = m_items[i].action->font();
            const bool isDefault = m_defaultIndex > -1 && static_cast<std::int32_t>(i) == m_defaultIndex;
            font.setBold(isDefault);
            m_items[i].action->setFont(font);
            if (isDefault) {
                defaultAction = m_items[i].action;
            }
        }
        m_mnuPopup->setDefaultAction(defaultAction);
        m_mnuPopup->exec(QCursor::pos());
    });
}

void TrayForm::onMenuTriggered(QAction* action)
{
    // A triggered action that is not in m_items raises nothing.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].action == action) {
            Q_EMIT MenuClick(static_cast<int>(i), m_items[i].key);
            return;
        }
    }
}

void TrayForm::Form_MouseMove(int, int, float x, float)
{
    guarded(m_report, QStringLiteral("Form_MouseMove"), [&] {
        // x arrives in twips; dividing by TwipsPerPixel and rounding recovers the notification
        // code. With TwipsPerPixel t, a code c comes in as c·t.
        const auto code = static_cast<long>(std::lround(x / Notify::TwipsPerPixel));
        switch (code) {
        case Notify::WM_LBUTTONUP:
            // A left click is reported on release, while the right button reports both press and
            // release.
            Q_EMIT SysTrayMouseDown(1);
            break;
        case Notify::WM_RBUTTONDOWN:
            Q_EMIT SysTrayMouseDown(2);
            break;
        case Notify::WM_RBUTTONUP:
            Q_EMIT SysTrayMouseUp(2);
            break;
        case Notify::WM_MOUSEMOVE:
            Q_EMIT SysTrayMouseMove();
            break;
        case Notify::WM_LBUTTONDBLCLK:
            Q_EMIT SysTrayDoubleClick(1);
            break;
        case Notify::WM_RBUTTONDBLCLK:
            Q_EMIT SysTrayDoubleClick(2);
            break;
        case Notify::NIN_BALLOONSHOW:
            Q_EMIT BalloonShow();
            break;
        case Notify::NIN_BALLOONHIDE:
            Q_EMIT BalloonHide();
            break;
        case Notify::NIN_BALLOONTIMEOUT:
            Q_EMIT BalloonTimeOut();
            break;
        case Notify::NIN_BALLOONUSERCLICK:
            Q_EMIT BalloonClicked();
            break;
        default:
            break; // the left press (513) and every other code raise nothing
        }
    });
}
