/*
 * Reads and rewrites INI files as raw bytes in code page 932. Section and key names are encoded to
 * code page 932 first and then compared byte by byte with sameName. A read scans the bytes line by
 * line in place and returns the first matching key. A write splits the file into lines that keep
 * their own terminators, lets placeEntry change or insert lines, joins them again and hands the
 * bytes to SafeFile::write. Reads and readBack both cut a value to bufferBytes - 1 bytes with
 * Cp932::safePrefixLength.
 */
#include "platform/IniFile.h"

#include "platform/Codepage.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace {

// One line as splitLines cuts it. Keeping the terminator apart lets every untouched line be
// written back exactly, whether it ended in CR LF, LF or nothing.
struct Line
{
    QByteArray text;       // without the line terminator
    QByteArray terminator; // "\r\n", "\n" or empty for a last line without one
};

// Splits at each LF, and a CR right before the LF goes into the terminator, not the text. For
// example, "a\r\nb\nc" gives {"a","\r\n"}, {"b","\n"}, {"c",""}. Empty data gives no lines, and
// data ending in LF gives no empty last line, because the loop stops once start reaches the size.
std::vector<Line> splitLines(const QByteArray& data)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        if (nl < 0) {
            lines.push_back({data.mid(start), {}});
            break;
        }
        qsizetype end = nl;
        // Only a CR inside the current line counts. For an empty line, end - 1 would point at the
        // previous line's LF, or before the data at the start.
        if (end > start && data.at(end - 1) == '\r') {
            --end;
        }
        // The terminator is the slice from end through the LF, so it is "\r\n" or "\n".
        lines.push_back({data.mid(start, end - start), data.mid(end, nl + 1 - end)});
        start = nl + 1;
    }
    return lines;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only spaces and tabs are stripped, so a stray CR or other control byte stays part of the text.
QByteArray trimmed(const QByteArray& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s.at(b))) {
        ++b;
    }
    while (e > b && isBlank(s.at(e - 1))) {
        --e;
    }
    return s.mid(b, e - b);
}

// The section name of a "[name]" line.
std::optional<QByteArray> sectionName(const QByteArray& line)
{
    // Blanks may come before "[" and anything after the first "]" is ignored. For "[ Main ] ;x",
    // close is 8, mid(1, 7) is " Main " and the name is "Main". A "[" line without "]" is not a
    // header.
    const QByteArray t = trimmed(line);
    if (!t.startsWith('[')) {
        return std::nullopt;
    }
    const qsizetype close = t.indexOf(']');
    if (close < 0) {
        return std::nullopt;
    }
    return trimmed(t.mid(1, close - 1));
}

struct KeyValue
{
    QByteArray key;
    QByteArray value;
};

// Splits at the first '=', so a value may itself hold '='. Key and value are trimmed of blanks,
// then one pair of matching enclosing quotes is dropped. For example, ` name = "a=b" ` gives key
// "name" and value "a=b". A line without '=' is not an entry.
std::optional<KeyValue> keyValue(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) {
        return std::nullopt;
    }
    KeyValue kv{trimmed(line.left(eq)), trimmed(line.mid(eq + 1))};
    const QByteArray& v = kv.value;
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing quote.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        kv.value = v.mid(1, v.size() - 2);
    }
    return kv;
}

// Names compare without regard to the case of ASCII letters; double-byte characters compare
// exactly, since their second byte may fall in the range of ASCII letters.
bool sameName(const QByteArray& a, const QByteArray& b)
{
    // Comparing sizes first is enough, because the case fold maps each byte to exactly one byte.
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a.at(i));
        const auto cb = static_cast<unsigned char>(b.at(i));
        // After a lead byte, both bytes must match exactly and both are skipped. A lead byte at
        // the very end of the name never matches.
        if (Cp932::isLeadByte(ca)) {
            if (ca != cb || i + 1 >= a.size() || a.at(i + 1) != b.at(i + 1)) {
                return false;
            }
            ++i;
            continue;
        }
        // Only A to Z fold, by adding 32. Bytes above 0x7F that are not lead bytes compare
        // exactly.
        const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
        if (lower(ca) != lower(cb)) {
            return false;
        }
    }
    return true;
}

// An existing file that cannot be opened counts as missing, so a read gives the default and a
// write starts from empty content. `exists` must not be null.
QByteArray readAll(const QString& path, bool* exists)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *exists = false;
        return {};
    }
    *exists = true;
    return f.readAll();
}

} // namespace

namespace {

// Sets one key in the file's lines as a single write does: an existing key keeps its spelling
// and place, a new key goes after the last non-blank line of its section, a new section goes at
// the end.
void placeEntry(std::vector<Line>& lines, const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    const QByteArray crlf("\r\n");
    std::optional<size_t> sectionAt;
    std::optional<size_t> lastInSection;
    std::optional<size_t> keyAt;
    // One pass records the section header, the last non-blank line inside that section, and the
    // first matching key in it. Headers before the section are skipped, and the next header after
    // it ends the scan, so only the first section of that name is changed.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i].text)) {
            if (sectionAt) {
                break;
            }
            if (sameName(*name, section)) {
                sectionAt = i;
                lastInSection = i;
            }
            continue;
        }
        if (!sectionAt) {
            continue;
        }
        if (!trimmed(lines[i].text).isEmpty()) {
            lastInSection = i;
        }
        // The !keyAt test keeps the first matching key, the same one a read returns.
        if (const auto kv = keyValue(lines[i].text); kv && !keyAt && sameName(kv->key, key)) {
            keyAt = i;
        }
    }

    if (keyAt) {
        // The key keeps its spelling, but the blanks around '=' go and the value is written
        // unquoted. For example, "  Size = 10" becomes "Size=20".
        lines[*keyAt].text = keyValue(lines[*keyAt].text)->key + '=' + value;
        if (lines[*keyAt].terminator.isEmpty()) {
            lines[*keyAt].terminator = crlf;
        }
    } else if (sectionAt) {
        // Inserting after the last non-blank line keeps the blank lines before the next header
        // below the new key. In an empty section, `after` is the header itself.
        const size_t after = *lastInSection;
        // The line before the insertion needs a terminator, or the new entry would join onto it.
        if (lines[after].terminator.isEmpty()) {
            lines[after].terminator = crlf;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, Line{key + '=' + value, crlf});
    } else {
        // For a missing or empty file this yields exactly "[section]\r\nkey=value\r\n".
        if (!lines.empty() && lines.back().terminator.isEmpty()) {
            lines.back().terminator = crlf;
        }
        lines.push_back({'[' + section + ']', crlf});
        lines.push_back({key + '=' + value, crlf});
    }
}

} // namespace

namespace IniFile {

// A path that exists is returned as given. Otherwise the folder's files, hidden ones included, are
// listed by name, and the first whose name matches the wanted name without regard to case wins.
// Folder components are not matched this way. With no match the path comes back unchanged, so a
// write creates the file under that spelling.
QString resolve(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists()) {
        return path;
    }
    const QDir dir = info.dir();
    const QString wanted = info.fileName();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0) {
            return dir.filePath(entry);
        }
    }
    return path;
}

QString read(const QString& path, const QString& section, const QString& key, const QString& defaultValue,
    int bufferBytes)
{
    // bufferBytes counts the C buffer's NUL, so 128 allows at most 127 bytes, and 0 or less gives
    // an empty result.
    const qsizetype maxBytes = std::max(bufferBytes - 1, 0);
    auto cut = [maxBytes](const QByteArray& bytes) {
        return Cp932::decode(bytes.left(Cp932::safePrefixLength(bytes, maxBytes)));
    };

    bool exists = false;
    const QByteArray data = readAll(resolve(path), &exists);
    if (exists) {
        const QByteArray wantedSection = Cp932::encode(section);
        const QByteArray wantedKey = Cp932::encode(key);
        bool inSection = false;
        qsizetype start = 0;
        while (start < data.size()) {
            qsizetype end = data.indexOf('\n', start);
            const qsizetype next = end < 0 ? data.size() : end + 1;
            if (end < 0) {
                end = data.size();
            }
            if (end > start && data.at(end - 1) == '\r') {
                --end;
            }
            // fromRawData views the bytes in place without copying; `data` outlives every use of
            // `line`.
            const QByteArray line = QByteArray::fromRawData(data.constData() + start, end - start);
            start = next;
            // Every header resets inSection, so a later section with the same name is searched as
            // well, and the first match in file order wins.
            if (const auto name = sectionName(line)) {
                inSection = sameName(*name, wantedSection);
                continue;
            }
            if (!inSection) {
                continue;
            }
            if (const auto kv = keyValue(line); kv && sameName(kv->key, wantedKey)) {
                return cut(kv->value);
            }
        }
    }
    // The default goes through the same encode and cut as a stored value, so a long default is
    // shortened too.
    return cut(Cp932::encode(defaultValue));
}

bool write(const QString& path, const QString& section, const QString& key, const QString& value, QString* notAtomic)
{
    // An existing file that differs only in case is rewritten under its own name, and a missing
    // file is treated as empty.
    const QString target = resolve(path);
    bool exists = false;
    const QByteArray data = readAll(target, &exists);
    std::vector<Line> lines = splitLines(data);
    placeEntry(lines, Cp932::encode(section), Cp932::encode(key), Cp932::encode(value));

    QByteArray out;
    out.reserve(data.size() + 64);
    for (const Line& line : lines) {
        out += line.text;
        out += line.terminator;
    }

    // notAtomic is set on every call when it is given, from the result of this write.
    const SafeFile::Result written = SafeFile::write(target, out);
    if (notAtomic != nullptr) {
        *notAtomic = written.notAtomicNote(target);
    }
    return written.ok();
}

} // namespace IniFile


namespace IniFile {

// All entries are applied to the same line list in order. A later entry for the same key
// overwrites an earlier one, and a second key for a new section finds the header that the first
// entry appended.
bool writeAll(const QString& path, const std::vector<Entry>& entries, QFileDevice::Permissions permissions,
    QString* error, QString* notAtomic)
{
    const QString target = resolve(path);
    bool exists = false;
    const QByteArray data = readAll(target, &exists);
    std::vector<Line> lines = splitLines(data);
    for (const Entry& entry : entries) {
        placeEntry(lines, Cp932::encode(entry.section), Cp932::encode(entry.key), Cp932::encode(entry.value));
    }

    QByteArray out;
    out.reserve(data.size() + 64 * static_cast<qsizetype>(entries.size()));
    for (const Line& line : lines) {
        out += line.text;
        out += line.terminator;
    }

    // The mode goes on before the text, so the new text is never readable more widely.
    const SafeFile::Result written = SafeFile::write(target, out, permissions);
    if (notAtomic != nullptr) {
        *notAtomic = written.notAtomicNote(target);
    }
    // error is touched only on failure.
    if (!written.ok() && error != nullptr) {
        *error = written.detail;
    }
    return written.ok();
}

// Repeats the steps of a write followed by a read: encode, add the writer's CR LF, cut at the
// first LF, drop one CR, trim and unquote as keyValue does, then cut to the buffer. For example,
// "a\nb" gives "a", and ` "x" ` gives "x".
QString readBack(const QString& value, int bufferBytes)
{
    // The writer ends the line with CR LF; the reader stops at the first LF and drops one CR before it.
    QByteArray line = Cp932::encode(value) + "\r\n";
    // The appended LF guarantees indexOf finds one.
    line.truncate(line.indexOf('\n'));
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    // The "k=" prefix supplies the '=', so keyValue always returns an entry here.
    const QByteArray stored = keyValue(QByteArray("k=") + line)->value;
    const qsizetype maxBytes = std::max(bufferBytes - 1, 0);
    return Cp932::decode(stored.left(Cp932::safePrefixLength(stored, maxBytes)));
}

} // namespace IniFile
