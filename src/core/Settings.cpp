/*
 * Keeps the program's settings in one INI file through IniFile, with a caller's default for every
 * read. Reads address the base name as given and writes the lower-cased name. The resolved read
 * path is cached and cleared by every write and by DelIni, so the next read looks the file up
 * again. After each successful write the file is narrowed to owner-only access. NumberSettings
 * reads through a Settings, turns each value into a number or a word, and falls back to the key's
 * default when a value cannot be used, noting each replacement.
 */
#include "core/Settings.h"

#include "core/Log.h"
#include "core/VbConvert.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/RuntimeError.h"

#include <QFile>
#include <QFileInfo>

namespace {

// OwnerOnly is mode 0600; GroupAndOthers holds every bit that narrowing strips.
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions GroupAndOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Builds the four-character octal text used in log messages. Each digit adds 4 for read, 2 for
// write and 1 for execute. For example, owner read and write with group and others read only gives
// "0" + "6" + "4" + "4" = "0644".
QString octalMode(QFileDevice::Permissions p)
{
    const auto digit = [p](QFileDevice::Permission r, QFileDevice::Permission w, QFileDevice::Permission x) {
        return QString::number((p.testFlag(r) ? 4 : 0) + (p.testFlag(w) ? 2 : 0) + (p.testFlag(x) ? 1 : 0));
    };
    return QLatin1Char('0') + digit(QFileDevice::ReadOwner, QFileDevice::WriteOwner, QFileDevice::ExeOwner)
        + digit(QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup)
        + digit(QFileDevice::ReadOther, QFileDevice::WriteOther, QFileDevice::ExeOther);
}

// The mode bits only; Qt adds the "current user" flags, which say nothing about the file.
QFileDevice::Permissions modeBits(QFileDevice::Permissions p)
{
    return p & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

Settings::Settings(QString folder, QString baseName, Clock& clock, Log* log)
    : m_folder(std::move(folder))
    , m_baseName(std::move(baseName))
    , m_clock(clock)
    , m_log(log)
{
    // The paths below are made by plain concatenation, so the folder must end in "/": "/opt/app"
    // becomes "/opt/app/", and "/opt/app/" is kept as it is.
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
    // With base name "Tool", reads address "/opt/app/Tool.ini" and writes address
    // "/opt/app/tool.ini".
    return m_folder + m_baseName.toLower() + QLatin1String(".ini");
}

QString Settings::resolvedReadPath()
{
    // The lookup runs again when nothing is cached yet, or when the cached file no longer exists,
    // for example after DelIni.
    if (m_resolved.isEmpty() || !QFileInfo::exists(m_resolved)) {
        m_resolved = IniFile::resolve(readPath());
    }
    return m_resolved;
}

QString Settings::sGet_ini(const QString& section, const QString& key, const QString& defaultValue)
{
    // 128 is the same limit readsBackAsWritten checks against, so a value longer than a read can
    // return comes back cut short.
    const QString value = IniFile::read(resolvedReadPath(), section, key, defaultValue, 128);
    m_clock.doEvents();
    return value;
}

bool Settings::sSet_ini(const QString& section, const QString& key, const QString& value)
{
    // A write can create the file where none existed, so the cached read path is dropped and the
    // next read resolves afresh.
    m_resolved.clear();
    const QString target = IniFile::resolve(writePath());
    // Existence is taken before the write, so keepPrivate can tell a file this call created
    // (forced to 0600) from one that was already there (only its group and other bits removed).
    const bool existed = QFileInfo::exists(target);
    QString notAtomic;
    const bool written = IniFile::write(writePath(), section, key, value, &notAtomic);
    logNotAtomic(notAtomic);
    if (written) {
        ++m_fileWrites;
        keepPrivate(target, existed);
    }
    return written;
}

bool Settings::writeAll(const std::vector<SettingValue>& values, QString* error)
{
    m_resolved.clear();
    const QString target = IniFile::resolve(writePath());
    const bool existed = QFileInfo::exists(target);
    // The mode is captured before the rewrite, because the rewritten file is given OwnerOnly and
    // the old mode would then be lost to the log message below.
    const QFileDevice::Permissions before = modeBits(QFile::permissions(target));
    std::vector<IniFile::Entry> entries;
    entries.reserve(values.size());
    for (const SettingValue& v : values) {
        entries.push_back({v.key.sectionName(), v.key.keyName(), v.value});
    }
    QString notAtomic;
    const bool written = IniFile::writeAll(writePath(), entries, OwnerOnly, error, &notAtomic);
    logNotAtomic(notAtomic);
    if (!written) {
        return false;
    }
    ++m_fileWrites;
    // Only a file that already existed and had group or other bits is logged; for example, 0644 is
    // logged as "mode 0644 narrowed to 0600".
    if (existed && (before & GroupAndOthers) && m_log) {
        m_log->write(QStringLiteral("settings"),
            target + QStringLiteral(": mode ") + octalMode(before) + QStringLiteral(" narrowed to 0600"));
    }
    return true;
}

bool Settings::readsBackAsWritten(const QString& value)
{
    return IniFile::readBack(value, 128) == value;
}

void Settings::keepPrivate(const QString& path, bool existedBefore)
{
    // Examples: a new file with 0755 becomes 0600; an existing file with 0755 becomes 0700 (its
    // owner's execute bit stays); 0600 returns here unchanged.
    const QFileDevice::Permissions mode = modeBits(QFile::permissions(path));
    if (!(mode & GroupAndOthers)) {
        return;
    }
    // A new file gets 0600; an existing one keeps what its owner had.
    const QFileDevice::Permissions narrowed = existedBefore ? (mode & ~GroupAndOthers) : OwnerOnly;
    // A failed change is only logged: sSet_ini still reports the value as written.
    if (!QFile::setPermissions(path, narrowed)) {
        if (m_log) {
            m_log->write(QStringLiteral("settings"),
                path + QStringLiteral(": cannot narrow mode ") + octalMode(mode) + QStringLiteral(" to ")
                    + octalMode(narrowed));
        }
        return;
    }
    // A new file is narrowed without a log line; only a mode the owner had set is reported.
    if (existedBefore && m_log) {
        m_log->write(QStringLiteral("settings"),
            path + QStringLiteral(": mode ") + octalMode(mode) + QStringLiteral(" narrowed to ") + octalMode(narrowed));
    }
}

void Settings::logNotAtomic(const QString& note)
{
    if (!note.isEmpty() && m_log != nullptr) {
        m_log->write(QStringLiteral("file"), note);
    }
}

void Settings::DelIni()
{
    m_resolved.clear();
    // Deletes the file that reads resolve to, not writePath, and clears the cache so the next read
    // does not use the removed path.
    const QString path = IniFile::resolve(readPath());
    if (QFile::exists(path)) {
        QFile::remove(path);
    }
}

NumberSettings::NumberSettings(Settings& settings, Log* log)
    : m_settings(settings)
    , m_log(log)
{
}

std::int16_t NumberSettings::int16(const SettingKey& key)
{
    // A value with no number (error 13) or beyond the 16-bit range (error 6) is replaced. For
    // example, Interval "99999" overflows, the note "[Config] Interval=99999 → 120" is added and
    // 120 is returned.
    const QString stored = m_settings.sGet_ini(key);
    try {
        return Vb::toInt16(stored);
    } catch (const RuntimeError&) {
        note(key.sectionName(), key.keyName(), stored, key.defaultText());
        return Vb::toInt16(key.defaultText());
    }
}

std::int16_t NumberSettings::int16(const SettingKey& key, bool (*valid)(std::int16_t))
{
    const QString stored = m_settings.sGet_ini(key);
    try {
        const std::int16_t value = Vb::toInt16(stored);
        // A value the validator rejects leaves the try block and reaches the same note and default
        // as a conversion error; the empty catch exists for that fall-through.
        if (valid == nullptr || valid(value)) {
            return value;
        }
    } catch (const RuntimeError&) {
    }
    note(key.sectionName(), key.keyName(), stored, key.defaultText());
    return Vb::toInt16(key.defaultText());
}

QString NumberSettings::choice(const SettingKey& key, const QStringList& allowed)
{
    const QString stored = m_settings.sGet_ini(key);
    for (const QString& word : allowed) {
        // " page" matches "PAGE" and is returned as "PAGE", the spelling in `allowed`.
        if (stored.trimmed().compare(word, Qt::CaseInsensitive) == 0) {
            return word;
        }
    }
    // A replaced word is not a number, so onlyNumbersReplaced reports false from now on.
    m_onlyNumbers = false;
    note(key.sectionName(), key.keyName(), stored, key.defaultText(),
        QStringLiteral("is none of ") + allowed.join(QStringLiteral(", ")));
    return key.defaultText();
}

float NumberSettings::single(const SettingKey& key)
{
    return single(key, key.defaultText());
}

float NumberSettings::single(const SettingKey& key, const QString& defaultValue, bool (*valid)(float))
{
    // The caller's default also goes to the read, so a missing key yields the default's text and
    // converts without a note.
    const QString stored = m_settings.sGet_ini(key, defaultValue);
    try {
        const float value = Vb::toSingle(stored);
        if (valid == nullptr || valid(value)) {
            return value;
        }
    } catch (const RuntimeError&) {
    }
    note(key.sectionName(), key.keyName(), stored, defaultValue);
    return Vb::toSingle(defaultValue);
}

void NumberSettings::note(
    const QString& section, const QString& key, const QString& stored, const QString& used, const QString& why)
{
    // The log line gives the reason in words, for example: [Config] Interval "abc" cannot be read
    // as a number; 120 used.
    m_replaced.append(QLatin1Char('[') + section + QStringLiteral("] ") + key + QLatin1Char('=') + stored
        + QStringLiteral(" → ") + used);
    if (m_log != nullptr) {
        m_log->write(QStringLiteral("settings"),
            QLatin1Char('[') + section + QStringLiteral("] ") + key + QStringLiteral(" \"") + stored
                + QStringLiteral("\" ") + why + QStringLiteral("; ") + used + QStringLiteral(" used"));
    }
}
