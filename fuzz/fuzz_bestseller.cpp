// The E-Commerce web service's answers as the bestseller tool reads them: sub-categories,
// listings (plain and keyword searches), reviews, and the detail page built from them, which
// must hold only the markup the tool writes itself, whatever the service sent.
//
// Input: a first byte whose lowest bit chooses a keyword search, then the answer's bytes.

#include "FuzzSupport.h"

#include "bestseller/BestsellerRequests.h"
#include "bestseller/ResultRendering.h"
#include "platform/web/HtmlDom.h"
#include "platform/web/WebSession.h"
#include "platform/web/XmlDocument.h"

#include <QSet>

namespace {

const QString Store = QStringLiteral("https://www.amazon.co.jp");

// Everything the detail page is built of: the table, the picture, the cart form, links and the
// formatting kept from reviews (and what the parser adds around a fragment).
const QSet<QString> PageTags{QStringLiteral("html"), QStringLiteral("head"), QStringLiteral("body"),
    QStringLiteral("table"), QStringLiteral("tbody"), QStringLiteral("tr"), QStringLiteral("td"),
    QStringLiteral("img"), QStringLiteral("form"), QStringLiteral("input"), QStringLiteral("a"),
    QStringLiteral("br"), QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("p"), QStringLiteral("ul"),
    QStringLiteral("ol"), QStringLiteral("li")};

void checkPage(const QString& page)
{
    const HtmlDocument document = HtmlDocument::parse(page, Store, "UTF-8");
    for (const HtmlElement& element : document.all()) {
        const DomNode& node = *element.node();
        if (!PageTags.contains(node.tag)) {
            Fuzz::fail("the detail page holds an element the tool never writes", node.tag + QLatin1Char('\n') + page);
        }
        for (const auto& [name, value] : node.attributes) {
            if (name.startsWith(QLatin1String("on"), Qt::CaseInsensitive) || name == QLatin1String("style")) {
                Fuzz::fail("the detail page holds an attribute the tool never writes", name + QLatin1Char('\n') + page);
            }
            if ((name == QLatin1String("href") || name == QLatin1String("src") || name == QLatin1String("action"))
                && !value.startsWith(QLatin1String("http://")) && !value.startsWith(QLatin1String("https://"))) {
                Fuzz::fail("the detail page links to something other than a web address", value + QLatin1Char('\n') + page);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    static WebSession session;
    XmlDocument answer(session);
    HttpResponse response;
    response.completed = true;
    response.status = 200;
    response.body = Fuzz::bytesOf(data + 1, size - 1);
    if (!answer.loadAnswer(response)) {
        return 0;
    }

    for (const SubCategory& entry : BestsellerRequests::subCategories(answer)) {
        BestsellerRequests::cacheable(entry);
    }
    const QString reviews = Bestseller::readReviews(answer);
    const bool keywordSearch = (data[0] & 1) != 0;
    for (const Bestseller::ResultRow& row : Bestseller::readListing(answer, keywordSearch, Store, [] {})) {
        row.authorColumn();
        checkPage(Bestseller::detailPage(row, Store, reviews));
    }
    return 0;
}
