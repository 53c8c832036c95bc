#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

// The media control interface the sound code speaks: command strings such as
// `open "path"`, `play "path"`, `status "path" mode` and `close "path"`, the device named by the
// file's path (quoted when it holds blanks).
class Mci
{
public:
    virtual ~Mci() = default;
    // Runs one command. Returns 0 or an MCI error number. A reply (the mode for "status") is
    // written to the start of `returnString` followed by a NUL, when it fits in `returnLength`
    // characters; otherwise, and on failure, the buffer is left as it was. No callback window
    // is supported: `callbackWindow` must be null.
    virtual std::uint32_t mciSendString(const QString& command, QString* returnString, int returnLength,
                                        void* callbackWindow)
        = 0;

    // A command string's words: blanks separate them, and a word in double quotes (the quotes
    // left off) may hold blanks; a quote left open runs to the end.
    static QStringList words(const QString& command);
};

namespace MciError {
inline constexpr std::uint32_t UnrecognizedCommand = 261;
inline constexpr std::uint32_t InvalidDeviceName = 263;
inline constexpr std::uint32_t DeviceOpen = 265;
inline constexpr std::uint32_t MissingCommandString = 267;
inline constexpr std::uint32_t ParamOverflow = 268;
inline constexpr std::uint32_t MissingParameter = 273;
inline constexpr std::uint32_t UnsupportedFunction = 274;
inline constexpr std::uint32_t FileNotFound = 275;
} // namespace MciError

class QAudioOutput;
class QMediaPlayer;

// The command strings over Qt Multimedia: each open device is a media player with its own
// audio output. Plays on the GStreamer backend, which also finishes a file on a machine
// without a sound card.
class QtMci final : public QObject, public Mci
{
    Q_OBJECT

public:
    explicit QtMci(QObject* parent = nullptr);
    ~QtMci() override;

    std::uint32_t mciSendString(const QString& command, QString* returnString, int returnLength,
                                void* callbackWindow) override;

private:
    struct Device;
    std::uint32_t open(const QString& path);
    std::uint32_t status(const QString& path, const QString& item, QString* returnString, int returnLength);

    std::map<QString, std::unique_ptr<Device>> m_devices;
};
