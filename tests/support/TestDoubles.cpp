/*
 * Test doubles that record each call, answer from queues or settable fields, and let a test act
 * inside a call through optional callbacks. The dialogs hand out queued answers in order; the
 * notify shell remembers the window of the last added icon so that `deliver` can send it a code;
 * the MCI recorder answers only "status" commands, from `modes`. The browser windows own every
 * window they hold, so a pointer stays valid only until `close` removes that window.
 * `AsUnprivileged` changes the effective ids for its lifetime and changes them back when it is
 * destroyed.
 */
#include "support/TestDoubles.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

MsgResult ScriptedDialogs::messageBox(const MessageBoxRequest& request)
{
    // The box is recorded and `onBox` runs before an answer is taken, so a test looking at `boxes`
    // inside `onBox` already sees this box.
    boxes.push_back(request);
    if (onBox) {
        onBox(request);
    }
    if (m_answers.empty()) {
        return request.effectiveDefault();
    }
    const MsgResult r = m_answers.front();
    m_answers.pop_front();
    return r;
}

std::optional<QString> ScriptedDialogs::inputBox(const InputBoxRequest& request)
{
    inputs.push_back(request);
    if (m_typed.empty()) {
        return std::nullopt;
    }
    auto r = m_typed.front();
    m_typed.pop_front();
    return r;
}

void FakeClock::doEvents()
{
    ++eventsPumped;
    // Off by default, so code that pumps events does not run queued Qt work unless the test asks
    // for it.
    if (processRealEvents) {
        QCoreApplication::processEvents();
    }
}

std::uint32_t RecordingMci::mciSendString(const QString& command, QString* returnString, int returnLength, void*)
{
    // The buffer is copied before any reply is written into it, so `buffer` shows what the caller
    // sent.
    calls.push_back({command, returnString != nullptr ? *returnString : QString(), returnLength});
    if (!command.startsWith(QLatin1String("status ")) || returnString == nullptr) {
        return 0;
    }
    const qsizetype open = command.indexOf(QLatin1Char('"'));
    const qsizetype close = command.indexOf(QLatin1Char('"'), open + 1);
    const auto mode = modes.find(command.mid(open + 1, close - open - 1));
    if (mode == modes.end()) {
        return MciError::InvalidDeviceName;
    }
    // Writes the mode and a NUL over as many leading characters as that takes, so the buffer keeps
    // its length: a mode of "playing" (7 characters) replaces characters 0 to 7 with "playing" and
    // a NUL.
    returnString->replace(0, mode->second.size() + 1, mode->second + QChar(0));
    return 0;
}

QStringList RecordingMci::commands() const
{
    QStringList out;
    for (const Call& call : calls) {
        out << call.command;
    }
    return out;
}

BrowserWindow* RecordingBrowserWindows::open()
{
    ++opened;
    // The new window has an empty address and name, and `all` owns it.
    return add({}, {});
}

std::vector<BrowserWindow*> RecordingBrowserWindows::windows() const
{
    std::vector<BrowserWindow*> out;
    for (const auto& window : all) {
        out.push_back(window.get());
    }
    return out;
}

RecordingBrowserWindow* RecordingBrowserWindows::add(const QString& url, const QString& name)
{
    all.push_back(std::make_unique<RecordingBrowserWindow>());
    all.back()->url = url;
    all.back()->name = name;
    return all.back().get();
}

void RecordingBrowserWindows::close(BrowserWindow* window)
{
    // A pointer that is not in the list leaves it unchanged.
    std::erase_if(all, [window](const auto& w) { return w.get() == window; });
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
    }
}

AsUnprivileged::AsUnprivileged()
{
    if (::geteuid() != 0) {
        m_active = true; // already subject to permission checks
        return;
    }
    constexpr uid_t nobody = 65534;
    // The group id is changed first, because once the effective user is no longer root the process
    // can no longer change its group.
    if (::setegid(nobody) == 0 && ::seteuid(nobody) == 0) {
        m_active = true;
        m_switched = true;
    }
}

AsUnprivileged::~AsUnprivileged()
{
    if (m_switched) {
        // The user id goes back first, because restoring the group needs root again.
        [[maybe_unused]] const int u = ::seteuid(0);
        [[maybe_unused]] const int g = ::setegid(0);
    }
}

QString RecordingNotifyShell::Call::tip() const
{
    // The narrow or wide record is chosen by `unicode`, and the field's full size is passed so the
    // text is read only within the fixed field.
    return unicode ? Notify::fieldText(w.szTip.data(), w.szTip.size()) : Notify::fieldText(a.szTip.data(), a.szTip.size());
}

QString RecordingNotifyShell::Call::info() const
{
    return unicode ? Notify::fieldText(w.szInfo.data(), w.szInfo.size())
                   : Notify::fieldText(a.szInfo.data(), a.szInfo.size());
}

QString RecordingNotifyShell::Call::infoTitle() const
{
    return unicode ? Notify::fieldText(w.szInfoTitle.data(), w.szInfoTitle.size())
                   : Notify::fieldText(a.szInfoTitle.data(), a.szInfoTitle.size());
}

bool RecordingNotifyShell::Shell_NotifyIconA(std::uint32_t message, const Notify::NOTIFYICONDATAA& data)
{
    // The record of the other width is left default-built, and the call always reports success.
    calls.push_back({message, false, data, {}});
    track(message, data.hWnd);
    return true;
}

bool RecordingNotifyShell::Shell_NotifyIconW(std::uint32_t message, const Notify::NOTIFYICONDATAW& data)
{
    calls.push_back({message, true, {}, data});
    track(message, data.hWnd);
    return true;
}

void RecordingNotifyShell::track(std::uint32_t message, Notify::Target* window)
{
    if (message == Notify::NIM_ADD) {
        m_target = window;
    } else if (message == Notify::NIM_DELETE) {
        m_target = nullptr;
    }
}

void RecordingNotifyShell::deliver(std::uint32_t code)
{
    if (m_target != nullptr) {
        // With no icon added, or after its delete, nothing is sent; otherwise the code times
        // `Notify::TwipsPerPixel`, as a float, is the third argument.
        m_target->Form_MouseMove(0, 0, static_cast<float>(code * Notify::TwipsPerPixel), 0.0f);
    }
}
