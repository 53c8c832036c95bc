/*
 * Maps tray notification records onto QSystemTrayIcon. Both record forms become one Fields value,
 * with text decoded from code page 932 or UTF-16LE, and go to QtNotifyShellPrivate::apply, which
 * keeps one IconState per window and id pair. Each icon's Qt signals and its single-shot balloon
 * timer become the shell's codes, passed to deliver, which calls the window's Form_MouseMove. Icon
 * handles are numbers NotifyShell hands out, one per picture, and are turned back into QIcons when
 * a record sets the icon.
 */
#include "platform/NotifyIcon.h"

#include "platform/Codepage.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <map>

namespace Notify {

// Stops at the first NUL or at the field's end, so a field filled to the end without a NUL still
// decodes whole.
QString fieldText(const char* data, size_t size)
{
    size_t n = 0;
    while (n < size && data[n] != '\0') {
        ++n;
    }
    return Cp932::decode(QByteArray(data, static_cast<qsizetype>(n)));
}

QString fieldText(const std::uint8_t* data, size_t size)
{
    size_t n = 0;
    // Reads two-byte little-endian units and stops at a zero unit. The n + 1 < size test ignores a
    // trailing odd byte. For example, the bytes 41 00 42 00 00 00 give "AB".
    while (n + 1 < size && (data[n] != 0 || data[n + 1] != 0)) {
        n += 2;
    }
    QString out;
    out.reserve(static_cast<qsizetype>(n / 2));
    for (size_t i = 0; i < n; i += 2) {
        out += QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return out;
}

} // namespace Notify

// Keyed by QIcon::cacheKey, so copies of one icon share a handle, while a new picture gets the
// next number, starting at 0x100. Handles are never released.
Notify::IconHandle NotifyShell::iconHandle(const QIcon& icon)
{
    const qint64 key = icon.cacheKey();
    if (const auto it = m_handles.constFind(key); it != m_handles.cend()) {
        return *it;
    }
    const Notify::IconHandle handle = m_next++;
    m_handles.insert(key, handle);
    m_icons.insert(handle, icon);
    return handle;
}

QIcon NotifyShell::iconFor(Notify::IconHandle handle) const
{
    // An unknown handle gives a null QIcon.
    return m_icons.value(handle);
}

// What the shell keeps of one icon: the record's fields as plain values.
struct IconState
{
    Notify::Target* window = nullptr;
    // This is 0 when the record had no NIF_MESSAGE. Only a WM_MOUSEMOVE callback is ever
    // delivered.
    std::uint32_t callback = 0;
    // The icon is the Qt parent of balloonTimer, so deleting the icon deletes the timer as well.
    QSystemTrayIcon* icon = nullptr;
    QTimer* balloonTimer = nullptr;
};

class QtNotifyShellPrivate
{
public:
    explicit QtNotifyShellPrivate(QtNotifyShell& shell)
        : q(shell)
    {
    }

    struct Fields
    {
        std::uint32_t flags;
        Notify::Target* window;
        std::uint32_t id;
        std::uint32_t callback;
        Notify::IconHandle icon;
        QString tip;
        QString info;
        QString infoTitle;
        std::uint32_t timeout;
        std::uint32_t infoFlags;
    };

    bool apply(std::uint32_t message, const Fields& f);
    void deliver(IconState& state, std::uint32_t code);
    void showBalloon(IconState& state, const Fields& f);
    void notifyDesktop(const QString& title, const QString& text, std::uint32_t infoFlags, std::uint32_t timeout);

    QtNotifyShell& q;
    // Keyed by window and id. std::map nodes keep their addresses while other entries come and go,
    // which the IconState pointers captured in apply rely on.
    std::map<std::pair<Notify::Target*, std::uint32_t>, IconState> icons;
};

// Only a window whose callback message is WM_MOUSEMOVE receives anything. The code arrives as x in
// twips, so NIN_BALLOONSHOW (1026) arrives as 15390.0.
void QtNotifyShellPrivate::deliver(IconState& state, std::uint32_t code)
{
    if (state.window != nullptr && state.callback == Notify::WM_MOUSEMOVE) {
        state.window->Form_MouseMove(0, 0, static_cast<float>(code * Notify::TwipsPerPixel), 0.0f);
    }
}

// Sends the balloon to the freedesktop notification service on the session bus. Without a
// connected bus or the service, the balloon is dropped without a word.
void QtNotifyShellPrivate::notifyDesktop(
    const QString& title, const QString& text, std::uint32_t infoFlags, std::uint32_t timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr
        || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))) {
        return;
    }
    // Compared as a whole value here, so any other value, including one with higher bits set, gets
    // the information icon.
    const char* iconName = infoFlags == Notify::NIIF_ERROR ? "dialog-error"
        : infoFlags == Notify::NIIF_WARNING                ? "dialog-warning"
                                                           : "dialog-information";
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    // The arguments are the app name, replaces_id 0 for a new notification, the icon name,
    // summary, body, no actions, no hints and the expiry in milliseconds. NoBlock means no reply
    // is awaited.
    call << QStringLiteral("Tolvaren") << 0u << QString::fromLatin1(iconName) << title << text << QStringList()
         << QVariantMap() << static_cast<int>(timeout);
    bus.call(call, QDBus::NoBlock);
}

void QtNotifyShellPrivate::showBalloon(IconState& state, const Fields& f)
{
    // On this path no balloon codes are delivered to the window.
    if (state.icon == nullptr || !QSystemTrayIcon::isSystemTrayAvailable()) {
        notifyDesktop(f.infoTitle, f.info, f.infoFlags, f.timeout);
        return;
    }
    QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::NoIcon;
    // Only the low four bits choose the icon kind. NIIF_NONE and other values show none.
    switch (f.infoFlags & 0x0F) {
    case Notify::NIIF_INFO:
        kind = QSystemTrayIcon::Information;
        break;
    case Notify::NIIF_WARNING:
        kind = QSystemTrayIcon::Warning;
        break;
    case Notify::NIIF_ERROR:
        kind = QSystemTrayIcon::Critical;
        break;
    default:
        break;
    }
    state.icon->showMessage(f.infoTitle, f.info, kind, static_cast<int>(f.timeout));
    deliver(state, Notify::NIN_BALLOONSHOW);
    // The cap of 600000 ms keeps the value within int. When the timer fires, NIN_BALLOONTIMEOUT is
    // delivered, and a timeout of 0 fires at the next turn of the event loop.
    state.balloonTimer->start(static_cast<int>(std::min<std::uint32_t>(f.timeout, 600000)));
}

bool QtNotifyShellPrivate::apply(std::uint32_t message, const Fields& f)
{
    const auto key = std::make_pair(f.window, f.id);
    switch (message) {
    case Notify::NIM_ADD: {
        // Adding a window and id pair that already exists fails.
        if (icons.count(key) != 0) {
            return false;
        }
        IconState& state = icons[key];
        state.window = f.window;
        state.callback = (f.flags & Notify::NIF_MESSAGE) ? f.callback : 0;
        state.icon = new QSystemTrayIcon();
        state.balloonTimer = new QTimer(state.icon);
        state.balloonTimer->setSingleShot(true);
        if (f.flags & Notify::NIF_ICON) {
            state.icon->setIcon(q.iconFor(f.icon));
        }
        if (f.flags & Notify::NIF_TIP) {
            state.icon->setToolTip(f.tip);
        }
        // The pointer to the map node stays valid until NIM_DELETE erases it. The connections use
        // state.icon as their context, so they end when the icon is deleted.
        IconState* s = &state;
        QObject::connect(state.balloonTimer, &QTimer::timeout, state.icon,
            [this, s] { deliver(*s, Notify::NIN_BALLOONTIMEOUT); });
        QObject::connect(state.icon, &QSystemTrayIcon::messageClicked, state.icon, [this, s] {
            s->balloonTimer->stop();
            deliver(*s, Notify::NIN_BALLOONUSERCLICK);
        });
        QObject::connect(state.icon, &QSystemTrayIcon::activated, state.icon,
            [this, s](QSystemTrayIcon::ActivationReason reason) {
                // The desktop reports whole clicks; the shell's codes come in press/release pairs.
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    deliver(*s, Notify::WM_LBUTTONDOWN);
                    deliver(*s, Notify::WM_LBUTTONUP);
                    break;
                case QSystemTrayIcon::Context:
                    deliver(*s, Notify::WM_RBUTTONDOWN);
                    deliver(*s, Notify::WM_RBUTTONUP);
                    break;
                // A double click sends only the double-click code, with no press and release pair.
                case QSystemTrayIcon::DoubleClick:
                    deliver(*s, Notify::WM_LBUTTONDBLCLK);
                    break;
                case QSystemTrayIcon::MiddleClick:
                    deliver(*s, Notify::WM_MBUTTONDOWN);
                    deliver(*s, Notify::WM_MBUTTONUP);
                    break;
                case QSystemTrayIcon::Unknown:
                    break;
                }
            });
        state.icon->show();
        return true;
    }
    case Notify::NIM_MODIFY: {
        const auto it = icons.find(key);
        if (it == icons.end()) {
            return false;
        }
        IconState& state = it->second;
        if (f.flags & Notify::NIF_ICON) {
            state.icon->setIcon(q.iconFor(f.icon));
        }
        if (f.flags & Notify::NIF_TIP) {
            state.icon->setToolTip(f.tip);
        }
        // Balloons are shown only through NIM_MODIFY. NIF_INFO on NIM_ADD shows nothing.
        if (f.flags & Notify::NIF_INFO) {
            showBalloon(state, f);
        }
        return true;
    }
    case Notify::NIM_DELETE: {
        const auto it = icons.find(key);
        if (it == icons.end()) {
            return false;
        }
        // The copy keeps the icon and timer pointers usable after the map entry is erased.
        IconState state = it->second;
        icons.erase(it);
        // A balloon still waiting for its timeout is reported hidden before the icon goes away.
        if (state.balloonTimer->isActive()) {
            state.balloonTimer->stop();
            deliver(state, Notify::NIN_BALLOONHIDE);
        }
        state.icon->hide();
        // Deleting the icon also deletes its timer and ends its connections.
        delete state.icon;
        return true;
    }
    case Notify::NIM_SETVERSION:
        // Only reports whether the icon exists; the version itself is ignored.
        return icons.count(key) != 0;
    default:
        return false;
    }
}

QtNotifyShell::QtNotifyShell()
    : d(std::make_unique<QtNotifyShellPrivate>(*this))
{
}

// Icons still present are deleted without delivering any code to their windows.
QtNotifyShell::~QtNotifyShell()
{
    for (auto& [key, state] : d->icons) {
        delete state.icon;
    }
}

namespace {

// The record's fields as plain values; both record forms read the same way.
template <typename Record>
QtNotifyShellPrivate::Fields fieldsOf(const Record& r)
{
    // The values are listed in the order Fields declares its members, since they initialise the
    // aggregate.
    return {r.uFlags, r.hWnd, r.uID, r.uCallbackMessage, r.hIcon, Notify::fieldText(r.szTip.data(), r.szTip.size()),
        Notify::fieldText(r.szInfo.data(), r.szInfo.size()),
        Notify::fieldText(r.szInfoTitle.data(), r.szInfoTitle.size()), r.uTimeoutOrVersion, r.dwInfoFlags};
}

} // namespace

bool QtNotifyShell::Shell_NotifyIconA(std::uint32_t message, const Notify::NOTIFYICONDATAA& r)
{
    return d->apply(message, fieldsOf(r));
}

bool QtNotifyShell::Shell_NotifyIconW(std::uint32_t message, const Notify::NOTIFYICONDATAW& r)
{
    return d->apply(message, fieldsOf(r));
}

// The build number 7601 goes into the high word, minor 1 into bits 8 to 15 and major 6 into the
// low byte, giving 0x1DB10106 with bit 31 clear.
std::uint32_t QtNotifyShell::GetVersion()
{
    // An NT-family system of version 6.1: Unicode records and balloons.
    return (7601u << 16) | (1u << 8) | 6u;
}

void QtNotifyShell::SetForegroundWindow(Notify::Target*)
{
    // The shell needs this so a tray menu closes when the user clicks elsewhere; Qt's popup
    // menus grab the pointer themselves, so there is nothing to do here.
}

// Asks Qt on every call.
bool QtNotifyShell::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
