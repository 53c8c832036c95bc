#pragma once

#include <QString>
#include <QStringList>

// The program's own options, taken out of the command line; what remains is the command line
// the program reacts to ("/minimized").
struct CommandLine
{
    QString appDir;            // --app-dir DIR, or TOLVAREN_APP_DIR
    bool nonInteractive = false; // --non-interactive, or TOLVAREN_NON_INTERACTIVE=1
    bool once = false;         // --once: one check pass (and the orders it leads to), then the end
    bool help = false;
    bool version = false;
    QString rest;              // the other arguments joined by blanks
    QString error;             // a malformed option, for the usage message

    // `arguments` without the program's name; `environment` lookups through qEnvironmentVariable.
    static CommandLine parse(const QStringList& arguments);
    static QString usage();
};
