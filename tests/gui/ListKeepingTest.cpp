#include "core/ListFile.h"
#include "mainwindow/MainWindow.h"
#include "support/AppFixture.h"
#include "support/DamagedStart.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// The end command and the unload from outside, after a start that did not read list.txt whole.
TEST(ListKeeping, ASaveAfterAnIncompleteLoadKeepsTheOriginalFirst)
{
    for (const DamagedStart& start : damagedStarts()) {
        for (const bool endCommand : {true, false}) {
            SCOPED_TRACE(std::string(start.name) + (endCommand ? " / end command" : " / unload"));
            AppFixture app;
            if (!start.ini.isEmpty()) {
                writeFile(app.folder + QStringLiteral("/tolvaren.ini"), start.ini);
            }
            writeFile(app.folder + QStringLiteral("/list.txt"), start.list);
            MainWindow& form = app.start();
            const std::size_t boxesAtStart = app.dialogs.boxes.size();
            ASSERT_GE(boxesAtStart, 1u) << "the start-up or load error is still reported";

            if (endCommand) {
                app.dialogs.answer(MsgResult::Yes);
                form.mnuEnd_Click();
            } else {
                form.unloadForSessionEnd();
            }

            const QStringList copies = keptCopies(app.folder);
            ASSERT_EQ(copies.size(), 1) << copies.join(u' ').toStdString();
            const QString copy = app.folder + QLatin1Char('/') + copies.front();
            EXPECT_EQ(readFile(copy), start.list);
            const QByteArray written = readFile(app.folder + QStringLiteral("/list.txt"));
            EXPECT_EQ(written, start.shown.isEmpty() ? ListFile::serialize(form.watchList().items()) : start.shown);

            // Told once, naming the copy.
            int naming = 0;
            for (const MessageBoxRequest& box : app.dialogs.boxes) {
                naming += box.text.contains(QDir::toNativeSeparators(copy)) ? 1 : 0;
            }
            EXPECT_EQ(naming, 1);
        }
    }
}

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

TEST(ListKeeping, ASaveThatCannotKeepTheCopyLeavesTheFileAlone)
{
    AppFixture app;
    const QString list = app.folder + QStringLiteral("/list.txt");
    writeFile(list, sixProducts("x"));
    app.start();
    // The folder takes no new file, the list itself is writable: no room for the copy.
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QFile::setPermissions(list, all);
    QFile::setPermissions(app.folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    bool saved = true;
    {
        AsUnprivileged nobody;
        if (nobody.active()) {
            saved = app.form->listStore().ListSave();
        }
    }
    QFile::setPermissions(app.folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(list), sixProducts("x"));
    EXPECT_TRUE(keptCopies(app.folder).isEmpty());
    EXPECT_EQ(app.dialogs.boxes.back().title, QStringLiteral("[ListSave] Line:0"));
}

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
    EXPECT_GT(form.width(), 6510 / 15); // the saved width was not refused for the design size
}

// Exposes the delegate's view of a cell, to ask the style where its text goes.
class OptionReader : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::initStyleOption;
};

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
        option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        reader.initStyleOption(&option, index);
        textX.push_back(view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view).x());
    }
    EXPECT_EQ(textX[0], textX[1]);
    EXPECT_EQ(textX[1], textX[2]);
}

} // namespace
