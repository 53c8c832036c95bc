#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

class BrowserWindows;
class HtmlPane;
class QWidget;
class Shell;

// What the module built on Qt WebEngine provides. The engine, Qt Quick and QML are large and
// most runs never show a page, so the program links none of them: the module is opened the
// first time a browser window or an HTML pane is needed.
class WebEngineParts
{
public:
    virtual ~WebEngineParts() = default;
    // The browser windows, their cookies and site data kept in `storageFolder` (in memory
    // only when it is empty).
    virtual std::unique_ptr<BrowserWindows> browserWindows(const QString& storageFolder) = 0;
    virtual HtmlPane* htmlPane(Shell& shell, QWidget* parent) = 0;
};

// Changes whenever WebEngineParts does, so a module left over from another build is refused
// instead of called through a table it does not have.
inline constexpr int WebEnginePartsRevision = 1;

// The file name of the module and the names of what it exports.
inline constexpr char WebEngineModuleFile[] = "tolvaren_webengine.so";
inline constexpr char WebEngineRevisionSymbol[] = "tolvaren_webengine_revision";
inline constexpr char WebEnginePartsSymbol[] = "tolvaren_webengine_parts";

// Where the module is looked for, in order: the folder TOLVAREN_MODULE_DIR names, the
// executable's folder (a build tree), and the installed library folder relative to it.
QStringList webEngineModuleFolders(const QString& exeFolder);

// The module, opened on the first call to `parts` from the first of `folders` holding it.
// A module once opened stays for the rest of the run.
class WebEngineModule
{
public:
    explicit WebEngineModule(QStringList folders);

    // The module's parts, or null when it cannot be opened; `error` then says why. A failed
    // attempt is tried again the next time.
    WebEngineParts* parts();
    const QString& error() const { return m_error; }
    // Whether the module has been opened.
    bool loaded() const { return m_parts != nullptr; }

private:
    QStringList m_folders;
    QLibrary m_library;
    WebEngineParts* m_parts = nullptr;
    QString m_error;
};
