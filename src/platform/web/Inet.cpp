#include "platform/web/Inet.h"

#include "platform/Clock.h"
#include "platform/RuntimeError.h"
#include "platform/web/Charset.h"
#include "platform/web/TransferWait.h"
#include "platform/web/WebSession.h"

#include <cstdint>

namespace {

HttpRequest requestFor(const QString& address, int timeoutSeconds)
{
    HttpRequest request;
    request.url = WebSession::wireUrl(address);
    request.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : 0;
    return request;
}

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
    // The time-out is counted on the caller's clock, like every other wait of the program (and
    // by the transfer itself, whichever ends first).
    const std::uint32_t budgetMs = m_requestTimeout > 0 ? static_cast<std::uint32_t>(m_requestTimeout) * 1000u : 0u;
    const HttpResponse response
        = performWhileEventsRun(m_session, requestFor(address, m_requestTimeout), clock, budgetMs, abandon);
    if (response.cancelled) {
        return {};
    }
    return textOf(response);
}
