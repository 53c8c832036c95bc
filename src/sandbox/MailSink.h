#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

// A mail server on 127.0.0.1 that keeps what it receives: plain SMTP (no TLS), AUTH PLAIN and
// LOGIN for one account, each message written as an .eml file into a folder. One client at a
// time, on a thread of its own; a message over the size cap is refused, a silent client is let
// go after a while.
class MailSink
{
public:
    struct Options
    {
        int port = 0; // 0: any free port
        QString folder;
        QString user = QStringLiteral("demo");
        QString password = QStringLiteral("demo");
        qsizetype maxMessageBytes = 10 * 1024 * 1024;
        int idleSeconds = 60; // a client that says nothing for this long is disconnected
    };

    // One stored message as the mail page lists it.
    struct Stored
    {
        QString file; // the .eml's name in the folder
        QDateTime received;
        QString from;
        QString to;
        QString subject; // encoded words decoded
        qint64 bytes = 0;
    };

    // Throws std::runtime_error when the port cannot be had or the folder not made.
    explicit MailSink(Options options);
    ~MailSink();
    MailSink(const MailSink&) = delete;
    MailSink& operator=(const MailSink&) = delete;

    int port() const { return m_port; }
    QString folder() const { return m_options.folder; }

    // The messages in the folder, oldest first.
    std::vector<Stored> messages() const;
    // The raw message `file` (a name listed by messages()); empty when there is none.
    QByteArray raw(const QString& file) const;

    // A header's value with RFC 2047 encoded words (UTF-8, ISO-2022-JP, Shift_JIS; B and Q)
    // decoded and folding undone.
    static QString decodeHeader(const QByteArray& value);

private:
    void run();
    void serve(int client);

    Options m_options;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_count{0};
    std::thread m_thread;
};
