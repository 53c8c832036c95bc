#include "platform/Registry.h"

#include "platform/Codepage.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace {

long fromErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return Reg::ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return Reg::ERROR_PATH_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
        return Reg::ERROR_DISK_FULL;
    case EIO:
        return Reg::ERROR_WRITE_FAULT;
    default:
        return Reg::ERROR_INVALID_FUNCTION;
    }
}

// Desktop-entry string escaping, so the Exec line reads back as exactly the data written.
QString escapeDesktopValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool validValueName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

} // namespace

XdgAutostartRegistry::XdgAutostartRegistry(QString autostartDir)
    : m_dir(std::move(autostartDir))
{
}

QString XdgAutostartRegistry::defaultAutostartDir()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QLatin1String("/.config");
    }
    return base + QLatin1String("/autostart");
}

QString XdgAutostartRegistry::entryPath(const QString& valueName) const
{
    return m_dir + QLatin1Char('/') + valueName + QLatin1String(".desktop");
}

bool XdgAutostartRegistry::isRunKey(Reg::Key root, const QString& subKey) const
{
    return root == Reg::HKEY_CURRENT_USER
        && subKey.compare(QLatin1String(Reg::RunSubKey), Qt::CaseInsensitive) == 0;
}

long XdgAutostartRegistry::ensureFolder() const
{
    errno = 0;
    if (QDir().mkpath(m_dir)) {
        return Reg::ERROR_SUCCESS;
    }
    return fromErrno(errno != 0 ? errno : EACCES);
}

long XdgAutostartRegistry::createKey(Reg::Key root, const QString& subKey, Reg::Key* result)
{
    if (!isRunKey(root, subKey)) {
        return Reg::ERROR_ACCESS_DENIED;
    }
    if (const long rc = ensureFolder(); rc != Reg::ERROR_SUCCESS) {
        return rc;
    }
    const Reg::Key handle = m_nextHandle++;
    m_open.insert(handle, subKey);
    *result = handle;
    return Reg::ERROR_SUCCESS;
}

long XdgAutostartRegistry::openKey(Reg::Key root, const QString& subKey, unsigned, Reg::Key* result)
{
    // The Run key always exists on the system this mimics, so opening it succeeds even before the
    // autostart folder has been made.
    if (!isRunKey(root, subKey)) {
        return Reg::ERROR_FILE_NOT_FOUND;
    }
    const Reg::Key handle = m_nextHandle++;
    m_open.insert(handle, subKey);
    *result = handle;
    return Reg::ERROR_SUCCESS;
}

long XdgAutostartRegistry::setValue(Reg::Key key, const QString& name, unsigned long type, const QByteArray& data)
{
    if (!m_open.contains(key)) {
        return Reg::ERROR_INVALID_HANDLE;
    }
    if (!validValueName(name)) {
        return Reg::ERROR_INVALID_PARAMETER;
    }
    QString command;
    if (type == Reg::REG_SZ) {
        QByteArray text = data;
        const qsizetype nul = text.indexOf('\0');
        if (nul >= 0) {
            text.truncate(nul);
        }
        command = Cp932::decode(text);
    } else if (type == Reg::REG_DWORD && data.size() == 4) {
        command = QString::number(qFromLittleEndian<qint32>(data.constData()));
    } else {
        return Reg::ERROR_INVALID_PARAMETER;
    }
    if (const long rc = ensureFolder(); rc != Reg::ERROR_SUCCESS) {
        return rc;
    }

    const QString entry = QLatin1String("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=")
        + escapeDesktopValue(name) + QLatin1String("\nExec=") + escapeDesktopValue(command)
        + QLatin1String("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    QSaveFile file(entryPath(name));
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        return fromErrno(errno != 0 ? errno : EACCES);
    }
    const QByteArray bytes = entry.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const int error = errno;
        file.cancelWriting();
        return fromErrno(error != 0 ? error : EIO);
    }
    return Reg::ERROR_SUCCESS;
}

long XdgAutostartRegistry::deleteValue(Reg::Key key, const QString& name)
{
    if (!m_open.contains(key)) {
        return Reg::ERROR_INVALID_HANDLE;
    }
    if (!validValueName(name)) {
        return Reg::ERROR_FILE_NOT_FOUND;
    }
    const QString path = entryPath(name);
    if (!QFile::exists(path)) {
        return Reg::ERROR_FILE_NOT_FOUND;
    }
    errno = 0;
    if (!QFile::remove(path)) {
        return fromErrno(errno != 0 ? errno : EACCES);
    }
    return Reg::ERROR_SUCCESS;
}

long XdgAutostartRegistry::closeKey(Reg::Key key)
{
    return m_open.remove(key) ? Reg::ERROR_SUCCESS : Reg::ERROR_INVALID_HANDLE;
}

QString XdgAutostartRegistry::formatMessage(long code)
{
    switch (code) {
    case Reg::ERROR_SUCCESS:
        return QStringLiteral("この操作を正しく終了しました。\r\n");
    case Reg::ERROR_INVALID_FUNCTION:
        return QStringLiteral("ファンクションが間違っています。\r\n");
    case Reg::ERROR_FILE_NOT_FOUND:
        return QStringLiteral("指定されたファイルが見つかりません。\r\n");
    case Reg::ERROR_PATH_NOT_FOUND:
        return QStringLiteral("指定されたパスが見つかりません。\r\n");
    case Reg::ERROR_ACCESS_DENIED:
        return QStringLiteral("アクセスが拒否されました。\r\n");
    case Reg::ERROR_INVALID_HANDLE:
        return QStringLiteral("ハンドルが無効です。\r\n");
    case Reg::ERROR_WRITE_FAULT:
        return QStringLiteral("指定されたデバイスに書き込めません。\r\n");
    case Reg::ERROR_INVALID_PARAMETER:
        return QStringLiteral("パラメーターが間違っています。\r\n");
    case Reg::ERROR_DISK_FULL:
        return QStringLiteral("ディスクに十分な空き領域がありません。\r\n");
    default:
        return {};
    }
}
