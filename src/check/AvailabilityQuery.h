#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class Clock;
class PageFetch;
class Settings;
class XmlDocument;

// What one lite query found out about a product.
struct QueryResult
{
    enum class Outcome { Failed, WrongAsin, Answered };

    QueryResult(Outcome outcome = Outcome::Failed, bool available = false, bool browserBusy = false)
        : outcome(outcome)
        , available(available)
        , browserBusy(browserBusy)
    {
    }

    Outcome outcome = Outcome::Failed;
    bool available = false; // the verdict when answered
    // Failed without asking: the query goes through the browser, and someone else holds it.
    bool browserBusy = false;
    // Failed because the store asked for a human check instead of answering.
    bool robotCheck = false;
    // For the log: what was found (the page's statement and buttons, or why it failed).
    QString detail;
};

// Pacing state of one check pass: when its previous query started, on the clock's tick.
struct QueryPacing
{
    std::optional<std::uint32_t> previousStart; // none before the pass's first query
};

// Asks the store about one product by its ASIN and judges the answer: through the lite product
// query, or with "Config"/"SOURCE" "PAGE" by reading the product's page.
class AvailabilityQuery
{
public:
    AvailabilityQuery(Settings& settings, Clock& clock, XmlDocument& XmlDoc, PageFetch& pageFetch);

    // Waits until more than 1000 ms have passed since the pass's previous query started, then
    // fetches the answer (directly, or through the browser with "BROWSER"/"REDIRECT" = 1) and
    // judges it. Either way events keep running while the answer is awaited, for at most
    // "Config"/"CheckTimeup" seconds (below 1: 120). An answer without an availability element
    // is a failed query.
    //
    // With "Config"/"SOURCE" "PAGE" it loads the product's page on "HOSTS"/"STORE" in the
    // browser instead (nothing while someone else holds it), more than 1000 ms plus
    // "Config"/"PAGEGAP" seconds after the pass's previous query started, within the same time:
    // no page, an HTTP error, a robot check or a sign-in page is a failed query, the store's
    // "not found" a wrong ASIN, and otherwise the page's availability statement is judged.
    QueryResult QueryAvailability(const QString& asin, QueryPacing& pacing);

    // A direct query is given up (failed) once this says so (the program is ending).
    void setGiveUp(std::function<bool()> giveUp) { m_giveUp = std::move(giveUp); }

    // The lite query's address for the ASIN as stored (neither trimmed nor encoded).
    static QString liteQueryAddress(const QString& host, const QString& asin);

    // The verdict on an availability text: it can be pre-ordered or it ships.
    static bool isAvailable(const QString& availability);

    // What a loaded answer says: the service refused the ASIN, it named the availability (and
    // the verdict on it), or it said nothing about the product (a failed query).
    static QueryResult judgeAnswer(const XmlDocument& answer);

    // The product page's address on the store's host.
    static QString productPageAddress(const QString& storeHost, const QString& asin);

private:
    void pace(QueryPacing& pacing, std::uint32_t minimumGapMs);
    std::int16_t timeoutSeconds();
    std::uint32_t pageGapMs();
    QueryResult queryPage(const QString& asin, QueryPacing& pacing);

    Settings& m_settings;
    Clock& m_clock;
    XmlDocument& m_xmlDoc;
    PageFetch& m_pageFetch;
    std::function<bool()> m_giveUp;
};
