/*
 * Builds the HTTP request a browser would send when a form is submitted. buildSubmission walks the
 * whole tree in document order. For each input, select, textarea and button that Dom::formOf ties
 * to the form and that is not disabled, addControl decides which name/value pairs it adds. The
 * submitter's formmethod, formaction and formenctype attributes override the form's method, action
 * and enctype. Names and values are converted with Charset::encodeForForm into the form's charset.
 * They are then written as multipart/form-data parts, or as urlencoded pairs in the POST body or
 * the GET query.
 */
#include "platform/web/Charset.h"
#include "platform/web/HtmlDom.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace {

struct Entry
{
    QString name;
    QString value;
    // Marks a file input. In multipart it becomes an empty file part; otherwise it is sent as a
    // name with an empty value.
    bool file = false;
};

bool disabled(const DomNode& control)
{
    // Only the attribute's presence is checked, so disabled="" disables. Any disabled fieldset
    // ancestor, or any datalist ancestor, excludes the control as well.
    if (control.attribute(u"disabled") != nullptr) {
        return true;
    }
    for (const DomNode* p = control.parent; p != nullptr; p = p->parent) {
        if (p->isElement("fieldset") && p->attribute(u"disabled") != nullptr) {
            return true;
        }
        if (p->isElement("datalist")) {
            return true;
        }
    }
    return false;
}

void collectOptions(const DomNode& node, std::vector<const DomNode*>& options)
{
    // Collects options in document order. It descends through other elements such as optgroup, but
    // never into an option.
    for (const auto& child : node.children) {
        if (child->isElement("option")) {
            options.push_back(child.get());
        } else if (child->kind == DomNode::Kind::Element) {
            collectOptions(*child, options);
        }
    }
}

void addControl(const DomNode& n, const DomNode* submitter, const QByteArray& charset, std::vector<Entry>& entries)
{
    const QString* nameAttribute = n.attribute(u"name");
    // A missing name attribute and an empty name are treated alike.
    const QString name = nameAttribute != nullptr ? *nameAttribute : QString();
    if (n.tag == QLatin1String("input")) {
        const QString type = Dom::inputType(n);
        if (type == QLatin1String("image")) {
            // Only the pressed image counts; a scripted click presses it at (0, 0).
            if (&n == submitter) {
                // Image inputs are handled before the name check because a nameless one still
                // sends. For example, name "go" gives "go.x=0" and "go.y=0"; a nameless image
                // gives "x=0" and "y=0".
                const QString prefix = name.isEmpty() ? QString() : name + QLatin1Char('.');
                entries.push_back({prefix + QLatin1Char('x'), QStringLiteral("0")});
                entries.push_back({prefix + QLatin1Char('y'), QStringLiteral("0")});
            }
            return;
        }
        if (name.isEmpty()) {
            return;
        }
        if (type == QLatin1String("submit") || type == QLatin1String("button") || type == QLatin1String("reset")) {
            // A named submit input sends only when it is the submitter. Inputs of type button or
            // reset never send.
            if (&n == submitter && type == QLatin1String("submit")) {
                entries.push_back({name, Dom::controlValue(n)});
            }
            return;
        }
        if (type == QLatin1String("checkbox") || type == QLatin1String("radio")) {
            if (Dom::controlChecked(n)) {
                entries.push_back({name, Dom::controlValue(n)});
            }
            return;
        }
        if (type == QLatin1String("file")) {
            // The value stays empty; the flag alone shapes the multipart part headers.
            entries.push_back({name, QString(), true});
            return;
        }
        // Applies only when neither a value attribute nor a set value exists. The name sent is the
        // page's charset (tree.charset), not the accept-charset result, and CP932 is written as
        // "Shift_JIS".
        if (type == QLatin1String("hidden") && name.compare(QLatin1String("_charset_"), Qt::CaseInsensitive) == 0
            && n.attribute(u"value") == nullptr && !n.value.has_value()) {
            entries.push_back({name, QString::fromLatin1(charset == "CP932" ? QByteArray("Shift_JIS") : charset)});
            return;
        }
        entries.push_back({name, Dom::controlValue(n)});
        return;
    }
    if (name.isEmpty()) {
        return;
    }
    if (n.tag == QLatin1String("button")) {
        // A button element sends only when it is the submitter and Dom::inputType reports submit.
        if (&n == submitter && Dom::inputType(n) == QLatin1String("submit")) {
            entries.push_back({name, Dom::controlValue(n)});
        }
        return;
    }
    if (n.tag == QLatin1String("textarea")) {
        entries.push_back({name, Dom::controlValue(n)});
        return;
    }
    if (n.tag == QLatin1String("select")) {
        std::vector<const DomNode*> options;
        collectOptions(n, options);
        bool any = false;
        for (const DomNode* option : options) {
            // Disabled options never send. A single-choice list stops at its first chosen option;
            // a "multiple" list sends every chosen one.
            if (Dom::controlChecked(*option) && option->attribute(u"disabled") == nullptr) {
                entries.push_back({name, Dom::controlValue(*option)});
                any = true;
                if (n.attribute(u"multiple") == nullptr) {
                    break;
                }
            }
        }
        // A single-choice list shows its first option as chosen when none is marked.
        if (!any && n.attribute(u"multiple") == nullptr) {
            // Falls back to the first option that is not disabled. A list with only disabled
            // options sends nothing.
            for (const DomNode* option : options) {
                if (option->attribute(u"disabled") == nullptr) {
                    entries.push_back({name, Dom::controlValue(*option)});
                    break;
                }
            }
        }
    }
}

void walk(const DomTree& tree, DomNode& node, DomNode* form, const DomNode* submitter, std::vector<Entry>& entries)
{
    // Each element is checked before its children, so entries follow page order. Elements that are
    // skipped, outside this form or disabled, are still descended into.
    for (auto& child : node.children) {
        if (child->kind != DomNode::Kind::Element) {
            continue;
        }
        const QString& tag = child->tag;
        if ((tag == QLatin1String("input") || tag == QLatin1String("select") || tag == QLatin1String("textarea")
                || tag == QLatin1String("button"))
            && Dom::formOf(tree, child.get()) == form && !disabled(*child)) {
            addControl(*child, submitter, tree.charset, entries);
        }
        walk(tree, *child, form, submitter, entries);
    }
}

// Uses the same three-step order as for mail text, so CR LF is not doubled. Unlike there, no final
// line end is added.
QString normalizeNewlines(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

// application/x-www-form-urlencoded, byte by byte.
void urlEncodeInto(QByteArray& out, const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Letters, digits, '*', '-', '.' and '_' pass unchanged, a space becomes '+', and any
        // other byte becomes %XX in upper-case hex. For example, "a b&" gives "a+b%26". An
        // unencodable character's "&#12345;" gives "%26%2312345%3B".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
            || c == '.' || c == '_') {
            out.append(ch);
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0F]);
        }
    }
}

QString submitterOr(const DomNode* submitter, const DomNode& form, char16_t const* submitterAttribute,
    char16_t const* formAttribute)
{
    if (submitter != nullptr) {
        // Presence decides: a submitter attribute that is present but empty still overrides the
        // form's value.
        if (const QString* v = submitter->attribute(submitterAttribute)) {
            return *v;
        }
    }
    const QString* v = form.attribute(formAttribute);
    return v != nullptr ? *v : QString();
}

QByteArray formCharset(const DomTree& tree, const DomNode& form)
{
    if (const QString* accept = form.attribute(u"accept-charset")) {
        // Labels are split on spaces and commas, and the first one that canonicalizes to one of
        // these four charsets is used. For example, "iso-8859-1 utf-8" gives "UTF-8". Otherwise
        // the page's own charset applies.
        const QStringList labels = accept->split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
        for (const QString& label : labels) {
            const QByteArray cs = Charset::canonical(label.toLatin1());
            if (cs == "CP932" || cs == "UTF-8" || cs == "EUC-JP" || cs == "ISO-2022-JP") {
                return cs;
            }
        }
    }
    return tree.charset;
}

} // namespace

namespace Dom {

std::optional<HttpRequest> buildSubmission(const DomTree& tree, DomNode* form, DomNode* submitter)
{
    if (form == nullptr) {
        return std::nullopt;
    }
    // The same charset encodes every name and value below.
    const QByteArray charset = formCharset(tree, *form);
    std::vector<Entry> entries;
    walk(tree, *tree.root, form, submitter, entries);

    // Only "post" in any case, with surrounding spaces allowed, gives POST. Any other method, or
    // none, gives GET.
    const bool post = submitterOr(submitter, *form, u"formmethod", u"method").trimmed().toLower()
        == QLatin1String("post");
    QString action = submitterOr(submitter, *form, u"formaction", u"action").trimmed();
    // An empty action submits to the page's own URL. A target that resolves to empty makes the
    // whole submission nullopt.
    const QString target = action.isEmpty() ? tree.url : resolve(tree, action);
    if (target.isEmpty()) {
        return std::nullopt;
    }
    // Multipart needs both POST and this enctype. Any other case sends urlencoded data.
    const bool multipart = post
        && submitterOr(submitter, *form, u"formenctype", u"enctype").trimmed().toLower()
            == QLatin1String("multipart/form-data");

    HttpRequest request;
    request.referer = tree.url.toUtf8();
    if (multipart) {
        // The random hex suffix makes the boundary differ on each submission.
        const QByteArray boundary = "----TolvarenFormBoundary"
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        QByteArray body;
        for (const Entry& e : entries) {
            QByteArray name = Charset::encodeForForm(e.name, charset);
            // Quote, CR and LF in a name are percent-escaped, so the name cannot close its quoted
            // parameter or its header line.
            name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + '"';
            // File entries carry an empty filename and empty octet-stream content.
            if (e.file) {
                body += "; filename=\"\"\r\nContent-Type: application/octet-stream";
            }
            body += "\r\n\r\n" + Charset::encodeForForm(normalizeNewlines(e.value), charset) + "\r\n";
        }
        // The closing boundary with "--" ends the body.
        body += "--" + boundary + "--\r\n";
        request.method = "POST";
        request.body = body;
        request.contentType = "multipart/form-data; boundary=" + boundary;
        request.url = WebSession::wireUrl(target);
        return request;
    }

    QByteArray data;
    for (const Entry& e : entries) {
        if (!data.isEmpty()) {
            data.append('&');
        }
        // Line breaks in names are normalized here; in multipart they are escaped instead.
        urlEncodeInto(data, Charset::encodeForForm(normalizeNewlines(e.name), charset));
        data.append('=');
        urlEncodeInto(data, Charset::encodeForForm(normalizeNewlines(e.value), charset));
    }
    if (post) {
        request.method = "POST";
        request.body = data;
        request.contentType = "application/x-www-form-urlencoded";
        request.url = WebSession::wireUrl(target);
    } else {
        const QUrl url = QUrl::fromEncoded(target.toUtf8());
        // The target's own query and fragment are dropped and the data follows '?'. With no
        // entries the URL ends in a bare '?'.
        request.url = url.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment) + '?' + data;
    }
    return request;
}

} // namespace Dom
