/*
 * Covers error reporting and logging. ErrorReport shows a box through a dialog double that records
 * each request and also appends the error to the log. describe gives Japanese text for every
 * raised error number. Log rotates into a single .1 file. LoggedDialogs logs each box with its
 * answer, and CommandLine takes its own options out of the arguments and falls back to environment
 * variables.
 */
#include "core/CommandLine.h"
#include "core/ErrorReport.h"
#include "core/Log.h"
#include "core/LoggedDialogs.h"
#include "platform/RuntimeError.h"
#include "support/TestDoubles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ErrorReport, CommonAndProcedureForms)
{
    QTemporaryDir dir;
    Log log(dir.filePath(QStringLiteral("tolvaren.log")));
    ScriptedDialogs dialogs;
    // dialogs.boxes keeps each box requested in order, so its text, title, icon and buttons can be
    // checked.
    ErrorReport report(dialogs, &log);

    // The common form puts the procedure and Line:0 in the title and the number and description in
    // the text. The procedure form builds a single English sentence around the Japanese
    // description.
    report.common(QStringLiteral("ListSave"), RuntimeError(ErrNo::PathFileAccess));
    report.inProcedure(QStringLiteral("ListView1_OLEDragDrop"), QStringLiteral("Form1"), RuntimeError(ErrNo::TypeMismatch));

    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("ErrorNo:75 パス名が無効です。"));
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("[ListSave] Line:0"));
    EXPECT_EQ(dialogs.boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(dialogs.boxes[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(dialogs.boxes[1].text,
        QStringLiteral("Error 13 (型が一致しません。) in procedure ListView1_OLEDragDrop of Form Form1"));

    const QString written = QString::fromUtf8(readFile(log.path()));
    // The log line carries the same title and text after an error tag.
    EXPECT_TRUE(written.contains(QStringLiteral(" error [ListSave] Line:0 ErrorNo:75 パス名が無効です。\n")));
}

TEST(ErrorReport, EveryRaisedNumberHasAJapaneseDescription)
{
    // -1 is not a raised number, so its text serves as the generic fallback that each listed
    // number must differ from.
    const QString generic = RuntimeError::describe(-1);
    for (const int n : {5, 6, 9, 13, 52, 53, 57, 75, 91, 35600, 35761}) {
        EXPECT_NE(RuntimeError::describe(n), generic) << n;
    }
    EXPECT_EQ(RuntimeError::describe(6), QStringLiteral("オーバーフローしました。"));
    EXPECT_EQ(RuntimeError::describe(35761), QStringLiteral("要求がタイムアウトしました。"));
}

TEST(Log, RecordsBoxesAndRotatesToOneOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tolvaren.log"));
    // 200 is the byte limit checked below, small enough that twenty short writes force rotation.
    Log log(path, 200);
    ScriptedDialogs person;
    // The double answers No to the next box, and LoggedDialogs records the prompt with that
    // answer.
    person.answer(MsgResult::No);
    LoggedDialogs dialogs(person, log);
    dialogs.messageBox({QStringLiteral("終了しますか？"), {}, MsgButtons::YesNo, MsgIcon::None, MsgResult::No});
    EXPECT_TRUE(QString::fromUtf8(readFile(path)).contains(QStringLiteral("msgbox \"終了しますか？\" -> No\n")));

    for (int i = 0; i < 20; ++i) {
        log.write(QStringLiteral("pass"), QStringLiteral("line %1").arg(i));
    }
    // Both the current file and the rotated one stay within 200 bytes.
    EXPECT_LE(QFile(path).size(), 200);
    ASSERT_TRUE(QFile::exists(path + QStringLiteral(".1")));
    EXPECT_LE(QFile(path + QStringLiteral(".1")).size(), 200);
    const QString current = QString::fromUtf8(readFile(path));
    EXPECT_TRUE(current.endsWith(QStringLiteral(" pass line 19\n")));
    // The old file holds the lines written just before the current file's first one.
    const int first = current.section(QStringLiteral(" pass line "), 1, 1).section(QLatin1Char('\n'), 0, 0).toInt();
    ASSERT_GT(first, 0);
    EXPECT_TRUE(QString::fromUtf8(readFile(path + QStringLiteral(".1")))
                    .endsWith(QStringLiteral(" pass line %1\n").arg(first - 1)));
    // After these writes only one old file exists.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".2")));
}

TEST(CommandLine, OwnOptionsAreTakenOutTheRestStays)
{
    // Clearing both variables first keeps a leftover environment from supplying values the
    // arguments did not. They are cleared again at the end for later tests.
    qunsetenv("TOLVAREN_APP_DIR");
    qunsetenv("TOLVAREN_NON_INTERACTIVE");
    // Recognized options are removed, and unknown ones such as /minimized stay in rest. --app-dir
    // takes the next argument as its value.
    const CommandLine a = CommandLine::parse({QStringLiteral("/minimized"), QStringLiteral("--app-dir"),
        QStringLiteral("/tmp/x"), QStringLiteral("--non-interactive"), QStringLiteral("--once")});
    EXPECT_EQ(a.rest, QStringLiteral("/minimized"));
    EXPECT_EQ(a.appDir, QStringLiteral("/tmp/x"));
    EXPECT_TRUE(a.nonInteractive);
    EXPECT_TRUE(a.once);
    EXPECT_TRUE(a.error.isEmpty());

    qputenv("TOLVAREN_APP_DIR", "/env/dir");
    qputenv("TOLVAREN_NON_INTERACTIVE", "1");
    // With no arguments, appDir and nonInteractive come from the environment, while once stays
    // false. --app-dir=value also works, and a trailing --app-dir with no value sets error.
    const CommandLine b = CommandLine::parse({});
    EXPECT_EQ(b.appDir, QStringLiteral("/env/dir"));
    EXPECT_TRUE(b.nonInteractive);
    EXPECT_FALSE(b.once);
    EXPECT_EQ(CommandLine::parse({QStringLiteral("--app-dir=/opt")}).appDir, QStringLiteral("/opt"));
    EXPECT_FALSE(CommandLine::parse({QStringLiteral("--app-dir")}).error.isEmpty());
    qunsetenv("TOLVAREN_APP_DIR");
    qunsetenv("TOLVAREN_NON_INTERACTIVE");
}

} // namespace
