/*
 * Tests NotifySound against a recording MCI double. PlaySound sends open and play and starts the
 * timer. Each Timer2_Timer tick asks the device for its mode; once the mode reads stopped, the
 * tick closes the device and stops the timer. PlayNotifySound plays the configured path only when
 * the sound setting is on, and a second playback moves the polling to the newest path. StopSound
 * closes the device without touching the timer.
 */
#include "notify/NotifySound.h"

#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "support/TestDoubles.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// This path holds a space and non-ASCII characters, and every command is expected to name it
// inside double quotes.
const QString Path = QStringLiteral("/home/user/サウンド/ding dong.wav");
const QString Other = QStringLiteral("/tmp/other.wav");

QString quoted(const QString& path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

struct SoundFixture
{
    QTemporaryDir dir;
    FakeClock clock;
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    // Backed by a fresh temporary folder, so each test starts from default settings, where the
    // sound is off.
    Settings settings{dir.path(), QStringLiteral("tolvaren"), clock};
    RecordingMci mci;
    // The constructor sets this to 1000 ms, but the tests never wait for it: they call
    // Timer2_Timer themselves and only check whether the timer is active.
    QTimer timer2;
    // Declared last because members are constructed in declaration order, and the sound is built
    // from the four members above it.
    NotifySound sound{settings, report, mci, timer2};

    SoundFixture() { timer2.setInterval(1000); }
};

TEST(NotifySound, PlaysThenTheTimerLooksUntilStoppedAndClosesTheDevice)
{
    SoundFixture f;
    f.sound.PlaySound(Path);
    EXPECT_EQ(f.mci.commands(), QStringList({QStringLiteral("open ") + quoted(Path), QStringLiteral("play ") + quoted(Path)}));
    // Open and play ask for no reply, so each has an empty buffer and a zero length.
    for (const auto& call : f.mci.calls) {
        EXPECT_TRUE(call.buffer.isEmpty());
        EXPECT_EQ(call.length, 0);
    }
    EXPECT_TRUE(f.timer2.isActive());

    f.mci.modes[Path] = QStringLiteral("playing");
    f.sound.Timer2_Timer();
    ASSERT_EQ(f.mci.calls.size(), 3u);
    const RecordingMci::Call& status = f.mci.calls.back();
    EXPECT_EQ(status.command, QStringLiteral("status ") + quoted(Path) + QStringLiteral(" mode"));
    // The status query hands over a reply buffer of 20 blanks together with its length, 20.
    EXPECT_EQ(status.buffer, QString(20, QLatin1Char(' ')));
    EXPECT_EQ(status.length, 20);
    EXPECT_TRUE(f.timer2.isActive());

    f.mci.modes[Path] = QStringLiteral("stopped");
    f.sound.Timer2_Timer();
    // mid(3) skips open, play and the first status query.
    EXPECT_EQ(f.mci.commands().mid(3),
        QStringList({QStringLiteral("status ") + quoted(Path) + QStringLiteral(" mode"), QStringLiteral("close ") + quoted(Path)}));
    EXPECT_FALSE(f.timer2.isActive());
    EXPECT_TRUE(f.dialogs.boxes.empty());
}

TEST(NotifySound, StatusIsTheReplyUpToItsNulInUpperCase)
{
    SoundFixture f;
    f.mci.modes[Path] = QStringLiteral("paused");
    EXPECT_EQ(f.sound.GetSoundStatus(Path), QStringLiteral("PAUSED"));
    // No reply at all (a device that is not open): stopped, so the timer ends quietly.
    EXPECT_EQ(f.sound.GetSoundStatus(Other), QStringLiteral("STOPPED"));
}

TEST(NotifySound, NotifySoundFollowsTheSettings)
{
    SoundFixture f;
    f.settings.sSet_ini(Keys::SoundPath, Path);
    f.sound.PlayNotifySound();
    EXPECT_TRUE(f.mci.calls.empty()) << "sound is off by default";
    EXPECT_FALSE(f.timer2.isActive());

    f.settings.sSet_ini(Keys::SoundOn, QStringLiteral("1"));
    f.sound.PlayNotifySound();
    EXPECT_EQ(f.mci.commands(), QStringList({QStringLiteral("open ") + quoted(Path), QStringLiteral("play ") + quoted(Path)}));
    EXPECT_EQ(f.sound.currentSoundPath(), Path);
}

TEST(NotifySound, ASecondPlaybackTakesOverTheTimer)
{
    SoundFixture f;
    f.sound.PlaySound(Path);
    f.sound.PlaySound(Other);
    f.mci.modes[Path] = QStringLiteral("stopped");
    f.mci.modes[Other] = QStringLiteral("stopped");
    f.sound.Timer2_Timer();
    // mid(4) skips both opens and both plays, so only the second path is polled and closed.
    EXPECT_EQ(f.mci.commands().mid(4),
        QStringList({QStringLiteral("status ") + quoted(Other) + QStringLiteral(" mode"), QStringLiteral("close ") + quoted(Other)}));
    EXPECT_FALSE(f.mci.commands().contains(QStringLiteral("close ") + quoted(Path)));
}

TEST(NotifySound, StoppingFromOutsideLeavesTheTimerOn)
{
    SoundFixture f;
    f.sound.PlaySound(Path);
    f.sound.StopSound(Path);
    EXPECT_EQ(f.mci.commands().back(), QStringLiteral("close ") + quoted(Path));
    // Closing the device from outside does not stop the polling timer.
    EXPECT_TRUE(f.timer2.isActive());
}

TEST(NotifySound, AMissingFileEndsAfterOneTickWithoutAMessage)
{
    SoundFixture f;
    // The recorder answers no status for a path it has no mode for, as for a file that never opened.
    f.sound.PlaySound(QStringLiteral("/nowhere/missing.wav"));
    // One tick is enough: no reply reads as STOPPED, which closes the device and stops the timer.
    f.sound.Timer2_Timer();
    EXPECT_FALSE(f.timer2.isActive());
    EXPECT_EQ(f.mci.commands().back(), QStringLiteral("close \"/nowhere/missing.wav\""));
    EXPECT_TRUE(f.dialogs.boxes.empty());
}

} // namespace
