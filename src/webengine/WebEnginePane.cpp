#include "webengine/WebEnginePane.h"

#include "platform/Shell.h"
#include "webengine/WebEngineWindows.h"
#include "platform/web/HtmlDom.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantList>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Where the pane's own content comes from; links in it are absolute.
const QUrl PaneBase(QStringLiteral("about:blank"));

// How long text reading waits for the body set last to be on screen.
constexpr int ReadTextTries = 500;
constexpr int ReadTextPauseMs = 20;

bool isWebAddress(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

QString pageMarkup(const QString& body, int generation)
{
    // The generation marks which body is on screen, so text is never read from an older one.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<meta name=\"tolvaren-generation\" content=\"")
        + QString::number(generation) + QStringLiteral("\"></head><body>") + body + QStringLiteral("</body></html>");
}

} // namespace

WebEnginePanePage::WebEnginePanePage(
    QWebEngineProfile* profile, WebEnginePane& pane, bool catchesNewWindow, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_pane(pane)
    , m_catchesNewWindow(catchesNewWindow)
{
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // Text in the program's own typeface, as in the rest of its windows.
    const QString family = QApplication::font().family();
    s->setFontFamily(QWebEngineSettings::StandardFont, family);
    s->setFontFamily(QWebEngineSettings::SansSerifFont, family);
    s->setFontSize(QWebEngineSettings::DefaultFontSize, 14);
}

bool WebEnginePanePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (m_catchesNewWindow) {
        m_pane.handOn(url, type);
        deleteLater();
        return false;
    }
    // The pane's own content arrives as a typed load; a click, a form, a refresh in the content or
    // anything else never replaces it.
    if (type == NavigationTypeTyped && isMainFrame) {
        return true;
    }
    if (isMainFrame) {
        m_pane.handOn(url, type);
    }
    return false;
}

QWebEnginePage* WebEnginePanePage::createWindow(WebWindowType)
{
    return new WebEnginePanePage(profile(), m_pane, true, &m_pane);
}

WebEnginePane::WebEnginePane(Shell& shell, QWidget* parent)
    : HtmlPane(parent)
    , m_shell(shell)
{
    WebEngineWindows::prepareEnvironment();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(this);
    m_page = new WebEnginePanePage(QWebEngineProfile::defaultProfile(), *this, false, m_view);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(m_view);
    navigateBlank();
}

void WebEnginePane::navigateBlank()
{
    setBodyHtml(QString());
}

void WebEnginePane::setBodyHtml(const QString& html)
{
    m_body = html;
    ++m_generation;
    m_page->setHtml(pageMarkup(html, m_generation), PaneBase);
}

void WebEnginePane::readText(std::function<void(const QString&)> done)
{
    readTextTry(std::move(done), ReadTextTries);
}

void WebEnginePane::readTextTry(std::function<void(const QString&)> done, int triesLeft)
{
    // Runs in a world of its own: the page's scripts stay off.
    static const QString script = QStringLiteral(
        "(function(){var m=document.querySelector('meta[name=\"tolvaren-generation\"]');"
        "return [m?m.getAttribute('content'):'', document.body?document.body.innerText:''];})()");
    const QPointer<WebEnginePane> self(this);
    const int wanted = m_generation;
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
        [self, wanted, triesLeft, done = std::move(done)](const QVariant& result) mutable {
            if (!self) {
                return;
            }
            const QVariantList parts = result.toList();
            const bool current = parts.size() == 2 && parts.at(0).toString() == QString::number(wanted)
                && wanted == self->m_generation;
            if (current || triesLeft <= 0) {
                done(parts.size() == 2 ? parts.at(1).toString() : QString());
                return;
            }
            QTimer::singleShot(ReadTextPauseMs, self, [self, done = std::move(done), triesLeft]() mutable {
                if (self) {
                    self->readTextTry(std::move(done), triesLeft - 1);
                }
            });
        });
}

void WebEnginePane::handOn(const QUrl& url, QWebEnginePage::NavigationType type)
{
    if (!isWebAddress(url)) {
        return;
    }
    if (type == QWebEnginePage::NavigationTypeLinkClicked) {
        m_shell.open(url.toString(QUrl::FullyEncoded));
    } else if (type == QWebEnginePage::NavigationTypeFormSubmitted) {
        m_shell.open(formAddress(url));
    }
}

QString WebEnginePane::formAddress(const QUrl& action) const
{
    // A form sent with GET arrives with its fields in the address already.
    if (action.hasQuery()) {
        return action.toString(QUrl::FullyEncoded);
    }
    // Sent with POST: the fields are not in the address, so they are taken from the form in the
    // pane's own markup (the pane runs no script, so what it shows is that markup) by the same
    // rules a browser uses, and put into the query.
    const HtmlDocument document
        = HtmlDocument::parse(pageMarkup(m_body, m_generation), PaneBase.toString(), QByteArrayLiteral("UTF-8"));
    for (const HtmlElement& form : document.all(QStringLiteral("form"))) {
        if (QUrl(form.getAttribute(QStringLiteral("action"))) != action) {
            continue;
        }
        for (const HtmlElement& control : form.getElementsByTagName(QString())) {
            const QString tag = control.tagName();
            const QString kind = control.getAttribute(QStringLiteral("type"));
            const bool submits = tag == QLatin1String("INPUT")
                ? (kind == QLatin1String("submit") || kind == QLatin1String("image"))
                : (tag == QLatin1String("BUTTON") && kind != QLatin1String("button") && kind != QLatin1String("reset"));
            if (!submits) {
                continue;
            }
            const auto request = Dom::buildSubmission(*document.tree(), form.node(), control.node());
            if (!request) {
                break;
            }
            if (request->method == "POST" && !request->body.isEmpty()) {
                return QString::fromLatin1(request->url + '?' + request->body);
            }
            return QString::fromLatin1(request->url);
        }
    }
    return action.toString(QUrl::FullyEncoded);
}
