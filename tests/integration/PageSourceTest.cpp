/*
 * Integration tests for the check pass when its source is PAGE, which reads each product's store
 * page instead of the lite query. PageSourceFixture wraps a CheckFixture, selects that source and
 * the gap between pages, and serves each ASIN's page in whatever state a test picks. For every
 * load it records the virtual time and whether the browser was held. A test serves its pages,
 * starts the form with its rows and runs passes through pass(). It then reads the icons, balloons,
 * mail, list.txt and the log. The last two tests cover the lite query as the default and settings
 * that cannot be read.
 */
#include "support/CheckFixture.h"
#include "sandbox/TodayProductPages.h"

#include <QCoreApplication>
#include <QSemaphore>

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>

namespace {

using TodayProductPages::State;

// Balloon title and texts that the tests expect word for word.
const QString Tolvaren = QStringLiteral("Tolvaren");
const QString NetworkDown = QStringLiteral("うまくネットにつながらないようです。");
const QString NewlyAvailable = QStringLiteral("購入・予約可能な商品があります。");
const QString RobotCheck = QStringLiteral("Amazonが人によるアクセスかどうかの確認（画像の文字の入力）を求めています。\r\n"
                                          "チェックの間隔を長くすると、求められにくくなります。");
const QString WrongAsinTitle = QStringLiteral("Asinが間違っています");

// The check pass reading product pages of a store on loopback: each product's page in today's
// layout, its state set by the test; the server notes for each page load the virtual time it
// arrived at and whether the program held the browser for it.
struct PageSourceFixture
{
    // One page load as the server saw it: the product, the virtual tick on arrival, and whether
    // BrowserInUse was set at that moment.
    struct Arrival
    {
        QString asin;
        std::uint32_t tick = 0;
        bool browserHeld = false;
    };

    CheckFixture f;
    // Guards states, which the server's own thread reads on each request while the test thread
    // changes it.
    std::mutex mutex;
    std::map<QString, State> states;
    std::vector<Arrival> arrivals; // touched on the UI thread only

    // Every fixture reads pages; the gap defaults to one second on top of the wait that each query
    // has.
    PageSourceFixture(const QString& gap = QStringLiteral("1"))
    {
        f.set(Keys::ConfigSource, QStringLiteral("PAGE"));
        f.set(Keys::ConfigPageGap, gap);
    }

    void serve(const QString& asin, State state)
    {
        {
            std::lock_guard lock(mutex);
            // A handler is registered only once per ASIN. It reads the current state on each
            // request, so a later serve only needs to change the map.
            const bool known = states.count(asin) > 0;
            states[asin] = state;
            if (known) {
                return;
            }
        }
        f.server.on(TodayProductPages::path(asin).toStdString(),
            [this, asin](const httplib::Request&, httplib::Response& response) {
                // The state is copied under the lock, so the page is built from one value even if
                // a serve runs meanwhile.
                State state;
                {
                    std::lock_guard lock(mutex);
                    state = states.at(asin);
                }
                // Noted on the UI thread, which lets events run while it waits for the page.
                auto noted = std::make_shared<QSemaphore>();
                // The semaphore is held by a shared pointer, so it outlives the handler if the
                // wait below runs out before the queued call runs.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [this, asin, noted] {
                        arrivals.push_back({asin, f.clock.tick, f.form && f.form->state().BrowserInUse});
                        noted->release();
                    },
                    Qt::QueuedConnection);
                // The server thread waits up to 20 seconds for the note, so an arrival is recorded
                // before the program gets its answer and moves on.
                noted->tryAcquire(1, 20000);
                // The page is built from the state read on arrival.
                const TodayProductPages::Page page = TodayProductPages::page(state, asin);
                response.status = page.status;
                response.set_content(page.html.toStdString(), TodayProductPages::contentType());
            });
    }

    // ASINs in the order their pages arrived, with one entry per load.
    QStringList loaded() const
    {
        QStringList out;
        for (const Arrival& a : arrivals) {
            out << a.asin;
        }
        return out;
    }

    // Runs one whole check pass to its end before returning.
    void pass() { f.form->itemCheck().CheckAllItems(); }
};

// The rest of the log line from `start` on; empty when there is none.
QString logLine(const QString& log, const QString& start)
{
    // Example: for the log "a\nrow 1 X: ok\nrow 2 Y" and start "row 1", the result runs from that
    // point to the next line break, giving "row 1 X: ok".
    const qsizetype at = log.indexOf(start);
    return at < 0 ? QString() : log.mid(at).section(QLatin1Char('\n'), 0, 0);
}

WatchItem item(const char* name, const char* asin, const char* mode, int icon)
{
    // The display name is read as UTF-8 so Japanese names survive; the ASIN and the mode are plain
    // ASCII.
    return CheckFixture::item(QString::fromUtf8(name), QString::fromLatin1(asin), QString::fromLatin1(mode), icon);
}

TEST(PageSource, ProductComingIntoStockIsReportedOnceWithMailAndBalloon)
{
    PageSourceFixture p;
    // Mail and balloons are both switched on, so the report can be seen through each of them.
    p.f.set(Keys::ConfigMail, QStringLiteral("1"));
    p.f.set(Keys::ConfigPop, QStringLiteral("1"));
    p.serve(QStringLiteral("B000000001"), State::OutOfStock);
    p.serve(QStringLiteral("B000000002"), State::OutOfStock);
    p.f.start({item("入荷待ち", "B000000001", "Check", 0), item("品切れ", "B000000002", "Check", 0)});

    // First pass: both products are out of stock, so there is nothing to report.
    p.pass();
    EXPECT_EQ(p.f.icons(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(p.f.mail.bodies.empty());
    EXPECT_TRUE(p.f.balloons().empty());

    // The new state takes effect at the next request; the handler is not registered again.
    p.serve(QStringLiteral("B000000001"), State::InStock);
    p.pass();
    EXPECT_EQ(p.f.icons(), (std::vector<int>{1, 0}));
    ASSERT_EQ(p.f.mail.bodies.size(), 1);
    EXPECT_TRUE(p.f.mail.bodies[0].contains(QStringLiteral("入荷待ち")));
    EXPECT_EQ(p.f.balloons(), (std::vector<Balloon>{{Tolvaren, NewlyAvailable}}));
    EXPECT_EQ(p.f.sound.notifySounds, 1);
    EXPECT_EQ(p.f.listFile()[0].state, 1) << "the pass writes the new icon to list.txt";

    // Still in stock: already reported, nothing new.
    p.pass();
    EXPECT_EQ(p.f.icons(), (std::vector<int>{1, 0}));
    EXPECT_EQ(p.f.mail.bodies.size(), 1);

    // Three passes over two rows give six loads, in row order within each pass.
    EXPECT_EQ(p.loaded(), QStringList({"B000000001", "B000000002", "B000000001", "B000000002", "B000000001",
                              "B000000002"}));
    EXPECT_TRUE(p.f.queried().isEmpty()) << "the lite query is not asked";
    for (const auto& arrival : p.arrivals) {
        EXPECT_TRUE(arrival.browserHeld) << "a page load holds the browser like an ordering run";
    }
    const QString log = p.f.logText();
    // Each log line names the row, the ASIN, the verdict and the icon change, and what was read
    // from the page.
    EXPECT_TRUE(log.contains(QStringLiteral("row 1 B000000001: available, icon 0 -> 1 (availability \"在庫あり。\", "
                                            "add-to-cart yes, buy-now yes, pre-order no, "
                                            "seller \"出荷元 Amazon.co.jp 販売元 Amazon.co.jp\")")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("row 2 B000000002: not available, icon 0 -> 0 (availability "
                                            "\"現在在庫切れです。 この商品の再入荷予定は立っておりません。\", "
                                            "add-to-cart no, buy-now no, pre-order no, seller \"\")")))
        << log.toStdString();
}

// Every kind of page in one pass: the verdict, the icon it leaves, what the user is told and the
// log's reason. The rows after a failed one are still checked.
TEST(PageSource, EachKindOfPageInOnePass)
{
    // Each case sets the page state, the icon the row starts with, the icon it must end with, and
    // a piece of its log line.
    struct Case
    {
        const char* asin;
        State state;
        int iconBefore;
        int iconAfter;
        const char* logged;
    };
    const Case cases[] = {
        {"B000000001", State::InStock, 0, 1, ": available, icon 0 -> 1"},
        {"B000000002", State::PreOrder, 0, 1, "pre-order yes"},
        {"B000000003", State::ShipsLater, 0, 1, "seller \"出荷元 テストストア 販売元 テストストア\""},
        {"B000000004", State::OutOfStock, 1, 0, ": not available, icon 1 -> 0"},
        {"B000000005", State::NoAvailability, 1, 0, ": failed, icon 1 -> 0 (no availability statement on http://"},
        {"B000000006", State::SignIn, 1, 0, ": failed, icon 1 -> 0 (the store sent its sign-in page instead of"},
        {"B000000007", State::ServerError, 1, 0, ": failed, icon 1 -> 0 (HTTP 503 from http://"},
        {"B000000008", State::InStock, 1, 1, ": available, icon 1 -> 1"},
    };
    // A gap of 0 keeps the eight loads as close together as the one-second wait allows.
    PageSourceFixture p(QStringLiteral("0"));
    std::vector<WatchItem> rows;
    for (const Case& c : cases) {
        p.serve(QString::fromLatin1(c.asin), c.state);
        rows.push_back(item("商品", c.asin, "Check", c.iconBefore));
    }
    p.f.start(rows);
    p.pass();

    const std::vector<int> icons = p.f.icons();
    const QString log = p.f.logText();
    // The ASSERT stops the test before indexing if the rows came back in a different count.
    ASSERT_EQ(icons.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].asin);
        EXPECT_EQ(icons[i], cases[i].iconAfter);
        // The log numbers rows from 1, so case i is looked up as row i + 1.
        const QString line = logLine(log, QStringLiteral("row %1 %2").arg(i + 1).arg(QLatin1String(cases[i].asin)));
        EXPECT_TRUE(line.contains(QString::fromUtf8(cases[i].logged))) << line.toStdString();
    }
    // The three failed pages (no statement, sign-in, server error) each tell of the network.
    EXPECT_EQ(p.f.balloons(), (std::vector<Balloon>{{Tolvaren, NetworkDown}, {Tolvaren, NetworkDown},
                                  {Tolvaren, NetworkDown}}));
    // Each row's page is loaded once, whether it failed or not.
    EXPECT_EQ(p.loaded().size(), static_cast<int>(std::size(cases)));
}

TEST(PageSource, RobotCheckIsToldOncePerPassAndThePassGoesOn)
{
    PageSourceFixture p;
    // Two robot pages in one pass show that the balloon is not repeated for each row.
    p.serve(QStringLiteral("B000000001"), State::RobotCheck);
    p.serve(QStringLiteral("B000000002"), State::RobotCheck);
    p.serve(QStringLiteral("B000000003"), State::InStock);
    p.f.start({item("一", "B000000001", "Check", 1), item("二", "B000000002", "Check", 0),
        item("三", "B000000003", "Check", 0)});

    p.pass();
    // The first row drops from 1 to 0 because its query failed.
    EXPECT_EQ(p.f.icons(), (std::vector<int>{0, 0, 1})) << "a robot check is a failed query; the pass goes on";
    EXPECT_EQ(p.f.balloons(), (std::vector<Balloon>{{Tolvaren, RobotCheck}}));

    // The next pass tells again, once.
    p.pass();
    EXPECT_EQ(p.f.balloons(), (std::vector<Balloon>{{Tolvaren, RobotCheck}, {Tolvaren, RobotCheck}}));
    const QString log = p.f.logText();
    // The count is 3: row 2 in the first pass, then rows 1 and 2 in the second. Row 1 went 1 -> 0
    // the first time, so it matches only once.
    EXPECT_EQ(log.count(QStringLiteral(": failed, icon 0 -> 0 (the store sent its robot check instead of http://")), 3)
        << log.toStdString();
}

TEST(PageSource, NotFoundPageIsAWrongAsin)
{
    PageSourceFixture p;
    // The not-found page stands for an ASIN the store does not know.
    p.serve(QStringLiteral("B00000000X"), State::NotFound);
    p.serve(QStringLiteral("B000000002"), State::InStock);
    p.f.start({item("間違い", "B00000000X", "Check", 1), item("正しい", "B000000002", "Check", 0)});
    p.pass();
    EXPECT_EQ(p.f.icons(), (std::vector<int>{1, 1})) << "a wrong ASIN leaves its row as it was";
    // Only the wrong-ASIN balloon, carrying the row's name, is shown; no network balloon comes
    // with it.
    EXPECT_EQ(p.f.balloons(),
        (std::vector<Balloon>{{WrongAsinTitle, QStringLiteral("間違いのAsinを修正してください\r\n")}}));
    EXPECT_TRUE(p.f.logText().contains(QStringLiteral("row 1 B00000000X: wrong ASIN, icon 1 -> 1 (the store has no page")));
}

TEST(PageSource, PageLoadsArePacedByTheGapAtTheServer)
{
    // "PAGEGAP" seconds on top of the one second every query waits, counted on the clock.
    struct Case
    {
        const char* gap;
        std::uint32_t atLeast; // more than this many ms between two arrivals
    };
    // The least gap between arrivals is (gap + 1) × 1000 ms. For example, "3" must give more than
    // 4000 ms and at most 5000.
    for (const Case& c : {Case{"0", 1000}, Case{"1", 2000}, Case{"3", 4000}}) {
        SCOPED_TRACE(c.gap);
        PageSourceFixture p(QString::fromLatin1(c.gap));
        for (const char* asin : {"B000000001", "B000000002", "B000000003"}) {
            p.serve(QString::fromLatin1(asin), State::OutOfStock);
        }
        p.f.start({item("一", "B000000001", "Check", 0), item("二", "B000000002", "Check", 0),
            item("三", "B000000003", "Check", 0)});
        p.pass();
        ASSERT_EQ(p.arrivals.size(), 3u);
        for (size_t i = 1; i < p.arrivals.size(); ++i) {
            // Arrivals are recorded in order, so this unsigned difference is the time between two
            // loads.
            const std::uint32_t apart = p.arrivals[i].tick - p.arrivals[i - 1].tick;
            EXPECT_GT(apart, c.atLeast);
            EXPECT_LE(apart, c.atLeast + 1000) << "not paced by anything longer";
        }
    }
}

TEST(PageSource, NoPageIsLoadedWhileSomeoneElseHoldsTheBrowser)
{
    PageSourceFixture p;
    p.serve(QStringLiteral("B000000001"), State::InStock);
    p.f.start({item("一", "B000000001", "Check", 0)});
    // The flag is set from outside the pass, as another holder of the browser would leave it.
    p.f.form->state().BrowserInUse = true; // an ordering run, the test order or a page read
    p.pass();
    EXPECT_TRUE(p.loaded().isEmpty());
    EXPECT_EQ(p.f.icons(), (std::vector<int>{0}));
    EXPECT_TRUE(p.f.balloons().empty());
    EXPECT_TRUE(p.f.logText().contains(QStringLiteral("row 1 B000000001: not asked, the browser is in use")));
    EXPECT_TRUE(p.f.form->state().BrowserInUse) << "the holder keeps the browser";

    // Once the flag is released, the next pass loads the page and gives the flag back afterwards.
    p.f.form->state().BrowserInUse = false;
    p.pass();
    EXPECT_EQ(p.loaded(), QStringList({"B000000001"}));
    EXPECT_EQ(p.f.icons(), (std::vector<int>{1}));
    EXPECT_FALSE(p.f.form->state().BrowserInUse) << "released after the page";
}

TEST(PageSource, LiteQueryStaysTheDefaultAndAnUnknownSourceFallsBackToIt)
{
    // The empty string leaves SOURCE unwritten. "PAGES" is close to PAGE but must not be taken for
    // it.
    for (const char* stored : {"", "PAGES"}) {
        SCOPED_TRACE(stored);
        CheckFixture f;
        if (*stored != '\0') {
            f.set(Keys::ConfigSource, QString::fromLatin1(stored));
        }
        // The store page is served too, so any request to it would show up below.
        f.server.page(TodayProductPages::path(QStringLiteral("B000000001")).toStdString(),
            TodayProductPages::page(State::InStock, QStringLiteral("B000000001")).html);
        f.start({item("一", "B000000001", "Check", 0)});
        // The lite query answers in stock, which the icon of 1 below shows.
        f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
        f.form->itemCheck().CheckAllItems();
        EXPECT_EQ(f.queried(), QStringList({"B000000001"}));
        EXPECT_TRUE(f.server.requestsTo(TodayProductPages::path(QStringLiteral("B000000001")).toStdString()).empty());
        EXPECT_EQ(f.icons(), (std::vector<int>{1}));
    }
}

TEST(PageSource, UnreadableSourceAndGapAreToldAtStartUp)
{
    CheckFixture f;
    f.set(Keys::ConfigSource, QStringLiteral("WEB"));
    // A negative gap cannot be used, so the default of 5 takes its place.
    f.set(Keys::ConfigPageGap, QStringLiteral("-3"));
    f.start({});
    // Both unreadable values are reported together in a single box at start-up.
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("設定ファイルの次の値を読めなかったため、既定値を使います。\r\n"
                                                      "[Config] SOURCE=WEB → LITE\r\n[Config] PAGEGAP=-3 → 5"));
    EXPECT_TRUE(f.logText().contains(QStringLiteral("[Config] SOURCE \"WEB\" is none of LITE, PAGE; LITE used")));
}

} // namespace
