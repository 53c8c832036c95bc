/*
 * Tests ListCommands, the menu actions over the watch list. They run against a real WatchListModel
 * and a WatchListStore writing list.txt in a temporary folder, with scripted dialogs in place of
 * the person and a recording purchase port. Each test queues answers, calls a command with the
 * selected zero-based row indexes, then checks the rows shown, the rows in the file as parsed back
 * by ListFile, and the boxes and prompts the dialogs recorded. Errors from a command arrive
 * through ErrorReport as boxes titled with the command's name.
 */
#include "core/ErrorReport.h"
#include "core/ListCommands.h"
#include "core/ListFile.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "core/WatchListModel.h"
#include "core/WatchListStore.h"
#include "support/SubsystemDoubles.h"
#include "support/TestDoubles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A list of five products (names "1" to "5", the third already bought) saved to list.txt, the
// settings file next to it, and the commands over them.
struct ListCommandsTest : ::testing::Test
{
    // Members are built in declaration order, so the folder exists before the paths, Settings and
    // store that use it.
    QTemporaryDir dir;
    QString listPath = dir.filePath(QStringLiteral("list.txt"));
    QString iniPath = dir.filePath(QStringLiteral("tolvaren.ini"));
    FakeClock clock;
    ScriptedDialogs dialogs;
    // The report shows errors through the same scripted dialogs, so one list of boxes holds both
    // the questions and the errors.
    ErrorReport report{dialogs, nullptr};
    // Settings keeps its file in the temporary folder under the name tolvaren, which is the
    // iniPath the full-reset test watches.
    Settings settings{dir.path(), QStringLiteral("tolvaren"), clock};
    WatchListModel model;
    WatchListStore store{model, settings, report, listPath};
    RecordingPurchase purchase;
    // Only the purchase port is present. The other three are null.
    SubsystemPorts ports{&purchase, nullptr, nullptr, nullptr};
    // The commands share the model, store, settings and dialogs above, so every effect can be read
    // back from them.
    ListCommands commands{model, store, settings, dialogs, report, clock, ports};

    // Five rows named "1" to "5". The third is in Buy mode with state 2. They are saved so that
    // the file matches the model before any command runs.
    void SetUp() override
    {
        for (int i = 1; i <= 5; ++i) {
            const QString n = QString::number(i);
            model.append(WatchItem{n, QStringLiteral("https://shop/exec/obidos/ASIN/A00000000") + n + QLatin1Char('/'),
                QStringLiteral("1"), QStringLiteral("A00000000") + n, i == 3 ? WatchMode::Buy : WatchMode::Check,
                i == 3 ? 2 : 0});
        }
        ASSERT_TRUE(store.ListSave());
        // Writes one setting. The full-reset test expects it on disk as tolvaren.ini.
        settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("60"));
    }

    QStringList names() const
    {
        QStringList out;
        for (const WatchItem& item : model.items()) {
            out << item.name;
        }
        return out;
    }
    // Reads list.txt back through the parser, so a test sees what a later load would give rather
    // than the model.
    QStringList namesInFile() const
    {
        QStringList out;
        for (const WatchItem& item : ListFile::parse(readFile(listPath)).items) {
            out << item.name;
        }
        return out;
    }
};

TEST_F(ListCommandsTest, DeleteRemovesExactlyTheSelectedRowsInTheListAndTheFile)
{
    // Indexes are zero-based, so {3, 1} removes "4" and "2". The file is written by the command
    // itself.
    commands.mnuDelete_Click({3, 1}); // rows 2 and 4, in any order
    const QStringList rest{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5")};
    EXPECT_EQ(names(), rest);
    EXPECT_EQ(namesInFile(), rest);
    EXPECT_EQ(ListFile::parse(readFile(listPath)).items.at(1), model.at(1)) << "whole rows survive";
    EXPECT_TRUE(dialogs.boxes.empty()) << "deleting asks nothing";

    // A row that is gone by the time the command runs is reported, and what came before stays done.
    commands.mnuDelete_Click({0, 7});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("[mnuDelete_Click] Line:0"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("ErrorNo:35600 インデックスが範囲を超えています。"));
    EXPECT_EQ(names(), rest);
}

TEST_F(ListCommandsTest, RenameTakesTheAnswerAsTypedUnlessTheFileCouldNotHoldIt)
{
    struct Case
    {
        const char* label;
        std::optional<QString> answer;
        QString expected;
    };
    // The answer is kept exactly, surrounding spaces included. An answer made only of spaces or
    // ideographic spaces, an empty answer, Cancel (nullopt), or any line break keeps the old name
    // "2", with no box.
    const Case cases[] = {
        {"typed", QStringLiteral(" 新しい名前 "), QStringLiteral(" 新しい名前 ")},
        {"spaces", QStringLiteral("   "), QStringLiteral("2")},
        {"ideographic spaces", QStringLiteral("　　"), QStringLiteral("2")},
        {"empty", QString(), QStringLiteral("2")},
        {"cancel", std::nullopt, QStringLiteral("2")},
        {"line break", QStringLiteral("上\r\n下"), QStringLiteral("2")},
        {"line feed", QStringLiteral("上\n下"), QStringLiteral("2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case resets row 1 to "2" and saves, so the prompt's default text and the expected
        // fallback are always "2".
        model.setItem(1, [&] {
            WatchItem item = model.at(1);
            item.name = QStringLiteral("2");
            return item;
        }());
        store.ListSave();
        // Clearing the prompts keeps each case's single prompt at index 0.
        dialogs.inputs.clear();
        dialogs.type(c.answer);
        commands.mnuEditName_Click({1});
        ASSERT_EQ(dialogs.inputs.size(), 1u);
        EXPECT_EQ(dialogs.inputs[0].prompt, QStringLiteral("ご自身の好きな表示名に変更できます。"));
        EXPECT_EQ(dialogs.inputs[0].title, QStringLiteral("表示名変更"));
        EXPECT_EQ(dialogs.inputs[0].defaultText, QStringLiteral("2"));
        EXPECT_EQ(model.at(1).name, c.expected);
        EXPECT_EQ(ListFile::parse(readFile(listPath)).items.size(), 5u) << "the file keeps its five rows";
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ListCommandsTest, RenameAsksForEachSelectedRowFromTheTop)
{
    dialogs.type(QStringLiteral("最初"));
    dialogs.type(std::nullopt);
    dialogs.type(QStringLiteral("最後"));
    // The selection is {4, 0, 2}, but prompts go in ascending row order. Rows 0, 2 and 4 get "最初",
    // Cancel and "最後", so row 2 keeps "3".
    commands.mnuEditName_Click({4, 0, 2});
    ASSERT_EQ(dialogs.inputs.size(), 3u);
    EXPECT_EQ(dialogs.inputs[0].defaultText, QStringLiteral("1"));
    EXPECT_EQ(dialogs.inputs[1].defaultText, QStringLiteral("3"));
    EXPECT_EQ(dialogs.inputs[2].defaultText, QStringLiteral("5"));
    const QStringList expected{QStringLiteral("最初"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
        QStringLiteral("最後")};
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(namesInFile(), expected);
}

TEST_F(ListCommandsTest, IconResetAsksPerRowAndLeavesTheFileForTheNextSave)
{
    // Gives row 0 a nonzero state and saves it, so both selected rows have something to reset.
    model.setItem(0, [&] {
        WatchItem item = model.at(0);
        item.state = 1;
        return item;
    }());
    store.ListSave();
    const QByteArray before = readFile(listPath);

    dialogs.answer(MsgResult::No);
    dialogs.answer(MsgResult::Yes);
    // Rows are asked about from the top: row 0 gets the first answer (No) and row 2 the second
    // (Yes).
    commands.mnuIconChangeToNone_Click({2, 0});

    ASSERT_EQ(dialogs.boxes.size(), 2u);
    for (const MessageBoxRequest& box : dialogs.boxes) {
        EXPECT_EQ(box.text, QStringLiteral("アイコンを消して、再度、通知や購入を行いますか？"));
        EXPECT_EQ(box.title, QString());
        EXPECT_EQ(box.buttons, MsgButtons::YesNo);
        EXPECT_EQ(box.effectiveDefault(), MsgResult::No);
        EXPECT_EQ(box.icon, MsgIcon::None);
    }
    EXPECT_EQ(model.at(0).state, 1) << "No for the first row asked (row 1)";
    EXPECT_EQ(model.at(2).state, 0) << "Yes for row 3, bought before";
    // The command changes only the model. The file keeps its bytes until the next ListSave, shown
    // just below.
    EXPECT_EQ(readFile(listPath), before) << "not saved here";
    EXPECT_EQ(clock.eventsPumped, 2) << "once after the reset, once at the end";

    store.ListSave();
    EXPECT_EQ(ListFile::parse(readFile(listPath)).items.at(2).state, 0);
}

TEST_F(ListCommandsTest, FullResetAsksTwiceThenTwiceMore)
{
    // Per case: the answers queued, whether list.txt exists beforehand, how many boxes are
    // expected, and whether the list file and the settings file should end up removed.
    struct Case
    {
        const char* label;
        std::vector<MsgResult> answers;
        bool listFileThere;
        size_t boxes;
        bool listGone;
        bool settingsGone;
    };
    const MsgResult Y = MsgResult::Yes;
    const MsgResult N = MsgResult::No;
    // Two Yes answers remove list.txt and the shown rows. The next two questions are about
    // settings, and both must be Yes to remove the ini. A No anywhere stops there. Without
    // list.txt, only two boxes are shown and nothing is removed.
    const Case cases[] = {
        {"no at once", {N}, true, 1, false, false},
        {"no at the last word", {Y, N}, true, 2, false, false},
        {"list only", {Y, Y, N}, true, 3, true, false},
        {"no to the settings at the last word", {Y, Y, Y, N}, true, 4, true, false},
        {"everything", {Y, Y, Y, Y}, true, 4, true, true},
        {"without list.txt", {Y, Y, Y, Y}, false, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Restores list.txt and the ini file before each case, since an earlier case may have
        // removed them.
        store.ListSave();
        settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("60"));
        if (!c.listFileThere) {
            QFile::remove(listPath);
        }
        // A fresh dialog queue and command object per case, so answers left unused by a short case
        // cannot reach the next one.
        ScriptedDialogs person; // a fresh queue of answers for each case
        ErrorReport personReport{person, nullptr};
        ListCommands reset{model, store, settings, person, personReport, clock, ports};
        for (const MsgResult a : c.answers) {
            person.answer(a);
        }
        reset.mnuListDelete_Click();

        EXPECT_EQ(person.boxes.size(), c.boxes);
        EXPECT_EQ(QFile::exists(listPath), c.listFileThere && !c.listGone);
        EXPECT_EQ(model.count(), c.listGone ? 0 : 5) << "the shown list goes with the file only";
        EXPECT_EQ(QFile::exists(iniPath), !c.settingsGone);
        // The shared model was emptied, so it is refilled for the cases that follow.
        if (c.listGone) {
            for (int i = 1; i <= 5; ++i) { // the rows back for the next case
                model.append(WatchItem{QString::number(i), QStringLiteral("u/"), QStringLiteral("1"),
                    QStringLiteral("A00000000") + QString::number(i), WatchMode::Check, 0});
            }
        }
    }
}

TEST_F(ListCommandsTest, FullResetQuestionsReadExactly)
{
    // Four Yes answers walk through every question, so all four box texts can be checked.
    for (int i = 0; i < 4; ++i) {
        dialogs.answer(MsgResult::Yes);
    }
    commands.mnuListDelete_Click();
    struct Expected
    {
        QString text;
        QString title;
        MsgIcon icon;
    };
    // The two "final confirmation" boxes read the same and carry the Critical icon. All four boxes
    // are Yes/No with No as the default.
    const Expected expected[] = {
        {QStringLiteral("全部消去されますがよろしいですか？"), QStringLiteral("確認"), MsgIcon::Information},
        {QStringLiteral("本当に消去しますか?"), QStringLiteral("最終確認"), MsgIcon::Critical},
        {QStringLiteral("設定情報なども消去しますか？"), QStringLiteral("設定消去"), MsgIcon::Information},
        {QStringLiteral("本当に消去しますか?"), QStringLiteral("最終確認"), MsgIcon::Critical},
    };
    ASSERT_EQ(dialogs.boxes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialogs.boxes[i].text, expected[i].text);
        EXPECT_EQ(dialogs.boxes[i].title, expected[i].title);
        EXPECT_EQ(dialogs.boxes[i].icon, expected[i].icon);
        EXPECT_EQ(dialogs.boxes[i].buttons, MsgButtons::YesNo);
        EXPECT_EQ(dialogs.boxes[i].effectiveDefault(), MsgResult::No);
    }
}

TEST_F(ListCommandsTest, MakersPageGoesThroughThePurchaseSubsystemOnceASiteIsSet)
{
    // With no maker site set, the person is told and the purchase port is not called.
    commands.mnuJump_Click();
    EXPECT_EQ(purchase.homes, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u) << "no site set: the user is told";
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("製作者のWebサイトのアドレスが設定されていません。")));

    settings.sSet_ini(Keys::HostMaker, QStringLiteral("https://maker.example"));
    commands.mnuJump_Click();
    EXPECT_EQ(purchase.homes, 1);
    EXPECT_EQ(dialogs.boxes.size(), 1u);

    // With the port gone after construction, the command shows no box and calls nothing.
    ports.purchase = nullptr; // a program without the purchase subsystem: nothing to open it with
    commands.mnuJump_Click();
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

} // namespace
