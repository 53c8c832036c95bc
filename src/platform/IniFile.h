#pragma once

#include <QString>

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

} // namespace IniFile
