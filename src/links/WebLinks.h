#pragma once

#include <QString>

class BrowserWindows;
class Clock;
class Dialogs;
class ErrorReport;
class Settings;
class Shell;
struct SubsystemPorts;

// The help and link commands of the menus: the bestseller tool, the maker's pages, the readme,
// the mail to the author and the bulletin board, which open in the user's own programs through
// the desktop shell; and the store, which opens in one of the program's browser windows.
class WebLinks
{
public:
    // `programFolder` is where the readme shipped with the program lives (beside the executable,
    // or in the shared data folder of an installed program).
    WebLinks(Settings& settings, Shell& shell, Dialogs& dialogs, ErrorReport& report, SubsystemPorts& ports,
        BrowserWindows& browserWindows, Clock& clock, QString programFolder);

    void mnuAmazonSearch_Click(); // also "商品検索" in the list's menu
    void mnuSoftHP_Click();
    void mnuReadme_Click();
    void mnuHelpOnlin_Click();
    void mnuSendMail_Click(); // both "メールで報告"
    void mnuBBS_Click();      // both "掲示板で報告"
    // The store's front page in a new browser window, which then is one of the open windows
    // the add-item dialog offers.
    void GotoAmazon();

    // The readme in `folder`, with one separator between them.
    static QString readmePath(const QString& folder);
    QString mailLink() const;
    // The store's front page through the associate path.
    QString storeFrontPage() const;

private:
    // Opens a page of the maker's site, or says that no site is set.
    void openMakerPage(const QString& path);
    // Opens `target` with the user's program; says so when no program took it.
    void open(const QString& target);

    Settings& m_settings;
    Shell& m_shell;
    Dialogs& m_dialogs;
    ErrorReport& m_report;
    SubsystemPorts& m_ports;
    BrowserWindows& m_browserWindows;
    Clock& m_clock;
    QString m_programFolder;
};
