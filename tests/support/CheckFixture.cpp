/*
 * Builds the real main window against a loopback product service and recording doubles, and lets
 * each test script the service's answer per ASIN. The constructor creates the folder, log, error
 * report and settings, points the lite-query and store hosts at the fixture server, and installs
 * one handler for "/onca/xml3" that looks up the ASIN's Route under the mutex. That handler runs
 * off the UI thread: it posts any `during` action to the application object and waits for it.
 * Routes may be set before or after start(), which writes list.txt and creates the window; the
 * remaining methods read back what the server, tray, window and files recorded.
 */
#include "support/CheckFixture.h"

#include "core/VbConvert.h"
#include "platform/NotifyIcon.h"
#include "platform/web/WebBrowser.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTimer>

#include <httplib.h>

#include <limits>
#include <memory>

// Lets gtest print a Balloon in failure messages as "[title] message".
void PrintTo(const Balloon& balloon, std::ostream* os)
{
    *os << '[' << balloon.title.toStdString() << "] " << balloon.message.toStdString();
}

CheckFixture::CheckFixture()
{
    // The folder must exist before the Log opens its file inside it.
    QDir().mkpath(folder);
    log = std::make_unique<Log>(folder + QStringLiteral("/tolvaren.log"));
    report = std::make_unique<ErrorReport>(dialogs, log.get());
    settings = std::make_unique<Settings>(folder, QStringLiteral("tolvaren"), clock);
    set(Keys::HostLiteQuery, server.host());
    set(Keys::HostStore, QStringLiteral("http://") + server.host());
    // Each doEvents of the virtual clock first waits until networkSettled holds.
    clock.settled = [this] { return networkSettled(); };

    server.on("/onca/xml3", [this](const httplib::Request& request, httplib::Response& response) {
        const QString asin = QString::fromStdString(request.get_param_value("AsinSearch"));
        // Default route: the out-of-stock answer, no action, not held. The route is copied under
        // the lock so the lock is not kept while answering or waiting.
        Route route{FixtureServer::dataFile(QStringLiteral("lite/outofstock.xml")), {}};
        {
            std::lock_guard lock(m_mutex);
            if (auto it = m_routes.find(asin); it != m_routes.end()) {
                route = it->second;
            }
        }
        // A held request counts in server.hanging(), which networkSettled compares against the
        // count at navigation start.
        if (route.never) {
            server.holdUntilStopped(response);
            return;
        }
        if (route.during) {
            // Shared ownership keeps the semaphore alive if the action runs only after this
            // handler gave up waiting and returned.
            auto ran = std::make_shared<QSemaphore>();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [ran, action = route.during] {
                    action();
                    ran->release();
                },
                Qt::QueuedConnection);
            // Events run while either path waits for the answer: the action runs while the
            // query is held. (A UI thread blocked in the request never runs it: the answer then
            // goes out after 20 s and the action runs at the pass's next yield.)
            ran->tryAcquire(1, 20000);
        }
        response.set_content(route.body.toStdString(), "text/xml");
    });
}

CheckFixture::~CheckFixture()
{
    // Destroys the window while every member it was handed (settings, report, log, doubles) is
    // still alive.
    form.reset();
}

bool CheckFixture::networkSettled() const
{
    // Settled when there is no window, the browser is idle, or the server holds more requests than
    // it did when the current navigation started.
    return !form || !form->webBrowser().Busy() || server.hanging() > m_hangingAtNavigation;
}

MainWindow& CheckFixture::start(const std::vector<WatchItem>& rows, const QString& commandLine)
{
    writeFile(folder + QStringLiteral("/list.txt"), ListFile::serialize(rows));
    form = std::make_unique<MainWindow>(Form1Services{AppPaths::make(folder, folder + QStringLiteral("/tolvaren")),
        commandLine, *settings, dialogs, *report, log.get(), shell, clock, registry, tray, browserWindows,
        [this](int code) { endCodes.push_back(code); }});
    // Baseline for networkSettled before Form_Load; it is taken again at each navigation start.
    m_hangingAtNavigation = server.hanging();
    QObject::connect(&form->webBrowser(), &WebBrowser::navigationStarted,
        [this] { m_hangingAtNavigation = server.hanging(); });
    // The recording subsystems are plugged in after construction but before Form_Load runs.
    form->ports().purchase = &purchase;
    form->ports().mail = &mail;
    form->ports().sound = &sound;
    form->Form_Load();
    // Shows the window only when it is not meant to start hidden and Form_Load has not shown it
    // already.
    if (!form->startsHidden() && !form->isVisible()) {
        form->show();
    }
    // Ticks come from the tests only; the timer still says whether checking is on.
    form->timer1()->setInterval(std::numeric_limits<int>::max());
    // start() restarts an active timer with the huge interval, so it never fires within a test; an
    // inactive timer stays off.
    if (form->timer1()->isActive()) {
        form->timer1()->start();
    }
    return *form;
}

void CheckFixture::redirect(bool throughBrowser)
{
    set(Keys::BrowserRedirect, throughBrowser ? QStringLiteral("1") : QStringLiteral("0"));
}

void CheckFixture::answer(const QString& asin, const QString& liteFile)
{
    // The file comes from tests/data/lite; a missing file gives an empty body.
    answerBytes(asin, FixtureServer::dataFile(QStringLiteral("lite/") + liteFile));
}

void CheckFixture::answerBytes(const QString& asin, const QByteArray& body)
{
    std::lock_guard lock(m_mutex);
    // operator[] keeps the route's other fields, so answer combines with during and neverAnswer.
    m_routes[asin].body = body;
}

void CheckFixture::neverAnswer(const QString& asin)
{
    std::lock_guard lock(m_mutex);
    // The handler tests `never` first, so a body or during action for this ASIN no longer applies.
    m_routes[asin].never = true;
}

void CheckFixture::during(const QString& asin, std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    auto it = m_routes.find(asin);
    if (it == m_routes.end()) {
        // A new route gets the out-of-stock body, because operator[] would leave the body empty.
        it = m_routes.emplace(asin, Route{FixtureServer::dataFile(QStringLiteral("lite/outofstock.xml")), {}}).first;
    }
    it->second.during = std::move(action);
}

QStringList CheckFixture::queried() const
{
    QStringList out;
    // One entry per request in arrival order; an ASIN queried twice appears twice.
    for (const RecordedRequest& r : server.requestsTo("/onca/xml3")) {
        out << QString::fromUtf8(r.field("AsinSearch"));
    }
    return out;
}

std::vector<Balloon> CheckFixture::balloons() const
{
    std::vector<Balloon> out;
    for (const RecordingNotifyShell::Call& call : tray.calls) {
        // Only tray modify calls carrying the info flag count as balloons; other tray calls are
        // skipped.
        if (call.message == Notify::NIM_MODIFY && (call.flags() & Notify::NIF_INFO) != 0) {
            out.push_back({call.infoTitle(), call.info()});
        }
    }
    return out;
}

QString CheckFixture::title() const
{
    // title, rows and icons dereference the window, so they need start() first.
    return form->windowTitle();
}

std::vector<WatchItem> CheckFixture::rows() const
{
    return form->watchList().items();
}

std::vector<int> CheckFixture::icons() const
{
    std::vector<int> out;
    for (const WatchItem& item : form->watchList().items()) {
        // The state of each row, in list order.
        out.push_back(item.state);
    }
    return out;
}

std::vector<WatchItem> CheckFixture::listFile() const
{
    return ListFile::parse(readFile(folder + QStringLiteral("/list.txt"))).items;
}

QString CheckFixture::logText() const
{
    return QString::fromUtf8(readFile(log->path()));
}

WatchItem CheckFixture::item(
    const QString& name, const QString& asin, const QString& mode, int state, const QString& quantity)
{
    return {name, QStringLiteral("http://store.example/exec/obidos/ASIN/") + asin + QLatin1Char('/'), quantity, asin,
        mode, state};
}
