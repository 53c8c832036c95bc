#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Replaces the whole content of a file so that a failed write leaves the previous content: the
// bytes go to a temporary file beside it, which then takes the file's place. A folder that
// takes no new file (read-only, while the file in it may be written) would make every save
// fail; there the file is written in place instead, which is not atomic, and the result says
// so, so the caller can log it.
namespace SafeFile {

enum class Outcome {
    Replaced,       // through a temporary file: all or nothing
    WrittenInPlace, // no temporary file possible, the file itself rewritten
    OpenFailed,     // neither a temporary file nor the file itself could be opened
    WriteFailed,    // the bytes could not all be written
    CommitFailed,   // the temporary file could not take the file's place
};

struct Result
{
    Outcome outcome = Outcome::OpenFailed;
    // Why a temporary file could not be used (for WrittenInPlace), or why the write failed.
    QString detail;

    bool ok() const { return outcome == Outcome::Replaced || outcome == Outcome::WrittenInPlace; }
    // For the log, when the write was not atomic: empty otherwise.
    QString notAtomicNote(const QString& path) const;
};

// With `permissions`, the file ends up with that mode: set on the temporary file before the bytes
// go in, or on the file itself before it is written in place (when that is refused, nothing is
// written), so the new content is never readable more widely.
Result write(const QString& path, const QByteArray& bytes,
    std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Removes the temporary files a write to `path` leaves behind when the program is ended between
// writing and renaming: "<name>.XXXXXX" beside it (six letters or digits; the name matched
// without regard to case), last changed before `before`, so a write in progress is left alone.
// Where the system offers unnamed temporary files none are left, but other file systems fall
// back to named ones. Returns the paths removed.
QStringList removeLeftovers(const QString& path, const QDateTime& before);

} // namespace SafeFile
