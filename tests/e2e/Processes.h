#pragma once

#include "core/WatchItem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <ostream>
#include <vector>

// The built tolvaren-sandbox as a process of its own, with a catalogue the test writes.
class SandboxProcess
{
public:
    explicit SandboxProcess(const QByteArray& catalogueJson);
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    bool started() const { return m_port != 0; }
    int port() const { return m_port; }
    QString store() const { return QStringLiteral("http://127.0.0.1:") + QString::number(m_port); }
    QString host() const { return QStringLiteral("127.0.0.1:") + QString::number(m_port); }
    QString productAddress(const QString& asin) const
    {
        return store() + QStringLiteral("/exec/obidos/ASIN/") + asin + QLatin1Char('/');
    }
    // GET /orders.json; an empty object when it cannot be had.
    QJsonObject orders() const;
    // The orders of /orders.json.
    std::vector<QJsonObject> orderList() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// The real tolvaren executable in an application folder of its own, unattended and offscreen,
// with every host of its settings on the sandbox.
class ProgramProcess
{
public:
    ProgramProcess();
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    const QString& folder() const { return m_folder; }
    // Points every host key at the sandbox and sets what every scenario shares: a short
    // interval, quick looks at pages during a run, no autostart registration.
    void pointAt(const SandboxProcess& sandbox);
    void setIni(const char* section, const char* key, const QString& value);
    void writeList(const std::vector<WatchItem>& items);
    std::vector<WatchItem> list() const;

    // Starts the program and waits until its log says it is ready.
    void start();
    // SIGTERM; true when it ended by itself with exit code 0.
    bool terminate();
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    QString log() const;
    QStringList logLines(const QString& kind) const; // "balloon", "pass", "order", "mail" …: the texts
    int count(const QString& text) const;             // how often the log holds the text
    // Polls the log until `done` holds or `ms` pass.
    bool waitFor(const std::function<bool()>& done, int ms = 60000) const;
    bool waitForLog(const QString& text, int times = 1, int ms = 60000) const;

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QProcess m_process;
};

// Rows of the watch list as the program writes them.
WatchItem row(const SandboxProcess& sandbox, const QString& name, const QString& asin, const QString& mode,
    const QString& quantity = QStringLiteral("1"), int state = 0);
std::vector<int> states(const std::vector<WatchItem>& items);
// A row in failure messages: its six lines.
void PrintTo(const WatchItem& item, std::ostream* os);
