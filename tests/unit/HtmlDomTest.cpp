/*
 * Exercises the HTML document model and the charset helpers. Pages are parsed against a fixed base
 * address. Elements are found by id or name, read and rewritten through innerHTML and innerText,
 * and clicked. Clicks hand their requests to a DocumentHost. A recording host collects those
 * requests so their resolved URL and encoded body can be checked after the document is freed. The
 * charset tests check detection order and how form data is encoded for each page charset.
 */
#include "platform/RuntimeError.h"
#include "platform/web/Charset.h"
#include "platform/web/HtmlDom.h"

#include <gtest/gtest.h>

namespace {

HtmlDocument page(const QString& html)
{
    return HtmlDocument::parse(html, QStringLiteral("http://shop.test/dir/page.html"), "UTF-8");
}

TEST(Dom, InnerHtmlReadAndWriteKeepOldHandlesUsable)
{
    // Serialization quotes unquoted attribute values and keeps entities escaped. Asking for
    // className returns the class attribute.
    const HtmlDocument doc = page(QStringLiteral("<body><p id=x class=c>a &amp; b<br>c</p></body>"));
    HtmlElement p = doc.item(QStringLiteral("x"));
    EXPECT_EQ(doc.body().innerHTML(), QStringLiteral("<p id=\"x\" class=\"c\">a &amp; b<br>c</p>"));
    EXPECT_EQ(p.getAttribute(QStringLiteral("className")), QStringLiteral("c"));
    // Replacing the body's content detaches p, yet the p handle still reads its old text, where br
    // became \r\n. A lookup by its id now throws.
    doc.body().setInnerHTML(QStringLiteral("<div>new <i>page</i></div>"));
    EXPECT_EQ(doc.body().innerText(), QStringLiteral("new page"));
    EXPECT_EQ(p.innerText(), QStringLiteral("a & b\r\nc")); // the replaced element is still readable
    EXPECT_THROW(doc.item(QStringLiteral("x")), RuntimeError);
}

TEST(Dom, NullDocumentAndElementRaiseObjectNotSet)
{
    // A default-constructed document or element has nothing behind it. Access throws RuntimeError
    // with ObjectNotSet, checked here by number.
    const HtmlDocument none;
    try {
        none.body();
        ADD_FAILURE();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrNo::ObjectNotSet);
    }
    EXPECT_THROW(HtmlElement().innerText(), RuntimeError);
}

// Keeps each request the document asks the host to navigate to, in order.
struct RecordingHost final : DocumentHost
{
    void navigateFromDocument(const HttpRequest& request) override { requests.push_back(request); }
    std::vector<HttpRequest> requests;
};

// A page nested far deeper than any real one: reading, serializing, submitting and freeing it
// never exhaust the stack, and nothing of it is lost.
TEST(Dom, PageNestedAHundredThousandLevelsIsReadAndSubmitted)
{
    constexpr int Depth = 100000;
    QString html = QStringLiteral("<html><head><title>深い</title></head><body><form action=\"/go\" method=\"post\">");
    html += QStringLiteral("<span>").repeated(Depth);
    html += QStringLiteral("<input name=q value=v>本文<a id=deep href=\"/a\">リンク</a>"
                           "<input type=submit name=s value=ok>");
    html += QStringLiteral("</span>").repeated(Depth);
    html += QStringLiteral("</form><p id=after>後</p></body></html>");

    RecordingHost host;
    // setHost takes a shared pointer holding the host's address. The host outlives doc, which is
    // destroyed at the end of the inner block.
    const auto hostHandle = std::make_shared<DocumentHost*>(&host);
    {
        // The document is freed at the block's end, so tearing down a tree 100000 levels deep is
        // part of the test. Requests are checked only after that.
        HtmlDocument doc = page(html);
        doc.setHost(hostHandle);
        EXPECT_EQ(doc.title(), QStringLiteral("深い"));
        // Tag names match in any letter case.
        EXPECT_EQ(doc.all(QStringLiteral("SPAN")).size(), static_cast<size_t>(Depth));
        EXPECT_EQ(doc.all(QStringLiteral("input")).size(), 2u);
        // Text of the nested spans runs together, while the p after the form is set off by \r\n.
        EXPECT_EQ(doc.body().innerText(), QStringLiteral("本文リンク\r\n後"));
        // item also finds an element by its name attribute, as with q and s.
        EXPECT_EQ(doc.item(QStringLiteral("q")).getAttribute(QStringLiteral("value")), QStringLiteral("v"));
        EXPECT_EQ(doc.item(QStringLiteral("after")).innerText(), QStringLiteral("後"));
        EXPECT_EQ(doc.html().count(QLatin1String("<span>")), Depth);
        EXPECT_EQ(doc.body().innerHTML().count(QLatin1String("</span>")), Depth);

        // The submit click posts the form's fields in document order with the button's own
        // name=value last, giving q=v&s=ok. The link click requests its resolved href.
        HtmlElement submit = doc.item(QStringLiteral("s"));
        EXPECT_FALSE(submit.form().isNull());
        submit.click();
        doc.item(QStringLiteral("deep")).click();
    }
    ASSERT_EQ(host.requests.size(), 2u);
    EXPECT_EQ(host.requests[0].url, QByteArray("http://shop.test/go"));
    EXPECT_EQ(host.requests[0].body, QByteArray("q=v&s=ok"));
    EXPECT_EQ(host.requests[1].url, QByteArray("http://shop.test/a"));
}

// A charset from the HTTP header beats one from a meta tag, and both Shift_JIS and windows-31j
// come out as CP932. A BOM gives UTF-8. With no hint, HTML falls back to CP932 and XML to UTF-8.
TEST(Charset, LabelsAndDetectionOrder)
{
    struct Case
    {
        QByteArray contentType;
        QByteArray body;
        bool xml;
        QByteArray expected;
    };
    const std::vector<Case> cases{
        {"text/html; charset=\"Shift_JIS\"", "<meta charset=utf-8>", false, "CP932"},
        {"text/html", "<META HTTP-EQUIV='content-type' CONTENT='text/html;charset=windows-31j'>", false, "CP932"},
        {"text/html", "<meta charset='EUC-JP'>", false, "EUC-JP"},
        {"text/html", "\xEF\xBB\xBF<p>", false, "UTF-8"},
        {"text/html", "<p>", false, "CP932"},
        {"text/xml", "<?xml version='1.0' encoding='shift-jis'?><a/>", true, "CP932"},
        {"text/xml", "<a/>", true, "UTF-8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Charset::detect(c.contentType, c.body, c.xml), c.expected) << c.body.toStdString();
    }
    EXPECT_EQ(Charset::decode(QByteArray("\x87\x40\x81\x60"), "Shift_JIS"), QStringLiteral("①～"));
    EXPECT_EQ(Charset::decode(QByteArray("\xA4\xA2"), "EUC-JP"), QStringLiteral("あ"));
    EXPECT_EQ(Charset::encodeForForm(QStringLiteral("あ€"), "UTF-8"), QByteArray("\xE3\x81\x82\xE2\x82\xAC"));
}

// Form data goes back in the charset the page was read in, so the server reads what was typed:
// a stateful charset returns to ASCII after each double-byte stretch, a charset in which ASCII
// is not ASCII (UTF-16 and UTF-32 under any of their names, EBCDIC) sends UTF-8 as browsers do,
// and a label nobody knows, read as code page 932, sends code page 932.
TEST(Charset, FormDataIsSentAsThePageWasRead)
{
    struct Case
    {
        QByteArray charset;
        QByteArray expected;
    };
    // Mixing a double-byte character with ASCII and = shows both how the character is encoded and
    // that the ASCII after it is plain in every row.
    const QString text = QStringLiteral("あa=");
    const std::vector<Case> cases{
        {"Shift_JIS", "\x82\xA0" "a="},
        {"EUC-JP", "\xA4\xA2" "a="},
        {"ISO-2022-JP", "\x1B$B$\"\x1B(B" "a="},
        {"UTF-16", "\xE3\x81\x82" "a="},
        {"utf16", "\xE3\x81\x82" "a="},
        {"UCS-2", "\xE3\x81\x82" "a="},
        {"UTF-32", "\xE3\x81\x82" "a="},
        {"IBM037", "\xE3\x81\x82" "a="},
        {"x-no-such-charset", "\x82\xA0" "a="},
    };
    for (const Case& c : cases) {
        const QByteArray form = Charset::encodeForForm(text, c.charset);
        // Comparing hex with spaces makes a failure show which byte differs.
        EXPECT_EQ(form.toHex(' ').toStdString(), c.expected.toHex(' ').toStdString()) << c.charset.toStdString();
    }
}

} // namespace
