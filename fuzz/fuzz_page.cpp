// The headless page engine on an answer from a server: charset detection and decoding, the
// HTML (or XML) parse, the walks the ordering run and the page readers make (all, getElements-
// ByTagName, item, attributes with resolved addresses, inner text and markup), changing a
// control, and every click a page offers: links followed and forms submitted.
//
// Input: "content type\n" "address\n" then the body as it came over the wire.

#include "FuzzSupport.h"

#include "platform/RuntimeError.h"
#include "platform/web/HtmlDom.h"
#include "platform/web/WebBrowser.h"

#include <vector>

namespace {

// Takes the navigations clicks start instead of loading them.
class RecordingHost final : public DocumentHost
{
public:
    void navigateFromDocument(const HttpRequest& request) override
    {
        if (request.url.isEmpty()) {
            Fuzz::fail("a click navigates to an empty address");
        }
        if (request.method != "GET" && request.method != "POST") {
            Fuzz::fail("a click navigates with a method other than GET or POST", QString::fromLatin1(request.method));
        }
        ++navigations;
    }
    int navigations = 0;
};

const QStringList Attributes{QStringLiteral("href"), QStringLiteral("src"), QStringLiteral("action"),
    QStringLiteral("value"), QStringLiteral("type"), QStringLiteral("name"), QStringLiteral("id"),
    QStringLiteral("checked")};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const Fuzz::Split type = Fuzz::cut(Fuzz::bytesOf(data, size), '\n');
    const Fuzz::Split address = Fuzz::cut(type.rest, '\n');

    HttpRequest request;
    request.url = "https://www.example.co.jp/gp/cart/view.html";
    HttpResponse response;
    response.completed = true;
    response.status = 200;
    response.contentType = type.head;
    response.effectiveUrl = address.head;
    response.body = address.rest;

    HtmlDocument document = WebBrowser::documentFor(response, request);
    if (document.isNull()) {
        Fuzz::fail("an answer gave no document");
    }
    auto host = std::make_shared<DocumentHost*>(nullptr);
    RecordingHost recorder;
    *host = &recorder;
    document.setHost(host);

    document.title();
    document.readyState();
    document.locationHref();
    document.html();
    if (document.isXml()) {
        document.xmlSource();
    }
    HtmlElement body = document.body();
    if (!body.isNull()) {
        body.innerText();
        body.innerHTML();
    }
    try {
        document.item(QStringLiteral("add-to-cart-button"));
    } catch (const RuntimeError&) {
        // No such element: error 91, as the object model raises it.
    }

    std::vector<HtmlElement> elements = document.all();
    for (const HtmlElement& element : elements) {
        element.tagName();
        for (const QString& name : Attributes) {
            element.getAttribute(name);
            element.hasAttribute(name);
        }
        element.parentElement();
        element.form();
        element.checked();
    }
    for (HtmlElement element : document.all(QStringLiteral("input"))) {
        element.setAttribute(QStringLiteral("value"), QStringLiteral("テスト値 & <x>"));
    }
    // Every form as it would be submitted without a button, then every click the page offers.
    for (const HtmlElement& form : document.all(QStringLiteral("form"))) {
        Dom::buildSubmission(*document.tree(), form.node(), nullptr);
        form.innerText();
    }
    for (HtmlElement& element : elements) {
        element.click();
    }
    if (!body.isNull()) {
        // Replacing content keeps the handles taken before it usable.
        body.setInnerHTML(QString::fromUtf8(address.rest.left(4096)));
        // A few suffice: serializing every element of a large page would cost more than the rest.
        for (size_t i = 0; i < elements.size() && i < 16; ++i) {
            elements[i].outerHTML();
        }
        body.innerText();
    }
    return 0;
}
