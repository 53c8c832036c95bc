/*
 * Plays a sound file through media control string commands that name the device by its quoted
 * path, then polls with Timer2 until playback stops. PlaySound remembers the path in m_soundPath,
 * opens and plays it and starts the timer; each Timer2_Timer tick asks GetSoundStatus for that
 * path and, on "STOPPED", closes the device and stops the timer. Each media control step runs
 * under guarded with its own name.
 */
#include "notify/NotifySound.h"

#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "core/VbConvert.h"
#include "platform/Mci.h"

#include <QTimer>

namespace {

// Quoting keeps a path with spaces together as one device name.
QString quoted(const QString& path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// Room for the mode word the status query answers with.
constexpr int StatusReplyLength = 20;

} // namespace

NotifySound::NotifySound(Settings& settings, ErrorReport& report, Mci& mci, QTimer& timer2)
    : m_settings(settings)
    , m_report(report)
    , m_mci(mci)
    , m_timer2(timer2)
{ }

void NotifySound::PlayNotifySound()
{
    if (Vb::toInt16(m_settings.sGet_ini(Keys::SoundOn)) == 1) {
        PlaySound(m_settings.sGet_ini(Keys::SoundPath));
    }
}

void NotifySound::PlaySound(const QString& path)
{
    guarded(m_report, QStringLiteral("PlaySound"), [&] {
        // Saved first so the timer polls this path; a second PlaySound before the first ends
        // leaves the timer following only the newer path.
        m_soundPath = path;
        // The results of open and play are not checked; a failure shows later as no status answer,
        // which the timer treats as stopped.
        m_mci.mciSendString(QStringLiteral("open ") + quoted(path), nullptr, 0, nullptr);
        m_mci.mciSendString(QStringLiteral("play ") + quoted(path), nullptr, 0, nullptr);
        m_timer2.start();
    });
}

void NotifySound::StopSound(const QString& path)
{
    guarded(m_report, QStringLiteral("StopSound"),
            [&] { m_mci.mciSendString(QStringLiteral("close ") + quoted(path), nullptr, 0, nullptr); });
}

QString NotifySound::GetSoundStatus(const QString& path)
{
    QString mode;
    guarded(m_report, QStringLiteral("GetSoundStatus"), [&] {
        QString reply(StatusReplyLength, QLatin1Char(' '));
        m_mci.mciSendString(QStringLiteral("status ") + quoted(path) + QStringLiteral(" mode"), &reply,
                            StatusReplyLength, nullptr);
        // The answer ends at the first NUL; a buffer still full of spaces has none and counts as
        // no answer.
        const qsizetype end = reply.indexOf(QChar(0));
        // No answer (an unknown device, a failed query): nothing is playing, so the timer
        // closes the device and stops instead of asking again every second.
        mode = end < 0 ? QStringLiteral("STOPPED") : reply.left(end).toUpper();
    });
    return mode;
}

void NotifySound::Timer2_Timer()
{
    guarded(m_report, QStringLiteral("Timer2_Timer"), [&] {
        if (GetSoundStatus(m_soundPath) == QLatin1String("STOPPED")) {
            StopSound(m_soundPath);
            m_timer2.stop();
        }
    });
}
