/*
 * Drives the web layer's browser, XML document and Inet fetcher against a loopback fixture server,
 * then checks what they sent from the requests the server recorded and what they read from the
 * documents they built. Each test first registers pages, files, redirects, hangs or handlers on
 * `server`. It then loads through `load` or clicks elements and waits with `settle`, and finally
 * reads `server.requestsTo(path)`. All three clients are built on one `WebSession`, so a cookie
 * set through one is sent by the others. Each wait goes through `processEventsUntil`, so a wait
 * that runs out shows as a failed expectation rather than a stuck run.
 */
#include "platform/RuntimeError.h"
#include "platform/Codepage.h"
#include "platform/web/Inet.h"
#include "platform/web/WebBrowser.h"
#include "platform/web/WebSession.h"
#include "platform/web/XmlDocument.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

namespace {

// Fixture shared by every test below; each test gets a fresh server, session and browser.
class WebEngine : public ::testing::Test
{
protected:
    // Loads the address and waits (in real time, bounded) until the browser has the page.
    HtmlDocument load(const QString& address)
    {
        browser.Navigate2(address);
        // When the wait runs out, the failure names the address, and the document is still
        // returned so that the caller's later checks run on whatever the browser holds.
        EXPECT_TRUE(processEventsUntil([this] { return !browser.Busy(); })) << address.toStdString();
        return browser.Document();
    }
    // For use after a click that may start a navigation: it starts nothing itself and only waits
    // for the browser to go idle.
    void settle() { EXPECT_TRUE(processEventsUntil([this] { return !browser.Busy(); })); }

    // Returns the first INPUT whose name attribute equals `name` exactly, or a default element
    // when none matches; a name that is missing only shows up later, as failing expectations on
    // that element.
    HtmlElement input(const HtmlDocument& doc, const QString& name)
    {
        for (const HtmlElement& e : doc.all(QStringLiteral("INPUT"))) {
            if (e.getAttribute(QStringLiteral("name")) == name) {
                return e;
            }
        }
        return {};
    }

    FixtureServer server;
    WebSession session;
    // Declared after `session` because it is built from it; members are destroyed in reverse
    // order, so the browser goes before the session it uses.
    WebBrowser browser{session};
};

// Loads a code page 932 form from a data file, edits a text field, changes check boxes and a
// radio, presses one submit, then checks the single POST field by field and in order.
TEST_F(WebEngine, Cp932FormSubmitsItsValuesAsCp932BytesWithOnlyThePressedSubmit)
{
    server.file("/form", QStringLiteral("web/form_cp932.html"));
    server.page("/submit", "<html><body>ok</body></html>");
    const HtmlDocument doc = load(server.url(QStringLiteral("/form")));
    ASSERT_EQ(doc.title(), QStringLiteral("注文の確認"));
    EXPECT_EQ(doc.charset(), QByteArray("CP932"));

    HtmlElement name = input(doc, QStringLiteral("Name"));
    EXPECT_EQ(name.getAttribute(QStringLiteral("VALUE")), QStringLiteral("テスト"));
    // Writing through `Value` and reading back through `value` checks that attribute names match
    // regardless of case; the new text holds an ideographic space that must survive the encoding.
    name.setAttribute(QStringLiteral("Value"), QStringLiteral("山田　太郎"));
    EXPECT_EQ(name.getAttribute(QStringLiteral("value")), QStringLiteral("山田　太郎"));
    input(doc, QStringLiteral("gift")).click(); // check box on
    input(doc, QStringLiteral("wrap")).click(); // check box off
    // Index 5 counts all inputs in document order, so any edit to the data file can change which
    // control this clicks.
    doc.all(QStringLiteral("input"))[5].click(); // radio "exp"

    input(doc, QStringLiteral("go")).click();
    settle();

    const auto sent = server.requestsTo("/submit");
    ASSERT_EQ(sent.size(), 1u);
    const RecordedRequest& r = sent[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
    // Checked once against the codec and once against fixed bytes, so a codec change that alters
    // both sides still fails the second check.
    EXPECT_EQ(r.field("kw"), Cp932::encode(QStringLiteral("予約～①")));
    EXPECT_EQ(r.field("kw"), QByteArray("\x97\x5C\x96\xF1\x81\x60\x87\x40"));
    EXPECT_EQ(r.field("Name"), Cp932::encode(QStringLiteral("山田　太郎")));
    EXPECT_EQ(r.field("go"), Cp932::encode(QStringLiteral("注文を確定")));
    EXPECT_EQ(r.field("memo"), Cp932::encode(QStringLiteral("一行目")));
    EXPECT_EQ(r.field("ship"), "exp");
    EXPECT_EQ(r.field("qty"), "2");
    EXPECT_EQ(r.field("gift"), "yes");
    EXPECT_FALSE(r.hasField("wrap"));
    EXPECT_FALSE(r.hasField("other")) << "a submit that was not pressed is not sent";
    EXPECT_FALSE(r.hasField("off")) << "a disabled control is not sent";
    EXPECT_FALSE(r.hasField("buy.x"));
    // The full list of names must match in order; a control added to the data file has to be added
    // here too.
    const std::vector<std::string> order{"kw", "Name", "gift", "ship", "qty", "memo", "go"};
    EXPECT_EQ(r.fieldNames(), order);
    EXPECT_EQ(r.referer, server.url(QStringLiteral("/form")).toStdString());
    // After the POST the browser shows the answer page, not the form.
    EXPECT_EQ(browser.Document().locationHref(), server.url(QStringLiteral("/submit")));
}

// First presses the named image input and expects only its `.x` and `.y` pair, with neither
// submit's value; then presses a nameless image in a GET form.
TEST_F(WebEngine, ImageInputSendsItsCoordinatesAndGetFormsReplaceTheQuery)
{
    server.file("/form", QStringLiteral("web/form_cp932.html"));
    server.page("/submit", "<html><body>ok</body></html>");
    server.page("/search", "<html><body>found</body></html>");

    HtmlDocument doc = load(server.url(QStringLiteral("/form")));
    input(doc, QStringLiteral("buy")).click();
    settle();
    auto sent = server.requestsTo("/submit");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("buy.x"), "0");
    EXPECT_EQ(sent[0].field("buy.y"), "0");
    EXPECT_FALSE(sent[0].hasField("go"));
    EXPECT_FALSE(sent[0].hasField("other"));

    // A nameless image in a GET form: plain x and y; the action's own query and fragment go.
    doc = load(server.url(QStringLiteral("/form")));
    // The earlier click navigated away, so the form is loaded again; `back()` is the last INPUT on
    // the page.
    doc.all(QStringLiteral("input")).back().click();
    settle();
    sent = server.requestsTo("/search");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    // The form's fields come first, in the page's code page with spaces as `+`, then `x` and `y`
    // with no name prefix; nothing of the action's own query is kept.
    EXPECT_EQ(sent[0].query, "q=%97%5C%96%F1+%8F%A4%95i&x=0&y=0");
}

TEST_F(WebEngine, CookiesCarryAcrossRedirectsAndPostBecomesGet)
{
    // The first page sets a cookie and holds a one-button POST form; the cookie must come back on
    // the POST to /second.
    server.on("/first", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session-id=abc123; Path=/");
        res.set_content("<html><body><form method=post action=/second><input type=submit name=s value=1>"
                        "</form></body></html>",
            "text/html");
    });
    // /second answers with a 302 to /third; the test expects the `step=two` cookie to be sent on
    // the follow-up.
    server.redirect("/second", "/third", 302, "step=two; Path=/");
    server.page("/third", "<html><head><title>third</title></head><body>landed</body></html>");

    HtmlDocument doc = load(server.url(QStringLiteral("/first")));
    doc.all(QStringLiteral("input"))[0].click();
    settle();

    ASSERT_EQ(server.requestsTo("/second").size(), 1u);
    EXPECT_EQ(server.requestsTo("/second")[0].method, "POST");
    EXPECT_EQ(server.requestsTo("/second")[0].cookie, "session-id=abc123");
    const auto third = server.requestsTo("/third");
    ASSERT_EQ(third.size(), 1u);
    // The 302 after a POST is followed with a GET.
    EXPECT_EQ(third[0].method, "GET");
    // Checked with `find` rather than equality, because the header holds both cookies and this
    // test does not fix their order.
    EXPECT_NE(third[0].cookie.find("session-id=abc123"), std::string::npos);
    EXPECT_NE(third[0].cookie.find("step=two"), std::string::npos);
    EXPECT_EQ(browser.Document().title(), QStringLiteral("third"));
    EXPECT_EQ(browser.LocationURL(), server.url(QStringLiteral("/third")));

    // The same store serves a second browser and the XML document of this process.
    WebBrowser other(session);
    other.Navigate2(server.url(QStringLiteral("/third")));
    ASSERT_TRUE(processEventsUntil([&] { return !other.Busy(); }));
    XmlDocument xml(session);
    ASSERT_TRUE(xml.load(server.url(QStringLiteral("/third")))); // well-formed markup is XML too
    EXPECT_EQ(xml.getElementsByTagName(QStringLiteral("title")).item(0).text(), QStringLiteral("third"));
    for (const RecordedRequest& r : server.requestsTo("/third")) {
        EXPECT_NE(r.cookie.find("session-id=abc123"), std::string::npos);
    }
    // Three requests reached /third: the redirect target, the second browser and the XML load; the
    // loop above checked that each carried the first cookie.
    EXPECT_EQ(server.requestsTo("/third").size(), 3u);
}

TEST_F(WebEngine, A303AfterPostIsFollowedWithGet)
{
    server.on("/post", [](const httplib::Request&, httplib::Response& res) {
        // The button has no type attribute, so it acts as a submit, and its name and value are
        // sent.
        res.set_content("<form method=post action=/go><input type=hidden name=a value=1>"
                        "<button name=b value=2>send</button></form>",
            "text/html");
    });
    server.redirect("/go", "/done", 303);
    server.page("/done", "<html><body>done</body></html>");
    HtmlDocument doc = load(server.url(QStringLiteral("/post")));
    doc.all(QStringLiteral("button"))[0].click();
    settle();
    ASSERT_EQ(server.requestsTo("/go").size(), 1u);
    // The hidden field comes first, then the pressed button, as they appear in the form.
    EXPECT_EQ(server.requestsTo("/go")[0].body, "a=1&b=2");
    ASSERT_EQ(server.requestsTo("/done").size(), 1u);
    EXPECT_EQ(server.requestsTo("/done")[0].method, "GET");
}

TEST_F(WebEngine, InnerTextShowsOnlyVisibleText)
{
    server.file("/page", QStringLiteral("web/script_utf8.html"), "text/html; charset=utf-8");
    const HtmlDocument doc = load(server.url(QStringLiteral("/page")));
    const QString text = doc.body().innerText();
    // The page's script, noscript and other hidden content must stay out of the visible text.
    EXPECT_FALSE(text.contains(QLatin1String("SCRIPT"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("NOSCRIPT-TEXT")));
    EXPECT_FALSE(text.contains(QLatin1String("color")));
    // Blocks are separated by CR LF and a tab inside the text is kept; the exact string follows
    // the data file.
    EXPECT_EQ(text, QStringLiteral("First block\r\nSecond\r\nline\r\ninline bold\r\na\tb\r\nあなたは18歳以上ですか"));
    EXPECT_EQ(doc.title(), QStringLiteral("Visible text"));
    // The markup of the body still holds the script.
    EXPECT_TRUE(doc.body().innerHTML().contains(QLatin1String("MORE-SCRIPT")));
}

TEST_F(WebEngine, ClickDropsTheReadyStateAtOnce)
{
    server.page("/a", "<html><body><a href='/b'>to b</a></body></html>");
    // /b never answers, so the navigation the click starts stays pending until something replaces
    // it.
    server.hang("/b");
    HtmlDocument a = load(server.url(QStringLiteral("/a")));
    ASSERT_EQ(browser.ReadyState(), WebBrowser::READYSTATE_COMPLETE);
    ASSERT_EQ(a.readyState(), QStringLiteral("complete"));

    a.all(QStringLiteral("a"))[0].click();
    // Checked right after `click()`, with no events run, so the ready state has to drop at once
    // and not only when the request goes out.
    EXPECT_LT(browser.ReadyState(), WebBrowser::READYSTATE_COMPLETE);
    EXPECT_TRUE(browser.Busy());
    EXPECT_EQ(browser.Document().readyState(), QStringLiteral("loading"));
    // Waits until the request to /b is held by the server; one more round of events still finds
    // the browser busy.
    EXPECT_TRUE(processEventsUntil([this] { return server.hanging() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(browser.Busy());
    // A new navigation abandons the hanging one.
    browser.Navigate(QStringLiteral("about:blank"));
    // about:blank completes with no events run and leaves an empty body that can still be written
    // to.
    EXPECT_EQ(browser.ReadyState(), WebBrowser::READYSTATE_COMPLETE);
    EXPECT_FALSE(browser.Busy());
    EXPECT_EQ(browser.Document().body().innerHTML(), QString());
    browser.Document().body().setInnerHTML(QStringLiteral("<p>shown</p>"));
    EXPECT_EQ(browser.Document().body().innerText(), QStringLiteral("shown"));
}

TEST_F(WebEngine, CharsetComesFromHeaderThenMetaThenBomElseCp932)
{
    const QString text = QStringLiteral("予約～");
    // One charset case: the path, the body bytes, the Content-Type sent and the charset name the
    // document must report.
    struct Case
    {
        const char* path;
        QByteArray body;
        std::string type;
        QByteArray charset;
    };
    const QByteArray utf8Meta = "<meta charset=\"utf-8\"><p>" + text.toUtf8() + "</p>";
    // Listed from the strongest source down. In `/header-over-meta` the body is code page 932
    // bytes under a UTF-8 meta, so trusting the meta would garble the text; `x-sjis` and
    // `Shift_JIS` must both report CP932.
    const std::vector<Case> cases{
        {"/header", "<p>" + text.toUtf8() + "</p>", "text/html; charset=UTF-8", "UTF-8"},
        {"/header-over-meta", "<meta charset=\"utf-8\"><p>" + Cp932::encode(text) + "</p>",
            "text/html; charset=Shift_JIS", "CP932"},
        {"/meta", utf8Meta, "text/html", "UTF-8"},
        {"/http-equiv",
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-sjis\"><p>" + Cp932::encode(text)
                + "</p>",
            "text/html", "CP932"},
        {"/bom", "\xEF\xBB\xBF<p>" + text.toUtf8() + "</p>", "text/html", "UTF-8"},
        {"/default", "<p>" + Cp932::encode(text) + "</p>", "text/html", "CP932"},
    };
    for (const Case& c : cases) {
        server.page(c.path, c.body, c.type);
        const HtmlDocument doc = load(server.url(QString::fromLatin1(c.path)));
        EXPECT_EQ(doc.charset(), c.charset) << c.path;
        // Comparing the decoded text, not just the label, proves the bytes were actually read with
        // the charset reported.
        EXPECT_EQ(doc.body().innerText(), text) << c.path;
    }
}

TEST_F(WebEngine, SendsBrowserHeadersAndReadsCompressedAnswers)
{
    QByteArray html = "<html><body><p>";
    for (int i = 0; i < 200; ++i) {
        html += "圧縮された本文 ";
    }
    html += "END</p></body></html>";
    // Compressed here, sent as it is: the server adds no encoding of its own.
    QByteArray gz(html.size() + 1024, '\0');
    z_stream zs{};
    // Level 9; window bits of 15 + 16 make zlib write a gzip wrapper instead of a zlib one, to
    // match the `Content-Encoding: gzip` header sent below.
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(html.data());
    zs.avail_in = static_cast<uInt>(html.size());
    zs.next_out = reinterpret_cast<Bytef*>(gz.data());
    zs.avail_out = static_cast<uInt>(gz.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // `total_out` is the compressed length; the unused zero tail of the buffer is cut off.
    gz.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    // 200 repeats of one phrase must shrink below a quarter of their size, which shows the body
    // sent is really compressed.
    ASSERT_LT(gz.size(), html.size() / 4);

    // The lambda captures its own std::string copy of the bytes, so the handler does not depend on
    // `gz` staying alive.
    server.on("/gz", [gz = gz.toStdString()](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        // The type is not text/html and only its charset is UTF-8; the body is still expected to
        // load as a page, decoded as UTF-8 once it has been unpacked.
        res.set_content(gz, "application/octet-stream; charset=utf-8");
    });
    const HtmlDocument doc = load(server.url(QStringLiteral("/gz")));
    EXPECT_TRUE(doc.body().innerText().endsWith(QLatin1String("END")));
    EXPECT_TRUE(doc.body().innerText().startsWith(QStringLiteral("圧縮された本文")));
    const RecordedRequest r = server.requestsTo("/gz").at(0);
    // The request must offer gzip and send a browser-like User-Agent.
    EXPECT_NE(r.acceptEncoding.find("gzip"), std::string::npos);
    EXPECT_NE(r.userAgent.find("Mozilla/5.0"), std::string::npos);
}

TEST_F(WebEngine, DocumentFindsElementsByTagNameOrId)
{
    server.page("/page", "<html><head><title>t</title></head><body>"
                         "<FORM><INPUT Name=\"submit.one-click-order\" TYPE=IMAGE SRC=\"b.gif\" ALT=\"1-Click\">"
                         "</FORM><a href=\"x/y?z=1\" id=\"link\">go</a><Input id=\"plain\"></body></html>");
    const HtmlDocument doc = load(server.url(QStringLiteral("/page")));
    // Tag lookup ignores case: `input` finds both INPUT and Input, and `Title` finds the title.
    EXPECT_EQ(doc.all(QStringLiteral("input")).size(), 2u);
    EXPECT_EQ(doc.all(QStringLiteral("Title")).size(), 1u);
    // `item` finds this element by its name attribute, and finds the ones below by id.
    const HtmlElement one = doc.item(QStringLiteral("submit.one-click-order"));
    EXPECT_EQ(one.getAttribute(QStringLiteral("alt")), QStringLiteral("1-Click"));
    // The TYPE value written as IMAGE comes back in lower case.
    EXPECT_EQ(one.getAttribute(QStringLiteral("Type")), QStringLiteral("image"));
    // src and href come back resolved against the page address.
    EXPECT_EQ(one.getAttribute(QStringLiteral("src")), server.url(QStringLiteral("/b.gif")));
    // An input with no type attribute reports `text`.
    EXPECT_EQ(doc.item(QStringLiteral("plain")).getAttribute(QStringLiteral("type")), QStringLiteral("text"));
    EXPECT_EQ(doc.item(QStringLiteral("link")).getAttribute(QStringLiteral("href")),
        server.url(QStringLiteral("/x/y?z=1")));
    // An absent name must throw RuntimeError with ObjectNotSet, not return an empty element.
    try {
        doc.item(QStringLiteral("absent"));
        ADD_FAILURE() << "an absent item must raise";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrNo::ObjectNotSet);
    }
}

TEST_F(WebEngine, XmlAnswerKeepsItsSourceText)
{
    server.file("/xml", QStringLiteral("lite/instock.xml"), "text/xml");
    const HtmlDocument doc = load(server.url(QStringLiteral("/xml")));
    ASSERT_TRUE(doc.isXml());
    // The source must equal the data file decoded as UTF-8, unchanged.
    EXPECT_EQ(doc.xmlSource(), QString::fromUtf8(FixtureServer::dataFile(QStringLiteral("lite/instock.xml"))));

    server.file("/html", QStringLiteral("web/script_utf8.html"));
    // The HTML data file, served without a type, must not be taken for XML.
    EXPECT_FALSE(load(server.url(QStringLiteral("/html"))).isXml());
}

TEST_F(WebEngine, XmlDocumentLoadsOnlyXmlAnswers)
{
    server.file("/ok", QStringLiteral("lite/preorder.xml"), "text/xml");
    server.page("/empty", "", "text/xml");
    server.page("/broken", "<ProductInfo><Details></ProductInfo>", "text/xml");
    server.hang("/slow");
    // The charset is named only in the XML declaration and the body is code page 932 bytes, so the
    // text decodes right only if the declaration is honoured.
    QByteArray sjis = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><Availability>"
        + Cp932::encode(QStringLiteral("予約可")) + "</Availability></r>";
    server.page("/sjis", sjis, "text/xml");

    // Well-formed XML sent with status 503 must still count as a failed load.
    server.on("/error", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content("<?xml version=\"1.0\"?><r><Availability>x</Availability></r>", "text/xml");
    });

    XmlDocument xml(session);
    ASSERT_TRUE(xml.load(server.url(QStringLiteral("/ok"))));
    EXPECT_EQ(xml.getElementsByTagName(QStringLiteral("Availability")).item(0).text(), QStringLiteral("予約可"));
    ASSERT_TRUE(xml.load(server.url(QStringLiteral("/sjis"))));
    EXPECT_EQ(xml.getElementsByTagName(QStringLiteral("Availability")).item(0).text(), QStringLiteral("予約可"));

    // A failed load leaves nothing of the document loaded before it. Nothing listens on port 1.
    xml.setTimeoutSeconds(1);
    // Each bad address is tried right after a good load, so the zero count shows that the failure
    // cleared the earlier document. The addresses give an empty body, unbalanced tags, an error
    // status, an answer past the one-second limit and a refused connection.
    for (const QString& address : {server.url(QStringLiteral("/empty")), server.url(QStringLiteral("/broken")),
             server.url(QStringLiteral("/error")), server.url(QStringLiteral("/slow")),
             QStringLiteral("http://127.0.0.1:1/x")}) {
        ASSERT_TRUE(xml.load(server.url(QStringLiteral("/ok"))));
        ASSERT_EQ(xml.getElementsByTagName(QStringLiteral("Availability")).length(), 1);
        EXPECT_FALSE(xml.load(address)) << address.toStdString();
        EXPECT_EQ(xml.getElementsByTagName(QStringLiteral("Availability")).length(), 0) << address.toStdString();
    }
}

TEST_F(WebEngine, InetFetchesTextAndRaisesOnTimeOut)
{
    server.page("/ver", "12004", "text/plain");
    server.hang("/slow");
    Inet inet(session);
    EXPECT_EQ(inet.OpenURL(server.url(QStringLiteral("/ver"))), QStringLiteral("12004"));
    // A refused connection gives empty text instead of an exception.
    EXPECT_EQ(inet.OpenURL(QStringLiteral("http://127.0.0.1:1/ver")), QString());
    inet.setRequestTimeout(1);
    try {
        // With a one-second limit, the hung request must throw RequestTimedOut rather than return
        // text.
        inet.OpenURL(server.url(QStringLiteral("/slow")));
        ADD_FAILURE() << "a time-out must raise";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrNo::RequestTimedOut);
    }
}

TEST_F(WebEngine, ControlsATableMovedOutOfTheirFormStillSubmitWithIt)
{
    // The parser closes <form> inside a table at once; the controls up to </form> still belong
    // to it, and those after it do not.
    server.page("/dir/page.html", "<table><form method=post action='buy'><tr><td><input name=a value=1>"
                                  "<input type=submit name=s value=go></td></tr></form></table>"
                                  "<input name=outside value=2>");
    server.page("/dir/buy", "<html><body>ok</body></html>");
    const HtmlDocument doc = load(server.url(QStringLiteral("/dir/page.html")));
    auto inputs = doc.all(QStringLiteral("input"));
    ASSERT_EQ(inputs.size(), 3u);
    // The first input, inside the table, still belongs to the form; the third, after </form>,
    // belongs to none.
    EXPECT_FALSE(inputs[0].form().isNull());
    EXPECT_TRUE(inputs[2].form().isNull());
    inputs[1].click();
    settle();
    const auto sent = server.requestsTo("/dir/buy");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // Only `a` and the pressed submit are sent, not `outside`; the relative action `buy` resolves
    // against /dir/ to /dir/buy.
    EXPECT_EQ(sent[0].body, "a=1&s=go");
    EXPECT_EQ(sent[0].referer, server.url(QStringLiteral("/dir/page.html")).toStdString());
}

TEST_F(WebEngine, RadioGroupsAndCheckBoxesChangeStateOnClickWithoutNavigating)
{
    server.page("/page", "<form><input type=radio name=p value=a checked><input type=radio name=p value=b>"
                         "<input type=checkbox name=c></form><form><input type=radio name=p value=z checked></form>");
    const HtmlDocument doc = load(server.url(QStringLiteral("/page")));
    auto in = doc.all(QStringLiteral("input"));
    // Clicking `b` unchecks `a` in the same form but leaves `z`, which has the same name in
    // another form.
    in[1].click();
    EXPECT_FALSE(in[0].checked());
    EXPECT_TRUE(in[1].checked());
    EXPECT_TRUE(in[3].checked()) << "a radio of another form is not in the group";
    in[2].click();
    EXPECT_TRUE(in[2].checked());
    // A second click on the check box turns it off again.
    in[2].click();
    EXPECT_FALSE(in[2].checked());
    EXPECT_FALSE(browser.Busy());
    // Only the page load reached the server, so none of the clicks navigated.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WebEngine, LinksFollowTheBaseAndAreEscapedOtherClicksDoNothing)
{
    // The base points to /base/, so the relative link resolves there and not under /dir/.
    server.page("/dir/page.html",
        "<base href='" + server.url(QStringLiteral("/base/")).toUtf8()
            + "'><a href='next.html?q=a b'><img src=x.gif></a><a href='javascript:void(0)'>js</a>"
              "<span>plain</span><input type=submit value=loose>");
    server.page("/base/next.html", "<html><body>next</body></html>");
    const HtmlDocument doc = load(server.url(QStringLiteral("/dir/page.html")));
    // A javascript: link, a plain span and a submit with no form must all do nothing.
    doc.all(QStringLiteral("a"))[1].click();
    doc.all(QStringLiteral("span"))[0].click();
    doc.all(QStringLiteral("input"))[0].click(); // a submit outside any form
    EXPECT_FALSE(browser.Busy());
    doc.all(QStringLiteral("img"))[0].click(); // inside the first link
    settle();
    // Two requests, the page and the link target, so the three clicks before the image sent none.
    ASSERT_EQ(server.requests().size(), 2u);
    const RecordedRequest next = server.requests().back();
    EXPECT_EQ(next.path, "/base/next.html");
    // The space in the href goes out as %20, whereas form data above sends `+`.
    EXPECT_EQ(next.query, "q=a%20b");
    EXPECT_EQ(next.method, "GET");
    // The Referer is the page that was loaded, not the base address.
    EXPECT_EQ(next.referer, server.url(QStringLiteral("/dir/page.html")).toStdString());
    EXPECT_EQ(browser.LocationURL(), server.url(QStringLiteral("/base/next.html?q=a%20b")));
}

TEST_F(WebEngine, FormDataUsesThePageCharsetAndReferencesWhatItCannotHold)
{
    // The emoji is not in code page 932: the page holds it as a reference, the form sends one.
    server.page("/page",
        Cp932::encode(QStringLiteral("<form method=post action=/p><textarea name=t>a\nb</textarea>"
                                     "<input name=e value='&#128512; ＆'><select name=s><option>先頭</option>"
                                     "</select><button>no name</button></form>")),
        "text/html; charset=Shift_JIS");
    server.page("/p", "<html><body>ok</body></html>");
    const HtmlDocument doc = load(server.url(QStringLiteral("/page")));
    // The Shift_JIS label is reported as CP932.
    ASSERT_EQ(doc.charset(), QByteArray("CP932"));
    // The button has no name, so it submits the form but adds no field of its own.
    doc.all(QStringLiteral("button"))[0].click();
    settle();
    const auto sent = server.requestsTo("/p");
    ASSERT_EQ(sent.size(), 1u);
    // CR LF in text, the emoji as a character reference, the first option chosen by default.
    EXPECT_EQ(sent[0].body, "t=a%0D%0Ab&e=%26%23128512%3B+%81%95&s=%90%E6%93%AA");
}

TEST_F(WebEngine, SubmitterChoosesAddressMethodAndEncodingAndDisabledFieldsetsSendNothing)
{
    // Code page 932 throughout: 三 is 8E 4F, 行 is 8D 73.
    server.page("/form",
        Cp932::encode(QStringLiteral(
            "<html><body><form method=get action=/plain><input name=a value=1>"
            "<fieldset disabled><input name=off value=x><select name=offsel><option selected>y</option></select>"
            "<textarea name=offtext>z</textarea></fieldset>"
            "<select name=m multiple><option value=1 selected>一</option><option value=2>二</option>"
            "<option selected>三</option></select><select name=none multiple><option>n</option></select>"
            "<textarea name=t>行1\n行2</textarea><input type=file name=f>"
            "<button name=go value=plain>plain</button>"
            "<button name=go value=multi formaction=/upload formmethod=post "
            "formenctype=multipart/form-data>multi</button>"
            "<input type=submit name=go value=posted formaction=/posted formmethod=POST>"
            "</form></body></html>")),
        "text/html; charset=Shift_JIS");
    for (const char* path : {"/plain", "/upload", "/posted"}) {
        server.page(path, "<html><body>ok</body></html>");
    }
    // Loads the form again for each press, since every press navigates away; clicks each element
    // of `tag` whose value matches, then waits for the browser.
    const auto press = [this](const char* tag, const char* value) {
        const HtmlDocument doc = load(server.url(QStringLiteral("/form")));
        for (HtmlElement e : doc.all(QLatin1String(tag))) {
            if (e.getAttribute(QStringLiteral("value")) == QLatin1String(value)) {
                e.click();
            }
        }
        settle();
    };

    press("button", "plain");
    ASSERT_EQ(server.requestsTo("/plain").size(), 1u);
    EXPECT_EQ(server.requestsTo("/plain")[0].method, "GET");
    // The disabled fieldset sends none of its three controls. The multiple select sends each
    // selected option, using the text when there is no value, and `none`, with nothing selected,
    // sends nothing. Text newlines become CR LF, the file input sends an empty value and the
    // pressed button comes last.
    EXPECT_EQ(server.requestsTo("/plain")[0].query, "a=1&m=1&m=%8EO&t=%8Ds1%0D%0A%8Ds2&f=&go=plain");

    press("button", "multi");
    ASSERT_EQ(server.requestsTo("/upload").size(), 1u);
    const RecordedRequest upload = server.requestsTo("/upload")[0];
    EXPECT_EQ(upload.method, "POST");
    // `rfind(x, 0) == 0` is a starts-with test, since the boundary after the prefix changes from
    // request to request.
    EXPECT_EQ(upload.contentType.rfind("multipart/form-data; boundary=", 0), 0u) << upload.contentType;
    // Each part is its name, content type and bytes; the file input gives an empty part typed
    // application/octet-stream, and text parts carry raw code page bytes rather than percent
    // escapes.
    const std::vector<RecordedRequest::Part> parts{{"a", "", "1"}, {"f", "application/octet-stream", ""},
        {"go", "", "multi"}, {"m", "", "1"}, {"m", "", "\x8EO"}, {"t", "", "\x8Ds1\r\n\x8Ds2"}};
    EXPECT_EQ(upload.parts, parts);

    // formaction and formmethod override the form, with POST in capitals; with no formenctype the
    // body is URL-encoded.
    press("input", "posted");
    ASSERT_EQ(server.requestsTo("/posted").size(), 1u);
    const RecordedRequest posted = server.requestsTo("/posted")[0];
    EXPECT_EQ(posted.method, "POST");
    EXPECT_EQ(posted.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(posted.body, "a=1&m=1&m=%8EO&t=%8Ds1%0D%0A%8Ds2&f=&go=posted");
}

TEST_F(WebEngine, AFinishedLoadOvertakenByANewerNavigationNeverShows)
{
    server.page("/overtaken", "<html><head><title>overtaken</title></head><body>old</body></html>");
    server.hang("/newer");
    int shown = 0;
    // Counts every time the browser shows a document; it must stay at 0.
    QObject::connect(&browser, &WebBrowser::documentChanged, [&] { ++shown; });

    browser.Navigate2(server.url(QStringLiteral("/overtaken")));
    // The worker fetches and parses the page while no events run: its result waits to be shown.
    QDeadlineTimer deadline(10000);
    // Polls without running events, so the result of the finished load stays queued; the 10-second
    // deadline bounds the poll.
    while (server.requestsTo("/overtaken").empty() && !deadline.hasExpired()) {
        QThread::msleep(5);
    }
    ASSERT_EQ(server.requestsTo("/overtaken").size(), 1u);
    // Gives the worker time to finish parsing before the newer navigation replaces it.
    QThread::msleep(200);
    browser.Navigate2(server.url(QStringLiteral("/newer")));

    EXPECT_TRUE(processEventsUntil([this] { return server.hanging() == 1; }));
    // The condition never holds, so this just runs events until the limit given as the second
    // argument is reached, giving any queued old result a chance to show.
    processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(browser.Document().isNull());
    EXPECT_TRUE(browser.Busy());
    // The browser is still waiting on /newer and has shown nothing.
    EXPECT_EQ(browser.ReadyState(), WebBrowser::READYSTATE_LOADING);
}

TEST_F(WebEngine, InetDecodesByTheAnswersCharsetElseCodePage932)
{
    struct Case
    {
        const char* path;
        QByteArray body;
        std::string type;
        QString text;
    };
    // `/sjis` and `/none` send the same bytes, so the last case shows that with no charset the
    // text is read as code page 932.
    const std::vector<Case> cases{
        {"/utf8", "\xE4\xBA\x88\xE7\xB4\x84\xEF\xBD\x9E\xE2\x91\xA0", "text/plain; charset=UTF-8",
            QStringLiteral("予約～①")},
        {"/sjis", "\x97\x5C\x96\xF1\x81\x60\x87\x40", "text/plain; charset=Shift_JIS", QStringLiteral("予約～①")},
        {"/euc", "\xCD\xBD\xCC\xF3", "text/plain; charset=EUC-JP", QStringLiteral("予約")},
        {"/none", "\x97\x5C\x96\xF1\x81\x60\x87\x40", "text/plain", QStringLiteral("予約～①")},
    };
    Inet inet(session);
    for (const Case& c : cases) {
        server.page(c.path, c.body, c.type);
        EXPECT_EQ(inet.OpenURL(server.url(QString::fromLatin1(c.path))), c.text) << c.path;
    }
}

TEST_F(WebEngine, InetWaitingWithEventsGivesTheSameAnswers)
{
    server.page("/ver", "12004", "text/plain");
    server.hang("/slow");
    Inet inet(session);
    // Passing a clock makes OpenURL wait by running events; `eventsPumped` counts how many times
    // it did.
    FakeClock clock;
    EXPECT_EQ(inet.OpenURL(server.url(QStringLiteral("/ver")), clock), QStringLiteral("12004"));
    EXPECT_EQ(inet.OpenURL(QStringLiteral("http://127.0.0.1:1/ver"), clock), QString());
    inet.setRequestTimeout(1);
    try {
        inet.OpenURL(server.url(QStringLiteral("/slow")), clock);
        ADD_FAILURE() << "a time-out must raise";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrNo::RequestTimedOut);
    }
    EXPECT_GT(clock.eventsPumped, 10) << "events ran while the answer was awaited";

    // Abandoned: empty text, not the time-out's error.
    inet.setRequestTimeout(5);
    // Passed as a third argument that abandons the wait when it returns true; it turns true once
    // the server holds the request, and the test expects empty text rather than the time-out
    // exception.
    const auto held = [&] { return server.hanging() > 0; };
    EXPECT_EQ(inet.OpenURL(server.url(QStringLiteral("/slow")), clock, held), QString());
}

TEST_F(WebEngine, UnreachablePageCompletesEmpty)
{
    // A refused connection must still reach COMPLETE, leave error text behind and give an empty,
    // non-XML document.
    const HtmlDocument doc = load(QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_EQ(browser.ReadyState(), WebBrowser::READYSTATE_COMPLETE);
    EXPECT_FALSE(browser.lastError().isEmpty());
    EXPECT_EQ(doc.body().innerText(), QString());
    EXPECT_FALSE(doc.isXml());
}

} // namespace
