/*
 * The program's main window: builds the watch list view, the hidden browser view and the two
 * menus, and hands menu, list and tray commands to helper objects that share services through
 * m_ports. Start-up runs once through Form_Load, which reads the settings, loads the list, creates
 * the tray icon and the availability query, then checks for updates. Timer1 drives the scheduler;
 * whether it runs depends on three things at once: the wanted flag from setCheckTimerEnabled, a
 * count of pauses from pauseChecks and resumeChecks, and the Ending flag. The end command and a
 * session end save and call endApplication, setting m_ended first, while the close box only hides
 * the window to the tray.
 */
#include "mainwindow/MainWindow.h"

#include "bestseller/BestsellerWindow.h"
#include "core/CheckSource.h"
#include "core/ErrorReport.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/StoreAddresses.h"
#include "mainwindow/StateIcons.h"
#include "core/VbConvert.h"
#include "mainwindow/WatchListView.h"
#include "core/AppVersion.h"
#include "platform/Clock.h"
#include "platform/NotifyIcon.h"
#include "platform/Dialogs.h"
#include "platform/Mci.h"
#include "platform/SafeFile.h"
#include "platform/mail/MailComponents.h"
#include "platform/Shell.h"
#include "platform/web/WebBrowserView.h"
#include "tray/TrayPicture.h"
#include "tray/TrayForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace {

// One line of a menu; name becomes the action's object name, which connectMenu and findChild later
// look up.
struct MenuEntry
{
    const char* name;
    QString caption; // "-" is a separator
};

// Builds a menu owned by owner. Every entry, separators included, gets its object name, so
// handlers can be attached by name after the menu exists.
QMenu* buildMenu(QWidget* owner, const char* name, const QString& title, const std::vector<MenuEntry>& entries)
{
    auto* menu = new QMenu(title, owner);
    menu->setObjectName(QLatin1String(name));
    for (const MenuEntry& entry : entries) {
        QAction* action = nullptr;
        if (entry.caption == QLatin1String("-")) {
            action = menu->addSeparator();
        } else {
            action = menu->addAction(entry.caption);
        }
        action->setObjectName(QLatin1String(entry.name));
    }
    return menu;
}

// Keeps a restored size within the screen's available area (and at least a usable minimum).
QSize fitToScreen(QSize size)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the size is only held to at least 1 by 1. Example: 3000 by 2000 on
    // an available area of 1920 by 1040 becomes 1920 by 1040; 800 by 600 stays as it is.
    const QSize room = screen ? screen->availableGeometry().size() : size;
    return QSize(std::clamp(size.width(), 1, std::max(1, room.width())),
        std::clamp(size.height(), 1, std::max(1, room.height())));
}

} // namespace

// Member order matters here: m_pageFetch is built on m_webBrowser1, and several helpers take
// m_ports by reference while its pointers are filled in only further down. m_itemCheck gets a
// callback for the query rather than the query itself, because m_query is made later, in
// Form_Load, and is null until then.
MainWindow::MainWindow(Form1Services services, QWidget* parent)
    : QMainWindow(parent)
    , m_services(std::move(services))
    , m_store(m_model, m_services.settings, m_services.report, m_services.paths.listFile())
    , m_registry(m_services.registry, m_services.dialogs, m_services.report)
    , m_webBrowser1(std::make_unique<WebBrowser>(m_webSession))
    , m_pageFetch(*m_webBrowser1, m_services.settings, m_services.clock, m_services.report)
    , m_inet1(m_webSession)
    , m_listCommands(m_model, m_store, m_services.settings, m_services.dialogs, m_services.report, m_services.clock,
          m_ports)
    , m_updateCheck(m_services.settings, m_services.dialogs, m_services.report, m_inet1, m_services.clock, m_state,
          m_ports)
    , m_webLinks(m_services.settings, m_services.shell, m_services.dialogs, m_services.report, m_ports,
          m_services.browserWindows, m_services.clock, m_services.paths.dataFolder)
    , m_notify(m_services.settings, m_services.report, m_services.log, m_ports)
    , m_itemCheck(*this, m_state, m_services.settings, m_services.clock, m_ports, m_notify, m_services.log,
          [this] { return m_query.get(); })
    , m_scheduler(*this, m_state, m_itemCheck)
{
    // A caller may supply its own ending; without one, ending leaves the application's event loop
    // with the given code.
    if (!m_services.endApplication) {
        m_services.endApplication = [](int code) { QCoreApplication::exit(code); };
    }
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tolvaren"));
    // The sizes are in twips, the unit the settings store; Form_Load replaces this with the saved
    // size.
    resize(Twips::toPixels(6510), Twips::toPixels(5265));

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    // Each one-second tick goes to the scheduler, which works out whether a pass is due.
    m_timer1->setInterval(1000);
    connect(m_timer1, &QTimer::timeout, this, &MainWindow::Timer1_Timer);
    m_timer2 = new QTimer(this);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    // Owned here but handed to NotifySound together with its ticks; the window itself never starts
    // it.
    m_timer2->setInterval(1000);

    MailComponents* mailComponents = m_services.mailComponents;
    // Injected components are used when given; otherwise the window makes its own and keeps it in
    // m_ownMailComponents for as long as m_mailSender refers to it.
    if (mailComponents == nullptr) {
        m_ownMailComponents = std::make_unique<CurlMailComponents>();
        mailComponents = m_ownMailComponents.get();
    }
    m_mailSender = std::make_unique<MailSender>(
        m_services.settings, m_services.dialogs, m_services.report, m_services.clock, *this, *mailComponents);
    Mci* mci = m_services.mci;
    // Same pattern as the mail components: the window owns a sound device only when none was
    // passed in.
    if (mci == nullptr) {
        m_ownMci = std::make_unique<QtMci>();
        mci = m_ownMci.get();
    }
    m_notifySound = std::make_unique<NotifySound>(m_services.settings, m_services.report, *mci, *m_timer2);
    connect(m_timer2, &QTimer::timeout, this, [this] { m_notifySound->Timer2_Timer(); });

    m_ports.mail = m_mailSender.get();
    m_ports.sound = m_notifySound.get();
    m_ports.windows = this;
    // The give-up callback reports the Ending flag, and the busy flag points at the shared state
    // so other users of the browser can see it.
    m_pageFetch.setGiveUp([this] { return m_state.Ending; });
    m_pageFetch.setBrowserInUseFlag(&m_state.BrowserInUse);
    m_purchase = std::make_unique<PurchaseService>(PurchaseContext{*this, m_state, *m_webBrowser1, m_pageFetch,
        m_services.settings, m_services.dialogs, m_services.report, m_services.shell, m_services.clock,
        m_services.log});
    // Only from here on does m_ports.purchase point anywhere; code reaching it earlier sees null,
    // which is why its users test it.
    m_ports.purchase = m_purchase.get();
    m_purchaseCommands = std::make_unique<PurchaseModeCommands>(
        *this, m_services.settings, m_services.dialogs, m_services.report, m_ports);
    buildBody();
    buildMenus();
}

MainWindow::~MainWindow()
{
    // The windows and dialogs use what this window owns (and release their pauses of the check
    // timer, which lives as long as this window); they go first.
    delete m_form2.data();
    delete m_form4.data();
    delete m_form3.data();
    // The tray icon goes last, after the dialogs.
    unloadSysTray();
}

QTreeView* MainWindow::listView() const
{
    return m_listView;
}

QString MainWindow::versionText()
{
    return appVersionText();
}

void MainWindow::Timer1_Timer()
{
    m_scheduler.Timer1_Timer();
}

void MainWindow::checkOnceAndEnd()
{
    // Once the end has begun nothing more is checked.
    if (m_ended) {
        return;
    }
    // No tick may count towards a second pass meanwhile; the pass turns the timer on again at
    // its end, and the end follows at once.
    setCheckTimerEnabled(false);
    // The pass runs here, inside this call, before the unload.
    m_scheduler.runPassNow();
    unloadForSessionEnd();
}

void MainWindow::buildBody()
{
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("Form1Body"));
    setCentralWidget(m_body);
    // Resizes of the body reach eventFilter, which lays both views over the whole body.
    m_body->installEventFilter(this);

    m_label1 = new QLabel(QStringLiteral("ダブルクリックで表示"), m_body);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->hide();

    m_image1 = new QLabel(m_body);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setPixmap(TrayPicture::image1());
    m_image1->hide();

    // Never seen: its state says whether the tray icon exists.
    m_chkSysTray = new QCheckBox(QStringLiteral("Check1"), m_body);
    m_chkSysTray->setObjectName(QStringLiteral("chkSysTray"));
    // Starts checked, so the chkSysTray_Click call in Form_Load creates the tray icon.
    m_chkSysTray->setChecked(true);
    m_chkSysTray->hide();
    connect(m_chkSysTray, &QCheckBox::clicked, this, &MainWindow::chkSysTray_Click);

    // The browser's page sits where the list is, behind it, until something brings it forward.
    // Hidden while behind: laying out a large page nobody can see would stop the window for
    // as long as it takes, at every query a pass makes through the browser.
    m_webView = new WebBrowserView(*m_webBrowser1, m_body);
    m_webView->hide();

    m_listView = new WatchListView(m_body);
    m_listView->setObjectName(QStringLiteral("ListView1"));
    m_listView->setModel(&m_model);
    m_listView->setRootIsDecorated(false);
    m_listView->setItemsExpandable(false);
    m_listView->setUniformRowHeights(true);
    m_listView->setAllColumnsShowFocus(true);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Right clicks are handled in ListView1_MouseDown, which shows the list menu itself.
    m_listView->setContextMenuPolicy(Qt::PreventContextMenu);
    m_listView->header()->setStretchLastSection(false);
    m_listView->header()->setSectionsMovable(false);
    // Widths until the user's own come back from the settings: room for a product name.
    const int initialWidths[] = {200, 150, 50, 90, 150};
    for (int column = 0; column < WatchListModel::ColumnCount; ++column) {
        m_listView->header()->resizeSection(column, initialWidths[column]);
    }
    // The view hands its raw events over as callbacks; the button and the position in view
    // coordinates go on as in the form's own mouse handler.
    m_listView->onMouseDown = [this](QMouseEvent* mouse) {
        const QPoint at = mouse->position().toPoint();
        ListView1_MouseDown(mouse->button(), mouse->modifiers(), at.x(), at.y());
    };
    m_listView->onDoubleClick = [this] { ListView1_DblClick(); };
    m_listView->onDrop = [this](const QMimeData* data) { ListView1_OLEDragDrop(data); };
}

void MainWindow::buildMenus()
{
    // A caption of "-" makes buildMenu add a separator instead of a command.
    const QString sep = QStringLiteral("-");
    m_mnuMenu = buildMenu(this, "mnuMenu", QStringLiteral("Menu"),
        {
            {"mnuConfig", QStringLiteral("アカウント・通知設定")},
            {"mnuTuika", QStringLiteral("新しく商品を追加")},
            {"mnugGotoTray", QStringLiteral("タスクバーへしまう")},
            {"mnuAmazonSearch", QStringLiteral("Amazonの商品を検索")},
            {"none44", sep},
            {"mnuListDelete", QStringLiteral("リストを全消去（エラーが出る場合）")},
            {"mnuCheckBuy", QStringLiteral("購入テスト（チェックのみ）")},
            {"mnuNothing3", sep},
            {"mnuSoftHP", QStringLiteral("作者ソフト配布ＨＰへ")},
            {"mnuReadme", QStringLiteral("簡易ヘルプ")},
            {"mnuHelpOnlin", QStringLiteral("オンラインヘルプ")},
            {"mnunonenone1", sep},
            {"mnuSendMail", QStringLiteral("メールで報告")},
            {"mnuBBS", QStringLiteral("掲示板で報告")},
            {"mnuUpdateChk", QStringLiteral("アップデートチェック")},
            {"none", sep},
            {"mnuEnd", QStringLiteral("終了")},
        });
    menuBar()->addMenu(m_mnuMenu);

    // The list's context menu; it never shows in the menu bar.
    m_mnuListview = buildMenu(this, "mnuListview", QStringLiteral("Listviewmenu"),
        {
            {"mnuAdd", QStringLiteral("新しく商品を追加")},
            {"mnuEditName", QStringLiteral("表示名の変更")},
            {"mnuSettei", QStringLiteral("通知・アカウント設定")},
            {"mnuShouhinSearch2", QStringLiteral("商品検索")},
            {"nonbar33", sep},
            {"mnuChangeBuy", QStringLiteral("購入数変更")},
            {"nonbar22", sep},
            {"mnuNormalBuy", QStringLiteral("通常購入に変更")},
            {"mnuOneClickChange", QStringLiteral("1-Click購入に変更(失敗する可能性あり）")},
            {"mnuChangeCart", QStringLiteral("カートに保存に変更")},
            {"mnuCheckOnlyChange", QStringLiteral("チェックのみに変更")},
            {"nonbar11", sep},
            {"mnuIconChangeToNone", QStringLiteral("アイコン表示を元に戻す(再度通知を行う）")},
            {"none2", sep},
            {"mnuThisItemTryBuy", QStringLiteral("この商品を購入過程チェック")},
            {"mnuDelete", QStringLiteral("削除")},
            {"mnuBarNothing", sep},
            {"mnuJump", QStringLiteral("製作者のHPへ")},
            {"mnuUpdateChk2", QStringLiteral("アップデートチェック")},
            {"mnuMaliSEnd2", QStringLiteral("メールで報告")},
            {"mnuBBSsend", QStringLiteral("掲示板で報告")},
        });

    // Handlers are attached by the action's object name; a name with no matching action is passed
    // over without an error. Both menus reach the same handler for the settings dialog.
    connectMenu(m_mnuMenu, "mnuConfig", &MainWindow::openSettingsDialog);
    connectMenu(m_mnuMenu, "mnugGotoTray", &MainWindow::mnugGotoTray_Click);
    connectMenu(m_mnuMenu, "mnuAmazonSearch", &MainWindow::mnuAmazonSearch_Click);
    connectMenu(m_mnuMenu, "mnuListDelete", &MainWindow::mnuListDelete_Click);
    connectMenu(m_mnuMenu, "mnuSoftHP", &MainWindow::mnuSoftHP_Click);
    connectMenu(m_mnuMenu, "mnuReadme", &MainWindow::mnuReadme_Click);
    connectMenu(m_mnuMenu, "mnuHelpOnlin", &MainWindow::mnuHelpOnlin_Click);
    connectMenu(m_mnuMenu, "mnuSendMail", &MainWindow::mnuSendMail_Click);
    connectMenu(m_mnuMenu, "mnuBBS", &MainWindow::mnuBBS_Click);
    connectMenu(m_mnuMenu, "mnuUpdateChk", &MainWindow::mnuUpdateChk_Click);
    connectMenu(m_mnuMenu, "mnuEnd", &MainWindow::mnuEnd_Click);

    connectMenu(m_mnuListview, "mnuEditName", &MainWindow::mnuEditName_Click);
    connectMenu(m_mnuListview, "mnuSettei", &MainWindow::openSettingsDialog);
    connectMenu(m_mnuListview, "mnuShouhinSearch2", &MainWindow::mnuShouhinSearch2_Click);
    connectMenu(m_mnuListview, "mnuIconChangeToNone", &MainWindow::mnuIconChangeToNone_Click);
    connectMenu(m_mnuListview, "mnuDelete", &MainWindow::mnuDelete_Click);
    connectMenu(m_mnuListview, "mnuJump", &MainWindow::mnuJump_Click);
    connectMenu(m_mnuListview, "mnuUpdateChk2", &MainWindow::mnuUpdateChk2_Click);
    connectMenu(m_mnuListview, "mnuMaliSEnd2", &MainWindow::mnuMaliSEnd2_Click);
    connectMenu(m_mnuListview, "mnuBBSsend", &MainWindow::mnuBBSsend_Click);
    connectMenu(m_mnuListview, "mnuChangeBuy", &MainWindow::mnuChangeBuy_Click);
    connectMenu(m_mnuListview, "mnuNormalBuy", &MainWindow::mnuNormalBuy_Click);
    connectMenu(m_mnuListview, "mnuOneClickChange", &MainWindow::mnuOneClickChange_Click);
    connectMenu(m_mnuListview, "mnuChangeCart", &MainWindow::mnuChangeCart_Click);
    connectMenu(m_mnuListview, "mnuCheckOnlyChange", &MainWindow::mnuCheckOnlyChange_Click);
    connectMenu(m_mnuListview, "mnuThisItemTryBuy", &MainWindow::mnuThisItemTryBuy_Click);
    connectMenu(m_mnuMenu, "mnuCheckBuy", &MainWindow::mnuCheckBuy_Click);

    // Both add commands open the dialog with no address, so the address box keeps what it holds.
    if (auto* add = m_mnuMenu->findChild<QAction*>(QStringLiteral("mnuTuika"))) {
        connect(add, &QAction::triggered, this, [this] { openAddItemDialog({}); });
    }
    if (auto* add = m_mnuListview->findChild<QAction*>(QStringLiteral("mnuAdd"))) {
        connect(add, &QAction::triggered, this, [this] { openAddItemDialog({}); });
    }
}

namespace {

// A save ended between writing and renaming leaves its temporary file beside the file; nothing
// else ever removes it.
void removeStaleTemporaries(const QStringList& paths, Log* log)
{
    // Leftovers are looked for beside each of the three files, with the cutoff one minute before
    // now.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    for (const QString& path : paths) {
        for (const QString& removed : SafeFile::removeLeftovers(path, before)) {
            if (log != nullptr) {
                log->write(QStringLiteral("file"), QStringLiteral("removed the leftover temporary file ") + removed);
            }
        }
    }
}

} // namespace

void MainWindow::connectMenu(QMenu* menu, const char* name, void (MainWindow::*handler)())
{
    if (auto* action = menu->findChild<QAction*>(QLatin1String(name))) {
        connect(action, &QAction::triggered, this, handler);
    }
}

void MainWindow::Form_Load()
{
    // A second call returns at once, so start-up work never runs twice.
    if (m_state.Loaded) {
        return;
    }
    m_state.Loaded = true;
    Settings& ini = m_services.settings;
    // Cleared before the list and the settings are read in.
    removeStaleTemporaries({m_store.listPath(), ini.readPath(), ini.writePath()}, m_services.log);
    // Each number on its own: a hand-edited value that cannot be read takes its default, so it
    // never stops start-up before the list is loaded.
    NumberSettings numbers(ini, m_services.log);
    // Set only when the guarded block ran to its end, so any failure above skips the update check.
    bool reachedUpdateCheck = false;
    guarded(m_services.report, QStringLiteral("Form_Load"), [&] {
        // First start: register to start at log-in, once.
        if (ini.sGet_ini(Keys::RunOnce) != QLatin1String("OK")) {
            if (numbers.int16(Keys::ConfigStartup) == 0) {
                SetRegistry();
                ini.sSet_ini(Keys::ConfigStartup, QStringLiteral("1"));
            }
        }

        // Written as singles by the end command, so read back as singles: a window wider than
        // 32767 twips (a maximised window on a large screen) comes back instead of failing.
        const float height = numbers.single(Keys::FormHeight);
        const float width = numbers.single(Keys::FormWidth);
        // Restored in twips, converted to pixels, then held to the screen so a size saved on a
        // larger screen still fits.
        resize(fitToScreen(QSize(Twips::toPixels(width), Twips::toPixels(height))));

        m_state.IntervalSec = numbers.int16(Keys::ConfigInterval);
        m_state.CheckTimeupSec = numbers.int16(Keys::ConfigCheckTimeup);
        // Read at every query; looked at here so a hand-edited value is told once, at start-up.
        numbers.choice(Keys::ConfigSource, CheckSource::names());
        numbers.int16(Keys::ConfigPageGap, &CheckSource::validPageGap);

        m_model.setStateIcons(StateIcons::reported(), StateIcons::purchased());

        // Creates the tray icon, since the hidden check box starts checked.
        chkSysTray_Click();

        // The list is loaded before its column widths are put back.
        m_store.ListLoad();

        setWindowTitle(windowTitle() + QLatin1String("   Version: ") + versionText());

        if (m_services.commandLine.contains(QLatin1String("minimized"))) {
            // With a tray icon this hides the window; without one it only minimises, so the window
            // stays visible and m_startsHidden stays false.
            hideToTray();
            m_startsHidden = !isVisible();
        }

        // The timer may now tick, but each pass asks for the query through the callback, which is
        // still null until the lines below have run.
        setCheckTimerEnabled(true);

        m_store.ListViewLoad(*m_listView->header(), numbers);

        // Both objects share the browser's session with the page fetcher.
        m_xmlDoc = std::make_unique<XmlDocument>(m_webSession);
        m_query = std::make_unique<AvailabilityQuery>(m_services.settings, m_services.clock, *m_xmlDoc, m_pageFetch);
        m_query->setGiveUp([this] { return m_state.Ending; });

        m_state.BrowserTimeupSec = numbers.int16(Keys::BrowserTimeup);
        m_state.Over18Flag = numbers.int16(Keys::Over18True);

        // The maker's site may take minutes to answer: the window (or, started hidden, the tray
        // icon made above) is there first, and stays usable while the answer is awaited.
        if (!m_startsHidden && !isVisible()) {
            show();
        }
        reachedUpdateCheck = true;
    });
    // Told once the program is up (its window, or its tray icon), and whatever stopped above.
    if (!numbers.replaced().isEmpty()) {
        // The heading depends on whether every replaced value was a number or some other kind of
        // value.
        const QString heading = numbers.onlyNumbersReplaced()
            ? QStringLiteral("設定ファイルの次の値を数値として読めなかったため、既定値を使います。\r\n")
            : QStringLiteral("設定ファイルの次の値を読めなかったため、既定値を使います。\r\n");
        m_services.dialogs.messageBox({heading + numbers.replaced().join(QStringLiteral("\r\n")),
            {}, MsgButtons::Ok, MsgIcon::Exclamation, MsgResult::Ok});
    }
    if (reachedUpdateCheck) {
        // A separate guarded call, so a failing update check is reported on its own and cannot
        // undo the start-up above.
        guarded(m_services.report, QStringLiteral("Form_Load"), [&] { UpdateCheck(); });
    }
}

void MainWindow::SetRegistry()
{
    guarded(m_services.report, QStringLiteral("SetRegistry"), [&] {
        // Writes the start-up entry under the current user's key; the run-once mark follows only
        // when that write did not throw.
        m_registry.LsRegSetVal(Reg::HKEY_CURRENT_USER, QLatin1String(Reg::RunSubKey), StartupEntry::valueName(),
            StartupEntry::data(m_services.paths), false);
        m_services.settings.sSet_ini(Keys::RunOnce, QStringLiteral("OK"));
    });
}

void MainWindow::Form_Resize()
{
    guarded(m_services.report, QStringLiteral("Form_Resize"), [&] {
        // Both views fill the whole body and lie on top of each other; setBrowserViewInFront
        // decides which one is seen.
        m_listView->setGeometry(m_body->rect());
        m_webView->setGeometry(m_body->rect());
    });
}

void MainWindow::Form_QueryUnload(int& cancel, int unloadMode)
{
    // The close box hides the window and cancels; every other unload mode saves and tears down
    // instead.
    if (unloadMode == vbFormControlMenu) {
        hideToTray();
        cancel = 1;
        return;
    }
    unloadPath();
}

void MainWindow::unloadPath()
{
    // The list is saved first, before anything it depends on is released.
    m_store.ListSave();
    unloadSysTray();
    // A pass interrupted by the end still holds them; they then go with the window.
    if (!m_state.CheckRunning) {
        m_query.reset();
        m_xmlDoc.reset();
    }
    // The column widths are saved last.
    m_store.ListViewSizeSave(*m_listView->header());
}

void MainWindow::unloadSysTray()
{
    // Returns at once when there is no tray form, so repeated calls do nothing more.
    if (!m_trayForm) {
        return;
    }
    // The icon goes at once; the form is deleted once control is back in the event loop, since
    // this may run from a choice in its own menu. As a child of this window it goes with the
    // window at the latest.
    m_trayForm->Unload();
    m_trayForm->deleteLater();
    m_trayForm = nullptr;
}

void MainWindow::mnuEnd_Click()
{
    guarded(m_services.report, QStringLiteral("mnuEnd_Click"), [&] {
        const MsgResult answer = m_services.dialogs.messageBox(
            {QStringLiteral("終了しますか？"), {}, MsgButtons::YesNo, MsgIcon::None, MsgResult::No});
        if (answer == MsgResult::Yes) {
            m_state.Ending = true;
            // The timer goes off before saving, so no pass starts while the list is written.
            setCheckTimerEnabled(false);
            // One rewrite of the settings file for both, however large it is.
            m_services.settings.writeAll({
                {Keys::FormHeight, Vb::singleToText(static_cast<float>(Twips::fromPixels(height())))},
                {Keys::FormWidth, Vb::singleToText(static_cast<float>(Twips::fromPixels(width())))},
            });
            m_store.ListSave();
            unloadSysTray();
            // Ends at once: the unload path (and its saving of the column widths) does not run.
            m_ended = true;
            m_services.endApplication(0);
            return;
        }
        // Declining the end offers the tray instead; declining both leaves the window as it is.
        const MsgResult toTray = m_services.dialogs.messageBox(
            {QStringLiteral("タスクトレイにしまいますか？"), {}, MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes});
        if (toTray == MsgResult::Yes) {
            hideToTray();
        }
    });
}

void MainWindow::unloadForSessionEnd()
{
    if (m_ended) {
        return;
    }
    // Ending is set before the unload, so applyCheckTimer keeps the timer off and fetches give up;
    // the unload mode takes the saving path rather than hiding to the tray.
    m_state.Ending = true;
    int cancel = 0;
    Form_QueryUnload(cancel, vbAppWindows);
    m_ended = true;
    m_services.endApplication(0);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // After the end has begun, any close is accepted without asking.
    if (m_ended) {
        event->accept();
        return;
    }
    // The program never closes this window itself (its ways out end the application directly),
    // so a close request is the user's: the close box, the window menu or the window manager.
    int cancel = 0;
    Form_QueryUnload(cancel, vbFormControlMenu);
    if (cancel != 0) {
        event->ignore();
        return;
    }
    event->accept();
    m_ended = true;
    m_services.endApplication(0);
}

void MainWindow::ListView1_DblClick()
{
    guarded(m_services.report, QStringLiteral("ListView1_DblClick"), [&] {
        const QModelIndexList rows = m_listView->selectionModel()->selectedRows();
        if (rows.isEmpty()) {
            return;
        }
        // Takes the lowest selected row, since the selection order need not follow the rows.
        // Example: rows 5 and 2 selected open row 2's page.
        int first = rows.front().row();
        for (const QModelIndex& index : rows) {
            first = std::min(first, index.row());
        }
        // The row's page opens in the user's browser through the shell, with the associate path
        // appended.
        m_services.shell.open(m_model.at(first).url + StoreAddresses::AssociatePath);
    });
}

void MainWindow::mnuChangeBuy_Click()
{
    m_purchaseCommands->mnuChangeBuy_Click(selectedRows());
}

void MainWindow::mnuNormalBuy_Click()
{
    m_purchaseCommands->mnuNormalBuy_Click(selectedRows());
}

void MainWindow::mnuOneClickChange_Click()
{
    m_purchaseCommands->mnuOneClickChange_Click(selectedRows());
}

void MainWindow::mnuChangeCart_Click()
{
    m_purchaseCommands->mnuChangeCart_Click(selectedRows());
}

void MainWindow::mnuCheckOnlyChange_Click()
{
    m_purchaseCommands->mnuCheckOnlyChange_Click(selectedRows());
}

void MainWindow::mnuThisItemTryBuy_Click()
{
    m_purchaseCommands->mnuThisItemTryBuy_Click(selectedRows());
}

void MainWindow::mnuCheckBuy_Click()
{
    m_purchaseCommands->mnuCheckBuy_Click();
}

void MainWindow::ListView1_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int, int)
{
    guarded(m_services.report, QStringLiteral("ListView1_MouseDown"), [&] {
        // A disabled list menu means right clicks do nothing.
        if (button == Qt::RightButton && m_mnuListview->isEnabled()) {
            // An ordering run or the test order may have switched the timer off and be waiting
            // for a page: closing the menu must not start a pass under it.
            const bool timerWas = m_checkTimerWanted;
            m_state.StopRequested = true;
            setCheckTimerEnabled(false);
            // The chosen command runs inside this wait.
            m_mnuListview->exec(QCursor::pos());
            // Puts back what the timer was wanted before the menu, not simply on, so a command
            // that turned it off keeps it off.
            setCheckTimerEnabled(timerWas);
            m_state.StopRequested = false;
        } else if (button == Qt::LeftButton) {
            // Stays set until the running pass ends; a pass starting now ends before its first row.
            m_state.StopRequested = true;
        }
    });
}

std::vector<int> MainWindow::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_listView->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // Sorted ascending, whatever order the user selected the rows in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MainWindow::mnuDelete_Click()
{
    m_listCommands.mnuDelete_Click(selectedRows());
}

void MainWindow::mnuEditName_Click()
{
    m_listCommands.mnuEditName_Click(selectedRows());
}

void MainWindow::mnuIconChangeToNone_Click()
{
    m_listCommands.mnuIconChangeToNone_Click(selectedRows());
}

void MainWindow::mnuListDelete_Click()
{
    m_listCommands.mnuListDelete_Click();
}

void MainWindow::mnuJump_Click()
{
    m_listCommands.mnuJump_Click();
}

void MainWindow::UpdateCheck()
{
    m_updateCheck.UpdateCheck(UpdateChecker::Caller::StartUp);
}

void MainWindow::mnuUpdateChk_Click()
{
    m_updateCheck.UpdateCheck(UpdateChecker::Caller::Menu);
}

void MainWindow::mnuUpdateChk2_Click()
{
    m_updateCheck.UpdateCheck(UpdateChecker::Caller::Menu);
}

void MainWindow::mnuAmazonSearch_Click()
{
    m_webLinks.mnuAmazonSearch_Click();
}

void MainWindow::mnuShouhinSearch2_Click()
{
    m_webLinks.mnuAmazonSearch_Click();
}

void MainWindow::mnuSoftHP_Click()
{
    m_webLinks.mnuSoftHP_Click();
}

void MainWindow::mnuReadme_Click()
{
    m_webLinks.mnuReadme_Click();
}

void MainWindow::mnuHelpOnlin_Click()
{
    m_webLinks.mnuHelpOnlin_Click();
}

void MainWindow::mnuSendMail_Click()
{
    m_webLinks.mnuSendMail_Click();
}

void MainWindow::mnuMaliSEnd2_Click()
{
    m_webLinks.mnuSendMail_Click();
}

void MainWindow::mnuBBS_Click()
{
    m_webLinks.mnuBBS_Click();
}

void MainWindow::mnuBBSsend_Click()
{
    m_webLinks.mnuBBS_Click();
}

void MainWindow::ListView1_OLEDragDrop(const QMimeData* data)
{
    try {
        // Only text drops are taken; anything else dropped is passed over without a message.
        if (data == nullptr || !data->hasText()) {
            return;
        }
        const QString text = data->text();
        // Both words are matched with letter case; only then is the trimmed text offered to the
        // add-item dialog as its address.
        if (text.contains(QLatin1String("http")) && text.contains(QLatin1String("amazon"))) {
            openAddItemDialog(text.trimmed());
            m_services.clock.doEvents();
        }
    } catch (const RuntimeError& e) {
        m_services.report.inProcedure(QStringLiteral("ListView1_OLEDragDrop"), QStringLiteral("Form1"), e);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::Resize) {
        Form_Resize();
    }
    // The event is always passed on, so the body still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::hideToTray()
{
    // Hides only when a tray icon exists and the shell can show one; otherwise it minimises so the
    // window stays reachable.
    if (m_trayForm && m_services.notifyShell.isAvailable()) {
        hide();
    } else {
        showMinimized();
    }
}

void MainWindow::bringToFront(bool restoreState)
{
    if (restoreState) {
        // The window state is cleared only when asked: the tray's open command and its left click
        // ask, its double click and the add command do not.
        setWindowState(Qt::WindowNoState);
    }
    show();
    raise();
    activateWindow();
}

void MainWindow::chkSysTray_Click()
{
    guarded(m_services.report, QStringLiteral("chkSysTray_Click"), [&] {
        if (!m_chkSysTray->isChecked()) {
            unloadSysTray();
            return;
        }
        // Any existing tray form is removed first, so checking again never leaves two icons.
        unloadSysTray();
        m_trayForm = new TrayForm(m_services.notifyShell, m_services.report, m_services.log, this);
        connect(m_trayForm, &TrayForm::MenuClick, this, &MainWindow::m_frmSysTray_MenuClick);
        connect(m_trayForm, &TrayForm::SysTrayDoubleClick, this, &MainWindow::m_frmSysTray_SysTrayDoubleClick);
        connect(m_trayForm, &TrayForm::SysTrayMouseDown, this, &MainWindow::m_frmSysTray_SysTrayMouseDown);
        // The second argument is the key that m_frmSysTray_MenuClick compares against.
        m_trayForm->AddMenuItem(QStringLiteral("商品追加"), QStringLiteral("商品追加"), true);
        m_trayForm->AddMenuItem(QStringLiteral("&Open"), QStringLiteral("open"), true);
        m_trayForm->AddMenuItem(QStringLiteral("Amazonへ"), QStringLiteral("Amazonへ"), false);
        m_trayForm->AddMenuItem(QStringLiteral("-"), QString(), false);
        m_trayForm->AddMenuItem(QStringLiteral("&Close"), QStringLiteral("close"), false);
        m_trayForm->setToolTip(QStringLiteral("Tolvaren"));
        SetIcon();
    });
}

void MainWindow::SetIcon()
{
    guarded(m_services.report, QStringLiteral("SetIcon"), [&] {
        if (!m_trayForm) {
            // SetIcon needs a tray form; without one it raises object-not-set, which guarded
            // reports.
            throw RuntimeError(ErrNo::ObjectNotSet);
        }
        // The icon is made from the same picture the hidden Image1 label holds.
        m_trayForm->setIconHandle(m_services.notifyShell.iconHandle(QIcon(m_image1->pixmap())));
    });
}

void MainWindow::m_frmSysTray_MenuClick(int, const QString& sKey)
{
    guarded(m_services.report, QStringLiteral("m_frmSysTray_MenuClick"), [&] {
        // Adding brings the window forward first, so the dialog opens in front of it.
        if (sKey == QStringLiteral("商品追加")) {
            bringToFront(false);
            openAddItemDialog({});
        } else if (sKey == QStringLiteral("Amazonへ")) {
            GotoAmazon();
        } else if (sKey == QLatin1String("open")) {
            bringToFront(true);
        } else if (sKey == QLatin1String("close")) {
            // The tray's close asks the same questions as the end command in the menu.
            mnuEnd_Click();
        }
    });
}

void MainWindow::m_frmSysTray_SysTrayDoubleClick(int)
{
    guarded(m_services.report, QStringLiteral("m_frmSysTray_SysTrayDoubleClick"), [&] { bringToFront(false); });
}

void MainWindow::m_frmSysTray_SysTrayMouseDown(int eButton)
{
    guarded(m_services.report, QStringLiteral("m_frmSysTray_SysTrayMouseDown"), [&] {
        // Button 2 shows the tray's menu and button 1 brings the window back; other buttons do
        // nothing.
        if (eButton == 2) {
            if (m_trayForm) {
                m_trayForm->ShowMenu();
            }
        } else if (eButton == 1) {
            bringToFront(true);
        }
    });
}

void MainWindow::mnugGotoTray_Click()
{
    guarded(m_services.report, QStringLiteral("mnugGotoTray_Click"), [&] { hideToTray(); });
}

void MainWindow::setCheckTimerEnabled(bool on)
{
    // The wanted flag is kept apart from the pauses, so a pause ending cannot switch on a timer
    // that was meant to be off.
    m_checkTimerWanted = on;
    applyCheckTimer();
}

void MainWindow::pauseChecks()
{
    // Pauses nest, and each pauseChecks needs its own resumeChecks. Example: two open dialogs give
    // a count of 2, and the timer stays off until both have resumed.
    ++m_checkPauses;
    applyCheckTimer();
}

void MainWindow::resumeChecks()
{
    // An extra resume leaves the count at zero instead of going below it.
    if (m_checkPauses > 0) {
        --m_checkPauses;
    }
    applyCheckTimer();
}

void MainWindow::applyCheckTimer()
{
    // Runs only when wanted, with no pause held and no end begun. A running timer is left alone
    // because QTimer::start restarts its interval, which would push the next tick back each time.
    const bool run = m_checkTimerWanted && m_checkPauses == 0 && !m_state.Ending;
    if (run && !m_timer1->isActive()) {
        m_timer1->start();
    } else if (!run) {
        m_timer1->stop();
    }
}

void MainWindow::ShowBalloonTip(const QString& sMessage, const QString& sTitle, int eIcon, int lTimeOutMs)
{
    // The tip shows on the tray icon when there is one.
    if (m_trayForm) {
        m_trayForm->ShowBalloonTip(sMessage, sTitle, eIcon, lTimeOutMs);
    } else if (m_services.log) {
        // No icon to show it on; the user can still find it in the log.
        m_services.log->write(QStringLiteral("balloon"), sTitle + QStringLiteral(": ") + sMessage);
    }
}

void MainWindow::setBrowserViewInFront(bool inFront)
{
    if (inFront) {
        // Shown only while in front; while hidden behind the list it costs no layout.
        m_webView->show();
        m_webView->raise();
    } else {
        m_webView->hide();
        m_listView->raise();
    }
}

void MainWindow::ListSave()
{
    m_store.ListSave();
}

void MainWindow::openSettingsDialog()
{
    guarded(m_services.report, QStringLiteral("mnuConfig_Click"), [&] {
        // One dialog at a time: asking again brings the open one to the front.
        if (m_form2) {
            m_form2->showNormal();
            m_form2->raise();
            m_form2->activateWindow();
            return;
        }
        m_form2 = new SettingsDialog(Form2Services{m_services.settings, m_services.dialogs, m_services.report, m_registry,
                                m_services.paths, *this, m_ports, m_state},
            this);
        m_form2->Form_Load();
        // m_form2 becomes null when the dialog is deleted during Form_Load, and then nothing is
        // shown.
        if (m_form2) {
            m_form2->show();
        }
    });
}

void MainWindow::openBestseller()
{
    // One window at a time: asking again brings the open one to the front.
    if (!m_form4) {
        // The window is a child of this one and is kept until it is deleted; each later call only
        // shows it again.
        m_form4 = new BestsellerWindow(Form4Services{m_services.settings, m_services.report, m_services.shell,
                                m_services.clock, *this, m_state, m_ports, m_pageFetch, m_webSession,
                                m_services.browserWindows, m_services.htmlPanes},
            this);
    }
    m_form4->showWindow();
}

void MainWindow::openAddItemDialog(const QString& address)
{
    // Reuses the open dialog; its unloaded signal clears the pointer, so the next call builds a
    // new one.
    if (!m_form3) {
        m_form3 = new AddItemDialog(Form3Services{*this, m_ports, m_state, m_services.settings, m_services.dialogs,
            m_services.report, m_services.clock, m_pageFetch, m_services.browserWindows});
        // Closing deletes it; the next opening starts with fresh controls.
        connect(m_form3, &AddItemDialog::unloaded, this, [this] { m_form3 = nullptr; });
    }
    // An empty address leaves the address box as it is.
    m_form3->showWithAddress(address);
}

void MainWindow::GotoAmazon()
{
    m_webLinks.GotoAmazon();
}
