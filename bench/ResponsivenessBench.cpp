#include "core/ErrorReport.h"
#include "core/ListFile.h"
#include "core/Settings.h"
#include "mainwindow/MainWindow.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <httplib.h>

#include <algorithm>

namespace {

// How late the window's events come while a check pass waits for a product query that the
// service answers only after `range(0)` ms: a 5 ms timer runs beside the pass, and the largest
// gap between two of its timeouts is the longest the window went without handling events. Real
// time throughout (the program's own clock), the query on the default direct path.
void BM_EventLoopLatencyWhileAQueryWaits(benchmark::State& state)
{
    const int answerAfterMs = static_cast<int>(state.range(0));
    FixtureServer server;
    server.on("/onca/xml3", [answerAfterMs](const httplib::Request&, httplib::Response& response) {
        QThread::msleep(static_cast<unsigned long>(answerAfterMs));
        response.set_content(FixtureServer::dataFile(QStringLiteral("lite/outofstock.xml")).toStdString(), "text/xml");
    });
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("app"));
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/list.txt"),
        ListFile::serialize({{QStringLiteral("待ち"), QStringLiteral("http://store.example/exec/obidos/ASIN/B000000001/"),
            QStringLiteral("1"), QStringLiteral("B000000001"), QStringLiteral("Check"), 0}}));
    SystemClock clock;
    NonInteractiveDialogs dialogs;
    ErrorReport report(dialogs, nullptr);
    Settings settings(folder, QStringLiteral("tolvaren"), clock);
    settings.sSet_ini(Keys::RunOnce, QStringLiteral("OK"));
    settings.sSet_ini(Keys::HostLiteQuery, server.host());
    RecordingShell shell;
    XdgAutostartRegistry registry(dir.filePath(QStringLiteral("autostart")));
    RecordingNotifyShell tray;
    RecordingBrowserWindows browserWindows;
    MainWindow form(Form1Services{AppPaths::make(folder, folder + QStringLiteral("/tolvaren")), QString(), settings,
        dialogs, report, nullptr, shell, clock, registry, tray, browserWindows, [](int) {}});
    form.Form_Load();
    form.timer1()->stop();

    double worstMs = 0;
    for (auto _ : state) {
        QElapsedTimer sinceLast;
        qint64 maxGap = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            maxGap = std::max(maxGap, sinceLast.restart());
        });
        beat.start(5);
        sinceLast.start();
        form.itemCheck().CheckAllItems();
        maxGap = std::max(maxGap, sinceLast.elapsed());
        beat.stop();
        worstMs = std::max(worstMs, static_cast<double>(maxGap));
    }
    state.counters["max_gap_ms"] = worstMs;
}
BENCHMARK(BM_EventLoopLatencyWhileAQueryWaits)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
