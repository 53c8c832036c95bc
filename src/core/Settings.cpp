#include "core/Settings.h"

#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>

Settings::Settings(QString folder, QString baseName, Clock& clock, Log* log)
    : m_folder(std::move(folder))
    , m_baseName(std::move(baseName))
    , m_clock(clock)
    , m_log(log)
{
    if (!m_folder.endsWith(QLatin1Char('/'))) {
        m_folder += QLatin1Char('/');
    }
}

QString Settings::readPath() const
{
    return m_folder + m_baseName + QLatin1String(".ini");
}

QString Settings::writePath() const
{
    return m_folder + m_baseName.toLower() + QLatin1String(".ini");
}

QString Settings::resolvedReadPath()
{
    if (m_resolved.isEmpty() || !QFileInfo::exists(m_resolved)) {
        m_resolved = IniFile::resolve(readPath());
    }
    return m_resolved;
}

QString Settings::sGet_ini(const QString& section, const QString& key, const QString& defaultValue)
{
    const QString value = IniFile::read(resolvedReadPath(), section, key, defaultValue, 128);
    m_clock.doEvents();
    return value;
}

bool Settings::sSet_ini(const QString& section, const QString& key, const QString& value)
{
    m_resolved.clear();
    QString notAtomic;
    const bool written = IniFile::write(writePath(), section, key, value, &notAtomic);
    if (!notAtomic.isEmpty() && m_log != nullptr) {
        m_log->write(QStringLiteral("file"), notAtomic);
    }
    return written;
}

void Settings::DelIni()
{
    m_resolved.clear();
    const QString path = IniFile::resolve(readPath());
    if (QFile::exists(path)) {
        QFile::remove(path);
    }
}
