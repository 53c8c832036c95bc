/*
 * Runs HTTP and HTTPS transfers through libcurl for the rest of the program, one blocking call per
 * request, and reads back the cookies they gathered. One share handle per session holds the
 * cookies, DNS cache and TLS sessions, so a cookie set by one transfer goes with the next,
 * whichever thread performs it. The share guards that data with one mutex per kind of data through
 * the lock callbacks. Each transfer gets its own easy handle, freed before perform returns, and
 * its body is capped at MaxBodyBytes.
 */
#include "platform/web/WebSession.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

// Lives behind a unique_ptr, so the address handed to libcurl as the lock callbacks' user data
// stays fixed.
struct WebSessionShared
{
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

namespace {

// The access mode is ignored, so shared and exclusive access to the same kind of data both take
// the same mutex.
void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<WebSessionShared*>(user)->locks.at(static_cast<size_t>(data)).lock();
}

void unlockShared(CURL*, curl_lock_data data, void* user)
{
    static_cast<WebSessionShared*>(user)->locks.at(static_cast<size_t>(data)).unlock();
}

// Where a transfer's body goes, and whether it grew past the cap.
struct BodySink
{
    QByteArray* body;
    bool tooLarge = false;
};

// A chunk that would take the body past MaxBodyBytes is refused whole: nothing of it is appended,
// and tooLarge lets perform name the cause.
size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<BodySink*>(user);
    const qint64 bytes = static_cast<qint64>(size * count);
    if (sink->body->size() + bytes > WebSession::MaxBodyBytes) {
        // Anything but the count handed in makes libcurl end the transfer as failed.
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, static_cast<qsizetype>(bytes));
    return size * count;
}

// A nonzero result makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK, which perform
// reports as cancelled; with no flag, nothing is ever aborted.
int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return (cancel != nullptr && cancel->load()) ? 1 : 0;
}

// curl_global_init runs once per process, before the first share or easy handle is made, whichever
// session is built first.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace


WebSession::WebSession()
    : m_shared(std::make_unique<WebSessionShared>())
{
    globalInit();
    // Cookies, DNS lookups and TLS sessions are shared by every transfer of this session.
    m_shared->share = curl_share_init();
    curl_share_setopt(m_shared->share, CURLSHOPT_LOCKFUNC, lockShared);
    curl_share_setopt(m_shared->share, CURLSHOPT_UNLOCKFUNC, unlockShared);
    curl_share_setopt(m_shared->share, CURLSHOPT_USERDATA, m_shared.get());
    curl_share_setopt(m_shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(m_shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

WebSession::~WebSession()
{
    curl_share_cleanup(m_shared->share);
}

QByteArray WebSession::userAgent()
{
    return QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/120.0.0.0 Safari/537.36");
}

// Percent-encodes every byte of the UTF-8 form at or below space or at or above DEL and keeps all
// others, '%' included, so an address already escaped stays as it is. Example: "a b" gives
// "a%20b", and "é" (C3 A9) gives "%C3%A9".
QByteArray WebSession::wireUrl(const QString& address)
{
    const QByteArray utf8 = address.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0F]);
        } else {
            out.append(ch);
        }
    }
    return out;
}

// Blocks the calling thread until the answer is in, the transfer fails or the cancel flag stops
// it.
HttpResponse WebSession::perform(const HttpRequest& request, const std::atomic<bool>* cancel)
{
    HttpResponse response;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        response.error = QStringLiteral("curl_easy_init failed");
        return response;
    }
    // Zero-filled, so a failure for which libcurl wrote no text falls back to curl_easy_strerror
    // below.
    std::array<char, CURL_ERROR_SIZE> errorText{};
    const QByteArray ua = userAgent();

    curl_easy_setopt(curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(curl, CURLOPT_SHARE, m_shared->share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // switch the cookie engine on
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_AUTOREFERER, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // every encoding this libcurl decodes
    curl_easy_setopt(curl, CURLOPT_USERAGENT, ua.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Transfers run on worker threads, where libcurl must not use signals for its time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText.data());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    // An answer that says beforehand it is too large is not fetched at all.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBodyBytes));
    BodySink sink{&response.body};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Zero or less leaves the whole transfer unlimited; only the 60-second connect limit applies.
    if (request.timeoutSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.timeoutSeconds));
    }
    // Without a flag, the progress callback stays off and the transfer cannot be stopped from
    // outside.
    if (cancel != nullptr) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancel);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    }
    if (!request.referer.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_REFERER, request.referer.constData());
    }
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    headers = curl_slist_append(headers, "Accept-Language: ja,en;q=0.5");
    QByteArray contentTypeHeader;
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // An explicit size sends the body byte for byte, including zero bytes, instead of
        // measuring it as a C string.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        contentTypeHeader = "Content-Type: " + request.contentType;
        headers = curl_slist_append(headers, contentTypeHeader.constData());
        // A 301, 302 or 303 answer to a POST is followed with a GET, as browsers do
        // (libcurl's default when CURLOPT_POSTREDIR stays unset).
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        response.completed = true;
        // The status of the last answer after redirects; since error statuses do not fail the
        // transfer, a 404 still counts as completed.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        const char* type = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
            response.contentType = type;
        }
    } else {
        response.timedOut = (rc == CURLE_OPERATION_TIMEDOUT);
        response.cancelled = (rc == CURLE_ABORTED_BY_CALLBACK);
        // The size in the message is in whole megabytes, by integer division.
        response.error = (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            ? QStringLiteral("the answer is larger than %1 MB").arg(MaxBodyBytes / (1024 * 1024))
            : QString::fromUtf8(errorText[0] != '\0' ? errorText.data() : curl_easy_strerror(rc));
        // A partial body is not kept, and squeeze returns its memory.
        response.body.clear();
        response.body.squeeze();
    }
    // Set even after a failure, so that a page built from a failed answer still carries an
    // address.
    const char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        response.effectiveUrl = effective;
    } else {
        response.effectiveUrl = request.url;
    }
    // The header list must outlive curl_easy_perform, so it is freed only here.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return response;
}

// Gives the shared cookie jar as libcurl's cookie lines, in the Netscape cookie-file format; empty
// when no handle can be made.
QList<QByteArray> WebSession::cookies()
{
    QList<QByteArray> lines;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return lines;
    }
    curl_easy_setopt(curl, CURLOPT_SHARE, m_shared->share);
    // The cookie engine must be on for CURLINFO_COOKIELIST to report the shared cookies.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (curl_slist* it = list; it != nullptr; it = it->next) {
            lines << QByteArray(it->data);
        }
        curl_slist_free_all(list);
    }
    curl_easy_cleanup(curl);
    return lines;
}
