/*
 * Wraps the Registry port for the settings code. Each routine runs its body through guarded with
 * its own procedure name and the error report, opens or creates the sub-key, does one operation
 * and closes the key again. A failed open, write or delete is shown as a critical message box with
 * Ls_FormatMessage's text for the return code. LsRegSetVal chains key creation and the value
 * write, and StartupEntry builds the value the start-at-log-in check box writes.
 */
#include "settings/RegistryRoutines.h"

#include "core/AppPaths.h"
#include "core/ErrorReport.h"
#include "core/VbConvert.h"
#include "platform/Codepage.h"
#include "platform/Dialogs.h"

#include <QtEndian>

#include <cmath>

RegistryRoutines::RegistryRoutines(Registry& registry, Dialogs& dialogs, ErrorReport& report)
    : m_registry(registry)
    , m_dialogs(dialogs)
    , m_report(report)
{
}

void RegistryRoutines::LsRegSetVal(
    Reg::Key root, const QString& subKey, const QString& valueName, const QString& value, bool asNumber)
{
    guarded(m_report, QStringLiteral("LsRegSetVal"), [&] {
        if (!Ls_RegCreateKeyEx(root, subKey)) {
            return;
        }
        Ls_RegSetValueEx(root, subKey, valueName, value, asNumber);
    });
}

bool RegistryRoutines::Ls_RegCreateKeyEx(Reg::Key root, const QString& subKey)
{
    bool created = false;
    guarded(m_report, QStringLiteral("Ls_RegCreateKeyEx"), [&] {
        Reg::Key key = 0;
        // The handle is closed at once on success: only the key's existence matters here, and the
        // later write opens it again with write access.
        const long rc = m_registry.createKey(root, subKey, &key);
        if (rc == Reg::ERROR_SUCCESS) {
            m_registry.closeKey(key);
        }
        // If the body stops early, created keeps its false and the caller reads it as a failed
        // creation.
        created = rc == Reg::ERROR_SUCCESS;
    });
    return created;
}

void RegistryRoutines::critical(const QString& text)
{
    m_dialogs.messageBox({text, {}, MsgButtons::Ok, MsgIcon::Critical, std::nullopt});
}

bool RegistryRoutines::openForSetting(Reg::Key root, const QString& subKey, Reg::Key* key)
{
    const long opened = m_registry.openKey(root, subKey, Reg::KEY_SET_VALUE, key);
    if (opened != Reg::ERROR_SUCCESS) {
        critical(QStringLiteral("ハンドルを取得できません。") + QLatin1Char('\r') + Ls_FormatMessage(opened));
        return false;
    }
    return true;
}

bool RegistryRoutines::Ls_RegSetValueEx(
    Reg::Key root, const QString& subKey, const QString& valueName, const QString& value, bool asNumber)
{
    bool written = false;
    guarded(m_report, QStringLiteral("Ls_RegSetValueEx"), [&] {
        Reg::Key key = 0;
        if (!openForSetting(root, subKey, &key)) {
            return;
        }
        long rc = Reg::ERROR_SUCCESS;
        if (asNumber) {
            const double number = Vb::val(value);
            // Vb::val's number is rounded by nearbyint in the current rounding mode; a magnitude
            // of 2^31 or more, including -2147483648 itself, is written as 0 instead of
            // overflowing the cast.
            const auto dword = static_cast<std::int32_t>(
                std::fabs(number) < 2147483648.0 ? std::nearbyint(number) : 0.0);
            QByteArray data(4, '\0');
            // REG_DWORD data is four little-endian bytes, e.g. 300 becomes 2C 01 00 00.
            qToLittleEndian<std::int32_t>(dword, data.data());
            rc = m_registry.setValue(key, valueName, Reg::REG_DWORD, data);
        } else {
            QByteArray data = Cp932::encode(value);
            // The string is stored in code page 932 with its terminating NUL counted in the data.
            data.append('\0');
            rc = m_registry.setValue(key, valueName, Reg::REG_SZ, data);
        }
        // Closed before the result is checked so the handle is released on both outcomes.
        m_registry.closeKey(key);
        if (rc != Reg::ERROR_SUCCESS) {
            critical(QStringLiteral("値名と値を設定できません。") + Ls_FormatMessage(rc));
            return;
        }
        written = true;
    });
    return written;
}

bool RegistryRoutines::Ls_RegDelValue(Reg::Key root, const QString& subKey, const QString& valueName)
{
    bool deleted = false;
    guarded(m_report, QStringLiteral("Ls_RegDelValue"), [&] {
        Reg::Key key = 0;
        if (!openForSetting(root, subKey, &key)) {
            return;
        }
        const long rc = m_registry.deleteValue(key, valueName);
        m_registry.closeKey(key);
        if (rc != Reg::ERROR_SUCCESS) {
            critical(QStringLiteral("値名と値を削除できません。") + QLatin1Char('\r') + Ls_FormatMessage(rc));
            return;
        }
        deleted = true;
        // Only a successful deletion shows this notice; a failed one has already shown the
        // critical box above.
        m_dialogs.messageBox(
            {QStringLiteral("スタートアップから削除"), {}, MsgButtons::Ok, MsgIcon::Information, std::nullopt});
    });
    return deleted;
}

QString RegistryRoutines::Ls_FormatMessage(long code)
{
    QString text;
    guarded(m_report, QStringLiteral("Ls_FormatMessage"), [&] {
        // The system fills a buffer of 1,024 characters; the text stops at its first NUL.
        text = m_registry.formatMessage(code).left(1023);
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        if (nul >= 0) {
            text.truncate(nul);
        }
    });
    return text;
}

namespace StartupEntry {

QString valueName()
{
    return QStringLiteral("Tolvaren");
}

QString data(const AppPaths& paths)
{
    // A folder moved away from the executable goes along, or the program would start at log-in
    // with another settings file and list.
    QString data = paths.executable();
    if (paths.folderOverridden()) {
        // Pieces are joined with single spaces and no quotes, e.g. the executable path followed
        // directly by " /minimized" when the folder is not overridden.
        data += QLatin1String(" --app-dir=") + paths.folder;
    }
    return data + QLatin1String(" /minimized");
}

} // namespace StartupEntry
