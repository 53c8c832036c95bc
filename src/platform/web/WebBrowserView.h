#pragma once

#include <QTextBrowser>

class WebBrowser;

// A light view of the page a WebBrowser shows: its markup rendered by Qt's rich-text engine
// (no script, no network for images). It follows the browser's loads; while hidden it only
// remembers that the page changed and renders when shown, so hidden loads cost nothing here.
class WebBrowserView final : public QTextBrowser
{
    Q_OBJECT

public:
    explicit WebBrowserView(WebBrowser& browser, QWidget* parent = nullptr);

    // Renders the browser's current page now, for example after a document's body was rewritten.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void pageChanged();

    WebBrowser& m_browser;
    bool m_stale = true;
};
