#pragma once

#include <QByteArray>
#include <QString>

// Character sets of web pages: which one a page is in, and conversion both ways. The store's
// pages are in Shift_JIS, which every browser reads as code page 932; so do we.
namespace Charset {

// The canonical name for a label: "CP932" for every Shift_JIS alias, "UTF-8", or the label
// upper-cased for anything else.
QByteArray canonical(const QByteArray& label);

// The charset parameter of a Content-Type value, empty when none.
QByteArray fromContentType(const QByteArray& contentType);

// A `<meta charset>` or `<meta http-equiv="Content-Type" content="…; charset=…">` within the
// first kilobytes of a page, empty when none.
QByteArray fromMeta(const QByteArray& html);

// The encoding declaration of an XML text (`<?xml … encoding="…"?>`), empty when none.
QByteArray fromXmlDeclaration(const QByteArray& xml);

// The charset a byte-order mark announces, empty when none.
QByteArray fromBom(const QByteArray& bytes);

// The page's charset: the HTTP header, then the document's own declaration, then a byte-order
// mark, and code page 932 when nothing says otherwise.
QByteArray detect(const QByteArray& contentType, const QByteArray& body, bool isXml);

// Text of `bytes` in `charset` (canonical or not); a leading byte-order mark is dropped.
// Undecodable bytes become U+FFFD.
QString decode(const QByteArray& bytes, const QByteArray& charset);

// `text` in `charset` for form data. A character the charset cannot hold is sent as a decimal
// character reference ("&#12345;"), as browsers do.
QByteArray encodeForForm(const QString& text, const QByteArray& charset);

} // namespace Charset
