/*
 * Loads the web engine module's parts on demand through m_module.parts() and falls back to other
 * behaviour when that returns null. Browser windows come from one BrowserWindows made with the
 * storage folder at the first successful open and kept from then on. Each pane is asked of the
 * module separately, and without the module it becomes a TextHtmlPane. Every failed open or create
 * shows the message box again.
 */
#include "platform/LazyWebEngine.h"

#include "platform/Dialogs.h"
#include "platform/TextHtmlPane.h"
#include "platform/WebEngineModule.h"

LazyWebEngine::LazyWebEngine(WebEngineModule& module, QString storageFolder, Dialogs& dialogs)
    : m_module(module)
    , m_storageFolder(std::move(storageFolder))
    , m_dialogs(dialogs)
{
}

LazyWebEngine::~LazyWebEngine() = default;

BrowserWindow* LazyWebEngine::open()
{
    if (!m_windows) {
        WebEngineParts* parts = m_module.parts();
        if (parts == nullptr) {
            tellUnavailable();
            return nullptr;
        }
        m_windows = parts->browserWindows(m_storageFolder);
    }
    return m_windows->open();
}

std::vector<BrowserWindow*> LazyWebEngine::windows() const
{
    // Before the first successful open, the list is empty.
    return m_windows ? m_windows->windows() : std::vector<BrowserWindow*>{};
}

HtmlPane* LazyWebEngine::create(Shell& shell, QWidget* parent)
{
    if (WebEngineParts* parts = m_module.parts()) {
        return parts->htmlPane(shell, parent);
    }
    tellUnavailable();
    return new TextHtmlPane(shell, parent);
}

QString LazyWebEngine::unavailableText(const QString& why)
{
    return QStringLiteral("ブラウザの部品を読み込めなかったため、ページを表示できません。\r\n"
                          "ブラウザを使わない機能はそのままお使いいただけます。\r\n"
                          "Tolvaren をインストールし直すと直ることがあります。\r\n\r\n")
        + why;
}

void LazyWebEngine::tellUnavailable()
{
    m_dialogs.messageBox({unavailableText(m_module.error()), QString(), MsgButtons::Ok, MsgIcon::Exclamation, std::nullopt});
}
