#include "core/AppPaths.h"
#include "core/ErrorReport.h"
#include "core/InstallLayout.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/WatchListModel.h"
#include "core/WatchListStore.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>

namespace {

// The mode bits of a file or folder in octal, as chmod takes them.
std::string modeOf(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return "missing";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// With no mask, whatever mode a file or folder ends up with is the one the program asked for.
class NoUmask
{
public:
    NoUmask()
        : m_old(::umask(0))
    {
    }
    ~NoUmask() { ::umask(m_old); }
    NoUmask(const NoUmask&) = delete;
    NoUmask& operator=(const NoUmask&) = delete;

private:
    mode_t m_old;
};

TEST(AppFolder, ChosenFromTheOptionTheInstallAndXdgDataHome)
{
    struct Case
    {
        const char* name;
        const char* option;
        bool installed;
        const char* xdgDataHome;
        const char* expected;
    };
    const Case cases[] = {
        {"build tree: beside the executable", "", false, "/xdg", "/src/build"},
        {"build tree with --app-dir", "/tmp/a", false, "/xdg", "/tmp/a"},
        {"installed with --app-dir", "/tmp/a", true, "/xdg", "/tmp/a"},
        {"installed: XDG_DATA_HOME", "", true, "/xdg", "/xdg/tolvaren"},
        {"installed: XDG_DATA_HOME with a slash at its end", "", true, "/xdg/", "/xdg/tolvaren"},
        {"installed: no XDG_DATA_HOME", "", true, "", "/home/u/.local/share/tolvaren"},
        {"installed: a relative XDG_DATA_HOME is ignored", "", true, "xdg", "/home/u/.local/share/tolvaren"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppPaths::chooseFolder(QString::fromUtf8(c.option), QStringLiteral("/src/build"), c.installed,
                      QString::fromUtf8(c.xdgDataHome), QStringLiteral("/home/u")),
            QString::fromUtf8(c.expected));
    }
}

// Installed means the install step's shared data folder sits where it puts it relative to the
// executable's folder; a build folder, or a "bin" folder without it, is no installation.
TEST(AppFolder, InstalledOnlyWithTheSharedDataFolderInItsPlace)
{
    struct Case
    {
        const char* name;
        bool makeDataFolder;
        bool dataIsAFile;
        bool installed;
    };
    const Case cases[] = {
        {"installed tree", true, false, true},
        {"executable alone", false, false, false},
        {"a file where the folder belongs", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString exeFolder = root.filePath(QStringLiteral("usr/bin"));
        ASSERT_TRUE(QDir().mkpath(exeFolder));
        const QString data
            = QDir::cleanPath(exeFolder + QLatin1Char('/') + QLatin1String(InstalledDataFromExecutable));
        ASSERT_TRUE(data.startsWith(root.path() + QLatin1Char('/'))) << "stays inside the installed tree";
        if (c.makeDataFolder) {
            ASSERT_TRUE(QDir().mkpath(data));
        }
        if (c.dataIsAFile) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(data).absolutePath()));
            writeFile(data, "x");
        }
        EXPECT_EQ(AppPaths::installedDataFolder(exeFolder), c.installed ? data : QString());
    }
}

TEST(AppFolder, MadeWithItsParentsForItsOwnerOnly)
{
    QTemporaryDir root;
    const NoUmask noUmask;
    const QString share = root.filePath(QStringLiteral("home/.local/share"));
    const QString folder = share + QStringLiteral("/tolvaren");
    ASSERT_TRUE(AppPaths::makePrivateFolder(folder));
    EXPECT_EQ(modeOf(folder), "0700");
    EXPECT_EQ(modeOf(share), "0700");
    EXPECT_EQ(modeOf(root.filePath(QStringLiteral("home"))), "0700");

    // A folder that is there keeps the mode its owner gave it.
    const QString existing = root.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(existing));
    ASSERT_TRUE(QFile::setPermissions(existing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    EXPECT_TRUE(AppPaths::makePrivateFolder(existing));
    EXPECT_EQ(modeOf(existing), "0755");

    writeFile(root.filePath(QStringLiteral("file")), "x");
    EXPECT_FALSE(AppPaths::makePrivateFolder(root.filePath(QStringLiteral("file"))));
    EXPECT_FALSE(AppPaths::makePrivateFolder(root.filePath(QStringLiteral("file/below"))));
}

// The settings, the list and the log the program makes are readable by their owner only,
// whatever the process's mask; files that are there keep their modes.
TEST(AppFolder, FilesTheProgramMakesAreItsOwnersOnly)
{
    QTemporaryDir dir;
    const NoUmask noUmask;
    FakeClock clock;
    Log log(dir.filePath(QStringLiteral("tolvaren.log")), 200);
    ScriptedDialogs dialogs;
    ErrorReport report(dialogs, &log);
    Settings settings(dir.path(), QStringLiteral("tolvaren"), clock, &log);
    WatchListModel model;
    WatchListStore store(model, settings, report, dir.filePath(QStringLiteral("list.txt")));

    log.write(QStringLiteral("start"), QStringLiteral("test"));
    ASSERT_TRUE(settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("1200")));
    model.append(std::vector<WatchItem>{WatchItem{QStringLiteral("A"), QStringLiteral("u/"), QStringLiteral("1"),
        QStringLiteral("ASIN000001"), QStringLiteral("Buy"), 1}});
    ASSERT_TRUE(store.ListSave());
    for (const char* name : {"tolvaren.ini", "list.txt", "tolvaren.log"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(modeOf(dir.filePath(QString::fromUtf8(name))), "0600");
    }

    // Past its limit the log moves aside and starts again: the new file is as private.
    log.write(QStringLiteral("pass"), QString(300, QLatin1Char('x')));
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("tolvaren.log.1"))));
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("tolvaren.log"))), "0600");
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("tolvaren.log.1"))), "0600");

    ASSERT_TRUE(QFile::setPermissions(store.listPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(store.ListSave());
    EXPECT_EQ(modeOf(store.listPath()), "0640");
}

} // namespace
