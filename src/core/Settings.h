#pragma once

#include "core/SettingsKeys.h"

#include <QString>
#include <QStringList>

#include <cstdint>

#include <vector>

class Clock;
class Log;

// One value of a batch written by `Settings::writeAll`.
struct SettingValue
{
    SettingKey key;
    QString value;
};

// The settings file: read a key with a default, write a key, delete the whole file.
class Settings
{
public:
    // `folder` is the application folder, `baseName` the executable's name without extension;
    // `clock` lets pending events run after each read, as the program's readers expect; `log`
    // (optional) hears when the file's mode is narrowed, and of writes that could not be made
    // atomically.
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

    // Writes every value in order with one rewrite of the file (a temporary file and a rename):
    // either all are stored or none, and on failure `error` says why.
    bool writeAll(const std::vector<SettingValue>& values, QString* error = nullptr);

    // True when `value`, once written, reads back exactly as given: it survives code page 932,
    // fits the 127 bytes a read returns, and has no line break, blanks at its ends or enclosing
    // quotes that the file format would eat.
    static bool readsBackAsWritten(const QString& value);

    // The file the reads address (base name as given) and the one writes address (base name
    // lower-cased); on a case-sensitive file system both resolve to the same existing file.
    QString readPath() const;
    QString writePath() const;

    // How many times this store has rewritten the file (each write and each batch counts once).
    int fileWrites() const { return m_fileWrites; }

private:
    // The existing file the reads address, found once and checked before each use.
    QString resolvedReadPath();
    // The file holds passwords: it is kept readable and writable by its owner only. A wider
    // mode found on an existing file is narrowed and logged.
    void keepPrivate(const QString& path, bool existedBefore);
    // Says in the log that a write went in place, not atomically; an empty note says nothing.
    void logNotAtomic(const QString& note);

    QString m_resolved;
    QString m_folder;
    QString m_baseName;
    Clock& m_clock;
    Log* m_log;
    int m_fileWrites = 0;
};

// Reads the numbers start-up needs, each on its own: a value that does not convert (empty, no
// number, out of range) gives the default instead and is noted, so one hand-edited value never
// stops start-up before the list is loaded. The notes go to the log at once and to the user
// once, after start-up.
class NumberSettings
{
public:
    NumberSettings(Settings& settings, Log* log);

    std::int16_t int16(const SettingKey& key);
    // As above; `valid` rejects numbers the caller cannot use (they take the default too).
    std::int16_t int16(const SettingKey& key, bool (*valid)(std::int16_t));
    float single(const SettingKey& key);
    // A single whose default only the caller knows; `valid` rejects values the caller cannot use.
    float single(const SettingKey& key, const QString& defaultValue, bool (*valid)(float) = nullptr);

    // A word out of a fixed set (`allowed`, the key's default among them), matched without regard
    // to case or the blanks around it; returned as spelled in `allowed`.
    QString choice(const SettingKey& key, const QStringList& allowed);

    // One line per value replaced: "[Config] Interval=99999 → 120".
    const QStringList& replaced() const { return m_replaced; }
    // Whether every value replaced was meant to be a number.
    bool onlyNumbersReplaced() const { return m_onlyNumbers; }

private:
    void note(const QString& section, const QString& key, const QString& stored, const QString& used,
        const QString& why = QStringLiteral("cannot be read as a number"));

    Settings& m_settings;
    Log* m_log;
    QStringList m_replaced;
    bool m_onlyNumbers = true;
};
