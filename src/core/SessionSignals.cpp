/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal sessionEnding. The handler writes the signal
 * number as one byte into a socket pair. A socket notifier then reads that byte back inside the
 * event loop and emits the signal. The pair's descriptors live in a file-scope array shared by the
 * handler and the instance.
 */
#include "core/SessionSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int number)
{
    const auto byte = static_cast<unsigned char>(number);
    // Only async-signal-safe work here: hand the number to the event loop.
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
}

constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

SessionSignals::SessionSignals(QObject* parent)
    : QObject(parent)
{
    // If the pair cannot be made, no handler is installed and these signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        return;
    }
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by one of these signals restart instead of
    // failing.
    action.sa_flags = SA_RESTART;
    for (const int number : HandledSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

SessionSignals::~SessionSignals()
{
    // Default actions are restored before the pair is closed, so no handler can write to a closed
    // descriptor.
    for (const int number : HandledSignals) {
        ::signal(number, SIG_DFL);
    }
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}

void SessionSignals::readSignal()
{
    unsigned char byte = 0;
    // One byte is read per notification, which is enough because each signal number fits in one
    // byte.
    if (::read(g_pipe[0], &byte, 1) == 1) {
        Q_EMIT sessionEnding(byte);
    }
}
