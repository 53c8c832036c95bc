#pragma once

#include <QString>

class WebSession;

// The HTTP transfer control: a request time-out and a synchronous fetch of an address as text.
class Inet
{
public:
    explicit Inet(WebSession& session);

    int RequestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(int seconds) { m_requestTimeout = seconds; }

    // The answer's body as text (its declared charset, else code page 932). Blocks until the
    // answer is in. A time-out raises run-time error 35761; any other failure gives empty text.
    QString OpenURL(const QString& address);

private:
    WebSession& m_session;
    int m_requestTimeout = 60;
};
