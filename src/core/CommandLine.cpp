/*
 * Splits the argument list into the program's own options and the rest. The two environment
 * variables give the starting values, and each recognised option then overrides them. Every other
 * argument is joined back into one blank-separated string for the window to react to. usage() is
 * the help text for the same options.
 */
#include "core/CommandLine.h"

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine cl;
    // The environment is read before the loop, so a command-line option seen later wins. An unset
    // variable leaves the folder empty.
    cl.appDir = qEnvironmentVariable("TOLVAREN_APP_DIR");
    cl.nonInteractive = qEnvironmentVariable("TOLVAREN_NON_INTERACTIVE") == QLatin1String("1");
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--app-dir")) {
            // A trailing --app-dir with nothing after it records the error and ends the scan. It
            // is the last argument, so rest keeps only what came before it.
            if (i + 1 >= arguments.size()) {
                cl.error = QStringLiteral("--app-dir needs a folder");
                break;
            }
            cl.appDir = arguments.at(++i);
        } else if (arg.startsWith(QLatin1String("--app-dir="))) {
            // mid(10) drops the ten characters of "--app-dir=", so "--app-dir=/tmp/t" gives
            // "/tmp/t". "--app-dir=" alone gives an empty folder.
            cl.appDir = arg.mid(10);
        } else if (arg == QLatin1String("--non-interactive")) {
            cl.nonInteractive = true;
        } else if (arg == QLatin1String("--once")) {
            cl.once = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            cl.help = true;
        } else if (arg == QLatin1String("--version")) {
            cl.version = true;
        } else {
            // Unrecognised arguments such as /minimized pass through unchanged and in their
            // original order.
            rest << arg;
        }
    }
    cl.rest = rest.join(QLatin1Char(' '));
    return cl;
}

QString CommandLine::usage()
{
    return QStringLiteral("Usage: tolvaren [/minimized] [--app-dir DIR] [--non-interactive] [--once] [--version]\n"
                          "  /minimized         start hidden (in the tray)\n"
                          "  --app-dir DIR      keep the settings, list.txt and the log in DIR\n"
                          "                     (default: the executable's folder, or when installed\n"
                          "                     $XDG_DATA_HOME/tolvaren; also TOLVAREN_APP_DIR)\n"
                          "  --non-interactive  answer every message box with its default button and\n"
                          "                     cancel every input box (also TOLVAREN_NON_INTERACTIVE=1)\n"
                          "  --once             check the list once at start-up (ordering what it finds),\n"
                          "                     then end, saving the list\n");
}
