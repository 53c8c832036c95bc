#pragma once

#include <QString>

#include <functional>
#include <memory>

// The two mail components the program sends notification mail through: an SMTP sender and a
// POP3/IMAP4 client used only to log in (POP-before-SMTP). Calls that can fail return a status,
// 0 for success; the SMTP component then describes the failure in `lastError`.

// Called every few milliseconds, on the caller's thread, while an exchange waits on the server:
// it lets the caller's events run. Returning false gives the exchange up (it then fails).
// Without one the exchange holds the caller until it ends.
using MailWaiting = std::function<bool()>;

class SmtpComponent
{
public:
    virtual ~SmtpComponent() = default;

    // Forgets everything set so far except the waiting.
    virtual void reset() = 0;
    virtual void setWaiting(MailWaiting waiting) = 0;
    // "ISO-2022-JP" sends 7-bit JIS; any other name sends UTF-8.
    virtual void setCharset(const QString& charset) = 0;
    // Asks for TLS: implicit TLS on port 465 (the default then) or with an "smtps://" server,
    // STARTTLS on any other port (failing when the server does not offer it).
    virtual int startSsl() = 0;
    // "host", "host:port", "[v6]:port", optionally "smtp://" or "smtps://" in front.
    virtual void setServer(const QString& server) = 0;
    virtual void setSender(const QString& address) = 0;
    // A user name asks for authentication; the send fails when the server offers none.
    virtual void setUser(const QString& user) = 0;
    virtual void setPassword(const QString& password) = 0;
    // `kind` 0 is a direct recipient (To); the address may list several, separated by "," or ";".
    // An address the envelope cannot carry (see `envelopeProblem`) fails the send before it
    // connects.
    virtual int addRecipient(const QString& address, int kind) = 0;
    virtual void setSubject(const QString& subject) = 0;
    virtual void setBody(const QString& body) = 0;
    // 0 plain text, 1 HTML.
    virtual void setBodyFormat(int format) = 0;
    virtual int send() = 0;
    virtual QString lastError() const = 0;
    // Characters the last send could not carry in its character set (sent as "?").
    virtual QString lostCharacters() const = 0;
    virtual void end() = 0;
};

class PopImapComponent
{
public:
    virtual ~PopImapComponent() = default;

    virtual void setWaiting(MailWaiting waiting) = 0;
    // 1 IMAP4, 0 POP3.
    virtual void setProtocol(int protocol) = 0;
    // Used unless the server names its own port ("host:port").
    virtual void setPort(int port) = 0;
    // Implicit TLS (pop3s, imaps).
    virtual int startSsl() = 0;
    virtual int connectAndLogin(const QString& server, const QString& user, const QString& password) = 0;
    virtual void disconnect() = 0;
    virtual QString lastError() const = 0;
};

// Makes one component per use, as the mail code expects.
class MailComponents
{
public:
    virtual ~MailComponents() = default;
    virtual std::unique_ptr<SmtpComponent> createSmtp() = 0;
    virtual std::unique_ptr<PopImapComponent> createPopImap() = 0;
};

// The components over libcurl. Certificates are checked against the system's store plus the
// file the environment variable TOLVAREN_CA_FILE names, if any.
class CurlMailComponents final : public MailComponents
{
public:
    struct TimeOuts
    {
        int connectMs = 30000; // until the server's greeting has been read
        int exchangeMs = 120000; // the whole exchange
    };

    CurlMailComponents() = default;
    explicit CurlMailComponents(TimeOuts timeOuts)
        : m_timeOuts(timeOuts)
    { }
    std::unique_ptr<SmtpComponent> createSmtp() override;
    std::unique_ptr<PopImapComponent> createPopImap() override;

private:
    TimeOuts m_timeOuts;
};
