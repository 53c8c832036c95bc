#include "platform/web/Inet.h"

#include "platform/Clock.h"
#include "platform/RuntimeError.h"
#include "platform/web/Charset.h"
#include "platform/web/WebSession.h"

#include <atomic>
#include <chrono>
#include <future>

namespace {

HttpRequest requestFor(const QString& address, int timeoutSeconds)
{
    HttpRequest request;
    request.url = WebSession::wireUrl(address);
    request.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : 0;
    return request;
}

// How long one look at the transfer waits before the caller's events run again: short enough
// that the window repaints and timers fire on time.
constexpr std::chrono::milliseconds PollInterval{10};

// The body as text; a time-out raises, any other failure is empty text.
QString textOf(const HttpResponse& response)
{
    if (response.timedOut) {
        throw RuntimeError(ErrNo::RequestTimedOut);
    }
    if (!response.completed) {
        return {};
    }
    const QByteArray charset = Charset::canonical(Charset::fromContentType(response.contentType));
    return Charset::decode(response.body, charset.isEmpty() ? QByteArray("CP932") : charset);
}

} // namespace

Inet::Inet(WebSession& session)
    : m_session(session)
{
}

QString Inet::OpenURL(const QString& address)
{
    return textOf(m_session.perform(requestFor(address, m_requestTimeout)));
}

QString Inet::OpenURL(const QString& address, Clock& clock, const std::function<bool()>& abandon)
{
    const HttpRequest request = requestFor(address, m_requestTimeout);
    std::atomic<bool> cancel{false};
    // The transfer runs beside the caller; the session's transfers may run on any thread.
    std::future<HttpResponse> transfer
        = std::async(std::launch::async, [this, &request, &cancel] { return m_session.perform(request, &cancel); });
    try {
        while (transfer.wait_for(PollInterval) != std::future_status::ready) {
            if (abandon && abandon()) {
                cancel = true;
                break;
            }
            clock.doEvents();
        }
    } catch (...) {
        // Leaving early: stop the transfer rather than wait out its time-out.
        cancel = true;
        transfer.wait();
        throw;
    }
    const HttpResponse response = transfer.get();
    if (cancel) {
        return {};
    }
    return textOf(response);
}
