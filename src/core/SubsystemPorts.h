#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The calls one subsystem makes into another, as interfaces, so each can be built and tested
// with a recording double in place of the other. The main window plugs the real ones together.

// The result of an ordering run: true, false or empty. Callers only test for the value true.
using PurchaseResult = std::optional<bool>;

class PurchasePort
{
public:
    virtual ~PurchasePort() = default;
    // One ordering run for a product.
    virtual PurchaseResult GetBUy(const QString& address, const QString& name, std::int16_t quantity, bool oneClick,
        bool cartOnly) = 0;
    // The test order (empty name and address: the sample product).
    virtual void TryBUying(const QString& name, const QString& address) = 0;
    // The maker's web site in the user's browser.
    virtual void GOHome() = 0;
};

class MailPort
{
public:
    virtual ~MailPort() = default;
    // "とどいた", the mail component's error text, or empty when no mail was attempted. A mail
    // setting that is no number raises RuntimeError to the caller's handler.
    virtual QString MailSend(const QString& body) = 0;
};

class SoundPort
{
public:
    virtual ~SoundPort() = default;
    // Plays the configured sound when sound is on; a damaged "SOUND"/"ON" raises RuntimeError.
    virtual void PlayNotifySound() = 0;
    virtual void PlaySound(const QString& path) = 0;
    virtual void StopSound(const QString& path) = 0;
};

// The program's windows, opened from menus, the tray and other windows.
class WindowsPort
{
public:
    virtual ~WindowsPort() = default;
    virtual void openSettingsDialog() = 0;
    // The add-item dialog, with the address box filled in when address is not empty.
    virtual void openAddItemDialog(const QString& address) = 0;
    virtual void openBestseller() = 0;
    // The store's front page in an in-app browser window.
    virtual void GotoAmazon() = 0;
};

// The ports the main window wires up; a null one is a subsystem not present in this build.
struct SubsystemPorts
{
    PurchasePort* purchase = nullptr;
    MailPort* mail = nullptr;
    SoundPort* sound = nullptr;
    WindowsPort* windows = nullptr;
};
