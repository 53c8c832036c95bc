/*
 * Builds browser windows on Qt WebEngine that share one profile, made on first use by profile(),
 * which prepares the environment first. open() wraps each page in a Window with its own frame,
 * toolbar and address line, and a page that asks for another window gets one through the same
 * open(), shown at once. Each Window keeps a copy of the body's markup, refreshed by scripts run
 * in the application world after every load or write. A body set during a load waits for
 * loadFinished. Closing a frame marks its window closed and deletes it later, and the next open()
 * drops the dead pointers.
 */
#include "webengine/WebEngineWindows.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QToolBar>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>
#include <utility>

#include <unistd.h>

namespace {

// Answers an empty string when the page has no body, so m_body becomes empty too.
const QString ReadBody = QStringLiteral("document.body ? document.body.innerHTML : ''");

// Sets the body (making one when the page has none) and answers what it now holds.
QString writeBody(const QString& markup)
{
    // The markup goes in as a one-element JSON array and the script takes [0], so quotes,
    // backslashes and line breaks in it arrive as a string literal, not as script text.
    const QByteArray argument = QJsonDocument(QJsonArray{markup}).toJson(QJsonDocument::Compact);
    return QStringLiteral("(function (m) { var b = document.body; if (!b) { b = document.createElement('body');"
                          " document.documentElement.appendChild(b); } b.innerHTML = m; return b.innerHTML; })(")
        + QString::fromUtf8(argument) + QStringLiteral("[0])");
}

// The window's frame: a closed frame ends its window.
class Frame final : public QMainWindow
{
public:
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        // A Frame with no onClosed set closes without telling anyone.
        if (onClosed) {
            onClosed();
        }
    }
};

// A page that opens the windows it asks for in the collection.
class Page final : public QWebEnginePage
{
public:
    Page(QWebEngineProfile* profile, std::function<QWebEnginePage*()> newWindow, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_newWindow(std::move(newWindow))
    {
    }

protected:
    // The page returned here is the one the engine loads the requested address into, inside a
    // freshly opened Window.
    QWebEnginePage* createWindow(WebWindowType) override { return m_newWindow(); }

private:
    std::function<QWebEnginePage*()> m_newWindow;
};

} // namespace

class WebEngineWindows::Window final : public BrowserWindow
{
public:
    Window(QWebEngineProfile* profile, std::function<QWebEnginePage*()> newWindow);
    ~Window() override;

    void Navigate2(const QString& address) override;
    bool Visible() const override { return m_frame->isVisible(); }
    void setVisible(bool visible) override;
    // Busy while a load runs or any body read has not answered yet, so a caller that waits until
    // it is not Busy gets an m_body that matches the page.
    bool Busy() const override { return m_loading || m_reads > 0; }
    QString LocationURL() const override { return m_page->url().toString(); }
    QString LocationName() const override { return m_page->title(); }
    QString bodyHtml() const override { return m_body; }
    void setBodyHtml(const QString& markup) override;
    void setScriptsEnabled(bool on) override;

    bool closed() const { return m_closed; }
    QWebEnginePage* page() const { return m_page; }

private:
    void loadFinished();
    // Runs a script whose answer is the body's markup, and keeps it.
    void readBody(const QString& script);

    Frame* m_frame;
    Page* m_page;
    QLineEdit* m_address;
    QString m_body;
    QString m_pendingBody;
    bool m_hasPendingBody = false;
    bool m_loading = false;
    int m_reads = 0;
    bool m_closed = false;
};

// The page is a child of this Window; the frame has no parent and is deleted by the destructor.
WebEngineWindows::Window::Window(QWebEngineProfile* profile, std::function<QWebEnginePage*()> newWindow)
    : m_frame(new Frame)
    , m_page(new Page(profile, std::move(newWindow), this))
    , m_address(new QLineEdit)
{
    auto* view = new QWebEngineView;
    view->setPage(m_page);
    m_frame->setCentralWidget(view);
    m_frame->resize(1024, 768);
    m_frame->setWindowTitle(QStringLiteral("Tolvaren"));

    auto* bar = m_frame->addToolBar(QString());
    bar->setMovable(false);
    for (QWebEnginePage::WebAction action :
        {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload, QWebEnginePage::Stop}) {
        bar->addAction(view->pageAction(action));
    }
    m_address->setClearButtonEnabled(true);
    bar->addWidget(m_address);
    // A typed address goes through Navigate2, so the window counts as loading before the engine
    // reports it.
    QObject::connect(m_address, &QLineEdit::returnPressed, this, [this] { Navigate2(m_address->text().trimmed()); });

    QObject::connect(m_page, &QWebEnginePage::urlChanged, this,
        [this](const QUrl& url) { m_address->setText(url.toString()); });
    QObject::connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        m_frame->setWindowTitle(title.isEmpty() ? QStringLiteral("Tolvaren") : title + QStringLiteral(" - Tolvaren"));
    });
    QObject::connect(m_page, &QWebEnginePage::loadStarted, this, [this] { m_loading = true; });
    QObject::connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) { loadFinished(); });
    // A page's own close request closes the frame, which then ends the Window through onClosed.
    QObject::connect(m_page, &QWebEnginePage::windowCloseRequested, m_frame, &QWidget::close);

    // m_closed makes windows() leave this Window out at once, before deleteLater removes it and
    // its QPointer goes null.
    m_frame->onClosed = [this] {
        m_closed = true;
        deleteLater();
    };
}

WebEngineWindows::Window::~Window()
{
    // The view goes before the page it shows; the page goes with this object.
    delete m_frame;
}

void WebEngineWindows::Window::Navigate2(const QString& address)
{
    // Set before load(), so a setBodyHtml right after Navigate2 waits for the new page instead of
    // writing into the old one.
    m_loading = true;
    m_page->load(QUrl::fromUserInput(address));
}

void WebEngineWindows::Window::setVisible(bool visible)
{
    if (visible) {
        m_frame->show();
        m_frame->raise();
        m_frame->activateWindow();
    } else {
        m_frame->hide();
    }
}

void WebEngineWindows::Window::setBodyHtml(const QString& markup)
{
    // While loading, only the newest markup is kept; an earlier pending body is overwritten.
    if (m_loading) {
        m_pendingBody = markup;
        m_hasPendingBody = true;
        return;
    }
    // The script answers the body after the write, so m_body holds what the engine made of the
    // markup, not the string passed in.
    readBody(writeBody(markup));
}

void WebEngineWindows::Window::setScriptsEnabled(bool on)
{
    // The window's own reading and writing of the body run apart from the page's scripts.
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, on);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, on);
}

void WebEngineWindows::Window::loadFinished()
{
    m_loading = false;
    if (m_hasPendingBody) {
        m_hasPendingBody = false;
        // std::exchange hands over the pending markup and empties the field in one step.
        readBody(writeBody(std::exchange(m_pendingBody, QString())));
    } else {
        // With no pending body, the newly loaded page's body is read, so bodyHtml follows
        // navigation.
        readBody(ReadBody);
    }
}

void WebEngineWindows::Window::readBody(const QString& script)
{
    // Counted before the script runs and released in its answer, so Busy stays true until every
    // read has come back.
    ++m_reads;
    QPointer<Window> self(this);
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self](const QVariant& result) {
        // If the Window was deleted before the answer arrived, the answer is dropped.
        if (!self) {
            return;
        }
        self->m_body = result.toString();
        --self->m_reads;
    });
}

WebEngineWindows::WebEngineWindows(QString storageFolder, QObject* parent)
    : QObject(parent)
    , m_storageFolder(std::move(storageFolder))
{
}

WebEngineWindows::~WebEngineWindows()
{
    // Every page goes before the profile it was made with.
    for (const QPointer<Window>& window : m_windows) {
        // Deleting a null pointer does nothing, so windows already gone are skipped.
        delete window.data();
    }
    delete m_profile;
}

void WebEngineWindows::prepareEnvironment()
{
    // The engine describes its graphics set-up at start; the user's QT_LOGGING_RULES still win.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // Only a process whose effective user id is 0 gets the sandbox and GPU switches; any other
    // process keeps its environment, apart from the logging rule.
    if (::geteuid() != 0) {
        return;
    }
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const QByteArray& flag : {QByteArray("--no-sandbox"), QByteArray("--disable-gpu")}) {
        // A flag already among the space-separated ones is not added twice: "--disable-gpu"
        // becomes "--disable-gpu --no-sandbox".
        if (!flags.split(' ').contains(flag)) {
            flags += flags.isEmpty() ? flag : ' ' + flag;
        }
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QWebEngineProfile* WebEngineWindows::profile()
{
    if (m_profile) {
        return m_profile;
    }
    prepareEnvironment();
    // An empty folder gives an off-the-record profile, so nothing is written to disk.
    if (m_storageFolder.isEmpty()) {
        m_profile = new QWebEngineProfile;
    } else {
        QDir().mkpath(m_storageFolder);
        m_profile = new QWebEngineProfile(QStringLiteral("Tolvaren"));
        m_profile->setPersistentStoragePath(m_storageFolder);
        // The store's pages come again fresh anyway; the folder keeps only cookies and site data.
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    }
    return m_profile;
}

BrowserWindow* WebEngineWindows::open()
{
    // Closed windows leave null pointers behind; dropping them here keeps the list from growing
    // with every window ever opened.
    std::erase_if(m_windows, [](const QPointer<Window>& window) { return window.isNull(); });
    auto* window = new Window(profile(), [this]() -> QWebEnginePage* {
        // The cast holds because open() returns the Window it made.
        auto* opened = static_cast<Window*>(open());
        opened->setVisible(true);
        return opened->page();
    });
    m_windows.emplace_back(window);
    return window;
}

std::vector<BrowserWindow*> WebEngineWindows::windows() const
{
    std::vector<BrowserWindow*> open;
    for (const QPointer<Window>& window : m_windows) {
        // A closed window still waiting for deleteLater is left out.
        if (window && !window->closed()) {
            open.push_back(window.data());
        }
    }
    return open;
}
