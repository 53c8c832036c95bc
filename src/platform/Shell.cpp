/*
 * Hands a path or address to QDesktopServices. AssumeLocalFile makes a bare path a local file, and
 * an invalid URL returns false without trying.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool DesktopShell::open(const QString& target)
{
    const QUrl url = QUrl::fromUserInput(target, QString(), QUrl::AssumeLocalFile);
    if (!url.isValid()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
