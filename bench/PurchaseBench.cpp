#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "settings/PasswordScrambling.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"
#include "support/TestStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A whole normal ordering run, product page to order button, through the main window's engine
// against the test store on loopback. Time is virtual (no half-second sleeps), so the figures
// are the work of the run itself: page loads, parsing, the steps. The process's CPU time counts
// the loopback store's thread as well.
void BM_WholeNormalRun(benchmark::State& state)
{
    FixtureServer server;
    TestStore store(server, "buyer@example.jp", "Kuma 2006&pass");
    store.addProduct({"B000TEST01", "テスト商品 限定版"});
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("app"));
    QDir().mkpath(folder);
    LoopbackClock clock;
    NonInteractiveDialogs dialogs;
    ErrorReport report(dialogs, nullptr);
    Settings settings(folder, QStringLiteral("tolvaren"), clock);
    settings.sSet_ini(Keys::RunOnce, QStringLiteral("OK"));
    settings.sSet_ini(Keys::HostStore, server.url(QString()));
    settings.sSet_ini(Keys::AmazonMail, QStringLiteral("buyer@example.jp"));
    settings.sSet_ini(Keys::AmazonPass, EncryptText(QStringLiteral("Kuma 2006&pass")));
    RecordingShell shell;
    XdgAutostartRegistry registry(dir.filePath(QStringLiteral("autostart")));
    RecordingNotifyShell tray;
    RecordingBrowserWindows browserWindows;
    MainWindow form(Form1Services{AppPaths::make(folder, folder + QStringLiteral("/tolvaren")), QString(), settings, dialogs,
        report, nullptr, shell, clock, registry, tray, browserWindows, [](int) {}});
    form.Form_Load();
    clock.settled = [&] { return !form.webBrowser().Busy(); };
    const QString address = store.productAddress("B000TEST01");

    const long peakBefore = peakResidentKb();
    for (auto _ : state) {
        if (form.ports().purchase->GetBUy(address, QStringLiteral("テスト商品"), 2, false, false) != true) {
            state.SkipWithError("the run did not order");
            break;
        }
        // The order button's page arrives after the run returns.
        processEventsUntil([&] { return !form.webBrowser().Busy(); });
    }
    state.counters["orders"] = static_cast<double>(store.orders().size());
    state.counters["peak_rss_before_KB"] = static_cast<double>(peakBefore);
    state.counters["peak_rss_KB"] = static_cast<double>(peakResidentKb());
}
BENCHMARK(BM_WholeNormalRun)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
