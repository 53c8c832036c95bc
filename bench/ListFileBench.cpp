/*
 * Times saving and loading the watch list file with 10,000 generated rows. Each benchmark builds a
 * Store whose model is written to list.txt in its own temporary folder. The load benchmark writes
 * the file once before timing, then empties and refills the model from it on every iteration.
 */
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "core/WatchListModel.h"
#include "core/WatchListStore.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

std::vector<WatchItem> makeRows(int count)
{
    std::vector<WatchItem> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Padded with zeros to width 9, so row 42 gets B000000042.
        const QString asin = QStringLiteral("B%1").arg(i, 9, 10, QLatin1Char('0'));
        rows.push_back({QStringLiteral("商品 %1 【限定版】 ～特典付き～").arg(i),
            QStringLiteral("https://www.amazon.co.jp/exec/obidos/ASIN/") + asin + QLatin1Char('/'), QStringLiteral("1"),
            asin, i % 2 ? QStringLiteral("Check") : QStringLiteral("1-Click"), i % 3});
    }
    return rows;
}

// Members are built in declaration order, so dir exists before settings and store take its path,
// and dialogs exists before report.
struct Store
{
    QTemporaryDir dir;
    SystemClock clock;
    NonInteractiveDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    Settings settings{dir.path(), QStringLiteral("tolvaren"), clock};
    WatchListModel model;
    WatchListStore store{model, settings, report, dir.filePath(QStringLiteral("list.txt"))};
};

void BM_ListSave(benchmark::State& state)
{
    Store s;
    s.model.append(makeRows(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.store.ListSave());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListSave)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ListLoad(benchmark::State& state)
{
    Store s;
    s.model.append(makeRows(static_cast<int>(state.range(0))));
    s.store.ListSave();
    for (auto _ : state) {
        // Emptied first so each timed load fills a model that starts with no rows.
        s.model.clear();
        s.store.ListLoad();
        benchmark::DoNotOptimize(s.model.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListLoad)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
