/*
 * Drives the bestseller window through its widgets against a scripted product service, and checks
 * what the window shows and the exact query strings it sends. The fixture's constructor fills the
 * service with browse-node answers and item pages keyed by node and page. Fixture helpers open the
 * window, pick genres, sub-categories and result rows, and read back the breadcrumb, the columns
 * and the detail pane. The fixture's server records every request, and lastLookup and lastListing
 * pick the newest request of one operation. The tests also cover network and settings failures,
 * the cache of node names in the settings file, the pause of the main form's check timer, and the
 * layout rules.
 */
#include "entry/AddItemDialog.h"
#include "platform/Codepage.h"
#include "platform/web/HtmlDom.h"
#include "settings/UrlEncoding.h"
#include "support/BestsellerFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace {

// The fixed head of every catalogue query. Tests compare whole query strings as this head plus an
// operation-specific tail, so a change in the order of the parameters breaks them.
const std::string Prefix
    = "Service=AWSECommerceService&AssociateTag=quorvane-22&SubscriptionId=K7TZ4E8LYG4YOD2KM5FQ";

// Adds scripted answers and request helpers to the shared bestseller fixture. Each test starts
// from the answers set up in the constructor and can overwrite entries before it opens the window.
class BestsellerWindowTest : public BestsellerFixture
{
protected:
    BestsellerWindowTest()
    {
        // The genre node has four children: two plain ones, one whose id 3000000000 is above
        // 2147483647 (so it cannot fit a signed 32-bit int), and one whose name holds a line break
        // and a bracketed header, which the settings-file test relies on.
        service.nodes[QStringLiteral("465610")] = Ecs::browseNodes(QStringLiteral("465610"), QStringLiteral("和書"),
            {{QStringLiteral("466284"), QStringLiteral("文学・評論")},
                {QStringLiteral("466282"), QStringLiteral("ビジネス・経済")},
                {QStringLiteral("3000000000"), QStringLiteral("大きな番号")},
                {QStringLiteral("10000001"), QStringLiteral("x\r\n[RUN]")}});
        // One child, so that descending from 文学・評論 lists it second, after the node itself.
        service.nodes[QStringLiteral("466284")] = Ecs::browseNodes(
            QStringLiteral("466284"), QStringLiteral("文学・評論"), {{QStringLiteral("467270"), QStringLiteral("日本文学")}});
        // Gives the large id a child, so a test can go down from it and come back and check that
        // the id survives the round trip as text.
        service.nodes[QStringLiteral("3000000000")] = Ecs::browseNodes(QStringLiteral("3000000000"),
            QStringLiteral("大きな番号"), {{QStringLiteral("3000000001"), QStringLiteral("その下")}});
        // A genre with no children, used to switch genres from inside a sub-category.
        service.nodes[QStringLiteral("562002")] = Ecs::browseNodes(QStringLiteral("562002"), QStringLiteral("DVD"), {});
        // Listings are keyed by node and page. The letter passed to pageOfItems shows where a row
        // came from: "B p1 #1" is the first row of page 1 of node 465610.
        service.listings[{QStringLiteral("465610"), 1}] = Ecs::itemSearch(Ecs::pageOfItems(QStringLiteral("B"), 1));
        service.listings[{QStringLiteral("465610"), 2}] = Ecs::itemSearch(Ecs::pageOfItems(QStringLiteral("B"), 2));
        service.listings[{QStringLiteral("466284"), 1}] = Ecs::itemSearch(Ecs::pageOfItems(QStringLiteral("L"), 1));
        service.listings[{QStringLiteral("562002"), 1}] = Ecs::itemSearch(Ecs::pageOfItems(QStringLiteral("D"), 1));
    }

    // Records a failure when nothing of that operation was sent, but returns an empty request
    // instead of crashing, so the comparisons that follow fail one by one.
    static RecordedRequest last(const std::vector<RecordedRequest>& requests)
    {
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? RecordedRequest{} : requests.back();
    }
    // Filters the recorded requests by their Operation field.
    RecordedRequest lastLookup() { return last(Ecs::requestsOf(server, "BrowseNodeLookup")); }
    RecordedRequest lastListing() { return last(Ecs::requestsOf(server, "ItemSearch")); }

    // Each way the window sends a request, by name.
    std::vector<std::pair<const char*, std::function<void()>>> everyRequest(BestsellerWindow& tool)
    {
        // The lambdas hold the window by reference, so the list must not outlive it. "more" clicks
        // Command1 and "reviews" clicks result row 1, which is why the network test later expects
        // row 1's reviews to be fetched again.
        return {
            {"genre", [this, &tool] { chooseGenre(tool, QStringLiteral("DVD")); }},
            {"sub-category", [this, &tool] { chooseSubCategory(tool, 1); }},
            {"search", [this, &tool] { search(tool, QStringLiteral("猫")); }},
            {"more", [this, &tool] { control<QPushButton>(tool, "Command1")->click(); }},
            {"reviews", [this, &tool] { clickResult(tool, 1); }},
        };
    }
};

// Choosing a genre sends a node lookup and then a listing sorted by sales rank. Every parameter is
// pinned in order.
TEST_F(BestsellerWindowTest, GenreSubCategoryAndBackMoveTheBreadcrumbAndTheRequests)
{
    BestsellerWindow& tool = open();
    chooseGenre(tool, QStringLiteral("和書"));
    EXPECT_EQ(lastLookup().query, Prefix + "&Operation=BrowseNodeLookup&BrowseNodeId=465610");
    EXPECT_EQ(lastListing().query, Prefix + "&ResponseGroup=Large&Operation=ItemSearch&BrowseNode=465610"
                                            "&SearchIndex=Books&sort=salesrank&ItemPage=1");
    // Every BrowseNode of the answer: the node, its children, its ancestor.
    EXPECT_EQ(subCategories(tool),
        QStringList({QStringLiteral("和書"), QStringLiteral("文学・評論"), QStringLiteral("ビジネス・経済"),
            QStringLiteral("大きな番号"), QStringLiteral("x\r\n[RUN]"), QStringLiteral("本")}));
    // Each level adds its name followed by '>', so the genre alone already ends in '>'.
    EXPECT_EQ(breadcrumb(tool), QStringLiteral("和書>"));
    EXPECT_EQ(column(tool, 0).size(), 10);
    // Once the listing is in, the pane holds only the load-complete text until a row is clicked.
    EXPECT_EQ(paneText(*tool.detailPane()).trimmed(), QStringLiteral("読み込み完了"));

    // Index 0 of the list is the current node, so index 1 is the first child, 文学・評論.
    chooseSubCategory(tool, 1);
    EXPECT_EQ(breadcrumb(tool), QStringLiteral("和書>文学・評論>"));
    EXPECT_EQ(lastLookup().field("BrowseNodeId"), "466284");
    EXPECT_EQ(lastListing().field("BrowseNode"), "466284");
    EXPECT_EQ(lastListing().field("SearchIndex"), "Books") << "a sub-category keeps the genre's index";
    // After going down, the list starts with the new current node, followed by its children.
    EXPECT_EQ(subCategories(tool).mid(0, 2), QStringList({QStringLiteral("文学・評論"), QStringLiteral("日本文学")}));
    EXPECT_EQ(column(tool, 0).front(), QStringLiteral("L p1 #1"));

    // Command4 goes up one level. Going up from level 1 asks again for the genre's own node.
    control<QPushButton>(tool, "Command4")->click();
    EXPECT_EQ(breadcrumb(tool), QStringLiteral("和書>"));
    EXPECT_EQ(tool.level(), 0);
    EXPECT_EQ(lastLookup().field("BrowseNodeId"), "465610") << "the genre's own id, not node 0";
    EXPECT_EQ(lastListing().field("BrowseNode"), "465610");
    EXPECT_EQ(column(tool, 0).front(), QStringLiteral("B p1 #1"));

    // A second back at level 0 must send no request at all, so the count of recorded requests
    // stays the same.
    const size_t before = server.requests().size();
    control<QPushButton>(tool, "Command4")->click();
    EXPECT_EQ(server.requests().size(), before) << "back at the genre does nothing";
    EXPECT_EQ(breadcrumb(tool), QStringLiteral("和書>"));

    // Choosing a genre from inside a sub-category resets the level and the breadcrumb, instead of
    // adding to them.
    chooseSubCategory(tool, 1);
    chooseGenre(tool, QStringLiteral("DVD"));
    EXPECT_EQ(breadcrumb(tool), QStringLiteral("DVD>"));
    EXPECT_EQ(tool.level(), 0);
    EXPECT_EQ(lastLookup().field("BrowseNodeId"), "562002");
    // The DVD genre maps to the Video search index.
    EXPECT_EQ(lastListing().field("SearchIndex"), "Video");
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The first click of a double click already goes down a level. The rest of the gesture must not go
// down again, even though item 1 of the refilled list is now 日本文学.
TEST_F(BestsellerWindowTest, ADoubleClickOnASubCategoryGoesDownOneLevel)
{
    BestsellerWindow& tool = open();
    chooseGenre(tool, QStringLiteral("和書"));
    auto* list = control<QListWidget>(tool, "List1");
    // What a widget receives for a double click: press, release, double click, release. The
    // second half lands on the list the first click filled.
    const QPoint at = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    // Exactly one level down: the double-click event and the release that follows it were ignored.
    EXPECT_EQ(breadcrumb(tool), QStringLiteral("和書>文学・評論>"));
    EXPECT_EQ(lastLookup().field("BrowseNodeId"), "466284");
    // A single click after it counts again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // Clicking item 1 of the refilled list again reaches 日本文学, so the guard covers only the one
    // gesture.
    EXPECT_EQ(breadcrumb(tool), QStringLiteral("和書>文学・評論>日本文学>"));
}

TEST_F(BestsellerWindowTest, KeywordsGoWithTheGenreAndEndWithTheNextChoice)
{
    BestsellerWindow& tool = open();
    const QString words = QStringLiteral("ハリー ポッター&猫");
    // The expected value is encoded with the same UTF-8 encoder the window uses, so the test
    // checks where the keywords go, not how they are encoded.
    const std::string encoded = UrlEncodeUtf8(words).toStdString();
    search(tool, words);
    // With no genre the node is empty, the index is Blended, and there is no sort field. Compare
    // this with the sorted bestseller query of the first test.
    EXPECT_EQ(lastListing().query, Prefix + "&ResponseGroup=Large&Operation=ItemSearch&BrowseNode=&SearchIndex=Blended"
                                            "&ItemPage=1&Keywords=" + encoded);

    chooseGenre(tool, QStringLiteral("和書"));
    search(tool, words);
    // After a genre is chosen, a keyword search keeps that genre's node and index.
    EXPECT_EQ(lastListing().query, Prefix + "&ResponseGroup=Large&Operation=ItemSearch&BrowseNode=465610"
                                            "&SearchIndex=Books&ItemPage=1&Keywords=" + encoded);
    control<QPushButton>(tool, "Command1")->click();
    EXPECT_EQ(lastListing().field("ItemPage"), "2");
    EXPECT_TRUE(lastListing().hasField("Keywords")) << "more of a keyword search stays a keyword search";

    // Choosing a sub-category ends the keyword search. The next More is a bestseller page again,
    // sorted by sales rank and without Keywords.
    chooseSubCategory(tool, 1);
    control<QPushButton>(tool, "Command1")->click();
    const RecordedRequest more = lastListing();
    EXPECT_FALSE(more.hasField("Keywords"));
    EXPECT_EQ(more.field("sort"), "salesrank");
    EXPECT_EQ(more.field("BrowseNode"), "466284");
    EXPECT_EQ(more.field("ItemPage"), "2");
}

// Checks that More appends rows and that a clicked row shows the details of its own item.
TEST_F(BestsellerWindowTest, PagesAppendAndRowsStayInStepWithTheirDetails)
{
    BestsellerWindow& tool = open();
    chooseGenre(tool, QStringLiteral("和書"));
    QStringList expected;
    for (int n = 1; n <= 10; ++n) {
        expected << QStringLiteral("B p1 #") + QString::number(n);
    }
    EXPECT_EQ(column(tool, 0), expected);
    // More appends page 2 after the ten rows of page 1 instead of replacing them.
    control<QPushButton>(tool, "Command1")->click();
    for (int n = 1; n <= 10; ++n) {
        expected << QStringLiteral("B p2 #") + QString::number(n);
    }
    EXPECT_EQ(column(tool, 0), expected);
    EXPECT_EQ(tool.page(), 2);

    // Row 10 (counting from 0) is the first row of page 2, so both the details and the ItemLookup
    // must name BP2N1 and not an item of page 1.
    clickResult(tool, 10);
    const QString text = paneText(*tool.detailPane());
    EXPECT_TRUE(text.contains(QStringLiteral("B p2 #1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ASIN:BP2N1"))) << text.toStdString();
    EXPECT_EQ(last(Ecs::requestsOf(server, "ItemLookup")).field("ItemId"), "BP2N1");

    // A keyword answer: an item the answer lists under no index with results takes no row.
    std::vector<Ecs::Item> items = Ecs::pageOfItems(QStringLiteral("K"), 1);
    // Keeps three items and gives the middle one an ASIN that the Books entry of the answer does
    // not list.
    items.resize(3);
    items[1].asin = QStringLiteral("HIDDEN0001");
    // Only the items that the Books entry names get rows.
    service.searches[{QStringLiteral("猫"), 1}] = Ecs::itemSearch(items,
        {{QStringLiteral("Books"), {QStringLiteral("KP1N1"), QStringLiteral("KP1N3")}}}, {QStringLiteral("DVD")});
    search(tool, QStringLiteral("猫"));
    // Column 7 is the ASIN column, and the hidden item is missing from it.
    EXPECT_EQ(column(tool, 7), QStringList({QStringLiteral("KP1N1"), QStringLiteral("KP1N3")}));
    // Row 1 now shows KP1N3. The details must follow the shown rows, not the answer's item order,
    // where position 1 holds the hidden item.
    clickResult(tool, 1);
    EXPECT_TRUE(paneText(*tool.detailPane()).contains(QStringLiteral("ASIN:KP1N3")));
}

TEST_F(BestsellerWindowTest, ColumnsDetailsAndReviewsOfTheChosenItem)
{
    // In this fixture the genre ソフトウェア resolves to node 637630, which the answer names ソフト.
    service.nodes[QStringLiteral("637630")] = Ecs::browseNodes(QStringLiteral("637630"), QStringLiteral("ソフト"), {});
    Ecs::servePicture(server, "/img/a.png");
    Ecs::Item a;
    a.asin = QStringLiteral("A000000001");
    // A title made of markup, with a handler that would replace the page's text if the markup ran.
    a.title = QStringLiteral("<img src=x onerror=\"document.body.innerHTML='RAN'\">");
    a.author = QStringLiteral("著者A");
    a.price = QStringLiteral("￥ 1,000");
    a.image = server.url(QStringLiteral("/img/a.png"));
    a.availability = QStringLiteral("在庫あり。");
    a.similar = {{QStringLiteral("S000000001"), QStringLiteral("似た本")}};
    // Item b has only an artist and item c only a manufacturer. Neither has a price, a picture or
    // an availability.
    Ecs::Item b;
    b.asin = QStringLiteral("B000000002");
    b.title = QStringLiteral("歌のアルバム");
    b.artist = QStringLiteral("歌手B");
    Ecs::Item c;
    c.asin = QStringLiteral("C000000003");
    c.title = QStringLiteral("道具");
    c.manufacturer = QStringLiteral("メーカーC");
    service.listings[{QStringLiteral("637630"), 1}] = Ecs::itemSearch({a, b, c});
    service.reviewAnswers[a.asin] = Ecs::reviews(a.asin, {{QStringLiteral("出版社より"), QStringLiteral("<b>太字</b>の紹介")}},
        {{QStringLiteral("よい本"), QStringLiteral("一度だけ読むレビュー")}});

    BestsellerWindow& tool = open();
    chooseGenre(tool, QStringLiteral("ソフトウェア"));
    // Column 1 takes the author, the artist or the manufacturer, whichever one the item has.
    EXPECT_EQ(column(tool, 1), QStringList({QStringLiteral("著者A"), QStringLiteral("歌手B"), QStringLiteral("メーカーC")}));
    EXPECT_EQ(column(tool, 3), QStringList({QStringLiteral("￥ 1,000"), QString(), QString()}))
        << "an item without a price shows none, not the one before";
    EXPECT_EQ(column(tool, 4), QStringList({QStringLiteral("在庫あり。"), QString(), QString()}));
    EXPECT_EQ(column(tool, 0).front(), *a.title);

    // The same row is clicked twice. The second click must reuse the reviews it already has.
    clickResult(tool, 0);
    clickResult(tool, 0);
    const std::vector<RecordedRequest> lookups = Ecs::requestsOf(server, "ItemLookup");
    ASSERT_EQ(lookups.size(), 1u) << "the reviews are asked for once";
    // This query has its own pinned parameter order and carries an access-key field instead of
    // Prefix's subscription field.
    EXPECT_EQ(lookups.front().query,
        "Service=AWSECommerceService&AWSAccessKeyId=K7TZ4E8LYG4YOD2KM5FQ&AssociateTag=quorvane-22"
        "&ResponseGroup=EditorialReview,Reviews&Operation=ItemLookup&IdType=ASIN&ItemId=A000000001");
    const QString text = paneText(*tool.detailPane());
    // The title is text: shown as written, and its handler never ran.
    EXPECT_TRUE(text.contains(*a.title)) << text.toStdString();
    EXPECT_NE(text.trimmed(), QStringLiteral("RAN"));
    // The review appears exactly once, so the second click did not add it again.
    EXPECT_EQ(text.count(QStringLiteral("一度だけ読むレビュー")), 1) << text.toStdString();
    // In plain text the editorial review's tags are gone. The body check below shows that they
    // were kept as markup.
    EXPECT_TRUE(text.contains(QStringLiteral("太字の紹介")));
    EXPECT_TRUE(text.contains(QStringLiteral("商品詳細")));
    EXPECT_TRUE(text.contains(QStringLiteral("関連商品")));
    // Item a has a picture, so the no-picture text must not appear.
    EXPECT_FALSE(text.contains(QStringLiteral("画像がありません")));
    // Waits up to 30000 ms for the pane to fetch the picture from the fixture server.
    EXPECT_TRUE(processEventsUntil([this] { return !server.requestsTo("/img/a.png").empty(); }, 30000))
        << "the picture is shown";
    const QString body = tool.detailPane()->bodyHtml();
    EXPECT_TRUE(body.contains(QStringLiteral("<b>太字</b>")));
    // The pane's body carries the item's ASIN as a form field named ASIN.1.
    EXPECT_TRUE(body.contains(QStringLiteral("name='ASIN.1' value='A000000001'")));

    // Item b has no picture, so its details show the no-picture text instead.
    clickResult(tool, 1);
    EXPECT_TRUE(paneText(*tool.detailPane()).contains(QStringLiteral("画像がありません")));

    // A double click opens the product page in the user's browser.
    auto* results = control<QTreeWidget>(tool, "ListView1");
    // Emits the signal directly instead of sending mouse events. The address is built from the
    // store host, the ASIN and the associate tag, and the recording shell keeps it instead of
    // opening it.
    emit results->itemDoubleClicked(results->topLevelItem(1), 0);
    ASSERT_FALSE(shell.opened.isEmpty());
    EXPECT_EQ(shell.opened.back(), server.url(QStringLiteral("/exec/obidos/ASIN/B000000002/quorvane-22/ref=nosim")));
}

TEST_F(BestsellerWindowTest, EveryGenreAtOnceAsksWithAnEmptyNodeAndAddsNoSubCategory)
{
    BestsellerWindow& tool = open();
    chooseGenre(tool, QStringLiteral("和書"));
    chooseGenre(tool, QStringLiteral("全て"));
    // The node id is sent empty, not left out.
    EXPECT_EQ(lastLookup().query, Prefix + "&Operation=BrowseNodeLookup&BrowseNodeId=");
    EXPECT_TRUE(subCategories(tool).isEmpty());
    EXPECT_EQ(lastListing().field("SearchIndex"), "Blended");
    // The listing keeps a BrowseNode field with an empty value.
    EXPECT_TRUE(lastListing().hasField("BrowseNode"));
    EXPECT_EQ(lastListing().field("BrowseNode"), "");
    EXPECT_EQ(breadcrumb(tool), QStringLiteral("全て>"));
    EXPECT_TRUE(balloons().isEmpty()) << "the invalid-node answer is silent";
}

// Checks that failed requests report the problem and leave the window unchanged.
TEST_F(BestsellerWindowTest, WithTheNetworkDownTheBalloonShowsAndNothingChanges)
{
    BestsellerWindow& tool = open();
    chooseGenre(tool, QStringLiteral("和書"));
    clickResult(tool, 0);
    const QStringList subs = subCategories(tool);
    const QStringList rows = column(tool, 0);
    // Points the catalogue host at port 1 of the local host, so every request fails to connect.
    settings.sSet_ini(Keys::HostEcs, QStringLiteral("127.0.0.1:1"));

    int expectedBalloons = 0;
    // Each way of sending a request is tried once with direct fetching (0) and once through the
    // page engine (1).
    for (int redirect : {0, 1}) {
        settings.sSet_ini(Keys::BrowserRedirect, QString::number(redirect));
        const auto actions = everyRequest(tool);
        for (const auto& [what, act] : actions) {
            act();
            // Each failed request adds exactly one balloon, so the count grows by one per action
            // across both rounds.
            ++expectedBalloons;
            const QStringList shown = balloons();
            ASSERT_EQ(shown.size(), expectedBalloons) << what << " REDIRECT=" << redirect;
            EXPECT_EQ(shown.back(), QStringLiteral("うまくネットにつながらないようです。"));
            EXPECT_EQ(tray.calls.back().infoTitle(), QStringLiteral("Tolvaren"));
            // Nothing about the window may change: not the lists, the breadcrumb, the genre box,
            // the page, the keywords, nor the More button.
            EXPECT_EQ(subCategories(tool), subs) << what;
            EXPECT_EQ(column(tool, 0), rows) << what;
            EXPECT_EQ(breadcrumb(tool), QStringLiteral("和書>")) << what;
            EXPECT_EQ(control<QComboBox>(tool, "Combo1")->currentText(), QStringLiteral("和書")) << what;
            EXPECT_EQ(tool.page(), 1) << what;
            EXPECT_EQ(tool.keywords(), QString()) << what;
            EXPECT_TRUE(control<QPushButton>(tool, "Command1")->isEnabled()) << what;
        }
    }
    // Reviews that could not be fetched are asked for again once the network is back.
    settings.sSet_ini(Keys::HostEcs, server.host());
    settings.sSet_ini(Keys::BrowserRedirect, QStringLiteral("0"));
    // Row 1's reviews failed during the outage. A new ItemLookup for BP1N2 shows that the failure
    // was not cached as an answer.
    clickResult(tool, 1);
    EXPECT_EQ(last(Ecs::requestsOf(server, "ItemLookup")).field("ItemId"), "BP1N2");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(BestsellerWindowTest, ThroughThePageEngineTheSameAddressesAreFetched)
{
    // One list of request addresses for each setting, indexed by the setting's value 0 or 1.
    std::vector<std::string> sent[2];
    for (int redirect : {0, 1}) {
        settings.sSet_ini(Keys::BrowserRedirect, QString::number(redirect));
        BestsellerWindow& tool = open();
        // Only the requests sent after this round's window opened are counted.
        const size_t before = server.requests().size();
        chooseGenre(tool, QStringLiteral("和書"));
        clickResult(tool, 0);
        const std::vector<RecordedRequest> all = server.requests();
        for (size_t i = before; i < all.size(); ++i) {
            // Keeps the path and the query, so both the addresses and their order are compared.
            sent[redirect].push_back(all[i].path + '?' + all[i].query);
        }
        EXPECT_EQ(column(tool, 0).size(), 10) << redirect;
        EXPECT_EQ(subCategories(tool).size(), 6) << redirect;
        if (redirect == 1) {
            // Through the page engine, the engine's document ends on the last catalogue address
            // fetched, the item lookup.
            const QString shown = form->webBrowser().Document().locationHref();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("http://") + server.host() + QStringLiteral("/onca/xml?")))
                << shown.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("ItemId=BP1N1")))
                << "the last answer came through the page engine";
        }
        // Closes the window and runs the deferred deletions, so this round's window is gone before
        // the next round opens one.
        tool.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The three requests are the node lookup, the listing and the item lookup, with the same
    // addresses under both settings.
    EXPECT_EQ(sent[0].size(), 3u);
    EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(BestsellerWindowTest, ServiceNamesNeverWriteTheSettingsFileAndLongIdsStayText)
{
    // Gives the settings file content of its own before the window opens, so the test can show
    // that the window only appends to it.
    settings.sSet_ini(Keys::ConfigInterval, QStringLiteral("300"));
    const QString ini = folder + QStringLiteral("/tolvaren.ini");
    const QByteArray before = readFile(ini);
    BestsellerWindow& tool = open();
    chooseGenre(tool, QStringLiteral("和書"));
    // The file as it was, then the cache of every name it can hold; the name with a line break
    // and a section header in it is left out.
    const QByteArray file = readFile(ini);
    // The earlier content must stay byte for byte at the start of the file.
    ASSERT_TRUE(file.startsWith(before)) << file.toStdString();
    // The appended part is CP932. It lists the names in the answer's order with the ancestor 本
    // last, and leaves out the name that has a line break.
    EXPECT_EQ(Cp932::decode(file.mid(before.size())),
        QStringLiteral("[NODEID]\r\n和書=465610\r\n文学・評論=466284\r\nビジネス・経済=466282\r\n"
                       "大きな番号=3000000000\r\n本=465392\r\n"));

    // Listed and choosable all the same: its id came with it.
    chooseSubCategory(tool, 4);
    EXPECT_EQ(lastLookup().field("BrowseNodeId"), "10000001");
    EXPECT_EQ(breadcrumb(tool), QStringLiteral("和書>x\r\n[RUN]>"));
    EXPECT_EQ(readFile(ini), file) << "choosing it wrote nothing";

    control<QPushButton>(tool, "Command4")->click();
    // Index 3 is 大きな番号. Its id above 2147483647 must be sent exactly as it came.
    chooseSubCategory(tool, 3);
    EXPECT_EQ(lastLookup().query, Prefix + "&Operation=BrowseNodeLookup&BrowseNodeId=3000000000");
    EXPECT_EQ(lastListing().field("BrowseNode"), "3000000000");
    // Index 1 under 大きな番号 is its child その下.
    chooseSubCategory(tool, 1);
    EXPECT_EQ(lastListing().field("BrowseNode"), "3000000001");
    control<QPushButton>(tool, "Command4")->click();
    EXPECT_EQ(lastLookup().field("BrowseNodeId"), "3000000000") << "back to it keeps the id whole";
    EXPECT_EQ(breadcrumb(tool), QStringLiteral("和書>大きな番号>"));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(BestsellerWindowTest, AddToWatchListAndTheCheckTimerPause)
{
    ASSERT_TRUE(form->timer1()->isActive());
    // A nonzero count, so that the reset to 0 on closing can be seen.
    form->state().ElapsedSec = 57;

    BestsellerWindow& tool = open();
    EXPECT_FALSE(form->timer1()->isActive()) << "checks pause while the tool is open";
    // With no row selected, the add command opens no dialog and stays enabled.
    control<QPushButton>(tool, "Command2")->click();
    EXPECT_EQ(form->form3(), nullptr) << "nothing selected: nothing to add";
    EXPECT_TRUE(control<QPushButton>(tool, "Command2")->isEnabled());

    chooseGenre(tool, QStringLiteral("和書"));
    auto* results = control<QTreeWidget>(tool, "ListView1");
    // Row 2 is BP1N3, and that is the ASIN expected in the dialog's Text1 field.
    results->setCurrentItem(results->topLevelItem(2));
    control<QPushButton>(tool, "Command2")->click();
    ASSERT_NE(form->form3(), nullptr);
    auto* address = form->form3()->findChild<QLineEdit*>(QStringLiteral("Text1"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), QStringLiteral("BP1N3"));
    EXPECT_TRUE(form->form3()->isVisible());

    // The tool releases its own pause; the dialog keeps its.
    tool.close();
    EXPECT_EQ(form->state().ElapsedSec, 0) << "checking starts again with a full interval";
    EXPECT_FALSE(form->timer1()->isActive()) << "the dialog still holds its pause";
    form->form3()->close();
    // Closing the dialog releases its pause once its deletion has run, and only then does the
    // timer run again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form->timer1()->isActive());
    // The form no longer points to the closed window.
    EXPECT_EQ(form->bestseller(), nullptr);
}

TEST_F(BestsellerWindowTest, AFailureBeforeARequestLeavesTheWindowUsableAndClosable)
{
    BestsellerWindow& tool = open();
    chooseGenre(tool, QStringLiteral("和書"));
    clickResult(tool, 0);
    // The open window holds the timer's pause. The end of the test checks that closing still
    // releases it after failures.
    ASSERT_FALSE(form->timer1()->isActive());

    // A hand-edited setting that is no number fails the request before it is sent.
    const struct
    {
        const SettingKey& key;
        const char* value;
    } settingsCases[] = {
        {Keys::BrowserRedirect, "x"},
        {Keys::ConfigCheckTimeup, "2分"},
    };
    // Each case first resets the redirect setting to 0, so only one setting is bad at a time. The
    // first case's key is the redirect setting itself.
    for (const auto& bad : settingsCases) {
        settings.sSet_ini(Keys::BrowserRedirect, QStringLiteral("0"));
        settings.sSet_ini(bad.key, QString::fromUtf8(bad.value));
        const auto actions = everyRequest(tool);
        for (const auto& [what, act] : actions) {
            SCOPED_TRACE(std::string(what) + " with " + bad.value);
            act();
            // After every failing action all nine controls are enabled again, so a request that
            // failed early leaves nothing locked.
            for (const char* name : {"Combo1", "List1", "txtSearchBox", "cmdSearch", "ListView1", "Command1", "Command2",
                     "Command3", "Command4"}) {
                EXPECT_TRUE(control<QWidget>(tool, name)->isEnabled()) << name;
            }
        }
    }
    // A failed request happens just before closing, to show that the close still goes through.
    settings.sSet_ini(Keys::BrowserRedirect, QStringLiteral("x"));
    chooseGenre(tool, QStringLiteral("DVD"));
    // QPointer becomes null once the window is deleted, which shows that the close went all the
    // way through.
    QPointer<BestsellerWindow> window(&tool);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "the window closes after a failed request";
    EXPECT_EQ(form->bestseller(), nullptr);
    EXPECT_TRUE(form->timer1()->isActive()) << "closing released the pause";
}

TEST_F(BestsellerWindowTest, TheBreadcrumbShowsServiceNamesAsText)
{
    const QString markup = QStringLiteral("<b>太字</b><img src=x>");
    service.nodes[QStringLiteral("465610")] = Ecs::browseNodes(
        QStringLiteral("465610"), QStringLiteral("和書"), {{QStringLiteral("466284"), markup}});
    BestsellerWindow& tool = open();
    chooseGenre(tool, QStringLiteral("和書"));
    chooseSubCategory(tool, 1);
    auto* panel = control<QLabel>(tool, "Panel1");
    // The label holds the names exactly as given, tags included.
    ASSERT_EQ(panel->text(), QStringLiteral("和書>") + markup + QLatin1Char('>'));
    // A label that reads its text as markup lays it out in a document of its own, whose text
    // then lacks the tags.
    panel->adjustSize();
    const auto* rendered = panel->findChild<QTextDocument*>();
    // The check passes if no document was made, or if the document's text still contains the tags,
    // meaning the label did not read them as markup.
    EXPECT_TRUE(rendered == nullptr || rendered->toPlainText() == panel->text())
        << rendered->toPlainText().toStdString();
}

TEST_F(BestsellerWindowTest, BothMenuCommandsShowTheOneWindow)
{
    // One action in the main menu and one in the list menu. Both must lead to the same window.
    auto* search = form->mainMenu()->findChild<QAction*>(QStringLiteral("mnuAmazonSearch"));
    auto* search2 = form->listMenu()->findChild<QAction*>(QStringLiteral("mnuShouhinSearch2"));
    ASSERT_NE(search, nullptr);
    ASSERT_NE(search2, nullptr);
    search->trigger();
    BestsellerWindow* tool = form->bestseller();
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(tool->windowTitle(), QStringLiteral("Amazonベストセラーサーチツール"));
    // Minimizing and then triggering the second command must bring back this same window instead
    // of making another one.
    tool->showMinimized();
    search2->trigger();
    EXPECT_EQ(form->bestseller(), tool);
    EXPECT_FALSE(tool->isMinimized());
    int windows = 0;
    // Counts top-level widgets by object name, to prove that only one bestseller window exists.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        windows += w->objectName() == QLatin1String("BestsellerWindow") ? 1 : 0;
    }
    EXPECT_EQ(windows, 1);
    // One pause however often it is asked for: closing it lets checks run again.
    tool->close();
    EXPECT_TRUE(form->timer1()->isActive());
}

TEST_F(BestsellerWindowTest, EnlargeShowsTheDetailPaneInABrowserWindowWithoutScripts)
{
    BestsellerWindow& tool = open();
    chooseGenre(tool, QStringLiteral("和書"));
    clickResult(tool, 0);
    control<QPushButton>(tool, "Command3")->click();
    // The enlarge command opens exactly one window from the recording browser collection.
    ASSERT_EQ(browserWindows.opened, 1);
    const RecordingBrowserWindow& window = *browserWindows.all.back();
    EXPECT_TRUE(window.visible);
    // The enlarged copy runs no scripts, and it only ever navigates to about:blank before the
    // pane's body is written into it.
    EXPECT_FALSE(window.scripts);
    EXPECT_EQ(window.navigations, QStringList{QStringLiteral("about:blank")});
    EXPECT_EQ(window.body, tool.detailPane()->bodyHtml());
    EXPECT_TRUE(window.body.contains(QStringLiteral("ASIN:BP1N1")));
}

TEST_F(BestsellerWindowTest, ControlsCaptionsAndResizeRules)
{
    BestsellerWindow& tool = open();
    const std::vector<std::pair<const char*, QString>> texts{
        {"cmdSearch", QStringLiteral("検索")},
        {"Command1", QStringLiteral("&More(次１０件）")},
        {"Command2", QStringLiteral("商品を追加")},
        {"Command3", QStringLiteral("下を拡大表示")},
        {"Command4", QStringLiteral("一つ前に戻る")},
    };
    for (const auto& [name, text] : texts) {
        EXPECT_EQ(control<QPushButton>(tool, name)->text(), text) << name;
    }
    EXPECT_EQ(control<QPushButton>(tool, "Command1")->toolTip(), QStringLiteral("次の１０件を追加します。"));
    EXPECT_EQ(control<QPushButton>(tool, "Command2")->toolTip(), QStringLiteral("Tolvarenのチェックリストに追加"));
    const std::vector<std::pair<const char*, QString>> labels{
        {"Label1", QStringLiteral("キーワード検索")},
        {"Label2", QStringLiteral("クリックして次へ進む")},
        {"Label3", QStringLiteral("Information")},
        {"Label4", QStringLiteral("戻る場合、上のジャンルを再選択")},
        {"Label5", QStringLiteral("トップセラー＆検索結果　")},
        {"Label6", QStringLiteral("クリックで下に詳細。ダブルクリックで購入ページへ")},
    };
    for (const auto& [name, text] : labels) {
        EXPECT_EQ(control<QLabel>(tool, name)->text(), text) << name;
    }
    auto* combo = control<QComboBox>(tool, "Combo1");
    EXPECT_EQ(combo->placeholderText(), QStringLiteral("ジャンル"));
    // No genre is selected at first, so the placeholder text shows.
    EXPECT_EQ(combo->currentIndex(), -1);
    QStringList genres;
    for (int i = 0; i < combo->count(); ++i) {
        genres << combo->itemText(i);
    }
    EXPECT_EQ(genres,
        QStringList({QStringLiteral("全て"), QStringLiteral("和書"), QStringLiteral("洋書"), QStringLiteral("エレクトロニクス"),
            QStringLiteral("ホーム＆キッチン"), QStringLiteral("ミュージック"), QStringLiteral("クラシック"),
            QStringLiteral("DVD"), QStringLiteral("ソフトウェア"), QStringLiteral("ゲーム"),
            QStringLiteral("おもちゃ＆ホビー"), QStringLiteral("スポーツ"), QStringLiteral("ヘルス&ビューティー")}));
    auto* results = control<QTreeWidget>(tool, "ListView1");
    QStringList headers;
    for (int i = 0; i < results->columnCount(); ++i) {
        headers << results->headerItem()->text(i);
    }
    EXPECT_EQ(headers,
        QStringList({QStringLiteral("タイトル"), QStringLiteral("Author & etc.."), QStringLiteral("発売日"),
            QStringLiteral("Price"), QStringLiteral("Avilability"), QStringLiteral("URL"), QStringLiteral("imgURL"),
            QStringLiteral("ASIN")}));
    // The URL and imgURL columns are hidden. The ASIN column stays visible.
    EXPECT_TRUE(results->isColumnHidden(5));
    EXPECT_TRUE(results->isColumnHidden(6));
    EXPECT_FALSE(results->isColumnHidden(7));

    // Sizes follow the window: 1200 × 900 pixels are 18000 × 13500 twips.
    tool.resize(1200, 900);
    QCoreApplication::processEvents();
    ASSERT_EQ(tool.width(), 1200);
    // The list's width is the window's width minus 3555 twips: (18000 - 3555) / 15 = 963 pixels.
    EXPECT_EQ(results->width(), (18000 - 3555) / 15);
    EXPECT_EQ(tool.detailPane()->width(), (18000 - 675) / 15);
    // The pane's height is (13500 - 3015 - 255) / 15 = 682 pixels.
    EXPECT_EQ(tool.detailPane()->height(), (13500 - 3015 - 255) / 15);
    // Too narrow for the list: it keeps its last width while the pane still follows.
    tool.resize(200, 900);
    QCoreApplication::processEvents();
    ASSERT_EQ(tool.width(), 200);
    EXPECT_EQ(results->width(), (18000 - 3555) / 15);
    EXPECT_EQ(tool.detailPane()->width(), (3000 - 675) / 15);
}

} // namespace
