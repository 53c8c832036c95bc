#include "check/AvailabilityQuery.h"

#include "check/PageFetch.h"
#include "check/ProductPageMarks.h"
#include "core/CheckSource.h"
#include "core/Settings.h"
#include "core/StoreAddresses.h"
#include "core/VbConvert.h"
#include "platform/Clock.h"
#include "platform/RuntimeError.h"
#include "platform/web/XmlDocument.h"

#include <QUrl>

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

QString AvailabilityQuery::productPageAddress(const QString& storeHost, const QString& asin)
{
    // A hand-edited ASIN stays inside the path.
    return storeHost + StoreAddresses::productPath(QString::fromLatin1(QUrl::toPercentEncoding(asin)));
}

void AvailabilityQuery::pace(QueryPacing& pacing, std::uint32_t minimumGapMs)
{
    if (pacing.previousStart.has_value()) {
        // Unsigned difference: right across the wrap of the 32-bit tick.
        while (m_clock.tickCount() - *pacing.previousStart <= minimumGapMs) {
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

std::uint32_t AvailabilityQuery::pageGapMs()
{
    const QString stored = m_settings.sGet_ini(Keys::ConfigPageGap);
    std::int16_t seconds = Vb::toInt16(Keys::ConfigPageGap.defaultText());
    try {
        if (const std::int16_t value = Vb::toInt16(stored); CheckSource::validPageGap(value)) {
            seconds = value;
        }
    } catch (const RuntimeError&) {
        // Told at start-up; the default keeps the store's pages paced meanwhile.
    }
    return static_cast<std::uint32_t>(seconds) * 1000;
}

QueryResult AvailabilityQuery::QueryAvailability(const QString& asin, QueryPacing& pacing)
{
    if (CheckSource::isPage(m_settings.sGet_ini(Keys::ConfigSource))) {
        return queryPage(asin, pacing);
    }
    pace(pacing, MinimumGapMs);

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

QueryResult AvailabilityQuery::queryPage(const QString& asin, QueryPacing& pacing)
{
    pace(pacing, MinimumGapMs + pageGapMs());

    using Outcome = QueryResult::Outcome;
    const auto failed = [](const QString& why) {
        QueryResult result{Outcome::Failed, false};
        result.detail = why;
        return result;
    };
    const QString address = productPageAddress(m_settings.sGet_ini(Keys::HostStore), asin);
    const std::int16_t timeout = timeoutSeconds();
    // Loading the page would take it away from an ordering run or a page read.
    if (m_pageFetch.browserInUse()) {
        return {Outcome::Failed, false, true};
    }
    QString error;
    const HtmlDocument page = m_pageFetch.GetPage(address, timeout, &error);
    if (page.isNull()) {
        return failed(QStringLiteral("no page from ") + address + QStringLiteral(" within the time-out"));
    }
    const long status = page.httpStatus();
    if (status == 0 && !error.isEmpty()) {
        return failed(QStringLiteral("no page from ") + address + QStringLiteral(": ") + error);
    }

    const ProductPageMarks::Reading reading = ProductPageMarks::read(page);
    if (reading.kind == ProductPageMarks::Reading::Kind::RobotCheck) {
        QueryResult result = failed(QStringLiteral("the store sent its robot check instead of ") + address);
        result.robotCheck = true;
        return result;
    }
    if (status == 404 || reading.kind == ProductPageMarks::Reading::Kind::NotFound) {
        QueryResult result{Outcome::WrongAsin, false};
        result.detail = QStringLiteral("the store has no page ") + address + QStringLiteral(" (HTTP %1)").arg(status);
        return result;
    }
    if (status >= 400) {
        return failed(QStringLiteral("HTTP %1 from ").arg(status) + address);
    }
    switch (reading.kind) {
    case ProductPageMarks::Reading::Kind::SignIn:
        return failed(QStringLiteral("the store sent its sign-in page instead of ") + address);
    case ProductPageMarks::Reading::Kind::NoAvailability:
        // Another layout, or another page: nothing about this product, the pass goes on.
        return failed(QStringLiteral("no availability statement on ") + address);
    default:
        break;
    }
    QueryResult result{Outcome::Answered, ProductPageMarks::isAvailable(reading.availability)};
    result.detail = reading.describe();
    return result;
}
