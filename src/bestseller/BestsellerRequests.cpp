/*
 * Builds the query paths for the product service's XML interface, fetches an answer and sorts it
 * into Failed, InvalidNode or Answered. fetch chooses between two routes by the BrowserRedirect
 * setting: a load through the page fetch's browser, or a direct XML load whose waits can be cut
 * short by givingUp. GetBrowseNode runs a lookup, turns each BrowseNode into a name and id pair,
 * and writes the pairs that can be stored safely into the settings file's node-id section.
 */
#include "bestseller/BestsellerRequests.h"

#include "check/PageFetch.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "core/VbConvert.h"
#include "platform/web/XmlDocument.h"

namespace {

const QString Prefix = QStringLiteral(
    "/onca/xml?Service=AWSECommerceService&AssociateTag=quorvane-22&SubscriptionId=K7TZ4E8LYG4YOD2KM5FQ");
// fetch looks for this text anywhere in the answer and reports the node as InvalidNode when it
// finds it.
const QString InvalidNodeText = QStringLiteral("BrowseNodeIdの値として無効です");

// The direct load gets no more time than a product query through the browser does.
constexpr int FallbackTimeoutSeconds = 120;

} // namespace

BestsellerRequests::BestsellerRequests(
    Settings& settings, MainWindowPort& main, PageFetch& pageFetch, WebSession& session, Clock& clock)
    : m_settings(settings)
    , m_main(main)
    , m_pageFetch(pageFetch)
    , m_session(session)
    , m_clock(clock)
{
}

// The node goes into the query exactly as given, with no encoding.
QString BestsellerRequests::browseNodeLookupPath(const QString& node)
{
    return Prefix + QStringLiteral("&Operation=BrowseNodeLookup&BrowseNodeId=") + node;
}

QString BestsellerRequests::bestSellersPath(const QString& node, const QString& searchIndex, int page)
{
    return Prefix + QStringLiteral("&ResponseGroup=Large&Operation=ItemSearch&BrowseNode=") + node
        + QStringLiteral("&SearchIndex=") + searchIndex + QStringLiteral("&sort=salesrank&ItemPage=")
        + QString::number(page);
}

QString BestsellerRequests::keywordSearchPath(
    const QString& node, const QString& searchIndex, int page, const QString& keywords)
{
    return Prefix + QStringLiteral("&ResponseGroup=Large&Operation=ItemSearch&BrowseNode=") + node
        + QStringLiteral("&SearchIndex=") + searchIndex + QStringLiteral("&ItemPage=") + QString::number(page)
        + QStringLiteral("&Keywords=") + keywords;
}

QString BestsellerRequests::reviewsPath(const QString& asin)
{
    return QStringLiteral("/onca/xml?Service=AWSECommerceService&AWSAccessKeyId=K7TZ4E8LYG4YOD2KM5FQ"
                          "&AssociateTag=quorvane-22&ResponseGroup=EditorialReview,Reviews&Operation=ItemLookup"
                          "&IdType=ASIN&ItemId=")
        + asin;
}

QString BestsellerRequests::listingPath(
    const QString& node, const QString& searchIndex, const QString& keywords, int page)
{
    // A page of 0 is asked for as page 1. With empty keywords, listingPath(n, s, "", 0) gives
    // bestSellersPath(n, s, 1), sorted by sales rank; with keywords the search carries no sort.
    const int p = page == 0 ? 1 : page;
    return keywords.isEmpty() ? bestSellersPath(node, searchIndex, p)
                              : keywordSearchPath(node, searchIndex, p, keywords);
}

QString BestsellerRequests::address(const QString& pathAndQuery)
{
    // The host is read from the settings on every call, so a change in the file applies to the
    // next request.
    return QStringLiteral("http://") + m_settings.sGet_ini(Keys::HostEcs) + pathAndQuery;
}

EcsAnswer BestsellerRequests::fetch(const QString& pathAndQuery, XmlDocument& doc)
{
    const QString url = address(pathAndQuery);
    doc.setAsync(false);
    bool loaded = false;
    // The browser route is taken only when BrowserRedirect reads as 1; any other value loads
    // directly.
    if (Vb::toInt16(m_settings.sGet_ini(Keys::BrowserRedirect)) == 1) {
        const std::int16_t timeout = Vb::toInt16(m_settings.sGet_ini(Keys::ConfigCheckTimeup));
        // Loading the answer would take the page away from an ordering run or a page read.
        if (m_pageFetch.browserInUse()) {
            m_main.ShowBalloonTip(QStringLiteral("ブラウザが他の処理で使用中です。終わってからもう一度お試しください。"),
                QStringLiteral("Tolvaren"), 1, 30000);
            return EcsAnswer::Failed;
        }
        loaded = doc.loadXML(m_pageFetch.GetWeb(url, timeout));
    } else {
        const std::int16_t timeout = Vb::toInt16(m_settings.sGet_ini(Keys::ConfigCheckTimeup));
        // A timeout of 0 or less falls back to 120 seconds. For example, ConfigCheckTimeup "0"
        // gives 120.
        doc.setTimeoutSeconds(timeout > 0 ? timeout : FallbackTimeoutSeconds);
        loaded = doc.load(url, m_clock, [this] { return m_pageFetch.givingUp(); });
    }
    // A load that fails while a give-up is under way ends quietly; any other failure shows the
    // balloon first.
    if (!loaded && m_pageFetch.givingUp()) {
        return EcsAnswer::Failed;
    }
    if (!loaded) {
        m_main.ShowBalloonTip(QStringLiteral("うまくネットにつながらないようです。"), QStringLiteral("Tolvaren"), 1, 30000);
        return EcsAnswer::Failed;
    }
    if (doc.text().contains(InvalidNodeText)) {
        return EcsAnswer::InvalidNode;
    }
    return EcsAnswer::Answered;
}

EcsAnswer BestsellerRequests::GetBrowseNode(const QString& node, std::vector<SubCategory>& found)
{
    XmlDocument doc(m_session);
    const EcsAnswer answer = fetch(browseNodeLookupPath(node), doc);
    if (answer != EcsAnswer::Answered) {
        return answer;
    }
    // Every entry is appended to found, cached or not. found is not cleared, so the entries follow
    // whatever the caller already held.
    for (SubCategory& entry : subCategories(doc)) {
        if (cacheable(entry)) {
            m_settings.sSet_ini(Keys::nodeIdSection(), entry.name, entry.id);
        }
        found.push_back(std::move(entry));
    }
    return EcsAnswer::Answered;
}

std::vector<SubCategory> BestsellerRequests::subCategories(const XmlDocument& answer)
{
    std::vector<SubCategory> found;
    const XmlNodeList nodes = answer.getElementsByTagName(QStringLiteral("BrowseNode"));
    for (int i = 0; i < nodes.length(); ++i) {
        // The service gives the id first and the name second; only elements count.
        std::vector<XmlNode> children;
        const XmlNodeList all = nodes.item(i).childNodes();
        for (int c = 0; c < all.length(); ++c) {
            // Nodes whose names begin with '#', such as #text, are not elements and are skipped.
            if (!all.item(c).nodeName().startsWith(QLatin1Char('#'))) {
                children.push_back(all.item(c));
            }
        }
        // A BrowseNode with fewer than two element children is skipped. For example,
        // <BrowseNodeId>1</BrowseNodeId><Name>Books</Name> gives name "Books" and id "1".
        if (children.size() >= 2) {
            found.push_back(SubCategory{children[1].text(), children[0].text()});
        }
    }
    return found;
}

bool BestsellerRequests::cacheable(const SubCategory& entry)
{
    const auto breaksLine = [](const QString& text) {
        return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
    };
    const QString key = entry.name.trimmed();
    // The name becomes a settings key: it must not be blank, and neither it nor the id may hold a
    // line break or NUL. The name may not contain '=', and may not start with '[' or ';', so the
    // written line cannot read back as a section header or a comment.
    return !key.isEmpty() && !breaksLine(entry.name) && !breaksLine(entry.id) && !entry.name.contains(QLatin1Char('='))
        && !key.startsWith(QLatin1Char('[')) && !key.startsWith(QLatin1Char(';'));
}
