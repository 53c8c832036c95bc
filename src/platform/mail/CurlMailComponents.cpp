/*
 * Sends mail and opens POP3 or IMAP sessions through libcurl. CurlSmtp collects a message and
 * server settings through its setters and sends everything in one exchange when send is called.
 * CurlPopImap connects and logs in, then keeps the connection open until disconnect. Both read the
 * server text with parseServer, build the URL with urlFor, and run the transfer on a CurlHandle
 * that carries the time-outs, the certificates and a transcript of the server's replies. perform
 * runs that transfer either directly or beside a waiting caller. Every failure returns
 * StatusFailed and leaves the reason in lastError.
 */
#include "platform/mail/MailComponents.h"

#include "platform/WaitBeside.h"
#include "platform/mail/MailMessage.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <curl/curl.h>
#include <poll.h>

#include <atomic>

namespace {

// Returned by every failing call; success is 0.
constexpr int StatusFailed = 1;

// "host", "host:port", "[v6]:port" or a bare IPv6 address, with an optional scheme in front.
struct ServerAddress
{
    QString scheme; // lower case, empty when none was given
    QString host;
    int port = 0; // 0: none given
    // Set only at the very end, so every early return yields an invalid address.
    bool valid = false;
};

ServerAddress parseServer(const QString& text)
{
    ServerAddress a;
    QString rest = text.trimmed();
    const qsizetype schemeEnd = rest.indexOf(QLatin1String("://"));
    // Requiring schemeEnd > 0 means an empty scheme before "://" is not split off, and the text is
    // parsed as it stands.
    if (schemeEnd > 0) {
        a.scheme = rest.left(schemeEnd).toLower();
        rest = rest.mid(schemeEnd + 3);
    }
    // Anything from the first slash on is dropped, so a path in the text never reaches the host.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        rest.truncate(slash);
    }
    QString portText;
    // A bracketed IPv6 host may be followed only by ":port" or by nothing. For example, "[::1]:25"
    // gives host "::1" and port 25, while "[::1]x" stays invalid.
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return a;
        }
        a.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (after.startsWith(QLatin1Char(':'))) {
            portText = after.mid(1);
        } else if (!after.isEmpty()) {
            return a;
        }
    } else if (rest.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        a.host = rest.left(colon);
        portText = rest.mid(colon + 1);
    } else {
        a.host = rest; // a name, or an IPv6 address without a port
    }
    // A port that was given must be a number from 1 to 65535, or the address stays invalid.
    if (!portText.isNull()) {
        bool ok = false;
        a.port = portText.toInt(&ok);
        if (!ok || a.port < 1 || a.port > 65535) {
            return a;
        }
    }
    // Whitespace or an '@' in the host, such as a mailbox typed in place of a server, makes the
    // address invalid.
    a.valid = !a.host.isEmpty() && !a.host.contains(QRegularExpression(QStringLiteral("[\\s@]")));
    return a;
}

QByteArray urlFor(const QString& scheme, const ServerAddress& server, int port, const QString& path = {})
{
    QByteArray host;
    if (server.host.contains(QLatin1Char(':'))) {
        host = '[' + server.host.toLatin1() + ']';
    } else {
        host = QUrl::toAce(server.host);
        if (host.isEmpty()) {
            host = server.host.toUtf8();
        }
    }
    return scheme.toLatin1() + "://" + host + ':' + QByteArray::number(port) + '/' + QUrl::toPercentEncoding(path);
}

// The readable form of the target for error messages, with IPv6 bracketed as in urlFor, e.g.
// "[::1]:993".
QString hostAndPort(const ServerAddress& server, int port)
{
    const QString host
        = server.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + server.host + QLatin1Char(']') : server.host;
    return host + QLatin1Char(':') + QString::number(port);
}

// What the exchange showed: the server's last reply line and whether we authenticated. The
// commands themselves are not kept, since one of them carries the password.
struct Transcript
{
    QByteArray lastReply;
    bool authSent = false;
};

// libcurl calls this with its verbose data. Incoming header data are the server's reply lines and
// outgoing header data are our commands. Each incoming chunk overwrites lastReply with its last
// non-empty line, so after the exchange it holds the final reply seen. Returning 0 is what libcurl
// expects from this callback.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* t = static_cast<Transcript*>(user);
    const QByteArray text(data, static_cast<qsizetype>(size));
    if (type == CURLINFO_HEADER_IN) {
        const QList<QByteArray> lines = text.split('\n');
        for (const QByteArray& line : lines) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.isEmpty()) {
                t->lastReply = trimmed;
            }
        }
    } else if (type == CURLINFO_HEADER_OUT) {
        // Only the leading command word is matched, without regard to case. The command text
        // itself is never stored.
        if (text.left(5).toUpper() == "AUTH " || text.left(6).toUpper() == "LOGIN ") {
            t->authSent = true;
        }
    }
    return 0;
}

// One libcurl handle with what every mail exchange shares: time-outs, certificates, the
// transcript and the error buffer.
class CurlHandle
{
public:
    // When curl_easy_init fails, m_curl stays null and the options are skipped, so every caller
    // must check get() before use.
    explicit CurlHandle(const CurlMailComponents::TimeOuts& timeOuts)
        : m_curl(curl_easy_init())
    {
        // Cleared first so that describe can tell whether libcurl wrote a message into the buffer.
        m_error[0] = '\0';
        if (m_curl == nullptr) {
            return;
        }
        // The transfer may run on a thread of its own beside the caller, so libcurl must not use
        // signals for its time-outs.
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_error);
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeOuts.connectMs));
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeOuts.exchangeMs));
        // Verbose mode is what makes libcurl call onDebug; without it the transcript stays empty
        // and the checks on authentication and on the last reply see nothing.
        curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, &onDebug);
        // libcurl keeps pointers to m_transcript and m_error inside this object, which is why
        // copying is deleted below.
        curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, &m_transcript);
    }
    ~CurlHandle()
    {
        if (m_curl != nullptr) {
            curl_easy_cleanup(m_curl);
        }
    }
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    CURL* get() const { return m_curl; }
    const Transcript& transcript() const { return m_transcript; }

    // The system's certificate store, and the file TOLVAREN_CA_FILE names for a private CA.
    // Empty on success, else why the certificates could not be set.
    QString setCertificates()
    {
        const QString extraPath = qEnvironmentVariable("TOLVAREN_CA_FILE");
        // With the variable unset, libcurl keeps using its default certificate store.
        if (extraPath.isEmpty()) {
            return {};
        }
        QFile extra(extraPath);
        if (!extra.open(QIODevice::ReadOnly)) {
            return QStringLiteral("The certificate file named by TOLVAREN_CA_FILE cannot be read: ") + extraPath;
        }
        char* systemPath = nullptr;
        // The bundle is built from libcurl's default CA file, if it can be read, followed by the
        // extra file. If the system file is unreadable, only the extra file is trusted.
        curl_easy_getinfo(m_curl, CURLINFO_CAINFO, &systemPath);
        QByteArray bundle;
        if (systemPath != nullptr) {
            QFile system(QString::fromLocal8Bit(systemPath));
            if (system.open(QIODevice::ReadOnly)) {
                bundle = system.readAll();
            }
        }
        // The newline keeps the last certificate of the system file from running into the first
        // one of the extra file.
        bundle += '\n';
        bundle += extra.readAll();
        // CURL_BLOB_COPY makes libcurl copy the bytes, so the local bundle may go away when this
        // returns.
        curl_blob blob { bundle.data(), static_cast<size_t>(bundle.size()), CURL_BLOB_COPY };
        curl_easy_setopt(m_curl, CURLOPT_CAINFO_BLOB, &blob);
        return {};
    }

    // The failure of a transfer in words, with the server's last answer when it said why.
    // `target` is the host and port tried.
    QString describe(CURLcode code, const QString& target) const
    {
        // libcurl's own error buffer is preferred because it is more specific; the generic text
        // for the code is used only when the buffer is empty.
        QString text
            = m_error[0] != '\0' ? QString::fromLocal8Bit(m_error) : QString::fromLatin1(curl_easy_strerror(code));
        switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            text = QStringLiteral("Timed out: the server did not answer in time (") + text + QLatin1Char(')');
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            text = QStringLiteral("The server's certificate could not be verified (") + text
                + QStringLiteral("); a private certificate authority can be named in TOLVAREN_CA_FILE");
            break;
        case CURLE_LOGIN_DENIED:
            text = QStringLiteral("Authentication failed (") + text + QLatin1Char(')');
            break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
            text = QStringLiteral("Cannot connect to ") + target + QStringLiteral(" (") + text + QLatin1Char(')');
            break;
        case CURLE_USE_SSL_FAILED:
            text = QStringLiteral("The server does not offer STARTTLS (") + text + QLatin1Char(')');
            break;
        // In this file an abort by callback comes only from onProgress, once the caller has
        // stopped waiting.
        case CURLE_ABORTED_BY_CALLBACK:
            text = QStringLiteral("Given up while waiting for the server");
            break;
        default:
            break;
        }
        // The last reply is appended only when it reads as a refusal: an SMTP 4xx or 5xx, a POP3
        // "-ERR", or an IMAP "NO" or "BAD". For example, a denied login with a last reply of "535
        // ..." becomes "Authentication failed (...): 535 ...".
        const QByteArray& reply = m_transcript.lastReply;
        if (!reply.isEmpty()
            && (reply.startsWith('4') || reply.startsWith('5') || reply.startsWith("-ERR") || reply.contains(" NO ")
                || reply.contains(" BAD "))) {
            text += QStringLiteral(": ") + QString::fromUtf8(reply);
        }
        return text;
    }

private:
    CURL* m_curl;
    Transcript m_transcript;
    char m_error[CURL_ERROR_SIZE];
};

// A non-zero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK. The flag it
// reads is the one waitBeside sets when keepWaiting says no.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// Runs the exchange. With `waiting`, the exchange runs beside the caller, which lets its events
// run meanwhile; only one thread uses the handle at a time, and it is the caller's again when
// this returns.
CURLcode perform(CURL* curl, const MailWaiting& waiting)
{
    // Without a waiting callback, the transfer blocks the calling thread until it ends or times
    // out.
    if (!waiting) {
        return curl_easy_perform(curl);
    }
    // giveUp lives on this frame. waitBeside returns only after the transfer has ended, so the
    // callback never reads the flag after the frame is gone.
    std::atomic<bool> giveUp{false};
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &giveUp);
    // The progress callback is called only once progress reporting is switched on.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    return waitBeside([curl] { return curl_easy_perform(curl); }, giveUp, waiting);
}

// Must run before any handle is made. The static local runs curl_global_init once per process,
// even when several threads arrive together.
void ensureCurlInitialised()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

// True when libcurl was built with an SSL backend.
bool hasTls()
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
}

// Each send makes and frees its own handle, so end has nothing to release. reset returns every
// setting to empty, while the time-outs and the waiting callback are kept.
class CurlSmtp final : public SmtpComponent
{
public:
    explicit CurlSmtp(CurlMailComponents::TimeOuts timeOuts)
        : m_timeOuts(timeOuts)
    { }

    void reset() override
    {
        m_ssl = false;
        m_message = MailMessage();
        m_server.clear();
        m_user.clear();
        m_password.clear();
        m_lastError.clear();
        m_lost.clear();
    }
    void setWaiting(MailWaiting waiting) override { m_waiting = std::move(waiting); }
    void setCharset(const QString& charset) override { m_message.charset = charset; }
    // Records that TLS is wanted. It fails when libcurl cannot provide TLS, and in that case the
    // exchange stays plain.
    int startSsl() override
    {
        m_ssl = hasTls();
        if (!m_ssl) {
            m_lastError = QStringLiteral("This build has no TLS support");
            return StatusFailed;
        }
        return 0;
    }
    void setServer(const QString& server) override { m_server = server; }
    void setSender(const QString& address) override { m_message.from = address; }
    void setUser(const QString& user) override { m_user = user; }
    void setPassword(const QString& password) override { m_password = password; }
    // One argument may hold several addresses. Parts without an envelope address are skipped, and
    // the call fails only when none was added. Addresses added by earlier calls stay, and the
    // second argument is ignored.
    int addRecipient(const QString& address, int) override
    {
        int added = 0;
        for (const QString& part : splitRecipients(address)) {
            if (!envelopeAddress(part).isEmpty()) {
                m_message.to << part;
                ++added;
            }
        }
        if (added == 0) {
            m_lastError = QStringLiteral("No recipient address");
            return StatusFailed;
        }
        return 0;
    }
    void setSubject(const QString& subject) override { m_message.subject = subject; }
    void setBody(const QString& body) override { m_message.body = body; }
    // A format of 1 means HTML; any other value means plain text.
    void setBodyFormat(int format) override { m_message.html = format == 1; }
    int send() override;
    QString lastError() const override { return m_lastError; }
    QString lostCharacters() const override { return m_lost; }
    void end() override { }

private:
    int fail(const QString& text)
    {
        m_lastError = text;
        return StatusFailed;
    }

    CurlMailComponents::TimeOuts m_timeOuts;
    MailWaiting m_waiting;
    MailMessage m_message;
    bool m_ssl = false;
    QString m_server;
    QString m_user;
    QString m_password;
    QString m_lastError;
    QString m_lost;
};

// The message as libcurl reads it. When a user name was given and the server did not let us
// authenticate, the first read refuses: the server has accepted the envelope but gets no
// message, so nothing is delivered without the authentication the user asked for.
struct Upload
{
    QByteArray data;
    // The offset of the next byte that onRead hands to libcurl.
    qsizetype sent = 0;
    bool needAuth = false;
    // Points at the handle's transcript, which onDebug fills during the same exchange.
    const Transcript* transcript = nullptr;
    bool refusedWithoutAuth = false;
};

// libcurl asks for the message only after the envelope is accepted, and any AUTH would already
// have been sent by then. Each call copies up to size*count bytes from the offset. For example,
// 10000 bytes read through a 4096-byte buffer come out as 4096, 4096 and 1808, and then 0 ends the
// message.
size_t onRead(char* buffer, size_t size, size_t count, void* user)
{
    auto* u = static_cast<Upload*>(user);
    if (u->sent == 0 && u->needAuth && !u->transcript->authSent) {
        u->refusedWithoutAuth = true;
        return CURL_READFUNC_ABORT;
    }
    const size_t n = std::min(size * count, static_cast<size_t>(u->data.size() - u->sent));
    std::copy_n(u->data.constData() + u->sent, n, buffer);
    u->sent += static_cast<qsizetype>(n);
    return n;
}

// All checks on the address and the envelope come before any handle is made, so a bad setting
// costs no connection.
int CurlSmtp::send()
{
    m_lastError.clear();
    m_lost.clear();
    const ServerAddress server = parseServer(m_server);
    if (!server.valid) {
        return fail(m_server.trimmed().isEmpty() ? QStringLiteral("No SMTP server is set")
                                                 : QStringLiteral("Not a server address: ") + m_server.trimmed());
    }
    // Only an empty scheme, "smtp" or "smtps" is accepted.
    if (server.scheme != QLatin1String("smtp") && server.scheme != QLatin1String("smtps") && !server.scheme.isEmpty()) {
        return fail(QStringLiteral("Not an SMTP address: ") + m_server.trimmed());
    }
    const QString from = envelopeAddress(m_message.from);
    if (from.isEmpty()) {
        return fail(QStringLiteral("No sender address"));
    }
    if (m_message.to.isEmpty()) {
        return fail(QStringLiteral("No recipient address"));
    }
    if (const QString problem = envelopeProblem(m_message.from); !problem.isEmpty()) {
        return fail(QStringLiteral("The sender address cannot be used: ") + problem);
    }
    for (const QString& to : std::as_const(m_message.to)) {
        if (const QString problem = envelopeProblem(to); !problem.isEmpty()) {
            return fail(QStringLiteral("The recipient address cannot be used: ") + problem);
        }
    }

    // Port 465 (and an "smtps://" server) is TLS from the first byte; elsewhere TLS is asked
    // for by STARTTLS.
    const bool implicitTls = server.scheme == QLatin1String("smtps")
        || (m_ssl && server.scheme.isEmpty() && (server.port == 0 || server.port == 465));
    const int port = server.port != 0 ? server.port : (implicitTls ? 465 : 25);

    ensureCurlInitialised();
    CurlHandle h(m_timeOuts);
    if (h.get() == nullptr) {
        return fail(QStringLiteral("The mail library could not start"));
    }
    if (const QString problem = h.setCertificates(); !problem.isEmpty()) {
        return fail(problem);
    }
    // The greeting name may hold only letters, digits, dots and hyphens; any other host name is
    // replaced by "localhost".
    QString helo = QSysInfo::machineHostName();
    if (helo.isEmpty() || helo.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")))) {
        helo = QStringLiteral("localhost");
    }
    const QByteArray url = urlFor(implicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"), server, port, helo);
    curl_easy_setopt(h.get(), CURLOPT_URL, url.constData());
    // CURLUSESSL_ALL makes the transfer fail with CURLE_USE_SSL_FAILED when STARTTLS is not
    // offered, and does not fall back to plain text.
    if (m_ssl && !implicitTls) {
        curl_easy_setopt(h.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    }
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    // With no user name, no credentials are set and the upload does not demand authentication.
    if (!user.isEmpty()) {
        curl_easy_setopt(h.get(), CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h.get(), CURLOPT_PASSWORD, password.constData());
    }
    const QByteArray mailFrom = '<' + from.toUtf8() + '>';
    curl_easy_setopt(h.get(), CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_slist* recipients = nullptr;
    for (const QString& to : std::as_const(m_message.to)) {
        const QByteArray rcpt = '<' + envelopeAddress(to).toUtf8() + '>';
        recipients = curl_slist_append(recipients, rcpt.constData());
    }
    // The recipient list must stay alive through the transfer, so it is freed only after perform.
    curl_easy_setopt(h.get(), CURLOPT_MAIL_RCPT, recipients);

    const BuiltMail mail = buildMail(m_message);
    // Records the characters the message's charset could not carry, and is kept even when the send
    // fails.
    m_lost = mail.lost;
    Upload upload;
    upload.data = mail.bytes;
    upload.needAuth = !user.isEmpty();
    upload.transcript = &h.transcript();
    curl_easy_setopt(h.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h.get(), CURLOPT_READFUNCTION, &onRead);
    curl_easy_setopt(h.get(), CURLOPT_READDATA, &upload);
    // Tells libcurl the message size before the upload starts.
    curl_easy_setopt(h.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size()));

    const CURLcode code = perform(h.get(), m_waiting);
    curl_slist_free_all(recipients);
    // Checked before the result code, because this aborted read also makes the code non-OK and
    // this message is the more specific one.
    if (upload.refusedWithoutAuth) {
        return fail(QStringLiteral("The server offers no authentication (AUTH) although a user name is set; "
                                   "the mail was not sent"));
    }
    if (code != CURLE_OK) {
        return fail(h.describe(code, hostAndPort(server, port)));
    }
    return 0;
}

class CurlPopImap final : public PopImapComponent
{
public:
    explicit CurlPopImap(CurlMailComponents::TimeOuts timeOuts)
        : m_timeOuts(timeOuts)
    { }

    void setWaiting(MailWaiting waiting) override { m_waiting = std::move(waiting); }
    // A protocol of 1 means IMAP; any other value means POP3.
    void setProtocol(int protocol) override { m_imap = protocol == 1; }
    void setPort(int port) override { m_port = port; }
    int startSsl() override
    {
        m_ssl = hasTls();
        if (!m_ssl) {
            m_lastError = QStringLiteral("This build has no TLS support");
            return StatusFailed;
        }
        return 0;
    }
    int connectAndLogin(const QString& server, const QString& user, const QString& password) override;
    void disconnect() override;
    QString lastError() const override { return m_lastError; }

private:
    CurlMailComponents::TimeOuts m_timeOuts;
    MailWaiting m_waiting;
    bool m_imap = false;
    bool m_ssl = false;
    int m_port = 0;
    QString m_lastError;
    // Open from a successful log-in until the disconnect, which says goodbye to the server.
    std::unique_ptr<CurlHandle> m_handle;
};

// Any previous connection is dropped first, without a goodbye. The port is chosen in order from
// the server text, then setPort, then the default: IMAP 993 or 143, POP3 995 or 110, depending on
// TLS. The scheme gains an "s" when startSsl succeeded.
int CurlPopImap::connectAndLogin(const QString& serverText, const QString& user, const QString& password)
{
    m_lastError.clear();
    m_handle.reset();
    const ServerAddress server = parseServer(serverText);
    if (!server.valid) {
        m_lastError = QStringLiteral("Not a server address: ") + serverText.trimmed();
        return StatusFailed;
    }
    int port = server.port != 0 ? server.port : m_port;
    if (port == 0) {
        port = m_imap ? (m_ssl ? 993 : 143) : (m_ssl ? 995 : 110);
    }
    const QString scheme = QLatin1String(m_imap ? "imap" : "pop3") + QLatin1String(m_ssl ? "s" : "");

    ensureCurlInitialised();
    auto h = std::make_unique<CurlHandle>(m_timeOuts);
    if (h->get() == nullptr) {
        m_lastError = QStringLiteral("The mail library could not start");
        return StatusFailed;
    }
    if (const QString problem = h->setCertificates(); !problem.isEmpty()) {
        m_lastError = problem;
        return StatusFailed;
    }
    const QByteArray url = urlFor(scheme, server, port);
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    curl_easy_setopt(h->get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(h->get(), CURLOPT_USERNAME, userBytes.constData());
    curl_easy_setopt(h->get(), CURLOPT_PASSWORD, passwordBytes.constData());
    // Connecting includes the log-in for these protocols; nothing is fetched.
    curl_easy_setopt(h->get(), CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode code = perform(h->get(), m_waiting);
    if (code != CURLE_OK) {
        m_lastError = h->describe(code, hostAndPort(server, port));
        return StatusFailed;
    }
    // The handle is kept only after a successful log-in, so disconnect always finds a connection
    // that was opened.
    m_handle = std::move(h);
    return 0;
}

// Says goodbye (QUIT, LOGOUT) and waits a moment for the answer, so the server ends the session
// as a completed one rather than a dropped connection.
void CurlPopImap::disconnect()
{
    if (!m_handle) {
        return;
    }
    CURL* curl = m_handle->get();
    // "Z" is the tag of the LOGOUT command, and the server's closing answer to it begins "Z ".
    // POP3 answers QUIT with "+OK".
    const QByteArray goodbye = m_imap ? QByteArray("Z LOGOUT\r\n") : QByteArray("QUIT\r\n");
    size_t sent = 0;
    curl_socket_t socket = CURL_SOCKET_BAD;
    // The answer is waited for only when the goodbye was sent and the socket is known.
    if (curl_easy_send(curl, goodbye.constData(), static_cast<size_t>(goodbye.size()), &sent) == CURLE_OK
        && curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD) {
        pollfd p { socket, POLLIN, 0 };
        char answer[512];
        // At most ten looks of up to 100 ms each, so the wait lasts about a second at most when
        // nothing arrives.
        for (int looks = 0; looks < 10; ++looks) {
            size_t received = 0;
            const CURLcode code = curl_easy_recv(curl, answer, sizeof answer, &received);
            if (code == CURLE_AGAIN) {
                ::poll(&p, 1, 100);
                continue;
            }
            // The wait stops on an error, on a closed connection, or on the tagged or "+OK"
            // answer. IMAP's untagged lines, which begin with "*", are read past.
            if (code != CURLE_OK || received == 0
                || QByteArray(answer, static_cast<qsizetype>(received)).contains(m_imap ? "Z " : "+OK")) {
                break;
            }
        }
    }
    // The handle is freed whether or not the goodbye was answered.
    m_handle.reset();
}

} // namespace

// Each component gets its own copy of the factory's time-outs.
std::unique_ptr<SmtpComponent> CurlMailComponents::createSmtp()
{
    return std::make_unique<CurlSmtp>(m_timeOuts);
}

std::unique_ptr<PopImapComponent> CurlMailComponents::createPopImap()
{
    return std::make_unique<CurlPopImap>(m_timeOuts);
}
