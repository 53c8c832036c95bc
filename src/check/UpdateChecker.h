#pragma once

#include <QString>

#include <cstdint>

class Clock;
class Dialogs;
class ErrorReport;
class Inet;
class Settings;
struct AppState;
struct SubsystemPorts;

// Asks the maker's web site whether a newer version is out and offers its download page.
class UpdateChecker
{
public:
    struct Version
    {
        int major = 0;
        int minor = 0;
        int revision = 0;
    };

    // Who asked: start-up stays silent when no site is set, a menu command says so.
    enum class Caller { StartUp, Menu };

    UpdateChecker(Settings& settings, Dialogs& dialogs, ErrorReport& report, Inet& inet1, Clock& clock,
        const AppState& state, SubsystemPorts& ports);

    // The version compared with the published one; the build's own unless set.
    void setOwnVersion(Version own) { m_own = own; }

    void UpdateCheck(Caller caller);

    // The version as one number: major, minor and the revision in at least three digits, one
    // after the other (1.2.3 gives 12003).
    static std::int32_t versionNumber(Version version);

    static Version buildVersion();

private:
    Settings& m_settings;
    Dialogs& m_dialogs;
    ErrorReport& m_report;
    Inet& m_inet1;
    Clock& m_clock;
    const AppState& m_state;
    SubsystemPorts& m_ports;
    Version m_own;
    bool m_running = false;
};
