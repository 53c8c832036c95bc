/*
 * Checks TrayForm against RecordingNotifyShell, which records every notify call sent to it and can
 * deliver notification codes back. The fixture's version number decides the record layout, its
 * size and whether balloons exist. Construction sends an add, followed by a set-version when
 * balloons exist; later setters send modifies, and destroying the tray sends a delete. Tooltip,
 * balloon and menu state is read back through TrayForm's getters.
 */
#include "core/ErrorReport.h"
#include "tray/TrayForm.h"
#include "support/TestDoubles.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Members are built in declaration order, so shell and report exist before the tray that is given
// them. The tray is a unique_ptr so a test can destroy it early and see the delete.
struct TrayFixture
{
    RecordingNotifyShell shell;
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    std::unique_ptr<TrayForm> tray;

    // Gives major 6 and minor 1, the same as the "NT 6.1" row below, whose name reads the low byte
    // as major and the next byte as minor.
    explicit TrayFixture(std::uint32_t version = 6 | (1 << 8))
    {
        shell.version = version;
        tray = std::make_unique<TrayForm>(shell, report, nullptr);
    }
};

TEST(SysTray, VersionDecidesRecordAndBalloons)
{
    struct Row
    {
        const char* name;
        std::uint32_t version;
        bool unicode;
        bool balloon;
        std::uint32_t cbSize;
    };
    // Rows with bit 31 clear get the Unicode record. Among them only NT 4.0 lacks balloons, and
    // among bit-31 rows only 4.90 has them. The record is 152 or 936 bytes for Unicode and 88 or
    // 488 otherwise, the larger size where balloons exist.
    const Row rows[] = {
        {"NT 4.0", 0x00000004, true, false, 152},
        {"NT 5.0", 0x08930005, true, true, 936},
        {"NT 6.1", 0x1DB10106, true, true, 936},
        {"4.90 with bit 31", 0x80005A04, false, true, 488},
        {"4.10 with bit 31", 0x80000A04, false, false, 88},
        {"4.0 with bit 31", 0x80000004, false, false, 88},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TrayFixture f(r.version);
        EXPECT_EQ(f.tray->unicodeMode(), r.unicode);
        EXPECT_EQ(f.tray->balloonMode(), r.balloon);
        EXPECT_EQ(f.tray->recordSize(), r.cbSize);

        // In every row the add comes first, and a balloon-capable tray sends the set-version call
        // straight after it.
        ASSERT_EQ(f.shell.calls.size(), r.balloon ? 2u : 1u);
        const auto& add = f.shell.calls[0];
        EXPECT_EQ(add.message, Notify::NIM_ADD);
        EXPECT_EQ(add.unicode, r.unicode);
        EXPECT_EQ(add.cbSize(), r.cbSize);
        EXPECT_EQ(add.flags(), Notify::NIF_MESSAGE | Notify::NIF_ICON | Notify::NIF_TIP);
        EXPECT_EQ(add.tip(), QStringLiteral("Tolvaren"));
        if (r.balloon) {
            EXPECT_EQ(f.shell.calls[1].message, Notify::NIM_SETVERSION);
            // The version sent is 3, held in uTimeoutOrVersion, the field a balloon later uses for
            // its timeout; whether the w or the a record holds it follows the Unicode mode.
            EXPECT_EQ(r.unicode ? f.shell.calls[1].w.uTimeoutOrVersion : f.shell.calls[1].a.uTimeoutOrVersion, 3u);
        }

        const size_t before = f.shell.calls.size();
        f.tray->ShowBalloonTip(QStringLiteral("在庫が出ました"), QStringLiteral("Tolvaren"), Notify::NIIF_INFO, 30000);
        // A tray without balloons drops ShowBalloonTip without sending any call.
        if (!r.balloon) {
            EXPECT_EQ(f.shell.calls.size(), before);
            continue;
        }
        ASSERT_EQ(f.shell.calls.size(), before + 1);
        const auto& balloon = f.shell.calls.back();
        EXPECT_EQ(balloon.message, Notify::NIM_MODIFY);
        EXPECT_EQ(balloon.flags(), Notify::NIF_INFO);
        EXPECT_EQ(balloon.info().trimmed(), QStringLiteral("在庫が出ました"));
        EXPECT_EQ(balloon.infoTitle().trimmed(), QStringLiteral("Tolvaren"));
        EXPECT_EQ(r.unicode ? balloon.w.uTimeoutOrVersion : balloon.a.uTimeoutOrVersion, 30000u);
        EXPECT_EQ(r.unicode ? balloon.w.dwInfoFlags : balloon.a.dwInfoFlags, Notify::NIIF_INFO);

        // Destroying the tray sends a delete as its last call.
        f.tray.reset();
        EXPECT_EQ(f.shell.calls.back().message, Notify::NIM_DELETE);
    }
}

TEST(SysTray, ToolTipsAreCutAndEmptyTextKeepsThePrevious)
{
    const QString longTip(200, QLatin1Char('t'));
    TrayFixture balloon;
    balloon.tray->setToolTip(longTip);
    // Tooltips are cut to 127 characters when balloons exist and to 63 on the NT 4.0 record; the
    // getter and the modify call both carry the cut text.
    EXPECT_EQ(balloon.tray->ToolTip(), longTip.left(127));
    EXPECT_EQ(balloon.shell.calls.back().flags(), Notify::NIF_TIP);
    EXPECT_EQ(balloon.shell.calls.back().tip(), longTip.left(127));

    TrayFixture nt4(0x00000004);
    nt4.tray->setToolTip(longTip);
    EXPECT_EQ(nt4.tray->ToolTip(), longTip.left(63));

    TrayFixture f;
    f.tray->setToolTip(QStringLiteral("ウォッチ中"));
    // An empty tooltip is ignored rather than clearing the old one.
    f.tray->setToolTip(QString());
    EXPECT_EQ(f.tray->ToolTip(), QStringLiteral("ウォッチ中"));

    f.tray->ShowBalloonTip(QStringLiteral("一"), QStringLiteral("題"), Notify::NIIF_INFO, 30000);
    // The empty title keeps "題" from the previous balloon, while the new text "二" replaces "一".
    f.tray->ShowBalloonTip(QStringLiteral("二"), QString(), Notify::NIIF_WARNING, 30000);
    EXPECT_EQ(f.shell.calls.back().info(), QStringLiteral("二"));
    EXPECT_EQ(f.shell.calls.back().infoTitle(), QStringLiteral("題"));

    // A shorter text after a longer one leaves nothing of the longer behind.
    f.tray->setToolTip(QStringLiteral("abcdef"));
    f.tray->setToolTip(QStringLiteral("xy"));
    EXPECT_EQ(f.tray->ToolTip(), QStringLiteral("xy"));
}

// stringToArray writes UTF-16 units into bytes and keeps room for a two-byte terminator. Eight
// bytes hold three units plus the zero pair, so "abcdef" becomes "abc" with bytes 6 and 7 zero. A
// shorter text zeroes the rest, wiping the 0xAA fill.
TEST(SysTray, StringToArrayAlwaysTerminates)
{
    std::uint8_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0xAA);
    stringToArray(QStringLiteral("abcdef"), buffer, 8);
    EXPECT_EQ(Notify::fieldText(buffer, 8), QStringLiteral("abc"));
    EXPECT_EQ(buffer[6], 0);
    EXPECT_EQ(buffer[7], 0);

    stringToArray(QStringLiteral("ab"), buffer, 8);
    const std::uint8_t expected[8] = {'a', 0, 'b', 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(buffer), std::end(buffer), std::begin(expected)));
}

// setIconHandle sends a modify only when the handle differs from the current one.
TEST(SysTray, UnchangedIconHandleSendsNothing)
{
    TrayFixture f;
    const Notify::IconHandle current = f.tray->IconHandle();
    const size_t before = f.shell.calls.size();
    f.tray->setIconHandle(current);
    EXPECT_EQ(f.shell.calls.size(), before);

    const Notify::IconHandle other = f.shell.iconHandle(QIcon(QPixmap(32, 32)));
    ASSERT_NE(other, current);
    f.tray->setIconHandle(other);
    ASSERT_EQ(f.shell.calls.size(), before + 1);
    EXPECT_EQ(f.shell.calls.back().flags(), Notify::NIF_ICON);
    EXPECT_EQ(f.shell.calls.back().w.hIcon, other);
    EXPECT_EQ(f.tray->IconHandle(), other);
}

TEST(SysTray, MenuItemsAddRemoveAndDefault)
{
    TrayFixture f;
    const char* captions[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) {
        // AddMenuItem returns the new item's index, 0 to 4 here, and the third argument makes item
        // 2 the default.
        EXPECT_EQ(f.tray->AddMenuItem(QLatin1String(captions[i]), QStringLiteral("k") + QLatin1String(captions[i]),
                      i == 2),
            i);
    }
    EXPECT_EQ(f.tray->DefaultMenuIndex(), 2);

    // Later items shift up, each keeping its caption and key, and the popup loses the matching
    // action.
    f.tray->RemoveMenuItem(1);
    ASSERT_EQ(f.tray->menuItemCount(), 4);
    const QStringList left{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.tray->menuCaption(i), left[i]);
        EXPECT_EQ(f.tray->menuKey(i), QStringLiteral("k") + left[i]);
    }
    EXPECT_EQ(f.tray->popupMenu()->actions().size(), 4);

    f.tray->RemoveMenuItem(0); // item 0 stays, without a caption
    EXPECT_EQ(f.tray->menuItemCount(), 4);
    EXPECT_EQ(f.tray->menuCaption(0), QString());
    EXPECT_EQ(f.tray->menuKey(0), QStringLiteral("ka"));

    f.tray->RemoveMenuItem(9); // invalid: nothing
    EXPECT_EQ(f.tray->menuItemCount(), 4);

    f.tray->setDefaultMenuIndex(3);
    EXPECT_EQ(f.tray->DefaultMenuIndex(), 3);
    // A default index outside the items, 7 or -1 alike, falls back to 0.
    f.tray->setDefaultMenuIndex(7);
    EXPECT_EQ(f.tray->DefaultMenuIndex(), 0);
    f.tray->setDefaultMenuIndex(-1);
    EXPECT_EQ(f.tray->DefaultMenuIndex(), 0);

    f.tray->EnableMenuItem(2, false);
    EXPECT_FALSE(f.tray->popupMenu()->actions().at(2)->isEnabled());
    f.tray->EnableMenuItem(8, false); // invalid: nothing
    // Invalid indexes fail quietly, and no error dialog is raised.
    EXPECT_TRUE(f.dialogs.boxes.empty());

    // Action 3 is "e" after "b" was removed, so MenuClick carries index 3 and key "ke".
    QSignalSpy clicks(f.tray.get(), &TrayForm::MenuClick);
    f.tray->popupMenu()->actions().at(3)->trigger();
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 3);
    EXPECT_EQ(clicks[0][1].toString(), QStringLiteral("ke"));

    // A "-" caption is a separator, drawn as a line without the dash; it moves like any item.
    f.tray->AddMenuItem(QStringLiteral("-"));
    f.tray->AddMenuItem(QStringLiteral("f"));
    // The separator is added at index 4; removing item 3 moves it to 3 and "f" to 4, and its
    // caption is still "-".
    EXPECT_TRUE(f.tray->popupMenu()->actions().at(4)->isSeparator());
    EXPECT_TRUE(f.tray->popupMenu()->actions().at(4)->text().isEmpty());
    f.tray->RemoveMenuItem(3);
    EXPECT_EQ(f.tray->menuCaption(3), QStringLiteral("-"));
    EXPECT_TRUE(f.tray->popupMenu()->actions().at(3)->isSeparator());
    EXPECT_FALSE(f.tray->popupMenu()->actions().at(4)->isSeparator());
    EXPECT_EQ(f.tray->popupMenu()->actions().at(4)->text(), QStringLiteral("f"));
}

// Each code delivered through the shell raises at most the one signal named in the table, and
// codes mapped to nullptr raise none.
TEST(SysTray, NotificationCodesBecomeEvents)
{
    TrayFixture f;
    QStringList events;
    QObject::connect(f.tray.get(), &TrayForm::SysTrayMouseDown, [&](int b) { events << QStringLiteral("down%1").arg(b); });
    QObject::connect(f.tray.get(), &TrayForm::SysTrayMouseUp, [&](int b) { events << QStringLiteral("up%1").arg(b); });
    QObject::connect(f.tray.get(), &TrayForm::SysTrayMouseMove, [&] { events << QStringLiteral("move"); });
    QObject::connect(f.tray.get(), &TrayForm::SysTrayDoubleClick, [&](int b) { events << QStringLiteral("dbl%1").arg(b); });
    QObject::connect(f.tray.get(), &TrayForm::BalloonShow, [&] { events << QStringLiteral("bshow"); });
    QObject::connect(f.tray.get(), &TrayForm::BalloonHide, [&] { events << QStringLiteral("bhide"); });
    QObject::connect(f.tray.get(), &TrayForm::BalloonTimeOut, [&] { events << QStringLiteral("btimeout"); });
    QObject::connect(f.tray.get(), &TrayForm::BalloonClicked, [&] { events << QStringLiteral("bclick"); });

    const struct
    {
        std::uint32_t code;
        const char* event; // nullptr: nothing
    } table[] = {
        {513, nullptr}, {514, "down1"}, {516, "down2"}, {517, "up2"}, {512, "move"}, {515, "dbl1"}, {518, "dbl2"},
        {1026, "bshow"}, {1027, "bhide"}, {1028, "btimeout"}, {1029, "bclick"}, {519, nullptr}, {520, nullptr},
        {1024, nullptr},
    };
    for (const auto& row : table) {
        events.clear();
        // events is cleared before each delivery, so each row sees only what its own code raised.
        f.shell.deliver(row.code);
        if (row.event == nullptr) {
            EXPECT_TRUE(events.isEmpty()) << row.code;
        } else {
            EXPECT_EQ(events, QStringList{QLatin1String(row.event)}) << row.code;
        }
    }
}

} // namespace
