#include "core/AppPaths.h"

#include <QDir>
#include <QFileInfo>

AppPaths AppPaths::make(const QString& folder, const QString& executablePath)
{
    AppPaths p;
    p.folder = QDir::cleanPath(QDir(folder).absolutePath());
    const QFileInfo exe(executablePath);
    p.exeName = exe.fileName();
    p.baseName = exe.completeBaseName();
    p.exeFolder = QDir::cleanPath(exe.absolutePath());
    return p;
}

QString AppPaths::folderWithSlash() const
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString AppPaths::listFile() const
{
    return folderWithSlash() + QLatin1String("list.txt");
}

QString AppPaths::logFile() const
{
    return folderWithSlash() + QLatin1String("tolvaren.log");
}

QString AppPaths::browserFolder() const
{
    return folderWithSlash() + QLatin1String("browser");
}

QString AppPaths::executable() const
{
    return (exeFolder.endsWith(QLatin1Char('/')) ? exeFolder : exeFolder + QLatin1Char('/')) + exeName;
}
