#include "core/ListFile.h"
#include "platform/Codepage.h"
#include "platform/IniFile.h"
#include "support/TestDoubles.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The real program, started in a temporary application folder without a person at the screen.
struct RunningApp
{
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("app"));
    QProcess process;

    RunningApp() { QDir().mkpath(folder); }

    void start(const QStringList& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("TOLVAREN_APP_DIR"), folder);
        env.insert(QStringLiteral("TOLVAREN_NON_INTERACTIVE"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(TOLVAREN_EXECUTABLE), extra);
        ASSERT_TRUE(process.waitForStarted(10000));
        // Running once the log says so: start-up has finished and the signals are handled.
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && !log().contains(QStringLiteral(" ready "))) {
            QThread::msleep(20);
        }
        ASSERT_TRUE(log().contains(QStringLiteral(" ready "))) << "the program did not start";
    }

    int terminate(int signalNumber)
    {
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }

    QString log() const { return QString::fromUtf8(readFile(folder + QStringLiteral("/tolvaren.log"))); }
    QString ini(const char* section, const char* key) const
    {
        return IniFile::read(folder + QStringLiteral("/tolvaren.ini"), QLatin1String(section), QLatin1String(key),
            QStringLiteral("<none>"));
    }
};

TEST(Process, TerminationSignalsSaveTheListAndColumnWidths)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        RunningApp app;
        // A list written by hand, untidy but readable: the program rewrites it clean on the way out.
        writeFile(app.folder + QStringLiteral("/list.txt"),
            Cp932::encode(QStringLiteral("  予約商品 \r\n\r\nhttps://shop/exec/obidos/ASIN/B000000001/\r\n1\r\n"
                                         "B000000001\r\nBuy\r\n1\r\n")));
        app.start({QStringLiteral("/minimized")});
        EXPECT_EQ(app.terminate(sig), 0);

        const auto saved = ListFile::parse(readFile(app.folder + QStringLiteral("/list.txt")));
        ASSERT_EQ(saved.items.size(), 1u);
        EXPECT_EQ(saved.items[0].name, QStringLiteral("予約商品"));
        EXPECT_EQ(saved.items[0].state, 1);
        EXPECT_EQ(readFile(app.folder + QStringLiteral("/list.txt")),
            QByteArray("\x97\x5C\x96\xF1\x8F\xA4\x95i\r\nhttps://shop/exec/obidos/ASIN/B000000001/\r\n1\r\n"
                       "B000000001\r\nBuy\r\n1\r\n\r\n"));
        EXPECT_NE(app.ini("LISTVIEW", "SIZE1"), QStringLiteral("<none>"));
        EXPECT_EQ(app.ini("RUN", "ONCE"), QStringLiteral("OK"));
        EXPECT_TRUE(app.log().contains(QStringLiteral(" stop exit code 0")));
    }
}

TEST(Process, FirstStartWritesTheAutostartEntryWithTheFolder)
{
    RunningApp app;
    app.start();
    EXPECT_EQ(app.terminate(SIGTERM), 0);
    const QByteArray entry = readFile(app.dir.filePath(QStringLiteral("xdg/autostart/Tolvaren.desktop")));
    EXPECT_TRUE(entry.contains(("--app-dir=" + app.folder + " /minimized\n").toUtf8())) << entry.constData();
    EXPECT_EQ(app.ini("Config", "STARTUP"), QStringLiteral("1"));
}

TEST(Process, CommandLineExitsBeforeStarting)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("file")), "x");
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QByteArray out; // what stdout starts with
        QByteArray err; // what stderr holds
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage: tolvaren [/minimized]", ""},
        {{QStringLiteral("--version")}, 0, "Tolvaren 1.0.0\n", ""},
        {{QStringLiteral("--app-dir")}, 2, "", "--app-dir needs a folder\nUsage: tolvaren [/minimized]"},
        // A folder that cannot be made: its parent is a file.
        {{QStringLiteral("--app-dir"), dir.filePath(QStringLiteral("file/app"))}, 1, "",
            "tolvaren: cannot use the application folder " + dir.filePath(QStringLiteral("file/app")).toUtf8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("TOLVAREN_APP_DIR"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TOLVAREN_EXECUTABLE), c.arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
        EXPECT_EQ(out.isEmpty(), c.out.isEmpty()) << out.toStdString();
        EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("file")});
}

} // namespace
