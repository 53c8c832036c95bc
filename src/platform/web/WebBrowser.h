#pragma once

#include "platform/web/HtmlDom.h"
#include "platform/web/WebSession.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

// The browser control the program drives: navigate, poll the ready state, read and click the
// page. There is no rendering and no script. Loads run one after another on one worker thread
// the browser keeps for its life, and a page becomes the current document when the event loop
// next runs, so callers see it only while they let events be processed, as with an embedded
// browser.
class WebBrowser final : public QObject, private DocumentHost
{
    Q_OBJECT

public:
    // Numeric ready states of the control.
    static constexpr int READYSTATE_UNINITIALIZED = 0;
    static constexpr int READYSTATE_LOADING = 1;
    static constexpr int READYSTATE_COMPLETE = 4;

    explicit WebBrowser(WebSession& session, QObject* parent = nullptr);
    ~WebBrowser() override;

    // Starts loading the address and returns at once. "about:blank" gives an empty page at once.
    void Navigate2(const QString& address);
    void Navigate(const QString& address) { Navigate2(address); }
    // Abandons a load in progress; the page shown stays.
    void Stop();

    int ReadyState() const { return m_readyState; }
    bool Busy() const { return m_busy; }
    // The current page; null before the first load.
    HtmlDocument Document() const { return m_document; }
    QString LocationURL() const;
    // Why the last load failed (also an HTTP error status), empty when it did not.
    QString lastError() const { return m_lastError; }

    WebSession& session() { return m_session; }

    // The page an answer to the request makes, as a load shows it: an XML answer as its text, a
    // page decoded in the charset its header, its markup or a byte-order mark names (code page
    // 932 when none), and a failed transfer as an empty page.
    static HtmlDocument documentFor(const HttpResponse& response, const HttpRequest& request);

signals:
    // A load has started (from an address or a click); the page it brings is not there yet.
    void navigationStarted();
    // A new page has become the current document.
    void documentChanged();

private:
    struct Load;
    class Worker;

    void navigateFromDocument(const HttpRequest& request) override;
    void start(const HttpRequest& request);
    void finish(const std::shared_ptr<Load>& load);
    void cancelAll();
    void show(HtmlDocument document);

    WebSession& m_session;
    std::shared_ptr<DocumentHost*> m_host;
    std::vector<std::shared_ptr<Load>> m_loads; // submitted and not yet finished, newest last
    std::unique_ptr<Worker> m_worker;
    HtmlDocument m_document;
    int m_readyState = READYSTATE_UNINITIALIZED;
    bool m_busy = false;
    QString m_lastError;
};
