#pragma once

#include "platform/BrowserWindows.h"
#include "platform/HtmlPane.h"

#include <QString>

#include <memory>

class Dialogs;
class WebEngineModule;

// The browser windows and HTML panes of the program, made by the web engine module, which is
// opened only when the first of them is wanted. When it cannot be opened the user is told why
// and the rest of the program goes on: no browser window opens, and panes show their markup
// through Qt's rich-text view.
class LazyWebEngine final : public BrowserWindows, public HtmlPanes
{
public:
    // `storageFolder`: where the browser windows keep cookies and site data.
    LazyWebEngine(WebEngineModule& module, QString storageFolder, Dialogs& dialogs);
    ~LazyWebEngine() override;

    BrowserWindow* open() override;
    std::vector<BrowserWindow*> windows() const override;

    HtmlPane* create(Shell& shell, QWidget* parent) override;

    // The text the user is shown when the module cannot be opened; `why` is the loader's reason.
    static QString unavailableText(const QString& why);

private:
    void tellUnavailable();

    WebEngineModule& m_module;
    QString m_storageFolder;
    Dialogs& m_dialogs;
    std::unique_ptr<BrowserWindows> m_windows;
};
