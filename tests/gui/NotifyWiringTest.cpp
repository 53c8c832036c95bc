/*
 * Checks that a sound started through the sound port, shown as the fake MCI commands recorded in
 * app.mci, is polled by timer2 every second while the fake reports playing, and that timer2 stops
 * and the device is closed once it reports stopped.
 */
#include "support/AppFixture.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(NotifyWiring, Timer2WatchesThePlaybackTheSoundPortStarted)
{
    AppFixture app;
    MainWindow& form = app.start();
    ASSERT_NE(form.ports().mail, nullptr);
    ASSERT_NE(form.ports().sound, nullptr);

    const QString path = app.dir.filePath(QStringLiteral("ding.wav"));
    const QString device = QLatin1Char('"') + path + QLatin1Char('"');
    // The fake answers a status query for this path with the mode set here.
    app.mci.modes[path] = QStringLiteral("playing");
    form.ports().sound->PlaySound(path);
    EXPECT_EQ(app.mci.commands(), QStringList({QStringLiteral("open ") + device, QStringLiteral("play ") + device}));
    ASSERT_TRUE(form.timer2()->isActive());
    EXPECT_EQ(form.timer2()->interval(), 1000);

    // The third call is timer2's first status poll, expected within three seconds of the
    // one-second interval.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.mci.calls.size() >= 3; }, 3000));
    EXPECT_EQ(app.mci.commands().value(2), QStringLiteral("status ") + device + QStringLiteral(" mode"));
    EXPECT_TRUE(form.timer2()->isActive()) << "still playing";

    app.mci.modes[path] = QStringLiteral("stopped");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.timer2()->isActive(); }, 3000));
    EXPECT_EQ(app.mci.commands().back(), QStringLiteral("close ") + device);
}

} // namespace
