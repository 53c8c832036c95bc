/*
 * Wraps a pugixml tree in the XmlDocument, XmlNode and XmlNodeList types that answers are queried
 * through. XmlDocument fetches an answer through the WebSession, or takes text, decides how to
 * hand the bytes to the parser, and replaces its parsed tree on every load. Each node and list
 * holds a shared_ptr to the tree it came from, so it stays readable after the document reloads or
 * is destroyed. Tree walks are iterative. XPath syntax errors and reads of null nodes surface as
 * RuntimeError numbers.
 */
#include "platform/web/XmlDocument.h"

#include "platform/RuntimeError.h"
#include "platform/web/Charset.h"
#include "platform/web/TransferWait.h"
#include "platform/web/WebSession.h"

#include <cstdint>

namespace {

// Visits every node below `root` in document order. Answers can nest far deeper than the
// stack would allow a recursive walk, so this climbs back up through the parents instead.
template <typename Visit>
void forEachDescendant(const pugi::xml_node& root, Visit&& visit)
{
    // The walk starts at the first child, so `root` itself is never visited. A root with no
    // children leaves `node` null, and the loop never runs.
    pugi::xml_node node = root.first_child();
    while (node) {
        visit(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // At a leaf with no next sibling, climb until an ancestor has one; reaching `root` ends
        // the walk, so root's own siblings are never visited. Example with root>a>b: visit a, step
        // down to b and visit it, then climb b→a→root and return.
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == root) {
                return;
            }
        }
        node = node.next_sibling();
    }
}

void collectText(const pugi::xml_node& node, std::string& out)
{
    // A text node has no descendants, so its own value is the whole result; the walk below would
    // visit nothing.
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        out += node.value();
        return;
    }
    forEachDescendant(node, [&](const pugi::xml_node& n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            out += n.value();
        }
    });
}

void collectByName(const pugi::xml_node& node, const std::string& name, std::vector<pugi::xml_node>& out)
{
    forEachDescendant(node, [&](const pugi::xml_node& n) {
        // "*" matches every element, as the DOM call does. Only element nodes count, so text and
        // comment nodes never match.
        if (n.type() == pugi::node_element && (name == "*" || name == n.name())) {
            out.push_back(n);
        }
    });
}

std::vector<pugi::xml_node> select(const pugi::xml_node& node, const QString& path)
{
    std::vector<pugi::xml_node> out;
    try {
        // The path reaches pugixml as UTF-8. Hits that are attributes carry no node and are
        // dropped, so only node results reach the list.
        const pugi::xpath_node_set set = node.select_nodes(path.toUtf8().constData());
        for (const pugi::xpath_node& x : set) {
            if (x.node()) {
                out.push_back(x.node());
            }
        }
    } catch (const pugi::xpath_exception&) {
        // A malformed path becomes InvalidCall for the caller instead of a pugixml exception.
        throw RuntimeError(ErrNo::InvalidCall);
    }
    return out;
}

} // namespace

// ---- XmlNode

XmlNode::XmlNode(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node)
    : m_document(std::move(document))
    , m_node(node)
{
}

QString XmlNode::nodeName() const
{
    // Reading a null node raises ObjectNotSet, as the header promises for "nothing".
    if (!m_node) {
        throw RuntimeError(ErrNo::ObjectNotSet);
    }
    // pugixml gives these node kinds no name, so DOM-style names stand in; every other kind
    // reports its own name.
    switch (m_node.type()) {
    case pugi::node_pcdata:
        return QStringLiteral("#text");
    case pugi::node_cdata:
        return QStringLiteral("#cdata-section");
    case pugi::node_comment:
        return QStringLiteral("#comment");
    case pugi::node_document:
        return QStringLiteral("#document");
    default:
        return QString::fromUtf8(m_node.name());
    }
}

QString XmlNode::text() const
{
    if (!m_node) {
        throw RuntimeError(ErrNo::ObjectNotSet);
    }
    std::string out;
    collectText(m_node, out);
    return QString::fromStdString(out);
}

XmlNodeList XmlNode::childNodes() const
{
    if (!m_node) {
        throw RuntimeError(ErrNo::ObjectNotSet);
    }
    std::vector<pugi::xml_node> nodes;
    for (const pugi::xml_node& child : m_node.children()) {
        nodes.push_back(child);
    }
    return XmlNodeList(m_document, std::move(nodes));
}

XmlNodeList XmlNode::getElementsByTagName(const QString& name) const
{
    if (!m_node) {
        throw RuntimeError(ErrNo::ObjectNotSet);
    }
    std::vector<pugi::xml_node> nodes;
    collectByName(m_node, name.toStdString(), nodes);
    return XmlNodeList(m_document, std::move(nodes));
}

XmlNodeList XmlNode::selectNodes(const QString& path) const
{
    if (!m_node) {
        throw RuntimeError(ErrNo::ObjectNotSet);
    }
    return XmlNodeList(m_document, select(m_node, path));
}

XmlNode XmlNode::selectSingleNode(const QString& path) const
{
    // item(0) of an empty list is a null node, so a missing match gives null instead of throwing.
    // A bad path still throws from selectNodes.
    return selectNodes(path).item(0);
}

// ---- XmlNodeList

XmlNodeList::XmlNodeList(std::shared_ptr<pugi::xml_document> document, std::vector<pugi::xml_node> nodes)
    : m_document(std::move(document))
    , m_nodes(std::move(nodes))
{
}

XmlNode XmlNodeList::item(int index) const
{
    // An out-of-range index gives a default, null node rather than an error.
    if (index < 0 || index >= length()) {
        return {};
    }
    return XmlNode(m_document, m_nodes[static_cast<size_t>(index)]);
}

// ---- XmlDocument

XmlDocument::XmlDocument(WebSession& session)
    : m_session(session)
    , m_document(std::make_shared<pugi::xml_document>())
{
}

bool XmlDocument::parse(const QByteArray& bytes, bool utf8)
{
    // A fresh document each time: node lists handed out before keep the old one alive.
    m_document = std::make_shared<pugi::xml_document>();
    // Whitespace-only input fails before parsing and leaves the fresh, empty document in place.
    if (bytes.trimmed().isEmpty()) {
        return false;
    }
    // With `utf8` the bytes are already converted and UTF-8 is forced. Otherwise pugixml detects
    // the encoding itself from a byte-order mark or the declaration.
    const pugi::xml_parse_result result = m_document->load_buffer(bytes.constData(),
        static_cast<size_t>(bytes.size()), pugi::parse_default, utf8 ? pugi::encoding_utf8 : pugi::encoding_auto);
    // A parse that succeeds but yields no root element, such as one holding only a declaration or
    // comments, also fails. The tree is reset so no partial content remains.
    if (!result || !m_document->document_element()) {
        m_document = std::make_shared<pugi::xml_document>();
        return false;
    }
    return true;
}

bool XmlDocument::load(const QString& address)
{
    HttpRequest request;
    request.url = WebSession::wireUrl(address);
    request.timeoutSeconds = m_timeoutSeconds;
    return loadAnswer(m_session.perform(request));
}

bool XmlDocument::load(const QString& address, Clock& clock, const std::function<bool()>& abandon)
{
    HttpRequest request;
    request.url = WebSession::wireUrl(address);
    request.timeoutSeconds = m_timeoutSeconds;
    // The same time-out bounds the event-running wait, in milliseconds: 120 seconds gives 120000.
    // A time-out of 0 passes a budget of 0.
    const std::uint32_t budgetMs = m_timeoutSeconds > 0 ? static_cast<std::uint32_t>(m_timeoutSeconds) * 1000u : 0u;
    return loadAnswer(performWhileEventsRun(m_session, request, clock, budgetMs, abandon));
}

bool XmlDocument::loadAnswer(const HttpResponse& response)
{
    // An error answer is no answer, however well-formed the page that comes with it.
    if (!response.completed || response.status >= 400) {
        m_document = std::make_shared<pugi::xml_document>();
        return false;
    }
    // The parser knows the Unicode encodings by itself; anything else is converted first.
    const QByteArray declared = Charset::canonical(Charset::fromXmlDeclaration(response.body));
    // A byte-order mark wins over the declaration, so such bodies reach the parser untouched.
    // Example: a body declaring Shift_JIS with no mark is decoded, re-encoded as UTF-8 and parsed
    // with UTF-8 forced, so the parser never acts on the declared name.
    const QByteArray bom = Charset::fromBom(response.body);
    if (!bom.isEmpty() || declared.isEmpty() || declared == "UTF-8" || declared.startsWith("UTF-16")) {
        return parse(response.body, false);
    }
    return parse(Charset::decode(response.body, declared).toUtf8(), true);
}

bool XmlDocument::loadXML(const QString& text)
{
    // The text is already Unicode, so its UTF-8 bytes are parsed with the encoding forced and any
    // encoding named in its own declaration is not followed.
    return parse(text.toUtf8(), true);
}

XmlNode XmlDocument::root() const
{
    // The root is the document node, not the root element. Document-level searches therefore start
    // above the root element, and its nodeName is "#document".
    return XmlNode(m_document, *m_document);
}

XmlNodeList XmlDocument::getElementsByTagName(const QString& name) const
{
    return root().getElementsByTagName(name);
}

QString XmlDocument::text() const
{
    return root().text();
}

XmlNodeList XmlDocument::childNodes() const
{
    return root().childNodes();
}

XmlNode XmlDocument::documentElement() const
{
    const pugi::xml_node element = m_document->document_element();
    // Gives a null node when there is no root element, for example after a failed load.
    return element ? XmlNode(m_document, element) : XmlNode();
}

XmlNodeList XmlDocument::selectNodes(const QString& path) const
{
    return root().selectNodes(path);
}

XmlNode XmlDocument::selectSingleNode(const QString& path) const
{
    return root().selectSingleNode(path);
}
