#pragma once

#include "sandbox/HttpServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Answers of the E-Commerce web service as the bestseller tool reads them, built from a few
// values, in the service's namespace.
namespace Ecs {

struct Item
{
    QString asin;
    std::optional<QString> title = QString();
    QString author;
    QString artist;
    QString manufacturer;
    QString publisher;
    QString date;
    std::optional<QString> price; // the formatted price; none: no ListPrice at all
    QString image;                // medium image address; empty: no MediumImage
    QString availability;
    std::vector<std::pair<QString, QString>> similar; // ASIN, title
    QString detailPage = {}; // the product page's address; empty: one on a made-up host
};

// Ten items for page `page` of a listing named `tag`: ASINs "<tag>P<page>N<n>", titles
// "<tag> p<page> #<n>".
std::vector<Item> pageOfItems(const QString& tag, int page);

// `searchIndexes`: index name and the ASINs listed under it; `emptyIndexes`: indexes answered
// "検索結果が見つかりません" (each with an ASIN of its own all the same).
QByteArray itemSearch(const std::vector<Item>& items,
    const std::vector<std::pair<QString, QStringList>>& searchIndexes = {}, const QStringList& emptyIndexes = {});
// A lookup of `id` answered with the node itself, its children and one ancestor.
QByteArray browseNodes(
    const QString& id, const QString& name, const std::vector<std::pair<QString, QString>>& children);
QByteArray invalidNode(const QString& id);
QByteArray reviews(const QString& asin, const std::vector<std::pair<QString, QString>>& editorial,
    const std::vector<std::pair<QString, QString>>& customer);

// The service on a server: "/onca/xml" answers each operation from the tables below;
// a browse node not in `nodes` gets the invalid-node answer, a listing not in `listings` an
// empty item search.
struct Service
{
    std::map<QString, QByteArray> nodes;                      // BrowseNodeId → answer
    std::map<std::pair<QString, int>, QByteArray> listings;   // (BrowseNode, ItemPage) → answer
    std::map<std::pair<QString, int>, QByteArray> searches;   // (Keywords as decoded, ItemPage) → answer
    std::map<QString, QByteArray> reviewAnswers;              // ItemId → answer
    // Answers a keyword search not in `searches`: (SearchIndex, Keywords as decoded, ItemPage).
    std::function<QByteArray(const QString&, const QString&, int)> anySearch;

    void serveOn(HttpServer& server);
};

} // namespace Ecs
