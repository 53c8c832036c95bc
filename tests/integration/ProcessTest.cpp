/*
 * Integration tests that run the built program as a separate process, in a temporary application
 * folder, on the offscreen platform with no one at the screen. RunningApp owns that folder and the
 * process. launch sets the environment and starts the program, start also waits until the log says
 * it is ready, and terminate sends a signal and waits for an orderly exit. Tests write
 * tolvaren.ini and list.txt before starting and point the program at a fixture server or a sandbox
 * store. They then check the exit code, the saved files, the log and what the servers received.
 * Other tests run the executable directly to check the command line.
 */
#include "core/ListFile.h"
#include "platform/Codepage.h"
#include "platform/IniFile.h"
#include "sandbox/Catalogue.h"
#include "sandbox/HttpServer.h"
#include "sandbox/Sandbox.h"
#include "support/DamagedStart.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <csignal>

namespace {

// The real program, started in a temporary application folder without a person at the screen.
struct RunningApp
{
    // Removed with its contents when the RunningApp is destroyed, so each test starts from an
    // empty folder.
    QTemporaryDir dir;
    // Declared after dir so that dir is built first; the application folder is its subfolder
    // "app".
    QString folder = dir.filePath(QStringLiteral("app"));
    QProcess process;

    // The folder has to exist before tests write the ini and list files into it.
    RunningApp() { QDir().mkpath(folder); }

    void start(const QStringList& extra = {})
    {
        launch(extra);
        // Running once the log says so: start-up has finished and the signals are handled.
        QDeadlineTimer deadline(30000);
        // Polls every 20 ms for up to 30 seconds, reading the log from disk again on each look.
        while (!deadline.hasExpired() && !log().contains(QStringLiteral(" ready "))) {
            QThread::msleep(20);
        }
        ASSERT_TRUE(log().contains(QStringLiteral(" ready "))) << "the program did not start";
    }

    void launch(const QStringList& extra = {})
    {
        // Starts from the test's own environment and overrides only what the program must see.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Keeps the autostart entry that the program writes inside the temporary folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("TOLVAREN_APP_DIR"), folder);
        env.insert(QStringLiteral("TOLVAREN_NON_INTERACTIVE"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        // The program's standard error goes straight to the test's own, so it shows in the test
        // output.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // TOLVAREN_EXECUTABLE is a macro that expands to the string literal of the program to run.
        process.start(QStringLiteral(TOLVAREN_EXECUTABLE), extra);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The signal is sent with kill, so each test can choose SIGTERM, SIGINT or SIGHUP.
    int terminate(int signalNumber)
    {
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        // A normal exit means the program handled the signal and returned rather than being killed
        // by it, so the exit code is the one the program chose.
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }

    // Read afresh on each call, so it shows whatever the program has written so far.
    QString log() const { return QString::fromUtf8(readFile(folder + QStringLiteral("/tolvaren.log"))); }
    // Polls like start does, for any text and for any time; returns whether the text was found.
    bool waitForLog(const QString& text, int ms = 30000) const
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && !log().contains(text)) {
            QThread::msleep(20);
        }
        return log().contains(text);
    }
    void setIni(const char* section, const char* key, const QString& value)
    {
        IniFile::write(folder + QStringLiteral("/tolvaren.ini"), QLatin1String(section), QLatin1String(key), value);
    }
    // One product to watch, asked about at the fixture server every second.
    void watchOne(const FixtureServer& server)
    {
        // Lite queries go to the fixture server, and a pass runs every second over one Check row
        // that starts at icon 0.
        setIni("HOSTS", "LITE", server.host());
        setIni("Config", "Interval", QStringLiteral("1"));
        writeFile(folder + QStringLiteral("/list.txt"),
            ListFile::serialize({{QStringLiteral("入荷待ち"), QStringLiteral("https://shop/exec/obidos/ASIN/B000000001/"),
                QStringLiteral("1"), QStringLiteral("B000000001"), QStringLiteral("Check"), 0}}));
    }
    QString ini(const char* section, const char* key) const
    {
        return IniFile::read(folder + QStringLiteral("/tolvaren.ini"), QLatin1String(section), QLatin1String(key),
            QStringLiteral("<none>"));
    }
};

TEST(Process, TerminationSignalsSaveTheListAndColumnWidths)
{
    // Each handled signal is tried in a fresh folder with a fresh process.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        RunningApp app;
        // A list written by hand, untidy but readable: the program rewrites it clean on the way out.
        writeFile(app.folder + QStringLiteral("/list.txt"),
            Cp932::encode(QStringLiteral("  予約商品 \r\n\r\nhttps://shop/exec/obidos/ASIN/B000000001/\r\n1\r\n"
                                         "B000000001\r\nBuy\r\n1\r\n")));
        app.start({QStringLiteral("/minimized")});
        EXPECT_EQ(app.terminate(sig), 0);

        // The name comes back trimmed, and the blank line inside the list is gone.
        const auto saved = ListFile::parse(readFile(app.folder + QStringLiteral("/list.txt")));
        ASSERT_EQ(saved.items.size(), 1u);
        EXPECT_EQ(saved.items[0].name, QStringLiteral("予約商品"));
        EXPECT_EQ(saved.items[0].state, 1);
        // The whole file is compared byte for byte: Cp932 text, CRLF line ends and a blank line at
        // the end.
        EXPECT_EQ(readFile(app.folder + QStringLiteral("/list.txt")),
            QByteArray("\x97\x5C\x96\xF1\x8F\xA4\x95i\r\nhttps://shop/exec/obidos/ASIN/B000000001/\r\n1\r\n"
                       "B000000001\r\nBuy\r\n1\r\n\r\n"));
        // Column widths are written to the LISTVIEW section on the way out.
        EXPECT_NE(app.ini("LISTVIEW", "SIZE1"), QStringLiteral("<none>"));
        EXPECT_EQ(app.ini("RUN", "ONCE"), QStringLiteral("OK"));
        EXPECT_TRUE(app.log().contains(QStringLiteral(" stop exit code 0")));
    }
}

// Qt WebEngine, and the Qt Quick and QML it pulls in, are large: a run that shows no page maps
// none of them.
TEST(Process, ARunThatShowsNoPageMapsNoWebEngine)
{
    RunningApp app;
    app.start();
    // /proc/<pid>/maps lists every file the process has mapped, shared libraries included.
    const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(app.process.processId()));
    ASSERT_TRUE(maps.contains("libQt6Widgets")) << "the map was read";
    for (const char* library : {"libQt6WebEngine", "libQt6Quick", "libQt6Qml", "tolvaren_webengine"}) {
        EXPECT_FALSE(maps.contains(library)) << library;
    }
    EXPECT_EQ(app.terminate(SIGTERM), 0);
}

TEST(Process, FirstStartWritesTheAutostartEntryWithTheFolder)
{
    RunningApp app;
    app.start();
    EXPECT_EQ(app.terminate(SIGTERM), 0);
    // XDG_CONFIG_HOME points into the temporary folder, so the entry is looked for there.
    const QByteArray entry = readFile(app.dir.filePath(QStringLiteral("xdg/autostart/Tolvaren.desktop")));
    // The entry starts the program minimized and in the same application folder.
    EXPECT_TRUE(entry.contains(("--app-dir=" + app.folder + " /minimized\n").toUtf8())) << entry.constData();
    EXPECT_EQ(app.ini("Config", "STARTUP"), QStringLiteral("1"));
}

TEST(Process, TerminationAfterAnIncompleteLoadKeepsTheOriginalList)
{
    // damagedStarts gives lists and settings that the program cannot load completely.
    for (const DamagedStart& start : damagedStarts()) {
        SCOPED_TRACE(start.name);
        RunningApp app;
        if (!start.ini.isEmpty()) {
            writeFile(app.folder + QStringLiteral("/tolvaren.ini"), start.ini);
        }
        writeFile(app.folder + QStringLiteral("/list.txt"), start.list);
        app.start({QStringLiteral("/minimized")});
        EXPECT_EQ(app.terminate(SIGTERM), 0);

        const QStringList copies = keptCopies(app.folder);
        // Exactly one copy of the original list must be kept.
        EXPECT_EQ(copies.size(), 1);
        // Going on with any other count would read front() of an empty list or check the wrong
        // copy.
        if (copies.size() != 1) {
            continue;
        }
        EXPECT_EQ(readFile(app.folder + QLatin1Char('/') + copies.front()), start.list);
        // An empty shown means the test does not pin down what list.txt holds afterwards.
        if (!start.shown.isEmpty()) {
            EXPECT_EQ(readFile(app.folder + QStringLiteral("/list.txt")), start.shown);
        }
        // The log names the kept copy.
        EXPECT_TRUE(app.log().contains(copies.front()));
    }
}

TEST(Process, ANumberThatCannotBeReadNeverCostsTheList)
{
    // badSettings gives ini files that each hold a number the program cannot read.
    for (const BadSetting& bad : badSettings()) {
        SCOPED_TRACE(bad.name);
        RunningApp app;
        writeFile(app.folder + QStringLiteral("/tolvaren.ini"), bad.ini);
        writeFile(app.folder + QStringLiteral("/list.txt"), sixProducts());
        app.start({QStringLiteral("/minimized")});
        EXPECT_EQ(app.terminate(SIGTERM), 0);
        // The list must stay byte for byte as it was, with no copy kept.
        EXPECT_EQ(readFile(app.folder + QStringLiteral("/list.txt")), sixProducts());
        EXPECT_TRUE(keptCopies(app.folder).isEmpty());
        const QString log = app.log();
        // The log names the key, followed by a space and the quoted value that could not be read.
        EXPECT_TRUE(log.contains(QString::fromUtf8(bad.key) + QStringLiteral(" \""))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("[Form_Load]"))) << log.toStdString();
    }
}

TEST(Process, AWideWindowAndFiveHundredProductsSurviveTermination)
{
    RunningApp app;
    // A window width far wider than any screen.
    writeFile(app.folder + QStringLiteral("/tolvaren.ini"), "[FORM]\r\nWIDTH=38400\r\n");
    QByteArray list;
    for (int i = 0; i < 500; ++i) {
        // The ASIN is "B" followed by the number padded to nine digits: 42 gives "B000000042".
        const QByteArray asin = "B" + QByteArray::number(i).rightJustified(9, '0');
        list += "Item " + QByteArray::number(i) + "\r\nhttps://shop.test/exec/obidos/ASIN/" + asin + "/\r\n1\r\n" + asin
            + "\r\nCheck\r\n0\r\n";
    }
    // The list ends with a blank line, as the program writes it, so the comparison after
    // termination can be exact.
    list += "\r\n";
    writeFile(app.folder + QStringLiteral("/list.txt"), list);
    app.start();
    EXPECT_EQ(app.terminate(SIGTERM), 0);
    EXPECT_EQ(readFile(app.folder + QStringLiteral("/list.txt")), list);
    EXPECT_TRUE(keptCopies(app.folder).isEmpty());
    EXPECT_FALSE(app.log().contains(QStringLiteral("ErrorNo:")));
}

TEST(Process, AProductInStockAfterOnePassIsReportedAndWrittenDown)
{
    FixtureServer server;
    // Atomic because the handler runs on the server's thread. The first answer is out of stock and
    // every later one is in stock.
    std::atomic<int> asked{0};
    server.on("/onca/xml3", [&](const httplib::Request&, httplib::Response& response) {
        const QString file = asked++ == 0 ? QStringLiteral("lite/outofstock.xml") : QStringLiteral("lite/instock.xml");
        response.set_content(FixtureServer::dataFile(file).toStdString(), "text/xml");
    });
    RunningApp app;
    app.watchOne(server);
    // Balloons are switched on, so the new-stock balloon reaches the log.
    app.setIni("Config", "Pop", QStringLiteral("1"));
    app.start({QStringLiteral("/minimized")});

    // Waits for the pass that finds the product; "new 1" counts the one product that became
    // available.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("pass end: 1 rows, new 1, bought 0"))) << app.log().toStdString();
    // Written by the pass itself, before any way out saves the list.
    const auto saved = ListFile::parse(readFile(app.folder + QStringLiteral("/list.txt")));
    ASSERT_EQ(saved.items.size(), 1u);
    EXPECT_EQ(saved.items[0].state, 1);
    const QString log = app.log();
    // Both passes appear in the log: the first finds the product not available, a later one finds
    // it available.
    EXPECT_TRUE(log.contains(QStringLiteral("pass row 1 B000000001: not available, icon 0 -> 0")));
    EXPECT_TRUE(log.contains(QStringLiteral("pass row 1 B000000001: available, icon 0 -> 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("balloon [Tolvaren] 購入・予約可能な商品があります。")));
    EXPECT_EQ(app.terminate(SIGTERM), 0);
}

// Unattended: one pass at once over the whole list, the order it leads to placed through the
// store's pages, and the program ends by itself with what it found written down.
TEST(Process, OnceChecksOrdersAndEndsByItselfWithTheListSaved)
{
    HttpServer server;
    // The sandbox store serves pages, lite queries and orders from this catalogue; the third
    // product answers out of stock.
    Sandbox sandbox(server, Catalogue::parse(R"({"products": [
        {"asin": "B0ONCE0001", "title": "見るだけの商品"},
        {"asin": "B0ONCE0002", "title": "二つ買う商品"},
        {"asin": "B0ONCE0003", "title": "品切れの商品", "availability": [{"answer": "out-of-stock"}]}]})",
                                QStringLiteral("inline")));
    RunningApp app;
    // Store pages and lite queries both go to the sandbox server.
    app.setIni("HOSTS", "STORE", server.url(QString()));
    app.setIni("HOSTS", "LITE", server.host());
    app.setIni("Amazon", "Mail", QStringLiteral("demo@example.jp"));
    app.setIni("Amazon", "Pass", QStringLiteral("3100310131093111")); // "demo", scrambled
    // Automatic ordering is on, so the available Buy rows can be ordered.
    app.setIni("Config", "Auto", QStringLiteral("1"));
    // An interval no timer reaches while the test runs: only the pass asked for may ask.
    app.setIni("Config", "Interval", QStringLiteral("30000"));
    // Builds a list row named by its ASIN, with its URL pointing at the sandbox product page and
    // its icon starting at 0.
    const auto row = [&](const char* asin, const char* mode, const char* quantity) {
        return WatchItem{QString::fromLatin1(asin), server.url(QStringLiteral("/exec/obidos/ASIN/%1/").arg(QLatin1String(asin))),
            QLatin1String(quantity), QLatin1String(asin), QLatin1String(mode), 0};
    };
    writeFile(app.folder + QStringLiteral("/list.txt"),
        ListFile::serialize({row("B0ONCE0001", "Check", "1"), row("B0ONCE0002", "Buy", "2"), row("B0ONCE0003", "Buy", "1")}));

    // With --once the program ends by itself, so the test waits for it to finish rather than for
    // the ready line.
    app.launch({QStringLiteral("--once")});
    ASSERT_TRUE(app.process.waitForFinished(120000)) << "still running: " << app.log().toStdString();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);

    const auto saved = ListFile::parse(readFile(app.folder + QStringLiteral("/list.txt")));
    ASSERT_EQ(saved.items.size(), 3u);
    // The Check row ends at 1, the ordered Buy row at 2, and the out-of-stock row stays at 0.
    EXPECT_EQ(saved.items[0].state, 1);
    EXPECT_EQ(saved.items[1].state, 2);
    EXPECT_EQ(saved.items[2].state, 0);
    const QString log = app.log();
    // "new 2" counts the two available products, and "bought 1" the order placed for the Buy row.
    EXPECT_TRUE(log.contains(QStringLiteral("pass end: 3 rows, new 2, bought 1"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" stop exit code 0"))) << log.toStdString();

    const QJsonObject received = QJsonDocument::fromJson(sandbox.ordersJson()).object();
    const QJsonArray orders = received.value(QStringLiteral("orders")).toArray();
    // Only the available Buy row leads to an order, and it carries the row's quantity of 2.
    ASSERT_EQ(orders.size(), 1) << sandbox.ordersJson().toStdString();
    const QJsonArray lines = orders[0].toObject().value(QStringLiteral("lines")).toArray();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].toObject().value(QStringLiteral("asin")).toString(), QStringLiteral("B0ONCE0002"));
    EXPECT_EQ(lines[0].toObject().value(QStringLiteral("quantity")).toInt(), 2);
    // One pass: each product asked about once.
    const QJsonObject queries = received.value(QStringLiteral("queries")).toObject();
    for (const char* asin : {"B0ONCE0001", "B0ONCE0002", "B0ONCE0003"}) {
        EXPECT_EQ(queries.value(QLatin1String(asin)).toInt(), 1) << asin;
    }
}

TEST(Process, TerminationWhileAQueryIsHeldEndsCleanlyWithoutAnotherRequest)
{
    FixtureServer server;
    // Every lite query is accepted and never answered.
    server.hang("/onca/xml3");
    RunningApp app;
    app.watchOne(server);
    app.setIni("BROWSER", "REDIRECT", QStringLiteral("1"));
    app.start({QStringLiteral("/minimized")});
    QDeadlineTimer deadline(30000);
    // Waits until the server holds the program's first query.
    while (!deadline.hasExpired() && server.hanging() == 0) {
        QThread::msleep(20);
    }
    ASSERT_EQ(server.hanging(), 1);
    // The pass would wait two minutes for this answer: it has to give up at once instead.
    EXPECT_EQ(app.terminate(SIGTERM), 0);
    // The program ends without asking a second time.
    EXPECT_EQ(server.requestsTo("/onca/xml3").size(), 1u);
    EXPECT_TRUE(app.log().contains(QStringLiteral("pass left: the program is ending")));
}

// A server that accepts the connection and never answers; the program is asked to end while
// it waits: the product query of a pass (directly, with no time-out of its own set), or the
// update check of start-up. It ends promptly, the list saved.
TEST(Process, EndingWhileAServerNeverAnswersIsPrompt)
{
    struct Case
    {
        const char* what;
        int signalNumber;
        bool atStartUp; // else during a pass
    };
    const Case cases[] = {
        {"SIGTERM during a query", SIGTERM, false},
        {"SIGINT during a query", SIGINT, false},
        {"SIGHUP during a query", SIGHUP, false},
        {"SIGTERM during the update check", SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureServer server;
        server.hang("/onca/xml3");
        server.hang("/Pell/tolvver.txt");
        RunningApp app;
        app.watchOne(server);
        // With no check time-out set, only the ending can cut the wait short.
        app.setIni("Config", "CheckTimeup", QStringLiteral("0"));
        // The update check goes to the fixture server, where it hangs, so the program is held at
        // start-up instead of in a pass.
        if (c.atStartUp) {
            app.setIni("HOSTS", "MAKER", QStringLiteral("http://") + server.host());
        }
        // The test waits for the held request below, not for the ready line.
        app.launch({QStringLiteral("/minimized")});
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && server.hanging() == 0) {
            QThread::msleep(20);
        }
        // Exactly one request must be held: the query, or the update check.
        ASSERT_EQ(server.hanging(), 1) << app.log().toStdString();

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(static_cast<pid_t>(app.process.processId()), c.signalNumber);
        // Two seconds are asked for; the bound leaves room for a loaded machine.
        EXPECT_TRUE(app.process.waitForFinished(5000)) << "still running after " << sinceSignal.elapsed() << " ms";
        // A program that did not end is killed so it does not outlive its case, and the rest of
        // that case's checks are skipped.
        if (app.process.state() != QProcess::NotRunning) {
            app.process.kill();
            app.process.waitForFinished(10000);
            continue;
        }
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process.exitCode(), 0);
        const auto saved = ListFile::parse(readFile(app.folder + QStringLiteral("/list.txt")));
        ASSERT_EQ(saved.items.size(), 1u);
        EXPECT_EQ(saved.items[0].asin, QStringLiteral("B000000001"));
        const QString log = app.log();
        EXPECT_TRUE(log.contains(QStringLiteral(" stop exit code 0"))) << log.toStdString();
        // Only a pass logs that it left; the update check case has no pass to leave.
        if (!c.atStartUp) {
            EXPECT_TRUE(log.contains(QStringLiteral("pass left: the program is ending"))) << log.toStdString();
        }
        EXPECT_FALSE(log.contains(QStringLiteral("ErrorNo:"))) << log.toStdString();
    }
}

TEST(Process, CommandLineExitsBeforeStarting)
{
    QTemporaryDir dir;
    // A plain file named "file", so "file/app" cannot be made as a folder.
    writeFile(dir.filePath(QStringLiteral("file")), "x");
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QByteArray out; // what stdout starts with
        QByteArray err; // what stderr holds
    };
    // Exit codes: 0 for help and version, 2 for an option missing its folder, 1 for a folder that
    // cannot be used.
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
        // Removed so the program can take its folder only from the command line.
        env.remove(QStringLiteral("TOLVAREN_APP_DIR"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TOLVAREN_EXECUTABLE), c.arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
        // stdout must be empty exactly when nothing is expected on it.
        EXPECT_EQ(out.isEmpty(), c.out.isEmpty()) << out.toStdString();
        // An empty expected err is contained in any output, so those cases check only stdout.
        EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
    }
    // No case may create anything in the temporary folder beyond the file written above.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("file")});
}

// No window system is opened before the command line is read: asking for the help or the
// version works where there is no display at all.
TEST(Process, HelpAndVersionAnswerWithoutADisplay)
{
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no platform plugin and no display, opening a window system would fail, so these
        // options must answer before any is opened.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "TOLVAREN_APP_DIR"}) {
            env.remove(QString::fromLatin1(name));
        }
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TOLVAREN_EXECUTABLE), {QString::fromLatin1(option)});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        EXPECT_TRUE(out.startsWith(std::string_view(option) == "--help" ? "Usage: tolvaren" : "Tolvaren ")) << out.toStdString();
    }
}

} // namespace
