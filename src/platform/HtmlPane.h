#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class Shell;

// A pane showing HTML the program builds, the way a reader sees it. Nothing in it runs scripts;
// a link or form the user follows opens in the user's own browser, never in the pane.
class HtmlPane : public QWidget
{
public:
    using QWidget::QWidget;

    // An empty page, as "about:blank" is.
    virtual void navigateBlank() = 0;
    // Makes `html` the body of the page shown.
    virtual void setBodyHtml(const QString& html) = 0;
    // The body set last.
    virtual QString bodyHtml() const = 0;
    // The text the page shows (its rendered text, not its markup), delivered once the body set
    // last is on screen.
    virtual void readText(std::function<void(const QString&)> done) = 0;
};

// Where HTML panes come from.
class HtmlPanes
{
public:
    virtual ~HtmlPanes() = default;
    // A new pane, a child of `parent`; links and forms the user follows go to `shell`.
    virtual HtmlPane* create(Shell& shell, QWidget* parent) = 0;
};
