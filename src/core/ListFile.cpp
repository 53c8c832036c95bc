/*
 * Reads and writes list.txt. serialize writes six CR LF lines per row and encodes the whole text
 * as code page 932. parse first picks the encoding, then walks the non-blank lines with a field
 * counter: field 0 starts a new row and field 5 completes it. A parsing error is returned in
 * ParseResult, not thrown, together with the rows read so far.
 */
#include "core/ListFile.h"

#include "core/VbConvert.h"
#include "platform/Codepage.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

bool isAscii(const QByteArray& bytes)
{
    // Plain ASCII reads the same in both encodings. It goes straight to code page 932, and utf8
    // stays false.
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString decodeUtf8(QByteArrayView bytes, bool* failed)
{
    // Stateless means each call decodes its bytes on their own, and hasError reports any invalid
    // sequence among them.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *failed = decoder.hasError();
    return text;
}

// Code page 932 text is almost never valid UTF-8 (its lead bytes 0x81 to 0x9F are UTF-8
// continuation bytes), so a file that decodes as UTF-8 without error was written as UTF-8.
QString decodeFile(const QByteArray& bytes, ListFile::ParseResult& result)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    bool failed = false;
    if (bytes.startsWith(bom)) {
        result.utf8 = true;
        QString text = decodeUtf8(QByteArrayView(bytes).sliced(bom.size()), &failed);
        // After a byte-order mark the file counts as UTF-8 even when it is not valid. Any number
        // of bad sequences is then counted as 1.
        result.undecodable = failed ? 1 : 0;
        return text;
    }
    if (!isAscii(bytes)) {
        QString text = decodeUtf8(bytes, &failed);
        if (!failed) {
            result.utf8 = true;
            return text;
        }
    }
    // The code page 932 decoder counts its own undecodable sequences straight into the result.
    return Cp932::decode(bytes, &result.undecodable);
}

} // namespace

namespace ListFile {

QByteArray serialize(const std::vector<WatchItem>& items, QStringList* unsaved)
{
    if (unsaved != nullptr) {
        *unsaved = namesTheFileCannotHold(items);
    }
    QString text;
    // Reserves about 96 characters per row plus 2 for the closing CR LF. This is an estimate only,
    // and the text grows past it if needed.
    text.reserve(static_cast<qsizetype>(items.size()) * 96 + 2);
    const QLatin1String crlf("\r\n");
    for (const WatchItem& item : items) {
        text += item.name;
        text += crlf;
        text += item.url;
        text += crlf;
        text += item.quantity;
        text += crlf;
        text += item.asin;
        text += crlf;
        text += item.mode;
        text += crlf;
        text += QString::number(item.state);
        text += crlf;
    }
    // The final CR LF makes an empty last line, which parse skips like any blank line.
    text += crlf;
    return Cp932::encode(text);
}

QStringList namesTheFileCannotHold(const std::vector<WatchItem>& items)
{
    QStringList names;
    for (const WatchItem& item : items) {
        const bool fits = Cp932::canHold(item.name) && Cp932::canHold(item.url) && Cp932::canHold(item.quantity)
            && Cp932::canHold(item.asin) && Cp932::canHold(item.mode);
        if (!fits) {
            names.append(item.name);
        }
    }
    return names;
}

ParseResult parse(const QByteArray& bytes)
{
    ParseResult result;
    const QString text = decodeFile(bytes, result);
    int field = 0;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n')) {
            ++end;
        }
        // Trimmed before the empty test, so a line of only blanks counts as blank and does not
        // move the field counter.
        const QString line = Vb::trim(text.mid(start, end - start));
        // Step over the line break: CR LF, CR or LF.
        start = end;
        if (start < n && text.at(start) == QLatin1Char('\r')) {
            ++start;
        }
        if (start < n && text.at(start) == QLatin1Char('\n')) {
            ++start;
        }
        if (line.isEmpty()) {
            continue;
        }
        switch (field) {
        case 0:
            // A new row starts at state 0. A row cut short by the end of the file therefore stays
            // at state 0.
            result.items.push_back(WatchItem{line, {}, {}, {}, {}, 0});
            break;
        case 1:
            result.items.back().url = line;
            break;
        case 2:
            result.items.back().quantity = line;
            break;
        case 3:
            result.items.back().asin = line;
            break;
        case 4:
            result.items.back().mode = line;
            break;
        case 5:
            try {
                // Not rounded: "1.5" is no state, and reading it as 2 (bought) would stop the orders.
                const double state = Vb::toDouble(line);
                if (state != 0 && state != 1 && state != 2) {
                    throw RuntimeError(ErrNo::IndexOutOfBounds);
                }
                result.items.back().state = static_cast<int>(state);
            } catch (const RuntimeError& e) {
                result.error = e;
                return result;
            }
            // Set to -1 so that the ++field below gives 0, and the next non-blank line starts a
            // new row.
            field = -1;
            break;
        }
        ++field;
    }
    // For example, seven non-blank lines leave the counter at 1: the second row has only its name,
    // and this flag is true.
    result.endedInsideRecord = field != 0;
    return result;
}

} // namespace ListFile
