#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// One request as the fixture server received it.
struct RecordedRequest
{
    std::string method;
    std::string path;
    std::string query; // raw, as sent
    std::string body;  // raw, as sent
    std::string contentType;
    std::string cookie;  // the Cookie header
    std::string referer;
    std::string acceptEncoding;
    std::string userAgent;
    // Form fields from the query (GET) or an urlencoded body (POST), percent-decoded to bytes.
    std::vector<std::pair<std::string, std::string>> fields;
    // The parts of a multipart/form-data body as the server parsed them (the body itself is
    // then empty): by name, parts of one name in the order sent.
    struct Part
    {
        std::string name;
        std::string contentType; // set for a file's part
        std::string content;
        bool operator==(const Part&) const = default;
    };
    std::vector<Part> parts;

    bool hasField(const std::string& name) const;
    // The first field's value as bytes; empty when absent.
    QByteArray field(const std::string& name) const;
    std::vector<std::string> fieldNames() const;
};

// An HTTP server on 127.0.0.1 with a port of its own, answering each path the way a test
// sets up and recording every request it gets.
class FixtureServer
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FixtureServer();
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const { return m_port; }
    QString host() const; // "127.0.0.1:port"
    QString url(const QString& pathAndQuery) const;

    // Answers every method on `path` (no query) with the handler.
    void on(const std::string& path, Handler handler);
    void page(const std::string& path, QByteArray body, std::string contentType = "text/html");
    // A file of tests/data.
    void file(const std::string& path, const QString& dataFile, std::string contentType = "text/html");
    // A redirect with the status (302 by default); `setCookie` (when given) goes with it.
    void redirect(const std::string& path, const std::string& location, int status = 302,
        const std::string& setCookie = {});
    // Never answers until the server stops.
    void hang(const std::string& path);
    // For a handler: holds the request it is answering as hang() does.
    void holdUntilStopped(httplib::Response& response);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    // Requests being held by hang().
    int hanging() const;

    static QByteArray dataFile(const QString& name);

private:
    void dispatch(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stopping = false;
    int m_hanging = 0;
    std::map<std::string, Handler> m_routes;
    std::vector<RecordedRequest> m_requests;
};

// Virtual time for code that talks to a loopback server: sleeps advance the tick at once, and
// letting events run first waits (in real time, at most 10 s, else the test fails) until
// `settled` says the network side has caught up, so a page load takes no virtual time and
// results never depend on how fast the machine is.
class LoopbackClock final : public Clock
{
public:
    std::uint32_t tickCount() override { return tick; }
    void sleep(int milliseconds) override
    {
        ++sleeps;
        tick += static_cast<std::uint32_t>(milliseconds);
    }
    void doEvents() override;

    std::uint32_t tick = 0;
    int sleeps = 0;
    int eventsPumped = 0;
    std::uint32_t msPerEvents = 0; // virtual time one round of events takes
    std::function<bool()> settled;
};

// What a LoopbackClock wait that never settled does: the test programs fail the running test,
// the benchmarks say so. Each program that uses LoopbackClock defines it.
void reportUnsettled(const char* what);

// Processes events until `done` holds or `realMs` of real time passed; returns `done()`.
bool processEventsUntil(const std::function<bool()>& done, int realMs = 10000);
