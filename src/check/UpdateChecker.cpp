/*
 * Fetches a version number from the maker's site, compares it with the program's own version
 * turned into a number the same way, and offers the distribution page when the published one is
 * higher. m_running keeps a second call out while the fetch lets events run, and a scope guard
 * clears it on every way out, an exception included. Runtime errors go to the error report.
 */
#include "check/UpdateChecker.h"

#include "core/AppState.h"
#include "core/ErrorReport.h"
#include "core/MakerSite.h"
#include "core/Settings.h"
#include "core/SubsystemPorts.h"
#include "core/VbConvert.h"
#include "core/Version.h"
#include "platform/Dialogs.h"
#include "platform/web/Inet.h"

UpdateChecker::UpdateChecker(Settings& settings, Dialogs& dialogs, ErrorReport& report, Inet& inet1, Clock& clock,
    const AppState& state, SubsystemPorts& ports)
    : m_settings(settings)
    , m_dialogs(dialogs)
    , m_report(report)
    , m_inet1(inet1)
    , m_clock(clock)
    , m_state(state)
    , m_ports(ports)
    , m_own(buildVersion())
{
}

UpdateChecker::Version UpdateChecker::buildVersion()
{
    return {TOLVAREN_VERSION_MAJOR, TOLVAREN_VERSION_MINOR, TOLVAREN_VERSION_REVISION};
}

std::int32_t UpdateChecker::versionNumber(Version version)
{
    return Vb::toInt32(QString::number(version.major) + QString::number(version.minor)
        + QStringLiteral("%1").arg(version.revision, 3, 10, QLatin1Char('0')));
}

void UpdateChecker::UpdateCheck(Caller caller)
{
    // The fetch lets events run, so a menu command can ask again meanwhile; the check already
    // under way answers both.
    if (m_running) {
        return;
    }
    const QString address = MakerSite::page(m_settings, QStringLiteral("/Pell/tolvver.txt"));
    if (address.isEmpty()) {
        if (caller == Caller::Menu) {
            MakerSite::tellNotSet(
                m_dialogs, QStringLiteral("アップデートの確認先（製作者のWebサイト）のアドレスが設定されていません。"));
        }
        return;
    }
    m_running = true;
    // Clears m_running on every way out after this point: the early return on ending, a normal end
    // and a caught error alike.
    const struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{m_running};
    try {
        const std::int32_t own = versionNumber(m_own);
        m_inet1.setRequestTimeout(360);
        // The fetch polls this lambda so it can stop once the program is ending; the test after it
        // keeps a dialog from opening then.
        const QString text = m_inet1.OpenURL(address, m_clock, [this] { return m_state.Ending; });
        if (m_state.Ending) {
            return;
        }
        const std::int32_t published = Vb::toInt32(text);
        // Only a strictly higher number asks; an equal or lower one stays silent, even for a menu
        // command.
        if (published > own) {
            const MsgResult answer
                = m_dialogs.messageBox({QStringLiteral("最新バージョンが公開されています。配布ページへ移動しますか？"),
                    QString(), MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes});
            // Nothing happens on Yes when no purchase subsystem is connected.
            if (answer == MsgResult::Yes && m_ports.purchase != nullptr) {
                m_ports.purchase->GOHome();
            }
        }
    } catch (const RuntimeError& e) {
        m_report.inProcedureAtLine(QStringLiteral("UpdateCheck"), QStringLiteral("Form1"), 0, e);
    }
}
