/*
 * Imitates a Japanese web store on the shared HTTP server: product pages, a cart, a sign-in and a
 * checkout of several steps. Every path is registered through route(), which keeps one shared
 * State under its mutex, applies a per-path delay, finds or creates a cookie session whose cart
 * starts from the seeded lines, and sends unsigned sessions away from checkout pages. addProduct,
 * seedCart and setOptions set the scenario, and the accessors at the end read back what the
 * browsing did. A session moves from product page to handle-buy-box, cart, sign-in, shipping,
 * payment, review, quantities, confirm and place-order.
 */
#include "sandbox/SandboxStore.h"

#include "platform/Codepage.h"
#include "sandbox/TodayProductPages.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Each product has two addresses under this prefix: with AssociateSuffix for the ordering run
// (asked false), and with a trailing "/" for checks (asked true).
const char* const ProductPrefix = "/exec/obidos/ASIN/";
const char* const AssociateSuffix = "/quorvane-22/ref=nosim";
// Offered in this order; the shipping page shows only the first options.shippingInputs of these,
// capped at 4.
const char* const SpeedValues[] = {"std-jp-domestic", "exp-jp-domestic", "next-day", "same-day"};
// The payment page shows only the first options.paymentInputs of these, capped at 6.
const char* const PaymentValues[] = {"card", "convenience", "cod", "bank", "points", "gift"};

// Wraps a body in a page declaring Shift_JIS, matching the encoding Context::html applies.
std::string page(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
           "<title>"
        + title + "</title></head><body><div id=\"nav\"><a href=\"/\">Amazon.co.jp</a></div>" + body
        + "</body></html>";
}

// Returns the value of `name` in a Cookie header, or empty. For "xsession-id=9; session-id=4" the
// first match is preceded by 'x' and skipped, and the second, after a space, yields "4".
std::string cookieValue(const std::string& header, const std::string& name)
{
    const std::string key = name + "=";
    size_t at = 0;
    while ((at = header.find(key, at)) != std::string::npos) {
        // A match counts only at the start or after ' ' or ';', so a name that merely ends in
        // `name` is not taken.
        if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') {
            const size_t start = at + key.size();
            const size_t end = header.find(';', start);
            // The value runs to the next ';' or to the end, untrimmed.
            return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at += key.size();
    }
    // Empty makes route() treat the request as having no session.
    return {};
}

// Lists the lines in cart order; an empty cart gives an empty table.
std::string linesTable(const SandboxStore::Lines& lines)
{
    std::string html = "<table>";
    for (const auto& [asin, quantity] : lines) {
        html += "<tr><td>" + asin + "</td><td>数量: " + std::to_string(quantity) + "</td></tr>";
    }
    return html + "</table>";
}

// The quantity boxes of the cart's lines in a form that posts to the quantity page.
std::string quantityForm(const SandboxStore::Options& options, const SandboxStore::Lines& lines)
{
    std::string form = "<form action=\"/gp/checkout/quantities\" method=\"post\">";
    // An extra text field comes before the quantities when options.textBoxFirst names one.
    if (!options.textBoxFirst.empty()) {
        form += "<p>ギフトメッセージ・クーポン: <input type=\"text\" name=\"" + options.textBoxFirst + "\" value=\"\"></p>";
    }
    form += "<table>";
    for (const auto& [asin, quantity] : lines) {
        form += "<tr><td>" + asin + "</td><td>";
        // With quantityTextInput, each box is named quantityField followed by the ASIN, the name
        // the quantities POST looks up; without it the number is plain text, so a post leaves
        // every quantity as it was.
        form += options.quantityTextInput ? "<input type=\"text\" name=\"" + options.quantityField + asin
                + "\" value=\"" + std::to_string(quantity) + "\">"
                                          : std::to_string(quantity);
        form += "</td></tr>";
    }
    return form + "</table><input type=\"image\" name=\"update\" src=\"/img/continue.gif\" alt=\"続ける\"></form>";
}

} // namespace

// Shared by the SandboxStore and every route handler through the shared_ptr, so it lives as long
// as any registered handler; all fields are touched only under `mutex`.
struct SandboxStore::State
{
    // One browser session, keyed by its session-id cookie.
    struct Session
    {
        Lines cart;
        bool adult = false;
        bool signedIn = false;
        std::string shippingSpeed;
        std::string payment;
    };

    std::string email;
    std::string password;
    std::mutex mutex;
    Options options;
    std::map<std::string, Product> products;
    Lines seed;
    std::map<std::string, Session> sessions;
    // The session of the most recent request on any path; cart() reports this one.
    std::string latestSession;
    int nextSession = 1;
    // One entry per add-to-cart or pre-order press, repeats included, in order.
    std::vector<std::string> cartAdditions;
    std::vector<Order> orders;
    // One entry per 1-Click press, whether or not options.oneClickAccepts lets the page accept it.
    std::vector<std::string> oneClickOrders;
    int signIns = 0;
};

// Lives for one request and refers into State while route() holds the mutex.
struct SandboxStore::Context
{
    State& store;
    const httplib::Request& request;
    httplib::Response& response;
    State::Session& session;

    bool has(const std::string& field) const { return request.has_param(field.c_str()); }
    std::string field(const std::string& name) const { return request.get_param_value(name.c_str()); }
    void html(const std::string& text)
    {
        response.set_content(Cp932::encode(QString::fromStdString(text)).toStdString(), "text/html; charset=Shift_JIS");
    }
    void redirect(const std::string& location) { response.set_redirect(location, 302); }
};

// Registers the fixed pages; product pages are added per product by addProduct.
SandboxStore::SandboxStore(HttpServer& server, std::string email, std::string password)
    : m_server(server)
    , m_state(std::make_shared<State>())
{
    m_state->email = std::move(email);
    m_state->password = std::move(password);

    // Marks the session as adult, then sends it back to the product's ordering address so the age
    // gate is not shown again.
    route("/age", [](Context& c) {
        c.session.adult = true;
        c.redirect(ProductPrefix + c.field("asin") + AssociateSuffix);
    });

    route("/gp/product/handle-buy-box", [](Context& c) {
        // The uppercase field wins; with neither field present the ASIN is empty.
        const std::string asin = c.has("ASIN") ? c.field("ASIN") : c.field("asin");
        // Image inputs post their name with ".x" and ".y", so a press shows up as "name.x".
        if (c.has("submit.one-click-order.x")) {
            c.store.oneClickOrders.push_back(asin);
            c.html(c.store.options.oneClickAccepts
                    ? page("Amazon.co.jp: ご注文ありがとうございます",
                          "<p>1-Click注文を受け付けました。</p><p>ASIN: " + asin + "</p>")
                    : page("Amazon.co.jp", "<p>ただいま処理が混み合っています。</p>"));
            return;
        }
        if (c.has("submit.add-to-cart.x") || c.has("submit.preorder.x")) {
            // The same product again is one more of its line.
            auto line = std::find_if(c.session.cart.begin(), c.session.cart.end(),
                [&](const auto& l) { return l.first == asin; });
            // A new ASIN gets a line of 1; the same ASIN again raises its existing line, e.g. two
            // adds of one product give one line of 2.
            if (line == c.session.cart.end()) {
                c.session.cart.emplace_back(asin, 1);
            } else {
                ++line->second;
            }
            c.store.cartAdditions.push_back(asin);
        }
        // Every post that is not 1-Click ends on the cart, including posts that pressed no known
        // button.
        c.redirect("/gp/cart/view.html");
    });

    route("/gp/cart/view.html", [](Context& c) {
        c.html(page(c.store.options.cartTitle,
            "<h1>カートの中身</h1>" + linesTable(c.session.cart)
                + "<form action=\"/gp/cart/proceed\" method=\"get\">"
                  "<input type=\"image\" name=\"proceedToCheckout\" src=\"/img/proceed.gif\" alt=\"レジに進む\"></form>"));
    });

    route("/gp/cart/proceed", [](Context& c) {
        // The sign-in address can be redirected elsewhere by options.signInUrl.
        c.redirect(c.store.options.signInUrl.empty() ? std::string("/ap/signin") : c.store.options.signInUrl);
    });

    route("/ap/signin", [](Context& c) {
        if (c.request.method == "POST") {
            // Only the "sign-in" choice with the exact e-mail and password signs in; "new-user" or
            // any mismatch gets the form again with the error note.
            if (c.field("action") == "sign-in" && c.field("email") == c.store.email
                && c.field("password") == c.store.password) {
                c.session.signedIn = true;
                ++c.store.signIns;
                c.redirect("/gp/checkout/welcome");
                return;
            }
            c.html(signInPage("/ap/signin", "メールアドレスまたはパスワードが正しくありません。"));
            return;
        }
        c.html(signInPage("/ap/signin"));
    });

    route("/gp/checkout/welcome", [](Context& c) {
        c.html(page("Amazon.co.jp レジ: お届け先",
            "<form action=\"/gp/checkout/shipping\" method=\"get\"><p>お届け先: 東京都</p>"
            "<input type=\"image\" name=\"submit\" src=\"/img/ship-here.gif\" alt=\"この住所に送る\"></form>"));
    });

    route("/gp/checkout/shipping", [](Context& c) {
        if (c.request.method == "POST") {
            // Whatever value is posted, even none, becomes the session's speed and is shown on the
            // confirm page and stored with the order.
            c.session.shippingSpeed = c.field("order_0_ShippingSpeed");
            c.redirect("/gp/checkout/payment");
            return;
        }
        std::string form = "<form action=\"/gp/checkout/shipping\" method=\"post\">";
        // The first radio is pre-checked, so a plain submit posts SpeedValues[0].
        for (int i = 0; i < c.store.options.shippingInputs && i < 4; ++i) {
            form += std::string("<input type=\"radio\" name=\"order_0_ShippingSpeed\" value=\"") + SpeedValues[i] + "\""
                + (i == 0 ? " checked" : "") + ">";
        }
        c.html(page("Amazon.co.jp レジ: 配送方法",
            form + "<input type=\"image\" name=\"continue\" src=\"/img/continue.gif\" alt=\"続ける\"></form>"));
    });

    route("/gp/checkout/payment", [](Context& c) {
        if (c.request.method == "POST") {
            c.session.payment = c.field("paymentMethod");
            c.redirect("/gp/checkout/review");
            return;
        }
        std::string form = "<form action=\"/gp/checkout/payment\" method=\"post\">";
        for (int i = 0; i < c.store.options.paymentInputs && i < 6; ++i) {
            form += std::string("<input type=\"radio\" name=\"paymentMethod\" value=\"") + PaymentValues[i] + "\""
                + (i == 0 ? " checked" : "") + ">";
        }
        c.html(page("Amazon.co.jp レジ: お支払い方法",
            form + "<input type=\"image\" name=\"continue\" src=\"/img/continue.gif\" alt=\"続ける\"></form>"));
    });

    route("/gp/checkout/review", [](Context& c) {
        std::string body = "<h1>ご注文内容</h1>";
        // With this option the review page carries the quantity form itself instead of per-line
        // buttons leading to it.
        if (c.store.options.reviewWithoutChangeQuantities) {
            c.html(page("Amazon.co.jp レジ: ご注文内容の確認", body + quantityForm(c.store.options, c.session.cart)));
            return;
        }
        // One GET form per line, each naming its line in a hidden field and leading to the
        // quantity page.
        for (const auto& [asin, quantity] : c.session.cart) {
            body += "<form action=\"/gp/checkout/quantities\" method=\"get\"><p>" + asin + " 数量: "
                + std::to_string(quantity) + "</p><input type=\"hidden\" name=\"line\" value=\"" + asin
                + "\"><input type=\"image\" name=\"change-quantities\" src=\"/img/change-quantities-delete-sm.gif\" "
                  "alt=\"数量の変更\"></form>";
        }
        c.html(page("Amazon.co.jp レジ: ご注文内容の確認", body));
    });

    route("/gp/checkout/quantities", [](Context& c) {
        if (c.request.method == "POST") {
            const std::string& prefix = c.store.options.quantityField;
            // Only lines whose box was posted change; the others keep their quantities.
            for (auto& [asin, quantity] : c.session.cart) {
                if (c.has(prefix + asin)) {
                    quantity = std::stoi(c.field(prefix + asin));
                }
            }
            c.redirect("/gp/checkout/confirm");
            return;
        }
        c.html(page("Amazon.co.jp レジ: 数量の変更", quantityForm(c.store.options, c.session.cart)));
    });

    route("/gp/checkout/confirm", [](Context& c) {
        c.html(page("注文を確定する - Amazon.co.jp レジ",
            "<h1>注文の確認</h1>" + linesTable(c.session.cart) + "<p>配送: " + c.session.shippingSpeed
                + "</p><p>支払い: " + c.session.payment
                + "</p><form action=\"/gp/checkout/place-order\" method=\"post\">"
                  "<input type=\"image\" name=\"placeYourOrder\" src=\"/img/place-order.gif\" alt=\"注文を確定する\">"
                  "</form>"));
    });

    route("/gp/checkout/place-order", [](Context& c) {
        // A refused order records nothing and leaves the cart as it was.
        if (c.store.options.orderRefused) {
            c.html(page("Amazon.co.jp レジ", "<p>ご注文を確定できませんでした。お支払い方法をご確認ください。</p>"));
            return;
        }
        // The order keeps the cart, speed and payment as they stand, then the cart is emptied so a
        // repeat post records an empty order.
        c.store.orders.push_back({c.session.cart, c.session.shippingSpeed, c.session.payment});
        c.session.cart.clear();
        c.html(page("Amazon.co.jp レジ: 完了", "<p>" + c.store.options.thanks + "</p>"));
    });
}

// `action` is where the form posts; `note` is shown above it.
std::string SandboxStore::signInPage(const std::string& action, const std::string& note)
{
    return page("Amazon.co.jp サインイン",
        "<p>" + note + "</p><form action=\"" + action
            + "\" method=\"post\"><p>Eメールアドレス: <input type=\"text\" name=\"email\"></p>"
              "<p><input type=\"radio\" name=\"action\" value=\"new-user\">初めて利用します</p>"
              "<p><input type=\"radio\" name=\"action\" value=\"sign-in\">パスワードを持っています: "
              "<input type=\"password\" name=\"password\"></p>"
              "<input type=\"submit\" value=\"Continue\"></form>");
}

// Every page of the store passes through this wrapper before its handler runs.
void SandboxStore::route(const std::string& path, std::function<void(Context&)> handler)
{
    m_server.on(path,
        [state = m_state, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
            int delayMs = 0;
            {
                const std::lock_guard lock(state->mutex);
                // The delay is looked up by exact path; paths without an entry answer at once.
                const auto delay = state->options.answerDelays.find(request.path);
                delayMs = delay == state->options.answerDelays.end() ? 0 : delay->second;
            }
            // Outside the lock: the other pages answer meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            // Options may have changed during the sleep; everything below sees the state as of
            // this lock.
            const std::lock_guard lock(state->mutex);
            std::string id = cookieValue(request.get_header_value("Cookie"), "session-id");
            // A missing or unknown cookie starts a new numbered session with a copy of the seed
            // and sets its cookie, so a browser without cookies gets a fresh session, and a fresh
            // cart, on every request.
            if (id.empty() || state->sessions.find(id) == state->sessions.end()) {
                id = std::to_string(state->nextSession++);
                state->sessions[id].cart = state->seed;
                response.set_header("Set-Cookie", "session-id=" + id + "; Path=/");
            }
            // Set before the sign-in redirect, so a bounced checkout request still counts as the
            // latest session.
            state->latestSession = id;
            Context c{*state, request, response, state->sessions[id]};
            // The checkout is for signed-in sessions only.
            if (request.path.rfind("/gp/checkout/", 0) == 0 && !c.session.signedIn) {
                c.redirect("/ap/signin");
                return;
            }
            handler(c);
        });
}

// Replaces any earlier product with the same ASIN in State, then registers both its addresses.
void SandboxStore::addProduct(const Product& product)
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->products[product.asin] = product;
    }
    route(ProductPrefix + product.asin + AssociateSuffix,
        [asin = product.asin](Context& c) { productPage(c, asin, false); });
    route(ProductPrefix + product.asin + "/", [asin = product.asin](Context& c) { productPage(c, asin, true); });
}

void SandboxStore::productPage(Context& c, const std::string& asin, bool asked)
{
    // at() finds the product, since these routes are registered only by addProduct after storing
    // it.
    const Product& p = c.store.products.at(asin);
    if (!p.redirectTo.empty()) {
        // A redirect keeps the kind of address: a check is sent to the other product's check
        // address, an ordering load to its ordering address.
        c.redirect(ProductPrefix + p.redirectTo + (asked ? std::string("/") : std::string(AssociateSuffix)));
        return;
    }
    // Without a callback the availability follows the button: Cart is in stock, PreOrder is a
    // pre-order, anything else is out of stock.
    Availability availability = p.button == Button::Cart ? Availability::InStock
        : p.button == Button::PreOrder                   ? Availability::PreOrder
                                                         : Availability::OutOfStock;
    // The callback gets `asked`, so a product can answer checks and ordering loads differently.
    if (p.availability) {
        availability = p.availability(asked);
    }
    // In place of the page, only for a check: the ordering run's address always leads to the
    // product, so a product scripted to fail its checks can still be ordered.
    if (asked) {
        using State = TodayProductPages::State;
        // Serves a stock page for the state with its own status and content type in place of the
        // product page.
        const auto instead = [&c, &asin](State state) {
            const TodayProductPages::Page page = TodayProductPages::page(state, QString::fromStdString(asin));
            c.response.status = page.status;
            c.response.set_content(page.html.toStdString(), TodayProductPages::contentType());
        };
        switch (availability) {
        case Availability::NotFound:
            instead(State::NotFound);
            return;
        case Availability::Busy:
            instead(State::ServerError);
            return;
        case Availability::RobotCheck:
            instead(State::RobotCheck);
            return;
        // A bare 500 with no body, and the connection closed after it.
        case Availability::NoAnswer:
            c.response.status = 500;
            c.response.set_header("Connection", "close");
            return;
        default:
            break;
        }
    }
    // The age gate comes after the check-only pages, so those are served even to sessions not yet
    // marked adult.
    if (p.adult && !c.session.adult) {
        c.html(page("Amazon.co.jp: 年齢確認",
            "<p>この商品は18歳未満の方はご購入いただけません。あなたは18歳以上ですか？</p>"
            "<a href=\"/\">いいえ</a> <a href=\"/age?asin="
                + asin + "\">はい</a>"));
        return;
    }
    std::string buyBox;
    // This second product's form comes before the product's own, with its own add-to-cart and
    // 1-Click buttons.
    if (!p.otherBuyBoxFirst.empty()) {
        buyBox += "<div id=\"together\"><p>よく一緒に購入されている商品</p>"
                  "<form action=\"/gp/product/handle-buy-box\" method=\"post\">"
                  "<input type=\"hidden\" name=\"ASIN\" value=\""
            + p.otherBuyBoxFirst
            + "\"><input type=\"image\" name=\"submit.add-to-cart\" src=\"/img/add-to-cart.gif\" "
              "alt=\"ショッピングカートに入れる\">"
              "<input type=\"image\" name=\"submit.one-click-order\" src=\"/img/one-click.gif\" "
              "alt=\"1-Clickで今すぐ買う\"></form></div>";
    }
    // Today's statement of this product's availability; none when the answer is no product page.
    using TodayProductPages::State;
    // Any other availability maps to OutOfStock here but shows no block below, since only these
    // three get one.
    const State shown = availability == Availability::InStock ? State::InStock
        : availability == Availability::PreOrder              ? State::PreOrder
                                                              : State::OutOfStock;
    if (availability == Availability::InStock || availability == Availability::OutOfStock
        || availability == Availability::PreOrder) {
        buyBox += TodayProductPages::availabilityBlock(TodayProductPages::statement(shown),
            shown == State::OutOfStock ? QStringLiteral("a-color-price") : QStringLiteral("a-color-success"))
                      .toStdString();
    }
    // The ASIN travels in a field named by p.asinField, while handle-buy-box reads only "ASIN" or
    // "asin".
    buyBox += "<form name=\"handleBuy\" action=\"/gp/product/handle-buy-box\" method=\"post\">"
              "<input type=\"hidden\" name=\""
        + p.asinField + "\" value=\"" + asin + "\"><input type=\"hidden\" name=\"quantity\" value=\"1\">";
    // The buttons with the ids today's pages give them, keeping the names the checkout presses.
    if (p.button == Button::Cart) {
        buyBox += "<input type=\"image\" id=\"add-to-cart-button\" name=\"submit.add-to-cart\" "
                  "src=\"/img/add-to-cart.gif\" alt=\"ショッピングカートに入れる\">";
    } else if (p.button == Button::PreOrder) {
        buyBox += "<input type=\"image\" id=\"preorder-button\" name=\"submit.preorder\" src=\"/img/preorder.gif\" "
                  "alt=\"この商品を今日予約注文する\">";
    }
    // The 1-Click button can appear alongside any kind of button, or alone.
    if (p.oneClick) {
        buyBox += "<input type=\"image\" id=\"buy-now-button\" name=\"submit.one-click-order\" "
                  "src=\"/img/one-click.gif\" alt=\"1-Clickで今すぐ買う\">";
    }
    buyBox += "</form>";
    // A product not sold by the store names a third-party shop in both the table and the single
    // line.
    const QString sellerName = p.soldByStore ? QStringLiteral("Amazon.co.jp") : QStringLiteral("ショップ山田");
    const std::string seller = p.soldByStore ? "この商品は、Amazon.co.jp が販売、発送します。"
                                             : "この商品は、ショップ山田 が販売、発送します。";
    // An empty price leaves the price line out altogether.
    const std::string price = p.price.empty() ? std::string() : "<p class=\"price\">価格: " + p.price + "</p>";
    // Today's seller table first; the older single line stays for the checkout's seller rule.
    c.html(page("Amazon.co.jp: " + p.title,
        "<h1>" + p.title + "</h1>" + price + TodayProductPages::sellerTable(sellerName, sellerName).toStdString()
            + "<div id=\"merchant-info\">" + seller + "</div>" + buyBox));
}

// Appends a line given to each session created after this call; sessions that already exist keep
// their carts.
void SandboxStore::seedCart(const std::string& asin, int quantity)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->seed.emplace_back(asin, quantity);
}

// Replaces all options at once; each request reads them afresh, delays included.
void SandboxStore::setOptions(const Options& options)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->options = options;
}

// The check address, with the trailing "/", so loads through it are counted as checks by
// productPage.
QString SandboxStore::productAddress(const std::string& asin) const
{
    return m_server.url(QString::fromStdString(ProductPrefix + asin + "/"));
}

std::vector<std::string> SandboxStore::cartAdditions() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->cartAdditions;
}

// The cart of whichever session made the latest request, or empty if no request has come yet.
SandboxStore::Lines SandboxStore::cart() const
{
    const std::lock_guard lock(m_state->mutex);
    const auto it = m_state->sessions.find(m_state->latestSession);
    return it == m_state->sessions.end() ? Lines{} : it->second.cart;
}

// Non-empty carts of all sessions in the order of their id strings, so session "10" comes before
// session "2".
std::vector<SandboxStore::Lines> SandboxStore::carts() const
{
    const std::lock_guard lock(m_state->mutex);
    std::vector<Lines> out;
    for (const auto& [id, session] : m_state->sessions) {
        if (!session.cart.empty()) {
            out.push_back(session.cart);
        }
    }
    return out;
}

// Placed orders in the order they were placed; refused ones are not included.
std::vector<SandboxStore::Order> SandboxStore::orders() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->orders;
}

std::vector<std::string> SandboxStore::oneClickOrders() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->oneClickOrders;
}

// Counts successful sign-ins, each one whatever session made it.
int SandboxStore::signIns() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->signIns;
}
