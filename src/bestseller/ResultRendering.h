#pragma once

#include <QString>

#include <functional>
#include <vector>

class XmlDocument;

// Turning the web service's answers into the tool's rows and the HTML of its detail pane. The
// service's texts are only ever text here: every one is escaped, only http and https addresses
// become links or images, and editorial reviews keep a few formatting tags and nothing else.
namespace Bestseller {

// One item of a listing, as the result list and the detail pane show it.
struct ResultRow
{
    QString title;
    QString author; // author or artist
    QString date;
    QString price;
    QString manufacturer;
    QString publisher;
    QString availability;
    QString url;    // detail-page address
    QString imgUrl; // medium-size image
    QString asin;
    QString details; // HTML: the item's data, one per line
    QString similar; // HTML: "関連商品" and a link per similar product

    // What the result list shows under "Author & etc..": the author, else the manufacturer.
    QString authorColumn() const { return author.isEmpty() ? manufacturer : author; }
};

// The items of a listing answer in document order. With `keywordSearch`, items the answer does
// not list under a search index with results are left out. `yield` lets events run while a
// large keyword answer is read.
std::vector<ResultRow> readListing(
    const XmlDocument& doc, bool keywordSearch, const QString& store, const std::function<void()>& yield);

// The HTML of a reviews answer: editorial reviews, then customer reviews.
QString readReviews(const XmlDocument& doc);

// The detail page of a row: picture, cart form, details, product link, similar products and
// the reviews given.
QString detailPage(const ResultRow& row, const QString& store, const QString& reviews);

// The product page through the associate path.
QString productPageAddress(const QString& store, const QString& asin);

// Text as HTML text, and as a quoted attribute value.
QString escapeHtml(const QString& text);
// The address when it is an absolute http or https address; empty otherwise.
QString webAddress(const QString& address);
// Markup reduced to text and the tags b, i, br, p, ul, ol, li without attributes.
QString keepFormattingOnly(const QString& markup);

} // namespace Bestseller
