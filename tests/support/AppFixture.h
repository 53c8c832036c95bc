/*
 * Builds a full main window for start-up tests inside a temporary folder, wired to a fake clock,
 * scripted dialogs and recording doubles for the shell, tray, browser windows, media and autostart
 * entries. The settings, folders and doubles live as long as the fixture, so several `start()`
 * calls in one test see the same ini file and autostart folder. `ini` and `entry` read back what
 * the runs wrote.
 */
#pragma once

#include "core/ErrorReport.h"
#include "mainwindow/MainWindow.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// One application folder with its own autostart folder; each `start()` is one run of the
// program in it.
struct AppFixture
{
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("app"));
    QString autostart = dir.filePath(QStringLiteral("xdg/autostart"));
    FakeClock clock;
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    // Settings named `tolvaren` in `folder`, which is the same ini file that `ini()` reads.
    Settings settings{folder, QStringLiteral("tolvaren"), clock};
    RecordingShell shell;
    XdgAutostartRegistry registry{autostart};
    RecordingNotifyShell tray;
    RecordingBrowserWindows browserWindows;
    RecordingMci mci;
    // Each code passed to the window's end callback, in order, across all runs.
    std::vector<int> endCodes;
    std::unique_ptr<MainWindow> form;
    // Where the files shipped with the program are, when not beside it (an installed program).
    QString dataFolder;

    AppFixture() { QDir().mkpath(folder); }

    MainWindow& start(const QString& commandLine = {})
    {
        AppPaths paths = AppPaths::make(folder, folder + QStringLiteral("/tolvaren"));
        if (!dataFolder.isEmpty()) {
            paths.dataFolder = dataFolder;
        }
        // The new window is built before the one from a previous run is destroyed by this
        // assignment.
        form = std::make_unique<MainWindow>(Form1Services{paths,
            commandLine, settings, dialogs, report, nullptr, shell, clock, registry, tray, browserWindows,
            [this](int code) { endCodes.push_back(code); }, nullptr, &mci});
        form->Form_Load();
        // Shown only when the window neither asks to start hidden nor has already shown itself
        // during Form_Load.
        if (!form->startsHidden() && !form->isVisible()) {
            form->show();
        }
        return *form;
    }

    QString ini(const char* section, const char* key) const
    {
        return IniFile::read(folder + QStringLiteral("/tolvaren.ini"), QLatin1String(section), QLatin1String(key),
            QStringLiteral("<none>"));
    }
    QString entry() const { return autostart + QStringLiteral("/Tolvaren.desktop"); }
};
