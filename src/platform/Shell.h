#pragma once

#include <QString>

// Opens a document or web address with the user's default handler, as the desktop's "open"
// verb does.
class Shell
{
public:
    virtual ~Shell() = default;
    // True when a handler accepted the request.
    virtual bool open(const QString& target) = 0;
};

class DesktopShell final : public Shell
{
public:
    bool open(const QString& target) override;
};
