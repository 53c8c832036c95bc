#pragma once

#include "platform/Clock.h"
#include "sandbox/HttpServer.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

// The sandbox's HTTP server on a port of its own, with the files of tests/data at hand.
class FixtureServer : public HttpServer
{
public:
    FixtureServer() = default;

    // A file of tests/data.
    void file(const std::string& path, const QString& dataFile, std::string contentType = "text/html");

    static QByteArray dataFile(const QString& name);
};

// Virtual time for code that talks to a loopback server: sleeps advance the tick at once, and
// letting events run first waits (in real time, at most 10 s, else the test fails) until
// `settled` says the network side has caught up, so a page load takes no virtual time and
// results never depend on how fast the machine is.
class LoopbackClock final : public Clock
{
public:
    std::uint32_t tickCount() override { return tick; }
    void sleep(int milliseconds) override
    {
        ++sleeps;
        tick += static_cast<std::uint32_t>(milliseconds);
    }
    void doEvents() override;

    std::uint32_t tick = 0;
    int sleeps = 0;
    int eventsPumped = 0;
    std::uint32_t msPerEvents = 0; // virtual time one round of events takes
    std::function<bool()> settled;
};

// What a LoopbackClock wait that never settled does: the test programs fail the running test,
// the benchmarks say so. Each program that uses LoopbackClock defines it.
void reportUnsettled(const char* what);

// Processes events until `done` holds or `realMs` of real time passed; returns `done()`.
bool processEventsUntil(const std::function<bool()>& done, int realMs = 10000);
