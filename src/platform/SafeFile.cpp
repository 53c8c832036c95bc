/*
 * Saves files so that a failure leaves the old content where it can. write first tries a QSaveFile
 * replacement, falls back to rewriting an existing file in place, and reports which path it took
 * in a Result. notAtomicNote turns an in-place result into a log line. removeLeftovers deletes the
 * temporary files an interrupted save may leave beside the target.
 */
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace SafeFile {

QString Result::notAtomicNote(const QString& path) const
{
    // Only WrittenInPlace gets a note. Its detail then holds QSaveFile's reason for not opening.
    if (outcome != Outcome::WrittenInPlace) {
        return {};
    }
    return path + QStringLiteral(" was written in place, not atomically: no temporary file beside it (") + detail
        + QLatin1Char(')');
}

Result write(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // The mode is set before any bytes go in. On failure the temporary file is dropped, so the
        // target stays untouched.
        if (permissions && !file.setPermissions(*permissions)) {
            const QString why = file.errorString();
            file.cancelWriting();
            return {Outcome::WriteFailed, why};
        }
        if (file.write(bytes) != bytes.size()) {
            const QString why = file.errorString();
            file.cancelWriting();
            return {Outcome::WriteFailed, why};
        }
        if (!file.commit()) {
            return {Outcome::CommitFailed, file.errorString()};
        }
        return {Outcome::Replaced, {}};
    }
    // The reason QSaveFile failed is kept. It becomes the detail of OpenFailed if the file itself
    // cannot be opened either, and of WrittenInPlace otherwise.
    const QString why = file.errorString();

    // Only a file that exists is written in place: a folder that takes no temporary file takes
    // no new file either. Opening without truncating leaves the file whole when this fails too.
    QFile target(path);
    if (!target.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        return {Outcome::OpenFailed, why};
    }
    if (permissions && !target.setPermissions(*permissions)) {
        return {Outcome::OpenFailed, target.errorString()};
    }
    // The new bytes overwrite the old from the start, and resize cuts off any old tail longer than
    // them. A file of 100 bytes given 60 ends at 60.
    if (target.write(bytes) != bytes.size() || !target.resize(bytes.size()) || !target.flush()) {
        return {Outcome::WriteFailed, target.errorString()};
    }
    return {Outcome::WrittenInPlace, why};
}

QStringList removeLeftovers(const QString& path, const QDateTime& before)
{
    const QFileInfo target(path);
    const QString name = target.fileName();
    // For "settings.ini", "settings.ini.a1B2c3" has the right length (12 + 7 = 19), while
    // "settings.ini.bak" (16) is skipped.
    constexpr qsizetype suffix = 7; // "." and the six characters the temporary file adds
    QStringList removed;
    const QFileInfoList entries = target.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QString candidate = entry.fileName();
        if (candidate.size() != name.size() + suffix
            || !candidate.startsWith(name, Qt::CaseInsensitive)
            || candidate.at(name.size()) != QLatin1Char('.')) {
            continue;
        }
        bool own = true;
        // All six characters after the dot must be ASCII letters or digits. Once one fails, `own`
        // stays false.
        for (qsizetype i = name.size() + 1; i < candidate.size(); ++i) {
            const char16_t c = candidate.at(i).unicode();
            own = own && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'));
        }
        // Only files last changed before `before` are removed, and only paths whose removal
        // succeeded are returned. Directories and symbolic links are never listed.
        if (own && entry.lastModified() < before && QFile::remove(entry.filePath())) {
            removed.append(entry.filePath());
        }
    }
    return removed;
}

} // namespace SafeFile
