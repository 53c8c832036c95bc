/*
 * Times 1,000 reads from a settings file filled beforehand with ten named keys and 40 entries in
 * the node id section.
 */
#include "core/Settings.h"
#include "platform/Clock.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// 1,000 reads against a settings file as full as a configured installation's.
void BM_SettingsReads(benchmark::State& state)
{
    QTemporaryDir dir;
    SystemClock clock;
    Settings settings(dir.path(), QStringLiteral("Tolvaren"), clock);
    const SettingKey keys[] = {Keys::ConfigAuto, Keys::ConfigMail, Keys::ConfigInterval, Keys::MailServer,
        Keys::MailPopServer, Keys::AmazonMail, Keys::BrowserTimeup, Keys::SoundPath, Keys::PayHow, Keys::FormWidth};
    for (const SettingKey& k : keys) {
        settings.sSet_ini(k, QStringLiteral("値 ") + k.keyName());
    }
    for (int i = 0; i < 40; ++i) {
        // Writes names ジャンル0 to ジャンル39 with values 465392 to 465431.
        settings.sSet_ini(Keys::nodeIdSection(), QStringLiteral("ジャンル%1").arg(i), QString::number(465392 + i));
    }
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // i % 10 walks all ten keys in turn, so each key is read 100 times per iteration.
            benchmark::DoNotOptimize(settings.sGet_ini(keys[i % 10]));
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SettingsReads)->Unit(benchmark::kMillisecond);

} // namespace
