/*
 * Sends the notification mail through the mail components, using addresses, server and credentials
 * read from the settings. MailSend wraps send so that a RuntimeError is logged and then rethrown.
 * send stops early with an empty result when an address is blank, TLS fails or the program is
 * ending. It returns a refusal text when an address fails the envelope check, and otherwise the
 * Delivered text or the component's last error. When POP-before-SMTP is on, PopConnect logs in
 * first and waitAfterPop waits before SMTP starts. Both components get the waiting callback, which
 * keeps events running and stops once the window is ending.
 */
#include "notify/MailSender.h"

#include "core/ErrorReport.h"
#include "core/Log.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "core/VbConvert.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/mail/MailComponents.h"
#include "platform/mail/MailMessage.h"
#include "settings/PasswordScrambling.h"

namespace {

const QString Delivered = QStringLiteral("とどいた");
const QString MailCharset = QStringLiteral("ISO-2022-JP");
const QString MailSubject = QStringLiteral("Tolvaren");
constexpr int BalloonInfoIcon = 1;
// Thirty seconds for the error balloons shown by ShowMailError.
constexpr int BalloonTimeOutMs = 30000;
// Between two looks at the clock while waiting after the POP log-in: short enough that events
// run at once, long enough that the wait does not keep a core busy.
constexpr int PopWaitRestMs = 10;

} // namespace

MailSender::MailSender(Settings& settings, Dialogs& dialogs, ErrorReport& report, Clock& clock, MainWindowPort& window,
                       MailComponents& components)
    : m_settings(settings)
    , m_dialogs(dialogs)
    , m_report(report)
    , m_clock(clock)
    , m_window(window)
    , m_components(components)
{ }

// Logging here adds the error number and description under "mail", and the rethrow still hands the
// same RuntimeError to the caller.
QString MailSender::MailSend(const QString& body)
{
    try {
        return send(body);
    } catch (const RuntimeError& e) {
        log(QStringLiteral("not sent: error ") + QString::number(e.number()) + QLatin1Char(' ') + e.description());
        throw;
    }
}

QString MailSender::send(const QString& body)
{
    std::unique_ptr<SmtpComponent> smtp = m_components.createSmtp();
    const QString address = m_settings.sGet_ini(Keys::MailAddress);
    const QString from = m_settings.sGet_ini(Keys::MailFrom);
    const QString user = m_settings.sGet_ini(Keys::MailSid);
    // The settings hold both passwords scrambled; DecryptText turns them back before use.
    const QString password = DecryptText(m_settings.sGet_ini(Keys::MailSpw));
    const QString server = m_settings.sGet_ini(Keys::MailServer);

    // A blank sender or recipient shows a message box and returns an empty string, not a refusal
    // text. The sender is checked first, so with both blank only its box appears.
    if (Vb::trim(from).isEmpty()) {
        m_dialogs.messageBox({ QStringLiteral("送信元未入力"), {}, MsgButtons::Ok, MsgIcon::None, std::nullopt });
        log(QStringLiteral("not sent: no sender address"));
        return {};
    }
    if (Vb::trim(address).isEmpty()) {
        m_dialogs.messageBox({ QStringLiteral("送信先未入力"), {}, MsgButtons::Ok, MsgIcon::None, std::nullopt });
        log(QStringLiteral("not sent: no recipient address"));
        return {};
    }
    // Before any server is asked: a hand-edited address with a line break or a stray bracket
    // would otherwise add commands or recipients to the envelope.
    QString refused;
    if (const QString problem = envelopeProblem(Vb::trim(from)); !problem.isEmpty()) {
        refused = QStringLiteral("The sender address (\"Mail\"/\"From\") cannot be used: ") + problem;
    }
    // Every recipient is checked, but only the first problem found is kept, and a sender problem
    // takes precedence over any recipient's.
    for (const QString& to : splitRecipients(address)) {
        if (const QString problem = envelopeProblem(to); refused.isEmpty() && !problem.isEmpty()) {
            refused = QStringLiteral("The recipient address (\"Mail\"/\"Address\") cannot be used: ") + problem;
        }
    }
    if (!refused.isEmpty()) {
        log(QStringLiteral("not sent: ") + refused);
        return refused;
    }

    // Only the value 1 turns on POP-before-SMTP. If the program starts ending during the wait,
    // nothing is sent and the result is empty.
    if (Vb::toInt16(m_settings.sGet_ini(Keys::MailPop)) == 1) {
        PopConnect();
        waitAfterPop(Vb::toInt32(m_settings.sGet_ini(Keys::SmtpWait)));
        if (m_window.isEnding()) {
            log(QStringLiteral("not sent: the program is ending"));
            return {};
        }
    }

    smtp->reset();
    smtp->setWaiting(waiting());
    smtp->setCharset(MailCharset);
    if (Vb::toInt16(m_settings.sGet_ini(Keys::MailSslSmtp)) == 1) {
        // A non-zero result from startSsl means failure: a balloon is shown and the result is
        // empty.
        if (smtp->startSsl() != 0) {
            ShowMailError(QStringLiteral("Error"), QStringLiteral(" SSL/TLS library failed"));
            log(QStringLiteral("not sent: TLS is not available"));
            return {};
        }
    }
    const QString trimmedServer = Vb::trim(server);
    smtp->setServer(trimmedServer);
    smtp->setSender(Vb::trim(from));
    const QString trimmedUser = Vb::trim(user);
    const QString trimmedPassword = Vb::trim(password);
    // Credentials are set only when user, password and server are all non-empty after trimming;
    // otherwise both are cleared. The log line below adds "as user" on user and password alone.
    if (!trimmedUser.isEmpty() && !trimmedPassword.isEmpty() && !trimmedServer.isEmpty()) {
        smtp->setUser(trimmedUser);
        smtp->setPassword(trimmedPassword);
    } else {
        smtp->setUser(QString());
        smtp->setPassword(QString());
    }
    // The whole address setting is passed as one string; splitRecipients served only the envelope
    // check above.
    smtp->addRecipient(address, 0);
    smtp->setSubject(MailSubject);
    smtp->setBody(body);
    smtp->setBodyFormat(Vb::toInt16(m_settings.sGet_ini(Keys::MailText)) == 1 ? 0 : 1);

    // A non-zero send result takes the component's last error as the result; end runs whichever
    // way the send went.
    const QString result = smtp->send() != 0 ? smtp->lastError() : Delivered;
    smtp->end();

    const QString lost = smtp->lostCharacters();
    if (!lost.isEmpty()) {
        log(QStringLiteral("characters ISO-2022-JP cannot carry were sent as \"?\": ") + lost);
    }
    log(QStringLiteral("to ") + Vb::trim(address) + QStringLiteral(" via ") + trimmedServer
        + (trimmedUser.isEmpty() || trimmedPassword.isEmpty() ? QString() : QStringLiteral(" as ") + trimmedUser)
        + QStringLiteral(": ") + result);
    return result;
}

void MailSender::PopConnect()
{
    guarded(m_report, QStringLiteral("PopConnect"), [&] {
        const QString server = m_settings.sGet_ini(Keys::MailPopServer);
        const QString user = m_settings.sGet_ini(Keys::MailPopId);
        const QString password = DecryptText(m_settings.sGet_ini(Keys::MailPopPass));
        std::unique_ptr<PopImapComponent> pop = m_components.createPopImap();
        pop->setWaiting(waiting());

        QString problem;
        if (!user.isEmpty() && !server.isEmpty() && !password.isEmpty()) {
            int sslPort = 0;
            int plainPort = 0;
            // "1" selects protocol 1 with the IMAP ports 993 (TLS) and 143. Anything else selects
            // protocol 0 with the POP3 ports 995 and 110.
            if (m_settings.sGet_ini(Keys::MailImap4) == QLatin1String("1")) {
                pop->setProtocol(1);
                sslPort = 993;
                plainPort = 143;
            } else {
                pop->setProtocol(0);
                sslPort = 995;
                plainPort = 110;
            }
            if (m_settings.sGet_ini(Keys::MailSsl) == QLatin1String("1")) {
                pop->setPort(sslPort);
                // A TLS failure shows its balloon and returns before disconnect.
                if (pop->startSsl() != 0) {
                    ShowMailError(QStringLiteral("ERROR"), QStringLiteral("Initialize SSL/TLS library failed"));
                    return;
                }
            } else {
                pop->setPort(plainPort);
            }
            // Server, user and password are used as stored, untrimmed. A failed log-in is logged
            // with the server's error and shown as a general message. Missing values skip the
            // connection with their own message, and disconnect runs in both cases.
            if (pop->connectAndLogin(server, user, password) != 0) {
                log(QStringLiteral("POP-before-SMTP log-in to ") + server + QStringLiteral(" failed: ")
                    + pop->lastError());
                problem = QStringLiteral("Connecting server fails, ")
                    + QStringLiteral("Please retry later and make sure username and password are correct.");
            }
        } else {
            problem = QStringLiteral("Please input POP3 server address, username and password!");
        }
        pop->disconnect();
        if (!Vb::trim(problem).isEmpty()) {
            ShowMailError(QStringLiteral("ERROR"), problem);
        }
    });
}

void MailSender::ShowMailError(const QString& heading, const QString& text)
{
    m_window.ShowBalloonTip(heading + QStringLiteral("\r\n") + text, MailSubject, BalloonInfoIcon, BalloonTimeOutMs);
}

// Example: with 5 seconds, waitMs is 5000. If the tick goes from 0xFFFFFFF0 to 0x10, the unsigned
// difference adds 32 ms. The loop ends only when waited passes waitMs, so 0 seconds still waits
// for at least one tick to elapse. A negative value ends after the first events.
void MailSender::waitAfterPop(std::int32_t seconds)
{
    // Counted in 64 bits from the unsigned differences of the wrapping tick, so neither the
    // product nor the wrap of the tick can cut the wait short or make it endless.
    const std::int64_t waitMs = static_cast<std::int64_t>(seconds) * 1000;
    std::uint32_t last = m_clock.tickCount();
    std::int64_t waited = 0;
    for (;;) {
        m_clock.doEvents();
        const std::uint32_t now = m_clock.tickCount();
        waited += static_cast<std::uint32_t>(now - last);
        last = now;
        if (waited > waitMs || m_window.isEnding()) {
            return;
        }
        m_clock.sleep(PopWaitRestMs);
    }
}

// Returning true lets a component's blocking call go on waiting; false once the window is ending.
MailWaiting MailSender::waiting()
{
    return [this] {
        m_clock.doEvents();
        return !m_window.isEnding();
    };
}

// Nothing is written when the report has no log.
void MailSender::log(const QString& text)
{
    if (Log* log = m_report.log()) {
        log->write(QStringLiteral("mail"), text);
    }
}
