#pragma once

#include "core/SubsystemPorts.h"

#include <QStringList>

#include <functional>

// Recording stand-ins for the subsystems one subsystem calls through its ports, for tests of a
// subsystem whose partners are not part of the test. Each call is recorded as a line of text.

class RecordingSoundPort final : public SoundPort
{
public:
    void PlayNotifySound() override { calls << QStringLiteral("notify"); }
    void PlaySound(const QString& path) override { calls << QStringLiteral("play ") + path; }
    void StopSound(const QString& path) override { calls << QStringLiteral("stop ") + path; }
    QStringList calls;
};

class RecordingMailPort final : public MailPort
{
public:
    QString MailSend(const QString& body) override
    {
        bodies << body;
        if (onSend) {
            onSend();
        }
        return answer;
    }
    QStringList bodies;
    QString answer = QStringLiteral("とどいた");
    std::function<void()> onSend; // runs inside the call, to look at the state the sender sees
};

class RecordingPurchasePort final : public PurchasePort
{
public:
    PurchaseResult GetBUy(const QString& address, const QString& name, std::int16_t quantity, bool oneClick,
        bool cartOnly) override
    {
        calls << QStringLiteral("GetBUy %1|%2|%3|%4|%5").arg(address, name).arg(quantity).arg(oneClick).arg(cartOnly);
        return result;
    }
    void TryBUying(const QString& name, const QString& address) override
    {
        calls << QStringLiteral("TryBUying ") + name + QLatin1Char('|') + address;
        if (onTry) {
            onTry();
        }
    }
    void GOHome() override { calls << QStringLiteral("GOHome"); }
    QStringList calls;
    PurchaseResult result;
    std::function<void()> onTry;
};

class RecordingWindowsPort final : public WindowsPort
{
public:
    void openSettingsDialog() override { calls << QStringLiteral("settings"); }
    void openAddItemDialog(const QString& address) override { calls << QStringLiteral("add ") + address; }
    void openBestseller() override { calls << QStringLiteral("bestseller"); }
    void GotoAmazon() override { calls << QStringLiteral("amazon"); }
    QStringList calls;
};
