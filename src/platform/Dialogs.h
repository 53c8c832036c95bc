#pragma once

#include <QString>

#include <optional>

class QWidget;

// The message box and input box the program talks to the user through.
enum class MsgButtons { Ok, OkCancel, YesNo };
enum class MsgIcon { None, Information, Exclamation, Critical };
enum class MsgResult { Ok, Cancel, Yes, No };

struct MessageBoxRequest
{
    QString text;
    QString title; // empty: the application's title
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    // The button Enter presses; when unset the first button of the set.
    std::optional<MsgResult> defaultButton;

    MsgResult effectiveDefault() const;
};

struct InputBoxRequest
{
    QString prompt;
    QString title;
    QString defaultText;
};

class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual MsgResult messageBox(const MessageBoxRequest& request) = 0;
    // The text entered, or nothing when the user cancelled.
    virtual std::optional<QString> inputBox(const InputBoxRequest& request) = 0;
};

// Real boxes on screen, owned by `parent` when given.
class QtDialogs final : public Dialogs
{
public:
    explicit QtDialogs(QString applicationTitle);
    void setParent(QWidget* parent) { m_parent = parent; }
    MsgResult messageBox(const MessageBoxRequest& request) override;
    std::optional<QString> inputBox(const InputBoxRequest& request) override;

private:
    QString m_title;
    QWidget* m_parent = nullptr;
};

// For unattended runs: every message box takes its default button, every input box cancels,
// and no window opens.
class NonInteractiveDialogs final : public Dialogs
{
public:
    MsgResult messageBox(const MessageBoxRequest& request) override { return request.effectiveDefault(); }
    std::optional<QString> inputBox(const InputBoxRequest&) override { return std::nullopt; }
};

QString toString(MsgResult result);
