// The media control command strings: splitting a command into its words, and the dispatch of
// every verb with a reply buffer of any size. No sound is played: a command that would open
// an existing file is left out, so no player is ever made and every device stays unknown.
//
// Input: one command a line; a line's first byte, when it is below 0x20, is the reply buffer's
// length in characters.

#include "FuzzSupport.h"

#include "platform/Mci.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static QtMci mci;
    const QList<QByteArray> lines = Fuzz::bytesOf(data, size).split('\n');
    for (QByteArray line : lines) {
        int length = 20;
        if (!line.isEmpty() && static_cast<unsigned char>(line.front()) < 0x20) {
            length = line.front();
            line.remove(0, 1);
        }
        const QString command = QString::fromUtf8(line);
        const QStringList words = Mci::words(command);
        for (const QString& word : words) {
            if (word.isEmpty() && !command.contains(QLatin1String("\"\""))
                && !command.trimmed().endsWith(QLatin1Char('"'))) {
                Fuzz::fail("an empty word from a command without an empty quoted one", command);
            }
        }
        if (words.size() >= 2 && words.at(0).compare(QLatin1String("open"), Qt::CaseInsensitive) == 0
            && QFileInfo::exists(words.at(1))) {
            continue;
        }
        QString reply(length, QLatin1Char(' '));
        const QString before = reply;
        const std::uint32_t error = mci.mciSendString(command, &reply, length, nullptr);
        if (error != 0 && reply != before) {
            Fuzz::fail("a failed command wrote to the reply buffer", command);
        }
        if (reply.size() != before.size()) {
            Fuzz::fail("a command changed the reply buffer's length", command);
        }
    }
    return 0;
}
