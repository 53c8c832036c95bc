#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The mail servers scripts/test-servers.sh runs on loopback (test.sh starts them), found
// through the TOLVAREN_TEST_* variables it writes.
struct MailServers
{
    QString user;
    QString password;
    QString caFile; // the servers' self-signed certificate
    QString spool; // where the SMTP server keeps what it received
    int smtp = 0; // plain, AUTH PLAIN/LOGIN, STARTTLS offered
    int smtps = 0; // implicit TLS, AUTH PLAIN/LOGIN
    int smtpNoAuth = 0; // plain, no AUTH offered
    int pop3 = 0;
    int pop3s = 0;
    int imap = 0;
    int imaps = 0;

    // Empty when the variables are missing or the servers do not answer.
    static std::optional<MailServers> fromEnvironment();
    // Why the servers are not there, for a skip message.
    static QString absentReason();
    // True when the run must have them (test.sh): their absence is then a failure, not a skip.
    static bool required();

    QString at(int port) const { return QStringLiteral("127.0.0.1:") + QString::number(port); }
};

// One message as the SMTP server received it.
struct ReceivedMail
{
    QByteArray raw;
    QString listener; // "plain", "tls", "noauth"
    QString tls; // "none", "starttls", "implicit"
    QString authUser; // empty without AUTH
    QString mailFrom;
    QStringList recipients;
};

// An address no other test uses, so tests running side by side see only their own mail.
QString uniqueRecipient();

// The messages received for `recipient`, waiting up to `waitMs` for at least `atLeast`.
std::vector<ReceivedMail> receivedFor(const MailServers& servers, const QString& recipient, int atLeast = 1,
                                      int waitMs = 3000);

// ISO-2022-JP as mail readers decode it (JIS X 0208 with the NEC and IBM rows of code page 932),
// through glibc's EUC-JP-MS so that it does not share code with the sender.
QString decodeIso2022Jp(const QByteArray& bytes);

// A message split into its header block and body, with the headers unfolded and the header
// names as written.
struct MailParts
{
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
    int count(const QByteArray& name) const;
};
MailParts splitMail(const QByteArray& raw);

// A mail server that takes connections and holds them without a word, as a slow or hung server
// does, until the test lets them go. Events of the test decide when: `connectionsWaiting` says
// whether a client has connected, `drop` ends every connection (the client then sees the
// connection closed).
class HeldServer
{
public:
    // On 127.0.0.1 and a free port, or on `host` and `port` when given (port 0: any).
    HeldServer();
    HeldServer(const char* host, int port);
    ~HeldServer();
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;

    bool listening() const { return m_fd >= 0; }
    int port() const { return m_port; }
    // Takes the connections made so far; true when there was at least one, now or before.
    bool connected();
    // Waits up to `waitMs` for a connection and for the client's first bytes; what it sent first
    // (empty when it sent nothing, as a client waiting for a greeting does).
    QByteArray firstBytes(int waitMs);
    void drop();

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_clients;
};
