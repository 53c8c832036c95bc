#include "check/ProductPageMarks.h"
#include "platform/web/Charset.h"
#include "platform/web/HtmlDom.h"
#include "sandbox/TodayProductPages.h"

#include <benchmark/benchmark.h>

namespace {

// CPU per product with "SOURCE" "PAGE": decode a ~1 MB product page, parse it, find the marks
// and judge the statement, as the check pass does once the page has arrived.
void BM_PageSourceReadOneProduct(benchmark::State& state)
{
    const QByteArray bytes =
        TodayProductPages::largePage(TodayProductPages::State::InStock, QStringLiteral("B000000001"), 1 << 20);
    for (auto _ : state) {
        const QByteArray charset = Charset::detect("text/html; charset=UTF-8", bytes, false);
        const HtmlDocument page = HtmlDocument::parse(Charset::decode(bytes, charset),
            QStringLiteral("https://shop.test/exec/obidos/ASIN/B000000001/"), charset);
        const ProductPageMarks::Reading reading = ProductPageMarks::read(page);
        if (reading.kind != ProductPageMarks::Reading::Kind::Product || !ProductPageMarks::isAvailable(reading.availability)) {
            state.SkipWithError("the page was not read as an available product");
        }
        benchmark::DoNotOptimize(reading.seller.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
    state.counters["page_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_PageSourceReadOneProduct)->Unit(benchmark::kMillisecond);

// The share of the above that finding the marks and judging takes, on a page parsed once.
void BM_PageSourceFindMarks(benchmark::State& state)
{
    const QByteArray bytes =
        TodayProductPages::largePage(TodayProductPages::State::InStock, QStringLiteral("B000000001"), 1 << 20);
    const HtmlDocument page = HtmlDocument::parse(QString::fromUtf8(bytes),
        QStringLiteral("https://shop.test/exec/obidos/ASIN/B000000001/"), QByteArrayLiteral("UTF-8"));
    for (auto _ : state) {
        const ProductPageMarks::Reading reading = ProductPageMarks::read(page);
        benchmark::DoNotOptimize(ProductPageMarks::isAvailable(reading.availability));
    }
}
BENCHMARK(BM_PageSourceFindMarks)->Unit(benchmark::kMillisecond);

} // namespace
