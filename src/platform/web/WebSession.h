#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

// One HTTP request as the engine sends it. `url` is absolute and already fit for the wire.
struct HttpRequest
{
    QByteArray url;
    QByteArray method = "GET"; // "GET" or "POST"
    QByteArray body;           // POST only
    QByteArray contentType;    // POST only
    QByteArray referer;        // empty: none
    int timeoutSeconds = 0;    // whole transfer; 0 = no limit of its own
};

struct HttpResponse
{
    bool completed = false; // an HTTP answer arrived, whatever its status
    bool timedOut = false;
    bool cancelled = false;
    QString error; // transfer error text when not completed
    long status = 0;
    QByteArray effectiveUrl; // after redirects
    QByteArray contentType;
    QByteArray body; // decompressed
};

struct WebSessionShared;

// The process's web session: one cookie store shared by every transfer made through it (page
// loads, XML loads, plain fetches), redirects followed the way a browser does, compressed
// answers, and a desktop browser's User-Agent. Transfers may run on any thread.
class WebSession
{
public:
    // The most one transfer may deliver, counted after decompression: far above any real page
    // or answer, far below what would strain the machine. A transfer that would deliver more
    // fails.
    static constexpr qint64 MaxBodyBytes = 32 * 1024 * 1024;

    WebSession();
    ~WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    // Runs the transfer to its end. `cancel`, when given and set, aborts it soon after.
    HttpResponse perform(const HttpRequest& request, const std::atomic<bool>* cancel = nullptr);

    // The cookies in the store, one Netscape cookie-file line each.
    QList<QByteArray> cookies();

    static QByteArray userAgent();

    // An address as typed or taken from a page, made fit for the wire: blanks, control
    // characters and non-ASCII characters are percent-encoded (UTF-8), nothing else changes.
    static QByteArray wireUrl(const QString& address);

private:
    std::unique_ptr<WebSessionShared> m_shared;
};
