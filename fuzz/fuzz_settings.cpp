// The settings file as the program reads it at start-up and afterwards: keys as text and as
// numbers, through Settings and NumberSettings, then one key written into the same file and
// read back.
//
// Input: the bytes of tolvaren.ini. Its first line also names a section and key ("section|key")
// read with every small buffer size, as the private-profile cut must never split a character.

#include "FuzzSupport.h"

#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "platform/Clock.h"
#include "platform/Codepage.h"
#include "platform/IniFile.h"

#include <QFile>

#include <array>

namespace {

// Reads in a fuzz run need no events and no time.
class StillClock final : public Clock
{
public:
    std::uint32_t tickCount() override { return 0; }
    void sleep(int) override {}
    void doEvents() override {}
};

constexpr std::array TextKeys{&Keys::MailAddress, &Keys::MailFrom, &Keys::MailSid, &Keys::MailSpw,
    &Keys::MailServer, &Keys::MailPopServer, &Keys::MailPopId, &Keys::MailPopPass, &Keys::AmazonMail,
    &Keys::AmazonPass, &Keys::SoundPath};
constexpr std::array NumberKeys{&Keys::ConfigAuto, &Keys::ConfigMail, &Keys::ConfigPop, &Keys::ConfigInterval,
    &Keys::ConfigCheckTimeup, &Keys::ConfigStartup, &Keys::MailEsmtp, &Keys::MailPbs, &Keys::MailPop,
    &Keys::MailImap4, &Keys::MailSsl, &Keys::MailText, &Keys::MailMobile, &Keys::MailSslSmtp, &Keys::MailExt,
    &Keys::BrowserTimeup, &Keys::BrowserRedirect, &Keys::BrowserPollMs, &Keys::SoundOn, &Keys::Over18True,
    &Keys::MarketOn};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);
    const QString folder = Fuzz::scratchFolder();
    const QString path = folder + QStringLiteral("/tolvaren.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            Fuzz::fail("cannot write the scratch settings file", path);
        }
    }

    // One text and one number key a run, chosen by the file's length, keep runs fast; the
    // reads of all keys are the same code.
    StillClock clock;
    Settings settings(folder, QStringLiteral("tolvaren"), clock);
    const QString value = settings.sGet_ini(*TextKeys[size % TextKeys.size()]);
    if (Cp932::encode(value).size() > 127) {
        Fuzz::fail("a read returned more than its buffer holds", value);
    }
    NumberSettings numbers(settings, nullptr);
    numbers.int16(*NumberKeys[size % NumberKeys.size()]);
    numbers.single(*NumberKeys[(size / 2) % NumberKeys.size()]);

    // A section and key named by the input, read with buffers too small for most values.
    const Fuzz::Split firstLine = Fuzz::cut(Fuzz::cut(bytes, '\n').head, '|');
    const QString section = QString::fromUtf8(firstLine.head);
    const QString key = QString::fromUtf8(firstLine.rest);
    for (const int buffer : {0, 2, 3, 128}) {
        IniFile::read(path, section, key, QStringLiteral("既定値"), buffer);
        IniFile::readBack(key, buffer);
    }

    // A write keeps every other line and is what the next read finds.
    if (!settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("60"))) {
        Fuzz::fail("the write failed");
    }
    const QString back = settings.sGet_ini(Keys::ConfigInterval);
    if (back != QLatin1String("60")) {
        Fuzz::fail("a value written is not what the next read finds", back);
    }
    return 0;
}
