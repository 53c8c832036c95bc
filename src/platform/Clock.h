#pragma once

#include <QElapsedTimer>

#include <cstdint>

// Time as the program's waits see it: a 32-bit millisecond tick that wraps, a sleep, and a way
// to let pending events run. Every wait, pacing loop and time budget goes through it so tests
// can run them in virtual time.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
    virtual std::uint32_t tickCount() = 0;
    virtual void sleep(int milliseconds) = 0;
    // Processes pending events once and returns.
    virtual void doEvents() = 0;
};

class SystemClock final : public Clock
{
public:
    SystemClock();
    std::uint32_t tickCount() override;
    void sleep(int milliseconds) override;
    void doEvents() override;

private:
    QElapsedTimer m_timer;
};
