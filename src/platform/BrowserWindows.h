#pragma once

#include <QObject>
#include <QString>

#include <vector>

// A top-level browser window the user looks at and uses, as the program drives it: navigate,
// show or hide, read where it is, read or replace the body of its page. Reading and writing
// the page go through the engine's own process, so they complete while events run: `Busy` is
// true until a load and the reading of its page are done.
class BrowserWindow : public QObject
{
public:
    using QObject::QObject;

    // Starts loading the address and returns at once.
    virtual void Navigate2(const QString& address) = 0;
    void Navigate(const QString& address) { Navigate2(address); }

    virtual bool Visible() const = 0;
    virtual void setVisible(bool visible) = 0;

    // True while a page is loading or being read.
    virtual bool Busy() const = 0;

    // The address of the page shown; empty before the first navigation.
    virtual QString LocationURL() const = 0;
    // The title of the page shown.
    virtual QString LocationName() const = 0;

    // The markup of the page's body as read when the page finished loading or was last written.
    virtual QString bodyHtml() const = 0;
    // Replaces the body of the page shown; during a load, of the page being loaded once it is there.
    virtual void setBodyHtml(const QString& markup) = 0;

    // Whether the pages' own scripts run (they do unless switched off). A window showing markup
    // the program built from text of the web switches them off.
    virtual void setScriptsEnabled(bool on) = 0;
};

// The browser windows open on the desktop. A window stays in the collection from `open` until
// the user closes it; the program closes none. Pointers handed out stay valid until the user
// closes that window, which can only happen while events run: hold a QPointer across a wait.
class BrowserWindows
{
public:
    virtual ~BrowserWindows() = default;
    // A new, empty window, not yet visible; null when no window can be made, and then the
    // user has been told why.
    virtual BrowserWindow* open() = 0;
    // The open windows, oldest first.
    virtual std::vector<BrowserWindow*> windows() const = 0;
};
