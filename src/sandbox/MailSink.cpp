/*
 * Runs a small SMTP server on loopback that keeps each accepted message as a file, and reads those
 * files back for listing. The constructor binds the listener and starts one thread whose run()
 * loop accepts a connection and hands it to serve(), which speaks SMTP through a LineReader until
 * the client quits, goes silent or the sink stops; no second client is served meanwhile. The
 * atomic stop flag is shared by run(), each LineReader and the destructor, and the atomic counter
 * numbers the stored files. messages(), raw() and decodeHeader() work on the folder's files alone
 * and touch no serving state.
 */
#include "sandbox/MailSink.h"

#include "platform/Codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// Longest command line, or AUTH answer line, that may sit in the buffer without a newline; past it
// the session ends with a 500 reply.
constexpr qsizetype MaxCommandLine = 2048;

// Reads lines from a client, giving up when the sink stops or the client stays silent.
class LineReader
{
public:
    // The idle limit in milliseconds is compared against summed 200 ms poll timeouts: with the
    // default 60 seconds, 300 quiet polls in a row end the wait.
    LineReader(int fd, const std::atomic<bool>& stopping, int idleSeconds)
        : m_fd(fd)
        , m_stopping(stopping)
        , m_idleMs(idleSeconds * 1000)
    {
    }

    // One line without its CR LF; false when the connection ended, the sink stops, the client
    // was silent too long or a line grew past `maxLine` bytes (then `tooLong` is set).
    bool line(QByteArray& out, qsizetype maxLine, bool& tooLong)
    {
        tooLong = false;
        int waitedMs = 0;
        // Lines already buffered are handed out before any new read, so several commands arriving
        // in one packet are returned one per call.
        for (;;) {
            const qsizetype end = m_buffer.indexOf('\n');
            if (end >= 0) {
                out = m_buffer.left(end);
                if (out.endsWith('\r')) {
                    out.chop(1);
                }
                m_buffer.remove(0, end + 1);
                return true;
            }
            // Reached only when no newline is buffered: the unfinished line already exceeds
            // maxLine, so nothing more is read for it.
            if (m_buffer.size() > maxLine) {
                tooLong = true;
                return false;
            }
            // The stop flag and the idle time are checked between polls, so a stop is noticed
            // within about one 200 ms step.
            if (m_stopping || waitedMs >= m_idleMs) {
                return false;
            }
            pollfd p{m_fd, POLLIN, 0};
            // Waiting in 200 ms steps keeps the stop flag and idle time checked regularly while
            // the client sends nothing.
            const int ready = ::poll(&p, 1, 200);
            if (ready == 0) {
                waitedMs += 200;
                continue;
            }
            // A poll interrupted by a signal is retried without counting any waited time.
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            // Zero is the client closing and a negative value a receive error; either ends the
            // connection for the caller.
            if (n <= 0) {
                return false;
            }
            m_buffer.append(chunk, n);
            // Any data resets the idle clock, so the limit is continuous silence, not the length
            // of the session.
            waitedMs = 0;
        }
    }

private:
    int m_fd;
    const std::atomic<bool>& m_stopping;
    int m_idleMs;
    QByteArray m_buffer;
};

// Sends the text with CR LF, looping because send may take only part; MSG_NOSIGNAL keeps a
// vanished client from raising SIGPIPE, and a failed send simply drops the rest of the line.
void say(int fd, const QByteArray& text)
{
    const QByteArray line = text + "\r\n";
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.constData() + sent, static_cast<size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += n;
    }
}

// The address inside "FROM:<a@b> SIZE=…" / "TO:<a@b>".
QByteArray pathOf(const QByteArray& argument)
{
    // Example: "FROM:<a@b> SIZE=100" gives "a@b", and "FROM:<>" gives an empty path.
    const qsizetype open = argument.indexOf('<');
    const qsizetype close = argument.indexOf('>', open + 1);
    if (open >= 0 && close > open) {
        return argument.mid(open + 1, close - open - 1);
    }
    // Without angle brackets the first word after the colon is taken: " TO: a@b x" gives "a@b";
    // with no colon at all, colon is -1 and the argument's first word is used.
    const qsizetype colon = argument.indexOf(':');
    return argument.mid(colon + 1).trimmed().split(' ').value(0);
}

// ISO-2022-JP's JIS X 0208 pairs through Shift_JIS to code page 932, the way Windows mailers
// wrote them.
QString decodeIso2022Jp(const QByteArray& bytes)
{
    QByteArray sjis;
    bool twoByte = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // An escape and the two bytes after it switch modes: "$" right after ESC selects two-byte
        // pairs, anything else returns to single bytes. An escape too near the end to have two
        // more bytes is copied as a plain byte.
        if (c == 0x1B && i + 2 < bytes.size()) {
            twoByte = bytes[i + 1] == '$';
            i += 2;
            continue;
        }
        // A lone last byte while in two-byte mode fails this test and is copied unchanged.
        if (twoByte && i + 1 < bytes.size()) {
            const int j1 = c;
            const int j2 = static_cast<unsigned char>(bytes[i + 1]);
            // Maps a JIS pair to Shift_JIS lead and trail bytes. Example: 0x21 0x21 (odd lead)
            // gives s1 = (0x22>>1)+0x70 = 0x81 and s2 = 0x21+0x1F = 0x40; 0x30 0x21 (even lead)
            // gives s1 = 0x18+0x70 = 0x88 and s2 = 0x21+0x7E = 0x9F.
            const int s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
            const int s2 = j2 + ((j1 & 1) != 0 ? (j2 < 0x60 ? 0x1F : 0x20) : 0x7E);
            sjis.append(static_cast<char>(s1)).append(static_cast<char>(s2));
            ++i;
            continue;
        }
        sjis.append(static_cast<char>(c));
    }
    return Cp932::decode(sjis);
}

QString decodeCharset(const QByteArray& charset, const QByteArray& bytes)
{
    // Charset names compare case-insensitively; a name not listed here is read as UTF-8.
    const QByteArray name = charset.toLower();
    if (name == "iso-2022-jp") {
        return decodeIso2022Jp(bytes);
    }
    if (name == "shift_jis" || name == "cp932" || name == "windows-31j") {
        return Cp932::decode(bytes);
    }
    if (name == "iso-8859-1" || name == "us-ascii") {
        return QString::fromLatin1(bytes);
    }
    return QString::fromUtf8(bytes);
}

// Q encoding: "_" becomes a space and "=XX" a hex byte, so "a_b=41" gives "a bA"; an "=" within
// the last two characters is copied literally.
QByteArray decodeQ(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=' && i + 2 < text.size()) {
            out += QByteArray::fromHex(text.mid(i + 1, 2));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The three header values as they stand in the message, still possibly holding encoded words.
struct HeaderBlock
{
    QByteArray from;
    QByteArray to;
    QByteArray subject;
};

// The few headers the list shows, folding undone.
HeaderBlock headersOf(const QByteArray& message)
{
    HeaderBlock h;
    // Points at the field the previous header line filled, so continuation lines join it; any
    // other header sets it to null and its continuations are dropped.
    QByteArray* current = nullptr;
    for (const QByteArray& raw : message.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        // A blank line ends the header section, so the body is never scanned.
        if (line.isEmpty()) {
            break;
        }
        // The folded line is appended with its leading whitespace, which keeps a space between the
        // joined parts.
        if ((line.startsWith(' ') || line.startsWith('\t')) && current != nullptr) {
            *current += line;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        current = nullptr;
        // A header that appears twice is overwritten, so the last occurrence wins.
        if (name == "from") {
            current = &h.from;
        } else if (name == "to") {
            current = &h.to;
        } else if (name == "subject") {
            current = &h.subject;
        }
        if (current != nullptr) {
            *current = value;
        }
    }
    return h;
}

} // namespace

MailSink::MailSink(Options options)
    : m_options(std::move(options))
{
    // The folder is made first so that a failure throws before any socket is open.
    if (!QDir().mkpath(m_options.folder)) {
        throw std::runtime_error("cannot make the mail folder " + m_options.folder.toStdString());
    }
    // SOCK_CLOEXEC keeps the socket out of child processes; SO_REUSEADDR lets a fixed port be
    // bound again right after an earlier sink closed it.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(m_options.port));
    // Socket, bind and listen failures share one path; errno is read before close so the message
    // carries the failing call's reason. A backlog of 8 holds clients waiting while one is served.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 8) != 0) {
        const std::string reason = std::strerror(errno);
        if (m_listener >= 0) {
            ::close(m_listener);
        }
        throw std::runtime_error("cannot listen on 127.0.0.1 port " + std::to_string(m_options.port) + ": " + reason);
    }
    // With port 0 the kernel picks a port; getsockname reads it back so port() reports the real
    // one.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, so run() finds the listener and port set; a constructor that throws earlier
    // leaves no thread behind.
    m_thread = std::thread([this] { run(); });
}

MailSink::~MailSink()
{
    // The flag is seen by run()'s poll and by any LineReader inside serve(), so join returns soon
    // after; the listener closes only then, so run() never polls a closed descriptor.
    m_stopping = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    ::close(m_listener);
}

void MailSink::run()
{
    // Connections are served one after another on this thread; others wait in the listen backlog
    // until serve() returns.
    while (!m_stopping) {
        pollfd p{m_listener, POLLIN, 0};
        // Timeouts and poll errors both loop back to re-check the stop flag.
        if (::poll(&p, 1, 200) <= 0) {
            continue;
        }
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        serve(client);
        ::close(client);
    }
}

void MailSink::serve(int client)
{
    // authenticated lasts for the whole connection, while from, hasFrom and recipients describe
    // one mail transaction.
    LineReader reader(client, m_stopping, m_options.idleSeconds);
    say(client, "220 127.0.0.1 tolvaren-sandbox mail sink ready");
    bool authenticated = false;
    QByteArray from;
    QList<QByteArray> recipients;
    bool hasFrom = false;
    QByteArray line;
    bool tooLong = false;

    // Compares both values with the configured account as UTF-8 and replies 235 on a match, 535
    // otherwise.
    const auto checkLogin = [&](const QByteArray& user, const QByteArray& password) {
        authenticated = user == m_options.user.toUtf8() && password == m_options.password.toUtf8();
        say(client, authenticated ? "235 2.7.0 Authentication successful" : "535 5.7.8 Authentication credentials invalid");
    };
    // The next line of an exchange the client answers in base64; false when it gave up ("*").
    const auto answer = [&](const QByteArray& prompt, QByteArray& decoded) {
        // A closed connection, stop, timeout or too-long line returns false, and the caller's
        // continue lets the outer read end the session.
        say(client, "334 " + prompt);
        if (!reader.line(line, MaxCommandLine, tooLong)) {
            return false;
        }
        if (line == "*") {
            say(client, "501 5.0.0 Authentication cancelled");
            return false;
        }
        decoded = QByteArray::fromBase64(line);
        return true;
    };

    // Ends on close, idle timeout, stop or a too-long line; QUIT returns directly. The verb is
    // upper-cased so commands are case-insensitive, and the argument is the trimmed rest after the
    // first space.
    while (reader.line(line, MaxCommandLine, tooLong)) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
        const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();

        if (verb == "EHLO") {
            say(client, "250-127.0.0.1 greets " + argument);
            say(client, "250-AUTH PLAIN LOGIN");
            say(client, "250-SIZE " + QByteArray::number(m_options.maxMessageBytes));
            say(client, "250-8BITMIME");
            say(client, "250 HELP");
        } else if (verb == "HELO") {
            say(client, "250 127.0.0.1 greets " + argument);
        } else if (verb == "AUTH") {
            const QList<QByteArray> parts = argument.split(' ');
            const QByteArray mechanism = parts.value(0).toUpper();
            // A second AUTH is refused once the client has logged in.
            if (authenticated) {
                say(client, "503 5.5.1 Already authenticated");
            } else if (mechanism == "PLAIN") {
                // The initial response may come on the AUTH line itself; without it the client is
                // prompted with an empty 334 and answers on the next line.
                QByteArray decoded = QByteArray::fromBase64(parts.value(1));
                if (parts.size() < 2 && !answer("", decoded)) {
                    continue;
                }
                // authorization identity NUL user NUL password
                const QList<QByteArray> fields = decoded.split('\0');
                // The second and third NUL-separated fields are user and password; the first, the
                // authorization identity, is ignored.
                checkLogin(fields.value(1), fields.value(2));
            } else if (mechanism == "LOGIN") {
                // The user name may come on the AUTH line; the password is always prompted for.
                // Both prompts are fixed base64 texts sent as they are.
                QByteArray user = QByteArray::fromBase64(parts.value(1));
                QByteArray password;
                if (parts.size() < 2 && !answer("VXNlcm5hbWU6", user)) {
                    continue;
                }
                if (!answer("UGFzc3dvcmQ6", password)) {
                    continue;
                }
                checkLogin(user, password);
            } else {
                say(client, "504 5.5.4 Unrecognized authentication type");
            }
        } else if (verb == "MAIL") {
            // MAIL starts a fresh transaction and drops earlier recipients; it is accepted whether
            // or not the client authenticated, and the stored envelope records which.
            from = pathOf(argument);
            hasFrom = true;
            recipients.clear();
            say(client, "250 2.1.0 Ok");
        } else if (verb == "RCPT") {
            if (!hasFrom) {
                say(client, "503 5.5.1 MAIL first");
            } else {
                // Recipients are kept in the order given, duplicates included.
                recipients << pathOf(argument);
                say(client, "250 2.1.5 Ok");
            }
        } else if (verb == "DATA") {
            // DATA needs a sender and at least one recipient; otherwise the 503 leaves the session
            // in command mode.
            if (!hasFrom || recipients.isEmpty()) {
                say(client, "503 5.5.1 MAIL and RCPT first");
                continue;
            }
            say(client, "354 End data with <CR><LF>.<CR><LF>");
            QByteArray message;
            bool tooBig = false;
            bool ended = false;
            // The reader's cap is maxMessageBytes plus 2, so one line as long as the whole allowed
            // message still arrives; a longer line ends the session with tooLong set.
            while (reader.line(line, m_options.maxMessageBytes + 2, tooLong)) {
                // A lone dot ends the data; any other leading dot is a transparency dot and is
                // dropped, so "..x" is stored as ".x".
                if (line == ".") {
                    ended = true;
                    break;
                }
                if (line.startsWith('.')) {
                    line.remove(0, 1); // the sender doubled a leading dot
                }
                // Each stored line costs its length plus CR LF. With a cap of 10, "abcd" takes 6
                // bytes, and "efg" would bring it to 11, so the message is marked too big while
                // later lines are still read up to the dot.
                if (message.size() + line.size() + 2 > m_options.maxMessageBytes) {
                    tooBig = true; // read on to the end, keep nothing more
                    continue;
                }
                message += line + "\r\n";
            }
            // The connection ended or the sink is stopping mid-message: nothing is stored and no
            // reply is sent.
            if (!ended) {
                return;
            }
            // The sender is cleared after every DATA whatever the outcome, so the next message
            // needs MAIL again, which also clears the recipients.
            hasFrom = false;
            if (tooBig) {
                say(client, "552 5.3.4 Message too big");
                continue;
            }
            // The counter starts at 0, so the first stored message is numbered 0001; the UTC
            // timestamp before the number makes names sort by arrival, which messages() relies on.
            const int number = ++m_count;
            const QString name = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
                + QStringLiteral("-%1.eml").arg(number, 4, 10, QLatin1Char('0'));
            const QString path = QDir(m_options.folder).filePath(name);
            // The .part name does not match the "*.eml" filter in messages(), so an unfinished
            // file never appears in the list.
            QFile file(path + QStringLiteral(".part"));
            // Envelope lines are prepended as headers: the sender, the recipients joined as
            // "<a@b>, <c@d>", and the account name or "none".
            const QByteArray envelope = "X-Sandbox-Envelope-From: <" + from + ">\r\nX-Sandbox-Envelope-To: <"
                + recipients.join(">, <") + ">\r\nX-Sandbox-Auth: "
                + (authenticated ? m_options.user.toUtf8() : QByteArray("none")) + "\r\n";
            // Written whole under a temporary name first, so the list never shows half a message.
            if (file.open(QIODevice::WriteOnly) && file.write(envelope + message) == envelope.size() + message.size()
                && file.flush()) {
                file.close();
                QFile::rename(path + QStringLiteral(".part"), path);
                // The reply names the file, the same name messages() lists and raw() accepts.
                say(client, "250 2.0.0 Ok: stored as " + name.toUtf8());
            } else {
                // A failed open, short write or failed flush removes the partial file and answers
                // with a temporary failure.
                file.remove();
                say(client, "451 4.3.0 Cannot store the message");
            }
        } else if (verb == "RSET") {
            // RSET drops the transaction but keeps the login.
            hasFrom = false;
            recipients.clear();
            say(client, "250 2.0.0 Ok");
        } else if (verb == "NOOP") {
            say(client, "250 2.0.0 Ok");
        } else if (verb == "QUIT") {
            say(client, "221 2.0.0 Bye");
            return;
        } else {
            say(client, "502 5.5.2 Command not implemented");
        }
    }
    // Only a too-long line gets a parting reply; other endings close without one.
    if (tooLong) {
        say(client, "500 5.5.2 Line too long");
    }
}

std::vector<MailSink::Stored> MailSink::messages() const
{
    std::vector<Stored> out;
    // Sorted by name, which for the timestamped names is arrival order.
    const QFileInfoList files = QDir(m_options.folder).entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // Only the first 256 KiB are read, enough for the headers; a header section longer than
        // that is cut there.
        const HeaderBlock h = headersOf(file.read(256 * 1024));
        // received is the file's modification time, and bytes its size including the envelope
        // lines.
        out.push_back({info.fileName(), info.lastModified(), decodeHeader(h.from), decodeHeader(h.to),
            decodeHeader(h.subject), info.size()});
    }
    return out;
}

QByteArray MailSink::raw(const QString& file) const
{
    // Only a name the list shows: nothing outside the folder.
    for (const Stored& s : messages()) {
        if (s.file == file) {
            QFile f(QDir(m_options.folder).filePath(file));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
    }
    return {};
}

QString MailSink::decodeHeader(const QByteArray& value)
{
    QString out;
    qsizetype at = 0;
    bool previousWasWord = false;
    // Each turn finds the next complete encoded word "=?charset?enc?text?=", adds the plain text
    // before it and then the decoded word; a rest without a complete word is taken as UTF-8.
    while (at < value.size()) {
        const qsizetype start = value.indexOf("=?", at);
        const qsizetype q1 = start < 0 ? -1 : value.indexOf('?', start + 2);
        const qsizetype q2 = q1 < 0 ? -1 : value.indexOf('?', q1 + 1);
        const qsizetype end = q2 < 0 ? -1 : value.indexOf("?=", q2 + 1);
        if (end < 0) {
            out += QString::fromUtf8(value.mid(at));
            break;
        }
        const QByteArray between = value.mid(at, start - at);
        // Space between two encoded words is not part of the text.
        if (!(previousWasWord && between.trimmed().isEmpty())) {
            out += QString::fromUtf8(between);
        }
        // A language tag after "*" is dropped, so "UTF-8*ja" is looked up as "UTF-8".
        const QByteArray charset = value.mid(start + 2, q1 - start - 2).split('*').value(0);
        const QByteArray encoding = value.mid(q1 + 1, q2 - q1 - 1).toUpper();
        const QByteArray text = value.mid(q2 + 1, end - q2 - 1);
        // Any encoding other than B is treated as Q.
        const QByteArray bytes = encoding == "B" ? QByteArray::fromBase64(text) : decodeQ(text);
        out += decodeCharset(charset, bytes);
        previousWasWord = true;
        at = end + 2;
    }
    return out;
}
