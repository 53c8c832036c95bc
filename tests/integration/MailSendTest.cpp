/*
 * Integration tests that drive MailSender against real SMTP, POP3 and IMAP listeners named by the
 * environment, then check what the servers received and what the sender returned, logged, showed
 * in boxes or showed as tray balloons. A recording wrapper around the real CurlMailComponents
 * notes selected calls together with the fixture clock's tick, so tests can check the
 * POP-before-SMTP order and the wait before sending. The fixture builds the app, a log, an error
 * report and a sender in member order, and points the mail settings at the servers before each
 * test. Local listeners that accept a connection but stay silent, hold the exchange or sit on port
 * 465 cover the time-out, ending and implicit-TLS cases.
 */
#include "core/Log.h"
#include "notify/MailSender.h"
#include "platform/mail/MailComponents.h"
#include "settings/PasswordScrambling.h"
#include "support/AppFixture.h"
#include "support/MailServers.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Plain address used as the From setting; the tests expect it back unchanged as the envelope
// sender and in the From header.
const QString Sender = QStringLiteral("tolvaren@example.test");
// Half-width kana and the characters plain Shift_JIS converters lose, in a product line.
const QString Body = QStringLiteral("ｶﾞﾝﾀﾞﾑ 予約可能～①－∥\r\nhttp://www.amazon.co.jp/exec/obidos/ASIN/B000000001/");
// Body as the tests expect to read it back after ISO-2022-JP decoding: the kana are in full-width
// form and a trailing CR LF is added, so the sender must widen half-width kana and end the body
// with a line break.
const QString BodyAsRead = QStringLiteral("ガンダム 予約可能～①－∥\r\nhttp://www.amazon.co.jp/exec/obidos/ASIN/B000000001/\r\n");
// The text MailSend returns on success; every delivery check compares against it, and the log is
// expected to contain it after ": ".
const QString Delivered = QStringLiteral("とどいた");

// The real components, with the calls the tests ask about written down with the clock's tick.
class RecordingMailComponents final : public MailComponents
{
public:
    // One recorded call: a short text naming the call (and its argument, where one is noted) and
    // the clock tick at that moment.
    struct Event
    {
        QString what;
        // Taken from Clock::tickCount, which is a 32-bit value that the tests deliberately wrap,
        // so differences between ticks must be computed as unsigned subtraction.
        std::uint32_t tick;
    };

    // Builds the real components with the given time-outs; an empty TimeOuts keeps the program's
    // defaults, while the time-out test passes shorter ones.
    RecordingMailComponents(Clock& clock, CurlMailComponents::TimeOuts timeOuts)
        : m_clock(clock)
        , m_real(timeOuts)
    {
    }

    // Every component handed out is wrapped, so the calls a sender makes on it are noted in this
    // object's events.
    std::unique_ptr<SmtpComponent> createSmtp() override { return std::make_unique<Smtp>(*this, m_real.createSmtp()); }
    std::unique_ptr<PopImapComponent> createPopImap() override
    {
        return std::make_unique<Pop>(*this, m_real.createPopImap());
    }

    // Event names in call order, for comparing against an expected sequence or for whole-element
    // lookups with QStringList::contains.
    QStringList what() const
    {
        QStringList out;
        for (const Event& e : events) {
            out << e.what;
        }
        return out;
    }
    // Returns the tick of the first event with exactly this name; if there is none, it records a
    // non-fatal test failure and returns 0, so the test carries on with a meaningless difference.
    std::uint32_t tickOf(const QString& what) const
    {
        for (const Event& e : events) {
            if (e.what == what) {
                return e.tick;
            }
        }
        ADD_FAILURE() << "no event " << what.toStdString();
        return 0;
    }

    // Public so tests can clear it between cases or check that it stayed empty when no server
    // should be contacted.
    std::vector<Event> events;

private:
    // Reads the clock at the moment of the call, so an event's tick reflects when the wrapped call
    // ran, not when it was checked.
    void note(const QString& what) { events.push_back({what, m_clock.tickCount()}); }

    // Passes every SMTP call through to the real component and notes only the user setting and the
    // send.
    class Smtp final : public SmtpComponent
    {
    public:
        Smtp(RecordingMailComponents& owner, std::unique_ptr<SmtpComponent> real)
            : m_owner(owner)
            , m_real(std::move(real))
        {
        }
        void reset() override { m_real->reset(); }
        void setWaiting(MailWaiting waiting) override { m_real->setWaiting(std::move(waiting)); }
        void setCharset(const QString& charset) override { m_real->setCharset(charset); }
        int startSsl() override { return m_real->startSsl(); }
        void setServer(const QString& server) override { m_real->setServer(server); }
        void setSender(const QString& address) override { m_real->setSender(address); }
        void setUser(const QString& user) override
        {
            m_owner.note(QStringLiteral("smtp user ") + user);
            m_real->setUser(user);
        }
        void setPassword(const QString& password) override { m_real->setPassword(password); }
        int addRecipient(const QString& address, int kind) override { return m_real->addRecipient(address, kind); }
        void setSubject(const QString& subject) override { m_real->setSubject(subject); }
        void setBody(const QString& body) override { m_real->setBody(body); }
        void setBodyFormat(int format) override { m_real->setBodyFormat(format); }
        // Noted before the real send starts, so the tick marks the end of any POP-before-SMTP wait
        // rather than the end of the transfer.
        int send() override
        {
            m_owner.note(QStringLiteral("smtp send"));
            return m_real->send();
        }
        QString lastError() const override { return m_real->lastError(); }
        QString lostCharacters() const override { return m_real->lostCharacters(); }
        void end() override { m_real->end(); }

    private:
        RecordingMailComponents& m_owner;
        std::unique_ptr<SmtpComponent> m_real;
    };

    // Passes every POP/IMAP call through and notes the protocol, port, TLS start, log-in outcome
    // and disconnect; together these give the order the POP-before-SMTP test expects.
    class Pop final : public PopImapComponent
    {
    public:
        Pop(RecordingMailComponents& owner, std::unique_ptr<PopImapComponent> real)
            : m_owner(owner)
            , m_real(std::move(real))
        {
        }
        void setWaiting(MailWaiting waiting) override { m_real->setWaiting(std::move(waiting)); }
        void setProtocol(int protocol) override
        {
            m_owner.note(QStringLiteral("pop protocol ") + QString::number(protocol));
            m_real->setProtocol(protocol);
        }
        void setPort(int port) override
        {
            m_owner.note(QStringLiteral("pop port ") + QString::number(port));
            m_real->setPort(port);
        }
        int startSsl() override
        {
            m_owner.note(QStringLiteral("pop tls"));
            return m_real->startSsl();
        }
        // Noted after the real log-in returns, so the "pop logged in" tick is taken once the
        // server has answered; the wait that follows is measured from here.
        int connectAndLogin(const QString& server, const QString& user, const QString& password) override
        {
            const int status = m_real->connectAndLogin(server, user, password);
            // A status of 0 counts as success; any other value is noted as a failure.
            m_owner.note(status == 0 ? QStringLiteral("pop logged in") : QStringLiteral("pop log-in failed"));
            return status;
        }
        void disconnect() override
        {
            m_owner.note(QStringLiteral("pop disconnect"));
            m_real->disconnect();
        }
        QString lastError() const override { return m_real->lastError(); }

    private:
        RecordingMailComponents& m_owner;
        std::unique_ptr<PopImapComponent> m_real;
    };

    // The clock is shared with the fixture, so setting app.clock.tick shifts the ticks of every
    // later event.
    Clock& m_clock;
    CurlMailComponents m_real;
};

// The parts of a tray notification the tests compare: text, title, icon flags and time-out.
struct Balloon
{
    QString text;
    QString title;
    std::uint32_t icon;
    std::uint32_t timeOut;
};

// Collects only the shell calls that carry the info (balloon) flag; other tray calls are ignored,
// so an empty result means no balloon was shown.
std::vector<Balloon> balloons(const RecordingNotifyShell& shell)
{
    std::vector<Balloon> out;
    for (const auto& call : shell.calls) {
        if (call.flags() == Notify::NIF_INFO) {
            // A call holds either the wide or the narrow notify structure, and the flag selects
            // which one's icon and time-out fields to read.
            out.push_back({call.info(), call.infoTitle(), call.unicode ? call.w.dwInfoFlags : call.a.dwInfoFlags,
                call.unicode ? call.w.uTimeoutOrVersion : call.a.uTimeoutOrVersion});
        }
    }
    return out;
}

// A server that takes the connection and then never says a word.
class SilentServer
{
public:
    // Binds the loopback address with port 0, so the system picks a free port, then listens with a
    // backlog of 8 but never accepts; the system still completes client connections into the
    // backlog, so a client connects and then waits for a greeting that never comes.
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
        // Reads the bound address back to learn which port the system picked.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    // Closing the socket on destruction releases the port and drops any connection waiting in the
    // backlog.
    ~SilentServer() { ::close(m_fd); }
    // Copying is deleted so that only one object closes the descriptor.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port = 0;

private:
    int m_fd = -1;
};

// Each test gets fresh servers, app, log and sender; members are built in declaration order, so
// log follows app because it uses app.dir, report uses both, and the sender is created in SetUp
// only after app.start().
class MailSendTest : public testing::Test
{
protected:
    // Skips the test when no servers are configured, unless the environment requires them, in
    // which case the test fails with the reason.
    void SetUp() override
    {
        const std::optional<MailServers> found = MailServers::fromEnvironment();
        if (!found) {
            if (MailServers::required()) {
                FAIL() << MailServers::absentReason().toStdString();
            }
            GTEST_SKIP() << MailServers::absentReason().toStdString();
        }
        servers = *found;
        // The CA file of the test servers is handed to the mail code through this variable; the
        // certificate test unsets it to see verification fail.
        qputenv("TOLVAREN_CA_FILE", servers.caFile.toLocal8Bit());
        app.start();
        // Uses the recording components, so the tests can inspect every call this sender makes;
        // the sender returns the text that the tests check.
        sender = std::make_unique<MailSender>(app.settings, app.dialogs, report, app.clock, *app.form, components);
        set(Keys::MailAddress, recipient);
        set(Keys::MailFrom, Sender);
        useSmtp(servers.at(servers.smtp), false);
    }
    // Unsetting the variable keeps a CA file from one test from reaching a later test that expects
    // none.
    void TearDown() override { qunsetenv("TOLVAREN_CA_FILE"); }

    void set(const SettingKey& key, const QString& value) { app.settings.sSet_ini(key, value); }
    // A null user or password falls back to the servers' account, while an empty but non-null
    // string is stored as given; for example QString("") as the password stores an empty password,
    // whereas QString() stores servers.password.
    void useSmtp(const QString& server, bool ssl, const QString& user = {}, const QString& password = {})
    {
        set(Keys::MailServer, server);
        set(Keys::MailSslSmtp, ssl ? QStringLiteral("1") : QStringLiteral("0"));
        set(Keys::MailSid, user.isNull() ? servers.user : user);
        set(Keys::MailSpw, EncryptText(password.isNull() ? servers.password : password));
    }
    // Enables POP-before-SMTP with the servers' user; the password is stored as given with no
    // fallback, the IMAP4 and SSL flags are raw setting text, and wait is the SmtpWait setting.
    void usePop(const QString& server, const QString& password, const QString& imap4, const QString& ssl, int wait)
    {
        set(Keys::MailPop, QStringLiteral("1"));
        set(Keys::MailPopServer, server);
        set(Keys::MailPopId, servers.user);
        set(Keys::MailPopPass, EncryptText(password));
        set(Keys::MailImap4, imap4);
        set(Keys::MailSsl, ssl);
        set(Keys::SmtpWait, QString::number(wait));
    }
    // Reads the whole log file, so checks see every line written so far in this test.
    QString logText() const { return QString::fromUtf8(readFile(log.path())); }

    MailServers servers;
    AppFixture app;
    Log log{app.dir.filePath(QStringLiteral("mail.log"))};
    ErrorReport report{app.dialogs, &log};
    RecordingMailComponents components{app.clock, {}};
    std::unique_ptr<MailSender> sender;
    // A fresh address per fixture keeps mail from other tests out of this test's receivedFor
    // results.
    QString recipient = uniqueRecipient();
};

// Checks that a delivered mail is a single-part, 7-bit ISO-2022-JP notification with the expected
// headers and a body that decodes to BodyAsRead.
void expectNotificationMail(const ReceivedMail& mail, const QString& recipient, bool html)
{
    const MailParts parts = splitMail(mail.raw);
    EXPECT_EQ(parts.header("Subject"), "Tolvaren");
    EXPECT_EQ(parts.header("From"), Sender.toLatin1());
    EXPECT_EQ(parts.header("To"), recipient.toLatin1());
    EXPECT_EQ(parts.header("MIME-Version"), "1.0");
    EXPECT_EQ(parts.header("Content-Type"),
        html ? QByteArray("text/html; charset=ISO-2022-JP") : QByteArray("text/plain; charset=ISO-2022-JP"));
    EXPECT_EQ(parts.header("Content-Transfer-Encoding"), "7bit");
    // The Message-ID must be angle brackets around two non-empty parts joined by exactly one "@",
    // with no further brackets.
    EXPECT_TRUE(QString::fromLatin1(parts.header("Message-ID")).contains(QRegularExpression(QStringLiteral("^<[^<>@]+@[^<>@]+>$"))));
    EXPECT_FALSE(parts.header("Date").isEmpty());
    // One Content-Type and no "multipart" anywhere means the message was not split into parts.
    EXPECT_EQ(parts.count("Content-Type"), 1) << "one part";
    EXPECT_FALSE(mail.raw.toLower().contains("multipart"));
    // Every byte must be below 0x80 and every LF must follow a CR; the first failure stops the
    // loop, so a broken mail gives one failure rather than thousands.
    for (qsizetype i = 0; i < mail.raw.size(); ++i) {
        ASSERT_LT(static_cast<unsigned char>(mail.raw.at(i)), 0x80) << "7 bit at " << i;
        if (mail.raw.at(i) == '\n') {
            ASSERT_TRUE(i > 0 && mail.raw.at(i - 1) == '\r') << "bare LF at " << i;
        }
    }
    EXPECT_EQ(decodeIso2022Jp(parts.body), BodyAsRead);
}

// Sends through each transport in turn and checks that the server saw the expected TLS mode,
// authenticated user, envelope and content.
TEST_F(MailSendTest, DeliversWithAuthOverPlainStartTlsAndImplicitTls)
{
    struct Case
    {
        const char* name;
        QString server;
        bool ssl;
        bool text;
        const char* tls;
    };
    const Case cases[] = {
        {"plain", servers.at(servers.smtp), false, true, "none"},
        {"STARTTLS on another port", servers.at(servers.smtp), true, false, "starttls"},
        {"implicit TLS", QStringLiteral("smtps://") + servers.at(servers.smtps), true, true, "implicit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString to = uniqueRecipient();
        set(Keys::MailAddress, to);
        useSmtp(c.server, c.ssl);
        set(Keys::MailText, c.text ? QStringLiteral("1") : QStringLiteral("0"));

        // Through the port the main window wires, with its own components.
        EXPECT_EQ(app.form->ports().mail->MailSend(Body), Delivered);

        // Each case uses its own recipient, so exactly one mail is expected per case.
        const std::vector<ReceivedMail> mails = receivedFor(servers, to);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].tls, QLatin1String(c.tls));
        EXPECT_EQ(mails[0].authUser, servers.user);
        EXPECT_EQ(mails[0].mailFrom, Sender);
        EXPECT_EQ(mails[0].recipients, QStringList{to});
        expectNotificationMail(mails[0], to, !c.text);
    }
    // A successful send must show no message box and no balloon.
    EXPECT_TRUE(app.dialogs.boxes.empty());
    EXPECT_TRUE(balloons(app.tray).empty());
}

// Sends with a wrong password, then with the right one, and checks that the refusal is returned
// and logged but neither password is written to the log.
TEST_F(MailSendTest, WrongPasswordReturnsTheServersRefusalAndLogsItWithoutThePassword)
{
    useSmtp(servers.at(servers.smtp), false, servers.user, QStringLiteral("Wrong-pw-42"));
    const QString result = sender->MailSend(Body);
    // 535 is the SMTP reply code for rejected credentials, so the server's own refusal must appear
    // in the returned text.
    EXPECT_TRUE(result.startsWith(QLatin1String("Authentication failed"))) << result.toStdString();
    EXPECT_TRUE(result.contains(QLatin1String("535"))) << result.toStdString();
    EXPECT_TRUE(receivedFor(servers, recipient, 1, 0).empty());

    // Restores the servers' real credentials so the second send can deliver.
    useSmtp(servers.at(servers.smtp), false);
    EXPECT_EQ(sender->MailSend(Body), Delivered);

    const QString logged = logText();
    EXPECT_TRUE(logged.contains(result)) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral(": とどいた"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QLatin1String("Wrong-pw-42")));
    EXPECT_FALSE(logged.contains(servers.password));
}

// A user with an empty password must send without authenticating.
TEST_F(MailSendTest, UserWithoutPasswordSendsWithoutAuth)
{
    useSmtp(servers.at(servers.smtp), false, servers.user, QString(""));
    EXPECT_EQ(sender->MailSend(Body), Delivered);
    const std::vector<ReceivedMail> mails = receivedFor(servers, recipient);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].authUser.isEmpty());
    // QStringList::contains compares whole elements, so this passes only if setUser was called
    // with an empty user, even though the setting holds servers.user.
    EXPECT_TRUE(components.what().contains(QStringLiteral("smtp user ")));
}

// The no-auth listener offers neither authentication nor STARTTLS, so asking for either must fail
// with a message that names the missing feature.
TEST_F(MailSendTest, ServerLackingTheAuthOrTlsAskedForFailsAndGetsNoMail)
{
    useSmtp(servers.at(servers.smtpNoAuth), false);
    const QString noAuth = sender->MailSend(Body);
    EXPECT_TRUE(noAuth.contains(QLatin1String("offers no authentication"))) << noAuth.toStdString();

    useSmtp(servers.at(servers.smtpNoAuth), true);
    const QString noStartTls = sender->MailSend(Body);
    EXPECT_TRUE(noStartTls.contains(QLatin1String("does not offer STARTTLS"))) << noStartTls.toStdString();

    // Waits up to 500 before accepting that nothing arrived, so a mail wrongly sent has time to
    // show up.
    EXPECT_TRUE(receivedFor(servers, recipient, 1, 500).empty()) << "nothing may arrive without what was asked for";
}

// Without the CA file both STARTTLS and implicit TLS must refuse the server's certificate; naming
// the CA again lets the same settings deliver.
TEST_F(MailSendTest, CertificateNotInTheStoreFailsUnlessItsCaIsNamed)
{
    qunsetenv("TOLVAREN_CA_FILE");
    useSmtp(servers.at(servers.smtp), true);
    const QString starttls = sender->MailSend(Body);
    EXPECT_TRUE(starttls.contains(QLatin1String("certificate"))) << starttls.toStdString();
    useSmtp(QStringLiteral("smtps://") + servers.at(servers.smtps), true);
    const QString implicit = sender->MailSend(Body);
    EXPECT_TRUE(implicit.contains(QLatin1String("certificate"))) << implicit.toStdString();
    EXPECT_TRUE(receivedFor(servers, recipient, 1, 0).empty());

    // The settings still point at the implicit-TLS server, so this delivery goes over smtps.
    qputenv("TOLVAREN_CA_FILE", servers.caFile.toLocal8Bit());
    EXPECT_EQ(sender->MailSend(Body), Delivered);
    EXPECT_EQ(receivedFor(servers, recipient).size(), 1u);
}

// With TLS asked for and no port in the server setting, the sender must connect to 465.
TEST_F(MailSendTest, WithoutAPortTlsGoesTo465)
{
    // Nothing listens on the standard port here; the refusal names the port that was tried.
    useSmtp(QStringLiteral("127.0.0.1"), true);
    const QString result = sender->MailSend(Body);
    EXPECT_TRUE(result.startsWith(QLatin1String("Cannot connect to 127.0.0.1:465 "))) << result.toStdString();
}

// A listener that accepts but never greets must make the send time out within the shortened
// greeting time-out.
TEST_F(MailSendTest, ServerThatNeverAnswersTimesOut)
{
    SilentServer silent;
    useSmtp(servers.at(silent.port), false);
    // Components that give up after 2 s without a greeting, instead of the program's 30 s.
    RecordingMailComponents impatient{app.clock, {2000, 10000}};
    MailSender impatientSender(app.settings, app.dialogs, report, app.clock, *app.form, impatient);
    QElapsedTimer timer;
    timer.start();
    const QString result = impatientSender.MailSend(Body);
    const qint64 elapsed = timer.elapsed();
    EXPECT_TRUE(result.startsWith(QLatin1String("Timed out"))) << result.toStdString();
    // The bounds allow scheduling slack: at least about 2 s must pass, but far less than the 30 s
    // default.
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 6000);
}

// A blank sender or recipient must show its own box and return an empty string before any POP or
// SMTP call, even with POP-before-SMTP enabled.
TEST_F(MailSendTest, MissingSenderOrRecipientShowsItsBoxAndTriesNothing)
{
    usePop(servers.at(servers.pop3), servers.password, QStringLiteral("0"), QStringLiteral("0"), 0);
    set(Keys::MailFrom, QStringLiteral("　 "));
    // The sender setting holds only an ideographic space and an ASCII space, so both must count as
    // blank.
    EXPECT_EQ(sender->MailSend(Body), QString());
    set(Keys::MailFrom, Sender);
    set(Keys::MailAddress, QStringLiteral(" "));
    EXPECT_EQ(sender->MailSend(Body), QString());

    // Boxes come in call order: the first from the blank sender, the second from the blank
    // recipient.
    ASSERT_EQ(app.dialogs.boxes.size(), 2u);
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("送信元未入力"));
    EXPECT_EQ(app.dialogs.boxes[1].text, QStringLiteral("送信先未入力"));
    for (const auto& box : app.dialogs.boxes) {
        EXPECT_EQ(box.buttons, MsgButtons::Ok);
    }
    EXPECT_TRUE(components.events.empty()) << "no POP log-in and no SMTP";
}

// One POP-before-SMTP case: the raw IMAP4 and SSL setting texts, the protocol, port and TLS the
// sender must pick from them, and which listener serves that combination.
struct PopCase
{
    const char* imap4;
    const char* ssl;
    int protocol;
    int port;
    bool tls;
    // Pointer to the MailServers member that holds that listener's port, read as
    // servers.*listener.
    int MailServers::*listener;
};

// Each setting combination must log in with the matching protocol, port and TLS, disconnect, and
// then wait about two seconds before sending.
TEST_F(MailSendTest, PopBeforeSmtpLogsInWithTheChosenProtocolPortAndTlsThenWaits)
{
    const PopCase cases[] = {
        {"1", "1", 1, 993, true, &MailServers::imaps},
        {"1", "0", 1, 143, false, &MailServers::imap},
        {"0", "1", 0, 995, true, &MailServers::pop3s},
        {"0", "0", 0, 110, false, &MailServers::pop3},
        // Only the exact text "1" counts.
        {"true", "1", 0, 995, true, &MailServers::pop3s},
        {"1", "true", 1, 143, false, &MailServers::imap},
    };
    for (const PopCase& c : cases) {
        SCOPED_TRACE(std::string("IMAP4=") + c.imap4 + " SSL=" + c.ssl);
        // Cleared so that tickOf and the order check see only this case's events.
        components.events.clear();
        // The server names the listener's own port; the protocol and TLS chosen must match it or
        // the log-in fails.
        usePop(servers.at(servers.*c.listener), servers.password, QLatin1String(c.imap4), QLatin1String(c.ssl), 2);
        EXPECT_EQ(sender->MailSend(Body), Delivered);

        QStringList expected{QStringLiteral("pop protocol ") + QString::number(c.protocol),
            QStringLiteral("pop port ") + QString::number(c.port)};
        if (c.tls) {
            expected << QStringLiteral("pop tls");
        }
        expected << QStringLiteral("pop logged in") << QStringLiteral("pop disconnect");
        // Only the leading events are compared; the SMTP events recorded later in the list are not
        // part of this check.
        EXPECT_EQ(components.what().mid(0, expected.size()), expected);
        // For example, log-in at tick 5000 and send at tick 7030 gives 2030, inside the 2000 to
        // 2100 window that the wait setting of 2 calls for.
        const std::uint32_t waited
            = components.tickOf(QStringLiteral("smtp send")) - components.tickOf(QStringLiteral("pop logged in"));
        EXPECT_GT(waited, 2000u);
        EXPECT_LT(waited, 2100u);
    }
    EXPECT_TRUE(balloons(app.tray).empty());
    // All six cases send to the fixture's recipient, so six mails must have arrived.
    EXPECT_EQ(receivedFor(servers, recipient, 6).size(), 6u);
}

// A zero wait must still send right after log-in, and a wait that spans the 32-bit tick wrap must
// still last about one second.
TEST_F(MailSendTest, PopWaitOfZeroAndAcrossTheTickWrap)
{
    usePop(servers.at(servers.pop3), servers.password, QStringLiteral("0"), QStringLiteral("0"), 0);
    EXPECT_EQ(sender->MailSend(Body), Delivered);
    ASSERT_TRUE(components.what().contains(QStringLiteral("pop logged in"))) << logText().toStdString();
    const std::uint32_t zeroWait
        = components.tickOf(QStringLiteral("smtp send")) - components.tickOf(QStringLiteral("pop logged in"));
    // At least one tick must pass between log-in and send even with no wait.
    EXPECT_GE(zeroWait, 1u);
    EXPECT_LT(zeroWait, 100u);

    components.events.clear();
    set(Keys::SmtpWait, QStringLiteral("1"));
    // Starts 300 ticks before the wrap, so a one-second wait ends after the counter has passed
    // zero.
    app.clock.tick = 0xFFFFFFFFu - 300; // the tick wraps during the wait
    EXPECT_EQ(sender->MailSend(Body), Delivered);
    ASSERT_TRUE(components.what().contains(QStringLiteral("pop logged in"))) << logText().toStdString();
    const std::uint32_t login = components.tickOf(QStringLiteral("pop logged in"));
    const std::uint32_t send = components.tickOf(QStringLiteral("smtp send"));
    // Unsigned subtraction still gives the wait: login at 4294967000 and send at 704 give 704 +
    // 296 = 1000.
    EXPECT_LT(send, login) << "the tick wrapped";
    EXPECT_GT(send - login, 1000u);
    EXPECT_LT(send - login, 1100u);
}

// A POP log-in that cannot proceed must show one info balloon with its reason, and the mail must
// still be sent.
TEST_F(MailSendTest, PopProblemsShowTheirBalloonAndTheMailStillGoes)
{
    struct Case
    {
        const char* name;
        QString password;
        QString balloon;
    };
    const Case cases[] = {
        {"empty password", QString(), QStringLiteral("ERROR\r\nPlease input POP3 server address, username and password!")},
        {"wrong password", QStringLiteral("Wrong-pw-42"),
            QStringLiteral("ERROR\r\nConnecting server fails, Please retry later and make sure username and password "
                           "are correct.")},
    };
    // Counts the sends so the final check expects one mail per case.
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.tray.calls.clear();
        // A null password is stored as given, because usePop has no fallback, so the first case
        // really has an empty password.
        usePop(servers.at(servers.pop3), c.password, QStringLiteral("0"), QStringLiteral("0"), 1);
        EXPECT_EQ(sender->MailSend(Body), Delivered);
        ++sent;
        const std::vector<Balloon> shown = balloons(app.tray);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.balloon);
        EXPECT_EQ(shown[0].title, QStringLiteral("Tolvaren"));
        // The balloon uses the info icon and a 30000 time-out.
        EXPECT_EQ(shown[0].icon, Notify::NIIF_INFO);
        EXPECT_EQ(shown[0].timeOut, 30000u);
    }
    EXPECT_EQ(receivedFor(servers, recipient, sent).size(), static_cast<size_t>(sent));
    // The failed POP log-in must also be written to the log.
    EXPECT_TRUE(logText().contains(QStringLiteral("POP-before-SMTP log-in to ")));
}

// A header mailbox as a mail reader takes it apart: the display name with its encoded words
// decoded, and the address; empty when the header has no "name <address>" form.
std::pair<QString, QString> readMailbox(const QByteArray& header)
{
    // Splits "name <address>", where the address has no brackets or whitespace; a header without
    // this form yields an empty pair.
    const QRegularExpression form(QStringLiteral("^(.*) <([^<>\\s]+)>$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(header));
    if (!m.hasMatch()) {
        return {};
    }
    QString name;
    // Whitespace between two encoded words is not part of the text.
    const QRegularExpression word(QStringLiteral("=\\?ISO-2022-JP\\?B\\?([A-Za-z0-9+/=]+)\\?="));
    const QString phrase = m.captured(1);
    // Position just after the last encoded word; text between words must be whitespace only, which
    // is dropped.
    qsizetype at = 0;
    for (const QRegularExpressionMatch& w : word.globalMatch(phrase)) {
        // Non-whitespace text before an encoded word means the name is not made only of encoded
        // words, so the result is empty.
        if (!phrase.mid(at, w.capturedStart() - at).trimmed().isEmpty()) {
            return {};
        }
        name += decodeIso2022Jp(QByteArray::fromBase64(w.captured(1).toLatin1()));
        at = w.capturedEnd();
    }
    // A name with no encoded word leaves at at 0; for example "Plain <a@b>" gives an empty pair,
    // as does text after the last word.
    if (at == 0 || !phrase.mid(at).trimmed().isEmpty()) {
        return {};
    }
    return {name, m.captured(2)};
}

// Display names must travel as encoded words beside a plain address, while the envelope carries
// only the address.
TEST_F(MailSendTest, DisplayNamesAreEncodedWordsBesideAPlainAddress)
{
    set(Keys::MailFrom, QStringLiteral("山田 太郎 <") + Sender + QLatin1Char('>'));
    set(Keys::MailAddress, QStringLiteral("受取 人 <") + recipient + QLatin1Char('>'));
    EXPECT_EQ(sender->MailSend(Body), Delivered);

    const std::vector<ReceivedMail> mails = receivedFor(servers, recipient);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].mailFrom, Sender);
    EXPECT_EQ(mails[0].recipients, QStringList{recipient});
    const MailParts parts = splitMail(mails[0].raw);
    // Whitespace between encoded words is dropped, so the space in each expected name must be
    // encoded inside a word.
    EXPECT_EQ(readMailbox(parts.header("From")), std::make_pair(QStringLiteral("山田 太郎"), Sender))
        << parts.header("From").toStdString();
    EXPECT_EQ(readMailbox(parts.header("To")), std::make_pair(QStringLiteral("受取 人"), recipient))
        << parts.header("To").toStdString();
}

// A setting that would inject a line break, extra brackets or a second address must be refused
// with a message naming the setting, before any server is contacted.
TEST_F(MailSendTest, AnAddressTheEnvelopeCannotCarryIsRefusedBeforeAnyServerIsAsked)
{
    HeldServer smtp;
    HeldServer pop;
    ASSERT_TRUE(smtp.listening() && pop.listening());
    useSmtp(servers.at(smtp.port()), false);
    usePop(servers.at(pop.port()), servers.password, QStringLiteral("0"), QStringLiteral("0"), 0);
    // Each case pairs a setting with the bad value and the setting name that the refusal must
    // quote.
    const struct
    {
        const SettingKey& key;
        QString value;
        const char* names;
    } cases[] = {
        {Keys::MailAddress, recipient + QStringLiteral("\rBcc: evil@example.com"), "\"Mail\"/\"Address\""},
        {Keys::MailAddress, recipient + QStringLiteral(">\rRCPT TO:<evil@example.com"), "\"Mail\"/\"Address\""},
        {Keys::MailAddress, recipient + QStringLiteral("> <evil@example.com>"), "\"Mail\"/\"Address\""},
        {Keys::MailAddress, QStringLiteral("ok@example.jp; ") + recipient + QStringLiteral(">"), "\"Mail\"/\"Address\""},
        {Keys::MailFrom, Sender + QStringLiteral("\rRCPT TO:<evil@example.com>"), "\"Mail\"/\"From\""},
        {Keys::MailFrom, QStringLiteral("<") + Sender, "\"Mail\"/\"From\""},
    };
    // A server asked is let go at once, so that an address wrongly let through fails quickly.
    bool asked = false;
    QTimer watcher;
    // Any connection to either listener is noted and dropped at once, so an address wrongly let
    // through fails quickly instead of hanging the test.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (HeldServer* server : {&smtp, &pop}) {
            if (server->connected()) {
                asked = true;
                server->drop();
            }
        }
    });
    watcher.start(5);
    // Lets real Qt events, such as the watcher's time-outs, be handled while MailSend runs.
    app.clock.processRealEvents = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        set(Keys::MailAddress, recipient);
        set(Keys::MailFrom, Sender);
        set(c.key, c.value);
        // Checks that the settings store keeps the CR and brackets as written; otherwise the case
        // would not test the sender at all.
        ASSERT_EQ(app.settings.sGet_ini(c.key), c.value) << "the settings file carries the case";
        const QString result = sender->MailSend(Body);
        EXPECT_TRUE(result.contains(QLatin1String(c.names)) && result.contains(QLatin1String("cannot be used")))
            << result.toStdString();
        // The refusal must be logged with the "not sent: " prefix.
        EXPECT_TRUE(logText().contains(QStringLiteral("not sent: ") + result));
    }
    watcher.stop();
    // Both the flag and the current connections are checked, so a connection made after the last
    // watcher time-out still counts.
    EXPECT_FALSE(asked || smtp.connected() || pop.connected()) << "no server was asked";
    EXPECT_TRUE(components.events.empty());
    EXPECT_TRUE(app.dialogs.boxes.empty());
}

// With ":465" in the server setting, the client must start a TLS handshake at once instead of
// waiting for an SMTP greeting.
TEST_F(MailSendTest, AServerWrittenWithPort465IsTlsFromTheFirstByte)
{
    // Port 465 on a loopback address of its own, so no other test's "nothing listens on
    // 127.0.0.1:465" is disturbed.
    std::unique_ptr<HeldServer> held;
    QString host;
    // The loop body runs at least once, so held is set when listening() is checked after the loop.
    for (int tries = 0; tries < 20 && !(held && held->listening()); ++tries) {
        // Picks the middle two octets at random: r = 0x1234 gives 127.18.52.7.
        const quint32 r = QRandomGenerator::global()->bounded(1u, 0xFFFFu);
        host = QStringLiteral("127.%1.%2.7").arg(r >> 8).arg(r & 0xFF);
        held = std::make_unique<HeldServer>(host.toLatin1().constData(), 465);
    }
    // Ports below 1024 usually need privileges, so the test is skipped when none of the addresses
    // could be bound.
    if (!held->listening()) {
        GTEST_SKIP() << "port 465 cannot be bound here (not root?)";
    }
    useSmtp(host + QStringLiteral(":465"), true);
    QByteArray first;
    // The listener reads on its own thread, up to 4000, while MailSend blocks this one; dropping
    // the connection afterwards ends the client's handshake.
    std::thread server([&] {
        first = held->firstBytes(4000);
        held->drop();
    });
    const QString result = sender->MailSend(Body);
    // Joined before first is read, so the thread's write is complete when it is checked.
    server.join();
    EXPECT_NE(result, Delivered);
    // A TLS handshake record (22) of TLS 1.x: the client spoke TLS without waiting for a greeting.
    ASSERT_GE(first.size(), 2) << "the client waited for a greeting, as for STARTTLS: " << result.toStdString();
    EXPECT_EQ(first.at(0), '\x16');
    EXPECT_EQ(first.at(1), '\x03');
}

// While a server holds the exchange, Qt events must keep running, and setting Ending must make the
// sender give up quickly, for both SMTP and POP.
TEST_F(MailSendTest, EventsRunWhileAServerHoldsTheExchangeAndEndingGivesItUp)
{
    struct Case
    {
        const char* name;
        bool pop;
    };
    // In the POP case SMTP points at the real server, so not being delivered shows that ending
    // stops the whole send, not only the POP step.
    for (const Case c : {Case{"SMTP", false}, Case{"POP", true}}) {
        SCOPED_TRACE(c.name);
        HeldServer held;
        // Reset for each case because the previous case's watcher left it set.
        app.form->state().Ending = false;
        app.clock.processRealEvents = true;
        if (c.pop) {
            usePop(servers.at(held.port()), servers.password, QStringLiteral("0"), QStringLiteral("0"), 0);
            useSmtp(servers.at(servers.smtp), false);
        } else {
            set(Keys::MailPop, QStringLiteral("0"));
            useSmtp(servers.at(held.port()), false);
        }
        int looks = 0;
        bool heldWhenEnded = false;
        QTimer watcher;
        // Sets Ending only once a client is connected and only if it is not already set, so
        // heldWhenEnded proves the event ran during the exchange.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            ++looks;
            if (held.connected() && !app.form->state().Ending) {
                heldWhenEnded = true;
                app.form->state().Ending = true;
            }
        });
        watcher.start(10);
        QElapsedTimer timer;
        timer.start();
        const QString result = sender->MailSend(Body);
        const qint64 elapsed = timer.elapsed();
        watcher.stop();
        EXPECT_TRUE(heldWhenEnded) << "the test's events ran while the server held the exchange";
        EXPECT_GT(looks, 0);
        // Well under the 30 s default greeting time-out, so the sender must have stopped on Ending
        // rather than waiting out the time-out.
        EXPECT_LT(elapsed, 5000) << "the 30 s greeting time-out was not waited out";
        EXPECT_NE(result, Delivered) << result.toStdString();
    }
    // Neither case may deliver anything to the recipient.
    EXPECT_TRUE(receivedFor(servers, recipient, 1, 0).empty());
}

} // namespace
