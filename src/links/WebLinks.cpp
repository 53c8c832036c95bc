/*
 * Carries out the help and link commands of the menus. Each public command runs inside guarded,
 * which reports a failure under the command's name instead of letting it leave the handler.
 * Addresses come from the settings: the maker's pages through MakerSite, the mail link from the
 * author's address, the store's front page from the store host. Files and pages go to the desktop
 * shell through open(), which tells the user when nothing took them; only GotoAmazon uses one of
 * the program's own browser windows.
 */
#include "links/WebLinks.h"

#include "core/ErrorReport.h"
#include "core/MakerSite.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "platform/BrowserWindows.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"

#include <QFileInfo>

#include <utility>

namespace {

const QString MakerSiteNotSet = QStringLiteral("製作者のWebサイトのアドレスが設定されていません。");

} // namespace

WebLinks::WebLinks(Settings& settings, Shell& shell, Dialogs& dialogs, ErrorReport& report, SubsystemPorts& ports,
    BrowserWindows& browserWindows, Clock& clock, QString programFolder)
    : m_settings(settings)
    , m_shell(shell)
    , m_dialogs(dialogs)
    , m_report(report)
    , m_ports(ports)
    , m_browserWindows(browserWindows)
    , m_clock(clock)
    , m_programFolder(std::move(programFolder))
{
}

QString WebLinks::readmePath(const QString& folder)
{
    // Example: "/opt/app" and "/opt/app/" both give "/opt/app/readme.txt".
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + QLatin1String("readme.txt");
}

QString WebLinks::mailLink() const
{
    // The author's address is taken from the settings as it stands, with the subject appended
    // after it.
    return QLatin1String("mailto:") + m_settings.sGet_ini(Keys::AuthorMail)
        + QStringLiteral("?subject=Tolvarenについて");
}

QString WebLinks::storeFrontPage() const
{
    return m_settings.sGet_ini(Keys::HostStore) + QLatin1String("/exec/obidos/redirect?tag=quorvane-22/ref=nosim");
}

void WebLinks::mnuAmazonSearch_Click()
{
    guarded(m_report, QStringLiteral("mnuAmazonSearch_Click"), [&] {
        // With no bestseller port attached the command does nothing and says nothing.
        if (m_ports.windows != nullptr) {
            m_ports.windows->openBestseller();
        }
    });
}

void WebLinks::mnuSoftHP_Click()
{
    guarded(m_report, QStringLiteral("mnuSoftHP_Click"), [&] {
        // Tested before the purchase port, so a missing site address is told even when no purchase
        // service is attached.
        if (MakerSite::address(m_settings).isEmpty()) {
            MakerSite::tellNotSet(m_dialogs, MakerSiteNotSet);
            return;
        }
        if (m_ports.purchase != nullptr) {
            m_ports.purchase->GOHome();
        }
    });
}

void WebLinks::mnuReadme_Click()
{
    guarded(m_report, QStringLiteral("mnuReadme_Click"), [&] {
        const QString path = readmePath(m_programFolder);
        // Tested first so the message shows the full path that was looked for.
        if (!QFileInfo::exists(path)) {
            m_dialogs.messageBox({QStringLiteral("簡易ヘルプのファイルが見つかりません。\r\n") + path, QString(),
                MsgButtons::Ok, MsgIcon::Exclamation, std::nullopt});
            return;
        }
        open(path);
    });
}

void WebLinks::mnuHelpOnlin_Click()
{
    guarded(m_report, QStringLiteral("mnuHelpOnlin_Click"),
        [&] { openMakerPage(QStringLiteral("/Pell/tolv/index.html")); });
}

void WebLinks::mnuSendMail_Click()
{
    guarded(m_report, QStringLiteral("mnuSendMail_Click"), [&] { open(mailLink()); });
}

void WebLinks::mnuBBS_Click()
{
    guarded(m_report, QStringLiteral("mnuBBS_Click"), [&] { openMakerPage(QStringLiteral("/Pell/bbs.html")); });
}

void WebLinks::GotoAmazon()
{
    guarded(m_report, QStringLiteral("GotoAmazon"), [&] {
        BrowserWindow* window = m_browserWindows.open();
        if (window == nullptr) {
            // Nothing more is reported here, since opening the window has already told the user.
            return; // the user has been told why
        }
        window->Navigate2(storeFrontPage());
        window->setVisible(true);
        // Lets the new window show and begin loading before the command returns.
        m_clock.doEvents();
    });
}

void WebLinks::openMakerPage(const QString& path)
{
    const QString page = MakerSite::page(m_settings, path);
    // An empty page is taken as no site set.
    if (page.isEmpty()) {
        MakerSite::tellNotSet(m_dialogs, MakerSiteNotSet);
        return;
    }
    open(page);
}

void WebLinks::open(const QString& target)
{
    // The desktop says nothing when no program takes the request; the user should know.
    if (!m_shell.open(target)) {
        m_dialogs.messageBox({QStringLiteral("次のアドレスを開けませんでした。\r\n") + target, QString(),
            MsgButtons::Ok, MsgIcon::Exclamation, std::nullopt});
    }
}
