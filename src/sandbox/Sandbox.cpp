/*
 * Builds a sandbox store on a shared HttpServer from a Catalogue. The constructor registers each
 * product with SandboxStore, together with a generated cover image and an availability callback,
 * then adds the lite XML query, the ECS answers, the maker's pages and the sandbox's own pages for
 * orders and mail. The per-ASIN query counts in m_queries, guarded by m_mutex, are shared by the
 * lite query, which advances them, and by product pages, which read or advance them through
 * pageAnswer(), so both follow one availability script. The handlers capture this, which is why
 * the destructor stops the server before any member goes.
 */
#include "sandbox/Sandbox.h"

#include "core/Version.h"
#include "sandbox/MailSink.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

#include <algorithm>

namespace {

// Page size for ECS listings, category pages and keyword searches alike.
constexpr int ItemsPerPage = 10;

// HTML-escapes; catalogue, mail and request texts placed into markup go through it.
QString x(const QString& text)
{
    return text.toHtmlEscaped();
}

// The title is escaped here but the body is inserted as given, so callers escape what they put
// into it.
std::string html(const QString& title, const QString& body)
{
    return (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>") + x(title)
        + QStringLiteral("</title><style>body{font-family:sans-serif}table{border-collapse:collapse}"
                         "td,th{border:1px solid #999;padding:2px 6px;text-align:left}</style></head><body>")
        + body + QStringLiteral("</body></html>"))
        .toUtf8()
        .toStdString();
}

void sendHtml(httplib::Response& response, const std::string& text)
{
    response.set_content(text, "text/html; charset=UTF-8");
}

// InStock and PreOrder each have their own text; every other answer, out-of-stock and robot check
// included, shares the third.
QString availabilityText(Catalogue::Answer answer)
{
    switch (answer) {
    case Catalogue::Answer::InStock:
        return QStringLiteral("通常24時間以内に発送します。");
    case Catalogue::Answer::PreOrder:
        return QStringLiteral("予約可");
    default:
        return QStringLiteral("現在お取り扱いできません");
    }
}

// Depth-first, a category's own items before its children's; an ASIN found in several places is
// kept once, at its first position.
void collectItems(const Catalogue::Category& category, QStringList& out)
{
    for (const QString& asin : category.items) {
        if (!out.contains(asin)) {
            out << asin;
        }
    }
    for (const Catalogue::Category& child : category.children) {
        collectItems(child, out);
    }
}

} // namespace

Sandbox::Sandbox(HttpServer& server, Catalogue catalogue, const MailSink* mail)
    : m_server(server)
    , m_catalogue(std::move(catalogue))
    , m_mail(mail)
    , m_store(server, m_catalogue.email.toStdString(), m_catalogue.password.toStdString())
{
    for (const Catalogue::Product& p : m_catalogue.products) {
        SandboxStore::Product product;
        product.asin = p.asin.toStdString();
        product.title = p.title.toStdString();
        product.soldByStore = p.soldByStore;
        product.button = p.button == Catalogue::Button::Cart ? SandboxStore::Button::Cart
            : p.button == Catalogue::Button::PreOrder        ? SandboxStore::Button::PreOrder
                                                              : SandboxStore::Button::None;
        product.oneClick = p.oneClick;
        product.adult = p.adult;
        // Price text only for a positive price; zero leaves it empty.
        product.price = p.price > 0 ? formattedPrice(p.price).toStdString() : std::string();
        // The plain address (the one the services give, and the one a check by page loads)
        // plays the product's availability script like the lite query, sharing its count.
        product.availability = [this, asin = p.asin](bool asked) { return pageAnswer(asin, asked); };
        m_store.addProduct(product);
        // The image is made once here and copied into the handler, so each request only sends
        // bytes.
        const QByteArray png = picture(p.asin);
        m_server.on("/images/" + p.asin.toStdString() + ".png",
            [png = png.toStdString()](const httplib::Request&, httplib::Response& response) {
                response.set_content(png, "image/png");
            });
    }
    // Store options are replaced only when a cart title or answer delays are given; otherwise the
    // store keeps its own.
    if (!m_catalogue.cartTitle.isEmpty() || !m_catalogue.answerDelays.empty()) {
        SandboxStore::Options options;
        if (!m_catalogue.cartTitle.isEmpty()) {
            options.cartTitle = m_catalogue.cartTitle.toStdString();
        }
        for (const auto& [path, ms] : m_catalogue.answerDelays) {
            options.answerDelays[path.toStdString()] = ms;
        }
        m_store.setOptions(options);
    }
    serveLite();
    serveEcs();
    serveMaker();
    serveOwnPages();
}

Sandbox::~Sandbox()
{
    // Stops the server first, since handlers still running reach m_catalogue, m_store and
    // m_queries through this.
    m_server.stop();
}

QString Sandbox::formattedPrice(int yen)
{
    // Commas are inserted from the right: 1234567 becomes "1234,567" at position 4, then
    // "1,234,567" at position 1; 980 gets none.
    QString digits = QString::number(yen);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, QLatin1Char(','));
    }
    return QStringLiteral("￥ ") + digits;
}

QByteArray Sandbox::picture(const QString& asin)
{
    // A cover of two colours and a band, both taken from the ASIN, so each product looks its own.
    const QByteArray hash = QCryptographicHash::hash(asin.toUtf8(), QCryptographicHash::Sha1);
    const auto byte = [&hash](int i) { return static_cast<unsigned char>(hash[i]); };
    // 120×160 pixels; bandTop lies between 40 and 99, so the 24-pixel band ends by row 122, well
    // inside the 4-pixel frame.
    QImage image(120, 160, QImage::Format_RGB32);
    const QRgb back = qRgb(byte(0), byte(1), byte(2));
    // The band takes the complement of the background colour, so the two always contrast.
    const QRgb band = qRgb(255 - byte(0), 255 - byte(1), 255 - byte(2));
    const int bandTop = 40 + byte(3) % 60;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inBand = y >= bandTop && y < bandTop + 24;
            const bool frame = x < 4 || y < 4 || x >= image.width() - 4 || y >= image.height() - 4;
            image.setPixel(x, y, frame ? qRgb(40, 40, 40) : inBand ? band : back);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

Sandbox::LiteAnswer Sandbox::liteAnswer(const QString& asin, int query) const
{
    const Catalogue::Product* product = m_catalogue.product(asin);
    // An unknown ASIN answers InvalidAsin without consulting any script, so the detail path below
    // is reached only with a product.
    const Catalogue::Answer answer
        = product == nullptr ? Catalogue::Answer::InvalidAsin : Catalogue::answerFor(*product, query);
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProductInfo>\n";
    switch (answer) {
    // NoAnswer is a 500 with an empty body and Busy a 503 HTML page; neither is XML.
    case Catalogue::Answer::NoAnswer:
        return {500, {}};
    case Catalogue::Answer::Busy:
        return {503, "<html><body>Service Unavailable</body></html>"};
    case Catalogue::Answer::InvalidAsin:
        return {200, head + "  <ErrorMsg>There are no exact matches for the search. INVALID ASIN: " + x(asin).toUtf8()
                + " </ErrorMsg>\n</ProductInfo>\n"};
    default:
        break;
    }
    // Any other answer, out-of-stock and robot check included, gives Details with its availability
    // text; the URL, ASIN and title are escaped, and the detail link points back at this server.
    return {200,
        head + "  <Details url=\"" + x(m_server.url(QStringLiteral("/exec/obidos/ASIN/") + asin + QLatin1Char('/'))).toUtf8()
            + "\">\n    <Asin>" + x(asin).toUtf8() + "</Asin>\n    <ProductName>" + x(product->title).toUtf8()
            + "</ProductName>\n    <Availability>" + availabilityText(answer).toUtf8()
            + "</Availability>\n  </Details>\n</ProductInfo>\n"};
}

SandboxStore::Availability Sandbox::pageAnswer(const QString& asin, bool asked)
{
    int query = 1;
    {
        const std::lock_guard lock(m_mutex);
        // Looking up creates a zero entry for a new ASIN, so the query table also lists products
        // whose page was shown but never asked about.
        int& count = m_queries[asin];
        if (asked) {
            ++count;
        }
        // The ordering run's page shows what the latest check was told (the first answer
        // before any).
        query = std::max(count, 1);
    }
    using A = SandboxStore::Availability;
    // Dereferenced without a check: the ASIN comes from a catalogue product captured in the
    // constructor's callback.
    switch (Catalogue::answerFor(*m_catalogue.product(asin), query)) {
    case Catalogue::Answer::InStock:
        return A::InStock;
    case Catalogue::Answer::OutOfStock:
        return A::OutOfStock;
    case Catalogue::Answer::PreOrder:
        return A::PreOrder;
    case Catalogue::Answer::InvalidAsin:
        return A::NotFound;
    case Catalogue::Answer::NoAnswer:
        return A::NoAnswer;
    case Catalogue::Answer::Busy:
        return A::Busy;
    case Catalogue::Answer::RobotCheck:
        return A::RobotCheck;
    }
    // Reached only for a value outside the listed cases.
    return A::InStock;
}

void Sandbox::serveLite()
{
    m_server.on("/onca/xml3", [this](const httplib::Request& request, httplib::Response& response) {
        const QString asin = QString::fromStdString(request.get_param_value("AsinSearch"));
        int query = 0;
        {
            const std::lock_guard lock(m_mutex);
            // Incremented before answering, so an ASIN's first lite query plays script entry 1 and
            // the next entry 2; the same count drives pageAnswer(). An empty AsinSearch looks up
            // no product and gets the invalid-ASIN answer.
            query = ++m_queries[asin];
        }
        const LiteAnswer answer = liteAnswer(asin, query);
        response.status = answer.status;
        // Error answers also close the connection.
        if (answer.status != 200) {
            response.set_header("Connection", "close");
        }
        response.set_content(answer.body.toStdString(), answer.status == 200 ? "text/xml; charset=UTF-8" : "text/html");
    });
}

Ecs::Item Sandbox::item(const Catalogue::Product& p) const
{
    Ecs::Item item;
    item.asin = p.asin;
    item.title = p.title;
    item.author = p.author;
    item.manufacturer = p.maker;
    // An unpriced product carries no price at all rather than an empty text.
    item.price = p.price > 0 ? std::optional<QString>(formattedPrice(p.price)) : std::nullopt;
    item.image = m_server.url(QStringLiteral("/images/") + p.asin + QStringLiteral(".png"));
    // Listings show the first script entry's text whatever queries have been made; the product's
    // availability list needs at least one entry.
    item.availability = availabilityText(p.availability.front().answer);
    item.detailPage = m_server.url(QStringLiteral("/exec/obidos/ASIN/") + p.asin + QLatin1Char('/'));
    return item;
}

QByteArray Sandbox::listing(const QStringList& asins, int page, const QString& searchIndex) const
{
    std::vector<Ecs::Item> items;
    QStringList shown;
    // Pages are 1-based: page 2 covers indices 10 to 19, and a page past the end gives an empty
    // item list.
    for (qsizetype i = qsizetype(page - 1) * ItemsPerPage; i < asins.size() && i < qsizetype(page) * ItemsPerPage; ++i) {
        items.push_back(item(*m_catalogue.product(asins[i])));
        shown << asins[i];
    }
    // Without a search index the answer is a plain item list; with one, the shown ASINs are
    // reported under that index.
    if (searchIndex.isEmpty()) {
        return Ecs::itemSearch(items);
    }
    return Ecs::itemSearch(items, {{searchIndex, shown}});
}

void Sandbox::serveEcs()
{
    // A stack of pointers into m_catalogue walks categories at any depth without recursion; the
    // visiting order does not matter since each result is stored by node id.
    std::vector<const Catalogue::Category*> pending;
    for (const Catalogue::Category& c : m_catalogue.categories) {
        pending.push_back(&c);
    }
    while (!pending.empty()) {
        const Catalogue::Category& c = *pending.back();
        pending.pop_back();
        std::vector<std::pair<QString, QString>> children;
        for (const Catalogue::Category& child : c.children) {
            children.emplace_back(child.node, child.name);
            pending.push_back(&child);
        }
        m_ecs.nodes[c.node] = Ecs::browseNodes(c.node, c.name, children);
        QStringList asins;
        collectItems(c, asins);
        // At least one page, so an empty category still answers page 1; 23 items give (23 + 9) /
        // 10 = 3 pages, each built once here.
        const int pages = std::max<int>(1, static_cast<int>((asins.size() + ItemsPerPage - 1) / ItemsPerPage));
        for (int page = 1; page <= pages; ++page) {
            m_ecs.listings[{c.node, page}] = listing(asins, page, {});
        }
    }
    // Review answers are built once per product from its own reviews.
    for (const Catalogue::Product& p : m_catalogue.products) {
        std::vector<std::pair<QString, QString>> customer;
        for (const Catalogue::Review& r : p.reviews) {
            customer.emplace_back(r.summary, r.content);
        }
        m_ecs.reviewAnswers[p.asin] = Ecs::reviews(p.asin, {}, customer);
    }
    // Unlike the prebuilt category pages, a search runs per request: a case-insensitive substring
    // match on title, author or maker, in catalogue order.
    m_ecs.anySearch = [this](const QString& searchIndex, const QString& keywords, int page) {
        QStringList found;
        for (const Catalogue::Product& p : m_catalogue.products) {
            const bool matches = p.title.contains(keywords, Qt::CaseInsensitive)
                || p.author.contains(keywords, Qt::CaseInsensitive) || p.maker.contains(keywords, Qt::CaseInsensitive);
            // Blank keywords match nothing, although an empty text is contained in every title.
            if (matches && !keywords.trimmed().isEmpty()) {
                found << p.asin;
            }
        }
        // A page below 1 is treated as 1, and an empty search index is reported as "All".
        return listing(found, std::max(page, 1), searchIndex.isEmpty() ? QStringLiteral("All") : searchIndex);
    };
    m_ecs.serveOn(m_server);
}

void Sandbox::serveMaker()
{
    // Without an override the version is major, minor and a three-digit revision run together:
    // major 1, minor 2 and revision 5 give "12005".
    const QString version = !m_catalogue.makerVersion.isEmpty()
        ? m_catalogue.makerVersion
        : QString::number(TOLVAREN_VERSION_MAJOR) + QString::number(TOLVAREN_VERSION_MINOR)
            + QStringLiteral("%1").arg(TOLVAREN_VERSION_REVISION, 3, 10, QLatin1Char('0'));
    m_server.page("/Pell/tolvver.txt", version.toUtf8(), "text/plain");
    // Each maker page is a heading and one paragraph, both escaped, fixed at construction.
    const auto makerPage = [this](const std::string& path, const QString& title, const QString& text) {
        m_server.page(path,
            QByteArray::fromStdString(html(title,
                QStringLiteral("<h1>") + x(title) + QStringLiteral("</h1><p>") + x(text)
                    + QStringLiteral("</p><p>(tolvaren-sandbox)</p>"))));
    };
    makerPage("/Pell/", QStringLiteral("Tolvaren 配布ページ"), QStringLiteral("最新版: ") + version);
    makerPage("/Pell/tolv/index.html", QStringLiteral("Tolvaren"), QStringLiteral("使い方とよくある質問"));
    makerPage("/Pell/bbs.html", QStringLiteral("Tolvaren 掲示板"), QStringLiteral("書き込みはまだありません。"));
}

QByteArray Sandbox::ordersJson() const
{
    // An ASIN missing from the catalogue still gets a line, with an empty title.
    const auto line = [this](const std::string& asin, int quantity) {
        const Catalogue::Product* p = m_catalogue.product(QString::fromStdString(asin));
        return QJsonObject{{QStringLiteral("asin"), QString::fromStdString(asin)},
            {QStringLiteral("title"), p != nullptr ? p->title : QString()}, {QStringLiteral("quantity"), quantity}};
    };
    const auto lines = [&line](const SandboxStore::Lines& in) {
        QJsonArray out;
        for (const auto& [asin, quantity] : in) {
            out.append(line(asin, quantity));
        }
        return out;
    };
    // Checkout orders come first, then 1-Click orders, each group in the store's own order.
    QJsonArray orders;
    for (const SandboxStore::Order& o : m_store.orders()) {
        orders.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("checkout")},
            {QStringLiteral("lines"), lines(o.lines)}, {QStringLiteral("shippingSpeed"), QString::fromStdString(o.shippingSpeed)},
            {QStringLiteral("payment"), QString::fromStdString(o.payment)}});
    }
    // A 1-Click order is one of the product, shipped and paid as the account's 1-Click settings say.
    for (const std::string& asin : m_store.oneClickOrders()) {
        orders.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("1-click")},
            {QStringLiteral("lines"), QJsonArray{line(asin, 1)}}, {QStringLiteral("shippingSpeed"), QStringLiteral("1-click")},
            {QStringLiteral("payment"), QStringLiteral("1-click")}});
    }
    QJsonArray carts;
    for (const SandboxStore::Lines& cart : m_store.carts()) {
        carts.append(QJsonObject{{QStringLiteral("lines"), lines(cart)}});
    }
    QJsonArray additions;
    for (const std::string& asin : m_store.cartAdditions()) {
        additions.append(QString::fromStdString(asin));
    }
    QJsonObject queries;
    {
        // Copied under the lock because the lite and page handlers change the counts while
        // requests are served.
        const std::lock_guard lock(m_mutex);
        for (const auto& [asin, count] : m_queries) {
            queries.insert(asin, count);
        }
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("orders"), orders}, {QStringLiteral("carts"), carts},
                             {QStringLiteral("cartAdditions"), additions}, {QStringLiteral("signIns"), m_store.signIns()},
                             {QStringLiteral("queries"), queries}})
        .toJson(QJsonDocument::Indented);
}

QByteArray Sandbox::ordersPage() const
{
    // Rebuilt from ordersJson(), so the HTML and JSON pages show the same data.
    const QJsonObject data = QJsonDocument::fromJson(ordersJson()).object();
    const auto linesCell = [](const QJsonArray& lines) {
        QString cell;
        for (const QJsonValue& l : lines) {
            const QJsonObject o = l.toObject();
            // Each line reads "ASIN title × quantity" with ASIN and title escaped, one per row
            // break.
            cell += x(o.value(QStringLiteral("asin")).toString()) + QStringLiteral(" ")
                + x(o.value(QStringLiteral("title")).toString()) + QStringLiteral(" × ")
                + QString::number(o.value(QStringLiteral("quantity")).toInt()) + QStringLiteral("<br>");
        }
        return cell;
    };
    QString body = QStringLiteral("<h1>Orders</h1><table><tr><th>#</th><th>kind</th><th>products × quantity</th>"
                                  "<th>shipping speed</th><th>payment</th></tr>");
    int n = 0;
    for (const QJsonValue& v : data.value(QStringLiteral("orders")).toArray()) {
        const QJsonObject o = v.toObject();
        // n numbers the orders from 1 in JSON order; the second arg() call fills %2 to %5 at once.
        body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                    .arg(++n)
                    .arg(x(o.value(QStringLiteral("kind")).toString()), linesCell(o.value(QStringLiteral("lines")).toArray()),
                        x(o.value(QStringLiteral("shippingSpeed")).toString()),
                        x(o.value(QStringLiteral("payment")).toString()));
    }
    body += QStringLiteral("</table><h2>Carts</h2><table><tr><th>products × quantity</th></tr>");
    for (const QJsonValue& v : data.value(QStringLiteral("carts")).toArray()) {
        body += QStringLiteral("<tr><td>") + linesCell(v.toObject().value(QStringLiteral("lines")).toArray())
            + QStringLiteral("</td></tr>");
    }
    body += QStringLiteral("</table><h2>Availability queries</h2><table><tr><th>ASIN</th><th>queries</th></tr>");
    const QJsonObject queries = data.value(QStringLiteral("queries")).toObject();
    // QJsonObject keeps its keys sorted, so this table lists ASINs in sorted order.
    for (auto it = queries.begin(); it != queries.end(); ++it) {
        body += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(x(it.key())).arg(it.value().toInt());
    }
    body += QStringLiteral("</table><p>Sign-ins: %1. <a href=\"/orders.json\">as JSON</a> · <a href=\"/\">home</a></p>")
                .arg(data.value(QStringLiteral("signIns")).toInt());
    return QByteArray::fromStdString(html(QStringLiteral("tolvaren-sandbox: orders"), body));
}

QByteArray Sandbox::mailPage() const
{
    QString body = QStringLiteral("<h1>Mail</h1>");
    // Without a sink the page says so, and the raw route answers 404.
    if (m_mail == nullptr) {
        body += QStringLiteral("<p>No mail server runs.</p>");
    } else {
        body += QStringLiteral("<p>smtp://127.0.0.1:%1, folder %2</p><table><tr><th>received</th><th>from</th><th>to</th>"
                               "<th>subject</th><th>bytes</th></tr>")
                    .arg(m_mail->port())
                    .arg(x(m_mail->folder()));
        for (const MailSink::Stored& m : m_mail->messages()) {
            // The file name is percent-encoded for the link's query, an empty subject shows a
            // placeholder, and the byte count fills %6 in the last arg().
            body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td><a href=\"/mail/raw?file=%4\">%5</a></td>"
                                   "<td>%6</td></tr>")
                        .arg(x(m.received.toString(Qt::ISODate)), x(m.from), x(m.to),
                            QString::fromUtf8(QUrl::toPercentEncoding(m.file)),
                            x(m.subject.isEmpty() ? QStringLiteral("(no subject)") : m.subject))
                        .arg(m.bytes);
        }
        body += QStringLiteral("</table>");
    }
    body += QStringLiteral("<p><a href=\"/\">home</a></p>");
    return QByteArray::fromStdString(html(QStringLiteral("tolvaren-sandbox: mail"), body));
}

void Sandbox::serveOwnPages()
{
    m_server.on("/orders.json", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(ordersJson().toStdString(), "application/json");
    });
    m_server.on("/orders", [this](const httplib::Request&, httplib::Response& response) {
        sendHtml(response, ordersPage().toStdString());
    });
    m_server.on("/mail", [this](const httplib::Request&, httplib::Response& response) {
        sendHtml(response, mailPage().toStdString());
    });
    m_server.on("/mail/raw", [this](const httplib::Request& request, httplib::Response& response) {
        const QByteArray raw
            = m_mail == nullptr ? QByteArray() : m_mail->raw(QString::fromStdString(request.get_param_value("file")));
        // 404 when no sink runs, when the name is not one the sink lists, or when the file reads
        // as empty.
        if (raw.isEmpty()) {
            response.status = 404;
            sendHtml(response, html(QStringLiteral("not found"), QStringLiteral("<p>No such message.</p>")));
            return;
        }
        // Plain text, so a browser shows it instead of handing it to a mail program.
        response.set_content(raw.toStdString(), "text/plain; charset=UTF-8");
    });
    // The program's "Amazonへ" opens the store's front page through this address.
    m_server.redirect("/exec/obidos/redirect", "/");
    // The front page links each product's page under a fixed suffix and shows a price only when it
    // is positive.
    m_server.on("/", [this](const httplib::Request&, httplib::Response& response) {
        QString body = QStringLiteral("<h1>tolvaren-sandbox</h1><p><a href=\"/orders\">orders</a> · "
                                      "<a href=\"/orders.json\">orders.json</a> · <a href=\"/mail\">mail</a></p>"
                                      "<table><tr><th>ASIN</th><th>title</th><th>price</th></tr>");
        for (const Catalogue::Product& p : m_catalogue.products) {
            const QString page = QStringLiteral("/exec/obidos/ASIN/") + p.asin + QStringLiteral("/quorvane-22/ref=nosim");
            // No link to the lite query: a look from here would count as one of the product's queries.
            body += QStringLiteral("<tr><td>%1</td><td><a href=\"%2\">%3</a></td><td>%4</td></tr>")
                        .arg(x(p.asin), x(page), x(p.title), p.price > 0 ? x(formattedPrice(p.price)) : QString());
        }
        sendHtml(response, html(QStringLiteral("tolvaren-sandbox"), body + QStringLiteral("</table>")));
    });
}
