/*
 * Checks the settings store and the INI file code under it against the platform's profile
 * routines. Files are code page 932. Section and key names match ignoring ASCII case, reads are
 * cut to 127 bytes and lose their surrounding quotes, and writes keep untouched lines. A table of
 * cases each starts from an optional file, runs writes through Settings, then checks reads and the
 * raw bytes. Further tests cover event pumping on read, deleting, an unwritable folder, batch
 * writes, which values read back unchanged, and keeping the file owner-only while logging a
 * narrowed mode.
 */
#include "core/Log.h"
#include "core/Settings.h"
#include "platform/Codepage.h"
#include "platform/IniFile.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct IniCase
{
    const char* name;
    QByteArray before;                   // file content, or null for no file
    std::function<void(Settings&)> act;  // writes done before the check
    // Runs after the writes. after holds the folder's only file, or is null when there is none.
    std::function<void(Settings&, const QByteArray& after)> check;
};

TEST(SettingsStore, BehavesLikeThePlatformProfileRoutines)
{
    // 200 characters is well over the 127-byte limit reads are cut to.
    const QString longValue(200, QLatin1Char('x'));
    const IniCase cases[] = {
        {"missing file gives every default", QByteArray(), nullptr,
            [](Settings& s, const QByteArray& after) {
                // ConfigInterval has its own default of 120. The two-argument form returns the
                // caller's default instead.
                EXPECT_EQ(s.sGet_ini(Keys::ConfigInterval), QStringLiteral("120"));
                EXPECT_EQ(s.sGet_ini(Keys::ConfigPop, QStringLiteral("1")), QStringLiteral("1"));
                // Reads alone never create the file.
                EXPECT_TRUE(after.isNull());
            }},
        {"first write creates the file", QByteArray(),
            [](Settings& s) { EXPECT_TRUE(s.sSet_ini(Keys::ConfigInterval, QStringLiteral("60"))); },
            [](Settings& s, const QByteArray& after) {
                // A new file gets the section header and CRLF line ends.
                EXPECT_EQ(after, QByteArray("[Config]\r\nInterval=60\r\n"));
                EXPECT_EQ(s.sGet_ini(Keys::ConfigInterval), QStringLiteral("60"));
            }},
        {"a 200-character value reads back as 127 bytes", QByteArray(),
            [&](Settings& s) { s.sSet_ini(Keys::SoundPath, longValue); },
            [&](Settings& s, const QByteArray&) { EXPECT_EQ(s.sGet_ini(Keys::SoundPath), longValue.left(127)); }},
        {"the cut never leaves half a double-byte character", QByteArray(),
            [](Settings& s) { s.sSet_ini(Keys::SoundPath, QStringLiteral("a") + QString(80, QChar(u'音'))); },
            [](Settings& s, const QByteArray&) {
                // 1 + 63 * 2 = 127 bytes; the 64th character would need bytes 128 and 129.
                EXPECT_EQ(s.sGet_ini(Keys::SoundPath), QStringLiteral("a") + QString(63, QChar(u'音')));
            }},
        {"Mail and MAIL are one section, keys ignore case", QByteArray(),
            [](Settings& s) {
                // Names keep the spelling of their first write. Later writes in other cases update
                // the same section and line.
                s.sSet_ini(QStringLiteral("Mail"), QStringLiteral("Server"), QStringLiteral("smtp.example"));
                s.sSet_ini(QStringLiteral("MAIL"), QStringLiteral("POP"), QStringLiteral("1"));
                s.sSet_ini(QStringLiteral("mail"), QStringLiteral("server"), QStringLiteral("mx.example"));
            },
            [](Settings& s, const QByteArray& after) {
                EXPECT_EQ(s.sGet_ini(QStringLiteral("MAIL"), QStringLiteral("SERVER"), {}), QStringLiteral("mx.example"));
                EXPECT_EQ(s.sGet_ini(QStringLiteral("Mail"), QStringLiteral("pop"), {}), QStringLiteral("1"));
                EXPECT_EQ(after, QByteArray("[Mail]\r\nServer=mx.example\r\nPOP=1\r\n"));
            }},
        {"unrelated lines, comments and order survive a write",
            QByteArray("; kept comment\r\n[Other]\r\nUnknown = x \r\n\r\n[Config]\nAuto=1\nInterval=90\n\n[Z]\r\nk=v"),
            [](Settings& s) {
                // A changed key keeps its place and line end. A new key goes after the section's
                // last entry with CRLF. A new section is appended at the end, after a CRLF is
                // added to the unterminated last line.
                s.sSet_ini(Keys::ConfigInterval, QStringLiteral("30"));
                s.sSet_ini(Keys::ConfigMail, QStringLiteral("1"));
                s.sSet_ini(QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral("v"));
            },
            [](Settings& s, const QByteArray& after) {
                EXPECT_EQ(after,
                    QByteArray("; kept comment\r\n[Other]\r\nUnknown = x \r\n\r\n[Config]\nAuto=1\nInterval=30\n"
                               "Mail=1\r\n\n[Z]\r\nk=v\r\n[New]\r\nKey=v\r\n"));
                // Reads trim the spaces around the value and match the key ignoring case.
                EXPECT_EQ(s.sGet_ini(QStringLiteral("Other"), QStringLiteral("unknown"), {}), QStringLiteral("x"));
            }},
        {"Japanese values round-trip in code page 932", QByteArray(),
            [](Settings& s) { s.sSet_ini(Keys::SoundPath, QStringLiteral("/音楽/通知～①.wav")); },
            [](Settings& s, const QByteArray& after) {
                // The file holds the value as code page 932 bytes, and reading decodes them back
                // unchanged.
                EXPECT_TRUE(after.contains(Cp932::encode(QStringLiteral("/音楽/通知～①.wav"))));
                EXPECT_EQ(s.sGet_ini(Keys::SoundPath), QStringLiteral("/音楽/通知～①.wav"));
            }},
        {"a file written by the existing program reads back",
            Cp932::encode(QStringLiteral("[PAY]\r\nHOW=DAIBIKI\r\n[Amazon]\r\nMail=\"taro@example.jp\"\r\n"
                                         "[NODEID]\r\n和書=465392\r\n")),
            nullptr,
            [](Settings& s, const QByteArray&) {
                // Surrounding double quotes are stripped. OisogiBin is not in the file, so it
                // reads as its default, 0.
                EXPECT_EQ(s.sGet_ini(Keys::PayHow), QStringLiteral("DAIBIKI"));
                EXPECT_EQ(s.sGet_ini(Keys::AmazonMail), QStringLiteral("taro@example.jp"));
                EXPECT_EQ(s.sGet_ini(Keys::nodeIdSection(), QStringLiteral("和書"), {}), QStringLiteral("465392"));
                EXPECT_EQ(s.sGet_ini(Keys::OisogiBin), QStringLiteral("0"));
            }},
        {"an empty quoted value reads back empty", QByteArray("[Amazon]\r\nMail=\"\"\r\nPass=''\r\n"), nullptr,
            [](Settings& s, const QByteArray&) {
                // An empty quoted value, in double or single quotes, is a stored empty string, not
                // a missing key, so the caller's default is not used.
                EXPECT_EQ(s.sGet_ini(Keys::AmazonMail, QStringLiteral("default")), QString());
                EXPECT_EQ(s.sGet_ini(Keys::AmazonPass, QStringLiteral("default")), QString());
            }},
        // ア is 83 41 and ヂ is 83 61: their second bytes are "A" and "a", which must not be
        // folded together as the ASCII letters are.
        {"double-byte names compare exactly", Cp932::encode(QStringLiteral("[節ア]\r\nア=1\r\n")),
            [](Settings& s) { s.sSet_ini(QStringLiteral("節ア"), QStringLiteral("ヂ"), QStringLiteral("2")); },
            [](Settings& s, const QByteArray& after) {
                // The new key is added after the existing one rather than overwriting it.
                EXPECT_EQ(s.sGet_ini(QStringLiteral("節ア"), QStringLiteral("ア"), {}), QStringLiteral("1"));
                EXPECT_EQ(s.sGet_ini(QStringLiteral("節ア"), QStringLiteral("ヂ"), {}), QStringLiteral("2"));
                EXPECT_EQ(s.sGet_ini(QStringLiteral("節ヂ"), QStringLiteral("ア"), QStringLiteral("none")),
                    QStringLiteral("none"));
                EXPECT_EQ(after, Cp932::encode(QStringLiteral("[節ア]\r\nア=1\r\nヂ=2\r\n")));
            }},
    };

    for (const IniCase& c : cases) {
        // Each row gets its own folder, clock and Settings, so no row sees another's file.
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakeClock clock;
        // The executable's name has capitals: writes go to the lower-cased name, reads to the
        // name as it is, and both must meet in one file.
        Settings settings(dir.path(), QStringLiteral("Tolvaren"), clock);
        // A null before means no file. An empty but non-null one would seed an empty file.
        if (!c.before.isNull()) {
            writeFile(settings.readPath(), c.before);
        }
        if (c.act) {
            c.act(settings);
        }
        // More than one file would mean reads and writes used different names. With no file, after
        // stays null.
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        ASSERT_LE(files.size(), 1) << files.join(QLatin1Char(',')).toStdString();
        const QByteArray after = files.isEmpty() ? QByteArray() : readFile(dir.filePath(files.front()));
        c.check(settings, after);
    }
}

// Each read pumps pending events once, as counted by the fake clock: two reads give two pumps.
TEST(SettingsStore, ReadsLetPendingEventsRunOnce)
{
    QTemporaryDir dir;
    FakeClock clock;
    Settings settings(dir.path(), QStringLiteral("tolvaren"), clock);
    settings.sGet_ini(Keys::ConfigAuto);
    settings.sGet_ini(Keys::ConfigMail);
    EXPECT_EQ(clock.eventsPumped, 2);
}

TEST(SettingsStore, DelIniRemovesTheFileAndIsQuietWithoutOne)
{
    QTemporaryDir dir;
    FakeClock clock;
    Settings settings(dir.path(), QStringLiteral("Tolvaren"), clock);
    settings.DelIni(); // nothing there: nothing happens
    settings.sSet_ini(Keys::ConfigAuto, QStringLiteral("1"));
    ASSERT_TRUE(QFile::exists(settings.writePath()));
    settings.DelIni();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // With the file gone, reads fall back to the default, 0.
    EXPECT_EQ(settings.sGet_ini(Keys::ConfigAuto), QStringLiteral("0"));
}

TEST(SettingsStore, UnwritableFolderReportsFailureAndKeepsTheFile)
{
    QTemporaryDir dir;
    // The folder starts writable by its owner so the first write can create the file. Then write
    // permission is removed for everyone.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    FakeClock clock;
    Settings settings(dir.path(), QStringLiteral("tolvaren"), clock);
    ASSERT_TRUE(settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("60")));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
            | QFile::ReadGroup | QFile::ExeGroup);
    {
        // The failing write needs dropped privileges, since a privileged process can write
        // regardless of mode. Where they cannot be dropped, the test is skipped.
        AsUnprivileged unprivileged;
        if (!unprivileged.active()) {
            GTEST_SKIP() << "cannot drop privileges here";
        }
        // The write returns false and leaves the stored 60 in place.
        EXPECT_FALSE(settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("30")));
    }
    // Read back as the file's owner: the file is private to its owner.
    EXPECT_EQ(settings.sGet_ini(Keys::ConfigInterval), QStringLiteral("60"));
    // Restores owner write permission so the temporary folder can be removed.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(SettingsStore, BatchWriteStoresWhatSingleWritesWouldInOneRewrite)
{
    // The start mixes CRLF and LF lines, a comment, a lower-case section name and an unterminated
    // last line.
    const QByteArray before("; comment\r\n[mail]\r\nServer = old\r\n\r\n[Other]\nk=v\n[Config]\r\nInterval=90");
    // Keys repeat in other letter cases, and the last entry sets Pass to empty, so later writes
    // must override earlier ones in order.
    const std::vector<IniFile::Entry> writes = {
        {QStringLiteral("Config"), QStringLiteral("Auto"), QStringLiteral("1")},
        {QStringLiteral("Mail"), QStringLiteral("Address"), QStringLiteral("a@example.jp")},
        {QStringLiteral("Amazon"), QStringLiteral("Pass"), QStringLiteral("6-32096297")},
        {QStringLiteral("MAIL"), QStringLiteral("SERVER"), QStringLiteral("smtp.example.jp")},
        {QStringLiteral("config"), QStringLiteral("interval"), QStringLiteral("60")},
        {QStringLiteral("SOUND"), QStringLiteral("PATH"), QStringLiteral("/音楽/通知.wav")},
        {QStringLiteral("Amazon"), QStringLiteral("Pass"), QString()},
    };
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.ini"));
    const QString batch = dir.filePath(QStringLiteral("batch.ini"));
    writeFile(one, before);
    writeFile(batch, before);
    for (const IniFile::Entry& e : writes) {
        ASSERT_TRUE(IniFile::write(one, e.section, e.key, e.value));
    }
    QString error;
    // writeAll must give the same bytes as the seven single writes applied in order, and the file
    // must get exactly the owner read/write mode passed in.
    ASSERT_TRUE(IniFile::writeAll(batch, writes, QFile::ReadOwner | QFile::WriteOwner, &error)) << error.toStdString();
    EXPECT_EQ(readFile(batch), readFile(one));
    // The User flags are masked out because they describe the current user's access, which repeats
    // the owner bits here.
    EXPECT_EQ(QFile::permissions(batch) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
        QFile::ReadOwner | QFile::WriteOwner);
}

TEST(SettingsStore, KnowsWhichValuesReadBackAsWritten)
{
    // A value fails to read back when it needs more than 127 bytes in code page 932, has a
    // character outside it, starts or ends with a blank that reads trim, is wrapped in matching
    // quotes that reads strip, or has a line break. A lone leading quote is kept.
    const struct
    {
        QString value;
        bool readsBack;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("a=b [c] ; d"), true},
        {QStringLiteral("/音楽/通知～①.wav"), true},
        {QString(127, QLatin1Char('x')), true},
        {QString(128, QLatin1Char('x')), false},
        {QStringLiteral("a") + QString(63, QChar(u'音')), true}, // 127 bytes
        {QString(64, QChar(u'音')), false},                       // 128 bytes
        {QStringLiteral("été"), false},                            // not in code page 932
        {QStringLiteral(" lead"), false},
        {QStringLiteral("trail\t"), false},
        {QStringLiteral("\"quoted\""), false},
        {QStringLiteral("'quoted'"), false},
        {QStringLiteral("\"half"), true},
        {QStringLiteral("two\nlines"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Settings::readsBackAsWritten(c.value), c.readsBack) << c.value.toStdString();
    }
}

TEST(SettingsStore, KeepsTheFileOwnerOnlyAndLogsANarrowedMode)
{
    QTemporaryDir dir;
    FakeClock clock;
    Log log(dir.filePath(QStringLiteral("tolvaren.log")));
    // With the log given, Settings records when it tightens the file's mode.
    Settings settings(dir.path(), QStringLiteral("tolvaren"), clock, &log);
    const QString ini = settings.writePath();
    // Drops the current-user flags so only the owner, group and other bits are compared.
    const auto mode = [&] { return QFile::permissions(ini) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser); };
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const auto wide = ownerOnly | QFile::ReadGroup | QFile::ReadOther;

    // A newly made file is set to 0600 without a log line, so the log file does not exist yet.
    settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("60"));
    EXPECT_EQ(mode(), ownerOnly);
    EXPECT_FALSE(QFile::exists(log.path())); // a new file is simply made private

    // Widening the mode and writing again narrows it back and logs the old mode. writeAll does the
    // same.
    QFile::setPermissions(ini, wide);
    settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("30"));
    EXPECT_EQ(mode(), ownerOnly);
    QFile::setPermissions(ini, wide | QFile::WriteGroup);
    ASSERT_TRUE(settings.writeAll({{Keys::AmazonPass, QStringLiteral("297")}}));
    EXPECT_EQ(mode(), ownerOnly);
    // The file is already 0600, so this write logs nothing, which keeps the log at two lines.
    settings.writeAll({{Keys::AmazonPass, QStringLiteral("298")}});

    // The modes are octal: 0644 is the wide mode (owner read-write, group and other read), and
    // 0664 adds group write.
    const QList<QByteArray> lines = readFile(log.path()).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(("settings " + ini + ": mode 0644 narrowed to 0600").toUtf8()))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(("settings " + ini + ": mode 0664 narrowed to 0600").toUtf8()))
        << lines[1].toStdString();
}

} // namespace
