#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <pugixml.hpp>

class Clock;
class WebSession;
struct HttpResponse;

class XmlNodeList;

// A node of an XML document. A null node stands for "nothing"; reading it raises run-time
// error 91, as reading an element that does not exist does with the original document.
class XmlNode
{
public:
    XmlNode() = default;
    XmlNode(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node);

    bool isNull() const { return !m_node; }
    QString nodeName() const; // element name; "#text" / "#cdata-section" for text
    // Concatenated text of every text node below.
    QString text() const;
    // Child nodes in document order.
    XmlNodeList childNodes() const;
    XmlNodeList getElementsByTagName(const QString& name) const;
    // A path relative to this node ("./Offers/Offer"); names are matched exactly and a default
    // namespace in the answer makes no difference.
    XmlNodeList selectNodes(const QString& path) const;
    XmlNode selectSingleNode(const QString& path) const; // null when absent

private:
    std::shared_ptr<pugi::xml_document> m_document;
    pugi::xml_node m_node;
};

// Nodes in document order, indexed from 0; an index past the end gives a null node.
class XmlNodeList
{
public:
    XmlNodeList() = default;
    XmlNodeList(std::shared_ptr<pugi::xml_document> document, std::vector<pugi::xml_node> nodes);

    int length() const { return static_cast<int>(m_nodes.size()); }
    XmlNode item(int index) const;

private:
    std::shared_ptr<pugi::xml_document> m_document;
    std::vector<pugi::xml_node> m_nodes;
};

// The XML document the product queries and the bestseller tool parse answers with. Loads are
// always synchronous: `async` is kept only because callers set it.
class XmlDocument
{
public:
    explicit XmlDocument(WebSession& session);

    bool async() const { return m_async; }
    void setAsync(bool on) { m_async = on; }
    // Time-out in seconds of `load` from an address (0: none).
    void setTimeoutSeconds(int seconds) { m_timeoutSeconds = seconds; }
    int timeoutSeconds() const { return m_timeoutSeconds; }

    // Fetches the address with an HTTP GET and parses the answer. False for a network failure,
    // a time-out, an HTTP error status (400 or above), an empty answer or text that is not XML;
    // the document is then empty.
    bool load(const QString& address);
    // The same load, but the caller's events keep running (through `clock`) while the answer is
    // awaited; the time-out is counted on `clock`. `abandon`, asked between rounds of events,
    // gives the load up (false).
    bool load(const QString& address, Clock& clock, const std::function<bool()>& abandon);
    // Parses the text. False for empty or malformed text; the document is then empty.
    bool loadXML(const QString& text);
    // Parses an HTTP answer as `load` does once it has arrived: its bytes in the encoding a
    // byte-order mark or the XML declaration names (UTF-8 when none).
    bool loadAnswer(const HttpResponse& response);

    XmlNodeList getElementsByTagName(const QString& name) const;
    QString text() const;
    XmlNodeList childNodes() const;
    XmlNode documentElement() const;
    XmlNodeList selectNodes(const QString& path) const;
    XmlNode selectSingleNode(const QString& path) const;

private:
    bool parse(const QByteArray& bytes, bool utf8);
    XmlNode root() const;

    WebSession& m_session;
    std::shared_ptr<pugi::xml_document> m_document;
    bool m_async = true;
    int m_timeoutSeconds = 120;
};
