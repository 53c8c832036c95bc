#pragma once

#include "platform/Dialogs.h"

class Log;

// Writes every box and the answer taken to the log, then passes it on.
class LoggedDialogs final : public Dialogs
{
public:
    LoggedDialogs(Dialogs& inner, Log& log);
    MsgResult messageBox(const MessageBoxRequest& request) override;
    std::optional<QString> inputBox(const InputBoxRequest& request) override;

private:
    Dialogs& m_inner;
    Log& m_log;
};
