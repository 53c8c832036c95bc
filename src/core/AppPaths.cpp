/*
 * Works out the program's folders from an executable path and the start options, and makes the
 * application folder readable by its owner only. make normalises both paths, chooseFolder picks
 * the folder from the option, the build tree or the XDG data home in that order, and every file
 * getter appends to folderWithSlash.
 */
#include "core/AppPaths.h"

#include "core/InstallLayout.h"

#include <QDir>
#include <QFileInfo>

AppPaths AppPaths::make(const QString& folder, const QString& executablePath)
{
    AppPaths p;
    // A relative folder is taken from the current directory, and cleanPath drops a trailing "/"
    // and any "." or "..".
    p.folder = QDir::cleanPath(QDir(folder).absolutePath());
    const QFileInfo exe(executablePath);
    p.exeName = exe.fileName();
    p.baseName = exe.completeBaseName();
    p.exeFolder = QDir::cleanPath(exe.absolutePath());
    // Starts as the executable's folder; an installed program's shared data folder has to be set
    // in afterwards.
    p.dataFolder = p.exeFolder;
    return p;
}

QString AppPaths::chooseFolder(const QString& appDirOption, const QString& exeFolder, bool installed,
    const QString& xdgDataHome, const QString& home)
{
    if (!appDirOption.isEmpty()) {
        return appDirOption;
    }
    if (!installed) {
        return exeFolder;
    }
    // A relative $XDG_DATA_HOME is invalid and ignored, as the base directory rules ask.
    const QString base = QDir::isAbsolutePath(xdgDataHome) ? xdgDataHome : home + QLatin1String("/.local/share");
    return QDir::cleanPath(base + QLatin1String("/tolvaren"));
}

QString AppPaths::installedDataFolder(const QString& exeFolder)
{
    const QString data = QDir::cleanPath(exeFolder + QLatin1Char('/') + QLatin1String(InstalledDataFromExecutable));
    return QFileInfo(data).isDir() ? data : QString();
}

bool AppPaths::makePrivateFolder(const QString& folder)
{
    const QString target = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    // Walks upward collecting each missing folder, topmost first; for
    // "/home/u/.local/share/tolvaren" with only "/home/u" present it gathers ".local", then
    // "share", then "tolvaren". The root stops the walk, since its parent is itself.
    for (QString path = target; !QFileInfo::exists(path); path = QFileInfo(path).absolutePath()) {
        missing.prepend(path);
        if (QFileInfo(path).absolutePath() == path) {
            break;
        }
    }
    constexpr QFileDevice::Permissions ownerOnly
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString& path : std::as_const(missing)) {
        // Another process may make it at the same moment; what counts is that it is there.
        if (!QDir().mkdir(path, ownerOnly) && !QFileInfo(path).isDir()) {
            return false;
        }
    }
    // Also false when the target already existed as a file, which the walk above takes for
    // present.
    return QFileInfo(target).isDir();
}

QString AppPaths::folderWithSlash() const
{
    // cleanPath leaves a trailing "/" only on the root "/", which must not get a second one.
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
