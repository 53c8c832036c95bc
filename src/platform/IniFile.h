#pragma once

#include <QFileDevice>
#include <QString>

#include <vector>

// INI file routines with the semantics of the system's private-profile functions: section, key
// and file names match without regard to case, a read returns at most bufferBytes - 1 bytes, a
// missing file, section or key gives the default, and a write creates what is missing while
// keeping every other line of the file byte for byte. Files are code page 932.
namespace IniFile {

QString read(const QString& path, const QString& section, const QString& key, const QString& defaultValue,
    int bufferBytes = 128);

// Rewrites the file through a temporary file and a rename, so a failed write leaves the old file.
// In a folder that takes no temporary file a writable file is rewritten in place; `notAtomic`,
// when given, then says so for the log (and is emptied otherwise).
bool write(const QString& path, const QString& section, const QString& key, const QString& value,
    QString* notAtomic = nullptr);

// The existing file whose name equals the last component of `path` without regard to case, or
// `path` itself when there is none.
QString resolve(const QString& path);

// One key to write in a batch.
struct Entry
{
    QString section;
    QString key;
    QString value;
};

// Applies every write in order, exactly as that many single writes would, and replaces the file
// once through a temporary file and a rename: either all of them are stored or none (in a folder
// that takes no temporary file, a writable file is rewritten in place, and `notAtomic` says so as
// for `write`). The file ends up with `permissions`. On failure `error` (when given) says why.
bool writeAll(const QString& path, const std::vector<Entry>& entries, QFileDevice::Permissions permissions,
    QString* error = nullptr, QString* notAtomic = nullptr);

// What a read with a buffer of `bufferBytes` returns for a key once `value` has been written to
// it: the value through code page 932, up to a line break, without blanks at its ends or one
// pair of enclosing quotes, cut to the buffer.
QString readBack(const QString& value, int bufferBytes = 128);

} // namespace IniFile
