#include "platform/web/Inet.h"

#include "platform/RuntimeError.h"
#include "platform/web/Charset.h"
#include "platform/web/WebSession.h"

Inet::Inet(WebSession& session)
    : m_session(session)
{
}

QString Inet::OpenURL(const QString& address)
{
    HttpRequest request;
    request.url = WebSession::wireUrl(address);
    request.timeoutSeconds = m_requestTimeout > 0 ? m_requestTimeout : 0;
    const HttpResponse response = m_session.perform(request);
    if (response.timedOut) {
        throw RuntimeError(ErrNo::RequestTimedOut);
    }
    if (!response.completed) {
        return {};
    }
    const QByteArray charset = Charset::canonical(Charset::fromContentType(response.contentType));
    return Charset::decode(response.body, charset.isEmpty() ? QByteArray("CP932") : charset);
}
