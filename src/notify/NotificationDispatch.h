#pragma once

#include <QString>

class ErrorReport;
class Log;
class Settings;
struct SubsystemPorts;

// Tells the user about a product that has become available: composes its notification mail
// (PC or mobile layout, plain text or HTML) and hands it to mail sending when mail is on.
class NotificationDispatch
{
public:
    // `ports` is read at each call, so mail sending joins once the main window plugs it in.
    NotificationDispatch(Settings& settings, ErrorReport& report, Log* log, SubsystemPorts& ports);

    // The mail for one product. Errors (including mail sending's own) are reported under
    // "[Notify]"; the caller goes on either way.
    void Notify(const QString& productAddress, const QString& asin, const QString& displayName);

    // The body for the settings' layout. `store` is scheme and host of the store's web pages.
    static QString mailBody(bool mobile, bool plainText, const QString& store, const QString& productAddress,
        const QString& asin, const QString& displayName);
    // The start of the store's mobile links, the ASIN goes right after it.
    static QString mobileLinkBase(const QString& store);
    // The name as HTML text: & < > ' " as character references.
    static QString htmlEscaped(const QString& text);

private:
    Settings& m_settings;
    ErrorReport& m_report;
    Log* m_log;
    SubsystemPorts& m_ports;
};
