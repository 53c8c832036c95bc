#pragma once

#include "platform/BrowserWindows.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Mci.h"
#include "platform/NotifyIcon.h"
#include "platform/Shell.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <optional>
#include <vector>

// Readable failure messages for Qt text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

// Stands in for the person at the screen: records every box and answers from a queue. With
// the queue empty a message box takes its default button and an input box cancels.
class ScriptedDialogs final : public Dialogs
{
public:
    MsgResult messageBox(const MessageBoxRequest& request) override;
    std::optional<QString> inputBox(const InputBoxRequest& request) override;

    void answer(MsgResult result) { m_answers.push_back(result); }
    void type(std::optional<QString> text) { m_typed.push_back(std::move(text)); }

    std::vector<MessageBoxRequest> boxes;
    std::vector<InputBoxRequest> inputs;
    // Runs as each message box is asked, for a test that looks at the program at that moment.
    std::function<void(const MessageBoxRequest&)> onBox;

private:
    std::deque<MsgResult> m_answers;
    std::deque<std::optional<QString>> m_typed;
};

// Virtual time: sleep advances the tick at once; doEvents is counted and runs nothing unless
// asked to.
class FakeClock final : public Clock
{
public:
    std::uint32_t tickCount() override { return tick; }
    void sleep(int milliseconds) override { tick += static_cast<std::uint32_t>(milliseconds); }
    void doEvents() override;

    std::uint32_t tick = 0;
    int eventsPumped = 0;
    bool processRealEvents = false;
};

// The desktop's "open": records what was asked to open.
class RecordingShell final : public Shell
{
public:
    bool open(const QString& target) override
    {
        opened << target;
        return accepts;
    }
    QStringList opened;
    bool accepts = true; // false: no program took the request
};

// A browser window that keeps what it is told and is wherever the test puts it.
class RecordingBrowserWindow final : public BrowserWindow
{
public:
    void Navigate2(const QString& address) override
    {
        navigations << address;
        url = address;
    }
    bool Visible() const override { return visible; }
    void setVisible(bool on) override { visible = on; }
    bool Busy() const override { return false; }
    QString LocationURL() const override { return url; }
    QString LocationName() const override { return name; }
    QString bodyHtml() const override { return body; }
    void setBodyHtml(const QString& markup) override { body = markup; }
    void setScriptsEnabled(bool on) override { scripts = on; }

    QString url;
    QString name;
    QString body;
    bool visible = false;
    bool scripts = true;
    QStringList navigations;
};

// The open browser windows as a recorder: `add` puts a window on the desktop as the user would
// have, `open` counts the windows the program opened, `close` plays the user closing one.
class RecordingBrowserWindows final : public BrowserWindows
{
public:
    BrowserWindow* open() override;
    std::vector<BrowserWindow*> windows() const override;

    RecordingBrowserWindow* add(const QString& url, const QString& name);
    void close(BrowserWindow* window);

    std::vector<std::unique_ptr<RecordingBrowserWindow>> all; // open windows, oldest first
    int opened = 0;
};

// The notification area as a recorder: every call with a copy of its record. The version it
// reports is settable; `deliver` plays the shell, sending a notification code to the window of
// the icon added last.
class RecordingNotifyShell final : public NotifyShell
{
public:
    struct Call
    {
        std::uint32_t message;
        bool unicode;
        Notify::NOTIFYICONDATAA a;
        Notify::NOTIFYICONDATAW w;

        std::uint32_t cbSize() const { return unicode ? w.cbSize : a.cbSize; }
        std::uint32_t flags() const { return unicode ? w.uFlags : a.uFlags; }
        QString tip() const;
        QString info() const;
        QString infoTitle() const;
    };

    bool Shell_NotifyIconA(std::uint32_t message, const Notify::NOTIFYICONDATAA& data) override;
    bool Shell_NotifyIconW(std::uint32_t message, const Notify::NOTIFYICONDATAW& data) override;
    std::uint32_t GetVersion() override { return version; }
    void SetForegroundWindow(Notify::Target*) override { ++foregroundCalls; }
    bool isAvailable() const override { return available; }

    void deliver(std::uint32_t code);
    bool hasIcon() const { return m_target != nullptr; }

    std::uint32_t version = 6 | (1 << 8); // NT family, 6.1
    bool available = true;
    int foregroundCalls = 0;
    std::vector<Call> calls;

private:
    void track(std::uint32_t message, Notify::Target* window);

    Notify::Target* m_target = nullptr;
};

// The media control interface as a recorder: every command with the reply buffer it came with.
// "status … mode" answers the mode set in `modes` for the quoted path, and nothing (the buffer
// left as it was) for a path without one.
class RecordingMci final : public Mci
{
public:
    struct Call
    {
        QString command;
        QString buffer; // the reply buffer as the caller handed it over
        int length;
    };

    std::uint32_t mciSendString(
        const QString& command, QString* returnString, int returnLength, void* callbackWindow) override;
    QStringList commands() const;

    std::map<QString, QString> modes;
    std::vector<Call> calls;
};

// Reading and writing whole files in tests.
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// Runs the calling code with the effective user id of "nobody" while alive, so permission
// checks apply even when the tests run as root. `active()` is false when that was impossible.
class AsUnprivileged
{
public:
    AsUnprivileged();
    ~AsUnprivileged();
    AsUnprivileged(const AsUnprivileged&) = delete;
    AsUnprivileged& operator=(const AsUnprivileged&) = delete;
    bool active() const { return m_active; }

private:
    bool m_active = false;
    bool m_switched = false;
};
