/*
 * Plays sound files through the command-string device layer and checks how the device is opened,
 * played, polled and closed. A WAV tone and a text file named like a WAV are written into a
 * temporary folder, and a helper asks a device for its mode with a "status … mode" command. The
 * first test sends the commands itself and checks the return codes. The second leaves each file to
 * NotifySound, waits until its timer stops, and then expects the device to be closed with no error
 * box shown.
 */
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "notify/NotifySound.h"
#include "platform/Mci.h"
#include "support/TestDoubles.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A short tone as a PCM WAV file: 16-bit mono at 8 kHz.
QByteArray wavTone(int milliseconds)
{
    constexpr int rate = 8000;
    // For the 400 ms tone this gives 8000 * 400 / 1000 = 3200 samples, or 6400 bytes of PCM.
    const int samples = rate * milliseconds / 1000;
    QByteArray pcm;
    QDataStream data(&pcm, QIODevice::WriteOnly);
    data.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < samples; ++i) {
        // A 440 Hz sine at amplitude 8000, well inside the qint16 range.
        data << static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / rate));
    }
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts everything after its own 8-byte header: 4 for "WAVE", 24 for the fmt
    // chunk and 8 for the data header make 36, so 400 ms gives 36 + 6400 = 6436.
    out << static_cast<quint32>(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    // The fmt chunk is 16 bytes long, with format 1 (PCM), 1 channel, the rate, a byte rate of
    // 16000 (two bytes a sample), a block align of 2 and 16 bits.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << static_cast<quint32>(pcm.size());
    // The bytes are written raw because streaming a QByteArray with operator<< would put a length
    // before them.
    out.writeRawData(pcm.constData(), static_cast<int>(pcm.size()));
    return file;
}

QString quoted(const QString& path)
{
    // The tone's file name holds a space, so each path in a command string is put in quotes.
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QString mode(Mci& mci, const QString& path, std::uint32_t* status = nullptr)
{
    // The reply is filled with 20 spaces and cut at the first NUL. When the device writes nothing
    // there is no NUL, left(-1) returns the whole string, and the 20 spaces come back untouched,
    // which the closed-device check relies on.
    QString reply(20, QLatin1Char(' '));
    const std::uint32_t rc = mci.mciSendString(QStringLiteral("status ") + quoted(path) + QStringLiteral(" mode"), &reply, 20, nullptr);
    if (status != nullptr) {
        *status = rc;
    }
    return reply.left(reply.indexOf(QChar(0)));
}

struct SoundFiles
{
    QTemporaryDir dir;
    QString tone = dir.filePath(QStringLiteral("通知 音.wav"));
    QString garbage = dir.filePath(QStringLiteral("not a sound.wav"));

    SoundFiles()
    {
        writeFile(tone, wavTone(400));
        // 50 copies of a 24-byte text line make 1200 bytes that are not audio, under a .wav name.
        writeFile(garbage, QByteArray("this is no sound at all\n").repeated(50));
    }
};

TEST(SoundPlayback, AWavPlaysToStoppedThroughTheCommandStrings)
{
    SoundFiles files;
    QtMci mci;
    EXPECT_EQ(mci.mciSendString(QStringLiteral("open ") + quoted(files.tone), nullptr, 0, nullptr), 0u);
    EXPECT_EQ(mci.mciSendString(QStringLiteral("play ") + quoted(files.tone), nullptr, 0, nullptr), 0u);
    EXPECT_EQ(mode(mci, files.tone), QStringLiteral("playing"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return mode(mci, files.tone) == QLatin1String("stopped"); }, 10000));
    // The lower bound sits below 400 ms to leave room for timing slack.
    EXPECT_GE(timer.elapsed(), 300) << "a 400 ms tone plays for about its length";
    EXPECT_EQ(mci.mciSendString(QStringLiteral("close ") + quoted(files.tone), nullptr, 0, nullptr), 0u);

    std::uint32_t status = 0;
    // Asking a closed device for its status fails with InvalidDeviceName and leaves the reply as
    // it was.
    EXPECT_EQ(mode(mci, files.tone, &status), QString(20, QLatin1Char(' '))) << "no reply from a closed device";
    EXPECT_EQ(status, MciError::InvalidDeviceName);
    EXPECT_EQ(mci.mciSendString(QStringLiteral("open \"/nowhere/missing.wav\""), nullptr, 0, nullptr), MciError::FileNotFound);
}

TEST(SoundPlayback, TheTimerClosesTheDeviceOncePlayingHasStopped)
{
    SoundFiles files;
    QtMci mci;
    QTemporaryDir dir;
    FakeClock clock;
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    Settings settings{dir.path(), QStringLiteral("tolvaren"), clock};
    QTimer timer2;
    timer2.setInterval(1000);
    NotifySound sound{settings, report, mci, timer2};
    // PlaySound starts timer2, and Timer2_Timer stops it once playing is over, so the wait below
    // ends when the timer goes inactive.
    QObject::connect(&timer2, &QTimer::timeout, [&] { sound.Timer2_Timer(); });

    for (const QString& path : {files.tone, files.garbage, QStringLiteral("/nowhere/missing.wav")}) {
        SCOPED_TRACE(path.toStdString());
        sound.PlaySound(path);
        EXPECT_TRUE(timer2.isActive());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !timer2.isActive(); }, 10000));
        std::uint32_t status = 0;
        mode(mci, path, &status);
        EXPECT_EQ(status, MciError::InvalidDeviceName) << "the device is closed";
    }
    // None of the three files, the garbage one and the missing one included, raises an error box.
    EXPECT_TRUE(dialogs.boxes.empty());
}

} // namespace
