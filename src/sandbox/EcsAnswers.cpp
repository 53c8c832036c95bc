/*
 * Builds XML answers in the shape of the E-Commerce web service and serves them on a test HTTP
 * server. x escapes text, element wraps it in a tag, and document adds the XML declaration, the
 * namespaced root and a fixed OperationRequest around a body. itemXml, itemSearch, browseNodes,
 * invalidNode and reviews build the bodies in advance. Service keeps these answers in maps keyed
 * by request parameters, and serveOn registers one handler on "/onca/xml" that picks an answer by
 * the Operation parameter.
 */
#include "sandbox/EcsAnswers.h"

#include <httplib.h>

namespace Ecs {

namespace {

const QString Namespace = QStringLiteral("http://webservices.amazon.com/AWSECommerceService/2011-08-01");

// Besides the HTML escapes for &, <, > and ", carriage returns and line feeds become numeric
// references, so line breaks in a text survive inside the element.
QString x(const QString& text)
{
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    out.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    return out;
}

QString element(const char* name, const QString& text)
{
    return QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>') + x(text) + QLatin1String("</")
        + QLatin1String(name) + QLatin1Char('>');
}

QByteArray document(const char* root, const QString& body)
{
    // Every answer carries RequestId 1 and is encoded as UTF-8 to match its declaration.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + QLatin1String(root)
        + QStringLiteral(" xmlns=\"") + Namespace
        + QStringLiteral("\"><OperationRequest><RequestId>1</RequestId></OperationRequest>") + body
        + QStringLiteral("</") + QLatin1String(root) + QLatin1Char('>'))
        .toUtf8();
}

// Elements appear in a fixed order, and each optional part is left out when empty. A title that is
// nullopt leaves out Title entirely, whereas the default empty string gives an empty Title
// element.
QString itemXml(const Item& item)
{
    QString out = QStringLiteral("<Item>") + element("ASIN", item.asin)
        + element("DetailPageURL",
            item.detailPage.isEmpty() ? QStringLiteral("http://store.example/dp/") + item.asin : item.detailPage);
    if (!item.image.isEmpty()) {
        out += QStringLiteral("<MediumImage>") + element("URL", item.image)
            + QStringLiteral("<Height Units=\"pixels\">160</Height></MediumImage>");
    }
    out += QStringLiteral("<ItemAttributes>");
    if (!item.author.isEmpty()) {
        out += element("Author", item.author);
    }
    if (!item.artist.isEmpty()) {
        out += element("Artist", item.artist);
    }
    // Amount is always 1000; only FormattedPrice carries the item's own price text.
    if (item.price) {
        out += QStringLiteral("<ListPrice><Amount>1000</Amount><CurrencyCode>JPY</CurrencyCode>")
            + element("FormattedPrice", *item.price) + QStringLiteral("</ListPrice>");
    }
    if (!item.manufacturer.isEmpty()) {
        out += element("Manufacturer", item.manufacturer);
    }
    if (!item.date.isEmpty()) {
        out += element("PublicationDate", item.date);
    }
    if (!item.publisher.isEmpty()) {
        out += element("Publisher", item.publisher);
    }
    if (item.title) {
        out += element("Title", *item.title);
    }
    out += QStringLiteral("</ItemAttributes>");
    if (!item.availability.isEmpty()) {
        out += QStringLiteral("<Offers><Offer><OfferListing>") + element("Availability", item.availability)
            + QStringLiteral("</OfferListing></Offer></Offers>");
    }
    if (!item.similar.empty()) {
        out += QStringLiteral("<SimilarProducts>");
        for (const auto& [asin, title] : item.similar) {
            out += QStringLiteral("<SimilarProduct>") + element("ASIN", asin) + element("Title", title)
                + QStringLiteral("</SimilarProduct>");
        }
        out += QStringLiteral("</SimilarProducts>");
    }
    return out + QStringLiteral("</Item>");
}

} // namespace

// For tag "B" and page 2, the ASINs run from "BP2N1" to "BP2N10" and the prices from ￥ 1001 to ￥
// 1010.
std::vector<Item> pageOfItems(const QString& tag, int page)
{
    std::vector<Item> items;
    for (int n = 1; n <= 10; ++n) {
        Item item;
        item.asin = tag + QStringLiteral("P") + QString::number(page) + QStringLiteral("N") + QString::number(n);
        item.title = tag + QStringLiteral(" p") + QString::number(page) + QStringLiteral(" #") + QString::number(n);
        item.author = QStringLiteral("著者") + QString::number(n);
        item.price = QStringLiteral("￥ ") + QString::number(1000 + n);
        items.push_back(item);
    }
    return items;
}

QByteArray itemSearch(const std::vector<Item>& items, const std::vector<std::pair<QString, QStringList>>& searchIndexes,
    const QStringList& emptyIndexes)
{
    // TotalResults is the number of items passed in, so a single page reports only its own count.
    QString body = QStringLiteral("<Items><Request><IsValid>True</IsValid></Request><TotalResults>")
        + QString::number(items.size()) + QStringLiteral("</TotalResults>");
    for (const Item& item : items) {
        body += itemXml(item);
    }
    body += QStringLiteral("</Items>");
    // SearchResultsMap is written only when at least one of the two index lists is non-empty.
    if (!searchIndexes.empty() || !emptyIndexes.isEmpty()) {
        body += QStringLiteral("<SearchResultsMap>");
        for (const auto& [index, asins] : searchIndexes) {
            body += QStringLiteral("<SearchIndex>") + element("IndexName", index)
                + element("Results", QString::number(asins.size()));
            for (const QString& asin : asins) {
                body += element("ASIN", asin);
            }
            body += QStringLiteral("</SearchIndex>");
        }
        // Every empty index gets the same corrected-query block with keyword "x" and the same
        // ASIN.
        for (const QString& index : emptyIndexes) {
            body += QStringLiteral("<SearchIndex>") + element("IndexName", index)
                + QStringLiteral("<CorrectedQuery><Keywords>x</Keywords>")
                + element("Message", QStringLiteral("検索結果が見つかりませんでした。")) + QStringLiteral("</CorrectedQuery>")
                + element("ASIN", QStringLiteral("HIDDEN0001")) + QStringLiteral("</SearchIndex>");
        }
        body += QStringLiteral("</SearchResultsMap>");
    }
    return document("ItemSearchResponse", body);
}

QByteArray browseNodes(const QString& id, const QString& name, const std::vector<std::pair<QString, QString>>& children)
{
    QString body = QStringLiteral("<BrowseNodes><Request><IsValid>True</IsValid></Request><BrowseNode>")
        + element("BrowseNodeId", id) + element("Name", name) + QStringLiteral("<Children>");
    for (const auto& [childId, childName] : children) {
        body += QStringLiteral("<BrowseNode>") + element("BrowseNodeId", childId) + element("Name", childName)
            + QStringLiteral("</BrowseNode>");
    }
    // The ancestor is the same fixed node for every lookup, whatever the id.
    body += QStringLiteral("</Children><Ancestors><BrowseNode>") + element("BrowseNodeId", QStringLiteral("465392"))
        + element("Name", QStringLiteral("本")) + QStringLiteral("</BrowseNode></Ancestors></BrowseNode></BrowseNodes>");
    return document("BrowseNodeLookupResponse", body);
}

QByteArray invalidNode(const QString& id)
{
    return document("BrowseNodeLookupResponse",
        QStringLiteral("<BrowseNodes><Request><IsValid>True</IsValid><Errors><Error>"
                       "<Code>AWS.InvalidParameterValue</Code><Message>")
            + x(id) + QStringLiteral("は、BrowseNodeIdの値として無効です。</Message></Error></Errors></Request></BrowseNodes>"));
}

// Customer reviews are written before editorial ones. Every customer review carries rating 4 and
// the average is always 4.0.
QByteArray reviews(const QString& asin, const std::vector<std::pair<QString, QString>>& editorial,
    const std::vector<std::pair<QString, QString>>& customer)
{
    QString body = QStringLiteral("<Items><Request><IsValid>True</IsValid></Request><Item>") + element("ASIN", asin);
    if (!customer.empty()) {
        body += QStringLiteral("<CustomerReviews><AverageRating>4.0</AverageRating>");
        for (const auto& [summary, content] : customer) {
            body += QStringLiteral("<Review>") + element("ASIN", asin) + element("Rating", QStringLiteral("4"))
                + element("Summary", summary) + element("Content", content) + QStringLiteral("</Review>");
        }
        body += QStringLiteral("</CustomerReviews>");
    }
    if (!editorial.empty()) {
        body += QStringLiteral("<EditorialReviews>");
        for (const auto& [source, content] : editorial) {
            body += QStringLiteral("<EditorialReview>") + element("Source", source) + element("Content", content)
                + QStringLiteral("</EditorialReview>");
        }
        body += QStringLiteral("</EditorialReviews>");
    }
    return document("ItemLookupResponse", body + QStringLiteral("</Item></Items>"));
}

void Service::serveOn(HttpServer& server)
{
    // The handler captures this, so the Service must outlive the server's use of this route.
    server.on("/onca/xml", [this](const httplib::Request& request, httplib::Response& response) {
        const auto param = [&request](const char* name) {
            return QString::fromStdString(request.get_param_value(name));
        };
        const QString operation = param("Operation");
        QByteArray body;
        if (operation == QLatin1String("BrowseNodeLookup")) {
            const auto found = nodes.find(param("BrowseNodeId"));
            body = found != nodes.end() ? found->second : invalidNode(param("BrowseNodeId"));
        } else if (operation == QLatin1String("ItemSearch")) {
            // A missing or non-numeric ItemPage reads as page 0.
            const int page = param("ItemPage").toInt();
            const bool byKeywords = request.has_param("Keywords");
            const auto& table = byKeywords ? searches : listings;
            // A request with Keywords is looked up by (Keywords, page) in `searches`; otherwise it
            // is looked up by (BrowseNode, page) in `listings`.
            const auto found = table.find({byKeywords ? param("Keywords") : param("BrowseNode"), page});
            if (found != table.end()) {
                body = found->second;
            } else if (byKeywords && anySearch) {
                body = anySearch(param("SearchIndex"), param("Keywords"), page);
            } else {
                // A browse listing that is not in the table, or a keyword search with no anySearch
                // set, gets a valid search with no items.
                body = itemSearch({});
            }
        } else if (operation == QLatin1String("ItemLookup")) {
            const auto found = reviewAnswers.find(param("ItemId"));
            body = found != reviewAnswers.end() ? found->second : reviews(param("ItemId"), {}, {});
        }
        // An unknown Operation still gets a 200 response with an empty body labelled as XML.
        response.set_content(body.toStdString(), "text/xml; charset=UTF-8");
    });
}

} // namespace Ecs
