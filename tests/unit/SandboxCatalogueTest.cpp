/*
 * Checks the sandbox store's catalogue and its mail sink. Catalogue::load reads a JSON file, and
 * Catalogue::parse reads text under a name used in errors. Both yield a Catalogue whose products,
 * categories and store settings the tests read back, and Catalogue::answerFor replays each
 * product's scripted availability by query number. Bad input must throw CatalogueError with a
 * message that starts with that name. The last test feeds MIME encoded-word subject headers to
 * MailSink::decodeHeader.
 */
#include "platform/mail/Iso2022Jp.h"
#include "sandbox/Catalogue.h"
#include "sandbox/MailSink.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

// Answers by name in failure messages.
void PrintTo(Catalogue::Answer answer, std::ostream* os)
{
    // Google Test calls this to print an Answer in a failed expectation; the name is picked by the
    // enum's integer value, so the array follows the enum's order.
    static const char* const names[] = {"in-stock", "out-of-stock", "pre-order", "invalid-asin", "no-answer", "503"};
    *os << names[static_cast<int>(answer)];
}

namespace {

using Answer = Catalogue::Answer;

// Calls answerFor once for each query, numbered from 1 rather than 0, so index i of the result
// holds query i+1.
std::vector<Answer> firstAnswers(const Catalogue::Product& p, int queries)
{
    std::vector<Answer> out;
    for (int q = 1; q <= queries; ++q) {
        out.push_back(Catalogue::answerFor(p, q));
    }
    return out;
}

// The catalogue named by the TOLVAREN_SANDBOX_CATALOGUE macro must hold one product per scripted
// case, with the answers for its first five queries, its buy button and its one-click flag.
TEST(SandboxCatalogueTest, ShippedCatalogueScriptsEveryCaseTheDemoShows)
{
    const Catalogue c = Catalogue::load(QStringLiteral(TOLVAREN_SANDBOX_CATALOGUE));
    EXPECT_EQ(c.email, QStringLiteral("demo@example.jp"));
    EXPECT_EQ(c.password, QStringLiteral("demo"));
    struct Case
    {
        const char* asin;
        std::vector<Answer> answers; // queries 1 to 5
        Catalogue::Button button;
        bool oneClick;
    };
    // Reading the rows: B0SBX00001 is out of stock on queries 1 and 2, then in stock from query 3
    // on. B0SBX00006 gives no answer on queries 2 and 3 before coming back in stock.
    const Case cases[] = {
        {"B0SBX00001", {Answer::OutOfStock, Answer::OutOfStock, Answer::InStock, Answer::InStock, Answer::InStock},
            Catalogue::Button::Cart, false},
        {"B0SBX00002", {Answer::PreOrder, Answer::PreOrder, Answer::PreOrder, Answer::PreOrder, Answer::PreOrder},
            Catalogue::Button::PreOrder, false},
        {"B0SBX00003",
            {Answer::InvalidAsin, Answer::InvalidAsin, Answer::InvalidAsin, Answer::InvalidAsin, Answer::InvalidAsin},
            Catalogue::Button::Cart, false},
        {"B0SBX00004", {Answer::InStock, Answer::InStock, Answer::InStock, Answer::InStock, Answer::InStock},
            Catalogue::Button::Cart, false},
        {"B0SBX00005", {Answer::InStock, Answer::InStock, Answer::InStock, Answer::InStock, Answer::InStock},
            Catalogue::Button::Cart, true},
        {"B0SBX00006", {Answer::OutOfStock, Answer::NoAnswer, Answer::NoAnswer, Answer::InStock, Answer::InStock},
            Catalogue::Button::Cart, false},
        {"B0SBX00007", {Answer::Busy, Answer::Busy, Answer::Busy, Answer::Busy, Answer::Busy}, Catalogue::Button::Cart,
            false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.asin);
        // ASSERT_NE returns from the test body on a missing product, so the dereferences below
        // never see null.
        const Catalogue::Product* p = c.product(QLatin1String(k.asin));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(firstAnswers(*p, 5), k.answers);
        EXPECT_EQ(p->button, k.button);
        EXPECT_EQ(p->oneClick, k.oneClick);
    }
    EXPECT_FALSE(c.product(QStringLiteral("B0SBX00008"))->soldByStore);
    EXPECT_TRUE(c.product(QStringLiteral("B0SBX00009"))->adult);
    // The bestseller window's books category has sub-categories whose items fill two pages.
    const Catalogue::Category* books = c.category(QStringLiteral("465610"));
    ASSERT_NE(books, nullptr);
    // This is an ASSERT because the next line indexes children[0] and children[1]; only the total
    // of twelve items is fixed, not how they split.
    ASSERT_EQ(books->children.size(), 2u);
    EXPECT_EQ(books->children[0].items.size() + books->children[1].items.size(), 12);
    EXPECT_NE(c.category(QStringLiteral("466298")), nullptr) << "sub-categories are found at any depth";
}

// A script is a list of stretches, each an answer lasting a number of queries; once the query
// number runs past the script, the last stretch's answer holds.
TEST(SandboxCatalogueTest, ScriptWithALengthOnItsLastStretchKeepsThatAnswer)
{
    const Catalogue c = Catalogue::parse(R"({"products": [{"asin": "A1", "title": "t",
        "availability": [{"answer": "in-stock", "queries": 1}, {"answer": "503", "queries": 2}]}]})",
        QStringLiteral("inline"));
    // Trace: query 1 falls in the in-stock stretch and queries 2 and 3 in the 503 stretch (Busy).
    // Queries 4 and 5 fall past the script and keep Busy.
    EXPECT_EQ(firstAnswers(c.products.at(0), 5),
        (std::vector<Answer>{Answer::InStock, Answer::Busy, Answer::Busy, Answer::Busy, Answer::Busy}));
    // A product with no availability key answers in stock on every query.
    const Catalogue plain = Catalogue::parse(R"({"products": [{"asin": "A2", "title": "t"}]})", QStringLiteral("inline"));
    EXPECT_EQ(firstAnswers(plain.products.at(0), 2), (std::vector<Answer>{Answer::InStock, Answer::InStock}))
        << "no script: in stock";
}

// The store section sets the cart page's title and a number per path for answerDelays, with 0
// accepted; the shipped catalogue sets neither, so both stay empty.
TEST(SandboxCatalogueTest, StoreSectionSetsTheCartTitleAndSlowPages)
{
    const Catalogue c = Catalogue::parse(R"({"store": {"cartTitle": "カート（新しい画面）",
        "answerDelays": {"/gp/checkout/place-order": 4000, "/gp/cart/view.html": 0}}})", QStringLiteral("inline"));
    EXPECT_EQ(c.cartTitle, QStringLiteral("カート（新しい画面）"));
    EXPECT_EQ(c.answerDelays, (std::map<QString, int>{{QStringLiteral("/gp/checkout/place-order"), 4000},
                                  {QStringLiteral("/gp/cart/view.html"), 0}}));
    const Catalogue plain = Catalogue::load(QStringLiteral(TOLVAREN_SANDBOX_CATALOGUE));
    EXPECT_TRUE(plain.cartTitle.isEmpty()) << "the shipped store shows the usual pages";
    EXPECT_TRUE(plain.answerDelays.empty());
}

// Every message reads "<name>: <place>: <problem>". The name is parse's second argument, and the
// place is a path such as products[0].availability[0], or "line N" for JSON syntax. The problem
// names the bad value and, where the choices are fixed, lists them.
TEST(SandboxCatalogueTest, BadCatalogueIsRefusedWithTheFileThePlaceAndTheProblem)
{
    struct Case
    {
        const char* json;
        const char* message; // the whole message after "bad.json: "
    };
    const Case cases[] = {
        {"{\n\"products\": [\n{\"asin\": \"A1\",, }]}", "line 3: not valid JSON: unterminated object"},
        {"[]", "the catalogue must be a JSON object"},
        {R"({"prodcts": []})", "top level: unknown key \"prodcts\" (known: account, makerVersion, products, categories, store)"},
        {R"({"products": [{"title": "t"}]})", "products[0]: \"asin\" is missing"},
        {R"({"products": [{"asin": "b0x", "title": "t"}]})",
            "products[0]: asin \"b0x\" may hold only digits and capital letters"},
        {R"({"products": [{"asin": "A1", "title": "t"}, {"asin": "A1", "title": "u"}]})",
            "products[1]: asin \"A1\" appears twice"},
        {R"({"products": [{"asin": "A1", "title": "t", "price": "980"}]})",
            "products[0]: \"price\" must be a whole number of at least 0"},
        {R"({"products": [{"asin": "A1", "title": "t", "button": "buy"}]})",
            "products[0]: button \"buy\" is not one of cart, pre-order, none"},
        {R"({"products": [{"asin": "A1", "title": "t", "availability": [{"answer": "sold-out"}]}]})",
            "products[0].availability[0]: answer \"sold-out\" is not one of in-stock, out-of-stock, pre-order, "
            "invalid-asin, no-answer, 503, robot-check"},
        {R"({"products": [{"asin": "A1", "title": "t", "availability": [{"answer": "in-stock"}, {"answer": "503"}]}]})",
            "products[0].availability[0]: only the last stretch may leave out \"queries\" (it lasts for ever)"},
        {R"({"products": [{"asin": "A1", "title": "t", "availability": [{"answer": "503", "queries": 0}]}]})",
            "products[0].availability[0]: \"queries\" must be a whole number of at least 1"},
        {R"({"products": [{"asin": "A1", "title": "t"}], "categories": [{"node": "1", "name": "n", "items": ["A2"]}]})",
            "categories[0]: items[0]: no product has the ASIN \"A2\""},
        {R"({"categories": [{"node": "1", "name": "n", "children": [{"node": "1", "name": "m"}]}]})",
            "categories[0].children[0]: node \"1\" appears twice"},
        {R"({"store": {"cartTitle": 1}})", "store: \"cartTitle\" must be a string"},
        {R"({"store": {"answerDelay": {}}})", "store: unknown key \"answerDelay\" (known: cartTitle, answerDelays)"},
        {R"({"store": {"answerDelays": {"gp/cart/view.html": 10}}})",
            "store.answerDelays: \"gp/cart/view.html\" is not a path (it starts with /)"},
        {R"({"store": {"answerDelays": {"/gp/cart/view.html": -1}}})",
            "store.answerDelays: \"/gp/cart/view.html\" must be a whole number of at least 0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.json);
        try {
            // The result is dropped: only whether parse throws matters.
            Catalogue::parse(k.json, QStringLiteral("bad.json"));
            ADD_FAILURE() << "accepted";
        } catch (const CatalogueError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("bad.json: ") + k.message);
        }
    }
    try {
        Catalogue::load(QStringLiteral("/nonexistent/catalogue.json"));
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const CatalogueError& e) {
        // Only the start of the message is compared; rfind with position 0 returns 0 just when the
        // text begins with that prefix.
        EXPECT_EQ(std::string(e.what()).rfind("/nonexistent/catalogue.json: cannot be read: ", 0), 0u) << e.what();
    }
}

// Subjects use the encoded-word form =?charset?B-or-Q?text?=, where B is base64 and Q is
// quoted-printable with _ for a blank. Charset names match in either case, as the lowercase utf-8
// row shows, and a word that never closes is kept as written.
TEST(SandboxMailSinkTest, SubjectsAreDecodedFromEveryEncodingThisProgramAndOthersSend)
{
    const QString japanese = QStringLiteral("在庫あり：①テスト～商品");
    // The ISO-2022-JP bytes come from the program's own encoder, so this row checks that a subject
    // it sends decodes back to the same text.
    const QByteArray jis = Iso2022Jp::encode(japanese).bytes;
    struct Case
    {
        QByteArray header;
        QString decoded;
    };
    const Case cases[] = {
        {"=?ISO-2022-JP?B?" + jis.toBase64() + "?=", japanese},
        {"=?UTF-8?B?" + japanese.toUtf8().toBase64() + "?=", japanese},
        {"=?utf-8?q?caf=C3=A9_au_lait?=", QStringLiteral("café au lait")},
        // Blank between two encoded words is dropped; plain text around them stays.
        {"Re: =?UTF-8?B?" + QStringLiteral("在庫").toUtf8().toBase64() + "?= =?UTF-8?B?"
                + QStringLiteral("あり").toUtf8().toBase64() + "?= (2)",
            QStringLiteral("Re: 在庫あり (2)")},
        {"plain subject", QStringLiteral("plain subject")},
        {"=?UTF-8?B?broken", QStringLiteral("=?UTF-8?B?broken")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.header.toStdString());
        EXPECT_EQ(MailSink::decodeHeader(k.header), k.decoded);
    }
}

} // namespace
