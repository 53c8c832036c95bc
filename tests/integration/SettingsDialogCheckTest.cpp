#include "settings/SettingsDialog.h"
#include "support/CheckFixture.h"

#include <QLineEdit>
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

} // namespace
