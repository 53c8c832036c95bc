#include "core/CommandLine.h"
#include "core/ErrorReport.h"
#include "mainwindow/MainWindow.h"
#include "core/Log.h"
#include "core/LoggedDialogs.h"
#include "core/SessionSignals.h"
#include "core/Settings.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LazyWebEngine.h"
#include "platform/NotifyIcon.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/WebEngineModule.h"
#include "tray/TrayPicture.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <optional>

int main(int argc, char* argv[])
{
    // The command line is read before the window system is opened: --help and --version answer
    // where there is no display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine cl = CommandLine::parse(arguments);
    if (!cl.error.isEmpty() || cl.help) {
        std::fputs(qPrintable(cl.error.isEmpty() ? CommandLine::usage() : cl.error + u'\n' + CommandLine::usage()),
            cl.help ? stdout : stderr);
        return cl.help ? 0 : 2;
    }
    if (cl.version) {
        std::printf("Tolvaren %s\n", qPrintable(MainWindow::versionText()));
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvaren"));
    QApplication::setApplicationVersion(MainWindow::versionText());
    // The window hides to the tray; the program runs on until the end command or the session ends.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(TrayPicture::image1()));

    const QString exeFolder = QCoreApplication::applicationDirPath();
    const QString installedData = AppPaths::installedDataFolder(exeFolder);
    const QString folder = AppPaths::chooseFolder(
        cl.appDir, exeFolder, !installedData.isEmpty(), qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
    if (!AppPaths::makePrivateFolder(folder)) {
        std::fprintf(stderr, "tolvaren: cannot use the application folder %s\n", qPrintable(folder));
        return 1;
    }
    AppPaths paths = AppPaths::make(folder, QCoreApplication::applicationFilePath());
    if (!installedData.isEmpty()) {
        paths.dataFolder = installedData;
    }

    Log log(paths.logFile());
    log.write(QStringLiteral("start"), QStringLiteral("Tolvaren ") + MainWindow::versionText() + QStringLiteral(" in ")
            + paths.folder + (cl.rest.isEmpty() ? QString() : QStringLiteral(" args: ") + cl.rest));

    SystemClock clock;
    QtDialogs screenDialogs(QStringLiteral("Tolvaren"));
    NonInteractiveDialogs unattended;
    LoggedDialogs dialogs(cl.nonInteractive ? static_cast<Dialogs&>(unattended) : screenDialogs, log);
    ErrorReport report(dialogs, &log);
    Settings settings(paths.folder, paths.baseName, clock, &log);
    DesktopShell shell;
    XdgAutostartRegistry registry(XdgAutostartRegistry::defaultAutostartDir());
    QtNotifyShell tray;
    // The web engine is opened, and its engine started, only when the first browser window or
    // HTML pane is wanted.
    WebEngineModule webEngineModule(webEngineModuleFolders(paths.exeFolder));
    LazyWebEngine webEngine(webEngineModule, paths.browserFolder(), dialogs);
    if (!tray.isAvailable()) {
        log.write(QStringLiteral("tray"), QStringLiteral("no notification area: the window minimises instead of hiding"));
    }

    // Start-up lets events run (every settings read does), so the way out may be taken before
    // the event loop has started; leaving a loop that is not running yet would do nothing.
    std::optional<int> endedWith;
    auto endApplication = [&endedWith](int code) {
        endedWith = code;
        QCoreApplication::exit(code);
    };
    MainWindow form(Form1Services{
        paths, cl.rest, settings, dialogs, report, &log, shell, clock, registry, tray, webEngine, endApplication,
        nullptr, nullptr, &webEngine});
    screenDialogs.setParent(&form);

    SessionSignals session;
    QObject::connect(&session, &SessionSignals::sessionEnding, &form, [&](int number) {
        log.write(QStringLiteral("signal"), QString::number(number));
        form.unloadForSessionEnd();
    });

    form.Form_Load();
    if (!endedWith && !form.startsHidden() && !form.isVisible()) {
        form.show();
    }
    log.write(QStringLiteral("ready"), form.startsHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"));
    if (cl.once && !endedWith) {
        // From the event loop, as a tick of the check timer would run it.
        QTimer::singleShot(0, &form, [&form] { form.checkOnceAndEnd(); });
    }
    const int rc = endedWith ? *endedWith : QApplication::exec();
    log.write(QStringLiteral("stop"), QStringLiteral("exit code ") + QString::number(rc));
    return rc;
}
