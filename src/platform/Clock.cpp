/*
 * The real clock: the tick is the elapsed time since construction, truncated to 32 bits so it
 * wraps like the system tick count.
 */
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QThread>

SystemClock::SystemClock()
{
    m_timer.start();
}

std::uint32_t SystemClock::tickCount()
{
    return static_cast<std::uint32_t>(m_timer.elapsed());
}

void SystemClock::sleep(int milliseconds)
{
    // Zero or negative waits return at once.
    if (milliseconds > 0) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
}

void SystemClock::doEvents()
{
    // Without an application object there is no event loop to run.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}
