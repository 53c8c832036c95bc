#include "platform/web/WebBrowser.h"

#include "platform/web/Charset.h"

#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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

} // namespace

HtmlDocument WebBrowser::documentFor(const HttpResponse& response, const HttpRequest& request)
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
    HtmlDocument document = xml ? HtmlDocument::fromXml(text, url) : HtmlDocument::parse(text, url, charset);
    document.tree()->httpStatus = response.status;
    return document;
}

struct WebBrowser::Load
{
    HttpRequest request;
    std::atomic<bool> cancel{false};
    // Written by the worker, read on the UI thread once the finished load has been posted back.
    HttpResponse response;
    HtmlDocument document;
};

// The one thread that runs the browser's transfers and parses their pages. A long-lived thread
// rather than one per load keeps the process's memory flat over thousands of loads.
class WebBrowser::Worker
{
public:
    using Done = std::function<void(std::shared_ptr<Load>)>;

    Worker(WebSession& session, Done done)
        : m_session(session)
        , m_done(std::move(done))
        , m_thread([this] { run(); })
    {
    }

    ~Worker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void submit(std::shared_ptr<Load> load)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(load));
        }
        m_wake.notify_all();
    }

private:
    void run()
    {
        for (;;) {
            std::shared_ptr<Load> load;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop) {
                    return;
                }
                load = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (load->cancel) {
                load->response.cancelled = true;
            } else {
                load->response = m_session.perform(load->request, &load->cancel);
                if (!load->response.cancelled) {
                    load->document = documentFor(load->response, load->request);
                }
            }
            m_done(std::move(load));
        }
    }

    WebSession& m_session;
    Done m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Load>> m_queue;
    bool m_stop = false;
    std::thread m_thread; // last: starts once everything above exists
};


WebBrowser::WebBrowser(WebSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_host(std::make_shared<DocumentHost*>(static_cast<DocumentHost*>(this)))
{
    m_worker = std::make_unique<Worker>(m_session, [this](std::shared_ptr<Load> load) {
        // Queued to the UI thread; dropped by Qt if the browser is gone by then (its
        // destructor stops the worker first, so `this` is valid while posting).
        QMetaObject::invokeMethod(this, [this, load] { finish(load); }, Qt::QueuedConnection);
    });
}

WebBrowser::~WebBrowser()
{
    *m_host = nullptr;
    cancelAll();
    m_worker.reset();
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

void WebBrowser::start(const HttpRequest& request)
{
    cancelAll();
    // The page being left stops counting as loaded at once, so a wait that follows a click can
    // never mistake it for the page the click asked for.
    if (!m_document.isNull()) {
        m_document.markLeft();
    }
    m_readyState = READYSTATE_LOADING;
    m_busy = true;
    m_lastError.clear();

    // Said before the worker can take the load, so whoever listens sees the state before it.
    emit navigationStarted();
    auto load = std::make_shared<Load>();
    load->request = request;
    m_loads.push_back(load);
    m_worker->submit(std::move(load));
}

void WebBrowser::finish(const std::shared_ptr<Load>& load)
{
    const bool current = !m_loads.empty() && m_loads.back() == load;
    std::erase(m_loads, load);
    if (!current || load->cancel || load->document.isNull()) {
        return;
    }
    if (!load->response.completed) {
        m_lastError = load->response.error;
    } else if (load->response.status >= 400) {
        // Shown as a browser shows a server's error page, and said to have failed.
        m_lastError = QStringLiteral("HTTP %1").arg(load->response.status);
    }
    show(load->document);
}

void WebBrowser::show(HtmlDocument document)
{
    m_document = std::move(document);
    m_document.setHost(m_host);
    m_readyState = READYSTATE_COMPLETE;
    m_busy = false;
    emit documentChanged();
}
