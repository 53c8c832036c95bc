#pragma once

#include "core/SettingsKeys.h"

#include <QString>

class Clock;
class Log;

// The settings file: read a key with a default, write a key, delete the whole file.
class Settings
{
public:
    // `folder` is the application folder, `baseName` the executable's name without extension;
    // `clock` lets pending events run after each read, as the program's readers expect; `log`,
    // when given, hears of writes that could not be made atomically.
    Settings(QString folder, QString baseName, Clock& clock, Log* log = nullptr);

    QString sGet_ini(const QString& section, const QString& key, const QString& defaultValue);
    bool sSet_ini(const QString& section, const QString& key, const QString& value);
    void DelIni();

    QString sGet_ini(const SettingKey& key) { return sGet_ini(key.sectionName(), key.keyName(), key.defaultText()); }
    QString sGet_ini(const SettingKey& key, const QString& defaultValue)
    {
        return sGet_ini(key.sectionName(), key.keyName(), defaultValue);
    }
    bool sSet_ini(const SettingKey& key, const QString& value)
    {
        return sSet_ini(key.sectionName(), key.keyName(), value);
    }

    // The file the reads address (base name as given) and the one writes address (base name
    // lower-cased); on a case-sensitive file system both resolve to the same existing file.
    QString readPath() const;
    QString writePath() const;

private:
    // The existing file the reads address, found once and checked before each use.
    QString resolvedReadPath();

    QString m_resolved;
    QString m_folder;
    QString m_baseName;
    Clock& m_clock;
    Log* m_log;
};
