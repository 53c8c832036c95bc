#include "platform/web/WebBrowser.h"

#include "platform/web/Charset.h"

#include <QMetaObject>

struct WebBrowser::Load
{
    HttpRequest request;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::thread thread;
    // Written by the worker before `done`, read on the UI thread after.
    HttpResponse response;
    HtmlDocument document;
};

namespace {

bool looksLikeXml(const QByteArray& contentType, const QByteArray& body)
{
    const QByteArray type = contentType.toLower();
    if (type.contains("html")) {
        return false;
    }
    if (type.contains("xml")) {
        return true;
    }
    qsizetype i = 0;
    if (body.startsWith("\xEF\xBB\xBF")) {
        i = 3;
    }
    while (i < body.size() && (body.at(i) == ' ' || body.at(i) == '\r' || body.at(i) == '\n' || body.at(i) == '\t')) {
        ++i;
    }
    return body.mid(i, 5) == "<?xml" && !body.left(2048).toLower().contains("<html");
}

HtmlDocument buildDocument(const HttpResponse& response, const HttpRequest& request)
{
    const QString url = QString::fromUtf8(response.effectiveUrl.isEmpty() ? request.url : response.effectiveUrl);
    if (!response.completed) {
        // What a browser shows when the page could not be reached: a complete, empty page.
        HtmlDocument failed = HtmlDocument::parse(
            QStringLiteral("<html><head><title>ページを表示できません</title></head><body></body></html>"), url,
            "UTF-8");
        return failed;
    }
    const bool xml = looksLikeXml(response.contentType, response.body);
    const QByteArray charset = Charset::detect(response.contentType, response.body, xml);
    const QString text = Charset::decode(response.body, charset);
    if (xml) {
        return HtmlDocument::fromXml(text, url);
    }
    return HtmlDocument::parse(text, url, charset);
}

} // namespace

WebBrowser::WebBrowser(WebSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_host(std::make_shared<DocumentHost*>(static_cast<DocumentHost*>(this)))
{
}

WebBrowser::~WebBrowser()
{
    *m_host = nullptr;
    cancelAll();
    for (auto& load : m_loads) {
        if (load->thread.joinable()) {
            load->thread.join();
        }
    }
}

QString WebBrowser::LocationURL() const
{
    return m_document.isNull() ? QString() : m_document.locationHref();
}

void WebBrowser::Navigate2(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0) {
        cancelAll();
        if (!m_document.isNull()) {
            m_document.markLeft();
        }
        m_lastError.clear();
        show(HtmlDocument::blank());
        return;
    }
    HttpRequest request;
    request.url = WebSession::wireUrl(address);
    start(request);
}

void WebBrowser::navigateFromDocument(const HttpRequest& request)
{
    start(request);
}

void WebBrowser::Stop()
{
    cancelAll();
    if (m_busy) {
        m_busy = false;
        m_readyState = READYSTATE_COMPLETE;
    }
}

void WebBrowser::cancelAll()
{
    for (auto& load : m_loads) {
        load->cancel = true;
    }
}

void WebBrowser::reap()
{
    std::erase_if(m_loads, [](std::shared_ptr<Load>& load) {
        if (!load->done) {
            return false;
        }
        if (load->thread.joinable()) {
            load->thread.join();
        }
        return true;
    });
}

void WebBrowser::start(const HttpRequest& request)
{
    cancelAll();
    reap();
    // The page being left stops counting as loaded at once, so a wait that follows a click can
    // never mistake it for the page the click asked for.
    if (!m_document.isNull()) {
        m_document.markLeft();
    }
    m_readyState = READYSTATE_LOADING;
    m_busy = true;
    m_lastError.clear();

    auto load = std::make_shared<Load>();
    load->request = request;
    m_loads.push_back(load);
    WebSession* session = &m_session;
    Load* raw = load.get();
    load->thread = std::thread([this, session, raw] {
        raw->response = session->perform(raw->request, &raw->cancel);
        if (!raw->response.cancelled) {
            raw->document = buildDocument(raw->response, raw->request);
        }
        raw->done = true;
        // Queued to the UI thread; dropped by Qt if the browser is gone by then (its
        // destructor joins this thread first, so `this` is valid while posting).
        QMetaObject::invokeMethod(this, [this, raw] {
            for (const auto& l : m_loads) {
                if (l.get() == raw) {
                    finish(l);
                    return;
                }
            }
        }, Qt::QueuedConnection);
    });
}

void WebBrowser::finish(const std::shared_ptr<Load>& load)
{
    const bool current = !m_loads.empty() && m_loads.back() == load;
    if (!current || load->cancel || load->document.isNull()) {
        reap();
        return;
    }
    if (!load->response.completed) {
        m_lastError = load->response.error;
    }
    HtmlDocument document = load->document;
    reap();
    show(std::move(document));
}

void WebBrowser::show(HtmlDocument document)
{
    m_document = std::move(document);
    m_document.setHost(m_host);
    m_readyState = READYSTATE_COMPLETE;
    m_busy = false;
    emit documentChanged();
}
