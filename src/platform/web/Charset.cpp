#include "platform/web/Charset.h"

#include "platform/Codepage.h"

#include <QList>

#include <optional>

#include <cerrno>
#include <iconv.h>

namespace {

bool isShiftJisLabel(const QByteArray& lower)
{
    static const char* const labels[] = {"shift_jis", "shift-jis", "sjis", "x-sjis", "windows-31j", "cp932",
        "ms932", "ms_kanji", "csshiftjis", "cswindows31j", "x-ms-cp932"};
    for (const char* label : labels) {
        if (lower == QByteArray(label).toLower()) {
            return true;
        }
    }
    return false;
}

// Any other charset through iconv; nullopt when iconv does not know it.
std::optional<QByteArray> iconvConvert(const QByteArray& bytes, const char* to, const char* from, bool skipInvalid)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    QByteArray out;
    out.resize(bytes.size() * 4 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    bool failed = false;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
            continue;
        }
        if (!skipInvalid) {
            failed = true;
            break;
        }
        ++in;
        --inLeft;
    }
    // A stateful charset (ISO-2022-JP) ends in its initial state: back to ASCII.
    if (!failed) {
        if (outLeft < 16) {
            const qsizetype used = outPtr - out.data();
            out.resize(used + 16);
            outPtr = out.data() + used;
            outLeft = 16;
        }
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    }
    iconv_close(cd);
    if (failed) {
        return std::nullopt;
    }
    out.resize(outPtr - out.data());
    return out;
}

// True when ASCII text reads the same in the charset, as in every charset a page may use for
// its forms; not in UTF-16 or UTF-32 (under any of the names iconv knows them by) or EBCDIC.
// False for a charset iconv does not know.
bool asciiCompatible(const QByteArray& charset)
{
    static const QByteArray ascii = [] {
        QByteArray text("\t\r\n");
        for (char c = 0x20; c < 0x7F; ++c) {
            text += c;
        }
        return text;
    }();
    const std::optional<QByteArray> converted = iconvConvert(ascii, charset.constData(), "UTF-8", false);
    return converted && *converted == ascii;
}

bool iconvKnows(const QByteArray& charset)
{
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    iconv_close(cd);
    return true;
}

QByteArray labelAfter(const QByteArray& text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && (text.at(i) == ' ' || text.at(i) == '"' || text.at(i) == '\'' || text.at(i) == '=')) {
        ++i;
    }
    qsizetype j = i;
    while (j < text.size()) {
        const char c = text.at(j);
        if (c == '"' || c == '\'' || c == ';' || c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n'
            || c == '\r') {
            break;
        }
        ++j;
    }
    return text.mid(i, j - i).trimmed();
}

} // namespace

namespace Charset {

QByteArray canonical(const QByteArray& label)
{
    const QByteArray lower = label.trimmed().toLower();
    if (lower.isEmpty()) {
        return {};
    }
    if (isShiftJisLabel(lower)) {
        return "CP932";
    }
    if (lower == "utf-8" || lower == "utf8" || lower == "unicode-1-1-utf-8") {
        return "UTF-8";
    }
    return lower.toUpper();
}

QByteArray fromContentType(const QByteArray& contentType)
{
    const QByteArray lower = contentType.toLower();
    const qsizetype at = lower.indexOf("charset");
    if (at < 0) {
        return {};
    }
    return labelAfter(contentType, at + 7);
}

QByteArray fromMeta(const QByteArray& html)
{
    // Declarations must come early in a page; looking further would only find text.
    const QByteArray head = html.left(4096).toLower();
    qsizetype pos = 0;
    while ((pos = head.indexOf("<meta", pos)) >= 0) {
        const qsizetype end = head.indexOf('>', pos);
        const QByteArray tag = head.mid(pos, end < 0 ? -1 : end - pos);
        const qsizetype at = tag.indexOf("charset");
        if (at >= 0) {
            const QByteArray label = labelAfter(tag, at + 7);
            if (!label.isEmpty()) {
                return label;
            }
        }
        pos += 5;
    }
    return {};
}

QByteArray fromXmlDeclaration(const QByteArray& xml)
{
    qsizetype start = 0;
    while (start < xml.size() && start < 8 && static_cast<unsigned char>(xml.at(start)) >= 0x80) {
        ++start; // a UTF-8 byte-order mark
    }
    if (!xml.mid(start, 5).startsWith("<?xml")) {
        return {};
    }
    const qsizetype end = xml.indexOf("?>", start);
    const QByteArray decl = xml.mid(start, end < 0 ? 200 : end - start);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0) {
        return {};
    }
    return labelAfter(decl, at + 8);
}

QByteArray fromBom(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return "UTF-8";
    }
    if (bytes.startsWith("\xFF\xFE")) {
        return "UTF-16LE";
    }
    if (bytes.startsWith("\xFE\xFF")) {
        return "UTF-16BE";
    }
    return {};
}

QByteArray detect(const QByteArray& contentType, const QByteArray& body, bool isXml)
{
    QByteArray label = fromContentType(contentType);
    if (label.isEmpty()) {
        label = isXml ? fromXmlDeclaration(body) : fromMeta(body);
    }
    if (label.isEmpty()) {
        label = fromBom(body);
    }
    if (label.isEmpty() && isXml) {
        label = "UTF-8"; // XML without a declaration is UTF-8 by definition
    }
    if (label.isEmpty()) {
        label = "CP932";
    }
    return canonical(label);
}

QString decode(const QByteArray& bytes, const QByteArray& charset)
{
    const QByteArray cs = canonical(charset);
    QByteArray data = bytes;
    const QByteArray bom = fromBom(bytes);
    if (!bom.isEmpty() && (bom == cs || (bom.startsWith("UTF-16") && cs == "UTF-16"))) {
        data = bytes.mid(bom == "UTF-8" ? 3 : 2);
    }
    if (cs == "CP932" || cs.isEmpty()) {
        return Cp932::decode(data);
    }
    if (cs == "UTF-8") {
        return QString::fromUtf8(data);
    }
    if (cs == "US-ASCII" || cs == "ISO-8859-1" || cs == "LATIN1") {
        return QString::fromLatin1(data);
    }
    // A page in another charset iconv knows; a label nobody knows falls back to the store's.
    if (auto utf8 = iconvConvert(data, "UTF-8", cs.constData(), true)) {
        return QString::fromUtf8(*utf8);
    }
    return Cp932::decode(data);
}

QByteArray encodeForForm(const QString& text, const QByteArray& charset)
{
    QByteArray cs = canonical(charset);
    const bool other = !cs.isEmpty() && cs != "CP932" && cs != "UTF-8";
    // A page in a charset nobody knows was read as code page 932; its forms go back so.
    if (other && !iconvKnows(cs)) {
        cs = "CP932";
    }
    // Form data is never sent where ASCII is not ASCII (UTF-16, UTF-32, EBCDIC): UTF-8 then,
    // as browsers send it.
    if (cs == "UTF-8" || (cs != "CP932" && !cs.isEmpty() && !asciiCompatible(cs))) {
        return text.toUtf8();
    }
    QByteArray out;
    out.reserve(text.size());
    const auto points = text.toUcs4();
    for (const char32_t cp : points) {
        if (cp < 0x80) {
            out.append(static_cast<char>(cp));
            continue;
        }
        const QString one = QString::fromUcs4(&cp, 1);
        QByteArray bytes;
        if (cs == "CP932" || cs.isEmpty()) {
            bytes = Cp932::encode(one);
            if (bytes == "?") {
                bytes.clear();
            }
        } else if (auto converted = iconvConvert(one.toUtf8(), cs.constData(), "UTF-8", false)) {
            bytes = *converted;
        }
        if (bytes.isEmpty()) {
            bytes = "&#" + QByteArray::number(static_cast<quint32>(cp)) + ';';
        }
        out.append(bytes);
    }
    return out;
}

} // namespace Charset
