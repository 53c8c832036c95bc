#include "support/FixtureServer.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

void reportUnsettled(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
}

int main(int argc, char** argv)
{
    // The ordering-run benchmark drives the real main window; no screen is needed for it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
