#pragma once

#include "core/SubsystemPorts.h"

#include <QString>

class ErrorReport;
class Mci;
class QTimer;
class Settings;

// Plays the notification sound once through the media control interface, the device named by
// the file's path; Timer2 looks once a second and closes the device when it has stopped.
class NotifySound final : public SoundPort
{
public:
    // `timer2` is the main window's one-second sound timer; its timeout calls Timer2_Timer.
    NotifySound(Settings& settings, ErrorReport& report, Mci& mci, QTimer& timer2);

    // Plays "SOUND"/"PATH" when "SOUND"/"ON" is 1. A setting that is no number raises
    // RuntimeError to the caller.
    void PlayNotifySound() override;
    void PlaySound(const QString& path) override;
    // Closes the file's device; Timer2 stays as it is.
    void StopSound(const QString& path) override;
    // The device's mode in upper case ("PLAYING", "STOPPED"); "STOPPED" when there is no answer.
    QString GetSoundStatus(const QString& path);
    void Timer2_Timer();

    const QString& currentSoundPath() const { return m_soundPath; }

private:
    Settings& m_settings;
    ErrorReport& m_report;
    Mci& m_mci;
    QTimer& m_timer2;
    QString m_soundPath;
};
