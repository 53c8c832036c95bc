/*
 * Turns the web service's XML answers into rows and HTML for the bestseller window. readListing
 * reads each Item into a ResultRow with its details fragment built in advance. readReviews gathers
 * editorial and customer reviews, and detailPage assembles the pane's page from a row, the store
 * address and those reviews. Text from the service goes through escapeHtml before it enters
 * markup, and addresses go through webAddress, which passes only http or https with a host.
 * Editorial markup goes through keepFormattingOnly. For keyword searches, an allow-list built from
 * the answer's SearchIndex entries filters the items.
 */
#include "bestseller/ResultRendering.h"

#include "core/HtmlText.h"
#include "platform/web/HtmlDom.h"
#include "platform/web/XmlDocument.h"

#include <QSet>
#include <QUrl>

namespace Bestseller {

namespace {

const QString Crlf = QStringLiteral("\r\n");
// A break tag followed by CRLF, so each field of the details fragment sits on its own source line.
const QString Br = QStringLiteral("<BR>") + Crlf;

// Child nodes whose name does not start with '#': elements only, skipping text, comment and CDATA
// nodes as DOM names them.
std::vector<XmlNode> elements(const XmlNode& node)
{
    std::vector<XmlNode> out;
    const XmlNodeList children = node.childNodes();
    for (int i = 0; i < children.length(); ++i) {
        const XmlNode child = children.item(i);
        if (!child.nodeName().startsWith(QLatin1Char('#'))) {
            out.push_back(child);
        }
    }
    return out;
}

// Customer reviews are plain text; their line breaks stay visible.
QString textWithBreaks(const QString& text)
{
    // Escaping first keeps the inserted break tags from being escaped. CRLF is folded before a
    // lone CR, so one CRLF gives one break, not two.
    QString out = escapeHtml(text);
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.replace(QLatin1Char('\n'), QLatin1String("<BR>"));
    return out;
}

// A link to a product of the store, or the title alone when there is no address to link.
QString productLink(const QString& store, const QString& asin, const QString& title)
{
    // No ASIN, or an address webAddress rejects, gives the escaped title without a link.
    const QString address = asin.isEmpty() ? QString() : webAddress(productPageAddress(store, asin));
    if (address.isEmpty()) {
        return escapeHtml(title);
    }
    return QStringLiteral("<a href='") + escapeHtml(address) + QStringLiteral("' target='_blank'>") + escapeHtml(title)
        + QStringLiteral("</A>");
}

void readSimilarProducts(const XmlNode& similarProducts, const QString& store, ResultRow& row)
{
    for (const XmlNode& product : elements(similarProducts)) {
        // Each similar product links with its own ASIN, never with the one before it.
        QString asin;
        // The ASIN must come before the Title within a product for its link to use it; a Title
        // before any ASIN gets the title alone.
        for (const XmlNode& e : elements(product)) {
            if (e.nodeName() == QLatin1String("ASIN")) {
                asin = e.text();
            } else if (e.nodeName() == QLatin1String("Title")) {
                row.similar += productLink(store, asin, e.text()) + QStringLiteral("<BR>");
            }
        }
    }
}

void readAttributes(const XmlNode& attributes, ResultRow& row)
{
    // A later element overwrites an earlier one of the same field: with both Author and Artist,
    // the last one in the answer wins.
    for (const XmlNode& e : elements(attributes)) {
        const QString name = e.nodeName();
        if (name == QLatin1String("Title")) {
            row.title = e.text();
        } else if (name == QLatin1String("Author") || name == QLatin1String("Artist")) {
            row.author = e.text();
        } else if (name == QLatin1String("PublicationDate") || name == QLatin1String("ReleaseDate")) {
            row.date = e.text();
        } else if (name == QLatin1String("Manufacturer")) {
            row.manufacturer = e.text();
        } else if (name == QLatin1String("Publisher")) {
            row.publisher = e.text();
        } else if (name == QLatin1String("ListPrice")) {
            // Only ListPrice's FormattedPrice is read; with several, the last wins.
            for (const XmlNode& p : elements(e)) {
                if (p.nodeName() == QLatin1String("FormattedPrice")) {
                    row.price = p.text();
                }
            }
        }
    }
}

// Title, author, ASIN, date and price always get a line, even when empty; manufacturer and
// publisher only when present.
QString detailsFragment(const ResultRow& row)
{
    QString out = escapeHtml(row.title) + Br + escapeHtml(row.author) + Br + QStringLiteral("ASIN:")
        + escapeHtml(row.asin) + Br + QStringLiteral("Date:") + escapeHtml(row.date) + Br + QStringLiteral("Price:")
        + escapeHtml(row.price) + Br;
    if (!row.manufacturer.isEmpty()) {
        out += escapeHtml(row.manufacturer) + Br;
    }
    if (!row.publisher.isEmpty()) {
        out += escapeHtml(row.publisher) + Br;
    }
    return out;
}

// Collects the text of every child element of each SearchIndex, skipping an index whose
// CorrectedQuery message says no results were found. yield runs after each entry and each index,
// so events keep flowing.
QSet<QString> allowList(const XmlDocument& doc, const std::function<void()>& yield)
{
    QSet<QString> allowed;
    const XmlNodeList indexes = doc.getElementsByTagName(QStringLiteral("SearchIndex"));
    for (int i = 0; i < indexes.length(); ++i) {
        const XmlNode index = indexes.item(i);
        const XmlNode message = index.selectSingleNode(QStringLiteral("./CorrectedQuery/Message"));
        if (message.isNull() || !message.text().contains(QStringLiteral("検索結果が見つかりません"))) {
            for (const XmlNode& entry : elements(index)) {
                allowed.insert(entry.text());
                yield();
            }
        }
        yield();
    }
    return allowed;
}

// Rebuilds markup from parsed nodes. Text is escaped, comments are dropped and br stays an empty
// tag. Script, style, template and title are dropped with their content. The six listed tags are
// kept bare without attributes, and any other element is unwrapped, leaving only its children's
// output.
void keepFormatting(const DomNode& node, QString& out)
{
    static const QSet<QString> kept{QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("p"), QStringLiteral("ul"),
        QStringLiteral("ol"), QStringLiteral("li")};
    static const QSet<QString> dropped{
        QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("template"), QStringLiteral("title")};
    switch (node.kind) {
    case DomNode::Kind::Text:
        out += escapeHtml(node.text);
        return;
    case DomNode::Kind::Comment:
        return;
    case DomNode::Kind::Document:
    case DomNode::Kind::Element:
        break;
    }
    if (node.kind == DomNode::Kind::Element) {
        if (node.tag == QLatin1String("br")) {
            out += QStringLiteral("<br>");
            return;
        }
        if (dropped.contains(node.tag)) {
            return;
        }
    }
    // Documents, and elements not in the kept set, add no tags of their own but still pass their
    // children on.
    const bool keep = node.kind == DomNode::Kind::Element && kept.contains(node.tag);
    if (keep) {
        out += QLatin1Char('<') + node.tag + QLatin1Char('>');
    }
    for (const auto& child : node.children) {
        keepFormatting(*child, out);
    }
    if (keep) {
        out += QStringLiteral("</") + node.tag + QLatin1Char('>');
    }
}

} // namespace

QString escapeHtml(const QString& text)
{
    return HtmlText::escape(text);
}

QString webAddress(const QString& address)
{
    const QUrl url(address.trimmed());
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return {};
    }
    return url.toString(QUrl::FullyEncoded);
}

QString keepFormattingOnly(const QString& markup)
{
    QString out;
    for (const auto& node : Dom::parseFragment(markup)) {
        keepFormatting(*node, out);
    }
    return out;
}

QString productPageAddress(const QString& store, const QString& asin)
{
    // The ASIN is percent-encoded so it cannot add path segments or a query; the store address is
    // used as given.
    return store + QStringLiteral("/exec/obidos/ASIN/") + QString::fromLatin1(QUrl::toPercentEncoding(asin))
        + QStringLiteral("/quorvane-22/ref=nosim");
}

std::vector<ResultRow> readListing(
    const XmlDocument& doc, bool keywordSearch, const QString& store, const std::function<void()>& yield)
{
    // The allow-list is built only for a keyword search; for a plain listing every item is kept.
    const QSet<QString> allowed = keywordSearch ? allowList(doc, yield) : QSet<QString>();

    std::vector<ResultRow> rows;
    const XmlNodeList items = doc.getElementsByTagName(QStringLiteral("Item"));
    for (int i = 0; i < items.length(); ++i) {
        const XmlNode item = items.item(i);
        if (keywordSearch) {
            const XmlNode asin = item.selectSingleNode(QStringLiteral("./ASIN"));
            // An item without an ASIN child is kept; one whose ASIN is not in the allow-list is
            // skipped.
            if (!asin.isNull() && !allowed.contains(asin.text())) {
                continue;
            }
        }
        // Every value starts empty for every item, so nothing carries over from the one before.
        ResultRow row;
        // The similar-products fragment starts with its heading even when the item lists none.
        row.similar = QStringLiteral("<b>関連商品</b><BR>");
        for (const XmlNode& child : elements(item)) {
            const QString name = child.nodeName();
            if (name == QLatin1String("ASIN")) {
                row.asin = child.text();
            } else if (name == QLatin1String("DetailPageURL")) {
                row.url = child.text();
            } else if (name == QLatin1String("MediumImage")) {
                const std::vector<XmlNode> image = elements(child);
                // The first child element of MediumImage is taken as the image address.
                if (!image.empty()) {
                    row.imgUrl = image.front().text();
                }
            } else if (name == QLatin1String("SimilarProducts")) {
                readSimilarProducts(child, store, row);
            } else if (name == QLatin1String("ItemAttributes")) {
                readAttributes(child, row);
            }
        }
        // The first availability along that path; an item without offers keeps it empty.
        const XmlNode availability = item.selectSingleNode(QStringLiteral("./Offers/Offer/OfferListing/Availability"));
        if (!availability.isNull()) {
            row.availability = availability.text();
        }
        // Built after all children are read, so the fragment sees every field whatever their order
        // in the answer.
        row.details = detailsFragment(row);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every editorial review comes before every customer review. Editorial content keeps its
// formatting tags through keepFormattingOnly, while customer content is plain text with visible
// line breaks.
QString readReviews(const XmlDocument& doc)
{
    QString out;
    const XmlNodeList editorial = doc.getElementsByTagName(QStringLiteral("EditorialReview"));
    for (int i = 0; i < editorial.length(); ++i) {
        for (const XmlNode& e : elements(editorial.item(i))) {
            if (e.nodeName() == QLatin1String("Source")) {
                out += escapeHtml(e.text()) + QStringLiteral("<BR><BR>") + Crlf;
            } else if (e.nodeName() == QLatin1String("Content")) {
                out += keepFormattingOnly(e.text()) + QStringLiteral("<BR><BR><BR>") + Crlf;
            }
        }
    }
    const XmlNodeList reviews = doc.getElementsByTagName(QStringLiteral("Review"));
    for (int i = 0; i < reviews.length(); ++i) {
        for (const XmlNode& e : elements(reviews.item(i))) {
            if (e.nodeName() == QLatin1String("Summary")) {
                out += QStringLiteral("  <B>") + escapeHtml(e.text()) + QStringLiteral("</B><BR><BR>") + Crlf + Crlf;
            } else if (e.nodeName() == QLatin1String("Content")) {
                out += textWithBreaks(e.text()) + QStringLiteral("<BR><BR><BR>") + Crlf + Crlf;
            }
        }
    }
    return out;
}

QString detailPage(const ResultRow& row, const QString& store, const QString& reviews)
{
    const QString image = webAddress(row.imgUrl);
    // An image address webAddress rejects is replaced by the no-image text instead of an img tag.
    const QString imagePart = image.isEmpty() ? QStringLiteral("画像がありません")
                                              : QStringLiteral("<img src='") + escapeHtml(image) + QStringLiteral("'>");
    // A store address that is not http or https with a host gives no cart address, and then no
    // form.
    const QString cart = webAddress(store + QStringLiteral("/gp/aws/cart/add.html"));
    QString form;
    if (!cart.isEmpty()) {
        // Posts the row's ASIN with a quantity of 1 to the store's cart page, opening in a new
        // window.
        form = QStringLiteral("<form method='post' action='") + escapeHtml(cart) + QStringLiteral("' target=_blank>")
            + QStringLiteral("<input type='hidden' name='ASIN.1' value='") + escapeHtml(row.asin)
            + QStringLiteral("' /> ") + Crlf + QStringLiteral("<input type='hidden' name='Quantity.1' value=1 />")
            + Crlf
            + QStringLiteral("<input type='hidden' name='AssociateTag' value='quorvane-22' />"
                             "<input type='hidden' name='SubscriptionId' value='K7ZQ2W9XNR4MVB8TJ3HC' />"
                             "<input type='submit' name='add' value='Amazonカートに追加' /></form>");
    }
    QString page = QStringLiteral("<table width=473 height=184 border=0>") + Crlf
        + QStringLiteral("<tr><td width=233 height=178>") + imagePart + QStringLiteral("</td><td width=224><BR> ")
        + form
        + row.details + QStringLiteral("</td></tr></table><BR><BR>");
    // The product link appears only when the store and ASIN form an address webAddress accepts.
    const QString product = webAddress(productPageAddress(store, row.asin));
    if (!product.isEmpty()) {
        page += QStringLiteral("<a href='") + escapeHtml(product) + QStringLiteral("' target='_blank'>")
            + QStringLiteral("商品詳細</a><br>");
    }
    // The similar products follow the table, then the reviews, in that order.
    page += row.similar + QStringLiteral("<BR>");
    page += reviews;
    return page;
}

} // namespace Bestseller
