#pragma once

#include "platform/BrowserWindows.h"

#include <QObject>
#include <QPointer>

class QWebEngineProfile;

// Browser windows on Qt WebEngine. The engine (a process tree of a few hundred MB) starts with
// the first window, never before, so a program that opens none stays small. Pages asking for a
// new window (links with a target, script) get one in this collection.
class WebEngineWindows final : public QObject, public BrowserWindows
{
    Q_OBJECT

public:
    // `storageFolder`: where cookies and site data persist between runs; empty keeps them in
    // memory only.
    explicit WebEngineWindows(QString storageFolder = {}, QObject* parent = nullptr);
    ~WebEngineWindows() override;

    BrowserWindow* open() override;
    std::vector<BrowserWindow*> windows() const override;

    bool engineStarted() const { return m_profile != nullptr; }

    // The environment the engine needs before it starts: as root Chromium refuses to run
    // sandboxed and has no GPU process to use. Settings the user made are kept.
    static void prepareEnvironment();

private:
    class Window;
    QWebEngineProfile* profile();

    QString m_storageFolder;
    std::vector<QPointer<Window>> m_windows;
    QWebEngineProfile* m_profile = nullptr;
};
