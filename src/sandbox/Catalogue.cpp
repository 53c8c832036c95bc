/*
 * Reads a sandbox catalogue from JSON into a Catalogue, checking every value and throwing
 * CatalogueError with the file, a path such as "products[2].availability[0]" and what is wrong.
 * Each JSON object is wrapped in a Reader that rejects unknown keys as soon as it is built and
 * offers typed getters that fail with that path. parse reads the account, the maker version, the
 * store and the products, and then the category tree. Products must come before categories,
 * because every category item is checked against the products already read. Lookups are linear
 * scans, and answerFor turns a product's availability script into the answer for a given query
 * number.
 */
#include "sandbox/Catalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <utility>

namespace {

// Reads one JSON object, knowing where it sits so every error can say so. A key the format
// does not know is an error: a misspelt "oneclick" would otherwise be silently ignored.
class Reader
{
public:
    // Keys are checked here, so merely building a Reader throws on an unknown key, before any
    // field is read. m_origin is kept by reference, so the Reader must not outlive the origin
    // string it was given.
    Reader(const QJsonObject& object, QString where, const QString& origin, QStringList keys)
        : m_object(object)
        , m_where(std::move(where))
        , m_origin(origin)
    {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!keys.contains(it.key())) {
                fail(QStringLiteral("unknown key \"%1\" (known: %2)").arg(it.key(), keys.join(QStringLiteral(", "))));
            }
        }
    }

    // Messages take the form "origin: where: what", the same shape Reader::message gives errors
    // thrown outside a Reader.
    [[noreturn]] void fail(const QString& what) const { throw CatalogueError(message(m_origin, m_where, what)); }

    static std::string message(const QString& origin, const QString& where, const QString& what)
    {
        return (origin + QStringLiteral(": ") + where + QStringLiteral(": ") + what).toStdString();
    }

    bool has(const QString& key) const { return m_object.contains(key); }

    // A missing optional key yields the fallback. A key that is present but not a string fails
    // even when optional. Required strings reject whitespace-only text, but the untrimmed text is
    // what is returned.
    QString string(const QString& key, bool required, const QString& fallback = {}) const
    {
        if (!has(key)) {
            if (required) {
                fail(QStringLiteral("\"%1\" is missing").arg(key));
            }
            return fallback;
        }
        const QJsonValue v = m_object.value(key);
        if (!v.isString()) {
            fail(QStringLiteral("\"%1\" must be a string").arg(key));
        }
        if (required && v.toString().trimmed().isEmpty()) {
            fail(QStringLiteral("\"%1\" is empty").arg(key));
        }
        return v.toString();
    }

    bool boolean(const QString& key, bool fallback) const
    {
        if (!has(key)) {
            return fallback;
        }
        if (!m_object.value(key).isBool()) {
            fail(QStringLiteral("\"%1\" must be true or false").arg(key));
        }
        return m_object.value(key).toBool();
    }

    // Wholeness is tested by a round trip through int: 2.5 becomes 2, which is not 2.5, so it
    // fails, and a quoted "3" fails isDouble. The minimum applies only to values that are present,
    // so a fallback below it (0 with minimum 1) lets callers tell an absent key from a given one.
    int number(const QString& key, int fallback, int minimum) const
    {
        if (!has(key)) {
            return fallback;
        }
        const QJsonValue v = m_object.value(key);
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d != static_cast<double>(static_cast<int>(d)) || d < minimum) {
            fail(QStringLiteral("\"%1\" must be a whole number of at least %2").arg(key).arg(minimum));
        }
        return static_cast<int>(d);
    }

    // An absent key reads as an empty list, so a missing section simply contributes nothing.
    QJsonArray array(const QString& key) const
    {
        if (!has(key)) {
            return {};
        }
        if (!m_object.value(key).isArray()) {
            fail(QStringLiteral("\"%1\" must be a list").arg(key));
        }
        return m_object.value(key).toArray();
    }

    // An absent object comes back empty, and a Reader built on it passes the key check and yields
    // every fallback.
    QJsonObject object(const QString& key) const
    {
        if (!has(key)) {
            return {};
        }
        if (!m_object.value(key).isObject()) {
            fail(QStringLiteral("\"%1\" must be an object").arg(key));
        }
        return m_object.value(key).toObject();
    }

    // The entry `index` of a list, which must be an object.
    static QJsonObject entry(const QJsonArray& list, int index, const QString& where, const QString& origin)
    {
        // The index must be in range. This is used before a Reader exists for the entry, so the
        // entry's own keys are checked only when the caller wraps it.
        if (!list.at(index).isObject()) {
            throw CatalogueError(message(origin, where, QStringLiteral("must be an object")));
        }
        return list.at(index).toObject();
    }

    const QString& where() const { return m_where; }

private:
    QJsonObject m_object;
    QString m_where;
    const QString& m_origin;
};

struct Named
{
    const char* name;
    Catalogue::Answer answer;
};

// The order of this table is the order in which the known answer names are listed in the error
// message.
const Named Answers[] = {
    {"in-stock", Catalogue::Answer::InStock},
    {"out-of-stock", Catalogue::Answer::OutOfStock},
    {"pre-order", Catalogue::Answer::PreOrder},
    {"invalid-asin", Catalogue::Answer::InvalidAsin},
    {"no-answer", Catalogue::Answer::NoAnswer},
    {"503", Catalogue::Answer::Busy},
    {"robot-check", Catalogue::Answer::RobotCheck},
};

// Builds the product's availability script, one stretch per list entry, in file order.
std::vector<Catalogue::Stretch> readAvailability(const Reader& product, const QString& origin)
{
    std::vector<Catalogue::Stretch> stretches;
    const QJsonArray list = product.array(QStringLiteral("availability"));
    for (int i = 0; i < list.size(); ++i) {
        const QString where = product.where() + QStringLiteral(".availability[%1]").arg(i);
        const Reader r(Reader::entry(list, i, where, origin), where, origin,
            {QStringLiteral("answer"), QStringLiteral("queries")});
        const QString name = r.string(QStringLiteral("answer"), true);
        Catalogue::Stretch stretch;
        bool known = false;
        QStringList names;
        // The loop goes on after a match so that `names` holds every known answer for the error
        // text.
        for (const Named& n : Answers) {
            names << QLatin1String(n.name);
            if (name == QLatin1String(n.name)) {
                stretch.answer = n.answer;
                known = true;
            }
        }
        if (!known) {
            r.fail(QStringLiteral("answer \"%1\" is not one of %2").arg(name, names.join(QStringLiteral(", "))));
        }
        stretch.queries = r.number(QStringLiteral("queries"), 0, 1);
        // Because queries has a minimum of 1 when given, 0 here means it was left out. For
        // example, [{"answer":"out-of-stock","queries":2},{"answer":"in-stock"}] is accepted, but
        // an open-ended first stretch followed by another is rejected.
        if (stretch.queries == 0 && i + 1 < list.size()) {
            r.fail(QStringLiteral("only the last stretch may leave out \"queries\" (it lasts for ever)"));
        }
        stretches.push_back(stretch);
    }
    // A missing or empty list becomes a single in-stock stretch that lasts for ever, which keeps
    // availability non-empty for answerFor.
    if (stretches.empty()) {
        stretches.push_back({Catalogue::Answer::InStock, 0});
    }
    return stretches;
}

Catalogue::Product readProduct(const QJsonObject& object, const QString& where, const QString& origin)
{
    const Reader r(object, where, origin,
        {QStringLiteral("asin"), QStringLiteral("title"), QStringLiteral("price"), QStringLiteral("seller"),
            QStringLiteral("button"), QStringLiteral("oneClick"), QStringLiteral("adult"), QStringLiteral("author"),
            QStringLiteral("maker"), QStringLiteral("availability"), QStringLiteral("reviews")});
    Catalogue::Product p;
    p.asin = r.string(QStringLiteral("asin"), true);
    // The ASIN goes into paths and the pages' forms as it is.
    for (const QChar c : p.asin) {
        if (!(c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) {
            r.fail(QStringLiteral("asin \"%1\" may hold only digits and capital letters").arg(p.asin));
        }
    }
    p.title = r.string(QStringLiteral("title"), true);
    // Price is a whole number of at least 0, and an absent price reads as 0.
    p.price = r.number(QStringLiteral("price"), 0, 0);
    const QString seller = r.string(QStringLiteral("seller"), false, QStringLiteral("store"));
    if (seller != QLatin1String("store") && seller != QLatin1String("other")) {
        r.fail(QStringLiteral("seller \"%1\" is not one of store, other").arg(seller));
    }
    p.soldByStore = seller == QLatin1String("store");
    const QString button = r.string(QStringLiteral("button"), false, QStringLiteral("cart"));
    if (button == QLatin1String("cart")) {
        p.button = Catalogue::Button::Cart;
    } else if (button == QLatin1String("pre-order")) {
        p.button = Catalogue::Button::PreOrder;
    } else if (button == QLatin1String("none")) {
        p.button = Catalogue::Button::None;
    } else {
        r.fail(QStringLiteral("button \"%1\" is not one of cart, pre-order, none").arg(button));
    }
    // An absent oneClick reads as false here, although a default-built Product has it true.
    p.oneClick = r.boolean(QStringLiteral("oneClick"), false);
    p.adult = r.boolean(QStringLiteral("adult"), false);
    p.author = r.string(QStringLiteral("author"), false);
    p.maker = r.string(QStringLiteral("maker"), false);
    p.availability = readAvailability(r, origin);
    const QJsonArray reviews = r.array(QStringLiteral("reviews"));
    for (int i = 0; i < reviews.size(); ++i) {
        const QString at = where + QStringLiteral(".reviews[%1]").arg(i);
        const Reader review(Reader::entry(reviews, i, at, origin), at, origin,
            {QStringLiteral("summary"), QStringLiteral("content"), QStringLiteral("rating")});
        // A rating defaults to 4 and has a minimum of 1; the upper bound of 5 is checked
        // separately below.
        const int rating = review.number(QStringLiteral("rating"), 4, 1);
        if (rating > 5) {
            review.fail(QStringLiteral("\"rating\" must be 1 to 5"));
        }
        // Both summary and content are required. The braced list is evaluated left to right, so a
        // missing summary is reported first.
        p.reviews.push_back({review.string(QStringLiteral("summary"), true),
            review.string(QStringLiteral("content"), true), rating});
    }
    return p;
}

Catalogue::Category readCategory(
    const QJsonObject& object, const QString& where, const QString& origin, const Catalogue& catalogue, QSet<QString>& nodes)
{
    const Reader r(object, where, origin,
        {QStringLiteral("node"), QStringLiteral("name"), QStringLiteral("searchIndex"), QStringLiteral("items"),
            QStringLiteral("children")});
    Catalogue::Category c;
    c.node = r.string(QStringLiteral("node"), true);
    // `nodes` is shared across the whole recursive read, so a node id that repeats anywhere in the
    // tree, at any depth, is caught.
    if (nodes.contains(c.node)) {
        r.fail(QStringLiteral("node \"%1\" appears twice").arg(c.node));
    }
    nodes.insert(c.node);
    c.name = r.string(QStringLiteral("name"), true);
    c.searchIndex = r.string(QStringLiteral("searchIndex"), false);
    const QJsonArray items = r.array(QStringLiteral("items"));
    for (int i = 0; i < items.size(); ++i) {
        if (!items.at(i).isString()) {
            r.fail(QStringLiteral("items[%1] must be an ASIN string").arg(i));
        }
        const QString asin = items.at(i).toString();
        // This relies on the products having been read into `catalogue` already.
        if (catalogue.product(asin) == nullptr) {
            r.fail(QStringLiteral("items[%1]: no product has the ASIN \"%2\"").arg(i).arg(asin));
        }
        c.items << asin;
    }
    const QJsonArray children = r.array(QStringLiteral("children"));
    for (int i = 0; i < children.size(); ++i) {
        const QString at = where + QStringLiteral(".children[%1]").arg(i);
        // Recursion follows the JSON nesting, and each child's path extends its parent's, e.g.
        // "categories[0].children[1]".
        c.children.push_back(readCategory(Reader::entry(children, i, at, origin), at, origin, catalogue, nodes));
    }
    return c;
}

// Searches depth-first, a parent before its children and earlier siblings first, and returns the
// first match.
const Catalogue::Category* findCategory(const std::vector<Catalogue::Category>& list, const QString& node)
{
    for (const Catalogue::Category& c : list) {
        if (c.node == node) {
            return &c;
        }
        if (const Catalogue::Category* found = findCategory(c.children, node)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

const Catalogue::Product* Catalogue::product(const QString& asin) const
{
    // parse rejects duplicate ASINs, so the first match is the only one.
    for (const Product& p : products) {
        if (p.asin == asin) {
            return &p;
        }
    }
    return nullptr;
}

const Catalogue::Category* Catalogue::category(const QString& node) const
{
    return findCategory(categories, node);
}

// Walks the stretches, adding up their lengths. For [{OutOfStock,2},{InStock,0}], query 2
// satisfies 2 <= 0+2 and answers OutOfStock, while query 3 moves past with before=2 and reaches
// the open stretch, answering InStock. availability must not be empty.
Catalogue::Answer Catalogue::answerFor(const Product& product, int query)
{
    int before = 0;
    for (const Stretch& s : product.availability) {
        if (s.queries == 0 || query <= before + s.queries) {
            return s.answer;
        }
        before += s.queries;
    }
    // Past the end of a script whose last stretch has a length: that stretch goes on.
    return product.availability.back().answer;
}

Catalogue Catalogue::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CatalogueError((path + QStringLiteral(": cannot be read: ") + file.errorString()).toStdString());
    }
    // The file path becomes the origin that every error message starts with.
    return parse(file.readAll(), path);
}

Catalogue Catalogue::parse(const QByteArray& json, const QString& origin)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        // The line makes the place findable in an editor.
        const int line = static_cast<int>(json.left(error.offset).count('\n')) + 1;
        throw CatalogueError(
            (origin + QStringLiteral(": line %1: not valid JSON: %2").arg(line).arg(error.errorString())).toStdString());
    }
    if (!doc.isObject()) {
        throw CatalogueError((origin + QStringLiteral(": the catalogue must be a JSON object")).toStdString());
    }
    const Reader top(doc.object(), QStringLiteral("top level"), origin,
        {QStringLiteral("account"), QStringLiteral("makerVersion"), QStringLiteral("products"),
            QStringLiteral("categories"), QStringLiteral("store")});
    Catalogue c;
    const QJsonObject accountObject = top.object(QStringLiteral("account"));
    // With no account object, the Reader sees an empty object, and the fallbacks keep the struct's
    // built-in email and password.
    const Reader account(accountObject, QStringLiteral("account"), origin, {QStringLiteral("email"), QStringLiteral("password")});
    c.email = account.string(QStringLiteral("email"), false, c.email);
    c.password = account.string(QStringLiteral("password"), false, c.password);
    c.makerVersion = top.string(QStringLiteral("makerVersion"), false);
    // An empty maker version passes this loop, since it has no characters to check.
    for (const QChar ch : c.makerVersion) {
        if (!ch.isDigit()) {
            top.fail(QStringLiteral("\"makerVersion\" must hold digits only"));
        }
    }
    const QJsonObject storeObject = top.object(QStringLiteral("store"));
    const Reader store(storeObject, QStringLiteral("store"), origin, {QStringLiteral("cartTitle"), QStringLiteral("answerDelays")});
    c.cartTitle = store.string(QStringLiteral("cartTitle"), false);
    const QJsonObject delays = store.object(QStringLiteral("answerDelays"));
    // Its known keys are its own keys, so this Reader never rejects one; the loop below checks
    // each key instead.
    const Reader delayReader(delays, QStringLiteral("store.answerDelays"), origin, delays.keys());
    for (const QString& path : delays.keys()) {
        if (!path.startsWith(QLatin1Char('/'))) {
            delayReader.fail(QStringLiteral("\"%1\" is not a path (it starts with /)").arg(path));
        }
        // Each delay must be a whole number of milliseconds of at least 0.
        c.answerDelays[path] = delayReader.number(path, 0, 0);
    }
    const QJsonArray products = top.array(QStringLiteral("products"));
    for (int i = 0; i < products.size(); ++i) {
        const QString where = QStringLiteral("products[%1]").arg(i);
        Product p = readProduct(Reader::entry(products, i, where, origin), where, origin);
        // Checks only the products read so far, so the error is reported at the second occurrence.
        if (c.product(p.asin) != nullptr) {
            throw CatalogueError(
                Reader::message(origin, where, QStringLiteral("asin \"%1\" appears twice").arg(p.asin)));
        }
        c.products.push_back(std::move(p));
    }
    // Categories are read last because readCategory looks up each item in the products of `c`.
    QSet<QString> nodes;
    const QJsonArray categories = top.array(QStringLiteral("categories"));
    for (int i = 0; i < categories.size(); ++i) {
        const QString where = QStringLiteral("categories[%1]").arg(i);
        c.categories.push_back(readCategory(Reader::entry(categories, i, where, origin), where, origin, c, nodes));
    }
    return c;
}
