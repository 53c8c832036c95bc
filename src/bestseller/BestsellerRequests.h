#pragma once

#include <QString>

#include <vector>

class Clock;
class MainWindowPort;
class PageFetch;
class Settings;
class WebSession;
class XmlDocument;

// A sub-category as a browse-node lookup lists it: the name shown and its node id, kept as text.
struct SubCategory
{
    QString name;
    QString id;
};

// How one request of the tool ended.
enum class EcsAnswer {
    Answered,    // an XML answer is in the document
    Failed,      // no usable answer; the balloon told the user
    InvalidNode, // the service refused the node id; nothing is shown
};

// The E-Commerce web service as the bestseller tool asks it: the four request forms, the fetch
// (directly or through the main window's browser) and the sub-category lookup with its cache.
class BestsellerRequests
{
public:
    BestsellerRequests(
        Settings& settings, MainWindowPort& main, PageFetch& pageFetch, WebSession& session, Clock& clock);

    static QString browseNodeLookupPath(const QString& node);
    static QString bestSellersPath(const QString& node, const QString& searchIndex, int page);
    // `keywords` already percent-encoded.
    static QString keywordSearchPath(
        const QString& node, const QString& searchIndex, int page, const QString& keywords);
    static QString reviewsPath(const QString& asin);
    // A listing: page 0 counts as 1; keywords, when given, make it a keyword search.
    static QString listingPath(const QString& node, const QString& searchIndex, const QString& keywords, int page);

    // "http://" + the service's host + the path.
    QString address(const QString& pathAndQuery);

    // Loads the request into `doc` (a fresh document each time), letting events run while the
    // answer is awaited. A failed load shows the network balloon; the service's answer for an
    // invalid node id is reported silently. Through the browser, nothing is loaded while someone
    // else holds it (a balloon says so).
    EcsAnswer fetch(const QString& pathAndQuery, XmlDocument& doc);

    // The sub-categories below `node`, each "BrowseNode" of the answer in document order, and
    // the "NODEID" cache written for those whose name and id the settings file can hold.
    EcsAnswer GetBrowseNode(const QString& node, std::vector<SubCategory>& found);

    // Every "BrowseNode" of a browse-node answer in document order, as id (its first child
    // element) and name (its second); one with fewer children is left out.
    static std::vector<SubCategory> subCategories(const XmlDocument& answer);

    // True when name and id can be a line "name=id" of the settings file without breaking it or
    // adding lines of their own.
    static bool cacheable(const SubCategory& entry);

private:
    Settings& m_settings;
    MainWindowPort& m_main;
    PageFetch& m_pageFetch;
    WebSession& m_session;
    Clock& m_clock;
};
