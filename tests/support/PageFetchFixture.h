#pragma once

#include "check/PageFetch.h"
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "platform/web/WebBrowser.h"
#include "platform/web/WebSession.h"
#include "support/FixtureServer.h"
#include "support/TestDoubles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// The main window's page fetching on its own: a browser against the loopback fixture server,
// settings in a temporary folder, virtual time that waits for the real loads to settle, and a
// person answering boxes.
class PageFetchFixture : public ::testing::Test
{
protected:
    PageFetchFixture()
    {
        // A load has settled when the browser is done, or when the server holds its request:
        // requests held for earlier loads do not count.
        QObject::connect(
            &browser, &WebBrowser::navigationStarted, [this] { m_hangingAtNavigation = server.hanging(); });
        clock.settled = [this] { return !browser.Busy() || server.hanging() > m_hangingAtNavigation; };
    }

    FixtureServer server;
    WebSession session;
    WebBrowser browser{session};
    LoopbackClock clock;
    QTemporaryDir dir;
    Settings settings{dir.path(), QStringLiteral("tolvaren"), clock};
    ScriptedDialogs dialogs;
    ErrorReport report{dialogs, nullptr};
    PageFetch fetch{browser, settings, clock, report};

private:
    int m_hangingAtNavigation = 0;
};
