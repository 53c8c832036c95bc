#pragma once

#include "platform/web/HtmlDom.h"

#include <QString>

class Clock;
class ErrorReport;
class PageFetch;
class Settings;

// Reads a product page of the store in the main window's browser for what the add-item dialog
// needs: the product's ASIN and the page title, answering the store's age question on the way.
class ProductPageReader
{
public:
    ProductPageReader(PageFetch& fetch, Settings& settings, Clock& clock, ErrorReport& report);

    // Loads `address` and returns the markup of the last page's body. `title` becomes the last
    // page's title; `asin` the value of the first input whose name holds "asin", on the last
    // page that has one, and stays as passed when no page has one. A failure is reported and
    // leaves both as they were when it struck.
    QString GetWebPageSafe(const QString& address, QString& title, QString& asin);

    // Asks a running read to end at its next step, without a report; the values read so far stay.
    void cancel() { m_cancelled = true; }

private:
    HtmlDocument load(const QString& address);
    void readPage(const HtmlDocument& document, QString& title, QString& asin, QString& body);
    HtmlElement yesLink(const HtmlDocument& document);

    PageFetch& m_fetch;
    Settings& m_settings;
    Clock& m_clock;
    ErrorReport& m_report;
    bool m_cancelled = false;
};
