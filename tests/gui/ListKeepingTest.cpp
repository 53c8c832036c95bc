/*
 * Checks how the main window guards list.txt and the settings file across start, save and exit, by
 * running a whole MainWindow through AppFixture in a temporary folder with faked dialogs. Each
 * test writes its input files and starts the form. It then takes one way out, either the end
 * command with a queued Yes or unloadForSessionEnd, and checks what is left: the list bytes,
 * copies found by keptCopies, leftover temporary files, settings written, and the boxes recorded
 * by app.dialogs. Table-driven tests loop over damagedStarts and badSettings under SCOPED_TRACE,
 * so each row reports on its own. The last tests check window sizing against the screen and the
 * text position in the list view.
 */
#include "core/ListFile.h"
#include "mainwindow/MainWindow.h"
#include "platform/SafeFile.h"
#include "support/AppFixture.h"
#include "support/DamagedStart.h"
#include "support/TestDoubles.h"

#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// The end command and the unload from outside, after a start that did not read list.txt whole.
TEST(ListKeeping, ASaveAfterAnIncompleteLoadKeepsTheOriginalFirst)
{
    // Every damaged start is tried with both exits, each in a fresh AppFixture, so files and
    // recorded boxes from one row never reach the next.
    for (const DamagedStart& start : damagedStarts()) {
        for (const bool endCommand : {true, false}) {
            SCOPED_TRACE(std::string(start.name) + (endCommand ? " / end command" : " / unload"));
            AppFixture app;
            // A row with an empty ini runs on default settings, so no settings file is written for
            // it.
            if (!start.ini.isEmpty()) {
                writeFile(app.folder + QStringLiteral("/tolvaren.ini"), start.ini);
            }
            writeFile(app.folder + QStringLiteral("/list.txt"), start.list);
            MainWindow& form = app.start();
            // A row that reports at load expects exactly one box before the exit is taken, and
            // none otherwise.
            EXPECT_EQ(app.dialogs.boxes.size(), start.reportedAtLoad ? 1u : 0u) << "the load error is still reported";
            EXPECT_FALSE(form.listStore().holdsWholeList());

            if (endCommand) {
                // The end command asks before ending; the queued Yes lets it go on to save and
                // end.
                app.dialogs.answer(MsgResult::Yes);
                form.mnuEnd_Click();
            } else {
                form.unloadForSessionEnd();
            }

            const QStringList copies = keptCopies(app.folder);
            // Not fatal: every case of the table reports.
            EXPECT_EQ(copies.size(), 1) << copies.join(u' ').toStdString();
            // Without exactly one copy there is no single path to build below, so the row stops
            // after its failed check instead of reading a wrong file.
            if (copies.size() != 1) {
                continue;
            }
            const QString copy = app.folder + QLatin1Char('/') + copies.front();
            // The kept copy must hold the bytes list.txt had before the save, unchanged.
            EXPECT_EQ(readFile(copy), start.list);
            const QByteArray written = readFile(app.folder + QStringLiteral("/list.txt"));
            // When the row gives no expected bytes, list.txt must equal what ListFile::serialize
            // makes of the items the form held after the partial load.
            EXPECT_EQ(written, start.shown.isEmpty() ? ListFile::serialize(form.watchList().items()) : start.shown);

            // Told once, naming the copy.
            int naming = 0;
            for (const MessageBoxRequest& box : app.dialogs.boxes) {
                // Messages show paths with native separators, so the copy's path is converted
                // before it is searched for in each box.
                naming += box.text.contains(QDir::toNativeSeparators(copy)) ? 1 : 0;
            }
            EXPECT_EQ(naming, 1);
        }
    }
}

// Only the first save after an incomplete start keeps a copy: a second save and a later clean
// start and exit leave the count at one.
TEST(ListKeeping, LaterSavesAndLaterStartsKeepNoFurtherCopy)
{
    AppFixture app;
    writeFile(app.folder + QStringLiteral("/list.txt"), sixProducts("x"));
    app.start();
    ASSERT_TRUE(app.form->listStore().ListSave());
    ASSERT_TRUE(app.form->listStore().ListSave());
    EXPECT_EQ(keptCopies(app.folder).size(), 1);

    // The list now reads whole: a normal start and exit keep nothing more.
    app.form.reset();
    app.start();
    EXPECT_EQ(app.form->watchList().count(), 3);
    app.form->unloadForSessionEnd();
    EXPECT_EQ(keptCopies(app.folder).size(), 1);
}

// Each run starts on a different list, with the run number appended, and unloads; two copies with
// different contents show the second copy got a name of its own.
TEST(ListKeeping, AnEarlierCopyIsNeverOverwritten)
{
    AppFixture app;
    for (int run = 0; run < 2; ++run) {
        writeFile(app.folder + QStringLiteral("/list.txt"), sixProducts("x") + QByteArray::number(run));
        app.form.reset();
        app.start();
        app.form->unloadForSessionEnd();
    }
    const QStringList copies = keptCopies(app.folder);
    ASSERT_EQ(copies.size(), 2);
    EXPECT_NE(readFile(app.folder + QLatin1Char('/') + copies[0]), readFile(app.folder + QLatin1Char('/') + copies[1]));
}

// When the old list cannot be copied, the save reports failure and list.txt keeps its bytes, with
// no copy left behind.
TEST(ListKeeping, ASaveThatCannotKeepTheCopyLeavesTheFileAlone)
{
    AppFixture app;
    const QString list = app.folder + QStringLiteral("/list.txt");
    writeFile(list, sixProducts("x"));
    app.start();
    // Everything a save needs is there: the folder takes new files and the list may be replaced.
    // Only the copy cannot be made, since the list cannot be read by the user saving.
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    // The parent folder only lets group and others pass through, so the lesser user can reach the
    // app folder without changing the parent.
    const auto enter = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(app.dir.path(), enter));
    ASSERT_TRUE(QFile::setPermissions(app.folder, all));
    // list.txt is left write-only: it can be replaced, but not read to make the copy.
    ASSERT_TRUE(QFile::setPermissions(list, QFileDevice::WriteOwner | QFileDevice::WriteOther));
    bool saved = true;
    bool canSaveWithoutCopy = false;
    {
        // Inside this scope the code acts as a user without read access; when that is not
        // possible, active() is false, nothing runs, canSaveWithoutCopy stays false and the test
        // is skipped below.
        AsUnprivileged nobody;
        if (nobody.active()) {
            // The case is built: a save of a whole list succeeds here.
            const QString probe = app.folder + QStringLiteral("/probe.txt");
            // The probe shows a file can be written and replaced in the folder by this user, so a
            // failed save can come only from the copy.
            canSaveWithoutCopy = SafeFile::write(probe, "x").outcome == SafeFile::Outcome::Replaced;
            QFile::remove(probe);
            saved = app.form->listStore().ListSave();
        }
    }
    // Permissions are given back before any skip or check, so the fixture can still remove the
    // temporary folder.
    QFile::setPermissions(list, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(app.folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(app.dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!canSaveWithoutCopy) {
        GTEST_SKIP() << "cannot act as a user without read access here";
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(list), sixProducts("x"));
    EXPECT_TRUE(keptCopies(app.folder).isEmpty());
    EXPECT_EQ(app.dialogs.boxes.back().title, QStringLiteral("[ListSave] Line:0"));
}

// Each number start-up reads is read on its own: one that cannot be read takes its default, is
// told once, and the list is loaded, shown and written back as it was.
TEST(ListKeeping, ABadNumberInTheSettingsNeverCostsTheList)
{
    // Each row holds one bad number; all others are left at their defaults.
    for (const BadSetting& bad : badSettings()) {
        SCOPED_TRACE(bad.name);
        AppFixture app;
        writeFile(app.folder + QStringLiteral("/tolvaren.ini"), bad.ini);
        writeFile(app.folder + QStringLiteral("/list.txt"), sixProducts());
        MainWindow& form = app.start();
        EXPECT_EQ(form.watchList().count(), 6);
        // One box per bad value, raised during start-up.
        EXPECT_EQ(app.dialogs.boxes.size(), 1u);
        const QString told = app.dialogs.boxes.empty() ? QString() : app.dialogs.boxes[0].text;
        EXPECT_TRUE(told.contains(QString::fromUtf8(bad.key))) << told.toStdString();
        // The box names the key and, after an arrow, the default taken for it.
        EXPECT_TRUE(told.contains(QStringLiteral("→ ") + QString::fromUtf8(bad.fallback))) << told.toStdString();
        // All three intervals stay at 120 whatever key is bad, so a failed value does not carry
        // over to the keys read after it.
        EXPECT_EQ(form.state().IntervalSec, 120);
        EXPECT_EQ(form.state().CheckTimeupSec, 120);
        EXPECT_EQ(form.state().BrowserTimeupSec, 120);
        EXPECT_TRUE(form.checkTimerEnabled()) << "start-up ran to its end";

        // After the start-up report, unloading must write the list back byte for byte, keep no
        // copy and raise no second box.
        form.unloadForSessionEnd();
        EXPECT_EQ(readFile(app.folder + QStringLiteral("/list.txt")), sixProducts());
        EXPECT_TRUE(keptCopies(app.folder).isEmpty());
        EXPECT_EQ(app.dialogs.boxes.size(), 1u);
    }
}

// Hour-old files named list.txt or tolvaren.ini (any case) plus a six-character letter-and-digit
// suffix are removed; a three- or seven-character suffix, a hyphen, another base name, a damaged
// copy or a fresh file are kept.
TEST(ListKeeping, StartRemovesOnlyItsOwnStaleTemporaryFiles)
{
    AppFixture app;
    writeFile(app.folder + QStringLiteral("/list.txt"), sixProducts());
    const QDateTime anHourAgo = QDateTime::currentDateTime().addSecs(-3600);
    const QStringList stale{QStringLiteral("list.txt.Ab3dE9"), QStringLiteral("tolvaren.ini.x1Y2z3"),
        QStringLiteral("Tolvaren.ini.QWERTY")};
    const QStringList kept{QStringLiteral("list.txt.abc"), QStringLiteral("list.txt.ab-def"),
        QStringLiteral("list.txt.damaged-20260101-000000"), QStringLiteral("other.txt.abcdef"),
        QStringLiteral("list.txt.abcdefg"), QStringLiteral("list.txt")};
    // list.txt already exists, so it is only aged and not overwritten.
    for (const QString& name : stale + kept) {
        if (name != QLatin1String("list.txt")) {
            writeFile(app.folder + QLatin1Char('/') + name, "left");
        }
        QFile file(app.folder + QLatin1Char('/') + name);
        // setFileTime works on an open file, so each one is opened read-write to age it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
    }
    // One being written right now by a save in progress.
    writeFile(app.folder + QStringLiteral("/list.txt.NowNow"), "fresh");

    // The fresh list.txt.NowNow keeps its current time, so start-up must leave it as possibly in
    // use.
    app.start();
    const QStringList left = QDir(app.folder).entryList(QDir::Files);
    for (const QString& name : stale) {
        EXPECT_FALSE(left.contains(name)) << name.toStdString();
    }
    for (const QString& name : kept + QStringList{QStringLiteral("list.txt.NowNow")}) {
        EXPECT_TRUE(left.contains(name)) << name.toStdString();
    }
    EXPECT_EQ(app.form->watchList().count(), 6);
}

// Ending rewrites the settings file once, however many keys it stores: the file may be large.
TEST(ListKeeping, EachWayOutRewritesTheSettingsFileOnce)
{
    // Both exits are checked, each with a fresh fixture.
    for (const bool endCommand : {true, false}) {
        SCOPED_TRACE(endCommand ? "end command" : "unload");
        AppFixture app;
        writeFile(app.folder + QStringLiteral("/list.txt"), sixProducts());
        MainWindow& form = app.start();
        // Writes are counted from here, so those made during start-up are not counted.
        const int before = app.settings.fileWrites();
        if (endCommand) {
            app.dialogs.answer(MsgResult::Yes);
            form.mnuEnd_Click();
        } else {
            form.unloadForSessionEnd();
        }
        EXPECT_EQ(app.settings.fileWrites() - before, 1);
        if (endCommand) {
            // Sizes are stored as pixels times 15.
            EXPECT_EQ(app.ini("FORM", "HEIGHT"), QString::number(form.height() * 15));
            EXPECT_EQ(app.ini("FORM", "WIDTH"), QString::number(form.width() * 15));
        } else {
            for (const char* key : {"SIZE1", "SIZE2", "SIZE3", "SIZE4"}) {
                EXPECT_NE(app.ini("LISTVIEW", key), QStringLiteral("<none>")) << key;
            }
            // SIZE2 holds section 1, the second column.
            EXPECT_EQ(app.ini("LISTVIEW", "SIZE2"),
                QString::number(form.listView()->header()->sectionSize(1) * 15));
        }
    }
}

// A width of 38400 and a fractional height of 20000.5 are taken without a box, and the window is
// then kept inside the screen's available area.
TEST(ListKeeping, AWideWindowStartsNormallyAndLoadsTheList)
{
    AppFixture app;
    writeFile(app.folder + QStringLiteral("/tolvaren.ini"), "[FORM]\r\nWIDTH=38400\r\nHEIGHT=20000.5\r\n");
    writeFile(app.folder + QStringLiteral("/list.txt"), sixProducts());
    MainWindow& form = app.start();
    EXPECT_TRUE(app.dialogs.boxes.empty());
    EXPECT_EQ(form.watchList().count(), 6);
    const QSize room = form.screen()->availableGeometry().size();
    EXPECT_LE(form.width(), room.width());
    EXPECT_LE(form.height(), room.height());
    // 6510 / 15 is 434 pixels.
    EXPECT_GT(form.width(), 6510 / 15); // the saved width was not refused for the design size
}

// Exposes the delegate's view of a cell, to ask the style where its text goes.
class OptionReader : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::initStyleOption;
};

// Three items with states 0, 1 and 2, each written as six CRLF-ended lines; the extra blank line
// after them ends the list.
TEST(ListKeeping, NamesStartAtTheSameXWhateverTheState)
{
    AppFixture app;
    QByteArray list;
    for (int state = 0; state <= 2; ++state) {
        const QByteArray n = QByteArray::number(state);
        list += "Name " + n + "\r\nhttps://s/exec/obidos/ASIN/B00000000" + n + "/\r\n1\r\nB00000000" + n + "\r\nCheck\r\n"
            + n + "\r\n";
    }
    writeFile(app.folder + QStringLiteral("/list.txt"), list + "\r\n");
    MainWindow& form = app.start();
    QTreeView* view = form.listView();
    ASSERT_EQ(view->model()->rowCount(), 3);

    OptionReader reader;
    std::vector<int> textX;
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualRect(index);
        // The option is filled as the view would fill it; a view with no valid icon size still
        // gets 16x16, so the style reserves the same decoration room for every row.
        option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        reader.initStyleOption(&option, index);
        // Only the x of the text rectangle is kept; all three rows must match.
        textX.push_back(view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view).x());
    }
    EXPECT_EQ(textX[0], textX[1]);
    EXPECT_EQ(textX[1], textX[2]);
}

} // namespace
