/*
 * Checks XmlDocument, built on a WebSession. loadXML parses text and reports success, and
 * getElementsByTagName, selectSingleNode, selectNodes, childNodes and text then read the tree. The
 * main test runs with and without a default namespace on the root and expects the same results.
 * The other tests cover failed loads, reading a missing node, and a very deep document.
 */
#include "platform/RuntimeError.h"
#include "platform/web/WebSession.h"
#include "platform/web/XmlDocument.h"

#include <gtest/gtest.h>

namespace {

// %1 sits inside the root's start tag and receives either nothing or a namespace attribute; the
// second Item holds both ASIN and lowercase asin to test letter case.
const QString Answer = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<ItemSearchResponse%1><Items><CorrectedQuery><Message>もしかして</Message></CorrectedQuery>"
    "<Item><ASIN>B001</ASIN><Offers><Offer><OfferListing><Availability>通常1～2週間以内に発送</Availability>"
    "</OfferListing></Offer></Offers></Item>"
    "<Item><ASIN>B002</ASIN><asin>lower</asin></Item></Items></ItemSearchResponse>");

// The parameter: whether the answer declares a default namespace.
class Xml : public ::testing::TestWithParam<bool>
{
protected:
    static QString rootAttributes()
    {
        return GetParam() ? QStringLiteral(" xmlns=\"http://webservices.example/2005-10-05\"") : QString();
    }

    WebSession session;
    XmlDocument doc{session};
};

TEST_P(Xml, ReadsElementsAndRelativePathsWithOrWithoutDefaultNamespace)
{
    ASSERT_TRUE(doc.loadXML(Answer.arg(rootAttributes())));
    const XmlNodeList items = doc.getElementsByTagName(QStringLiteral("Item"));
    ASSERT_EQ(items.length(), 2);
    // "./" paths start at the node they are called on and follow direct children only; a path with
    // no match gives a null node rather than an error.
    EXPECT_EQ(items.item(0).selectSingleNode(QStringLiteral("./ASIN")).text(), QStringLiteral("B001"));
    EXPECT_EQ(items.item(1).selectSingleNode(QStringLiteral("./ASIN")).text(), QStringLiteral("B002"));
    EXPECT_EQ(items.item(0).selectSingleNode(QStringLiteral("./Offers/Offer/OfferListing/Availability")).text(),
        QStringLiteral("通常1～2週間以内に発送"));
    EXPECT_TRUE(items.item(1).selectSingleNode(QStringLiteral("./Offers/Offer/OfferListing/Availability")).isNull());
    EXPECT_EQ(items.item(1).selectNodes(QStringLiteral("./Offers")).length(), 0);
    EXPECT_EQ(doc.documentElement().selectSingleNode(QStringLiteral("./Items/CorrectedQuery/Message")).text(),
        QStringLiteral("もしかして"));

    // Names match exactly, letter case included, anywhere in document order.
    const XmlNodeList asins = doc.getElementsByTagName(QStringLiteral("ASIN"));
    ASSERT_EQ(asins.length(), 2);
    EXPECT_EQ(asins.item(0).text(), QStringLiteral("B001"));
    EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("asin")).length(), 1);
    // An index past the end of a node list gives a null node.
    EXPECT_TRUE(asins.item(2).isNull());

    const XmlNodeList children = items.item(1).childNodes();
    ASSERT_EQ(children.length(), 2);
    EXPECT_EQ(children.item(0).nodeName(), QStringLiteral("ASIN"));
    EXPECT_EQ(children.item(1).nodeName(), QStringLiteral("asin"));
    // An element's text is its own child node named "#text", and text() on an element joins its
    // descendants' text, here "B002" and "lower".
    EXPECT_EQ(children.item(0).childNodes().item(0).nodeName(), QStringLiteral("#text"));
    EXPECT_EQ(items.item(1).text(), QStringLiteral("B002lower"));
}

INSTANTIATE_TEST_SUITE_P(Namespaces, Xml, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "DefaultNamespace" : "NoNamespace");
});

TEST(XmlDocumentText, EmptyOrMalformedTextFailsAndLeavesNothing)
{
    WebSession session;
    XmlDocument doc(session);
    ASSERT_TRUE(doc.loadXML(QStringLiteral("<a><b>x</b></a>")));
    for (const QString& bad : {QString(), QStringLiteral("   "), QStringLiteral("<a><b></a>"),
             QStringLiteral("plain text"), QStringLiteral("<html><body><p>not closed</body></html>")}) {
        // A failed load also drops the document loaded before it, so nothing from
        // "<a><b>x</b></a>" can still be found.
        EXPECT_FALSE(doc.loadXML(bad)) << bad.toStdString();
        EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("b")).length(), 0);
    }
    // Reading an element that is not there raises error 91 in the caller.
    try {
        // item(0) of the empty list is a null node, and only calling text() on it throws.
        doc.getElementsByTagName(QStringLiteral("Availability")).item(0).text();
        ADD_FAILURE();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrNo::ObjectNotSet);
    }
}

// An answer nested far deeper than any real one (about 700 KB): every read walks it whole and
// the stack is never the limit.
TEST(XmlDocumentDepth, AnswerNestedAHundredThousandLevelsIsReadWhole)
{
    // Each level adds "<x>" and "</x>", 7 bytes, so 100000 levels come to 700000 bytes.
    constexpr int Depth = 100000;
    QByteArray xml = "<?xml version=\"1.0\"?><ProductInfo>";
    xml += QByteArray("<x>").repeated(Depth);
    xml += "<Availability>発送</Availability>";
    xml += QByteArray("</x>").repeated(Depth);
    xml += "<Availability>予約可</Availability></ProductInfo>";

    WebSession session;
    XmlDocument doc(session);
    ASSERT_TRUE(doc.loadXML(QString::fromUtf8(xml)));
    const XmlNodeList found = doc.getElementsByTagName(QStringLiteral("Availability"));
    ASSERT_EQ(found.length(), 2);
    EXPECT_EQ(found.item(0).text(), QStringLiteral("発送"));
    EXPECT_EQ(found.item(1).text(), QStringLiteral("予約可"));
    EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("x")).length(), Depth);
    // The document's text joins both Availability texts in document order, the nested one first.
    EXPECT_EQ(doc.text(), QStringLiteral("発送予約可"));
    EXPECT_EQ(doc.documentElement().childNodes().length(), 2);
    // Only the direct child matches "./Availability", so the nested 発送 is not returned.
    EXPECT_EQ(doc.documentElement().selectSingleNode(QStringLiteral("./Availability")).text(),
        QStringLiteral("予約可"));
    // The next load replaces the deep document.
    ASSERT_TRUE(doc.loadXML(QStringLiteral("<a>b</a>")));
    EXPECT_EQ(doc.text(), QStringLiteral("b"));
}

} // namespace
