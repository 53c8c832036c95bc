/*
 * Fetches a store product page through PageFetch and takes from it the title, the body markup and
 * the value of the first input whose name holds "asin". When the body's visible text holds the age
 * question, the reader follows the first link whose text holds the yes answer, reads that page,
 * and repeats. It stops when no question remains, no yes link is found, cancel() has been called,
 * or more than twice the configured check timeout in seconds has passed. Each element visited
 * yields to the event loop through Clock::doEvents, which is how cancel() can arrive during a
 * read.
 */
#include "entry/ProductPageReader.h"

#include "check/PageFetch.h"
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "core/VbConvert.h"
#include "platform/Clock.h"

namespace {

const QString AgeQuestion = QStringLiteral("あなたは18歳以上ですか");
const QString Yes = QStringLiteral("はい");

bool asksAge(const HtmlDocument& document)
{
    // Matches the question anywhere in the body's visible text, not in its markup.
    return document.body().innerText().contains(AgeQuestion);
}

} // namespace

ProductPageReader::ProductPageReader(PageFetch& fetch, Settings& settings, Clock& clock, ErrorReport& report)
    : m_fetch(fetch)
    , m_settings(settings)
    , m_clock(clock)
    , m_report(report)
{
}

HtmlDocument ProductPageReader::load(const QString& address)
{
    // The timeout is read from the settings at every load, so a changed setting takes effect at
    // the next page.
    return m_fetch.GetWeb2(address, Vb::toInt16(m_settings.sGet_ini(Keys::ConfigCheckTimeup)));
}

void ProductPageReader::readPage(const HtmlDocument& document, QString& title, QString& asin, QString& body)
{
    // A page that did not load is no document: reading it is error 91, which ends the read.
    title = document.title();
    body = document.body().innerHTML();
    // Only the first matching input counts, and the name test ignores letter case. When none
    // matches, asin keeps its earlier value, which may come from an earlier page of the same read.
    for (const HtmlElement& input : document.all(QStringLiteral("input"))) {
        m_clock.doEvents();
        if (input.getAttribute(QStringLiteral("Name")).toLower().contains(QLatin1String("asin"))) {
            asin = input.getAttribute(QStringLiteral("Value"));
            break;
        }
    }
    const std::vector<HtmlElement> titles = document.all(QStringLiteral("title"));
    if (!titles.empty()) {
        m_clock.doEvents();
        // The first title element's text replaces the document title read above.
        title = titles.front().innerText();
    }
}

HtmlElement ProductPageReader::yesLink(const HtmlDocument& document)
{
    for (const HtmlElement& a : document.all(QStringLiteral("a"))) {
        m_clock.doEvents();
        if (a.innerText().contains(Yes)) {
            return a;
        }
    }
    return {};
}

QString ProductPageReader::GetWebPageSafe(const QString& address, QString& title, QString& asin)
{
    m_cancelled = false;
    QString body;
    try {
        HtmlDocument page = load(address);
        readPage(page, title, asin, body);
        if (!asksAge(page)) {
            return body;
        }
        HtmlElement yes = yesLink(page);
        // An age page without a yes link cannot change by looking at it again: its values are
        // the answer.
        if (yes.isNull() || m_cancelled) {
            return body;
        }
        page = load(yes.getAttribute(QStringLiteral("href")));
        readPage(page, title, asin, body);

        // The time budget starts after the first yes link has been followed, and the limit is read
        // again each round.
        const std::uint32_t start = m_clock.tickCount();
        for (;;) {
            if (!asksAge(page) || m_cancelled) {
                break;
            }
            yes = yesLink(page);
            if (yes.isNull()) {
                break;
            }
            page = load(yes.getAttribute(QStringLiteral("href")));
            readPage(page, title, asin, body);
            if (!asksAge(page)) {
                break;
            }
            m_clock.doEvents();
            // Unsigned difference: right across the wrap of the tick counter.
            const std::uint32_t elapsed = m_clock.tickCount() - start;
            const std::int32_t limit = Vb::toInt32(m_settings.sGet_ini(Keys::ConfigCheckTimeup));
            // Worked number: a timeout setting of 30 ends the loop once more than 60000 ms have
            // passed; widening to 64 bits keeps limit times 2000 from overflowing 32 bits.
            if (static_cast<std::int64_t>(elapsed) > static_cast<std::int64_t>(limit) * 2000) {
                break;
            }
        }
    } catch (const RuntimeError& e) {
        // Nobody waits for a read that was called off.
        if (!m_cancelled) {
            // The report names the procedure and the dialog; the values read before the failure
            // stay in title and asin.
            m_report.inProcedure(QStringLiteral("GetWebPageSafe"), QStringLiteral("Form3"), e);
        }
    }
    return body;
}
