/*
 * Shows HTML in a QTextBrowser that fetches no resources, keeps the last body it was given in
 * `m_body`, and passes clicked http and https links to the Shell instead of following them.
 */
#include "platform/TextHtmlPane.h"

#include "platform/Shell.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Fetches nothing: not a picture of the web, not a file the markup names on this computer.
class ClosedTextBrowser final : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    // Every resource request, whatever its type or URL, gets an empty QVariant, so images and
    // style sheets are never loaded.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

TextHtmlPane::TextHtmlPane(Shell& shell, QWidget* parent)
    : HtmlPane(parent)
    , m_shell(shell)
    , m_view(new ClosedTextBrowser(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // With link opening off, the browser never navigates by itself. A link with any other scheme,
    // such as file or mailto, does nothing.
    m_view->setOpenLinks(false);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_view, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
            m_shell.open(url.toString(QUrl::FullyEncoded));
        }
    });
}

void TextHtmlPane::navigateBlank()
{
    setBodyHtml(QString());
}

void TextHtmlPane::setBodyHtml(const QString& html)
{
    m_body = html;
    m_view->setHtml(html);
}

void TextHtmlPane::readText(std::function<void(const QString&)> done)
{
    // Calls `done` at once with the view's current plain text.
    done(m_view->toPlainText());
}
