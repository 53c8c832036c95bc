#pragma once

#include <QString>

class QWidget;
class WatchListModel;

// What the subsystems may ask of the main window. The main window implements it and hands
// itself to the subsystems it composes; they never include the window.
class MainWindowPort
{
public:
    virtual ~MainWindowPort() = default;

    // The window as a parent for dialogs and as the source of the program's icon.
    virtual QWidget* windowWidget() = 0;

    virtual QString caption() const = 0;
    virtual void setCaption(const QString& text) = 0;

    // The check timer (Timer1). Switching it on while a window holds a pause (below) only
    // takes effect once the last pause is released.
    virtual void setCheckTimerEnabled(bool on) = 0;
    virtual bool checkTimerEnabled() const = 0;
    // The pause the modeless windows share: each open window holds one; checks run again when
    // the last is released and nothing else has switched the timer off.
    virtual void pauseChecks() = 0;
    virtual void resumeChecks() = 0;

    // "Show the main window": visible, not minimised, in front.
    virtual void showMainWindow() = 0;
    // A balloon on the tray icon (logged by the tray form); nothing when there is no icon.
    virtual void ShowBalloonTip(const QString& sMessage, const QString& sTitle, int eIcon, int lTimeOutMs) = 0;
    // Puts the headless browser's page in front of the list (true) or behind it (false).
    virtual void setBrowserViewInFront(bool inFront) = 0;

    virtual WatchListModel& watchList() = 0;
    virtual void ListSave() = 0;

    // True once the program has started to end (end command, session end): long operations
    // leave at their next poll.
    virtual bool isEnding() const = 0;
};
