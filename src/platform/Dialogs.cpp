/*
 * Shows the program's message and input boxes with Qt and works out a request's default button.
 * messageBox maps the request's icon and button set onto a modal QMessageBox, marks its default
 * and escape buttons, and maps the pressed button back to a MsgResult; inputBox wraps
 * QInputDialog::getText. An empty request title falls back to the application's title.
 * effectiveDefault is shared with NonInteractiveDialogs, whose answers are that default.
 */
#include "platform/Dialogs.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

MsgResult MessageBoxRequest::effectiveDefault() const
{
    if (defaultButton) {
        return *defaultButton;
    }
    // Without an explicit choice the first button of the set is the default: Ok or Yes.
    switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel:
        return MsgResult::Ok;
    case MsgButtons::YesNo:
        return MsgResult::Yes;
    }
    // Reached only for a value outside the enumeration.
    return MsgResult::Ok;
}

QString toString(MsgResult result)
{
    switch (result) {
    case MsgResult::Ok:
        return QStringLiteral("OK");
    case MsgResult::Cancel:
        return QStringLiteral("Cancel");
    case MsgResult::Yes:
        return QStringLiteral("Yes");
    case MsgResult::No:
        return QStringLiteral("No");
    }
    return {};
}

QtDialogs::QtDialogs(QString applicationTitle)
    : m_title(std::move(applicationTitle))
{
}

MsgResult QtDialogs::messageBox(const MessageBoxRequest& request)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(request.title.isEmpty() ? m_title : request.title);
    box.setText(request.text);
    switch (request.icon) {
    case MsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }

    struct Choice
    {
        QMessageBox::StandardButton button;
        MsgResult result;
    };
    // The order matters: the last entry is the cancelling answer (Cancel, No, or Ok when it is
    // alone) used for Escape and for unknown results.
    std::vector<Choice> choices;
    switch (request.buttons) {
    case MsgButtons::Ok:
        choices = {{QMessageBox::Ok, MsgResult::Ok}};
        break;
    case MsgButtons::OkCancel:
        choices = {{QMessageBox::Ok, MsgResult::Ok}, {QMessageBox::Cancel, MsgResult::Cancel}};
        break;
    case MsgButtons::YesNo:
        choices = {{QMessageBox::Yes, MsgResult::Yes}, {QMessageBox::No, MsgResult::No}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const Choice& c : choices) {
        set |= c.button;
    }
    box.setStandardButtons(set);
    const MsgResult wantedDefault = request.effectiveDefault();
    // A default outside the set, such as No for an Ok box, marks no button and leaves Qt's own
    // default.
    for (const Choice& c : choices) {
        if (c.result == wantedDefault) {
            box.setDefaultButton(c.button);
        }
    }
    // Closing the box with Escape or its close button answers like the cancelling button.
    box.setEscapeButton(choices.back().button);

    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const Choice& c : choices) {
        if (c.button == pressed) {
            return c.result;
        }
    }
    // Any other value from exec falls back to the cancelling answer.
    return choices.back().result;
}

std::optional<QString> QtDialogs::inputBox(const InputBoxRequest& request)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, request.title.isEmpty() ? m_title : request.title,
        request.prompt, QLineEdit::Normal, request.defaultText, &ok);
    // Cancel gives no value; OK with an empty field gives an empty string, which is a different
    // answer.
    if (!ok) {
        return std::nullopt;
    }
    return text;
}
