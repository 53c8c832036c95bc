#pragma once

// What every fuzz target shares: the Qt application object some code expects, a check that
// stops the run with a message (libFuzzer keeps the input that made it), and ways to cut one
// input into the several texts a target needs.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

// One QCoreApplication for the whole run, made from LLVMFuzzerInitialize and never destroyed:
// libFuzzer ends the process with exit(), after which Qt's own globals are gone. Qt's warnings
// (a file that is no sound, a malformed address) are expected and only slow the run down.
inline void startApplication(int* argc, char*** argv)
{
    static QCoreApplication* app = nullptr;
    if (app == nullptr) {
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtFatalMsg || type == QtCriticalMsg) {
                std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            }
        });
        app = new QCoreApplication(*argc, *argv);
    }
}

// A folder for the files a target writes, removed at exit; in memory where the system has
// /dev/shm, since a file is rewritten for every input.
inline QString scratchFolder()
{
    static QTemporaryDir dir(QStringLiteral("%1/tolvaren-fuzz-XXXXXX")
                                 .arg(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm")
                                                                                      : QDir::tempPath()));
    return dir.path();
}

[[noreturn]] inline void fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

// The input cut at the first occurrences of `separator`: the part before it, the rest after.
struct Split
{
    QByteArray head;
    QByteArray rest;
};

inline Split cut(const QByteArray& bytes, char separator)
{
    const qsizetype at = bytes.indexOf(separator);
    if (at < 0) {
        return {bytes, {}};
    }
    return {bytes.left(at), bytes.mid(at + 1)};
}

inline QByteArray bytesOf(const std::uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace Fuzz
