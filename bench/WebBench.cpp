#include "platform/Codepage.h"
#include "platform/web/Charset.h"
#include "platform/web/HtmlDom.h"
#include "platform/web/WebBrowser.h"
#include "platform/web/WebSession.h"
#include "platform/web/XmlDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A product page shaped like the store's: a long head of styles and scripts, navigation,
// tables of details, several forms with hidden fields, and a lot of Japanese text; about
// 300 KB in code page 932.
QByteArray productPage()
{
    QString html = QStringLiteral("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" "
                                  "content=\"text/html; charset=Shift_JIS\"><title>商品ページ【限定版】</title>");
    for (int i = 0; i < 40; ++i) {
        html += QStringLiteral("<style>.c%1{color:#%1;margin:0 auto}</style><script>var v%1 = \"スクリプト%1\";"
                               "function f%1(){return v%1;}</script>")
                    .arg(i);
    }
    html += QStringLiteral("</head><body><div id=\"nav\">");
    for (int i = 0; i < 200; ++i) {
        html += QStringLiteral("<a href=\"/gp/browse.html?node=%1\">カテゴリー%1</a> | ").arg(i);
    }
    html += QStringLiteral("</div><form name=\"handleBuy\" method=\"post\" action=\"/gp/product/handle-buy-box\">");
    for (int i = 0; i < 150; ++i) {
        html += QStringLiteral("<input type=\"hidden\" name=\"field%1\" value=\"値%1～①\">").arg(i);
    }
    html += QStringLiteral("<input type=\"image\" name=\"submit.add-to-cart\" src=\"/img/cart.gif\" alt=\"カートに入れる\">"
                           "<input type=\"image\" name=\"submit.one-click-order\" src=\"/img/1click.gif\" "
                           "alt=\"1-Clickで今すぐ買う\"></form><table>");
    int row = 0;
    while (Cp932::encode(html).size() < 300 * 1024) {
        html += QStringLiteral("<tr><td class=\"label\">登録情報 %1</td><td><b>出版社:</b> テスト出版 (2006/3/%2)"
                               "<br>通常24時間以内に発送します。在庫あり。<span>この商品を買った人はこんな商品も"
                               "買っています</span> <a href=\"/dp/B%3/\">関連商品 %1</a></td></tr>")
                    .arg(row)
                    .arg(row % 28 + 1)
                    .arg(row, 9, 10, QLatin1Char('0'));
        ++row;
    }
    html += QStringLiteral("</table><p>あなたは18歳以上ですか</p></body></html>");
    return Cp932::encode(html);
}

void BM_ParseProductPageAndWalkInputs(benchmark::State& state)
{
    const QByteArray bytes = productPage();
    for (auto _ : state) {
        const QByteArray charset = Charset::detect("text/html", bytes, false);
        const HtmlDocument doc = HtmlDocument::parse(Charset::decode(bytes, charset),
            QStringLiteral("https://shop.test/dp/B000000001/"), charset);
        int found = 0;
        for (const HtmlElement& input : doc.all(QStringLiteral("input"))) {
            if (input.getAttribute(QStringLiteral("Type")) == QLatin1String("image")
                && input.getAttribute(QStringLiteral("alt")).contains(QLatin1String("1-Click"))) {
                ++found;
            }
            benchmark::DoNotOptimize(input.getAttribute(QStringLiteral("value")));
        }
        if (found != 1) {
            state.SkipWithError("the 1-Click input was not found");
        }
        benchmark::DoNotOptimize(doc.body().innerText().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
    state.counters["page_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_ParseProductPageAndWalkInputs)->Unit(benchmark::kMillisecond);

void BM_ParseLiteAnswer(benchmark::State& state)
{
    const QString answer = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProductInfo><Details url=\"http://shop.test/dp/B000000001/\">"
        "<Asin>B000000001</Asin><ProductName>テスト商品【初回限定版】</ProductName><Catalog>Music</Catalog>"
        "<ReleaseDate>2006/03/29</ReleaseDate><Manufacturer>テストレコード</Manufacturer>"
        "<ImageUrlSmall>http://images.test/B000000001.01.THUMBZZZ.jpg</ImageUrlSmall>"
        "<ListPrice>￥3,150</ListPrice><OurPrice>￥2,835</OurPrice>"
        "<Availability>通常24時間以内に発送します。</Availability></Details></ProductInfo>");
    WebSession session;
    XmlDocument doc(session);
    for (auto _ : state) {
        if (!doc.loadXML(answer)) {
            state.SkipWithError("not parsed");
            break;
        }
        benchmark::DoNotOptimize(doc.getElementsByTagName(QStringLiteral("Availability")).item(0).text());
    }
}
BENCHMARK(BM_ParseLiteAnswer);

long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// One load of the product page by the engine per iteration: navigate, let events run until the
// page is the document, find its inputs. The server runs in a process of its own, so the CPU
// time shown is the engine's alone (this process: the UI thread and the browser's worker); the
// wall time also holds the server's answer. 400 loads a run, three runs. The counters give the
// process's resident memory after one warm-up load and after the run, so growth over many loads
// shows apart from the allocator settling in.
void BM_EngineLoadsProductPage(benchmark::State& state)
{
    const QByteArray page = productPage();
    httplib::Server server;
    server.Get("/p", [&](const httplib::Request&, httplib::Response& res) {
        // A type the server leaves uncompressed, as the store's answers come.
        res.set_content(page.constData(), static_cast<size_t>(page.size()), "application/octet-stream; charset=Shift_JIS");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    // Forked before this process starts threads of its own for the run; the child only serves.
    const pid_t child = ::fork();
    if (child == 0) {
        server.listen_after_bind();
        ::_exit(0);
    }
    if (child < 0) {
        state.SkipWithError("cannot start the server process");
        return;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/p").arg(port);

    {
        WebSession session;
        WebBrowser browser(session);
        auto load = [&] {
            browser.Navigate2(url);
            while (browser.Busy()) {
                QCoreApplication::processEvents();
                QThread::usleep(100);
            }
            return browser.Document().all(QStringLiteral("input")).size() >= 150;
        };
        // One warm-up load so lazily created pieces (resolver, parser tables) count as the start.
        if (!load()) {
            state.SkipWithError("page not loaded");
        }
        const long start = residentKb();
        for (auto _ : state) {
            if (!load()) {
                state.SkipWithError("page not loaded");
                break;
            }
        }
        state.counters["rss_start_KB"] = static_cast<double>(start);
        state.counters["rss_end_KB"] = static_cast<double>(residentKb());
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
}
BENCHMARK(BM_EngineLoadsProductPage)
    ->Iterations(400)
    ->Repetitions(3)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
