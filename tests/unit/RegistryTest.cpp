#include "core/AppPaths.h"
#include "core/ErrorReport.h"
#include "platform/Registry.h"
#include "settings/RegistryRoutines.h"
#include "support/TestDoubles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct RegistryFixture
{
    QTemporaryDir home;
    QString autostart = home.filePath(QStringLiteral("config/autostart"));
    XdgAutostartRegistry registry{autostart};
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    RegistryRoutines routines{registry, dialogs, report};

    const QString runKey = QLatin1String(Reg::RunSubKey);
    QString entry() const { return autostart + QStringLiteral("/Tolvaren.desktop"); }
};

TEST(Registry, WritingTheRunValueMakesAnAutostartEntry)
{
    RegistryFixture f;
    f.routines.LsRegSetVal(Reg::HKEY_CURRENT_USER, f.runKey, QStringLiteral("Tolvaren"),
        QStringLiteral("/opt/tolvaren/tolvaren /minimized"), false);
    const QByteArray desktop = readFile(f.entry());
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
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("スタートアップから削除"));
    EXPECT_EQ(f.dialogs.boxes[0].icon, MsgIcon::Information);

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

    EXPECT_EQ(f.routines.Ls_FormatMessage(5), QStringLiteral("アクセスが拒否されました。\r\n"));
    EXPECT_EQ(f.routines.Ls_FormatMessage(99999), QString());
}

TEST(Registry, StartupEntryDataFollowsTheApplicationFolder)
{
    AppPaths here = AppPaths::make(QStringLiteral("/opt/tolvaren"), QStringLiteral("/opt/tolvaren/tolvaren"));
    EXPECT_EQ(StartupEntry::data(here), QStringLiteral("/opt/tolvaren/tolvaren /minimized"));
    AppPaths root = AppPaths::make(QStringLiteral("/"), QStringLiteral("/tolvaren"));
    EXPECT_EQ(StartupEntry::data(root), QStringLiteral("/tolvaren /minimized"));
    AppPaths moved = AppPaths::make(QStringLiteral("/home/u/tv"), QStringLiteral("/opt/tolvaren/tolvaren"));
    EXPECT_EQ(StartupEntry::data(moved), QStringLiteral("/opt/tolvaren/tolvaren --app-dir=/home/u/tv /minimized"));
}

} // namespace
