#include "support/FixtureServer.h"

#include <QApplication>

#include <gtest/gtest.h>

void reportUnsettled(const char* what)
{
    ADD_FAILURE() << what;
}

int main(int argc, char** argv)
{
    // Widgets need a platform; tests never open real windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
