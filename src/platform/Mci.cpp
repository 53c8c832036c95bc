/*
 * Runs command strings over Qt Multimedia. mciSendString splits a command into words, takes the
 * first word, lowercased, as the verb and the second as the device. open creates a Device keyed by
 * the path exactly as written, later verbs look it up by that same string, and close erases it.
 * Only "mode" is answered by status, and its reply is copied into the caller's buffer by reply.
 */
#include "platform/Mci.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

// output is declared before player, so it is built first and destroyed after the player that
// refers to it.
struct QtMci::Device
{
    QAudioOutput output;
    QMediaPlayer player;
};

namespace {

// Writes text plus a NUL over the start of the caller's string. Both returnLength and the string's
// current size must allow text.size() + 1 characters, so "playing" needs 8. With no buffer or a
// length of 0 or less, nothing is written and the call still succeeds.
std::uint32_t reply(const QString& text, QString* returnString, int returnLength)
{
    if (returnString == nullptr || returnLength <= 0) {
        return 0;
    }
    if (text.size() + 1 > returnLength || text.size() + 1 > returnString->size()) {
        return MciError::ParamOverflow;
    }
    returnString->replace(0, text.size() + 1, text + QChar(0));
    return 0;
}

} // namespace

QStringList Mci::words(const QString& command)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = command.size();
    while (i < n) {
        while (i < n && command.at(i).isSpace()) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        if (command.at(i) == QLatin1Char('"')) {
            const qsizetype close = command.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? n : close;
            // For a quote left open, end is n, the word is the rest of the command, and i = n + 1
            // ends the loop. The command `""` gives one empty word.
            words << command.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            qsizetype end = i;
            while (end < n && !command.at(end).isSpace()) {
                ++end;
            }
            words << command.mid(i, end - i);
            i = end;
        }
    }
    return words;
}

QtMci::QtMci(QObject* parent)
    : QObject(parent)
{
    // Qt picks its media backend once, at the first player; the FFmpeg one cannot play here
    // without a sound card, GStreamer can.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        // The variable is set only when the environment does not already name a backend.
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
}

QtMci::~QtMci() = default;

std::uint32_t QtMci::mciSendString(const QString& command, QString* returnString, int returnLength, void*)
{
    const QStringList words = Mci::words(command);
    if (words.isEmpty()) {
        return MciError::MissingCommandString;
    }
    // Only the verb is case-folded. The device is matched case-sensitively against the path given
    // to open, so `play "A.wav"` after `open "a.wav"` fails with InvalidDeviceName.
    const QString verb = words.at(0).toLower();
    if (words.size() < 2) {
        return MciError::MissingParameter;
    }
    const QString& device = words.at(1);

    if (verb == QLatin1String("open")) {
        return open(device);
    }
    // "close all" succeeds even when no device is open.
    if (verb == QLatin1String("close") && device.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        m_devices.clear();
        return 0;
    }
    const auto it = m_devices.find(device);
    // The verb is checked before the device, so an unknown verb on an unknown device reports
    // UnrecognizedCommand.
    if (verb != QLatin1String("play") && verb != QLatin1String("stop") && verb != QLatin1String("pause")
        && verb != QLatin1String("status") && verb != QLatin1String("close")) {
        return MciError::UnrecognizedCommand;
    }
    if (it == m_devices.end()) {
        return MciError::InvalidDeviceName;
    }
    QMediaPlayer& player = it->second->player;
    if (verb == QLatin1String("play")) {
        player.play();
        return 0;
    }
    if (verb == QLatin1String("stop")) {
        player.stop();
        return 0;
    }
    if (verb == QLatin1String("pause")) {
        player.pause();
        return 0;
    }
    if (verb == QLatin1String("close")) {
        // Erasing destroys the Device with its player and output.
        m_devices.erase(it);
        return 0;
    }
    if (words.size() < 3) {
        return MciError::MissingParameter;
    }
    return status(device, words.at(2).toLower(), returnString, returnLength);
}

// Opening a path string that is already open fails, and the path must be an existing regular file.
// The source is set but nothing plays until "play".
std::uint32_t QtMci::open(const QString& path)
{
    if (m_devices.count(path) != 0) {
        return MciError::DeviceOpen;
    }
    if (!QFileInfo(path).isFile()) {
        return MciError::FileNotFound;
    }
    auto device = std::make_unique<Device>();
    device->player.setAudioOutput(&device->output);
    device->player.setSource(QUrl::fromLocalFile(path));
    m_devices.emplace(path, std::move(device));
    return 0;
}

std::uint32_t QtMci::status(const QString& path, const QString& item, QString* returnString, int returnLength)
{
    if (item != QLatin1String("mode")) {
        return MciError::UnsupportedFunction;
    }
    // at() finds the device, because mciSendString has already checked that it exists.
    const QMediaPlayer& player = m_devices.at(path)->player;
    // A file the backend cannot play has stopped: nothing more will come of it.
    QString mode = QStringLiteral("stopped");
    if (player.error() == QMediaPlayer::NoError) {
        switch (player.playbackState()) {
        case QMediaPlayer::PlayingState:
            mode = QStringLiteral("playing");
            break;
        case QMediaPlayer::PausedState:
            mode = QStringLiteral("paused");
            break;
        case QMediaPlayer::StoppedState:
            break;
        }
    }
    return reply(mode, returnString, returnLength);
}
