#include "core/ListFile.h"

#include "core/VbConvert.h"
#include "platform/Codepage.h"

namespace ListFile {

QByteArray serialize(const std::vector<WatchItem>& items)
{
    QString text;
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
    text += crlf;
    return Cp932::encode(text);
}

ParseResult parse(const QByteArray& bytes)
{
    ParseResult result;
    const QString text = Cp932::decode(bytes);
    int field = 0;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n')) {
            ++end;
        }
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
                const int state = Vb::toInt16(line);
                if (state < 0 || state > 2) {
                    throw RuntimeError(ErrNo::IndexOutOfBounds);
                }
                result.items.back().state = state;
            } catch (const RuntimeError& e) {
                result.error = e;
                return result;
            }
            field = -1;
            break;
        }
        ++field;
    }
    result.endedInsideRecord = field != 0;
    return result;
}

} // namespace ListFile
