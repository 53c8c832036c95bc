/*
 * Finds the loopback mail servers the test scripts start, reads back what their SMTP spool
 * received, and offers tools to take messages apart and to stand in for a hung server.
 * fromEnvironment reads the TOLVAREN_TEST_* variables and probes every port; receivedFor polls one
 * recipient's spool folder for JSON metadata paired with an .eml file. splitMail and
 * decodeIso2022Jp work on raw messages, and HeldServer is a bare listening socket that accepts
 * connections and never writes.
 */
#include "support/MailServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <arpa/inet.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int portVariable(const char* name)
{
    bool ok = false;
    // An unset or non-numeric variable gives 0, which fromEnvironment treats as absent.
    const int port = qEnvironmentVariableIntValue(name, &ok);
    return ok ? port : 0;
}

bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A successful TCP connect on loopback counts as listening; the connection is closed at once
    // without a word.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::optional<MailServers> MailServers::fromEnvironment()
{
    MailServers s;
    s.user = qEnvironmentVariable("TOLVAREN_TEST_MAIL_USER");
    s.password = qEnvironmentVariable("TOLVAREN_TEST_MAIL_PASSWORD");
    s.caFile = qEnvironmentVariable("TOLVAREN_TEST_MAIL_CA");
    s.spool = qEnvironmentVariable("TOLVAREN_TEST_SMTP_SPOOL");
    s.smtp = portVariable("TOLVAREN_TEST_SMTP_PORT");
    s.smtps = portVariable("TOLVAREN_TEST_SMTPS_PORT");
    s.smtpNoAuth = portVariable("TOLVAREN_TEST_SMTP_NOAUTH_PORT");
    s.pop3 = portVariable("TOLVAREN_TEST_POP3_PORT");
    s.pop3s = portVariable("TOLVAREN_TEST_POP3S_PORT");
    s.imap = portVariable("TOLVAREN_TEST_IMAP_PORT");
    s.imaps = portVariable("TOLVAREN_TEST_IMAPS_PORT");
    // The password may be empty; user, certificate and spool may not.
    if (s.user.isEmpty() || s.caFile.isEmpty() || s.spool.isEmpty()) {
        return std::nullopt;
    }
    // All seven ports must be set and accept a connection; one failing makes the whole set absent.
    for (const int port : { s.smtp, s.smtps, s.smtpNoAuth, s.pop3, s.pop3s, s.imap, s.imaps }) {
        if (port == 0 || !listening(port)) {
            return std::nullopt;
        }
    }
    return s;
}

QString MailServers::absentReason()
{
    return QStringLiteral("the loopback mail servers are not running: run ./test.sh, or start them with "
                          "scripts/test-servers.sh start DIR and source DIR/env");
}

bool MailServers::required()
{
    return qEnvironmentVariable("TOLVAREN_REQUIRE_MAIL_SERVERS") == QLatin1String("1");
}

QString uniqueRecipient()
{
    // Id128 gives 32 hex digits without braces; the first 16 make an address such as "t" + 16 hex
    // digits + "@example.test".
    return QStringLiteral("t") + QUuid::createUuid().toString(QUuid::Id128).left(16) + QStringLiteral("@example.test");
}

std::vector<ReceivedMail> receivedFor(const MailServers& servers, const QString& recipient, int atLeast, int waitMs)
{
    // Spool layout: one folder per recipient, each message stored as NAME.json with its NAME.eml.
    const QDir folder(servers.spool + QLatin1Char('/') + recipient);
    QElapsedTimer timer;
    timer.start();
    QStringList found;
    for (;;) {
        found = folder.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
        // Stops once enough messages are there or the wait is over, checking every 20 ms; the
        // result may hold fewer than `atLeast`.
        if (found.size() >= atLeast || timer.elapsed() > waitMs) {
            break;
        }
        QThread::msleep(20);
    }
    std::vector<ReceivedMail> mails;
    for (const QString& name : found) {
        QFile meta(folder.filePath(name));
        // chopped(5) drops ".json" to name the .eml twin; a message missing either file is
        // skipped.
        QFile raw(folder.filePath(name.chopped(5) + QStringLiteral(".eml")));
        if (!meta.open(QIODevice::ReadOnly) || !raw.open(QIODevice::ReadOnly)) {
            continue;
        }
        // Keys missing from the metadata give empty strings.
        const QJsonObject o = QJsonDocument::fromJson(meta.readAll()).object();
        ReceivedMail m;
        m.raw = raw.readAll();
        m.listener = o.value(QStringLiteral("listener")).toString();
        m.tls = o.value(QStringLiteral("tls")).toString();
        m.authUser = o.value(QStringLiteral("auth_user")).toString();
        m.mailFrom = o.value(QStringLiteral("mail_from")).toString();
        for (const auto& r : o.value(QStringLiteral("rcpt_tos")).toArray()) {
            m.recipients << r.toString();
        }
        mails.push_back(m);
    }
    return mails;
}

QString decodeIso2022Jp(const QByteArray& bytes)
{
    // ISO-2022-JP to EUC-JP: JIS X 0208 pairs with the high bit set, ASCII as it is.
    QByteArray euc;
    bool jis = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // ESC $ B or ESC $ @ switches into JIS X 0208; i += 2 plus the loop's increment skips the
        // three-byte escape.
        if (bytes.mid(i, 3) == "\x1B$B" || bytes.mid(i, 3) == "\x1B$@") {
            jis = true;
            i += 2;
        } else if (bytes.mid(i, 3) == "\x1B(B" || bytes.mid(i, 3) == "\x1B(J") {
            jis = false;
            i += 2;
        } else if (jis && bytes.at(i) != '\r' && bytes.at(i) != '\n') {
            euc += static_cast<char>(bytes.at(i) | 0x80);
        } else {
            euc += bytes.at(i);
        }
    }
    // An empty string means this iconv lacks the conversion; "<not decodable>" means the input did
    // not convert.
    iconv_t cd = iconv_open("UTF-8", "EUC-JP-MS");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    // At most three UTF-8 bytes per EUC-JP byte, so one iconv call fits all the output.
    QByteArray out(euc.size() * 3 + 16, '\0');
    char* in = euc.data();
    size_t inLeft = static_cast<size_t>(euc.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) {
        return QStringLiteral("<not decodable>");
    }
    // Trims the buffer to the bytes iconv wrote.
    out.resize(outPtr - out.data());
    return QString::fromUtf8(out);
}

QByteArray MailParts::header(const QByteArray& name) const
{
    // The first header with that name, case-insensitive; none gives an empty array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

int MailParts::count(const QByteArray& name) const
{
    int n = 0;
    for (const auto& h : headers) {
        n += h.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return n;
}

MailParts splitMail(const QByteArray& raw)
{
    MailParts parts;
    // The header block ends at the first blank line; without one the whole message is header and
    // the body is empty.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? raw : raw.left(end);
    parts.body = end < 0 ? QByteArray() : raw.mid(end + 4);
    for (const QByteArray& line : head.split('\n')) {
        // Splitting on LF and dropping a trailing CR accepts both line endings.
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        // A folded line is appended to the previous header with its leading blank kept.
        if ((l.startsWith(' ') || l.startsWith('\t')) && !parts.headers.empty()) {
            parts.headers.back().second += l;
            continue;
        }
        const qsizetype colon = l.indexOf(':');
        // Lines without a colon, or starting with one, are ignored; the value is trimmed.
        if (colon > 0) {
            parts.headers.emplace_back(l.left(colon), l.mid(colon + 1).trimmed());
        }
    }
    return parts;
}

HeldServer::HeldServer()
    : HeldServer("127.0.0.1", 0)
{
}

HeldServer::HeldServer(const char* host, int port)
{
    // SOCK_CLOEXEC keeps the socket out of child processes.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // On failure listening() is false and port() stays 0.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 8) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

HeldServer::~HeldServer()
{
    // Client connections are closed before the listening socket.
    drop();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool HeldServer::connected()
{
    pollfd p {m_fd, POLLIN, 0};
    // poll with a zero timeout accepts every pending connection without blocking; accepted clients
    // stay in m_clients, so later calls stay true until drop.
    while (m_fd >= 0 && ::poll(&p, 1, 0) > 0) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            break;
        }
        m_clients.push_back(client);
    }
    return !m_clients.empty();
}

QByteArray HeldServer::firstBytes(int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    // Checks for a connection every 10 ms.
    while (!connected() && timer.elapsed() < waitMs) {
        QThread::msleep(10);
    }
    if (m_clients.empty()) {
        return {};
    }
    pollfd p {m_clients.front(), POLLIN, 0};
    // What the connection wait left of `waitMs` is the budget for the first bytes.
    const qint64 left = std::max<qint64>(0, waitMs - timer.elapsed());
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
        return {};
    }
    char buffer[64];
    // A single read of up to 64 bytes, from the first connection only.
    const ssize_t n = ::recv(m_clients.front(), buffer, sizeof buffer, 0);
    return n > 0 ? QByteArray(buffer, static_cast<qsizetype>(n)) : QByteArray();
}

void HeldServer::drop()
{
    for (const int client : m_clients) {
        ::close(client);
    }
    // After this, connected() is false until a new client connects.
    m_clients.clear();
}
