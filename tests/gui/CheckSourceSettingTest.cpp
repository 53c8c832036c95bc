/*
 * Tests the settings dialog's source choice (LITE or PAGE) and its page-gap field. The
 * SourceDialog fixture writes a settings file, starts the program and opens the dialog. Its
 * helpers then find the dialog's widgets by object name. The tests check what the dialog loads and
 * shows, what pressing the save button writes back to the file, and how a bad gap is refused while
 * the file stays untouched.
 */
#include "mainwindow/MainWindow.h"
#include "platform/Codepage.h"
#include "settings/SettingsDialog.h"
#include "support/AppFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The program started on a settings file with these lines, its settings dialog open.
struct SourceDialog : AppFixture
{
    QString iniPath() const { return folder + QStringLiteral("/tolvaren.ini"); }
    QByteArray iniBytes() const { return readFile(iniPath()); }

    SettingsDialog& open(const QString& iniText)
    {
        // The file is written in CP932 with a leading RUN section holding ONCE=OK, the line a
        // first start writes (see the full reset test in the list tests), so start-up runs as a
        // later start.
        writeFile(iniPath(), QByteArray("[RUN]\r\nONCE=OK\r\n") + Cp932::encode(iniText));
        start();
        // Boxes shown during start-up are dropped, so each test counts only the messages raised
        // from the dialog.
        dialogs.boxes.clear(); // what start-up told
        form->openSettingsDialog();
        return *form->settingsDialog();
    }

    template <typename T = QWidget>
    T* w(const char* name) const
    {
        T* found = form->settingsDialog()->findChild<T*>(QLatin1String(name));
        // A missing widget fails the test with its name but still returns null to the caller.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QComboBox* source() const { return w<QComboBox>("cboSource"); }
    QLineEdit* gap() const { return w<QLineEdit>("txtPageGap"); }
    void save() const { w<QPushButton>("Command1")->click(); }
};

TEST(CheckSourceSetting, LoadsTheStoredSourceAndGapAndExplainsThem)
{
    const struct
    {
        const char* stored;
        const char* shown;
        const char* gapShown;
    } cases[] = {
        {"", "LITE", "5"},
        {"[Config]\r\nSOURCE=PAGE\r\nPAGEGAP=30\r\n", "PAGE", "30"},
        {"[Config]\r\nSOURCE=page\r\n", "PAGE", "5"},
        {"[Config]\r\nSOURCE=WEB\r\n", "LITE", "5"}, // what the check pass uses for it
    };
    // Each case builds its own fixture, so no settings file or dialog carries over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SourceDialog app;
        app.open(QString::fromLatin1(c.stored));
        // The lowercase "page" case still shows PAGE, so the stored value is matched without
        // regard to case; with nothing stored, LITE and a gap of 5 are shown.
        EXPECT_EQ(app.source()->currentData().toString(), QLatin1String(c.shown));
        EXPECT_EQ(app.gap()->text(), QLatin1String(c.gapShown));
    }
    SourceDialog app;
    app.open({});
    EXPECT_EQ(app.source()->count(), 2);
    EXPECT_EQ(app.source()->itemText(1), QStringLiteral("PAGE（商品ページを読む）"));
    EXPECT_TRUE(app.w<QLabel>("Label21")->text().contains(QStringLiteral("今のAmazonで使えるのはPAGEです。")));
    // Pending events are run first so the dialog's layout has set the widths compared below.
    QCoreApplication::processEvents();
    for (const char* name : {"Label19", "cboSource", "Label20"}) {
        // A label or combo box narrower than its size hint would show truncated text.
        EXPECT_LE(app.w(name)->sizeHint().width(), app.w(name)->width()) << name << " is cut off";
    }
}

TEST(CheckSourceSetting, SavesAChangedSourceAndGapAndLeavesUntouchedOnesOut)
{
    SourceDialog app;
    // The file holds only an unrelated key, so saving the dialog unchanged must add neither SOURCE
    // nor PAGEGAP.
    app.open(QStringLiteral("[Config]\r\nInterval=600\r\n"));
    app.save();
    QCoreApplication::processEvents();
    EXPECT_EQ(app.ini("Config", "SOURCE"), QStringLiteral("<none>")) << "the defaults are not written";
    EXPECT_EQ(app.ini("Config", "PAGEGAP"), QStringLiteral("<none>"));

    app.form->openSettingsDialog();
    app.source()->setCurrentIndex(1);
    app.gap()->setText(QStringLiteral("12"));
    app.save();
    QCoreApplication::processEvents();
    EXPECT_EQ(app.ini("Config", "SOURCE"), QStringLiteral("PAGE"));
    EXPECT_EQ(app.ini("Config", "PAGEGAP"), QStringLiteral("12"));
    EXPECT_TRUE(app.dialogs.boxes.empty());

    app.form->openSettingsDialog();
    EXPECT_EQ(app.source()->currentData().toString(), QStringLiteral("PAGE"));
    app.source()->setCurrentIndex(0);
    app.save();
    QCoreApplication::processEvents();
    // After PAGE was stored, choosing the first entry writes LITE explicitly instead of dropping
    // the key, and the gap of 12 saved earlier is kept.
    EXPECT_EQ(app.ini("Config", "SOURCE"), QStringLiteral("LITE")) << "back to the query once chosen";
    EXPECT_EQ(app.ini("Config", "PAGEGAP"), QStringLiteral("12"));
}

TEST(CheckSourceSetting, RefusesAGapThatIsNoWholeNumberOfSecondsFromZeroUp)
{
    // The rejected inputs are a negative number, text, a number above the accepted range and an
    // empty field.
    for (const char* typed : {"-1", "abc", "40000", ""}) {
        SCOPED_TRACE(typed);
        SourceDialog app;
        SettingsDialog& dialog = app.open(QStringLiteral("[Config]\r\nSOURCE=PAGE\r\n"));
        const QByteArray before = app.iniBytes();
        app.gap()->setText(QString::fromLatin1(typed));
        app.save();
        ASSERT_EQ(app.dialogs.boxes.size(), 1u);
        EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("ページ間の待ち時間は0以上の整数（秒）で入力してください"));
        EXPECT_EQ(dialog.focusWidget(), app.gap());
        // The file is compared byte for byte, so a refused save must not rewrite even the
        // unchanged keys.
        EXPECT_EQ(app.iniBytes(), before);
        EXPECT_EQ(app.form->settingsDialog(), &dialog) << "the dialog stays open";
    }
}

} // namespace
