#pragma once

#include "platform/web/WebSession.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct DomNode;
struct DomTree;

// What a document asks of the browser showing it: a click that follows a link or submits a
// form starts a navigation there.
class DocumentHost
{
public:
    virtual ~DocumentHost() = default;
    virtual void navigateFromDocument(const HttpRequest& request) = 0;
};

// One element of a page. A null element stands for "no such element"; reading it raises run-time
// error 91 as the original object model does. Handles stay valid after the page they came from
// was replaced; a click on such an element still navigates the browser that showed it.
class HtmlElement
{
public:
    HtmlElement() = default;
    HtmlElement(std::shared_ptr<DomTree> tree, DomNode* node);

    bool isNull() const { return m_node == nullptr; }
    QString tagName() const; // upper case, as the object model reports it

    // Attribute by name without regard to case. "value" reads the current value of a form
    // control; "href", "src" and "action" read the absolute address; "type" reads the control's
    // type in lower case ("text" when unset). Empty when the attribute is absent.
    QString getAttribute(const QString& name) const;
    bool hasAttribute(const QString& name) const;
    // "value" changes what the form submits; "checked" ("true"/"false") the check state.
    void setAttribute(const QString& name, const QString& value);

    QString innerText() const;
    QString innerHTML() const;
    void setInnerHTML(const QString& markup);
    QString outerHTML() const;

    bool checked() const;
    void setChecked(bool on);

    // As a user's click: a submit or image input (or a submit button) submits its form, a check
    // box toggles, a radio button is chosen, a link (or anything inside one) is followed.
    void click();

    HtmlElement parentElement() const;
    // The form a control belongs to; null when none.
    HtmlElement form() const;
    // Descendants with the tag name (case-insensitive; empty: all), in document order.
    std::vector<HtmlElement> getElementsByTagName(const QString& tag) const;

    DomNode* node() const { return m_node; }
    bool operator==(const HtmlElement& other) const { return m_node == other.m_node; }

private:
    DomNode* require() const;

    std::shared_ptr<DomTree> m_tree;
    DomNode* m_node = nullptr;
};

// A loaded page. A null document stands for "no document"; using it raises run-time error 91.
class HtmlDocument
{
public:
    HtmlDocument() = default;
    explicit HtmlDocument(std::shared_ptr<DomTree> tree);

    // Parses a page. `url` is the page's address (after redirects), `charset` what it was
    // decoded from and what its forms are encoded in.
    static HtmlDocument parse(const QString& html, const QString& url, const QByteArray& charset);
    // An XML answer: `source` is its text; the document shows that text.
    static HtmlDocument fromXml(const QString& source, const QString& url);
    static HtmlDocument blank();

    bool isNull() const { return m_tree == nullptr; }

    // The document's "ReadyState": "loading" once the browser has left it, else "complete".
    QString readyState() const;
    QString title() const;
    HtmlElement body() const;
    HtmlElement documentElement() const;
    // The "all" collection, filtered by tag name without regard to case (empty: every element).
    std::vector<HtmlElement> all(const QString& tag = {}) const;
    // The first element whose name or id is `nameOrId`; raises error 91 when there is none.
    HtmlElement item(const QString& nameOrId) const;
    QString locationHref() const;
    QByteArray charset() const;

    // For an XML answer its source text (what an XML parser then loads); empty for a page.
    bool isXml() const;
    QString xmlSource() const;
    // The HTTP status the page came with; 0 for a page that did not come over HTTP.
    long httpStatus() const;

    // The whole page as markup, as it stands now.
    QString html() const;

    // Used by the browser.
    void setHost(const std::shared_ptr<DocumentHost*>& host);
    void markLeft();
    const std::shared_ptr<DomTree>& tree() const { return m_tree; }

private:
    const DomTree& require() const;

    std::shared_ptr<DomTree> m_tree;
};

// The node tree behind documents and elements.
struct DomNode
{
    enum class Kind { Document, Element, Text, Comment };

    Kind kind = Kind::Element;
    QString tag; // lower case
    std::vector<std::pair<QString, QString>> attributes;
    QString text; // text and comment nodes
    DomNode* parent = nullptr;
    std::vector<std::unique_ptr<DomNode>> children;

    std::optional<QString> value;  // a control's value once changed from its markup
    std::optional<bool> checkedness; // check boxes, radio buttons and options once changed
    DomNode* formOwner = nullptr;  // a control a table moved out of its form
    unsigned sourceOffset = 0;

    bool isElement(const char* name) const { return kind == Kind::Element && tag == QLatin1String(name); }
    const QString* attribute(QStringView name) const;
    void setAttribute(const QString& name, const QString& value);
};

struct DomTree
{
    std::unique_ptr<DomNode> root;
    std::vector<std::unique_ptr<DomNode>> detached; // replaced content, kept for live handles
    QString url;
    QByteArray charset = "CP932";
    bool left = false;
    bool isXml = false;
    QString xmlSource;
    long httpStatus = 0;
    std::shared_ptr<DocumentHost*> host;
};

namespace Dom {

// The visible text of a subtree: no script or style, blanks collapsed, CR LF at block elements
// and <br>.
QString innerText(const DomNode& node);
QString serialize(const DomNode& node, bool includeSelf);
QString textContent(const DomNode& node);
// `href` resolved against the page's address (and its <base>), fully encoded; empty for an
// empty or unusable address.
QString resolve(const DomTree& tree, const QString& href);
// Children parsed from markup in the context of <body>.
std::vector<std::unique_ptr<DomNode>> parseFragment(const QString& markup);
// The form a control belongs to.
DomNode* formOf(const DomTree& tree, DomNode* control);
DomNode* findFirst(DomNode& root, const char* tag);

// The request a form's submission makes, by the HTML rules; nothing when the form cannot be
// submitted (no usable action).
std::optional<HttpRequest> buildSubmission(const DomTree& tree, DomNode* form, DomNode* submitter);
// The current value of a control.
QString controlValue(const DomNode& control);
bool controlChecked(const DomNode& control);
QString inputType(const DomNode& input);

} // namespace Dom
