#pragma once

#include <QString>

#include <functional>

class Clock;
class WebSession;

// The HTTP transfer control: a request time-out and a fetch of an address as text.
class Inet
{
public:
    explicit Inet(WebSession& session);

    int RequestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(int seconds) { m_requestTimeout = seconds; }

    // The answer's body as text (its declared charset, else code page 932). Blocks until the
    // answer is in. A time-out raises run-time error 35761; any other failure gives empty text.
    QString OpenURL(const QString& address);

    // The same fetch, but the caller's events keep running (through `clock`) while the answer
    // is awaited, so a window stays usable for the whole time-out, which is counted on `clock`.
    // `abandon`, asked between rounds of events, cancels the transfer; the result is then empty
    // text.
    QString OpenURL(const QString& address, Clock& clock, const std::function<bool()>& abandon = {});

private:
    WebSession& m_session;
    int m_requestTimeout = 60;
};
