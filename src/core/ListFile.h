#pragma once

#include "platform/RuntimeError.h"
#include "core/WatchItem.h"

#include <QByteArray>
#include <QStringList>

#include <optional>
#include <vector>

// The text of list.txt: code page 932, CR LF, six lines a row (name, address, quantity, ASIN,
// mode, state), one more CR LF after the last row.
namespace ListFile {

// Characters code page 932 cannot hold are written as "?"; `unsaved`, when given, receives the
// display name of each row that lost one.
QByteArray serialize(const std::vector<WatchItem>& items, QStringList* unsaved = nullptr);

// The display names of the rows with a field code page 932 cannot hold whole.
QStringList namesTheFileCannotHold(const std::vector<WatchItem>& items);

struct ParseResult
{
    std::vector<WatchItem> items; // every row read, including one cut short by the end or an error
    std::optional<RuntimeError> error;
    bool endedInsideRecord = false; // the last row lacks some of its six lines
    qsizetype undecodable = 0;      // byte sequences that could not be read as text
    bool utf8 = false;              // the file was read as UTF-8
};

// Tolerant reading: blank lines are skipped and fields trimmed; a file ending inside a record
// leaves its last row with the fields read so far; a state line that is not a number (13) or
// not exactly 0, 1 or 2 (35600) stops the reading with the rows so far kept. A file that is
// valid UTF-8 (with or without a byte-order mark) is read as UTF-8, as other editors save it;
// any other is code page 932.
ParseResult parse(const QByteArray& bytes);

} // namespace ListFile
