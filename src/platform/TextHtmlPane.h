#pragma once

#include "platform/HtmlPane.h"

class QTextBrowser;

// An HtmlPane without a web engine: Qt's rich-text view shows the markup as far as it can
// (text, tables, links; no pictures, no styles sheets of the web, never a script). Links go
// to the shell, as in every pane. For when the engine cannot be had.
class TextHtmlPane final : public HtmlPane
{
public:
    explicit TextHtmlPane(Shell& shell, QWidget* parent = nullptr);

    void navigateBlank() override;
    void setBodyHtml(const QString& html) override;
    QString bodyHtml() const override { return m_body; }
    void readText(std::function<void(const QString&)> done) override;

private:
    Shell& m_shell;
    QTextBrowser* m_view;
    QString m_body;
};
