/*
 * Tests for the bestseller part: the request paths it builds, the genre table and node lookup,
 * which category names may be cached in the settings, and how its XML answers become result rows
 * and HTML. The fixture parses an answer built by `Ecs` into an `XmlDocument` and passes it to
 * `readListing` or `readReviews`; `detailPage`, `webAddress` and `escapeHtml` are checked on the
 * output. Most checks compare whole strings, so any change in parameter order, letter case or
 * markup makes them fail.
 */
#include "bestseller/BestsellerRequests.h"
#include "bestseller/CategoryTable.h"
#include "bestseller/ResultRendering.h"
#include "platform/web/WebSession.h"
#include "platform/web/XmlDocument.h"
#include "support/EcsAnswers.h"
#include "support/TestDoubles.h"

#include <gtest/gtest.h>

namespace {

using namespace Bestseller;

// The shared start of every request path except the reviews path, which orders its parameters
// differently and so is written out in full below.
const QString Prefix = QStringLiteral(
    "/onca/xml?Service=AWSECommerceService&AssociateTag=quorvane-22&SubscriptionId=K7TZ4E8LYG4YOD2KM5FQ");

// Paths are compared character for character, so parameter order and case count, such as the
// lowercase "sort".
TEST(BestsellerRequests, TheFourFormsCharacterForCharacter)
{
    EXPECT_EQ(BestsellerRequests::browseNodeLookupPath(QStringLiteral("465610")),
        Prefix + QStringLiteral("&Operation=BrowseNodeLookup&BrowseNodeId=465610"));
    EXPECT_EQ(BestsellerRequests::bestSellersPath(QStringLiteral("465610"), QStringLiteral("Books"), 3),
        Prefix
            + QStringLiteral("&ResponseGroup=Large&Operation=ItemSearch&BrowseNode=465610&SearchIndex=Books"
                             "&sort=salesrank&ItemPage=3"));
    // An empty node id still gives "BrowseNode=" with nothing after it, and the keywords go last
    // exactly as given: "a+b" is not encoded again.
    EXPECT_EQ(BestsellerRequests::keywordSearchPath(QString(), QStringLiteral("Blended"), 1, QStringLiteral("a+b")),
        Prefix
            + QStringLiteral("&ResponseGroup=Large&Operation=ItemSearch&BrowseNode=&SearchIndex=Blended&ItemPage=1"
                             "&Keywords=a+b"));
    EXPECT_EQ(BestsellerRequests::reviewsPath(QStringLiteral("B000000001")),
        QStringLiteral("/onca/xml?Service=AWSECommerceService&AWSAccessKeyId=K7TZ4E8LYG4YOD2KM5FQ"
                       "&AssociateTag=quorvane-22&ResponseGroup=EditorialReview,Reviews&Operation=ItemLookup"
                       "&IdType=ASIN&ItemId=B000000001"));
    // Page 0 is page 1; keywords make a keyword search.
    EXPECT_EQ(BestsellerRequests::listingPath(QStringLiteral("1"), QStringLiteral("Music"), QString(), 0),
        BestsellerRequests::bestSellersPath(QStringLiteral("1"), QStringLiteral("Music"), 1));
    // Here the keywords are not empty, so `listingPath` builds the keyword search.
    EXPECT_EQ(BestsellerRequests::listingPath(QStringLiteral("1"), QStringLiteral("Music"), QStringLiteral("k"), 2),
        BestsellerRequests::keywordSearchPath(QStringLiteral("1"), QStringLiteral("Music"), 2, QStringLiteral("k")));
}

// `GetNodeID` takes a name, a fallback id and the search index by reference. For a table genre it
// returns that genre's node id and sets the index; for any other name it returns the fallback and
// leaves the index untouched.
TEST(BestsellerRequests, GenresGiveTheirIdAndIndexOtherNamesTheFallback)
{
    const std::vector<Genre> expected{
        {QStringLiteral("全て"), QString(), QStringLiteral("Blended")},
        {QStringLiteral("和書"), QStringLiteral("465610"), QStringLiteral("Books")},
        {QStringLiteral("洋書"), QStringLiteral("52033011"), QStringLiteral("ForeignBooks")},
        {QStringLiteral("エレクトロニクス"), QStringLiteral("3210991"), QStringLiteral("Electronics")},
        {QStringLiteral("ホーム＆キッチン"), QStringLiteral("3839151"), QStringLiteral("Kitchen")},
        {QStringLiteral("ミュージック"), QStringLiteral("562032"), QStringLiteral("Music")},
        {QStringLiteral("クラシック"), QStringLiteral("701040"), QStringLiteral("Classical")},
        {QStringLiteral("DVD"), QStringLiteral("562002"), QStringLiteral("Video")},
        {QStringLiteral("ソフトウェア"), QStringLiteral("637630"), QStringLiteral("Software")},
        {QStringLiteral("ゲーム"), QStringLiteral("637872"), QStringLiteral("VideoGames")},
        {QStringLiteral("おもちゃ＆ホビー"), QStringLiteral("13299531"), QStringLiteral("Toys")},
        {QStringLiteral("スポーツ"), QStringLiteral("14304371"), QStringLiteral("SportingGoods")},
        {QStringLiteral("ヘルス&ビューティー"), QStringLiteral("160384011"), QStringLiteral("HealthPersonalCare")},
    };
    // The table's size and order must match exactly, since rows are compared by position.
    ASSERT_EQ(CategoryTable().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Genre& g = CategoryTable()[i];
        EXPECT_EQ(g.name, expected[i].name) << i;
        // Every genre has a search index other than "Before", so each one is seen to overwrite it.
        QString index = QStringLiteral("Before");
        EXPECT_EQ(GetNodeID(g.name, QStringLiteral("999"), index), expected[i].nodeId) << i;
        EXPECT_EQ(index, expected[i].searchIndex) << i;
    }
    // Not genres: the half-width and full-width ampersands are told apart, letter case counts.
    for (const QString& name : {QStringLiteral("ホーム&キッチン"), QStringLiteral("ヘルス＆ビューティー"),
             QStringLiteral("dvd"), QStringLiteral("文学・評論")}) {
        // The lookup compares the text exactly: the half-width "&" against the full-width "＆", and
        // "dvd" against "DVD".
        QString index = QStringLiteral("Books");
        EXPECT_EQ(GetNodeID(name, QStringLiteral("3000000000"), index), QStringLiteral("3000000000"));
        EXPECT_EQ(index, QStringLiteral("Books"));
    }
}

// `cacheable` takes a name and id pair. Names with line breaks, an "=", a leading "[" or ";" (even
// after a space), an empty name, or an id with a line break are refused, while brackets and
// semicolons inside a name are fine.
TEST(BestsellerRequests, OnlyNamesTheSettingsFileCanHoldAreCached)
{
    const struct
    {
        const char* name;
        const char* id;
        bool cached;
    } cases[] = {
        {"文学・評論", "466284", true},
        {"a [b] ; c", "1", true},
        {"x\r\n[RUN]", "1", false},
        {"x\nRUN=1", "1", false},
        {"a=b", "1", false},
        {"[section]", "1", false},
        {" ;comment", "1", false},
        {"", "1", false},
        {"name", "1\r\n[RUN]", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BestsellerRequests::cacheable({QString::fromUtf8(c.name), QString::fromUtf8(c.id)}), c.cached)
            << c.name;
    }
}

class BestsellerRendering : public ::testing::Test
{
protected:
    XmlDocument& load(const QByteArray& xml)
    {
        EXPECT_TRUE(doc.loadXML(QString::fromUtf8(xml)));
        return doc;
    }
    std::vector<ResultRow> listing(const QByteArray& xml, bool keywords = false)
    {
        // The callback counts each time `readListing` lets events run; `Store` is the address
        // product links are built on.
        return readListing(load(xml), keywords, Store, [this] { ++yields; });
    }

    const QString Store = QStringLiteral("http://store.example");
    WebSession session;
    XmlDocument doc{session};
    int yields = 0;
};

// Each item lacks something different, so a value left over from the item before would show up in
// the wrong row.
TEST_F(BestsellerRendering, EachItemStartsEmptyAndFillsItsColumns)
{
    Ecs::Item priced{QStringLiteral("A1"), QStringLiteral("本"), QStringLiteral("著者"), QString(), QStringLiteral("社"),
        QStringLiteral("出版社"), QStringLiteral("2008-01-01"), QStringLiteral("￥ 1,000"),
        QStringLiteral("http://img.example/a.jpg"), QStringLiteral("在庫あり。"), {}};
    Ecs::Item artistOnly;
    artistOnly.asin = QStringLiteral("A2");
    artistOnly.artist = QStringLiteral("歌手");
    // The default item carries a price; dropping it checks that the row shows none instead of the
    // first item's.
    artistOnly.price.reset();
    Ecs::Item neither;
    neither.asin = QStringLiteral("A3");
    neither.manufacturer = QStringLiteral("メーカー");
    Ecs::Item untitled;
    untitled.asin = QStringLiteral("A4");
    untitled.title.reset();

    const std::vector<ResultRow> rows = listing(Ecs::itemSearch({priced, artistOnly, neither, untitled}));
    ASSERT_EQ(rows.size(), 4u) << "an item without a title still takes its row";
    EXPECT_EQ(rows[0].title, QStringLiteral("本"));
    // The author column takes the author, then the artist, then the manufacturer, as rows 0, 1 and
    // 2 show.
    EXPECT_EQ(rows[0].authorColumn(), QStringLiteral("著者"));
    EXPECT_EQ(rows[0].date, QStringLiteral("2008-01-01"));
    EXPECT_EQ(rows[0].price, QStringLiteral("￥ 1,000"));
    EXPECT_EQ(rows[0].availability, QStringLiteral("在庫あり。"));
    EXPECT_EQ(rows[0].imgUrl, QStringLiteral("http://img.example/a.jpg"));
    EXPECT_EQ(rows[0].url, QStringLiteral("http://store.example/dp/A1"));
    // The details lines run title, author, ASIN, date, price, then the two company fields, each
    // ending "<BR>\r\n".
    EXPECT_EQ(rows[0].details,
        QStringLiteral("本<BR>\r\n著者<BR>\r\nASIN:A1<BR>\r\nDate:2008-01-01<BR>\r\nPrice:￥ 1,000<BR>\r\n社<BR>\r\n"
                       "出版社<BR>\r\n"));
    EXPECT_EQ(rows[1].authorColumn(), QStringLiteral("歌手"));
    EXPECT_EQ(rows[1].price, QString()) << "not the price of the item before";
    EXPECT_EQ(rows[1].availability, QString());
    EXPECT_EQ(rows[2].authorColumn(), QStringLiteral("メーカー"));
    // The manufacturer fills the column but not the details, whose title and author lines stay
    // empty.
    EXPECT_TRUE(rows[2].details.startsWith(QStringLiteral("<BR>\r\n<BR>\r\nASIN:A3")))
        << "the details keep an empty author line";
    EXPECT_EQ(rows[3].title, QString());
    EXPECT_EQ(rows[3].asin, QStringLiteral("A4"));
}

TEST_F(BestsellerRendering, KeywordAnswersListOnlyItemsOfIndexesWithResults)
{
    std::vector<Ecs::Item> items = Ecs::pageOfItems(QStringLiteral("K"), 1);
    items.resize(4);
    // After the rename this item's ASIN is in none of the answer's per-index lists, so keyword
    // reading must leave it out.
    items[2].asin = QStringLiteral("HIDDEN0001");
    const QByteArray xml = Ecs::itemSearch(items,
        {{QStringLiteral("Books"), {QStringLiteral("KP1N1")}}, {QStringLiteral("DVD"), {QStringLiteral("KP1N4")}}},
        {QStringLiteral("Music")});
    // Only ASINs listed under an index with results become rows, here the first and fourth items.
    std::vector<ResultRow> rows = listing(xml, true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].asin, QStringLiteral("KP1N1"));
    EXPECT_EQ(rows[1].asin, QStringLiteral("KP1N4"));
    EXPECT_GE(yields, 3) << "events run while the allow-list is read";
    // Without keywords the same answer lists everything.
    EXPECT_EQ(listing(xml, false).size(), 4u);
}

TEST_F(BestsellerRendering, ServiceTextsAreEscapedAndOnlyWebAddressesLinked)
{
    Ecs::Item hostile;
    // Each field carries markup or a quote, to check escaping in text, in attribute values and in
    // links.
    hostile.asin = QStringLiteral("X'><b>1");
    hostile.title = QStringLiteral("<script>alert(1)</script>");
    hostile.author = QStringLiteral("A & B");
    hostile.image = QStringLiteral("javascript:alert(1)");
    hostile.similar = {{QStringLiteral("S1"), QStringLiteral("<i>似た</i>")}, {QString(), QStringLiteral("ASINなし")}};
    const std::vector<ResultRow> rows = listing(Ecs::itemSearch({hostile}));
    ASSERT_EQ(rows.size(), 1u);
    const ResultRow& row = rows[0];
    // The similar item's title is escaped inside its link, and an entry without an ASIN is plain
    // text with no link.
    EXPECT_EQ(row.similar,
        QStringLiteral("<b>関連商品</b><BR><a href='http://store.example/exec/obidos/ASIN/S1/quorvane-22/ref=nosim' "
                       "target='_blank'>&lt;i&gt;似た&lt;/i&gt;</A><BR>ASINなし<BR>"));
    const QString page = detailPage(row, Store, QString());
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;<BR>")));
    EXPECT_TRUE(page.contains(QStringLiteral("A &amp; B<BR>")));
    // Inside an attribute the quote becomes "&#39;"; in the product link below the same ASIN is
    // percent-encoded instead.
    EXPECT_TRUE(page.contains(QStringLiteral("value='X&#39;&gt;&lt;b&gt;1'")));
    // The image is no web address, so the page shows the no-image text in its place.
    EXPECT_TRUE(page.contains(QStringLiteral("画像がありません")));
    EXPECT_FALSE(page.contains(QStringLiteral("javascript")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
    EXPECT_TRUE(page.contains(
        QStringLiteral("<a href='http://store.example/exec/obidos/ASIN/X%27%3E%3Cb%3E1/quorvane-22/ref=nosim'")));

    // A store address that is no web address gets no product link and no cart form.
    const QString elsewhere = detailPage(row, QStringLiteral("javascript:alert(1)//"), QString());
    // The store address fails the same web-address check, so both the product link and the cart
    // form are left out.
    EXPECT_FALSE(elsewhere.contains(QStringLiteral("商品詳細")));
    EXPECT_FALSE(elsewhere.contains(QStringLiteral("<form")));
}

TEST_F(BestsellerRendering, DetailPageOfAPlainRow)
{
    ResultRow row;
    row.asin = QStringLiteral("B000000001");
    row.imgUrl = QStringLiteral("http://img.example/b.jpg");
    row.details = QStringLiteral("本<BR>\r\n");
    row.similar = QStringLiteral("<b>関連商品</b><BR>");
    // The whole page is compared: a cart form for quantity 1 posting to the store's cart path, the
    // details, a product link, the similar list, and the third argument "R" added at the very end.
    EXPECT_EQ(detailPage(row, Store, QStringLiteral("R")),
        QStringLiteral("<table width=473 height=184 border=0>\r\n<tr><td width=233 height=178>"
                       "<img src='http://img.example/b.jpg'></td><td width=224><BR> <form method='post' "
                       "action='http://store.example/gp/aws/cart/add.html' target=_blank>"
                       "<input type='hidden' name='ASIN.1' value='B000000001' /> \r\n"
                       "<input type='hidden' name='Quantity.1' value=1 />\r\n"
                       "<input type='hidden' name='AssociateTag' value='quorvane-22' />"
                       "<input type='hidden' name='SubscriptionId' value='K7TZ4E8LYG4YOD2KM5FQ' />"
                       "<input type='submit' name='add' value='Amazonカートに追加' /></form>本<BR>\r\n"
                       "</td></tr></table><BR><BR>"
                       "<a href='http://store.example/exec/obidos/ASIN/B000000001/quorvane-22/ref=nosim' "
                       "target='_blank'>商品詳細</a><br><b>関連商品</b><BR><BR>R"));
}

TEST_F(BestsellerRendering, ReviewsKeepAFewFormattingTagsAndNothingElse)
{
    const QByteArray xml = Ecs::reviews(QStringLiteral("A1"),
        {{QStringLiteral("出版社 <より>"),
            QStringLiteral("<B class=x onclick='y()'>太字</B><br/><p>段落<ul><li>一</li></ul></p>"
                           "<script>alert(1)</script><a href='javascript:x'>リンク</a><img src=x onerror=y()>"
                           "<style>p{}</style><i>斜体</i><!-- c --><ol><li>二</li></ol>&amp;")}},
        {{QStringLiteral("<b>要約</b>"), QStringLiteral("一行目\n二行目 <img src=x>")}});
    // In the first list the source name is escaped and the content keeps only a few formatting
    // tags, without attributes; script and style go with their content, links keep only their
    // text, images and comments go, and a paragraph holding a list closes before it, leaving an
    // empty one after. The second list is escaped entirely, its line breaks turned into "<BR>".
    EXPECT_EQ(readReviews(load(xml)),
        QStringLiteral("出版社 &lt;より&gt;<BR><BR>\r\n"
                       "<b>太字</b><br><p>段落</p><ul><li>一</li></ul><p></p>リンク<i>斜体</i><ol><li>二</li></ol>&amp;"
                       "<BR><BR><BR>\r\n"
                       "  <B>&lt;b&gt;要約&lt;/b&gt;</B><BR><BR>\r\n\r\n"
                       "一行目<BR>二行目 &lt;img src=x&gt;<BR><BR><BR>\r\n\r\n"));
}

TEST(BestsellerHtml, WebAddresses)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://img.example/a.jpg", "http://img.example/a.jpg"},
        {" https://img.example/a b.jpg?x='1'", "https://img.example/a%20b.jpg?x='1'"},
        {"javascript:alert(1)", ""},
        {"data:image/png;base64,AAAA", ""},
        {"file:///etc/passwd", ""},
        {"//img.example/a.jpg", ""},
        {"a.jpg", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Only absolute http and https addresses pass: leading spaces are cut and inner spaces
        // percent-encoded, quotes are kept, and anything else gives an empty string.
        EXPECT_EQ(webAddress(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
    // The five characters that matter in markup and in quoted attributes are all escaped.
    EXPECT_EQ(escapeHtml(QStringLiteral("<a href=\"x\">'&'</a>")),
        QStringLiteral("&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"));
}

} // namespace
