#include "settings/PasswordScrambling.h"
#include "settings/SettingsDialog.h"
#include "support/AppFixture.h"
#include "support/CheckFixture.h"
#include "support/MailServers.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Saving with "完了" restarts the count: the next pass comes a full new interval later, however
// far the count had got before the dialog opened.
TEST(SettingsDialogChecks, SavingRestartsTheCountWithTheNewInterval)
{
    CheckFixture f;
    MainWindow& form = f.start({CheckFixture::item(QStringLiteral("商品"), QStringLiteral("B000000001"),
        QStringLiteral("Check"), 0)});
    ASSERT_EQ(form.state().IntervalSec, 120);
    for (int tick = 0; tick < 3; ++tick) {
        form.Timer1_Timer();
    }
    ASSERT_EQ(form.state().ElapsedSec, 3);

    form.openSettingsDialog();
    SettingsDialog* dialog = form.settingsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(form.timer1()->isActive());
    dialog->findChild<QLineEdit*>(QStringLiteral("txtInterval"))->setText(QStringLiteral("5"));
    dialog->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    EXPECT_EQ(form.state().IntervalSec, 5);
    EXPECT_TRUE(form.timer1()->isActive());

    for (int tick = 1; tick <= 4; ++tick) {
        form.Timer1_Timer();
        EXPECT_TRUE(f.queried().isEmpty()) << "tick " << tick;
    }
    form.Timer1_Timer();
    EXPECT_EQ(f.queried(), QStringList{QStringLiteral("B000000001")});
    EXPECT_TRUE(f.dialogs.boxes.empty());
}

// The test mail lets events run while the servers are talked to, and the dialog can be closed
// then. It must leave the screen at once and release its pause, and go only once the test mail
// is over; under ASan a handler going on with a deleted dialog ends the run. Asked for again
// before that, the same dialog stays.
TEST(SettingsDialogClosing, ClosedWhileTheTestMailIsHeldByTheServer)
{
    const struct
    {
        const char* name;
        bool pop;
        bool reopen;
    } cases[] = {
        {"held SMTP exchange", false, false},
        {"held POP log-in", true, false},
        {"held SMTP exchange, asked for again", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool pop = c.pop;
        const bool reopen = c.reopen;
        AppFixture app;
        app.start();
        HeldServer held;
        ASSERT_TRUE(held.listening());
        app.settings.sSet_ini(Keys::MailAddress, QStringLiteral("to@example.test"));
        app.settings.sSet_ini(Keys::MailFrom, QStringLiteral("from@example.test"));
        if (pop) {
            app.settings.sSet_ini(Keys::MailPop, QStringLiteral("1"));
            app.settings.sSet_ini(Keys::MailPopServer, QStringLiteral("127.0.0.1:") + QString::number(held.port()));
            app.settings.sSet_ini(Keys::MailPopId, QStringLiteral("user"));
            app.settings.sSet_ini(Keys::MailPopPass, EncryptText(QStringLiteral("pw")));
            app.settings.sSet_ini(Keys::SmtpWait, QStringLiteral("0"));
            // Refused at once, after the POP log-in.
            app.settings.sSet_ini(Keys::MailServer, QStringLiteral("127.0.0.1:1"));
        } else {
            app.settings.sSet_ini(Keys::MailServer, QStringLiteral("127.0.0.1:") + QString::number(held.port()));
        }
        app.clock.processRealEvents = true;
        app.form->openSettingsDialog();
        QPointer<SettingsDialog> dialog = app.form->settingsDialog();
        ASSERT_FALSE(dialog.isNull());
        ASSERT_FALSE(app.form->timer1()->isActive());

        bool closed = false;
        bool visibleAfterClose = true;
        bool checksAfterClose = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (closed || !held.connected()) {
                return;
            }
            closed = true;
            dialog->close();
            visibleAfterClose = dialog && dialog->isVisible();
            checksAfterClose = app.form->timer1()->isActive();
            if (reopen) {
                app.form->openSettingsDialog();
            }
            held.drop();
        });
        watcher.start(5);
        dialog->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        watcher.stop();

        ASSERT_TRUE(closed) << "the server held the exchange and the dialog was closed meanwhile";
        EXPECT_FALSE(visibleAfterClose) << "out of sight at once";
        EXPECT_TRUE(checksAfterClose) << "its pause released at once";
        // The test mail's answer is still shown: the held connection was dropped.
        ASSERT_EQ(app.dialogs.boxes.size(), 1u);
        EXPECT_FALSE(app.dialogs.boxes[0].text.isEmpty());
        EXPECT_NE(app.dialogs.boxes[0].text, QStringLiteral("とどいた"));

        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (reopen) {
            ASSERT_FALSE(dialog.isNull()) << "asked for again, it stays";
            EXPECT_EQ(app.form->settingsDialog(), dialog.data());
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_FALSE(app.form->timer1()->isActive()) << "and holds its pause again";
            dialog->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_TRUE(dialog.isNull()) << "gone once the test mail was over";
        EXPECT_EQ(app.form->settingsDialog(), nullptr);
        EXPECT_TRUE(app.form->timer1()->isActive());
    }
}

TEST(SettingsDialogClosing, ClosedWhileItsControlsAreFilled)
{
    AppFixture app;
    app.start();
    app.settings.sSet_ini(Keys::MailAddress, QStringLiteral("to@example.test"));
    app.clock.processRealEvents = true;
    // The first settings read of the filling lets this run.
    bool closed = false;
    QTimer::singleShot(0, [&] {
        if (SettingsDialog* d = app.form->settingsDialog()) {
            closed = true;
            d->close();
        }
    });
    app.form->openSettingsDialog();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(app.form->settingsDialog() && app.form->settingsDialog()->isVisible());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app.form->settingsDialog(), nullptr) << "the closed dialog never shows";
    EXPECT_TRUE(app.form->timer1()->isActive());
    EXPECT_TRUE(app.dialogs.boxes.empty());

    // Asked for again: a whole new dialog, filled and holding the pause.
    app.form->openSettingsDialog();
    SettingsDialog* again = app.form->settingsDialog();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->findChild<QLineEdit*>(QStringLiteral("Text4"))->text(), QStringLiteral("to@example.test"));
    EXPECT_FALSE(app.form->timer1()->isActive());
    again->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(app.form->timer1()->isActive());
}

} // namespace
