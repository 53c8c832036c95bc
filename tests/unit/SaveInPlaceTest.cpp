/*
 * Checks that Settings and WatchListStore still save when their folder forbids new files, by
 * rewriting their existing files in place. Both save once normally, the folder is made read-only,
 * and both save again under AsUnprivileged. The test then checks content, folder listing and log.
 */
#include "core/ErrorReport.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/WatchListModel.h"
#include "core/WatchListStore.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// With no write bit the folder refuses new entries, so a save cannot create a temporary file
// beside its target.
constexpr QFile::Permissions ReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
    | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions WritableByAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;

// A folder the user may not add files to, holding a settings file and a list the user may write:
// each save rewrites its file in place (shorter content leaves no old tail), leaves no stray file,
// and the log says the write was not atomic.
TEST(SaveInPlace, ReadOnlyFolderWithWritableFiles)
{
    QTemporaryDir dir;
    FakeClock clock;
    Log log(dir.filePath(QStringLiteral("tolvaren.log")));
    log.write(QStringLiteral("start"), QStringLiteral("test")); // opened now, stays open
    ScriptedDialogs dialogs;
    ErrorReport report(dialogs, &log);
    Settings settings(dir.path(), QStringLiteral("tolvaren"), clock, &log);
    WatchListModel model;
    WatchListStore store(model, settings, report, dir.filePath(QStringLiteral("list.txt")));

    // This first save, made while the folder is still writable, creates tolvaren.ini holding
    // "1200", which is longer than the later "30".
    ASSERT_TRUE(settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("1200")));
    model.append(std::vector<WatchItem>{
        WatchItem{QStringLiteral("A"), QStringLiteral("u/"), QStringLiteral("1"), QStringLiteral("ASIN000001"),
            QStringLiteral("Buy"), 1},
        WatchItem{QStringLiteral("B"), QStringLiteral("v/"), QStringLiteral("2"), QStringLiteral("ASIN000002"),
            QStringLiteral("Check"), 0}});
    ASSERT_TRUE(store.ListSave());
    ASSERT_TRUE(QFile::setPermissions(settings.writePath(), WritableByAll));
    ASSERT_TRUE(QFile::setPermissions(store.listPath(), WritableByAll));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), ReadOnlyFolder));

    model.removeAt(1);
    {
        AsUnprivileged unprivileged;
        // A privileged process would ignore the folder's permissions. When privileges cannot be
        // dropped, the folder is made writable again before skipping so the temporary folder can
        // still be removed.
        if (!unprivileged.active()) {
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            GTEST_SKIP() << "cannot drop privileges here";
        }
        EXPECT_TRUE(settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("30")));
        EXPECT_TRUE(store.ListSave());
    }
    // Restored after the scope so the temporary folder can delete its entries.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(readFile(settings.writePath()), QByteArray("[Config]\r\nInterval=30\r\n"));
    // The one row left is six CRLF-ended fields followed by an empty CRLF line.
    EXPECT_EQ(readFile(store.listPath()), QByteArray("A\r\nu/\r\n1\r\nASIN000001\r\nBuy\r\n1\r\n\r\n"));
    // Exactly these three names are present, so no temporary or backup file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        (QStringList{QStringLiteral("list.txt"), QStringLiteral("tolvaren.ini"), QStringLiteral("tolvaren.log")}));
    const QString logged = QString::fromUtf8(readFile(log.path()));
    for (const QString& path : {settings.writePath(), store.listPath()}) {
        const QString line = QStringLiteral(" file ") + path + QStringLiteral(" was written in place, not atomically");
        EXPECT_TRUE(logged.contains(line))
            << logged.toStdString();
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

} // namespace
