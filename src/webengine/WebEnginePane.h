#pragma once

#include "platform/HtmlPane.h"

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineView;
class Shell;
class WebEnginePane;

// The pane's page: scripts off, and every navigation but the pane's own content handed on.
class WebEnginePanePage final : public QWebEnginePage
{
    Q_OBJECT

public:
    WebEnginePanePage(QWebEngineProfile* profile, WebEnginePane& pane, bool catchesNewWindow, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    WebEnginePane& m_pane;
    // A page made only to catch the address a link or form with a target would open.
    bool m_catchesNewWindow;
};

// The HtmlPane over Qt WebEngine. Images load; JavaScript is off; links and forms the user
// follows (in the page or "in a new window") go to the desktop shell instead: a link's address
// as it is, a form posted to an address as that address with its fields in the query, since the
// shell can only be handed an address.
class WebEnginePane final : public HtmlPane
{
    Q_OBJECT

public:
    explicit WebEnginePane(Shell& shell, QWidget* parent = nullptr);

    void navigateBlank() override;
    void setBodyHtml(const QString& html) override;
    QString bodyHtml() const override { return m_body; }
    void readText(std::function<void(const QString&)> done) override;

    // A navigation the user started in the page; opened outside when it is a web address.
    void handOn(const QUrl& url, QWebEnginePage::NavigationType type);

    QWebEngineView* view() const { return m_view; }

private:
    void readTextTry(std::function<void(const QString&)> done, int triesLeft);
    // The address the desktop shell gets for a form submitted to `action`.
    QString formAddress(const QUrl& action) const;

    Shell& m_shell;
    QWebEngineView* m_view = nullptr;
    WebEnginePanePage* m_page = nullptr;
    QString m_body;
    int m_generation = 0;
};
