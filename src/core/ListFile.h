#pragma once

#include "platform/RuntimeError.h"
#include "core/WatchItem.h"

#include <QByteArray>

#include <optional>
#include <vector>

// The text of list.txt: code page 932, CR LF, six lines a row (name, address, quantity, ASIN,
// mode, state), one more CR LF after the last row.
namespace ListFile {

QByteArray serialize(const std::vector<WatchItem>& items);

struct ParseResult
{
    std::vector<WatchItem> items; // every row read, including one cut short by the end or an error
    std::optional<RuntimeError> error;
    bool endedInsideRecord = false; // the last row lacks some of its six lines
};

// Tolerant reading: blank lines are skipped and fields trimmed; a file ending inside a record
// leaves its last row with the fields read so far; a state line that is not a number (13) or
// not a state (35600) stops the reading with the rows so far kept.
ParseResult parse(const QByteArray& bytes);

} // namespace ListFile
