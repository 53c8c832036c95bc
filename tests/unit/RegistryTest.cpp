/*
 * Tests RegistryRoutines on top of XdgAutostartRegistry, where the run key is an autostart folder
 * under a temporary home and each value is a desktop entry file. Writing a value makes or
 * overwrites its entry without a message. Deleting removes the entry and shows an information box.
 * Failures show the routines' critical boxes and return false. The slowest test writes
 * StartupEntry data for unusual folder names, validates the entry, reads the value back through
 * the registry calls, and starts it with gio to compare the arguments the program received.
 */
#include "core/AppPaths.h"
#include "core/ErrorReport.h"
#include "platform/Codepage.h"
#include "platform/Registry.h"
#include "settings/RegistryRoutines.h"
#include "support/TestDoubles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct RegistryFixture
{
    QTemporaryDir home;
    // The autostart folder lies under home/config, so a plain file placed at config keeps the
    // folder from being made.
    QString autostart = home.filePath(QStringLiteral("config/autostart"));
    XdgAutostartRegistry registry{autostart};
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    RegistryRoutines routines{registry, dialogs, report};

    const QString runKey = QLatin1String(Reg::RunSubKey);
    // This is the entry file that stands for the Tolvaren value of the run key.
    QString entry() const { return autostart + QStringLiteral("/Tolvaren.desktop"); }
};

TEST(Registry, WritingTheRunValueMakesAnAutostartEntry)
{
    RegistryFixture f;
    f.routines.LsRegSetVal(Reg::HKEY_CURRENT_USER, f.runKey, QStringLiteral("Tolvaren"),
        QStringLiteral("/opt/tolvaren/tolvaren /minimized"), false);
    const QByteArray desktop = readFile(f.entry());
    // The entry starts with its group header, carries the value as Exec, and is typed as an
    // application.
    EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(desktop.contains("\nExec=/opt/tolvaren/tolvaren /minimized\n"));
    EXPECT_TRUE(desktop.contains("\nType=Application\n"));
    EXPECT_TRUE(f.dialogs.boxes.empty());

    // Writing again overwrites without a word.
    f.routines.LsRegSetVal(Reg::HKEY_CURRENT_USER, f.runKey, QStringLiteral("Tolvaren"),
        QStringLiteral("/usr/bin/tolvaren /minimized"), false);
    EXPECT_TRUE(readFile(f.entry()).contains("\nExec=/usr/bin/tolvaren /minimized\n"));
    EXPECT_TRUE(f.dialogs.boxes.empty());
}

TEST(Registry, DeletingTwiceReportsTheMissingValue)
{
    RegistryFixture f;
    f.routines.LsRegSetVal(Reg::HKEY_CURRENT_USER, f.runKey, QStringLiteral("Tolvaren"), QStringLiteral("x"), false);

    EXPECT_TRUE(f.routines.Ls_RegDelValue(Reg::HKEY_CURRENT_USER, f.runKey, QStringLiteral("Tolvaren")));
    EXPECT_FALSE(QFile::exists(f.entry()));
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    // A successful delete also shows an information box.
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("スタートアップから削除"));
    EXPECT_EQ(f.dialogs.boxes[0].icon, MsgIcon::Information);

    // The second delete finds no entry, so it returns false and shows one critical box with an OK
    // button.
    EXPECT_FALSE(f.routines.Ls_RegDelValue(Reg::HKEY_CURRENT_USER, f.runKey, QStringLiteral("Tolvaren")));
    ASSERT_EQ(f.dialogs.boxes.size(), 2u);
    EXPECT_EQ(f.dialogs.boxes[1].text, QStringLiteral("値名と値を削除できません。\r指定されたファイルが見つかりません。\r\n"));
    EXPECT_EQ(f.dialogs.boxes[1].icon, MsgIcon::Critical);
    EXPECT_EQ(f.dialogs.boxes[1].buttons, MsgButtons::Ok);
}

TEST(Registry, FailuresKeepTheRoutinesMessagesAndResults)
{
    RegistryFixture f;
    // A file where the autostart folder should be: the key cannot be created, and that is silent.
    QFile::remove(f.home.filePath(QStringLiteral("config")));
    // The path that the autostart folder needs is now a plain file.
    writeFile(f.home.filePath(QStringLiteral("config")), "not a folder");
    f.routines.LsRegSetVal(Reg::HKEY_CURRENT_USER, f.runKey, QStringLiteral("Tolvaren"), QStringLiteral("x"), false);
    EXPECT_TRUE(f.dialogs.boxes.empty());
    EXPECT_FALSE(f.routines.Ls_RegCreateKeyEx(Reg::HKEY_CURRENT_USER, f.runKey));

    // Writing straight away opens the key but cannot store the value.
    EXPECT_FALSE(f.routines.Ls_RegSetValueEx(
        Reg::HKEY_CURRENT_USER, f.runKey, QStringLiteral("Tolvaren"), QStringLiteral("x"), false));
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("値名と値を設定できません。指定されたパスが見つかりません。\r\n"));
    EXPECT_EQ(f.dialogs.boxes[0].icon, MsgIcon::Critical);

    // A key this desktop has no counterpart for cannot be opened.
    EXPECT_FALSE(f.routines.Ls_RegDelValue(
        Reg::HKEY_CURRENT_USER, QStringLiteral("Software\\Other"), QStringLiteral("Tolvaren")));
    ASSERT_EQ(f.dialogs.boxes.size(), 2u);
    EXPECT_EQ(f.dialogs.boxes[1].text, QStringLiteral("ハンドルを取得できません。\r指定されたファイルが見つかりません。\r\n"));

    // A known error number gives its message ending in CR LF, and an unknown one gives an empty
    // string.
    EXPECT_EQ(f.routines.Ls_FormatMessage(5), QStringLiteral("アクセスが拒否されました。\r\n"));
    EXPECT_EQ(f.routines.Ls_FormatMessage(99999), QString());
}

// Runs a tool to its end; its exit code and what it printed.
std::pair<int, QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Output and errors arrive as one stream, so the returned text shows both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait lasts up to 30 seconds. On a timeout or a failed start, the code is -1 and the text
    // says why.
    if (!process.waitForFinished(30000)) {
        return {-1, program + QStringLiteral(" did not run: ") + process.errorString()};
    }
    // A crash also counts as -1, so only a normal exit reports the tool's own code.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll())};
}

TEST(Registry, AutostartEntryStartsTheProgramFromAnyFolderAndReadsBack)
{
    // These folder names hold characters that the Exec line of a desktop entry treats specially,
    // plus a space and non-ASCII text.
    const QString folders[] = {QStringLiteral("My Tools"), QStringLiteral("100% tools"),
        QStringLiteral("the \"best\" tools"), QStringLiteral("$HOME"), QStringLiteral("back\\slash"),
        QStringLiteral("ツール 置き場")};
    for (const QString& name : folders) {
        SCOPED_TRACE(name.toStdString());
        // A fresh fixture gives each name its own temporary home.
        RegistryFixture f;
        const QString special = f.home.filePath(name);
        const QString plain = f.home.filePath(QStringLiteral("plain"));
        const QString argvFile = f.home.filePath(QStringLiteral("argv.txt"));
        // A program that writes down the arguments it was started with, one a line.
        const QByteArray script = "#!/bin/sh\n{ printf '%s\\n' \"$0\"; for a; do printf '%s\\n' \"$a\"; done; } > '"
            + argvFile.toUtf8() + ".part' && mv '" + argvFile.toUtf8() + ".part' '" + argvFile.toUtf8() + "'\n";
        // Both folders get the script as an executable named tolvaren, so either layout can be
        // started.
        for (const QString& folder : {special, plain}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            writeFile(folder + QStringLiteral("/tolvaren"), script);
            QFile::setPermissions(
                folder + QStringLiteral("/tolvaren"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }

        // The program in the folder, and the program elsewhere with its files in the folder.
        const AppPaths layouts[] = {AppPaths::make(special, special + QStringLiteral("/tolvaren")),
            AppPaths::make(special, plain + QStringLiteral("/tolvaren"))};
        for (const AppPaths& paths : layouts) {
            const QString data = StartupEntry::data(paths);
            f.routines.LsRegSetVal(Reg::HKEY_CURRENT_USER, f.runKey, StartupEntry::valueName(), data, false);
            ASSERT_TRUE(f.dialogs.boxes.empty());

            // The validator must exit with 0 and print nothing.
            const auto [valid, complaints] = run(QStringLiteral("desktop-file-validate"), {f.entry()});
            EXPECT_EQ(valid, 0) << complaints.toStdString();
            EXPECT_EQ(complaints, QString()) << readFile(f.entry()).toStdString();

            Reg::Key key = 0;
            // The value is read back through the same registry interface that the routines write
            // through.
            ASSERT_EQ(f.registry.openKey(Reg::HKEY_CURRENT_USER, f.runKey, Reg::KEY_QUERY_VALUE, &key),
                Reg::ERROR_SUCCESS);
            unsigned long type = 0;
            QByteArray stored;
            EXPECT_EQ(f.registry.queryValue(key, StartupEntry::valueName(), &type, &stored), Reg::ERROR_SUCCESS);
            f.registry.closeKey(key);
            EXPECT_EQ(type, Reg::REG_SZ);
            // The value comes back typed REG_SZ, as its code page 932 bytes followed by a
            // terminating NUL.
            EXPECT_EQ(stored, Cp932::encode(data) + '\0');

            // GLib looks the program up before it turns "%%" into "%", so it cannot start one
            // whose own path holds a "%"; that entry is still checked above.
            if (paths.exeFolder.contains(QLatin1Char('%'))) {
                continue;
            }
            QFile::remove(argvFile);
            // gio may return before the script has written its file, so the loop below waits for
            // the file.
            const auto [launched, said] = run(QStringLiteral("gio"), {QStringLiteral("launch"), f.entry()});
            ASSERT_EQ(launched, 0) << said.toStdString() << readFile(f.entry()).toStdString();
            QDeadlineTimer deadline(10000);
            // The loop polls every 10 ms for up to 10 seconds. If it times out, the file is still
            // missing and the comparison below fails.
            while (!QFile::exists(argvFile) && !deadline.hasExpired()) {
                QThread::msleep(10);
            }
            // The expected lines are $0, which is the program's path, then --app-dir only when the
            // folder was overridden, then /minimized, each on its own line.
            QStringList expected{paths.executable()};
            if (paths.folderOverridden()) {
                expected << QStringLiteral("--app-dir=") + special;
            }
            expected << QStringLiteral("/minimized");
            EXPECT_EQ(QString::fromUtf8(readFile(argvFile)), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'))
                << readFile(f.entry()).toStdString();
        }
    }
}

TEST(Registry, StartupEntryDataFollowsTheApplicationFolder)
{
    AppPaths here = AppPaths::make(QStringLiteral("/opt/tolvaren"), QStringLiteral("/opt/tolvaren/tolvaren"));
    // When the program sits in its own folder, the data is only the path and /minimized.
    EXPECT_EQ(StartupEntry::data(here), QStringLiteral("/opt/tolvaren/tolvaren /minimized"));
    AppPaths root = AppPaths::make(QStringLiteral("/"), QStringLiteral("/tolvaren"));
    // The root folder also matches the program's folder, so no --app-dir appears.
    EXPECT_EQ(StartupEntry::data(root), QStringLiteral("/tolvaren /minimized"));
    AppPaths moved = AppPaths::make(QStringLiteral("/home/u/tv"), QStringLiteral("/opt/tolvaren/tolvaren"));
    // The folder differs from the program's folder, so --app-dir=folder sits between the path and
    // /minimized.
    EXPECT_EQ(StartupEntry::data(moved), QStringLiteral("/opt/tolvaren/tolvaren --app-dir=/home/u/tv /minimized"));
}

} // namespace
