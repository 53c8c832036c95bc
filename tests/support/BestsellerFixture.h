/*
 * Runs the real main window against the fake E-Commerce service and store on a loopback server,
 * opens its bestseller window, and drives it through the widgets' own signals. Helpers find
 * controls by object name, fail the test when one is missing, and read back lists, result columns,
 * the breadcrumb label, the detail pane and tray balloons. The clock counts as settled when there
 * is no window yet, the browser is idle, or the server is holding a request, so virtual time never
 * runs ahead of a real load.
 */
#pragma once

#include "bestseller/BestsellerWindow.h"
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "mainwindow/MainWindow.h"
#include "platform/HtmlPane.h"
#include "platform/LazyWebEngine.h"
#include "platform/Registry.h"
#include "platform/WebEngineModule.h"
#include "support/EcsAnswers.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The real main window against the E-Commerce service and the store on a loopback fixture
// server, with virtual time that waits for the real loads, and the bestseller window it opens.
class BestsellerFixture : public ::testing::Test
{
protected:
    BestsellerFixture()
    {
        QDir().mkpath(folder);
        // The service host is the server's host, and the store is the server's base address.
        settings.sSet_ini(Keys::HostEcs, server.host());
        settings.sSet_ini(Keys::HostStore, server.url(QString()));
        service.serveOn(server);
        clock.settled = [this] { return !form || !form->webBrowser().Busy() || server.hanging() > 0; };
        form = std::make_unique<MainWindow>(Form1Services{AppPaths::make(folder, folder + QStringLiteral("/tolvaren")),
            QString(), settings, dialogs, report, nullptr, shell, clock, registry, tray, browserWindows, [](int) {},
            nullptr, nullptr, &webEngine});
        form->Form_Load();
        form->show();
    }

    BestsellerWindow& open()
    {
        form->openBestseller();
        BestsellerWindow* tool = form->bestseller();
        // An expectation rather than an assertion, so the test carries on and the failure is
        // reported.
        EXPECT_NE(tool, nullptr);
        return *tool;
    }

    template <typename T>
    T* control(BestsellerWindow& tool, const char* name)
    {
        // Searches all descendants by object name, so these names must match the ones the window
        // gives its controls.
        T* found = tool.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The user's choices, through the controls' own signals.
    void chooseGenre(BestsellerWindow& tool, const QString& genre)
    {
        auto* combo = control<QComboBox>(tool, "Combo1");
        const int index = combo->findText(genre);
        ASSERT_GE(index, 0) << genre.toStdString();
        combo->setCurrentIndex(index);
        // setCurrentIndex does not emit `activated`, which Qt emits only for user actions, so it
        // is emitted here by hand.
        emit combo->activated(index);
    }
    void chooseSubCategory(BestsellerWindow& tool, int row)
    {
        auto* list = control<QListWidget>(tool, "List1");
        ASSERT_LT(row, list->count());
        list->setCurrentRow(row);
        // Emitted by hand for the same reason: setCurrentRow does not emit `itemClicked`.
        emit list->itemClicked(list->item(row));
    }
    void clickResult(BestsellerWindow& tool, int row)
    {
        auto* results = control<QTreeWidget>(tool, "ListView1");
        ASSERT_LT(row, results->topLevelItemCount());
        QTreeWidgetItem* item = results->topLevelItem(row);
        results->setCurrentItem(item);
        emit results->itemClicked(item, 0);
    }
    void search(BestsellerWindow& tool, const QString& text)
    {
        control<QLineEdit>(tool, "txtSearchBox")->setText(text);
        // Unlike the signals above, QPushButton::click() emits `clicked` by itself.
        control<QPushButton>(tool, "cmdSearch")->click();
    }

    QStringList subCategories(BestsellerWindow& tool)
    {
        QStringList out;
        auto* list = control<QListWidget>(tool, "List1");
        for (int i = 0; i < list->count(); ++i) {
            out << list->item(i)->text();
        }
        return out;
    }
    // One column of the result list, top to bottom.
    QStringList column(BestsellerWindow& tool, int index)
    {
        QStringList out;
        auto* results = control<QTreeWidget>(tool, "ListView1");
        for (int i = 0; i < results->topLevelItemCount(); ++i) {
            out << results->topLevelItem(i)->text(index);
        }
        return out;
    }
    QString breadcrumb(BestsellerWindow& tool) { return control<QLabel>(tool, "Panel1")->text(); }

    // The text the detail pane shows, once it shows the body set last.
    static QString paneText(HtmlPane& pane)
    {
        std::optional<QString> text;
        pane.readText([&text](const QString& t) { text = t; });
        // Waits up to 60000 for the pane to report; on time-out the result is an empty string.
        EXPECT_TRUE(processEventsUntil([&text] { return text.has_value(); }, 60000));
        return text.value_or(QString());
    }

    // The texts of the balloons shown so far.
    QStringList balloons() const
    {
        QStringList out;
        for (const auto& call : tray.calls) {
            // Only tray calls that carry the info flag and a non-empty text count as balloons.
            if ((call.flags() & Notify::NIF_INFO) != 0 && !call.info().isEmpty()) {
                out << call.info();
            }
        }
        return out;
    }

    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("app"));
    Ecs::Service service; // before the server, which answers from it until it stops
    FixtureServer server;
    LoopbackClock clock;
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    Settings settings{folder, QStringLiteral("tolvaren"), clock};
    RecordingShell shell;
    XdgAutostartRegistry registry{dir.filePath(QStringLiteral("xdg/autostart"))};
    RecordingNotifyShell tray;
    RecordingBrowserWindows browserWindows;
    // The detail pane comes from the module the program opens, as in the program.
    WebEngineModule webEngineModule{{QStringLiteral(TOLVAREN_MODULE_BUILD_DIR)}};
    LazyWebEngine webEngine{webEngineModule, QString(), dialogs};
    std::unique_ptr<MainWindow> form;
};
