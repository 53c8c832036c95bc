#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

// A registry in the shape of the system calls the start-up registration was written against,
// over what this desktop offers for starting a program at log-in. Results are the system's
// error numbers (0 = success).
namespace Reg {

using Key = std::uintptr_t;

inline constexpr Key HKEY_CURRENT_USER = 0x80000001;

inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_INVALID_FUNCTION = 1;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_PATH_NOT_FOUND = 3;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_WRITE_FAULT = 29;
inline constexpr long ERROR_INVALID_PARAMETER = 87;
inline constexpr long ERROR_DISK_FULL = 112;

inline constexpr unsigned long REG_SZ = 1;
inline constexpr unsigned long REG_DWORD = 4;

inline constexpr unsigned KEY_QUERY_VALUE = 1;
inline constexpr unsigned KEY_SET_VALUE = 2;
inline constexpr unsigned KEY_CREATE_SUB_KEY = 4;

// The only key this desktop backs: values under it start programs at log-in.
inline constexpr char RunSubKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace Reg

class Registry
{
public:
    virtual ~Registry() = default;
    virtual long createKey(Reg::Key root, const QString& subKey, Reg::Key* result) = 0;
    virtual long openKey(Reg::Key root, const QString& subKey, unsigned access, Reg::Key* result) = 0;
    // `data` as the system stores it: REG_SZ text with its NUL, REG_DWORD four bytes.
    virtual long setValue(Reg::Key key, const QString& name, unsigned long type, const QByteArray& data) = 0;
    // The value's type and its data in the form `setValue` takes.
    virtual long queryValue(Reg::Key key, const QString& name, unsigned long* type, QByteArray* data) = 0;
    virtual long deleteValue(Reg::Key key, const QString& name) = 0;
    virtual long closeKey(Reg::Key key) = 0;
    // The system's message text for an error number, with its trailing line break; empty for a
    // number the system has no text for.
    virtual QString formatMessage(long code) = 0;
};

// The Run key as XDG autostart entries: the value "Name" is the file `Name.desktop` in the
// autostart folder, and the value's data is the entry's Exec line.
//
// The data is a command line the way the Run key holds one: nothing quoted, so a program in a
// folder with blanks reads "/home/u/My Tools/tolvaren /minimized". The Exec line splits at
// blanks and gives `%`, quotes, `$` and `\` meanings of their own, so the data is split into
// the program and its arguments and each is quoted and escaped as the desktop-entry format
// requires; reading the value back undoes that and joins them with blanks again.
// The program is the shortest run of the data, ending at a blank or at its end, that names an
// existing file (as the system finds an unquoted program path). An argument starts at a blank
// that begins a switch ("/minimized", "-h", "--app-dir=…"); other blanks belong to the
// argument they stand in, as in a folder name. When no run names a file, the program too ends
// where the first switch begins.
class XdgAutostartRegistry final : public Registry
{
public:
    // `autostartDir` is $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
    explicit XdgAutostartRegistry(QString autostartDir);
    static QString defaultAutostartDir();

    long createKey(Reg::Key root, const QString& subKey, Reg::Key* result) override;
    long openKey(Reg::Key root, const QString& subKey, unsigned access, Reg::Key* result) override;
    long setValue(Reg::Key key, const QString& name, unsigned long type, const QByteArray& data) override;
    // A REG_SZ value, whatever type it was written with.
    long queryValue(Reg::Key key, const QString& name, unsigned long* type, QByteArray* data) override;
    long deleteValue(Reg::Key key, const QString& name) override;
    long closeKey(Reg::Key key) override;
    QString formatMessage(long code) override;

    QString entryPath(const QString& valueName) const;

private:
    long ensureFolder() const;
    bool isRunKey(Reg::Key root, const QString& subKey) const;

    QString m_dir;
    QHash<Reg::Key, QString> m_open;
    Reg::Key m_nextHandle = 0x1000;
};
