#pragma once

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

// The notification-area (tray) interface in the shape the tray form was written against: one
// call taking a message and a notification record in its code-page (A) or Unicode (W) form,
// the system version that decides between them, and the user's mouse and balloon actions
// delivered back to the record's window as the callback message with the shell's codes.
namespace Notify {

inline constexpr std::uint32_t NIM_ADD = 0;
inline constexpr std::uint32_t NIM_MODIFY = 1;
inline constexpr std::uint32_t NIM_DELETE = 2;
inline constexpr std::uint32_t NIM_SETVERSION = 4;

inline constexpr std::uint32_t NIF_MESSAGE = 1;
inline constexpr std::uint32_t NIF_ICON = 2;
inline constexpr std::uint32_t NIF_TIP = 4;
inline constexpr std::uint32_t NIF_INFO = 16;

inline constexpr std::uint32_t NIIF_NONE = 0;
inline constexpr std::uint32_t NIIF_INFO = 1;
inline constexpr std::uint32_t NIIF_WARNING = 2;
inline constexpr std::uint32_t NIIF_ERROR = 3;

inline constexpr std::uint32_t WM_MOUSEMOVE = 512;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 513;
inline constexpr std::uint32_t WM_LBUTTONUP = 514;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 515;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 516;
inline constexpr std::uint32_t WM_RBUTTONUP = 517;
inline constexpr std::uint32_t WM_RBUTTONDBLCLK = 518;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 519;
inline constexpr std::uint32_t WM_MBUTTONUP = 520;
inline constexpr std::uint32_t NIN_BALLOONSHOW = 1026;
inline constexpr std::uint32_t NIN_BALLOONHIDE = 1027;
inline constexpr std::uint32_t NIN_BALLOONTIMEOUT = 1028;
inline constexpr std::uint32_t NIN_BALLOONUSERCLICK = 1029;

using IconHandle = std::uint32_t;

// The window a record belongs to. The shell calls it with the callback message; the
// notification code arrives where the system puts it for a mouse message: as the horizontal
// position, in twips (the form's scale unit), 15 to a pixel.
class Target
{
public:
    virtual ~Target() = default;
    virtual void Form_MouseMove(int button, int shift, float x, float y) = 0;
};

inline constexpr int TwipsPerPixel = 15;

// The code-page form. Text fields are bytes in code page 932, NUL-terminated within the field.
struct NOTIFYICONDATAA
{
    std::uint32_t cbSize = 0;
    Target* hWnd = nullptr;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    IconHandle hIcon = 0;
    std::array<char, 128> szTip{};
    std::uint32_t dwState = 0;
    std::uint32_t dwStateMask = 0;
    std::array<char, 256> szInfo{};
    std::uint32_t uTimeoutOrVersion = 0; // uTimeout, and uVersion for NIM_SETVERSION
    std::array<char, 64> szInfoTitle{};
    std::uint32_t dwInfoFlags = 0;
};

// The Unicode form. Text fields are UTF-16LE bytes, NUL-terminated within the field.
struct NOTIFYICONDATAW
{
    std::uint32_t cbSize = 0;
    Target* hWnd = nullptr;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    IconHandle hIcon = 0;
    std::array<std::uint8_t, 256> szTip{};
    std::uint32_t dwState = 0;
    std::uint32_t dwStateMask = 0;
    std::array<std::uint8_t, 512> szInfo{};
    std::uint32_t uTimeoutOrVersion = 0;
    std::array<std::uint8_t, 128> szInfoTitle{};
    std::uint32_t dwInfoFlags = 0;
};

// Text of a record field up to its first NUL (or the field's end).
QString fieldText(const char* data, size_t size);
QString fieldText(const std::uint8_t* data, size_t size);

} // namespace Notify

class NotifyShell
{
public:
    virtual ~NotifyShell() = default;
    virtual bool Shell_NotifyIconA(std::uint32_t message, const Notify::NOTIFYICONDATAA& data) = 0;
    virtual bool Shell_NotifyIconW(std::uint32_t message, const Notify::NOTIFYICONDATAW& data) = 0;
    // Bit 31 clear on the NT family; the low byte is the major version, the next the minor.
    virtual std::uint32_t GetVersion() = 0;
    virtual void SetForegroundWindow(Notify::Target* window) = 0;

    // Icon handles, like the system's: one handle per distinct picture.
    Notify::IconHandle iconHandle(const QIcon& icon);
    QIcon iconFor(Notify::IconHandle handle) const;

    // Whether the desktop has a notification area. Without one the program must keep its
    // window reachable (minimise instead of hiding).
    virtual bool isAvailable() const = 0;

private:
    QHash<qint64, Notify::IconHandle> m_handles;
    QHash<Notify::IconHandle, QIcon> m_icons;
    Notify::IconHandle m_next = 0x100;
};

class QtNotifyShellPrivate;

// The real notification area, over QSystemTrayIcon. Where the desktop has none, balloons go
// to the desktop's notification service when it offers one.
class QtNotifyShell final : public NotifyShell
{
public:
    QtNotifyShell();
    ~QtNotifyShell() override;
    bool Shell_NotifyIconA(std::uint32_t message, const Notify::NOTIFYICONDATAA& data) override;
    bool Shell_NotifyIconW(std::uint32_t message, const Notify::NOTIFYICONDATAW& data) override;
    std::uint32_t GetVersion() override;
    void SetForegroundWindow(Notify::Target* window) override;
    bool isAvailable() const override;

private:
    std::unique_ptr<QtNotifyShellPrivate> d;
};
