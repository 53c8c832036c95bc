/*
 * Tests the list file format and WatchListStore's loading and saving. A ListFixture gives each
 * test a temporary folder with settings, model, store and scripted dialogs. Tests either write
 * bytes to list.txt and call ListLoad, or fill the model, call ListSave and compare bytes. Each
 * row is six CRLF-ended lines, with one more CRLF at the end, in code page 932. A file that was
 * not read whole is copied beside the list at the first save, with one report.
 */
#include "core/ErrorReport.h"
#include "core/ListFile.h"
#include "core/Settings.h"
#include "core/WatchListModel.h"
#include "core/WatchListStore.h"
#include "platform/Codepage.h"
#include "support/DamagedStart.h"
#include "support/TestDoubles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Two rows with non-ASCII names. Game has mode "1-Click" and state 2, so both ends of the row
// format are exercised.
const WatchItem Book{QStringLiteral("鬼平犯科帳 ～完全版～"), QStringLiteral("https://www.amazon.co.jp/exec/obidos/ASIN/4167142577/"),
    QStringLiteral("1"), QStringLiteral("4167142577"), QStringLiteral("Check"), 0};
const WatchItem Game{QStringLiteral("ゲーム機 本体"), QStringLiteral("https://www.amazon.co.jp/exec/obidos/ASIN/B0TESTGAME/"),
    QStringLiteral("2"), QStringLiteral("B0TESTGAME"), QStringLiteral("1-Click"), 2};

// A watch list kept in a temporary application folder, with the person answering boxes.
struct ListFixture
{
    // Declared first so the folder exists before the settings and the store path that sit inside
    // it.
    QTemporaryDir dir;
    FakeClock clock;
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    Settings settings{dir.path(), QStringLiteral("tolvaren"), clock};
    WatchListModel model;
    WatchListStore store{model, settings, report, dir.filePath(QStringLiteral("list.txt"))};

    // Both helpers work on the store's own path, so a test reads and writes the file the store
    // uses.
    QByteArray file() const { return readFile(store.listPath()); }
    void setFile(const QByteArray& bytes) const { writeFile(store.listPath(), bytes); }
};

TEST(ListFile, SaveAndLoadRoundTrip)
{
    ListFixture saved;
    // The saved bytes are the six lines of each row in turn, then a final empty line.
    saved.model.append(std::vector<WatchItem>{Book, Game});
    ASSERT_TRUE(saved.store.ListSave());
    EXPECT_EQ(saved.file(),
        QByteArray("\x8BS\x95\xBD\x94\xC6\x89\xC8\x92\xA0 \x81`\x8A\xAE\x91S\x94\xC5\x81`\r\n"
                   "https://www.amazon.co.jp/exec/obidos/ASIN/4167142577/\r\n1\r\n4167142577\r\nCheck\r\n0\r\n"
                   "\x83Q\x81[\x83\x80\x8B@ \x96{\x91\xCC\r\n"
                   "https://www.amazon.co.jp/exec/obidos/ASIN/B0TESTGAME/\r\n2\r\nB0TESTGAME\r\n1-Click\r\n2\r\n\r\n"));

    // A separate fixture loads the saved bytes, so nothing carries over from the save except the
    // file.
    ListFixture loaded;
    loaded.setFile(saved.file());
    loaded.store.ListLoad();
    EXPECT_EQ(loaded.model.items(), (std::vector<WatchItem>{Book, Game}));
    EXPECT_TRUE(loaded.dialogs.boxes.empty());
}

TEST(ListFile, EmptyListIsTheTwoByteFile)
{
    ListFixture f;
    // With no rows, the file is only the closing CRLF, and loading it gives no rows.
    ASSERT_TRUE(f.store.ListSave());
    EXPECT_EQ(f.file(), QByteArray("\r\n"));
    f.store.ListLoad();
    EXPECT_EQ(f.model.count(), 0);
}

TEST(ListFile, MissingFileLoadsNothingSilently)
{
    // A missing file gives an empty list and no box.
    ListFixture f;
    f.store.ListLoad();
    EXPECT_EQ(f.model.count(), 0);
    EXPECT_TRUE(f.dialogs.boxes.empty());
}

// One loader case: the file text, the rows expected, and the error text expected in the box.
struct ParseCase
{
    const char* name;
    QString text;
    std::vector<WatchItem> rows;
    QString error; // the report's text; empty for none
};

TEST(ListFile, TolerantLoading)
{
    const WatchItem plain{QStringLiteral("A"), QStringLiteral("u/"), QStringLiteral("1"), QStringLiteral("ASIN000001"),
        QStringLiteral("Buy"), 1};
    // Blank lines are skipped and spaces, including ideographic ones, trimmed. LF endings are
    // accepted. A last row of four lines gets an empty mode and state 0. A non-numeric state stops
    // the load with error 13: the row in progress keeps state 0 and later rows are dropped. A
    // state of 7 gives error 35600, and the row is kept with state 0.
    const ParseCase cases[] = {
        {"blank lines and spaces around fields",
            QStringLiteral("\r\n  A  \r\n\r\n u/\r\n1 \r\n   \r\nASIN000001\r\n　Buy\r\n 1 \r\n\r\n\r\n"), {plain}, {}},
        {"LF-only line ends", QStringLiteral("A\nu/\n1\nASIN000001\nBuy\n1\n\n"), {plain}, {}},
        {"last record of four lines",
            QStringLiteral("A\r\nu/\r\n1\r\nASIN000001\r\nBuy\r\n1\r\nB\r\nv/\r\n3\r\nASIN000002\r\n"),
            {plain, WatchItem{QStringLiteral("B"), QStringLiteral("v/"), QStringLiteral("3"), QStringLiteral("ASIN000002"), {}, 0}},
            {}},
        {"a bad state line keeps the rows before it",
            QStringLiteral("A\r\nu/\r\n1\r\nASIN000001\r\nBuy\r\n1\r\nB\r\nv/\r\n3\r\nASIN000002\r\nCart\r\nx\r\n"
                           "C\r\nw/\r\n1\r\nASIN000003\r\nCheck\r\n0\r\n"),
            {plain, WatchItem{QStringLiteral("B"), QStringLiteral("v/"), QStringLiteral("3"), QStringLiteral("ASIN000002"),
                        QStringLiteral("Cart"), 0}},
            QStringLiteral("ErrorNo:13 型が一致しません。")},
        {"a state outside 0 to 2 is no picture of the list",
            QStringLiteral("A\r\nu/\r\n1\r\nASIN000001\r\nBuy\r\n7\r\n"),
            {WatchItem{QStringLiteral("A"), QStringLiteral("u/"), QStringLiteral("1"), QStringLiteral("ASIN000001"),
                QStringLiteral("Buy"), 0}},
            QStringLiteral("ErrorNo:35600 インデックスが範囲を超えています。")},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ListFixture f;
        // The text is encoded to code page 932 so the loader sees the same bytes its own save
        // would write.
        f.setFile(Cp932::encode(c.text));
        f.store.ListLoad();
        EXPECT_EQ(f.model.items(), c.rows);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(f.dialogs.boxes.empty());
        } else {
            ASSERT_EQ(f.dialogs.boxes.size(), 1u);
            EXPECT_EQ(f.dialogs.boxes[0].title, QStringLiteral("[ListLoad] Line:0"));
            EXPECT_EQ(f.dialogs.boxes[0].text, c.error);
            EXPECT_EQ(f.dialogs.boxes[0].icon, MsgIcon::Exclamation);
        }
    }
}

// Lists saved by another editor, or holding bytes that cannot be read: every name the file held
// comes back, or the file is kept as it was beside the list before the first save; the list itself
// is always written back in code page 932.
TEST(ListFile, ListsFromOtherEditorsAreReadOrKept)
{
    // € has no code in code page 932, so saving this name writes "?" in its place.
    const WatchItem euro{QStringLiteral("€ セール 本体"), QStringLiteral("https://www.amazon.co.jp/exec/obidos/ASIN/B0TESTEURO/"),
        QStringLiteral("1"), QStringLiteral("B0TESTEURO"), QStringLiteral("Check"), 0};
    // An unreadable byte loads as U+FFFD.
    WatchItem damagedGame = Game;
    damagedGame.name = QStringLiteral("ゲーム\uFFFD 本体");
    // The state line in the fixture file is reported as error 35600, and the row loads with state
    // 0.
    WatchItem halfGame = Game;
    halfGame.state = 0;
    struct Case
    {
        const char* fixture;
        std::vector<WatchItem> rows;
        bool whole;        // read whole: saved without a copy
        QString loadError; // the load's report, empty for none
        QString unsaved;   // a name the save cannot hold, told once
        QByteArray savedName; // how that name is written
    };
    // Only the plain UTF-8 file is read whole. Each other case leaves a copy of the original at
    // its first save.
    const Case cases[] = {
        {"list/utf8.txt", {Book, Game}, true, {}, {}, {}},
        {"list/utf8-bom-euro.txt", {Book, euro}, false, {}, euro.name, "? " + Cp932::encode(QStringLiteral("セール 本体"))},
        {"list/undecodable.txt", {Book, damagedGame}, false, {}, damagedGame.name,
            Cp932::encode(QStringLiteral("ゲーム")) + "? " + Cp932::encode(QStringLiteral("本体"))},
        {"list/state-1.5.txt", {Book, halfGame}, false, QStringLiteral("ErrorNo:35600 インデックスが範囲を超えています。"), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ListFixture f;
        const QByteArray original = testData(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(original.isEmpty());
        f.setFile(original);
        f.store.ListLoad();
        EXPECT_EQ(f.model.items(), c.rows);
        EXPECT_EQ(f.store.holdsWholeList(), c.whole);
        EXPECT_EQ(f.dialogs.boxes.size(), c.loadError.isEmpty() ? 0u : 1u);
        if (!c.loadError.isEmpty() && !f.dialogs.boxes.empty()) {
            EXPECT_EQ(f.dialogs.boxes[0].text, c.loadError);
        }
        f.dialogs.boxes.clear();

        // Saving twice shows that the copy and its report happen only once. Either way, the file
        // then holds the rows in code page 932.
        ASSERT_TRUE(f.store.ListSave());
        ASSERT_TRUE(f.store.ListSave());
        EXPECT_EQ(f.file(), ListFile::serialize(c.rows));
        const QStringList copies = keptCopies(f.dir.path());
        if (c.whole) {
            EXPECT_TRUE(copies.isEmpty());
            EXPECT_TRUE(f.dialogs.boxes.empty());
            continue;
        }
        // Not fatal: every case of the table reports.
        EXPECT_EQ(copies.size(), 1);
        EXPECT_EQ(f.dialogs.boxes.size(), 1u);
        if (copies.size() != 1 || f.dialogs.boxes.size() != 1) {
            continue;
        }
        // The kept copy holds the original bytes unchanged.
        EXPECT_EQ(readFile(f.dir.filePath(copies.front())), original);
        // One message, naming the copy and any name the list now holds with "?".
        EXPECT_TRUE(f.dialogs.boxes[0].text.contains(f.dir.filePath(copies.front())));
        // "「?」" appears in the message only when a name had to be saved with "?".
        EXPECT_EQ(f.dialogs.boxes[0].text.contains(QStringLiteral("「?」")), !c.unsaved.isEmpty());
        if (!c.unsaved.isEmpty()) {
            EXPECT_TRUE(f.dialogs.boxes[0].text.contains(c.unsaved));
            EXPECT_TRUE(f.file().contains("\r\n" + c.savedName + "\r\n"));
        }
    }
}

TEST(ListFile, ANameAddedThatTheFileCannotHoldIsToldOnce)
{
    ListFixture f;
    // Loading with no file counts as holding the whole list, so the save below makes no copy.
    f.store.ListLoad(); // no file: whole
    f.model.append(WatchItem{QStringLiteral("限定版 😀"), QStringLiteral("u/"), QStringLiteral("1"),
        QStringLiteral("ASIN000001"), QStringLiteral("Check"), 0});
    // Two saves, one box: the name that needs "?" is reported once. The emoji, two UTF-16 units,
    // becomes a single "?".
    ASSERT_TRUE(f.store.ListSave());
    ASSERT_TRUE(f.store.ListSave());
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(f.dialogs.boxes[0].text.contains(QStringLiteral("限定版 😀")));
    EXPECT_TRUE(f.file().startsWith(Cp932::encode(QStringLiteral("限定版 ?\r\n"))));
}

// A start that stopped before the load left the list as the empty two-byte file: there is nothing
// in it to keep, at this start or any later one.
TEST(ListFile, AnEmptyListFileIsNeverCopied)
{
    // "\r\n", an empty file, and blank lines only. There is nothing in any of them to keep, so
    // even a store that never loaded writes the list without a copy or a box.
    for (const QByteArray& empty : {QByteArray("\r\n"), QByteArray(), QByteArray("\r\n  \r\n")}) {
        ListFixture f;
        f.setFile(empty);
        f.model.append(Book);
        ASSERT_FALSE(f.store.holdsWholeList()); // never loaded
        ASSERT_TRUE(f.store.ListSave());
        EXPECT_TRUE(keptCopies(f.dir.path()).isEmpty());
        EXPECT_TRUE(f.dialogs.boxes.empty());
        EXPECT_EQ(f.file(), ListFile::serialize({Book}));
    }
}

TEST(ListFile, FailedSaveKeepsThePreviousFile)
{
    ListFixture f;
    // Owner write is granted first so the first save succeeds and leaves a file to compare
    // against.
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    f.model.append(Book);
    ASSERT_TRUE(f.store.ListSave());
    const QByteArray before = f.file();

    f.model.append(Game);
    // Write permission is removed from the folder so the second save cannot replace the file.
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
            | QFile::ReadGroup | QFile::ExeGroup);
    {
        // Permission bits do not hold back a privileged user, so the save runs unprivileged. Where
        // that is not possible, the test is skipped.
        AsUnprivileged unprivileged;
        if (!unprivileged.active()) {
            GTEST_SKIP() << "cannot drop privileges here";
        }
        EXPECT_FALSE(f.store.ListSave());
    }
    // Write permission is restored so the file can be read and the temporary folder removed.
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(f.file(), before);
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].title, QStringLiteral("[ListSave] Line:0"));
    // The failure is reported once, as error 75 titled after ListSave, and the earlier file stays
    // as it was.
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("ErrorNo:75 パス名が無効です。"));
}

} // namespace
