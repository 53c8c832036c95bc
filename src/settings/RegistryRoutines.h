#pragma once

#include "platform/Registry.h"

#include <QString>

class Dialogs;
class ErrorReport;
struct AppPaths;

// The registry routines every registry write of the program goes through, with the messages
// the user sees when one fails.
class RegistryRoutines
{
public:
    RegistryRoutines(Registry& registry, Dialogs& dialogs, ErrorReport& report);

    // Creates the sub-key when needed, then writes the value; a failed creation stops silently.
    void LsRegSetVal(Reg::Key root, const QString& subKey, const QString& valueName, const QString& value,
        bool asNumber);
    bool Ls_RegCreateKeyEx(Reg::Key root, const QString& subKey);
    bool Ls_RegSetValueEx(Reg::Key root, const QString& subKey, const QString& valueName, const QString& value,
        bool asNumber);
    bool Ls_RegDelValue(Reg::Key root, const QString& subKey, const QString& valueName);
    QString Ls_FormatMessage(long code);

private:
    // Opens the key for writing values; a failure is shown and gives false.
    bool openForSetting(Reg::Key root, const QString& subKey, Reg::Key* key);
    void critical(const QString& text);

    Registry& m_registry;
    Dialogs& m_dialogs;
    ErrorReport& m_report;
};

namespace StartupEntry {
// The value name of the start-at-log-in entry.
QString valueName();
// Its data: the application folder, "/", the executable's name, " /minimized". Not quoted.
// When the files live away from the executable, its own folder and "--app-dir=" the files'
// folder stand in for the application folder.
QString data(const AppPaths& paths);
} // namespace StartupEntry
