/*
 * Drives the window's check timer handler, Timer1_Timer, by hand through CheckFixture and reads
 * back the window title, the count in AppState and the queries the fixture recorded. A tick either
 * raises the count shown in the title or, once the count reaches IntervalSec (at once when that is
 * 0 or below), runs a pass over the watch list and resets the count to 0. When every row is final
 * the tick leaves the title idle and keeps the count. Further cases check that ticks delivered
 * inside a pass change nothing, that an exception in a pass leaves the flags cleared and the timer
 * running, and that a real QTimer timeout counts as one tick.
 */
#include "core/AppVersion.h"
#include "support/CheckFixture.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Every row gets the same name, so only ASIN, mode and icon vary between cases.
WatchItem item(const char* asin, const char* mode, int icon)
{
    return CheckFixture::item(QStringLiteral("商品"), QString::fromLatin1(asin), QString::fromLatin1(mode), icon);
}

// Title shown with no count pending; counts and pass titles are appended to this prefix.
const QString Idle = QStringLiteral("Tolvaren -") + appVersionText();

// After each tick: "" idle, a number the count in the title, "P" a pass ran in the tick.
TEST(CheckScheduler, TicksCountInTheTitleAndStartPasses)
{
    struct Case
    {
        const char* what;
        int interval;
        std::vector<WatchItem> rows;
        int ticksInsideEachPass; // ticks the timer delivers while a pass waits for the service
        // One expected outcome per tick, so the length of this list sets how many ticks the case
        // runs.
        std::vector<const char*> afterEachTick;
    };
    const std::vector<Case> cases{
        {"every fifth tick", 5, {item("B000000001", "Buy", 1)}, 0,
            {"1", "2", "3", "4", "P", "1", "2", "3", "4", "P", "1"}},
        {"a pass longer than the interval", 2, {item("B000000001", "Check", 0)}, 3, {"1", "P", "1", "P", "1"}},
        {"empty list", 1, {}, 0, {"", "", ""}},
        {"interval 0", 0, {item("B000000001", "Check", 0)}, 0, {"P", "P", "P"}},
        {"interval below 0", -3, {item("B000000001", "Check", 0)}, 0, {"P", "P"}},
    };
    for (const Case& c : cases) {
        CheckFixture f;
        SCOPED_TRACE(c.what);
        f.redirect(true);
        MainWindow& form = f.start(c.rows);
        // IntervalSec is a 16-bit field, hence the cast; the 0 and -3 cases show that any interval
        // below 1 runs a pass on every tick.
        form.state().IntervalSec = static_cast<std::int16_t>(c.interval);
        QStringList titlesInside;
        std::vector<int> countsInside;
        // The callback runs while the fixture holds the query for B000000001, that is, in the
        // middle of a pass, so these extra ticks test re-entry into the handler.
        f.during(QStringLiteral("B000000001"), [&] {
            for (int t = 0; t < c.ticksInsideEachPass; ++t) {
                form.Timer1_Timer();
                titlesInside << f.title();
                countsInside.push_back(form.state().ElapsedSec);
            }
        });
        int passes = 0;
        for (size_t t = 0; t < c.afterEachTick.size(); ++t) {
            // The query count before the tick, so the queries a tick adds are counted by
            // difference.
            const auto asked = f.queried().size();
            form.Timer1_Timer();
            const QString expected = QString::fromLatin1(c.afterEachTick[t]);
            if (expected == QLatin1String("P")) {
                ++passes;
                // A pass asks about each row once, so the count grows by the number of rows.
                EXPECT_EQ(f.queried().size(), asked + static_cast<qsizetype>(c.rows.size())) << "tick " << t + 1;
                EXPECT_EQ(f.title(), Idle + QStringLiteral("チェック中 - 1番目")) << "tick " << t + 1;
                EXPECT_EQ(form.state().ElapsedSec, 0);
            } else {
                EXPECT_EQ(f.queried().size(), asked) << "tick " << t + 1;
                EXPECT_EQ(f.title(), expected.isEmpty() ? Idle : Idle + QStringLiteral(" - ") + expected)
                    << "tick " << t + 1;
            }
            // The busy flag is clear after every tick, including ticks that ran a pass.
            EXPECT_FALSE(form.state().TimerBusy);
        }
        // Ticks inside a pass change nothing: neither the pass's title nor the count.
        EXPECT_EQ(titlesInside, QStringList(passes * c.ticksInsideEachPass, Idle + QStringLiteral("チェック中 - 1番目")));
        // While a pass runs, the count stays at the interval and is reset to 0 only when the pass
        // ends; in the second case each of the 3 inside ticks of each of the 2 passes records 2.
        EXPECT_EQ(countsInside, std::vector<int>(static_cast<size_t>(passes * c.ticksInsideEachPass), c.interval));
    }
}

TEST(CheckScheduler, IdleWhenEveryRowIsFinal)
{
    struct Case
    {
        const char* mode;
        int icon;
        bool final;
    };
    const std::vector<Case> cases{{"Check", 1, true}, {"Check", 2, true}, {"Check", 0, false}, {"check", 1, false},
        {"CHECK", 2, true}, {"Buy", 1, false}, {"Buy", 2, true}, {"Cart", 2, true}, {"1-Click", 1, false},
        {"1-click", 2, true}};
    for (const Case& c : cases) {
        CheckFixture f;
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.icon));
        // The first row is final by itself, so the second row alone decides; the table shows icon
        // 2 as final for each mode listed, and icon 1 as final only for the mode spelled exactly
        // "Check".
        MainWindow& form = f.start({item("B000000001", "Check", 1), item("B000000002", c.mode, c.icon)});
        // With an interval of 100 one tick can never start a pass, so the title is either idle or
        // " - 1".
        form.state().IntervalSec = 100;
        form.Timer1_Timer();
        EXPECT_EQ(f.title(), c.final ? Idle : Idle + QStringLiteral(" - 1"));
    }

    // Idle keeps the count; it goes on from there once a row is no longer final.
    CheckFixture f;
    MainWindow& form = f.start({item("B000000001", "Check", 0)});
    form.state().IntervalSec = 100;
    // Two ticks bring the count to 2; the idle tick after the row turns final keeps that 2, so the
    // tick after it shows 3.
    form.Timer1_Timer();
    form.Timer1_Timer();
    form.watchList().setItem(0, item("B000000001", "Check", 1));
    form.Timer1_Timer();
    EXPECT_EQ(f.title(), Idle);
    form.watchList().setItem(0, item("B000000001", "Check", 0));
    form.Timer1_Timer();
    EXPECT_EQ(f.title(), Idle + QStringLiteral(" - 3"));
}

TEST(CheckScheduler, AFailureInsideAPassDoesNotStopChecking)
{
    CheckFixture f;
    // With Auto on, the Buy row at icon 1 and an in-stock answer reach the purchase port.
    f.set(Keys::ConfigAuto, QStringLiteral("1"));
    MainWindow& form = f.start({item("B000000001", "Buy", 1)});
    f.answer(QStringLiteral("B000000001"), QStringLiteral("instock.xml"));
    form.state().IntervalSec = 1;
    // The purchase throws an exception that the pass itself does not catch.
    f.purchase.during = [] { throw std::runtime_error("failure the pass does not handle"); };
    form.Timer1_Timer();
    EXPECT_FALSE(form.state().TimerBusy);
    EXPECT_FALSE(form.state().CheckRunning);
    // The count is reset even though the pass ended in an exception.
    EXPECT_EQ(form.state().ElapsedSec, 0);
    EXPECT_TRUE(form.timer1()->isActive());

    f.purchase.during = nullptr;
    form.Timer1_Timer();
    // With an interval of 1 the next tick runs a pass again; the second purchase call succeeds, so
    // the row reaches icon 2.
    EXPECT_EQ(f.purchase.calls.size(), 2u);
    EXPECT_EQ(f.icons(), std::vector<int>{2});
}

TEST(CheckScheduler, EachTimeoutOfTheCheckTimerIsOneTick)
{
    CheckFixture f;
    MainWindow& form = f.start({item("B000000001", "Check", 0)});
    form.state().IntervalSec = 3;
    // What the window shows after each timeout (the window's own handler runs first).
    QStringList afterEachTimeout;
    std::vector<qsizetype> queriesAfterEachTimeout;
    // This handler is connected after the window's own, so it records the title each tick leaves;
    // it stops the timer after the fourth timeout.
    QObject::connect(form.timer1(), &QTimer::timeout, [&] {
        afterEachTimeout << f.title();
        queriesAfterEachTimeout.push_back(f.queried().size());
        if (afterEachTimeout.size() == 4) {
            form.timer1()->stop();
        }
    });
    // A 1 ms period keeps the test short; each timeout is still counted as one tick whatever its
    // length.
    form.timer1()->start(1);
    EXPECT_TRUE(processEventsUntil([&] { return !form.timer1()->isActive(); }));
    EXPECT_EQ(afterEachTimeout, QStringList({Idle + QStringLiteral(" - 1"), Idle + QStringLiteral(" - 2"),
                                    Idle + QStringLiteral("チェック中 - 1番目"), Idle + QStringLiteral(" - 1")}));
    // With interval 3, ticks 1 and 2 count, tick 3 reaches 3 and runs the pass with its one query,
    // and tick 4 starts counting again at 1.
    EXPECT_EQ(queriesAfterEachTimeout, (std::vector<qsizetype>{0, 0, 1, 1})) << "the third tick ran the pass";
}

} // namespace
