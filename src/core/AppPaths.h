#pragma once

#include <QString>

// Where the program keeps its files: the application folder (the executable's, unless
// --app-dir or TOLVAREN_APP_DIR says otherwise) and the executable's base name.
struct AppPaths
{
    QString folder;   // without a trailing "/"
    QString exeName;  // the executable's file name, e.g. "tolvaren"
    QString baseName; // exeName without an extension
    QString exeFolder; // the folder the executable lives in, without a trailing "/"

    static AppPaths make(const QString& folder, const QString& executablePath);

    // The folder with exactly one "/" at its end.
    QString folderWithSlash() const;
    QString listFile() const;
    QString logFile() const;
    // Cookies and site data of the browser windows.
    QString browserFolder() const;
    QString executable() const;
    // True when --app-dir or TOLVAREN_APP_DIR moved the files away from the executable.
    bool folderOverridden() const { return folder != exeFolder; }
};
