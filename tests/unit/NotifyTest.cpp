/*
 * Tests how NotificationDispatch::Notify builds and sends a notification mail. Nothing goes out
 * unless the mail setting is "1". The layout settings choose between plain text and HTML, and
 * between a desktop and a mobile form. Mobile links take their host from the store setting. A
 * recording double behind the mail port catches the mails, and tests may set that port to null. A
 * failing conversion is shown once through ErrorReport under the Notify title instead of reaching
 * the caller.
 */
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "notify/NotificationDispatch.h"
#include "support/SubsystemDoubles.h"
#include "support/TestDoubles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct NotifyFixture
{
    QTemporaryDir dir;
    FakeClock clock;
    Settings settings{dir.path(), QStringLiteral("tolvaren"), clock};
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    RecordingMail mail;
    // Only the mail port is given; one test later sets ports.mail to null and back.
    SubsystemPorts ports{nullptr, &mail, nullptr, nullptr};
    NotificationDispatch dispatch{settings, report, nullptr, ports};

    // Mail is switched on for every test, and each test changes it from there.
    NotifyFixture() { settings.sSet_ini(Keys::ConfigMail, QStringLiteral("1")); }
};

// The address ends in "/", so the tag that the desktop layout appends lands in its own path
// segment.
const QString Address = QStringLiteral("https://www.amazon.co.jp/exec/obidos/ASIN/B000000001/");

TEST(Notify, MailBodiesInEveryLayout)
{
    struct Case
    {
        const char* mobile;
        const char* text;
        QString address;
        QString name;
        QString body;
    };
    // The name holds every character that HTML escapes. Only the HTML layouts turn these
    // characters into entities; the text layouts keep them as they are.
    const QString tagged = QStringLiteral("新譜 <初回限定盤> & \"特典\" 'A'");
    // Each row gives the MOBILE and TEXT settings, the stored address, the name and the expected
    // body. A TEXT of "1" gives plain text, and the other shown values give HTML. A MOBILE of "1"
    // replaces the single product link with two links built from the ASIN, one that adds to the
    // cart and one that shows details. The values "0" and "2" keep the single link.
    const std::vector<Case> cases{
        {"0", "1", Address, tagged,
            QStringLiteral("新譜 <初回限定盤> & \"特典\" 'A'\r\n"
                           "https://www.amazon.co.jp/exec/obidos/ASIN/B000000001/quorvane-22/ref=nosim")},
        {"0", "0", Address, tagged,
            QStringLiteral("<html><body>新譜 &lt;初回限定盤&gt; &amp; &quot;特典&quot; &#39;A&#39;\r\n"
                           "<br><A href='https://www.amazon.co.jp/exec/obidos/ASIN/B000000001/quorvane-22/ref=nosim'>"
                           "商品ページへ</a></body></html>")},
        // An address without its closing "/" is used as stored: the tag sticks to the ASIN.
        {"0", "0", QStringLiteral("https://www.amazon.co.jp/exec/obidos/ASIN/B000000001"), QStringLiteral("本"),
            QStringLiteral("<html><body>本\r\n<br><A href='https://www.amazon.co.jp/exec/obidos/ASIN/"
                           "B000000001quorvane-22/ref=nosim'>商品ページへ</a></body></html>")},
        {"2", "-1", QStringLiteral("https://www.amazon.co.jp/exec/obidos/ASIN/B000000001"), QStringLiteral("本"),
            QStringLiteral("<html><body>本\r\n<br><A href='https://www.amazon.co.jp/exec/obidos/ASIN/"
                           "B000000001quorvane-22/ref=nosim'>商品ページへ</a></body></html>")},
        {"1", "1", Address, tagged,
            QStringLiteral("新譜 <初回限定盤> & \"特典\" 'A'\r\n"
                           "https://www.amazon.co.jp/gp/aw/rd.html?uid=ZHRSZGOBEFTF&at=quorvane-22&a=B000000001"
                           "&o=Add&dl=1&url=%2Fgp%2Faw%2Fc.html\r\n"
                           "カートに追加\r\n"
                           "https://www.amazon.co.jp/gp/aw/rd.html?uid=ZHRSZGOBEFTF&at=quorvane-22&a=B000000001"
                           "&dl=1&url=%2Fgp%2Faw%2Fd.html\r\n"
                           "商品詳細")},
        {"1", "0", Address, tagged,
            QStringLiteral("<html><body>新譜 &lt;初回限定盤&gt; &amp; &quot;特典&quot; &#39;A&#39;\r\n"
                           "<BR><A href='https://www.amazon.co.jp/gp/aw/rd.html?uid=ZHRSZGOBEFTF&at=quorvane-22"
                           "&a=B000000001&o=Add&dl=1&url=%2Fgp%2Faw%2Fc.html'>\r\n"
                           "<BR>カートに追加<BR></a>\r\n"
                           "<A href='https://www.amazon.co.jp/gp/aw/rd.html?uid=ZHRSZGOBEFTF&at=quorvane-22"
                           "&a=B000000001&dl=1&url=%2Fgp%2Faw%2Fd.html'>\r\n"
                           "<BR>商品詳細<BR></a></body></html>")},
    };
    NotifyFixture f;
    // One fixture serves every row, and takeLast pops each body so the next row is checked on its
    // own.
    for (const Case& c : cases) {
        f.settings.sSet_ini(Keys::MailMobile, QString::fromLatin1(c.mobile));
        f.settings.sSet_ini(Keys::MailText, QString::fromLatin1(c.text));
        // The ASIN argument feeds only the mobile links; the desktop link is built from the
        // address.
        f.dispatch.Notify(c.address, QStringLiteral("B000000001"), c.name);
        ASSERT_FALSE(f.mail.bodies.isEmpty());
        EXPECT_EQ(f.mail.bodies.takeLast(), c.body) << "MOBILE=" << c.mobile << " TEXT=" << c.text;
    }
    EXPECT_TRUE(f.dialogs.boxes.empty());
}

TEST(Notify, MobileLinksFollowTheStoreSetting)
{
    NotifyFixture f;
    // This replaces the scheme and host at the start of the mobile links, and the rest of each
    // link stays as in the default.
    f.settings.sSet_ini(Keys::HostStore, QStringLiteral("http://127.0.0.1:8080"));
    f.settings.sSet_ini(Keys::MailMobile, QStringLiteral("1"));
    f.settings.sSet_ini(Keys::MailText, QStringLiteral("1"));
    f.dispatch.Notify(Address, QStringLiteral("B0000000X1"), QStringLiteral("本"));
    ASSERT_EQ(f.mail.bodies.size(), 1);
    EXPECT_TRUE(f.mail.bodies[0].contains(
        QStringLiteral("\r\nhttp://127.0.0.1:8080/gp/aw/rd.html?uid=ZHRSZGOBEFTF&at=quorvane-22&a=B0000000X1&o=Add")));
}

TEST(Notify, MailOnlyWhenSwitchedOnAndErrorsAreReportedAsNotify)
{
    NotifyFixture f;
    // Every value but "1" counts as off, including "2" and "-1".
    for (const char* off : {"0", "2", "-1"}) {
        f.settings.sSet_ini(Keys::ConfigMail, QString::fromLatin1(off));
        f.dispatch.Notify(Address, QStringLiteral("B000000001"), QStringLiteral("本"));
    }
    EXPECT_TRUE(f.mail.bodies.isEmpty());

    // Mail on, but no mail sending in the build: nothing is sent and nothing fails.
    f.settings.sSet_ini(Keys::ConfigMail, QStringLiteral("1"));
    f.ports.mail = nullptr;
    f.dispatch.Notify(Address, QStringLiteral("B000000001"), QStringLiteral("本"));
    EXPECT_TRUE(f.dialogs.boxes.empty());

    // A layout setting that is no number fails the conversion; the caller is not disturbed.
    f.ports.mail = &f.mail;
    // Reading this layout setting as a number fails before any body is built, so no mail goes out.
    f.settings.sSet_ini(Keys::MailMobile, QStringLiteral("x"));
    f.dispatch.Notify(Address, QStringLiteral("B000000001"), QStringLiteral("本"));
    // The list is still empty: neither the off settings, the null port nor the failed conversion
    // sent anything.
    EXPECT_TRUE(f.mail.bodies.isEmpty());
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    // The report names the routine Notify with Line:0, and its text starts with the error number
    // the test checks.
    EXPECT_EQ(f.dialogs.boxes[0].title, QStringLiteral("[Notify] Line:0"));
    EXPECT_TRUE(f.dialogs.boxes[0].text.startsWith(QStringLiteral("ErrorNo:13 ")));
}

} // namespace
