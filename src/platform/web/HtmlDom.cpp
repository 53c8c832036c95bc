/*
 * Parses HTML text with gumbo into an owned DomNode tree, and lets callers read and change that
 * tree through HtmlDocument and HtmlElement handles that share one DomTree. parseDocument sends
 * every parser allocation through GumboMemory, converts the parser's tree without recursion and
 * with a depth cap, then gives forms closed early inside tables back their controls. Helpers in
 * Dom turn nodes back into text (innerText, textContent) or markup (serialize), resolve links
 * against the page URL and its base element, and work out control values and checkedness; state
 * set by script (value, checkedness) wins over attributes. Each handle method first calls
 * require(), which throws ObjectNotSet for a null node or tree, and click() acts on the page
 * through the tree's host.
 */
#include "platform/web/HtmlDom.h"

#include "platform/RuntimeError.h"

#include <QSet>
#include <QUrl>

#include <gumbo.h>

#include <cstddef>
#include <cstdlib>
#include <functional>

namespace {

// Case-insensitive equality, used for attribute names and tag-name lookups.
bool equalsIgnoreCase(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString fromPiece(const char* data, size_t length)
{
    return QString::fromUtf8(data, static_cast<qsizetype>(length));
}

// Known tags take gumbo's normalized lowercase name. For unknown tags,
// gumbo_tag_from_original_text narrows the original start-tag text to the bare name, which is then
// lowercased: "<My-Widget x=1>" gives "my-widget".
QString tagNameOf(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    }
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return fromPiece(piece.data, piece.length).toLower();
}

// These are the elements that assignTableForms may later give a form owner.
bool isControlTag(const QString& tag)
{
    return tag == QLatin1String("input") || tag == QLatin1String("select") || tag == QLatin1String("textarea")
        || tag == QLatin1String("button");
}

// How deep the tree of a page may go. Elements nested deeper are placed beside the deepest
// allowed one, in document order, as browsers do: the page keeps all its content, and every
// walk over the tree stays far from the end of the stack, however deeply the page nests.
constexpr int MaxTreeDepth = 512;

// Builds our tree from the parser's output. While converting, it records empty forms and controls,
// so convert must run before assignTableForms.
struct Converter
{
    // Forms a table closed at once (no children, no end tag of their own) and every control,
    // so the controls the parser still gave those forms can be found again afterwards.
    std::vector<DomNode*> emptyForms;
    std::vector<DomNode*> controls;

    // Makes one node without children. For elements, sourceOffset is the byte offset of the start
    // tag in the UTF-8 input; assignTableForms compares these offsets against the source.
    std::unique_ptr<DomNode> node(const GumboNode* g, DomNode* parent)
    {
        auto node = std::make_unique<DomNode>();
        node->parent = parent;
        switch (g->type) {
        case GUMBO_NODE_DOCUMENT:
            node->kind = DomNode::Kind::Document;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& e = g->v.element;
            node->kind = DomNode::Kind::Element;
            node->tag = tagNameOf(e);
            node->sourceOffset = e.start_pos.offset;
            node->attributes.reserve(e.attributes.length);
            for (unsigned i = 0; i < e.attributes.length; ++i) {
                const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
                node->attributes.emplace_back(QString::fromUtf8(a->name), QString::fromUtf8(a->value));
            }
            // A form with no children and no end tag of its own was closed at once by the parser.
            // The else keeps a form out of the control list.
            if (node->tag == QLatin1String("form") && e.children.length == 0 && e.original_end_tag.length == 0) {
                emptyForms.push_back(node.get());
            } else if (isControlTag(node->tag)) {
                controls.push_back(node.get());
            }
            break;
        }
        case GUMBO_NODE_COMMENT:
            node->kind = DomNode::Kind::Comment;
            node->text = QString::fromUtf8(g->v.text.text);
            break;
        default: // text, white space, CDATA
            node->kind = DomNode::Kind::Text;
            node->text = QString::fromUtf8(g->v.text.text);
            break;
        }
        return node;
    }

    // Only documents, elements and templates have children. Every other kind returns null, which
    // convert treats as a leaf.
    static const GumboVector* childrenOf(const GumboNode* g)
    {
        switch (g->type) {
        case GUMBO_NODE_DOCUMENT:
            return &g->v.document.children;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return &g->v.element.children;
        default:
            return nullptr;
        }
    }

    // The parser's tree as ours, walked with a list of open levels rather than by recursion.
    std::unique_ptr<DomNode> convert(const GumboNode* document)
    {
        // One entry per node whose children are still being copied: `next` is the index of the
        // parser child to copy next, and `into` is the node that receives the copies.
        struct Level
        {
            const GumboVector* children;
            unsigned next;
            DomNode* into; // where the children go
            int depth;     // of `into`
        };
        auto root = node(document, nullptr);
        // The document is level 0; it was built with no parent.
        std::vector<Level> open{{childrenOf(document), 0, root.get(), 0}};
        while (!open.empty()) {
            Level& level = open.back();
            // When a level's children are used up, the loop drops back to its parent level, which
            // resumes at its own next child, so document order is kept.
            if (level.next >= level.children->length) {
                open.pop_back();
                continue;
            }
            // `into` and `depth` are copied before push_back below, because growing `open` can
            // move its entries and leave `level` dangling.
            const auto* g = static_cast<const GumboNode*>(level.children->data[level.next++]);
            DomNode* into = level.into;
            const int depth = level.depth;
            into->children.push_back(node(g, into));
            if (const GumboVector* children = childrenOf(g); children != nullptr && children->length > 0) {
                // With MaxTreeDepth 512, a node at depth 511 still gets its children at depth 512.
                // Those children's own children are opened into the depth-511 node instead, so
                // they land beside them, after them in order.
                if (depth + 1 < MaxTreeDepth) {
                    open.push_back({children, 0, into->children.back().get(), depth + 1});
                } else {
                    open.push_back({children, 0, into, depth});
                }
            }
        }
        return root;
    }

    // Inside a table, "<form>" is closed at once but still owns the controls up to its "</form>";
    // the tree alone no longer says so.
    void assignTableForms(const QByteArray& utf8)
    {
        if (emptyForms.empty()) {
            return;
        }
        // Lowercasing lets end tags in any case match, and keeps byte offsets unchanged.
        const QByteArray lower = utf8.toLower();
        for (DomNode* form : emptyForms) {
            qsizetype end = lower.indexOf("</form", static_cast<qsizetype>(form->sourceOffset));
            // If no end tag follows, the form reaches to the end of the input.
            if (end < 0) {
                end = lower.size();
            }
            for (DomNode* control : controls) {
                if (control->formOwner != nullptr || control->sourceOffset <= form->sourceOffset
                    || static_cast<qsizetype>(control->sourceOffset) >= end) {
                    continue;
                }
                bool inForm = false;
                for (DomNode* p = control->parent; p != nullptr; p = p->parent) {
                    if (p->isElement("form")) {
                        inForm = true;
                        break;
                    }
                }
                if (!inForm) {
                    control->formOwner = form;
                }
            }
        }
    }
};

// The memory of one parse. The parser frees its tree by recursion, which a deeply nested page
// would take past the end of the stack; every block it still holds is freed here instead, in
// a list, once the tree has been read.
class GumboMemory
{
public:
    GumboMemory() = default;
    GumboMemory(const GumboMemory&) = delete;
    GumboMemory& operator=(const GumboMemory&) = delete;
    // Frees every block still linked, in a loop. parseDocument never calls gumbo_destroy_output,
    // so the whole parse's memory is returned here once `memory` leaves scope, after conversion
    // has copied out every string.
    ~GumboMemory()
    {
        while (m_head.next != &m_head) {
            Block* block = m_head.next;
            unlink(block);
            std::free(block);
        }
    }

    // userdata points at this object, so it must outlive the parse and stay in place; copying is
    // deleted for that reason.
    GumboOptions options()
    {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &GumboMemory::allocate;
        options.deallocator = &GumboMemory::deallocate;
        options.userdata = this;
        // The parse errors are never read, and each one copies the whole stack of open
        // elements: on a deep page that alone takes minutes.
        options.max_errors = 0;
        return options;
    }

private:
    // A header placed in front of each allocation. Aligning it to max_align_t makes `block + 1`
    // aligned for anything the parser stores.
    struct alignas(std::max_align_t) Block
    {
        Block* previous;
        Block* next;
    };

    // The list is circular around m_head, so every block has non-null neighbours and can be
    // removed without special cases.
    static void unlink(Block* block)
    {
        block->previous->next = block->next;
        block->next->previous = block->previous;
    }

    // Inserts the new block right after the head and returns the memory just past its header.
    static void* allocate(void* user, size_t size)
    {
        auto* self = static_cast<GumboMemory*>(user);
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (block == nullptr) {
            std::abort(); // the parser has no way to go on without the memory
        }
        block->previous = &self->m_head;
        block->next = self->m_head.next;
        self->m_head.next->previous = block;
        self->m_head.next = block;
        return block + 1;
    }

    // A null pointer is ignored. Otherwise the header is found one Block before the pointer and
    // unlinked.
    static void deallocate(void*, void* pointer)
    {
        if (pointer == nullptr) {
            return;
        }
        Block* block = static_cast<Block*>(pointer) - 1;
        unlink(block);
        std::free(block);
    }

    // An empty list: the head points at itself both ways.
    Block m_head{&m_head, &m_head};
};

// utf8 must stay alive until conversion ends. Tag pieces point into it, and assignTableForms scans
// it with the parser's byte offsets.
std::unique_ptr<DomNode> parseDocument(const QString& html)
{
    const QByteArray utf8 = html.toUtf8();
    GumboMemory memory;
    const GumboOptions options = memory.options();
    const GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size()));
    Converter converter;
    auto root = converter.convert(output->document);
    converter.assignTableForms(utf8);
    return root;
}

// Visits descendant elements in preorder, not the node itself. Text and comments are skipped.
// Recursion goes as deep as the tree does.
template <typename Visit>
void walkElements(DomNode& node, Visit&& visit)
{
    for (auto& child : node.children) {
        if (child->kind == DomNode::Kind::Element) {
            visit(*child);
            walkElements(*child, visit);
        }
    }
}

// serializeInto writes no children and no end tag for these.
const QSet<QString>& voidElements()
{
    static const QSet<QString> set{QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"),
        QStringLiteral("col"), QStringLiteral("embed"), QStringLiteral("hr"), QStringLiteral("img"),
        QStringLiteral("input"), QStringLiteral("link"), QStringLiteral("meta"), QStringLiteral("param"),
        QStringLiteral("source"), QStringLiteral("track"), QStringLiteral("wbr"), QStringLiteral("keygen")};
    return set;
}

// Text directly inside these is written back unescaped.
const QSet<QString>& rawTextElements()
{
    static const QSet<QString> set{QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("xmp"),
        QStringLiteral("iframe"), QStringLiteral("noembed"), QStringLiteral("noframes"), QStringLiteral("plaintext"),
        QStringLiteral("noscript")};
    return set;
}

// Elements whose content is never shown as text.
const QSet<QString>& hiddenElements()
{
    static const QSet<QString> set{QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("noscript"),
        QStringLiteral("template"), QStringLiteral("head"), QStringLiteral("title"), QStringLiteral("iframe"),
        QStringLiteral("object"), QStringLiteral("select"), QStringLiteral("textarea"), QStringLiteral("input"),
        QStringLiteral("button"), QStringLiteral("datalist"), QStringLiteral("map"), QStringLiteral("meta"),
        QStringLiteral("link")};
    return set;
}

// innerText puts a line break before and after each of these.
const QSet<QString>& blockElements()
{
    static const QSet<QString> set{QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"),
        QStringLiteral("blockquote"), QStringLiteral("center"), QStringLiteral("dd"), QStringLiteral("details"),
        QStringLiteral("dialog"), QStringLiteral("div"), QStringLiteral("dl"), QStringLiteral("dt"),
        QStringLiteral("fieldset"), QStringLiteral("figcaption"), QStringLiteral("figure"), QStringLiteral("footer"),
        QStringLiteral("form"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
        QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("header"), QStringLiteral("hr"),
        QStringLiteral("legend"), QStringLiteral("li"), QStringLiteral("main"), QStringLiteral("nav"),
        QStringLiteral("ol"), QStringLiteral("p"), QStringLiteral("pre"), QStringLiteral("section"),
        QStringLiteral("summary"), QStringLiteral("table"), QStringLiteral("tr"), QStringLiteral("ul"),
        QStringLiteral("caption"), QStringLiteral("listing"), QStringLiteral("body"), QStringLiteral("html"),
        QStringLiteral("option")};
    return set;
}

// HTML white space. The non-breaking space U+00A0 is not included, so it survives as visible text.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

// Builds approximate rendered text. Runs of white space become one space, written only when the
// next visible character arrives; lines end in "\r\n".
struct TextBuilder
{
    QString out;
    bool pendingSpace = false;

    bool atLineStart() const { return out.isEmpty() || out.endsWith(QLatin1Char('\n')); }

    // Trailing spaces are dropped first. A forced break (from br) always adds a line, so
    // "a<br><br>b" gives a blank line. A block boundary adds one only mid-line, so
    // "<div><p>a</p></div>" yields just "a\r\n".
    void lineBreak(bool force)
    {
        pendingSpace = false;
        while (out.endsWith(QLatin1Char(' '))) {
            out.chop(1);
        }
        if (force || !atLineStart()) {
            out += QLatin1String("\r\n");
        }
    }

    // Preformatted text is appended as is. Otherwise "  a \n b" becomes "a b": the pending space
    // is dropped at a line start or right after a cell tab.
    void text(const QString& t, bool pre)
    {
        if (pre) {
            out += t;
            pendingSpace = false;
            return;
        }
        for (const QChar c : t) {
            if (isBlank(c)) {
                pendingSpace = true;
                continue;
            }
            if (pendingSpace && !atLineStart() && !out.endsWith(QLatin1Char('\t'))) {
                out += QLatin1Char(' ');
            }
            pendingSpace = false;
            out += c;
        }
    }

    // Hidden elements, and any element with a hidden attribute, are skipped along with all their
    // content. Cells are joined by tabs while tr is a block, so "<tr><td>a</td><td>b</td></tr>"
    // gives "a\tb\r\n".
    void walk(const DomNode& node, bool pre)
    {
        for (const auto& child : node.children) {
            if (child->kind == DomNode::Kind::Text) {
                text(child->text, pre);
                continue;
            }
            if (child->kind != DomNode::Kind::Element) {
                continue;
            }
            const QString& tag = child->tag;
            if (hiddenElements().contains(tag) || child->attribute(u"hidden") != nullptr) {
                continue;
            }
            if (tag == QLatin1String("br")) {
                lineBreak(true);
                continue;
            }
            if (tag == QLatin1String("td") || tag == QLatin1String("th")) {
                if (!atLineStart()) {
                    out += QLatin1Char('\t');
                }
                pendingSpace = false;
                walk(*child, pre);
                continue;
            }
            const bool block = blockElements().contains(tag);
            if (block) {
                lineBreak(false);
            }
            // Preformatting passes down to every descendant of pre or listing.
            walk(*child, pre || tag == QLatin1String("pre") || tag == QLatin1String("listing"));
            if (block) {
                lineBreak(false);
            }
        }
    }
};

// "&" and U+00A0 are always escaped. "<" and ">" are escaped only in text, and '"' only in
// attribute values, which are always written in double quotes.
void escapeInto(QString& out, const QString& text, bool attribute)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case 0xA0:
            out += QLatin1String("&nbsp;");
            break;
        case '<':
            out += attribute ? QStringLiteral("<") : QStringLiteral("&lt;");
            break;
        case '>':
            out += attribute ? QStringLiteral(">") : QStringLiteral("&gt;");
            break;
        case '"':
            out += attribute ? QStringLiteral("&quot;") : QStringLiteral("\"");
            break;
        default:
            out += c;
        }
    }
}

// With includeSelf false, only the children are written (innerHTML). A document always starts with
// "<!DOCTYPE html>", whatever the source had, and comments are written back unchanged.
void serializeInto(QString& out, const DomNode& node, bool includeSelf)
{
    switch (node.kind) {
    case DomNode::Kind::Text:
        if (node.parent != nullptr && rawTextElements().contains(node.parent->tag)) {
            out += node.text;
        } else {
            escapeInto(out, node.text, false);
        }
        return;
    case DomNode::Kind::Comment:
        out += QLatin1String("<!--") + node.text + QLatin1String("-->");
        return;
    case DomNode::Kind::Document:
        out += QLatin1String("<!DOCTYPE html>");
        for (const auto& child : node.children) {
            serializeInto(out, *child, true);
        }
        return;
    case DomNode::Kind::Element:
        break;
    }
    if (includeSelf) {
        out += QLatin1Char('<') + node.tag;
        for (const auto& [name, value] : node.attributes) {
            out += QLatin1Char(' ') + name + QLatin1String("=\"");
            escapeInto(out, value, true);
            out += QLatin1Char('"');
        }
        out += QLatin1Char('>');
        // Void elements end at their start tag; any children are not written.
        if (voidElements().contains(node.tag)) {
            return;
        }
    }
    for (const auto& child : node.children) {
        serializeInto(out, *child, true);
    }
    if (includeSelf) {
        out += QLatin1String("</") + node.tag + QLatin1Char('>');
    }
}

// The error thrown for a null handle, or by item() when nothing matches.
RuntimeError objectNotSet()
{
    return RuntimeError(ErrNo::ObjectNotSet);
}

// Trims the ends and joins inner white-space runs into single spaces.
QString collapse(const QString& text)
{
    return text.simplified();
}

} // namespace

// Returns the first attribute whose name matches ignoring case, or null.
const QString* DomNode::attribute(QStringView name) const
{
    for (const auto& [n, v] : attributes) {
        if (equalsIgnoreCase(n, name)) {
            return &v;
        }
    }
    return nullptr;
}

// An existing name, matched ignoring case, keeps its stored spelling and gets the new value. New
// names are stored lowercased: "Title" is added as "title".
void DomNode::setAttribute(const QString& name, const QString& value)
{
    for (auto& [n, v] : attributes) {
        if (equalsIgnoreCase(n, name)) {
            v = value;
            return;
        }
    }
    attributes.emplace_back(name.toLower(), value);
}

namespace Dom {

// Starts in preformatted mode when the node itself is pre. Trailing white space, including a final
// "\r\n", is cut; leading breaks never appear because lineBreak writes nothing at the start.
QString innerText(const DomNode& node)
{
    TextBuilder builder;
    builder.walk(node, node.isElement("pre"));
    QString text = builder.out;
    while (!text.isEmpty() && isBlank(text.back())) {
        text.chop(1);
    }
    return text;
}

QString serialize(const DomNode& node, bool includeSelf)
{
    QString out;
    serializeInto(out, node, includeSelf);
    return out;
}

// Concatenates every descendant text node in order, hidden ones such as script included; only
// comments are left out.
QString textContent(const DomNode& node)
{
    if (node.kind == DomNode::Kind::Text) {
        return node.text;
    }
    QString out;
    for (const auto& child : node.children) {
        if (child->kind != DomNode::Kind::Comment) {
            out += textContent(*child);
        }
    }
    return out;
}

// Preorder search that returns the root itself when it matches, otherwise the first match in
// document order, or null.
DomNode* findFirst(DomNode& root, const char* tag)
{
    if (root.isElement(tag)) {
        return &root;
    }
    for (auto& child : root.children) {
        if (DomNode* found = findFirst(*child, tag)) {
            return found;
        }
    }
    return nullptr;
}

QString resolve(const DomTree& tree, const QString& href)
{
    const QString trimmed = href.trimmed();
    QUrl base = QUrl::fromEncoded(tree.url.toUtf8());
    if (DomNode* baseElement = findFirst(*tree.root, "base")) {
        if (const QString* h = baseElement->attribute(u"href"); h != nullptr && !h->trimmed().isEmpty()) {
            base = base.resolved(QUrl(h->trimmed()));
        }
    }
    const QUrl relative(trimmed);
    if (!relative.isValid()) {
        return {};
    }
    const QUrl resolved = base.resolved(relative);
    return resolved.toString(QUrl::FullyEncoded);
}

// The markup is parsed as a whole document behind "<body>", and the body's children are taken.
// Their parent pointers still name that body, which is freed on return, so the caller must set
// them again. An empty body gives an empty list.
std::vector<std::unique_ptr<DomNode>> parseFragment(const QString& markup)
{
    auto root = parseDocument(QLatin1String("<body>") + markup);
    DomNode* body = findFirst(*root, "body");
    std::vector<std::unique_ptr<DomNode>> nodes;
    if (body != nullptr) {
        nodes = std::move(body->children);
    }
    return nodes;
}

// A non-empty form attribute decides alone: the first form in document order with that exact id,
// or null, with no fallback to ancestors. Otherwise the nearest form ancestor is used, then the
// owner set by assignTableForms.
DomNode* formOf(const DomTree& tree, DomNode* control)
{
    if (control == nullptr) {
        return nullptr;
    }
    if (const QString* formId = control->attribute(u"form"); formId != nullptr && !formId->isEmpty()) {
        DomNode* found = nullptr;
        walkElements(*tree.root, [&](DomNode& n) {
            if (found == nullptr && n.tag == QLatin1String("form")) {
                if (const QString* id = n.attribute(u"id"); id != nullptr && *id == *formId) {
                    found = &n;
                }
            }
        });
        return found;
    }
    for (DomNode* p = control->parent; p != nullptr; p = p->parent) {
        if (p->isElement("form")) {
            return p;
        }
    }
    return control->formOwner;
}

// For button, a missing or unknown type means "submit". For everything else, the trimmed,
// lowercased type is returned as is, and a missing or empty one means "text".
QString inputType(const DomNode& input)
{
    if (input.tag == QLatin1String("button")) {
        const QString* t = input.attribute(u"type");
        const QString type = t == nullptr ? QString() : t->trimmed().toLower();
        return (type == QLatin1String("button") || type == QLatin1String("reset")) ? type : QStringLiteral("submit");
    }
    const QString* t = input.attribute(u"type");
    const QString type = t == nullptr ? QString() : t->trimmed().toLower();
    return type.isEmpty() ? QStringLiteral("text") : type;
}

// Checkedness set by script wins. Otherwise options read their selected attribute and other
// controls their checked attribute.
bool controlChecked(const DomNode& control)
{
    if (control.checkedness.has_value()) {
        return *control.checkedness;
    }
    return control.attribute(control.tag == QLatin1String("option") ? u"selected" : u"checked") != nullptr;
}

// A live value set by script wins over everything. Otherwise textarea uses its text, and option
// its value attribute or its collapsed text.
QString controlValue(const DomNode& control)
{
    if (control.value.has_value()) {
        return *control.value;
    }
    if (control.tag == QLatin1String("textarea")) {
        return textContent(control);
    }
    if (control.tag == QLatin1String("option")) {
        const QString* v = control.attribute(u"value");
        return v != nullptr ? *v : collapse(textContent(control));
    }
    // Searches through non-option wrappers such as optgroup, but not inside options. It takes the
    // first checked option, or else the first option; with no options it returns empty.
    if (control.tag == QLatin1String("select")) {
        const DomNode* first = nullptr;
        const DomNode* chosen = nullptr;
        std::function<void(const DomNode&)> visit = [&](const DomNode& n) {
            for (const auto& c : n.children) {
                if (c->isElement("option")) {
                    if (first == nullptr) {
                        first = c.get();
                    }
                    if (chosen == nullptr && controlChecked(*c)) {
                        chosen = c.get();
                    }
                } else if (c->kind == DomNode::Kind::Element) {
                    visit(*c);
                }
            }
        };
        visit(control);
        const DomNode* option = chosen != nullptr ? chosen : first;
        return option == nullptr ? QString() : controlValue(*option);
    }
    // A checkbox or radio without a value attribute reports "on".
    const QString* v = control.attribute(u"value");
    if (v == nullptr && control.tag == QLatin1String("input")) {
        const QString type = inputType(control);
        if (type == QLatin1String("checkbox") || type == QLatin1String("radio")) {
            return QStringLiteral("on");
        }
    }
    return v != nullptr ? *v : QString();
}

} // namespace Dom

// ---- HtmlElement

HtmlElement::HtmlElement(std::shared_ptr<DomTree> tree, DomNode* node)
    : m_tree(std::move(tree))
    , m_node(node)
{
}

// The handle's node, or an ObjectNotSet throw when the handle is empty.
DomNode* HtmlElement::require() const
{
    if (m_node == nullptr) {
        throw objectNotSet();
    }
    return m_node;
}

// Tags are stored lowercase, so this gives e.g. "DIV".
QString HtmlElement::tagName() const
{
    return require()->tag.toUpper();
}

// For form controls, "value" and "type" are computed rather than read, so an input without a type
// reports "text". className and htmlFor map to class and for, and links come back resolved. A
// missing attribute and an empty one both return an empty string.
QString HtmlElement::getAttribute(const QString& name) const
{
    const DomNode* n = require();
    const QString lower = name.toLower();
    if (lower == QLatin1String("value")
        && (n->tag == QLatin1String("input") || n->tag == QLatin1String("textarea") || n->tag == QLatin1String("select")
            || n->tag == QLatin1String("option"))) {
        return Dom::controlValue(*n);
    }
    if (lower == QLatin1String("type") && (n->tag == QLatin1String("input") || n->tag == QLatin1String("button"))) {
        return Dom::inputType(*n);
    }
    const QString attributeName = lower == QLatin1String("classname") ? QStringLiteral("class")
        : lower == QLatin1String("htmlfor")                           ? QStringLiteral("for")
                                                                      : lower;
    const QString* v = n->attribute(attributeName);
    if (v == nullptr) {
        return {};
    }
    if (lower == QLatin1String("href") || lower == QLatin1String("src") || lower == QLatin1String("action")) {
        return Dom::resolve(*m_tree, *v);
    }
    return *v;
}

bool HtmlElement::hasAttribute(const QString& name) const
{
    return require()->attribute(name) != nullptr;
}

// On input and textarea, "value" sets the live value, which serialization does not show. On
// select, each descendant option is checked exactly when its value equals the new one, so no match
// leaves none checked. On input, "checked" unchecks only for "false" (any case) or "0"; anything
// else, even empty, checks.
void HtmlElement::setAttribute(const QString& name, const QString& value)
{
    DomNode* n = require();
    const QString lower = name.toLower();
    if (lower == QLatin1String("value")) {
        if (n->tag == QLatin1String("input") || n->tag == QLatin1String("textarea")) {
            n->value = value;
            return;
        }
        if (n->tag == QLatin1String("select")) {
            for (HtmlElement option : getElementsByTagName(QStringLiteral("option"))) {
                option.node()->checkedness = Dom::controlValue(*option.node()) == value;
            }
            return;
        }
    }
    if (lower == QLatin1String("checked") && n->tag == QLatin1String("input")) {
        setChecked(value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0 && value != QLatin1String("0"));
        return;
    }
    n->setAttribute(name, value);
}

QString HtmlElement::innerText() const
{
    return Dom::innerText(*require());
}

QString HtmlElement::innerHTML() const
{
    return Dom::serialize(*require(), false);
}

QString HtmlElement::outerHTML() const
{
    return Dom::serialize(*require(), true);
}

// The old children move to the tree's detached list rather than being freed, so handles that point
// into them stay valid for as long as the tree lives.
void HtmlElement::setInnerHTML(const QString& markup)
{
    DomNode* n = require();
    for (auto& child : n->children) {
        m_tree->detached.push_back(std::move(child));
    }
    n->children = Dom::parseFragment(markup);
    for (auto& child : n->children) {
        child->parent = n;
    }
}

bool HtmlElement::checked() const
{
    return Dom::controlChecked(*require());
}

// Checking a named radio unchecks every other radio in the document with the same name and the
// same form; two formless radios count as the same form. Unchecking, or checking an unnamed radio,
// touches only this node.
void HtmlElement::setChecked(bool on)
{
    DomNode* n = require();
    if (on && n->tag == QLatin1String("input") && Dom::inputType(*n) == QLatin1String("radio")) {
        // Choosing one radio button releases the others of its group.
        const QString* name = n->attribute(u"name");
        DomNode* form = Dom::formOf(*m_tree, n);
        if (name != nullptr && !name->isEmpty()) {
            walkElements(*m_tree->root, [&](DomNode& other) {
                if (&other != n && other.tag == QLatin1String("input")
                    && Dom::inputType(other) == QLatin1String("radio")) {
                    const QString* otherName = other.attribute(u"name");
                    if (otherName != nullptr && *otherName == *name && Dom::formOf(*m_tree, &other) == form) {
                        other.checkedness = false;
                    }
                }
            });
        }
    }
    n->checkedness = on;
}

void HtmlElement::click()
{
    DomNode* n = require();
    // The host is held through a shared slot holding a pointer; an empty slot and a null pointer
    // both leave host null, which stops any navigation.
    DocumentHost* host = (m_tree->host != nullptr) ? *m_tree->host : nullptr;
    // Disabled inputs and buttons do nothing. A checkbox toggles, a radio becomes checked, and
    // submit or image asks buildSubmission for a request and hands it to the host. Other types do
    // nothing.
    if (n->tag == QLatin1String("input") || n->tag == QLatin1String("button")) {
        if (n->attribute(u"disabled") != nullptr) {
            return;
        }
        const QString type = Dom::inputType(*n);
        if (type == QLatin1String("checkbox")) {
            setChecked(!checked());
            return;
        }
        if (type == QLatin1String("radio")) {
            setChecked(true);
            return;
        }
        if (type == QLatin1String("submit") || type == QLatin1String("image")) {
            DomNode* formNode = Dom::formOf(*m_tree, n);
            if (formNode == nullptr || host == nullptr) {
                return;
            }
            if (auto request = Dom::buildSubmission(*m_tree, formNode, n)) {
                host->navigateFromDocument(*request);
            }
        }
        return;
    }
    // The nearest a or area, the node itself included, decides alone. Without an href, or when the
    // target is empty or a javascript: URL, the click is ignored, even if an outer link exists.
    for (DomNode* p = n; p != nullptr; p = p->parent) {
        if (p->isElement("a") || p->isElement("area")) {
            const QString* href = p->attribute(u"href");
            if (href == nullptr || host == nullptr) {
                return;
            }
            const QString target = Dom::resolve(*m_tree, *href);
            if (target.isEmpty() || target.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive)) {
                return;
            }
            HttpRequest request;
            request.url = WebSession::wireUrl(target);
            request.referer = m_tree->url.toUtf8();
            host->navigateFromDocument(request);
            return;
        }
    }
}

// The document node is not an element, so the html element gets an empty handle back.
HtmlElement HtmlElement::parentElement() const
{
    DomNode* p = require()->parent;
    return (p != nullptr && p->kind == DomNode::Kind::Element) ? HtmlElement(m_tree, p) : HtmlElement();
}

HtmlElement HtmlElement::form() const
{
    DomNode* f = Dom::formOf(*m_tree, require());
    return f != nullptr ? HtmlElement(m_tree, f) : HtmlElement();
}

// Searches descendants only, not this element. An empty tag or "*" matches every element, and
// names compare ignoring case.
std::vector<HtmlElement> HtmlElement::getElementsByTagName(const QString& tag) const
{
    std::vector<HtmlElement> result;
    walkElements(*require(), [&](DomNode& e) {
        if (tag.isEmpty() || tag == QLatin1String("*") || equalsIgnoreCase(e.tag, tag)) {
            result.emplace_back(m_tree, &e);
        }
    });
    return result;
}

// ---- HtmlDocument

HtmlDocument::HtmlDocument(std::shared_ptr<DomTree> tree)
    : m_tree(std::move(tree))
{
}

// Every handle built from the result shares ownership of the new tree.
HtmlDocument HtmlDocument::parse(const QString& html, const QString& url, const QByteArray& charset)
{
    auto tree = std::make_shared<DomTree>();
    tree->root = parseDocument(html);
    tree->url = url;
    tree->charset = charset;
    return HtmlDocument(std::move(tree));
}

// The source is shown as escaped text inside pre, so innerText gives it back. The unescaped text
// is kept in xmlSource.
HtmlDocument HtmlDocument::fromXml(const QString& source, const QString& url)
{
    QString shown;
    escapeInto(shown, source, false);
    HtmlDocument doc = parse(QLatin1String("<html><head></head><body><pre>") + shown
            + QLatin1String("</pre></body></html>"),
        url, "UTF-8");
    doc.m_tree->isXml = true;
    doc.m_tree->xmlSource = source;
    return doc;
}

HtmlDocument HtmlDocument::blank()
{
    return parse(QStringLiteral("<html><head></head><body></body></html>"), QStringLiteral("about:blank"), "UTF-8");
}

const DomTree& HtmlDocument::require() const
{
    if (m_tree == nullptr) {
        throw objectNotSet();
    }
    return *m_tree;
}

// Reports "loading" once markLeft has run, and "complete" before that.
QString HtmlDocument::readyState() const
{
    return require().left ? QStringLiteral("loading") : QStringLiteral("complete");
}

// Uses the first title element in document order, with white space collapsed; empty when there is
// none.
QString HtmlDocument::title() const
{
    DomNode* t = Dom::findFirst(*require().root, "title");
    return t == nullptr ? QString() : collapse(Dom::textContent(*t));
}

// When a page has no body, its frameset is returned instead.
HtmlElement HtmlDocument::body() const
{
    DomNode* b = Dom::findFirst(*require().root, "body");
    if (b == nullptr) {
        b = Dom::findFirst(*m_tree->root, "frameset");
    }
    return b != nullptr ? HtmlElement(m_tree, b) : HtmlElement();
}

HtmlElement HtmlDocument::documentElement() const
{
    DomNode* h = Dom::findFirst(*require().root, "html");
    return h != nullptr ? HtmlElement(m_tree, h) : HtmlElement();
}

// Covers the whole document. An empty tag matches all elements, while "*" is compared as a name.
std::vector<HtmlElement> HtmlDocument::all(const QString& tag) const
{
    std::vector<HtmlElement> result;
    walkElements(*require().root, [&](DomNode& e) {
        if (tag.isEmpty() || equalsIgnoreCase(e.tag, tag)) {
            result.emplace_back(m_tree, &e);
        }
    });
    return result;
}

// Returns the first element in document order whose id or name equals the key exactly, case
// included. Throws when none does.
HtmlElement HtmlDocument::item(const QString& nameOrId) const
{
    DomNode* found = nullptr;
    walkElements(*require().root, [&](DomNode& e) {
        if (found != nullptr) {
            return;
        }
        const QString* id = e.attribute(u"id");
        const QString* name = e.attribute(u"name");
        if ((id != nullptr && *id == nameOrId) || (name != nullptr && *name == nameOrId)) {
            found = &e;
        }
    });
    if (found == nullptr) {
        throw objectNotSet();
    }
    return HtmlElement(m_tree, found);
}

QString HtmlDocument::locationHref() const
{
    return require().url;
}

QByteArray HtmlDocument::charset() const
{
    return require().charset;
}

bool HtmlDocument::isXml() const
{
    return require().isXml;
}

QString HtmlDocument::xmlSource() const
{
    return require().xmlSource;
}

long HtmlDocument::httpStatus() const
{
    return require().httpStatus;
}

// Writes the whole document, always starting with a doctype.
QString HtmlDocument::html() const
{
    return Dom::serialize(*require().root, true);
}

// Stores the shared slot; click() reads through it each time, so it uses whatever the slot holds
// at that moment.
void HtmlDocument::setHost(const std::shared_ptr<DocumentHost*>& host)
{
    require();
    m_tree->host = host;
}

void HtmlDocument::markLeft()
{
    require();
    m_tree->left = true;
}
