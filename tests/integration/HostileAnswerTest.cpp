/*
 * Feeds the checker and the web layer answers that lack their elements, are nested 100,000 levels
 * deep, or are gzip-compressed to expand past WebSession::MaxBodyBytes. The tests assert that each
 * such answer fails at most its own row or load. The first two tests run a whole pass through
 * ItemCheck::CheckAllItems on a CheckFixture, either directly or redirected through the browser,
 * and compare queries, icons, balloons, mails and the saved list. HostileLoad instead serves the
 * pages from a FixtureServer and loads them through a WebBrowser, an XmlDocument and an Inet that
 * all use one WebSession.
 */
#include "platform/web/Inet.h"
#include "platform/web/WebBrowser.h"
#include "platform/web/WebSession.h"
#include "platform/web/XmlDocument.h"
#include "support/CheckFixture.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

namespace {

// Answers and pages no real service sends: one of them costs at most its own row or its own
// load, never the pass or the program.

const QString Tolvaren = QStringLiteral("Tolvaren");
// Balloon text for a failed query, compared by value against the fixture's recorded balloons.
const QString NetworkDown = QStringLiteral("うまくネットにつながらないようです。");
// Balloon text of the end-of-pass summary that reports newly available rows.
const QString NewlyAvailable = QStringLiteral("購入・予約可能な商品があります。");

// Depth used for the XML answer and for the spans of the HTML page; the page also adds a tenth as
// many divs.
constexpr int DeepLevels = 100000;

// Every row here is in Check mode, so no pass in this file ever reaches the purchase port.
WatchItem item(const char* name, const char* asin, int icon)
{
    return CheckFixture::item(QString::fromUtf8(name), QString::fromLatin1(asin), QStringLiteral("Check"), icon);
}

// Runs one pass directly, without the timer's count.
void pass(CheckFixture& f)
{
    f.form->itemCheck().CheckAllItems();
}

// A lite answer whose availability sits below 100,000 levels of nesting (about 700 KB).
QByteArray deepAnswer()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProductInfo><Details>";
    // The empty elements are opened 100,000 times and closed 100,000 times, 7 bytes per level,
    // which gives the 700,000 bytes of nesting; the availability comes after they close, still
    // inside Details.
    xml += QByteArray("<x>").repeated(DeepLevels);
    xml += QByteArray("</x>").repeated(DeepLevels);
    xml += "<Availability>通常24時間以内に発送します。</Availability></Details></ProductInfo>";
    return xml;
}

TEST(HostileAnswer, AnAnswerWithoutItsElementsFailsOnlyItsOwnRow)
{
    // Runs the same rows once over the direct query and once through the browser.
    for (const bool throughBrowser : {false, true}) {
        CheckFixture f;
        SCOPED_TRACE(throughBrowser ? "through the browser" : "direct");
        // Mail and Pop are on, so each newly available row is mailed and the summary balloon is
        // shown.
        f.set(Keys::ConfigMail, QStringLiteral("1"));
        f.set(Keys::ConfigPop, QStringLiteral("1"));
        f.redirect(throughBrowser);
        // Rows 2 and 4 start at icon 1, so a failed query shows as a drop to 0, while rows 1, 3
        // and 5 rise from 0 to 1.
        f.start({item("先", "B000000001", 0), item("在庫欄なし", "B000000002", 1), item("中", "B000000003", 0),
            item("詳細なし", "B000000004", 1), item("後", "B000000005", 0)});
        f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
        f.answer(QStringLiteral("B000000002"), QStringLiteral("no_availability.xml"));
        f.answer(QStringLiteral("B000000003"), QStringLiteral("preorder.xml"));
        f.answer(QStringLiteral("B000000004"), QStringLiteral("no_details.xml"));
        f.answer(QStringLiteral("B000000005"), QStringLiteral("instock.xml"));
        pass(f);

        EXPECT_EQ(f.queried(), QStringList({"B000000001", "B000000002", "B000000003", "B000000004", "B000000005"}));
        EXPECT_EQ(f.icons(), (std::vector<int>{1, 0, 1, 0, 1})) << "an odd answer counts as a failed query";
        // One failure balloon for each of the two odd answers, then a single summary for the three
        // available rows.
        EXPECT_EQ(f.balloons(),
            (std::vector<Balloon>{{Tolvaren, NetworkDown}, {Tolvaren, NetworkDown}, {Tolvaren, NewlyAvailable}}));
        // One mail for each of the three newly available rows.
        EXPECT_EQ(f.mail.bodies.size(), 3);
        // The icon changes of the pass are written to the list file.
        EXPECT_EQ(f.listFile(), f.rows());
        EXPECT_FALSE(f.form->state().CheckRunning);
        EXPECT_TRUE(f.form->timer1()->isActive());
        // An odd answer opens no message box.
        EXPECT_TRUE(f.dialogs.boxes.empty());
    }
}

// The answer loaded directly; through the browser the same text reaches the same document
// (HostileLoad below).
TEST(HostileAnswer, AnAnswerNestedAHundredThousandLevelsIsJudgedLikeAnyOther)
{
    CheckFixture f;
    f.redirect(false);
    f.start({item("深い", "B000000001", 0), item("次", "B000000002", 0)});
    f.answerBytes(QStringLiteral("B000000001"), deepAnswer());
    f.answer(QStringLiteral("B000000002"), QStringLiteral("instock.xml"));
    pass(f);
    EXPECT_EQ(f.queried(), QStringList({"B000000001", "B000000002"}));
    // Both rows rise to icon 1: the deep answer is judged available from its Availability text
    // like any other answer.
    EXPECT_EQ(f.icons(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(f.balloons().empty());
}

// ---- the page engine

class HostileLoad : public ::testing::Test
{
protected:
    // Navigates and runs the events for up to 60 seconds until the browser is no longer busy; a
    // wait that runs out fails the test but the document is still returned.
    HtmlDocument load(const QString& address)
    {
        browser.Navigate2(address);
        EXPECT_TRUE(processEventsUntil([this] { return !browser.Busy(); }, 60000)) << address.toStdString();
        return browser.Document();
    }

    // `size` zero bytes, gzip-compressed a megabyte at a time (64 MB become about 64 KB).
    static std::string gzipOfZeros(qint64 size)
    {
        // One megabyte of zeros, fed again for each chunk, so memory stays at one megabyte
        // whatever the size.
        const QByteArray zeros(1 << 20, '\0');
        std::string out;
        z_stream zs{};
        // Window bits of 15 + 16 make zlib write a gzip header and trailer; level 9 gives the
        // smallest output.
        deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        std::array<char, 1 << 16> buffer{};
        qint64 left = size;
        int flush = Z_NO_FLUSH;
        // Each round feeds one chunk of up to a megabyte, and the last chunk is sent with
        // Z_FINISH; for a size of 0 the first round already finishes, giving an empty gzip stream.
        do {
            const qint64 chunk = std::min<qint64>(left, zeros.size());
            left -= chunk;
            flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
            zs.avail_in = static_cast<uInt>(chunk);
            // Drains deflate into the 64 KB buffer until a call leaves room in it, which means
            // nothing more is pending for this input.
            do {
                zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
                zs.avail_out = static_cast<uInt>(buffer.size());
                deflate(&zs, flush);
                out.append(buffer.data(), buffer.size() - zs.avail_out);
            } while (zs.avail_out == 0);
        } while (flush != Z_FINISH);
        deflateEnd(&zs);
        return out;
    }

    void serveGzip(const std::string& path, std::string body, const std::string& type)
    {
        // The header declares gzip, so the client has to decompress the body before it can judge
        // its size.
        server.on(path, [body = std::move(body), type](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(body, type);
        });
    }

    // Members are built in the order they are declared, so the session exists before the browser
    // that is given a reference to it.
    FixtureServer server;
    WebSession session;
    WebBrowser browser{session};
};

TEST_F(HostileLoad, APageNestedAHundredThousandLevelsLoadsWhole)
{
    QByteArray html = "<html><head><title>深い</title></head><body>";
    // 10,000 divs wrap 100,000 spans, so the page nests 110,000 levels.
    html += QByteArray("<div>").repeated(DeepLevels / 10);
    html += QByteArray("<span>").repeated(DeepLevels);
    html += "<input name=q value=v>本文";
    html += QByteArray("</span>").repeated(DeepLevels);
    html += QByteArray("</div>").repeated(DeepLevels / 10);
    html += "</body></html>";
    server.page("/deep", html, "text/html; charset=utf-8");
    const HtmlDocument doc = load(server.url(QStringLiteral("/deep")));
    EXPECT_TRUE(browser.lastError().isEmpty());
    EXPECT_EQ(doc.title(), QStringLiteral("深い"));
    // All 100,000 spans are in the document, so no level was dropped.
    EXPECT_EQ(doc.all(QStringLiteral("span")).size(), static_cast<size_t>(DeepLevels));
    EXPECT_EQ(doc.body().innerText(), QStringLiteral("本文"));
    EXPECT_EQ(doc.item(QStringLiteral("q")).getAttribute(QStringLiteral("value")), QStringLiteral("v"));
}

TEST_F(HostileLoad, AnXmlAnswerNestedAHundredThousandLevelsReachesTheXmlDocumentWhole)
{
    const QByteArray answer = deepAnswer();
    // Served as text/xml, so the browser keeps it as an XML document and not as an HTML page.
    server.page("/onca/xml3", answer, "text/xml");
    const HtmlDocument doc = load(server.url(QStringLiteral("/onca/xml3")));
    ASSERT_TRUE(doc.isXml());
    // The browser hands over the XML text unchanged, which is why the deep answer judged through
    // the browser matches the direct path.
    EXPECT_EQ(doc.xmlSource(), QString::fromUtf8(answer));
    XmlDocument xml(session);
    ASSERT_TRUE(xml.loadXML(doc.xmlSource()));
    EXPECT_EQ(xml.getElementsByTagName(QStringLiteral("Availability")).item(0).text(),
        QStringLiteral("通常24時間以内に発送します。"));
}

// What one transfer may deliver is capped after decompression: a small compressed answer that
// expands past the cap fails the load wherever it is made, and one that expands to the cap
// exactly is delivered whole.
TEST_F(HostileLoad, AnAnswerExpandingPastTheCapFailsEveryKindOfLoad)
{
    const qint64 cap = WebSession::MaxBodyBytes;
    // The compressed body expands to twice the cap, yet it must stay under 1 MB on the wire.
    const std::string bomb = gzipOfZeros(2 * cap);
    ASSERT_LT(bomb.size(), 1u << 20);
    serveGzip("/bomb.xml", bomb, "text/xml");
    serveGzip("/bomb.html", bomb, "text/html");
    // This body expands to exactly the cap and serves as the boundary case that must still be
    // delivered.
    serveGzip("/full", gzipOfZeros(cap), "application/octet-stream");

    HttpRequest request;
    request.url = server.url(QStringLiteral("/full")).toUtf8();
    const HttpResponse full = session.perform(request);
    EXPECT_TRUE(full.completed) << full.error.toStdString();
    EXPECT_EQ(full.body.size(), cap);

    request.url = server.url(QStringLiteral("/bomb.xml")).toUtf8();
    const HttpResponse direct = session.perform(request);
    EXPECT_FALSE(direct.completed);
    // A transfer that goes past the cap delivers no body at all, not a truncated one.
    EXPECT_TRUE(direct.body.isEmpty());
    EXPECT_TRUE(direct.error.contains(QStringLiteral("32 MB"))) << direct.error.toStdString();

    XmlDocument xml(session);
    // The XmlDocument load fails on the same answer.
    EXPECT_FALSE(xml.load(server.url(QStringLiteral("/bomb.xml"))));

    Inet inet(session);
    // Inet's OpenURL gives an empty string when the transfer fails.
    EXPECT_TRUE(inet.OpenURL(server.url(QStringLiteral("/bomb.html"))).isEmpty());

    // Through the browser both kinds fail alike: the error names the cap, the error page's title
    // is shown, and the XML answer is not taken as XML.
    for (const char* path : {"/bomb.html", "/bomb.xml"}) {
        const HtmlDocument doc = load(server.url(QString::fromLatin1(path)));
        EXPECT_TRUE(browser.lastError().contains(QStringLiteral("32 MB"))) << path;
        EXPECT_EQ(doc.title(), QStringLiteral("ページを表示できません")) << path;
        EXPECT_FALSE(doc.isXml()) << path;
    }
}

} // namespace
