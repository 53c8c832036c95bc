#pragma once

#include "core/ErrorReport.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "platform/web/WebBrowser.h"
#include "settings/PasswordScrambling.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"
#include "support/TestStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The main window with its real browser against the test store: the store's host pointed at the
// fixture server, an account in the settings (password stored scrambled), virtual time that
// waits for the real loads to settle, a person answering boxes, a recording shell and tray, and
// the program's log in a temporary application folder.
class PurchaseFixture : public ::testing::Test
{
protected:
    static constexpr const char* Mail = "buyer@example.jp";
    static constexpr const char* Password = "Kuma 2006&pass";
    static constexpr const char* Product = "B000TEST01";
    static constexpr const char* Sample = "B000FDDY8W";

    PurchaseFixture()
    {
        QDir().mkpath(folder);
        store.addProduct({Product, "テスト商品 限定版"});
        store.addProduct({Sample, "こどもえんぴつけずり"});
        settings.sSet_ini(Keys::HostStore, server.url(QString()));
        settings.sSet_ini(Keys::AmazonMail, QLatin1String(Mail));
        settings.sSet_ini(Keys::AmazonPass, EncryptText(QLatin1String(Password)));
        settings.sSet_ini(Keys::ConfigAuto, QStringLiteral("1"));
    }

    // Starts the program; settings read at start-up (time budget, age step) are taken from the
    // file as it stands.
    MainWindow& start()
    {
        form = std::make_unique<MainWindow>(Form1Services{AppPaths::make(folder, folder + QStringLiteral("/tolvaren")),
            QString(), settings, dialogs, report, &log, shell, clock, registry, tray, browserWindows,
            [this](int code) { endCodes.push_back(code); }});
        m_hangingAtNavigation = server.hanging();
        QObject::connect(&form->webBrowser(), &WebBrowser::navigationStarted,
            [this] { m_hangingAtNavigation = server.hanging(); });
        form->Form_Load();
        form->show();
        clock.settled = [this] { return networkSettled(); };
        return *form;
    }

    PurchaseResult buy(const char* asin, std::int16_t quantity = 1, bool oneClick = false, bool cartOnly = false)
    {
        const PurchaseResult result = form->ports().purchase->GetBUy(
            store.productAddress(asin), QStringLiteral("テスト商品"), quantity, oneClick, cartOnly);
        settle();
        return result;
    }

    // The last press of a run is still on its way when the run returns: lets it arrive.
    void settle()
    {
        processEventsUntil([this] { return networkSettled(); });
    }

    // The browser is idle, or the server holds the request of the load in progress (requests
    // held for earlier loads do not count).
    bool networkSettled() const
    {
        return !form->webBrowser().Busy() || server.hanging() > m_hangingAtNavigation;
    }

    // The texts of the balloons shown, in order.
    QStringList balloons() const
    {
        QStringList texts;
        for (const RecordingNotifyShell::Call& call : tray.calls) {
            if ((call.flags() & Notify::NIF_INFO) != 0 && !call.info().isEmpty()) {
                texts << call.info();
            }
        }
        return texts;
    }

    QString logText() const { return QString::fromUtf8(readFile(log.path())); }

    bool requested(const std::string& path, const std::string& method = {}) const
    {
        for (const RecordedRequest& r : server.requestsTo(path)) {
            if (method.empty() || r.method == method) {
                return true;
            }
        }
        return false;
    }

    FixtureServer server;
    TestStore store{server, Mail, Password};
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("app"));
    LoopbackClock clock;
    ScriptedDialogs dialogs;
    Log log{folder + QStringLiteral("/tolvaren.log")};
    ErrorReport report{dialogs, &log};
    Settings settings{folder, QStringLiteral("tolvaren"), clock};
    RecordingShell shell;
    XdgAutostartRegistry registry{dir.filePath(QStringLiteral("xdg/autostart"))};
    RecordingNotifyShell tray;
    RecordingBrowserWindows browserWindows;
    std::vector<int> endCodes;
    std::unique_ptr<MainWindow> form;

private:
    int m_hangingAtNavigation = 0;
};
