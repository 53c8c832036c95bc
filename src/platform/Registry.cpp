/*
 * Backs the Registry interface with XDG autostart entries, one `.desktop` file per value in the
 * folder `m_dir`. createKey and openKey accept only the Run key under HKEY_CURRENT_USER and hand
 * out counter handles kept in `m_open`. setValue, queryValue and deleteValue need such a handle
 * until closeKey drops it. setValue turns the value's data into a command line, splits and quotes
 * it into an Exec line, and replaces the entry through QSaveFile. queryValue reads the Exec key
 * back and undoes the quoting. File errors reach the caller as the system's error numbers through
 * fromErrno.
 */
#include "platform/Registry.h"

#include "platform/Codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Maps the errno of a failed file call to the nearest system error number. Any errno not listed, 0
// included, becomes ERROR_INVALID_FUNCTION, so callers substitute EACCES or EIO when errno stayed
// 0.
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

// The desktop-entry format's escapes for a string value, so a value reads back as written.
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

// Reverses the format's escapes, and also reads "\s" as a blank, which escapeDesktopValue never
// writes. An unknown escape keeps both characters, so `a\sb\q` reads back as `a b\q`.
QString unescapeDesktopValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Testing for the last index keeps a trailing lone backslash as it is instead of reading
        // past the end.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value.at(++i).unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += c;
            out += value.at(i);
        }
    }
    return out;
}

// Characters the Exec line reserves: an argument holding one of them must be quoted.
bool reservedInExec(QChar c)
{
    // For example, "/home/u/My Tools/x" holds a blank, so execLine puts it in quotes.
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Inside quotes these four take a backslash before them.
bool escapedInQuotes(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\');
}

// Whether the word starting at `at` is a switch: "/word", "-x" or "--word…".
bool startsSwitch(const QString& data, qsizetype at)
{
    // The word runs to the next blank or to the end. For example, "-h" is a switch, "-hx" is not
    // (a single dash takes exactly one letter), "--app-dir=x" is one, and a bare "--" is not.
    const qsizetype blank = data.indexOf(QLatin1Char(' '), at);
    const QStringView word = QStringView(data).mid(at, blank < 0 ? -1 : blank - at);
    if (word.startsWith(u"--")) {
        return word.size() > 2 && word.at(2).isLetter();
    }
    if (word.startsWith(u'-')) {
        return word.size() == 2 && word.at(1).isLetter();
    }
    if (word.startsWith(u'/') && word.size() > 1) {
        // Every character after the slash must be a letter. So "/minimized" counts as a switch,
        // while "/usr/bin" does not (its second slash is no letter) and neither does a lone "/".
        return std::all_of(word.begin() + 1, word.end(), [](QChar c) { return c.isLetter(); });
    }
    return false;
}

// The program and the arguments of a command line kept unquoted; joined by blanks they give
// the command line back exactly.
QStringList splitCommandLine(const QString& data)
{
    // Tests each prefix that ends at a blank or at the end of the data, starting from one
    // character, and keeps the shortest one QFileInfo reports as an existing regular file. For
    // "/home/u/My Tools/tolvaren /minimized", "/home/u/My" is no file, so the program is
    // "/home/u/My Tools/tolvaren".
    qsizetype programEnd = -1;
    for (qsizetype i = 1; i <= data.size(); ++i) {
        if ((i == data.size() || data.at(i) == QLatin1Char(' ')) && QFileInfo(data.left(i)).isFile()) {
            programEnd = i;
            break;
        }
    }
    // When no prefix names a file, the program ends at the first blank followed by a switch. With
    // no switch at all, the whole data is the program, and empty data gives a single empty part.
    if (programEnd < 0) {
        programEnd = data.size();
        for (qsizetype i = 0; i < data.size(); ++i) {
            if (data.at(i) == QLatin1Char(' ') && startsSwitch(data, i + 1)) {
                programEnd = i;
                break;
            }
        }
    }
    QStringList parts{data.left(programEnd)};
    // Returning here keeps an empty argument from being added after a program that takes the whole
    // data.
    if (programEnd == data.size()) {
        return parts;
    }
    qsizetype start = programEnd + 1;
    // Only a blank that begins a switch starts a new argument. When "prog" names no file, "prog /a
    // x y -b" splits into "prog", "/a x y" and "-b".
    for (qsizetype i = start; i < data.size(); ++i) {
        if (data.at(i) == QLatin1Char(' ') && startsSwitch(data, i + 1)) {
            parts << data.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << data.mid(start);
    return parts;
}

// The Exec value for a command line: each part quoted when it must be, `%` doubled.
QString execLine(const QString& commandLine)
{
    QStringList quoted;
    for (const QString& part : splitCommandLine(commandLine)) {
        // A part is quoted when it is empty or holds a reserved character. Inside quotes, `"`, ``
        // ` ``, `$` and `\` get a backslash, and `%` is always doubled. So `50%` gives `50%%`, and
        // `a"b` gives `"a\"b"`, which escapeDesktopValue then writes as `"a\\"b"`. Empty data
        // gives an Exec value of `""`.
        const bool quote = part.isEmpty() || std::any_of(part.begin(), part.end(), reservedInExec);
        QString out;
        if (quote) {
            out += QLatin1Char('"');
        }
        for (const QChar c : part) {
            if (quote && escapedInQuotes(c)) {
                out += QLatin1Char('\\');
            } else if (c == QLatin1Char('%')) {
                out += QLatin1Char('%');
            }
            out += c;
        }
        if (quote) {
            out += QLatin1Char('"');
        }
        quoted << out;
    }
    return escapeDesktopValue(quoted.join(QLatin1Char(' ')));
}

// The command line an Exec value stands for, read by the format's rules: field codes expanded
// (a literal "%%" to "%", the others to nothing, as with no files to open), then arguments split
// at blanks outside quotes, quotes and escapes removed, and the arguments joined by blanks.
QString commandLineOf(const QString& execValue)
{
    // Handles the field codes first. "%%" becomes "%", any other "%x" is dropped with its letter,
    // and a lone trailing "%" is kept. So "x %U" leaves "x ", which the split below turns into
    // "x".
    const QString exec = unescapeDesktopValue(execValue);
    QString expanded;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec.at(i) != QLatin1Char('%') || i + 1 == exec.size()) {
            expanded += exec.at(i);
        } else if (exec.at(++i) == QLatin1Char('%')) {
            expanded += QLatin1Char('%');
        }
    }

    QStringList arguments;
    QString current;
    // The `inArgument` flag lets a quoted empty string `""` produce an empty argument, while runs
    // of blanks produce none.
    bool inArgument = false;
    for (qsizetype i = 0; i < expanded.size(); ++i) {
        const QChar c = expanded.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArgument) {
                arguments << current;
                current.clear();
                inArgument = false;
            }
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('"')) {
            // The loop's own increment steps past the closing quote, and an unclosed quote runs to
            // the end. Inside quotes a backslash drops only before the four escaped characters;
            // before anything else it stays.
            for (++i; i < expanded.size() && expanded.at(i) != QLatin1Char('"'); ++i) {
                if (expanded.at(i) == QLatin1Char('\\') && i + 1 < expanded.size()
                    && escapedInQuotes(expanded.at(i + 1))) {
                    ++i;
                }
                current += expanded.at(i);
            }
        } else if (c == QLatin1Char('\\') && i + 1 < expanded.size()) {
            current += expanded.at(++i);
        } else {
            current += c;
        }
    }
    if (inArgument) {
        arguments << current;
    }
    // Round trip: execLine turns "/home/u/My Tools/x /min" into `"/home/u/My Tools/x" /min`, and
    // this function gives the original text back.
    return arguments.join(QLatin1Char(' '));
}

// The name is joined into a file path by entryPath, so empty names, names with a slash, "." and
// ".." are refused.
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

// Uses XDG_CONFIG_HOME only when it is set and absolute, as the XDG base directory rules require.
// Otherwise it falls back to ~/.config.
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
    // For example, value "tolvaren" in "/home/u/.config/autostart" gives
    // "/home/u/.config/autostart/tolvaren.desktop".
    return m_dir + QLatin1Char('/') + valueName + QLatin1String(".desktop");
}

bool XdgAutostartRegistry::isRunKey(Reg::Key root, const QString& subKey) const
{
    // The root must match exactly, while the subkey text is compared without regard to case, so a
    // lower-case "software\microsoft\…" path is accepted too.
    return root == Reg::HKEY_CURRENT_USER
        && subKey.compare(QLatin1String(Reg::RunSubKey), Qt::CaseInsensitive) == 0;
}

long XdgAutostartRegistry::ensureFolder() const
{
    // Clearing errno first keeps a stale value from an earlier call from being reported. mkpath
    // also succeeds when the folder already exists, and a failure that leaves errno at 0 is
    // reported as ERROR_ACCESS_DENIED.
    errno = 0;
    if (QDir().mkpath(m_dir)) {
        return Reg::ERROR_SUCCESS;
    }
    return fromErrno(errno != 0 ? errno : EACCES);
}

long XdgAutostartRegistry::createKey(Reg::Key root, const QString& subKey, Reg::Key* result)
{
    // Any other key is refused. Unlike openKey, this makes the folder before handing out a handle.
    if (!isRunKey(root, subKey)) {
        return Reg::ERROR_ACCESS_DENIED;
    }
    if (const long rc = ensureFolder(); rc != Reg::ERROR_SUCCESS) {
        return rc;
    }
    // Every call takes a fresh handle from the growing counter, even for the same subkey, so each
    // handle needs its own closeKey and none is reused.
    const Reg::Key handle = m_nextHandle++;
    m_open.insert(handle, subKey);
    *result = handle;
    return Reg::ERROR_SUCCESS;
}

// The access mask is ignored, so a handle opened here may also be used by setValue.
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
    // REG_SZ data is cut at its first NUL (or used whole if it has none) and then decoded with
    // Cp932::decode.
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

    // The name is escaped so that a line break in it cannot start a new key in the entry.
    const QString entry = QLatin1String("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=")
        + escapeDesktopValue(name) + QLatin1String("\nExec=") + execLine(command)
        + QLatin1String("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the earlier entry whole.
    QSaveFile file(entryPath(name));
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        return fromErrno(errno != 0 ? errno : EACCES);
    }
    const QByteArray bytes = entry.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        // errno is taken before cancelWriting, which could change it. A failure that leaves errno
        // at 0 becomes EIO, which maps to ERROR_WRITE_FAULT.
        const int error = errno;
        file.cancelWriting();
        return fromErrno(error != 0 ? error : EIO);
    }
    return Reg::ERROR_SUCCESS;
}

long XdgAutostartRegistry::queryValue(Reg::Key key, const QString& name, unsigned long* type, QByteArray* data)
{
    if (!m_open.contains(key)) {
        return Reg::ERROR_INVALID_HANDLE;
    }
    if (!validValueName(name)) {
        // An unusable name is reported like a value that does not exist.
        return Reg::ERROR_FILE_NOT_FOUND;
    }
    QFile file(entryPath(name));
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing entry is ERROR_FILE_NOT_FOUND. An entry that exists but will not open is
        // reported by its errno.
        return file.exists() ? fromErrno(errno != 0 ? errno : EACCES) : Reg::ERROR_FILE_NOT_FOUND;
    }
    // The Exec key of the [Desktop Entry] group; an entry without one holds an empty value.
    QString command;
    bool inEntry = false;
    // A header line decides whether the following lines belong to [Desktop Entry]. Only the first
    // Exec key there counts. The key is compared after trimming, so "Exec = x" matches, while a
    // line starting with "=" is skipped.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            inEntry = trimmed == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inEntry && equals > 0 && QStringView(line).left(equals).trimmed() == u"Exec") {
            command = commandLineOf(QStringView(line).mid(equals + 1).trimmed().toString());
            break;
        }
    }
    *type = Reg::REG_SZ;
    *data = Cp932::encode(command) + '\0';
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
    // Checking first makes a missing entry ERROR_FILE_NOT_FOUND instead of whatever errno remove
    // would leave.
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
    // Closing an unknown or already closed handle gives ERROR_INVALID_HANDLE.
    return m_open.remove(key) ? Reg::ERROR_SUCCESS : Reg::ERROR_INVALID_HANDLE;
}

QString XdgAutostartRegistry::formatMessage(long code)
{
    // Each error number this class returns has a fixed text ending in CR LF. Any other number gets
    // an empty string.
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
