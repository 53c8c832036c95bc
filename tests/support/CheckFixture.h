#pragma once

#include "core/ErrorReport.h"
#include "core/ListFile.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/WatchItem.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "support/FixtureServer.h"
#include "support/SubsystemDoubles.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A balloon as the tray received it.
struct Balloon
{
    QString title;
    QString message;
    bool operator==(const Balloon&) const = default;
};
void PrintTo(const Balloon& balloon, std::ostream* os);

// The real main window with its check pass, asking a product web service on loopback: the
// answer per ASIN is set by the test, virtual time, the tray, the person at the screen and the
// ordering, mail and sound subsystems recorded.
struct CheckFixture
{
    FixtureServer server;
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("app"));
    LoopbackClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Log> log;
    std::unique_ptr<ErrorReport> report;
    std::unique_ptr<Settings> settings;
    RecordingShell shell;
    XdgAutostartRegistry registry{dir.filePath(QStringLiteral("xdg/autostart"))};
    RecordingNotifyShell tray;
    RecordingBrowserWindows browserWindows;
    RecordingPurchase purchase;
    RecordingMail mail;
    RecordingSound sound;
    std::vector<int> endCodes;
    std::unique_ptr<MainWindow> form;

    CheckFixture();
    ~CheckFixture();

    // Writes list.txt, starts the window on it and plugs in the recording subsystems. The check
    // timer never fires by itself: tests tick it.
    MainWindow& start(const std::vector<WatchItem>& rows, const QString& commandLine = {});
    void set(const SettingKey& key, const QString& value) { settings->sSet_ini(key, value); }
    // "BROWSER"/"REDIRECT": the queries go through the page engine (true) or directly.
    void redirect(bool throughBrowser);

    // The lite query's answer for an ASIN (a file of tests/data/lite, or raw bytes); ASINs
    // without one get "outofstock.xml".
    void answer(const QString& asin, const QString& liteFile);
    void answerBytes(const QString& asin, const QByteArray& body);
    // The service takes the ASIN's query and never answers it (until the test ends).
    void neverAnswer(const QString& asin);
    // While the query for the ASIN is held open, `action` runs on the UI thread, on either path
    // (the pass lets events run while it waits for the answer); the answer goes out after it.
    void during(const QString& asin, std::function<void()> action);

    // Whether the page engine has caught up: the browser is idle, or the server holds the request
    // of the load in progress (requests held for earlier loads do not count).
    bool networkSettled() const;

    // ASINs in the order their queries reached the server.
    QStringList queried() const;
    std::vector<Balloon> balloons() const;
    QString title() const;
    std::vector<WatchItem> rows() const;
    std::vector<int> icons() const;
    std::vector<WatchItem> listFile() const;
    QString logText() const;

    static WatchItem item(const QString& name, const QString& asin, const QString& mode, int state,
        const QString& quantity = QStringLiteral("1"));

private:
    struct Route
    {
        QByteArray body;
        std::function<void()> during;
        bool never = false;
    };
    mutable std::mutex m_mutex;
    std::map<QString, Route> m_routes;
    int m_hangingAtNavigation = 0;
};
