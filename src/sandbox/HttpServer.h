#pragma once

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

// One request as the server received it.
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

// An HTTP server on 127.0.0.1 answering each path with the handler set for it and recording
// every request it gets. It listens on loopback only: what it serves stands in for outside
// parties and is meant for this machine alone.
class HttpServer
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // `port` 0 takes any free port. Throws std::runtime_error when the port cannot be had.
    explicit HttpServer(int port = 0);
    virtual ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Lets held requests go and stops listening; waits for the handlers running. Idempotent.
    // Whoever owns what the handlers use calls it before that goes.
    void stop();

    int port() const { return m_port; }
    QString host() const; // "127.0.0.1:port"
    QString url(const QString& pathAndQuery) const;

    // Answers every method on `path` (no query) with the handler.
    void on(const std::string& path, Handler handler);
    void page(const std::string& path, QByteArray body, std::string contentType = "text/html");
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
    // A server that runs for long keeps no record (requests() stays empty).
    void setRecording(bool on);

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
    bool m_recording = true;
};
