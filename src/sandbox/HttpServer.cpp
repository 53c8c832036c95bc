#include "sandbox/HttpServer.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// '+' becomes a space, and %XX is decoded only when both following characters are hex digits;
// otherwise '%' is kept as it is. For example, "a%2Bb+c" becomes "a+b c".
std::string percentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0
            && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits on '&' and skips empty pairs. A pair without '=' gets an empty value, and duplicate names
// are all kept in order.
std::vector<std::pair<std::string, std::string>> parseFields(const std::string& data)
{
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('&', start);
        if (end == std::string::npos) {
            end = data.size();
        }
        const std::string pair = data.substr(start, end - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            if (eq == std::string::npos) {
                fields.emplace_back(percentDecode(pair), std::string());
            } else {
                fields.emplace_back(percentDecode(pair.substr(0, eq)), percentDecode(pair.substr(eq + 1)));
            }
        }
        start = end + 1;
    }
    return fields;
}

} // namespace

bool RecordedRequest::hasField(const std::string& name) const
{
    for (const auto& [n, v] : fields) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

// The first field with the name wins, and a missing field gives an empty array.
QByteArray RecordedRequest::field(const std::string& name) const
{
    for (const auto& [n, v] : fields) {
        if (n == name) {
            return QByteArray::fromStdString(v);
        }
    }
    return {};
}

std::vector<std::string> RecordedRequest::fieldNames() const
{
    std::vector<std::string> names;
    for (const auto& [n, v] : fields) {
        names.push_back(n);
    }
    return names;
}

HttpServer::HttpServer(int port)
    : m_server(std::make_unique<httplib::Server>())
{
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    // Every held request and every kept-alive connection takes one of the server's threads, and
    // one test may hold a dozen: a request that found no thread would wait unseen.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Port 0 asks for any free port; bind_to_any_port returns the port it chose.
    if (port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else if (m_server->bind_to_port("127.0.0.1", port)) {
        m_port = port;
    } else {
        m_port = -1;
    }
    if (m_port <= 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1 port " + std::to_string(port));
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop that comes before the server runs is lost, and the destructor would then wait
    // for a listener that never ends: return only once it runs.
    while (!m_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpServer::~HttpServer()
{
    stop();
}

// The flag is set under the lock before the notify, so held requests see it when they wake. They
// are woken before the server stops so that their threads can finish. The joinable check means a
// second call from the destructor does not join again.
void HttpServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

QString HttpServer::host() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

QString HttpServer::url(const QString& pathAndQuery) const
{
    return QStringLiteral("http://") + host() + pathAndQuery;
}

// A later call for the same path replaces the earlier handler. Matching in dispatch is exact on
// the path, without the query.
void HttpServer::on(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(handler);
}

void HttpServer::page(const std::string& path, QByteArray body, std::string contentType)
{
    // The body is converted once here and copied into the handler.
    on(path, [body = body.toStdString(), contentType](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, contentType.c_str());
    });
}

void HttpServer::redirect(const std::string& path, const std::string& location, int status,
    const std::string& setCookie)
{
    on(path, [location, status, setCookie](const httplib::Request&, httplib::Response& response) {
        if (!setCookie.empty()) {
            response.set_header("Set-Cookie", setCookie);
        }
        response.set_redirect(location, status);
    });
}

void HttpServer::hang(const std::string& path)
{
    on(path, [this](const httplib::Request&, httplib::Response& response) { holdUntilStopped(response); });
}

// m_hanging counts the requests waiting here. A released request answers 503.
void HttpServer::holdUntilStopped(httplib::Response& response)
{
    std::unique_lock lock(m_mutex);
    ++m_hanging;
    m_released.wait(lock, [this] { return m_stopping; });
    --m_hanging;
    response.status = 503;
}

void HttpServer::dispatch(const httplib::Request& request, httplib::Response& response)
{
    RecordedRequest r;
    r.method = request.method;
    r.path = request.path;
    const size_t q = request.target.find('?');
    r.query = q == std::string::npos ? std::string() : request.target.substr(q + 1);
    r.body = request.body;
    r.contentType = request.get_header_value("Content-Type");
    r.cookie = request.get_header_value("Cookie");
    r.referer = request.get_header_value("Referer");
    r.acceptEncoding = request.get_header_value("Accept-Encoding");
    r.userAgent = request.get_header_value("User-Agent");
    r.fields = parseFields(r.query);
    // A rfind at position 0 is a prefix test, so a Content-Type such as
    // "application/x-www-form-urlencoded; charset=UTF-8" also matches. The form body's fields then
    // replace those from the query.
    if (r.method == "POST" && r.contentType.rfind("application/x-www-form-urlencoded", 0) == 0) {
        r.fields = parseFields(r.body);
    }
    for (const auto& [name, part] : request.files) {
        r.parts.push_back({part.name, part.content_type, part.content});
    }
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_recording) {
            m_requests.push_back(r);
        }
        if (auto it = m_routes.find(request.path); it != m_routes.end()) {
            handler = it->second;
        }
    }
    // The handler runs after the lock is released. A handler that waits, such as holdUntilStopped,
    // takes the mutex itself and would otherwise deadlock or block every other request.
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
        response.set_content("<html><body>not found</body></html>", "text/html");
    }
}

std::vector<RecordedRequest> HttpServer::requests() const
{
    // This returns a copy, so callers can read it while requests keep arriving.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> HttpServer::requestsTo(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : m_requests) {
        if (r.path == path) {
            out.push_back(r);
        }
    }
    return out;
}

int HttpServer::hanging() const
{
    std::lock_guard lock(m_mutex);
    return m_hanging;
}

void HttpServer::setRecording(bool on)
{
    std::lock_guard lock(m_mutex);
    m_recording = on;
}
