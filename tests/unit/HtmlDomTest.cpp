#include "platform/RuntimeError.h"
#include "platform/web/Charset.h"
#include "platform/web/HtmlDom.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the browser: records the navigations a click asks for.
class RecordingHost final : public DocumentHost
{
public:
    void navigateFromDocument(const HttpRequest& request) override { requests.push_back(request); }
    std::vector<HttpRequest> requests;
};

class Dom : public ::testing::Test
{
protected:
    HtmlDocument open(const QString& html, const QByteArray& charset = "UTF-8")
    {
        HtmlDocument doc = HtmlDocument::parse(html, QStringLiteral("http://shop.test/dir/page.html"), charset);
        doc.setHost(host);
        return doc;
    }

    RecordingHost recorder;
    std::shared_ptr<DocumentHost*> host = std::make_shared<DocumentHost*>(&recorder);
};

TEST_F(Dom, ControlsATableMovedOutOfTheirFormStillSubmitWithIt)
{
    // The parser closes <form> inside a table at once; the controls up to </form> still belong
    // to it, and those after it do not.
    const HtmlDocument doc = open(QStringLiteral(
        "<table><form method=post action='buy'><tr><td><input name=a value=1>"
        "<input type=submit name=s value=go></td></tr></form></table><input name=outside value=2>"));
    const auto inputs = doc.all(QStringLiteral("input"));
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_FALSE(inputs[0].form().isNull());
    EXPECT_TRUE(inputs[2].form().isNull());
    HtmlElement submit = inputs[1];
    submit.click();
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0].url, QByteArray("http://shop.test/dir/buy"));
    EXPECT_EQ(recorder.requests[0].body, QByteArray("a=1&s=go"));
    EXPECT_EQ(recorder.requests[0].referer, QByteArray("http://shop.test/dir/page.html"));
}

TEST_F(Dom, RadioGroupsAndCheckBoxesChangeStateOnClick)
{
    const HtmlDocument doc = open(QStringLiteral(
        "<form><input type=radio name=p value=a checked><input type=radio name=p value=b>"
        "<input type=checkbox name=c></form><form><input type=radio name=p value=z checked></form>"));
    auto in = doc.all(QStringLiteral("input"));
    in[1].click();
    EXPECT_FALSE(in[0].checked());
    EXPECT_TRUE(in[1].checked());
    EXPECT_TRUE(in[3].checked()) << "a radio of another form is not in the group";
    in[2].click();
    EXPECT_TRUE(in[2].checked());
    in[2].click();
    EXPECT_FALSE(in[2].checked());
    EXPECT_TRUE(recorder.requests.empty());
}

TEST_F(Dom, LinksNavigateAndOtherClicksDoNothing)
{
    const HtmlDocument doc = open(QStringLiteral(
        "<base href='http://other.test/base/'><a href='next.html?q=a b'><img src=x.gif></a>"
        "<a href='javascript:void(0)'>js</a><span>plain</span><input type=submit value=loose>"));
    doc.all(QStringLiteral("img"))[0].click();
    doc.all(QStringLiteral("a"))[1].click();
    doc.all(QStringLiteral("span"))[0].click();
    doc.all(QStringLiteral("input"))[0].click(); // a submit outside any form
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0].url, QByteArray("http://other.test/base/next.html?q=a%20b"));
    EXPECT_EQ(recorder.requests[0].method, QByteArray("GET"));
}

TEST_F(Dom, FormDataUsesThePageCharsetAndReferencesWhatItCannotHold)
{
    const QString html = QStringLiteral("<form method=post action=/p><textarea name=t>a\nb</textarea>"
                                        "<input name=e value='😀 ＆'><select name=s><option>先頭</option></select>"
                                        "<button>no name</button></form>");
    const HtmlDocument doc = open(html, "CP932");
    doc.all(QStringLiteral("button"))[0].click();
    ASSERT_EQ(recorder.requests.size(), 1u);
    // CR LF in text, the emoji as a character reference, the first option chosen by default.
    EXPECT_EQ(recorder.requests[0].body, QByteArray("t=a%0D%0Ab&e=%26%23128512%3B+%81%95&s=%90%E6%93%AA"));
}

TEST_F(Dom, InnerHtmlReadAndWriteKeepOldHandlesUsable)
{
    const HtmlDocument doc = open(QStringLiteral("<body><p id=x class=c>a &amp; b<br>c</p></body>"));
    HtmlElement p = doc.item(QStringLiteral("x"));
    EXPECT_EQ(doc.body().innerHTML(), QStringLiteral("<p id=\"x\" class=\"c\">a &amp; b<br>c</p>"));
    EXPECT_EQ(p.getAttribute(QStringLiteral("className")), QStringLiteral("c"));
    doc.body().setInnerHTML(QStringLiteral("<div>new <i>page</i></div>"));
    EXPECT_EQ(doc.body().innerText(), QStringLiteral("new page"));
    EXPECT_EQ(p.innerText(), QStringLiteral("a & b\r\nc")); // the replaced element is still readable
    EXPECT_THROW(doc.item(QStringLiteral("x")), RuntimeError);
}

TEST_F(Dom, NullDocumentAndElementRaiseObjectNotSet)
{
    const HtmlDocument none;
    try {
        none.body();
        ADD_FAILURE();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrNo::ObjectNotSet);
    }
    EXPECT_THROW(HtmlElement().innerText(), RuntimeError);
}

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

} // namespace
