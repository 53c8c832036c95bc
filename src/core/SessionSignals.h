#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the UI thread: to this program they mean
// the session is ending, the way a log-off or shutdown does on the desktop.
class SessionSignals final : public QObject
{
    Q_OBJECT

public:
    explicit SessionSignals(QObject* parent = nullptr);
    ~SessionSignals() override;

Q_SIGNALS:
    void sessionEnding(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
