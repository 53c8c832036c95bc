#include "support/TestDoubles.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

MsgResult ScriptedDialogs::messageBox(const MessageBoxRequest& request)
{
    boxes.push_back(request);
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
    if (processRealEvents) {
        QCoreApplication::processEvents();
    }
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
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
    if (::setegid(nobody) == 0 && ::seteuid(nobody) == 0) {
        m_active = true;
        m_switched = true;
    }
}

AsUnprivileged::~AsUnprivileged()
{
    if (m_switched) {
        [[maybe_unused]] const int u = ::seteuid(0);
        [[maybe_unused]] const int g = ::setegid(0);
    }
}
