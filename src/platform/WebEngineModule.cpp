#include "platform/WebEngineModule.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>

#ifndef TOLVAREN_MODULE_INSTALL_DIR
#define TOLVAREN_MODULE_INSTALL_DIR "../lib/tolvaren"
#endif

// Qt GUI's process-wide GL context that the engine shares its textures through (exported by
// QtGui, declared in its private headers only).
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// The engine composites on the GPU only through a GL context every other context shares with.
// A program linking the engine gets one made before its QApplication; opened later, the
// engine finds it here, made just before the engine's libraries are mapped. Where no GL context
// can be made (no display, no driver) the engine draws in software, as it would anyway.
void prepareSharedGlContext()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr || qt_gl_global_share_context()) {
        return;
    }
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    if (context->create()) {
        qt_gl_set_global_share_context(context);
    } else {
        delete context;
    }
}

} // namespace

QStringList webEngineModuleFolders(const QString& exeFolder)
{
    QStringList folders;
    const QString named = qEnvironmentVariable("TOLVAREN_MODULE_DIR");
    if (!named.isEmpty()) {
        folders << named;
    }
    folders << exeFolder << QDir::cleanPath(exeFolder + u'/' + QStringLiteral(TOLVAREN_MODULE_INSTALL_DIR));
    return folders;
}

WebEngineModule::WebEngineModule(QStringList folders)
    : m_folders(std::move(folders))
{
}

WebEngineParts* WebEngineModule::parts()
{
    if (m_parts) {
        return m_parts;
    }
    QString file;
    for (const QString& folder : m_folders) {
        const QString candidate = QDir(folder).filePath(QLatin1String(WebEngineModuleFile));
        if (QFileInfo(candidate).isFile()) {
            file = candidate;
            break;
        }
    }
    if (file.isEmpty()) {
        m_error = QLatin1String(WebEngineModuleFile) + QStringLiteral(" がありません（探した場所: ")
            + m_folders.join(QStringLiteral(", ")) + u'）';
        return nullptr;
    }

    prepareSharedGlContext();
    m_library.setFileName(file);
    // The engine's libraries keep threads and handlers of their own: once mapped they stay.
    m_library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return nullptr;
    }
    using Revision = int (*)();
    using Parts = WebEngineParts* (*)();
    const auto revision = reinterpret_cast<Revision>(m_library.resolve(WebEngineRevisionSymbol));
    const auto parts = reinterpret_cast<Parts>(m_library.resolve(WebEnginePartsSymbol));
    if (revision == nullptr || parts == nullptr || revision() != WebEnginePartsRevision) {
        m_error = file + QStringLiteral(" はこのバージョンの Tolvaren 用ではありません");
        return nullptr;
    }
    m_parts = parts();
    m_error.clear();
    return m_parts;
}
