#include "check/AvailabilityQuery.h"

#include "check/PageFetch.h"
#include "core/Settings.h"
#include "core/VbConvert.h"
#include "platform/Clock.h"
#include "platform/web/XmlDocument.h"

namespace {

// The program's own web-service subscription id and the maker's associate tag.
const QString SubscriptionId = QStringLiteral("K7ZQ2W9XNR4MVB8TJ3HC");
const QString AssociateTag = QStringLiteral("quorvane-22");

constexpr std::uint32_t MinimumGapMs = 1000;
// What a "Config"/"CheckTimeup" below 1 stands for: no query waits without end.
constexpr std::int16_t DefaultTimeoutSeconds = 120;
// How long one look at the clock rests while pacing; events still run between looks.
constexpr int PacingLookMs = 10;

} // namespace

AvailabilityQuery::AvailabilityQuery(Settings& settings, Clock& clock, XmlDocument& XmlDoc, PageFetch& pageFetch)
    : m_settings(settings)
    , m_clock(clock)
    , m_xmlDoc(XmlDoc)
    , m_pageFetch(pageFetch)
{
}

QString AvailabilityQuery::liteQueryAddress(const QString& host, const QString& asin)
{
    return QLatin1String("http://") + host + QLatin1String("/onca/xml3?dev-t=") + SubscriptionId
        + QLatin1String("&t=") + AssociateTag + QLatin1String("&f=xml&page=1&locale=jp&type=lite&AsinSearch=")
        + asin;
}

bool AvailabilityQuery::isAvailable(const QString& availability)
{
    return availability.contains(QStringLiteral("予約可")) || availability.contains(QStringLiteral("発送"));
}

void AvailabilityQuery::pace(QueryPacing& pacing)
{
    if (pacing.previousStart.has_value()) {
        // Unsigned difference: right across the wrap of the 32-bit tick.
        while (m_clock.tickCount() - *pacing.previousStart <= MinimumGapMs) {
            m_clock.doEvents();
            m_clock.sleep(PacingLookMs);
        }
    }
    pacing.previousStart = m_clock.tickCount();
}

std::int16_t AvailabilityQuery::timeoutSeconds()
{
    const std::int16_t seconds = Vb::toInt16(m_settings.sGet_ini(Keys::ConfigCheckTimeup));
    return seconds < 1 ? DefaultTimeoutSeconds : seconds;
}

QueryResult AvailabilityQuery::QueryAvailability(const QString& asin, QueryPacing& pacing)
{
    pace(pacing);

    const QString address = liteQueryAddress(m_settings.sGet_ini(Keys::HostLiteQuery), asin);
    m_xmlDoc.setAsync(false);

    bool fetched = false;
    if (Vb::toInt16(m_settings.sGet_ini(Keys::BrowserRedirect)) == 1) {
        const std::int16_t timeout = timeoutSeconds();
        // Loading the answer would take the page away from an ordering run or a page read.
        if (m_pageFetch.browserInUse()) {
            return {QueryResult::Outcome::Failed, false, true};
        }
        fetched = m_xmlDoc.loadXML(m_pageFetch.GetWeb(address, timeout));
    } else {
        m_xmlDoc.setTimeoutSeconds(timeoutSeconds());
        fetched = m_xmlDoc.load(address, m_clock, m_giveUp);
    }
    if (!fetched) {
        return {QueryResult::Outcome::Failed, false};
    }
    return judgeAnswer(m_xmlDoc);
}

QueryResult AvailabilityQuery::judgeAnswer(const XmlDocument& answer)
{
    const XmlNodeList errors = answer.getElementsByTagName(QStringLiteral("ErrorMsg"));
    if (errors.length() > 0 && errors.item(0).text().toLower().contains(QLatin1String("invalid asin"))) {
        return {QueryResult::Outcome::WrongAsin, false};
    }
    // An answer without the availability element (or the details around it) says nothing about
    // the product: a failed query for this row, the pass goes on with the next.
    const XmlNode availability = answer.getElementsByTagName(QStringLiteral("Availability")).item(0);
    if (availability.isNull()) {
        return {QueryResult::Outcome::Failed, false};
    }
    return {QueryResult::Outcome::Answered, isAvailable(availability.text())};
}
