/*
 * Keeps a rich-text view in step with a WebBrowser's current document: each documentChanged marks
 * the view stale and renders at once only when visible, otherwise the next show renders it.
 */
#include "platform/web/WebBrowserView.h"

#include "platform/web/WebBrowser.h"

WebBrowserView::WebBrowserView(WebBrowser& browser, QWidget* parent)
    : QTextBrowser(parent)
    , m_browser(browser)
{
    setObjectName(QStringLiteral("WebBrowser1"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(&m_browser, &WebBrowser::documentChanged, this, &WebBrowserView::pageChanged);
}

void WebBrowserView::refresh()
{
    m_stale = false;
    const HtmlDocument document = m_browser.Document();
    if (document.isNull()) {
        clear();
        return;
    }
    // An XML answer is shown as its source text rather than rendered as markup.
    if (document.isXml()) {
        setPlainText(document.xmlSource());
        return;
    }
    setHtml(document.html());
}

void WebBrowserView::showEvent(QShowEvent* event)
{
    QTextBrowser::showEvent(event);
    if (m_stale) {
        refresh();
    }
}

void WebBrowserView::pageChanged()
{
    m_stale = true;
    if (isVisible()) {
        refresh();
    }
}
