#pragma once

#include <QString>

struct AppState;
class Clock;
class Dialogs;
class ErrorReport;
class Log;
class MainWindowPort;
class PageFetch;
class Settings;
class Shell;
class WebBrowser;

// What the purchase classes work with, handed in by the main window that owns all of it.
struct PurchaseContext
{
    MainWindowPort& window;
    AppState& state;
    WebBrowser& browser; // WebBrowser1
    PageFetch& pageFetch;
    Settings& settings;
    Dialogs& dialogs;
    ErrorReport& report;
    Shell& shell;
    Clock& clock;
    Log* log = nullptr;

    // One line of the order log (kind "order"). Callers never pass the account's e-mail or
    // password.
    void logOrder(const QString& text) const;
};
