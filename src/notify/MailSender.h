#pragma once

#include "core/SubsystemPorts.h"
#include "platform/mail/MailComponents.h"

#include <QString>

class Clock;
class Dialogs;
class ErrorReport;
class MainWindowPort;
class Settings;

// Sends the notification mail over SMTP with the settings of the "Mail" section: optional
// authentication, TLS, and a POP3/IMAP4 log-in before sending (POP-before-SMTP).
class MailSender final : public MailPort
{
public:
    MailSender(Settings& settings, Dialogs& dialogs, ErrorReport& report, Clock& clock, MainWindowPort& window,
               MailComponents& components);

    // "とどいた" when the server took the mail, the component's error text when it did not, empty
    // when no mail was attempted (an address missing, TLS unavailable, the program ending). An
    // address the SMTP envelope cannot carry is refused, with its reason, before any server is
    // asked. Events run while a server is talked to. A setting that is no number raises
    // RuntimeError to the caller. Every result is logged.
    QString MailSend(const QString& body) override;

    // The POP3/IMAP4 log-in; reports its own failures in a balloon.
    void PopConnect();

    // A balloon: heading, CR LF, text.
    void ShowMailError(const QString& heading, const QString& text);

private:
    QString send(const QString& body);
    // Waits `seconds` on the clock after the log-in, letting events run.
    void waitAfterPop(std::int32_t seconds);
    // While a server is talked to, events run; the program ending gives the exchange up.
    MailWaiting waiting();
    void log(const QString& text);

    Settings& m_settings;
    Dialogs& m_dialogs;
    ErrorReport& m_report;
    Clock& m_clock;
    MainWindowPort& m_window;
    MailComponents& m_components;
};
