#pragma once

#include "bestseller/BestsellerWindow.h"
#include "check/AvailabilityQuery.h"
#include "check/CheckScheduler.h"
#include "check/ItemCheck.h"
#include "check/PageFetch.h"
#include "check/UpdateChecker.h"
#include "core/AppPaths.h"
#include "core/AppState.h"
#include "core/ListCommands.h"
#include "core/MainWindowPort.h"
#include "core/SubsystemPorts.h"
#include "core/WatchListModel.h"
#include "core/WatchListStore.h"
#include "entry/AddItemDialog.h"
#include "links/WebLinks.h"
#include "notify/MailSender.h"
#include "notify/NotifySound.h"
#include "notify/NotificationDispatch.h"
#include "purchase/PurchaseModeCommands.h"
#include "purchase/PurchaseService.h"
#include "settings/SettingsDialog.h"
#include "settings/RegistryRoutines.h"
#include "platform/web/Inet.h"
#include "platform/web/WebBrowser.h"
#include "platform/web/WebSession.h"
#include "platform/web/XmlDocument.h"
#include "tray/TrayForm.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class BrowserWindows;
class HtmlPanes;
class Clock;
class Dialogs;
class ErrorReport;
class Log;
class MailComponents;
class Mci;
class NotifyShell;
class QCheckBox;
class QLabel;
class QMenu;
class QMimeData;
class QTimer;
class QTreeView;
class WatchListView;
class WebBrowserView;
class Registry;
class Settings;
class Shell;

// What the main window needs from the rest of the program, passed in so tests can substitute
// the people and the desktop.
struct Form1Services
{
    AppPaths paths;
    QString commandLine; // the arguments after the program's name, joined by blanks
    Settings& settings;
    Dialogs& dialogs;
    ErrorReport& report;
    Log* log = nullptr;
    Shell& shell;
    Clock& clock;
    Registry& registry;
    NotifyShell& notifyShell;
    // The browser windows on the desktop (the store, pages the user picks products from).
    BrowserWindows& browserWindows;
    // Ends the application with an exit code; defaults to leaving the event loop.
    std::function<void(int)> endApplication;
    // The mail components and the media control interface; the window makes the real ones
    // (libcurl, Qt Multimedia) when these are null.
    MailComponents* mailComponents = nullptr;
    Mci* mci = nullptr;
    // Where the bestseller window's detail pane comes from; without one it is a rich-text view.
    HtmlPanes* htmlPanes = nullptr;
};

// The main window: the watch list, its timers and menus, start-up and the ways out.
class MainWindow final : public QMainWindow, public MainWindowPort, public WindowsPort
{
    Q_OBJECT

public:
    explicit MainWindow(Form1Services services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence; runs once.
    void Form_Load();
    // Decides between hiding (the close box, mode 0) and unloading (every other mode).
    void Form_QueryUnload(int& cancel, int unloadMode);
    void Form_Resize();
    void mnuEnd_Click();
    void SetRegistry();
    // The check timer's tick.
    void Timer1_Timer();
    // One check pass at once, with the ordering runs it leads to, then the end as at a log-off
    // (the list and the column widths saved, exit code 0): an unattended run.
    void checkOnceAndEnd();

    // The tray: the hidden check box's handler creates or removes the icon.
    void chkSysTray_Click();
    void SetIcon();
    void m_frmSysTray_MenuClick(int lIndex, const QString& sKey);
    void m_frmSysTray_SysTrayDoubleClick(int eButton);
    void m_frmSysTray_SysTrayMouseDown(int eButton);
    void mnugGotoTray_Click();

    // The list's purchase commands and the main menu's test order.
    void mnuChangeBuy_Click();
    void mnuNormalBuy_Click();
    void mnuOneClickChange_Click();
    void mnuChangeCart_Click();
    void mnuCheckOnlyChange_Click();
    void mnuThisItemTryBuy_Click();
    void mnuCheckBuy_Click();

    // The list's event handlers.
    void ListView1_DblClick();
    void ListView1_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // Text dropped on the list: a store address opens the add-item dialog with it.
    void ListView1_OLEDragDrop(const QMimeData* data);

    // Commands that change the list.
    void mnuDelete_Click();
    void mnuEditName_Click();
    void mnuIconChangeToNone_Click();
    void mnuListDelete_Click();
    void mnuJump_Click();

    // The update check: the last step of start-up (silent when no site is set), and on demand
    // from both menus.
    void UpdateCheck();
    void mnuUpdateChk_Click();
    void mnuUpdateChk2_Click();

    // Help and links.
    void mnuAmazonSearch_Click();
    void mnuShouhinSearch2_Click();
    void mnuSoftHP_Click();
    void mnuReadme_Click();
    void mnuHelpOnlin_Click();
    void mnuSendMail_Click();
    void mnuMaliSEnd2_Click();
    void mnuBBS_Click();
    void mnuBBSsend_Click();

    // The system is ending the session (log-off, shutdown, a termination signal): unload
    // from outside, then end.
    void unloadForSessionEnd();

    // True when start-up asked for the window to stay hidden ("minimized" on the command line).
    bool startsHidden() const { return m_startsHidden; }
    bool hasEnded() const { return m_ended; }

    AppState& state() { return m_state; }
    WatchListModel& watchList() override { return m_model; }
    WatchListStore& listStore() { return m_store; }
    QTreeView* listView() const;
    QTimer* timer1() const { return m_timer1; }
    WebSession& webSession() { return m_webSession; }
    WebBrowser& webBrowser() { return *m_webBrowser1; }
    WebBrowserView* webBrowserView() const { return m_webView; }
    // The XML document lives from start-up to the unload; null outside that.
    XmlDocument* xmlDoc() const { return m_xmlDoc.get(); }
    AvailabilityQuery* availabilityQuery() const { return m_query.get(); }
    PageFetch& pageFetch() { return m_pageFetch; }
    Inet& inet1() { return m_inet1; }
    ItemCheck& itemCheck() { return m_itemCheck; }
    QTimer* timer2() const { return m_timer2; }
    MailSender& mailSender() { return *m_mailSender; }
    NotifySound& notifySound() { return *m_notifySound; }
    QMenu* mainMenu() const { return m_mnuMenu; }
    QMenu* listMenu() const { return m_mnuListview; }
    QCheckBox* chkSysTray() const { return m_chkSysTray; }
    TrayForm* sysTray() const { return m_trayForm.data(); }
    // The settings dialog while it is open, else null.
    SettingsDialog* settingsDialog() const { return m_form2.data(); }
    // The bestseller window while it is open.
    BestsellerWindow* bestseller() const { return m_form4.data(); }
    ListCommands& listCommands() { return m_listCommands; }
    UpdateChecker& updateCheck() { return m_updateCheck; }
    WebLinks& webLinks() { return m_webLinks; }
    // The selected rows' 0-based positions, top to bottom.
    std::vector<int> selectedRows() const;
    // The add-item dialog while it is open.
    AddItemDialog* form3() const { return m_form3.data(); }

    static QString versionText();

    // MainWindowPort
    QWidget* windowWidget() override { return this; }
    QString caption() const override { return windowTitle(); }
    void setCaption(const QString& text) override { setWindowTitle(text); }
    void setCheckTimerEnabled(bool on) override;
    bool checkTimerEnabled() const override { return m_checkTimerWanted; }
    void pauseChecks() override;
    void resumeChecks() override;
    void showMainWindow() override { bringToFront(true); }
    void ShowBalloonTip(const QString& sMessage, const QString& sTitle, int eIcon, int lTimeOutMs) override;
    void setBrowserViewInFront(bool inFront) override;
    void ListSave() override;
    bool isEnding() const override { return m_state.Ending; }

    // WindowsPort: the program's windows, each opened by its own subsystem.
    void openSettingsDialog() override;
    void openAddItemDialog(const QString& address) override;
    void openBestseller() override;
    void GotoAmazon() override;

    // The subsystems' calls into one another, wired as they are composed.
    SubsystemPorts& ports() { return m_ports; }

    // Unload modes of the query-unload handler.
    static constexpr int vbFormControlMenu = 0;
    static constexpr int vbFormCode = 1;
    static constexpr int vbAppWindows = 2;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildBody();
    void unloadPath();
    void unloadSysTray();
    // Hides the window into the tray; on a desktop without one, minimises it instead so the
    // program stays reachable.
    void hideToTray();
    void bringToFront(bool restoreState);
    void applyCheckTimer();
    void connectMenu(QMenu* menu, const char* name, void (MainWindow::*handler)());

    Form1Services m_services;
    AppState m_state;
    // The one web session (cookie store) of the process; first, so it goes last.
    WebSession m_webSession;
    WatchListModel m_model;
    WatchListStore m_store;
    RegistryRoutines m_registry;
    std::unique_ptr<WebBrowser> m_webBrowser1; // before the session goes: it joins its loads
    PageFetch m_pageFetch;
    Inet m_inet1;
    std::unique_ptr<XmlDocument> m_xmlDoc;
    std::unique_ptr<AvailabilityQuery> m_query;
    SubsystemPorts m_ports;
    ListCommands m_listCommands;
    UpdateChecker m_updateCheck;
    WebLinks m_webLinks;
    std::unique_ptr<PurchaseService> m_purchase;
    std::unique_ptr<PurchaseModeCommands> m_purchaseCommands;

    QWidget* m_body = nullptr;
    WatchListView* m_listView = nullptr;
    WebBrowserView* m_webView = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_image1 = nullptr;
    QCheckBox* m_chkSysTray = nullptr;
    QPointer<TrayForm> m_trayForm;
    QPointer<SettingsDialog> m_form2;
    QPointer<BestsellerWindow> m_form4;
    QPointer<AddItemDialog> m_form3;
    QTimer* m_timer1 = nullptr;
    QTimer* m_timer2 = nullptr;
    QMenu* m_mnuMenu = nullptr;
    QMenu* m_mnuListview = nullptr;

    std::unique_ptr<MailComponents> m_ownMailComponents;
    std::unique_ptr<Mci> m_ownMci;
    std::unique_ptr<MailSender> m_mailSender;
    std::unique_ptr<NotifySound> m_notifySound;

    bool m_checkTimerWanted = false;
    int m_checkPauses = 0;
    bool m_startsHidden = false;
    bool m_ended = false;

    // The main loop: notification, the check pass and the timer's scheduler.
    NotificationDispatch m_notify;
    ItemCheck m_itemCheck;
    CheckScheduler m_scheduler;
};
