#pragma once

#include "core/SubsystemPorts.h"
#include "platform/RuntimeError.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

// Stand-ins for subsystems that another subsystem calls through its port: each records the
// arguments of every call, in order.

// Ordering runs: records each GetBUy call and answers from a queue (then `result`). `during`,
// when set, runs inside the call (and inside a test order), as events do during a real run;
// `raise` (not 0) makes the call fail with that run-time error instead.
class RecordingPurchase final : public PurchasePort
{
public:
    using Call = std::tuple<QString, QString, std::int16_t, bool, bool>; // address, name, quantity, 1-Click, cart only

    PurchaseResult GetBUy(const QString& address, const QString& name, std::int16_t quantity, bool oneClick,
        bool cartOnly) override
    {
        calls.emplace_back(address, name, quantity, oneClick, cartOnly);
        if (during) {
            during();
        }
        if (raise != 0) {
            throw RuntimeError(raise);
        }
        if (!results.empty()) {
            const PurchaseResult r = results.front();
            results.pop_front();
            return r;
        }
        return result;
    }
    void TryBUying(const QString& name, const QString& address) override
    {
        tries.emplace_back(name, address);
        if (during) {
            during();
        }
    }
    void GOHome() override { ++homes; }

    std::vector<Call> calls;
    std::vector<std::pair<QString, QString>> tries;
    int homes = 0;
    std::deque<PurchaseResult> results;
    PurchaseResult result = true;
    std::function<void()> during;
    int raise = 0;
};

// Mail sending: records every body and answers "とどいた". `during`, when set, runs inside the
// call, to look at what the sender would see.
class RecordingMail final : public MailPort
{
public:
    QString MailSend(const QString& body) override
    {
        bodies << body;
        if (during) {
            during();
        }
        return answer;
    }
    QStringList bodies;
    QString answer = QStringLiteral("とどいた");
    std::function<void()> during;
};

// Sound: records what was asked to play or stop.
class RecordingSound final : public SoundPort
{
public:
    void PlayNotifySound() override { ++notifySounds; }
    void PlaySound(const QString& path) override { played << path; }
    void StopSound(const QString& path) override { stopped << path; }
    int notifySounds = 0;
    QStringList played;
    QStringList stopped;
};

// The program's windows as other parts open them: records each request.
class RecordingWindows final : public WindowsPort
{
public:
    void openSettingsDialog() override { opened << QStringLiteral("settings"); }
    void openAddItemDialog(const QString& address) override { opened << QStringLiteral("add ") + address; }
    void openBestseller() override { opened << QStringLiteral("bestseller"); }
    void GotoAmazon() override { opened << QStringLiteral("store"); }

    QStringList opened;
};
