/*
 * Tests UpdateChecker against a FixtureServer on loopback that serves the maker's version file.
 * The fixture wires Settings, the scripted dialogs, ErrorReport, Inet, the fake clock, AppState
 * and a SubsystemPorts that carries only a RecordingPurchase. The purchase counts in homes how
 * many times the maker's site is opened. SetUp gives the program version 1.2.3 and points
 * HostMaker at the server, and the cases then change the published file, the site setting or the
 * state.
 */
#include "check/UpdateChecker.h"
#include "core/AppState.h"
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "platform/web/Inet.h"
#include "platform/web/WebSession.h"
#include "support/FixtureServer.h"
#include "support/SubsystemDoubles.h"
#include "support/TestDoubles.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The update check of a program at version 1.2.3 against a maker's site on loopback.
struct UpdateCheckTest : ::testing::Test
{
    FixtureServer server;
    WebSession session;
    Inet inet1{session};
    QTemporaryDir dir;
    FakeClock clock;
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    Settings settings{dir.path(), QStringLiteral("tolvaren"), clock};
    AppState state;
    RecordingPurchase purchase;
    // Only the purchase port is given; the other three are null.
    SubsystemPorts ports{&purchase, nullptr, nullptr, nullptr};
    // Members are built in declaration order, and inet1, report, settings and checker take
    // references to members declared above them. Moving any of these lines above its inputs would
    // hand over unbuilt objects.
    UpdateChecker checker{settings, dialogs, report, inet1, clock, state, ports};

    void SetUp() override
    {
        // 1.2.3 encodes as 12003, the number the published file is compared against.
        checker.setOwnVersion({1, 2, 3});
        settings.sSet_ini(Keys::HostMaker, QStringLiteral("http://") + server.host());
    }
};

TEST(UpdateVersionNumber, MajorMinorAndTheRevisionInThreeDigits)
{
    struct Case
    {
        UpdateChecker::Version version;
        std::int32_t number;
    };
    // The number joins major, minor and the revision padded to at least three digits: 1.10.45
    // gives "1" + "10" + "045" = 110045, and 1.2.1234 gives "1" + "2" + "1234" = 121234.
    const Case cases[] = {
        {{1, 2, 3}, 12003},
        {{1, 10, 45}, 110045},
        {{1, 0, 0}, 10000},
        {{2, 0, 0}, 20000},
        {{1, 2, 1234}, 121234},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateChecker::versionNumber(c.version), c.number)
            << c.version.major << '.' << c.version.minor << '.' << c.version.revision;
    }
}

TEST_F(UpdateCheckTest, ANewerPublishedVersionOffersTheDownloadPage)
{
    struct Case
    {
        const char* published;
        bool asks;
    };
    // An equal or older published number is silent, and only a larger one asks. A trailing "\r\n"
    // is still read as the number.
    const Case cases[] = {
        {"12003", false},
        {"12002", false},
        {"12004", true},
        {"12004\r\n", true}, // a file saved with a line end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.published);
        server.page("/Pell/tolvver.txt", c.published, "text/plain");
        dialogs.boxes.clear();
        purchase.homes = 0;
        if (c.asks) {
            // The answer is queued before the check so that the question box gets Yes.
            dialogs.answer(MsgResult::Yes);
        }
        checker.UpdateCheck(UpdateChecker::Caller::Menu);
        if (!c.asks) {
            EXPECT_TRUE(dialogs.boxes.empty());
            EXPECT_EQ(purchase.homes, 0);
            continue;
        }
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const MessageBoxRequest& ask = dialogs.boxes[0];
        EXPECT_EQ(ask.text, QStringLiteral("最新バージョンが公開されています。配布ページへ移動しますか？"));
        EXPECT_EQ(ask.title, QString());
        EXPECT_EQ(ask.buttons, MsgButtons::YesNo);
        EXPECT_EQ(ask.icon, MsgIcon::None);
        // The question's default button is Yes.
        EXPECT_EQ(ask.effectiveDefault(), MsgResult::Yes);
        EXPECT_EQ(purchase.homes, 1) << "Yes opens the maker's site";
    }
    EXPECT_EQ(inet1.RequestTimeout(), 360);
    const auto asked = server.requestsTo("/Pell/tolvver.txt");
    // One GET is sent per case.
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked.front().method, "GET");

    // The file still says 12004 from the last case, so the start-up check asks too, and answering
    // No opens nothing.
    dialogs.answer(MsgResult::No);
    checker.UpdateCheck(UpdateChecker::Caller::StartUp);
    EXPECT_EQ(purchase.homes, 1) << "No stays";
}

TEST_F(UpdateCheckTest, KnownLimitationVersionsCompareAsWholeNumbers)
{
    // 1.10.0 is 110000, a published 2.0.0 is 20000: the newer version goes unnoticed. The
    // maker's file decides the form, so the comparison stays as it is.
    checker.setOwnVersion({1, 10, 0});
    server.page("/Pell/tolvver.txt", "20000", "text/plain");
    checker.UpdateCheck(UpdateChecker::Caller::StartUp);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(UpdateCheckTest, AnAnswerThatIsNoNumberEndsInTheErrorBox)
{
    struct Case
    {
        const char* label;
        QString maker; // empty: the fixture server
        const char* body;
    };
    // An empty body, a non-number and a refused connection on port 1 all end in the same fixed
    // error text.
    const Case cases[] = {
        {"empty answer", {}, ""},
        {"not a number", {}, "<html>Not Found</html>"},
        {"nothing listening", QStringLiteral("http://127.0.0.1:1"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A null body leaves the page that was last served in place, since that case never reaches
        // the server.
        if (c.body != nullptr) {
            server.page("/Pell/tolvver.txt", c.body, "text/plain");
        }
        // The site is set again in each case because the third case points elsewhere.
        settings.sSet_ini(Keys::HostMaker, c.maker.isEmpty() ? QStringLiteral("http://") + server.host() : c.maker);
        dialogs.boxes.clear();
        checker.UpdateCheck(UpdateChecker::Caller::StartUp);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text,
            QStringLiteral("Error 13 ErrorLine:0  (型が一致しません。) in procedure UpdateCheck of Form Form1"));
        EXPECT_EQ(dialogs.boxes[0].buttons, MsgButtons::Ok);
        EXPECT_EQ(dialogs.boxes[0].title, QString());
        EXPECT_EQ(purchase.homes, 0);
    }
}

TEST_F(UpdateCheckTest, NoSiteSetIsSilentAtStartUpAndExplainedOnTheMenu)
{
    settings.sSet_ini(Keys::HostMaker, QString());
    // With no site set, the start-up check shows nothing and sends nothing.
    checker.UpdateCheck(UpdateChecker::Caller::StartUp);
    EXPECT_TRUE(dialogs.boxes.empty());

    // From the menu, the same gap is explained in an information box, still without a request.
    checker.UpdateCheck(UpdateChecker::Caller::Menu);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(
        QStringLiteral("アップデートの確認先（製作者のWebサイト）のアドレスが設定されていません。")));
    EXPECT_EQ(dialogs.boxes[0].icon, MsgIcon::Information);
    EXPECT_TRUE(server.requests().empty());

    // A site written with a closing "/" still finds the file.
    settings.sSet_ini(Keys::HostMaker, QStringLiteral("http://") + server.host() + QStringLiteral("/"));
    server.page("/Pell/tolvver.txt", "12003", "text/plain");
    checker.UpdateCheck(UpdateChecker::Caller::Menu);
    EXPECT_EQ(server.requestsTo("/Pell/tolvver.txt").size(), 1u);
}

TEST_F(UpdateCheckTest, EndingTheProgramAbandonsTheWaitQuietly)
{
    server.hang("/Pell/tolvver.txt");
    // Real events are processed while the checker waits, which lets the timer below run during the
    // hung request.
    clock.processRealEvents = true;
    int rounds = 0;
    // The program starts to end while the answer is awaited.
    QObject guard;
    // The timer is owned by guard and is deleted with it at the end of the test.
    QTimer* timer = new QTimer(&guard);
    QObject::connect(timer, &QTimer::timeout, [&] {
        // Ending is set on the third tick that finds a request held, so it is set mid-wait and not
        // before the request goes out.
        if (server.hanging() > 0 && ++rounds == 3) {
            state.Ending = true;
        }
    });
    timer->start(5);
    checker.UpdateCheck(UpdateChecker::Caller::StartUp);
    EXPECT_TRUE(state.Ending);
    // Once Ending is set, the check returns from the wait without an error box.
    EXPECT_TRUE(dialogs.boxes.empty()) << "no error box on the way out";
}

} // namespace
