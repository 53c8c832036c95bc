/*
 * Wraps another Dialogs. The inner box is shown first and its answer logged after it, so each log
 * line records the choice actually taken.
 */
#include "core/LoggedDialogs.h"

#include "core/Log.h"

LoggedDialogs::LoggedDialogs(Dialogs& inner, Log& log)
    : m_inner(inner)
    , m_log(log)
{
}

MsgResult LoggedDialogs::messageBox(const MessageBoxRequest& request)
{
    const MsgResult answer = m_inner.messageBox(request);
    m_log.write(QStringLiteral("msgbox"),
        QLatin1Char('"') + request.text + QLatin1String("\" -> ") + toString(answer));
    return answer;
}

std::optional<QString> LoggedDialogs::inputBox(const InputBoxRequest& request)
{
    auto answer = m_inner.inputBox(request);
    // A cancelled box logs the word Cancel, while an empty answer logs two quotes, so the two
    // cases stay distinct in the log.
    m_log.write(QStringLiteral("inputbox"),
        QLatin1Char('"') + request.prompt + QLatin1String("\" -> ")
            + (answer ? QLatin1Char('"') + *answer + QLatin1Char('"') : QStringLiteral("Cancel")));
    return answer;
}
