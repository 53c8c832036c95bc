#pragma once

#include <QString>

// Where the program keeps its files: the application folder (see chooseFolder) and the
// executable's base name.
struct AppPaths
{
    QString folder;   // without a trailing "/"
    QString exeName;  // the executable's file name, e.g. "tolvaren"
    QString baseName; // exeName without an extension
    QString exeFolder; // the folder the executable lives in, without a trailing "/"
    // Where the files shipped with the program (the readme) are: the executable's folder, or the
    // shared data folder of an installed program.
    QString dataFolder;

    static AppPaths make(const QString& folder, const QString& executablePath);

    // The application folder: the one --app-dir or TOLVAREN_APP_DIR names (`appDirOption`);
    // else the executable's folder when the program runs where it was built; else, installed (it
    // may not write beside its executable, and every user needs files of their own), the
    // folder "tolvaren" in $XDG_DATA_HOME (`xdgDataHome`), which must be absolute, or in
    // `home`/.local/share.
    static QString chooseFolder(const QString& appDirOption, const QString& exeFolder, bool installed,
        const QString& xdgDataHome, const QString& home);
    // The shared data folder of an installed program whose executable is in `exeFolder`, or
    // empty when there is none, which means the program runs where it was built. Only the install
    // step makes that folder, and it keeps its place next to the executable's wherever the
    // installed tree is unpacked; a test of the folder being writable would take a user's own
    // ~/.local/bin, or a program run as root, for a build.
    static QString installedDataFolder(const QString& exeFolder);
    // Makes `folder` with its missing parents, each readable by its owner only (0700): it holds
    // the settings with the passwords. A folder that exists keeps its mode. False when it cannot
    // be made or is no folder.
    static bool makePrivateFolder(const QString& folder);

    // The folder with exactly one "/" at its end.
    QString folderWithSlash() const;
    QString listFile() const;
    QString logFile() const;
    // Cookies and site data of the browser windows.
    QString browserFolder() const;
    QString executable() const;
    // True when the files do not live beside the executable (--app-dir, TOLVAREN_APP_DIR, or an
    // installed program).
    bool folderOverridden() const { return folder != exeFolder; }
};
