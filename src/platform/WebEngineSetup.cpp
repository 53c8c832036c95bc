#include "platform/WebEngineSetup.h"

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Chromium inside Qt WebEngine deletes some objects with a size the sanitizer disagrees with; it
// would stop the program on the first page shown. Everything else stays checked.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

void prepareWebEngine()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto add = [&flags](const QByteArray& flag) {
        if (!flags.contains(flag)) {
            flags = flags.isEmpty() ? flag : flags + ' ' + flag;
        }
    };
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        add("--no-sandbox");
    }
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        add("--disable-gpu");
    }
    if (!flags.isEmpty()) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}
