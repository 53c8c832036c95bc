// The entry of the module the program opens when it first needs Qt WebEngine.
#include "platform/WebEngineModule.h"
#include "webengine/WebEnginePane.h"
#include "webengine/WebEngineWindows.h"

namespace {

class Parts final : public WebEngineParts
{
public:
    std::unique_ptr<BrowserWindows> browserWindows(const QString& storageFolder) override
    {
        return std::make_unique<WebEngineWindows>(storageFolder);
    }
    HtmlPane* htmlPane(Shell& shell, QWidget* parent) override { return new WebEnginePane(shell, parent); }
};

} // namespace

extern "C" Q_DECL_EXPORT int tolvaren_webengine_revision()
{
    return WebEnginePartsRevision;
}

extern "C" Q_DECL_EXPORT WebEngineParts* tolvaren_webengine_parts()
{
    static Parts parts;
    return &parts;
}
