#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// One mail as it goes over SMTP: a single text part, built by hand, with CR LF line ends.
struct MailMessage
{
    QString from;
    QStringList to;
    QString subject;
    QString body;
    bool html = false;
    // "ISO-2022-JP" (7bit) or any other name, which sends UTF-8 in base64.
    QString charset = QStringLiteral("ISO-2022-JP");
    QDateTime date = QDateTime::currentDateTime();
    QString messageId; // without the angle brackets; made up when empty
};

struct BuiltMail
{
    QByteArray bytes;
    // Characters of the subject or body the character set could not carry ("?" was sent).
    QString lost;
};

BuiltMail buildMail(const MailMessage& message);

// The address inside "Name <address>", or the trimmed text when it has no angle brackets.
QString envelopeAddress(const QString& address);

// The addresses of a recipient field, which may list several separated by "," or ";".
QStringList splitRecipients(const QString& addresses);

// Why one address ("address" or "Name <address>") cannot go into the SMTP envelope, in words,
// or empty when it can. A line break or angle bracket would end the MAIL FROM / RCPT TO command
// early and let the rest of the text be read as commands or further recipients.
QString envelopeProblem(const QString& address);
