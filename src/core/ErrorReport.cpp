/*
 * Turns a caught RuntimeError into one of three fixed texts. Each is written to the log when there
 * is one, then shown in an OK box. The log line is written before the box is shown, so it exists
 * while the box is open.
 */
#include "core/ErrorReport.h"

#include "core/Log.h"
#include "platform/Dialogs.h"

ErrorReport::ErrorReport(Dialogs& dialogs, Log* log)
    : m_dialogs(dialogs)
    , m_log(log)
{
}

void ErrorReport::common(const QString& tag, const RuntimeError& error)
{
    // For error 13 with description D under tag "ListSave" this gives the text "ErrorNo:13 D" and
    // the title "[ListSave] Line:0". In this form the line is always 0.
    const QString text = QLatin1String("ErrorNo:") + QString::number(error.number()) + QLatin1Char(' ')
        + error.description();
    const QString title = QLatin1Char('[') + tag + QLatin1String("] Line:0");
    // The log is optional: with a null log only the log line is skipped, and the box is still
    // shown.
    if (m_log != nullptr) {
        m_log->write(QStringLiteral("error"), title + QLatin1Char(' ') + text);
    }
    m_dialogs.messageBox({text, title, MsgButtons::Ok, MsgIcon::Exclamation, std::nullopt});
}

void ErrorReport::inProcedure(const QString& procedure, const QString& form, const RuntimeError& error)
{
    // Unlike common, these two forms show an empty title and no icon. The log gets exactly the
    // text the box shows.
    const QString text = QLatin1String("Error ") + QString::number(error.number()) + QLatin1String(" (")
        + error.description() + QLatin1String(") in procedure ") + procedure + QLatin1String(" of Form ") + form;
    if (m_log != nullptr) {
        m_log->write(QStringLiteral("error"), text);
    }
    m_dialogs.messageBox({text, QString(), MsgButtons::Ok, MsgIcon::None, std::nullopt});
}

void ErrorReport::inProcedureAtLine(const QString& procedure, const QString& form, int line, const RuntimeError& error)
{
    const QString text = QLatin1String("Error ") + QString::number(error.number()) + QLatin1String(" ErrorLine:")
        + QString::number(line) + QLatin1String("  (") + error.description() + QLatin1String(") in procedure ")
        + procedure + QLatin1String(" of Form ") + form;
    if (m_log != nullptr) {
        m_log->write(QStringLiteral("error"), text);
    }
    m_dialogs.messageBox({text, QString(), MsgButtons::Ok, MsgIcon::None, std::nullopt});
}
