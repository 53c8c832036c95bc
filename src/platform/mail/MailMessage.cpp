/*
 * Turns a MailMessage into the bytes of one single-part mail, and checks addresses for the SMTP
 * envelope. buildMail writes the Date, From, To, Subject, Message-ID and MIME headers, then the
 * body. Every header value first goes through oneLine; display names and the subject also go
 * through encodedWords, which cuts them into RFC 2047 words. Each ISO-2022-JP encoding adds the
 * characters it could not carry to one shared lost string through mergeLost. The body is made CR
 * LF throughout and sent as 7-bit ISO-2022-JP or as base64 UTF-8. splitRecipients, envelopeProblem
 * and envelopeAddress split and vet recipient fields, and envelopeAddress also supplies the domain
 * of a made-up message id.
 */
#include "platform/mail/MailMessage.h"

#include "platform/mail/Iso2022Jp.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

bool isIso2022Jp(const QString& charset)
{
    // The comparison ignores case. Any other name, the empty one included, selects UTF-8
    // everywhere in buildMail.
    return charset.compare(QLatin1String("ISO-2022-JP"), Qt::CaseInsensitive) == 0;
}

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        // A QChar is one UTF-16 unit, so each half of a surrogate pair is at least 0xD800 and
        // counts as non-ASCII. Empty text counts as ASCII.
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// Adds the characters of `more` that `into` does not hold yet.
void mergeLost(QString& into, const QString& more)
{
    // Works by code points, so a surrogate pair is tested and added as one character. Characters
    // already present are skipped, so first-seen order is kept.
    for (const char32_t c : more.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (!into.contains(one)) {
            into += one;
        }
    }
}

QString withCrLf(QString text)
{
    // The order matters. CR LF first becomes LF so the last step does not double it, then a lone
    // CR becomes LF, then every LF becomes CR LF. For example, "a\rb\n" gives "a\r\nb\r\n". A
    // missing final line end is added, so the body always ends in CR LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (!text.endsWith(QLatin1String("\r\n"))) {
        text += QLatin1String("\r\n");
    }
    return text;
}

// RFC 5322 date in English whatever the user's locale: "Thu, 12 Dec 2024 16:17:14 +0900".
QByteArray rfc5322Date(const QDateTime& date)
{
    const QLocale c = QLocale::c();
    // offsetFromUtc is in seconds, so this yields minutes. For example, 32400 gives 540, written
    // "+0900"; -12600 gives -210, written "-0330".
    const int offset = date.offsetFromUtc() / 60;
    const int absOffset = offset < 0 ? -offset : offset;
    return (c.toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + (offset < 0 ? u'-' : u'+')
            + QStringLiteral("%1%2")
                  .arg(absOffset / 60, 2, 10, QLatin1Char('0'))
                  .arg(absOffset % 60, 2, 10, QLatin1Char('0')))
        .toLatin1();
}

// A header text as RFC 2047 encoded words, each short enough for its line and each a whole
// ISO-2022-JP (or UTF-8) text of its own. Plain ASCII stays as it is.
QByteArray encodedWords(const QString& text, const QString& charset, QString* lost)
{
    if (isAscii(text)) {
        return text.toLatin1();
    }
    const bool jis = isIso2022Jp(charset);
    const QByteArray prefix = jis ? QByteArray("=?ISO-2022-JP?B?") : QByteArray("=?UTF-8?B?");
    // An encoded word has at most 75 characters; less "=?ISO-2022-JP?B?" and "?=" that leaves
    // 57 for base64, which carries 42 bytes.
    constexpr qsizetype MaxRawBytes = 42;
    // The text is cut by code points, so a chunk never splits a surrogate pair.
    const QList<uint> codePoints = text.toUcs4();
    QByteArray out;
    qsizetype i = 0;
    while (i < codePoints.size()) {
        QByteArray raw;
        qsizetype end = i;
        // Grow the chunk one character at a time while its encoding still fits.
        while (end < codePoints.size()) {
            const auto piece
                = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + i), end + 1 - i);
            QByteArray candidate;
            if (jis) {
                Iso2022Jp::Encoded e = Iso2022Jp::encode(piece);
                candidate = e.bytes;
            } else {
                candidate = piece.toUtf8();
            }
            // Requiring end > i keeps at least one character per chunk, so the outer loop always
            // advances. In ISO-2022-JP a chunk is "ESC $ B", then 2 bytes per kanji, then "ESC (
            // B": 6 + 2n <= 42 gives 18 kanji per word. Three-byte UTF-8 kanji give 14 per word.
            if (candidate.size() > MaxRawBytes && end > i) {
                break;
            }
            raw = candidate;
            ++end;
        }
        // raw holds the last candidate that fit, so the same chunk [i, end) is encoded again to
        // learn what it lost.
        if (jis && lost != nullptr) {
            const auto piece
                = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + i), end - i);
            mergeLost(*lost, Iso2022Jp::encode(piece).lost);
        }
        if (!out.isEmpty()) {
            // CR LF followed by a space folds the header: each further word continues the same
            // header on a new line.
            out += "\r\n ";
        }
        out += prefix + raw.toBase64() + "?=";
        i = end;
    }
    return out;
}

QByteArray base64Lines(const QByteArray& bytes)
{
    const QByteArray all = bytes.toBase64();
    QByteArray out;
    // Each line holds 76 base64 characters and ends in CR LF. Empty input gives empty output.
    for (qsizetype i = 0; i < all.size(); i += 76) {
        out += all.mid(i, 76) + "\r\n";
    }
    return out;
}

// Header values come from settings: a line break in one would start a header of its own.
QString oneLine(const QString& text)
{
    QString out = text;
    // A whole run of CR and LF becomes one space. For example, "a\r\n\nb" gives "a b".
    out.replace(QRegularExpression(QStringLiteral("[\\r\\n]+")), QStringLiteral(" "));
    return out.trimmed();
}

// One address as a header writes it: the display name of "Name <address>" as encoded words
// when it is not ASCII, the address itself always as written, so a mail reader can find it.
QByteArray mailboxHeader(const QString& mailbox, const QString& charset, QString* lost)
{
    const QString text = oneLine(mailbox);
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    // open <= 0 covers text with no '<' and a bare "<address>" at position 0. Both are encoded
    // whole, and ASCII text passes unchanged.
    if (open <= 0 || !text.endsWith(QLatin1Char('>'))) {
        return encodedWords(text, charset, lost);
    }
    QString name = text.left(open).trimmed();
    // The address keeps its angle brackets and is never encoded.
    const QByteArray address = text.mid(open).toUtf8();
    if (isAscii(name)) {
        // An ASCII name is written as given, quotes included.
        return (name.isEmpty() ? QByteArray() : name.toLatin1() + ' ') + address;
    }
    // An encoded word inside quotes is not decoded by mail readers: the quotes go.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        name = name.mid(1, name.size() - 2);
        // Undoes the backslash escapes: first a doubled backslash, then an escaped quote.
        name.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        name.replace(QLatin1String("\\\""), QLatin1String("\""));
    }
    return encodedWords(name, charset, lost) + ' ' + address;
}

} // namespace

QStringList splitRecipients(const QString& addresses)
{
    QStringList out;
    // Every "," or ";" splits, wherever it stands. Parts that are empty or only spaces are
    // dropped, and the rest are trimmed.
    for (const QString& part : addresses.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty()) {
            out << part.trimmed();
        }
    }
    return out;
}

QString envelopeProblem(const QString& address)
{
    for (const QChar c : address) {
        // Below 0x20 covers tab, CR and LF, and 0x7F is DEL. The check runs before trimming, so a
        // trailing line break is caught too.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return QStringLiteral("it holds a line break or another control character");
        }
    }
    const QString text = address.trimmed();
    const qsizetype opens = text.count(QLatin1Char('<'));
    const qsizetype closes = text.count(QLatin1Char('>'));
    // Passes only with no brackets at all, or with exactly one '<' and one '>' where '>' is the
    // last character, which puts '<' before it. For example, "a> <b>" has two '>' and fails.
    if ((opens != 0 || closes != 0) && (opens != 1 || closes != 1 || !text.endsWith(QLatin1Char('>')))) {
        return QStringLiteral("it holds an angle bracket outside the one pair of \"Name <address>\"");
    }
    const QString inner = envelopeAddress(text);
    if (inner.isEmpty()) {
        return QStringLiteral("it holds no address");
    }
    if (inner.contains(QRegularExpression(QStringLiteral("\\s")))) {
        return QStringLiteral("the address holds a space");
    }
    return {};
}

QString envelopeAddress(const QString& address)
{
    const qsizetype open = address.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = address.lastIndexOf(QLatin1Char('>'));
    // When '>' is missing or stands before the last '<', the whole trimmed text is taken as the
    // address.
    if (open >= 0 && close > open) {
        return address.mid(open + 1, close - open - 1).trimmed();
    }
    return address.trimmed();
}

BuiltMail buildMail(const MailMessage& message)
{
    BuiltMail result;
    const bool jis = isIso2022Jp(message.charset);

    QString messageId = message.messageId;
    if (messageId.isEmpty()) {
        // A made-up id is the date's milliseconds, a dot, a random 64-bit number in base 36, '@',
        // and the text after the sender's last '@'. The fixed domain is used when the sender has
        // no '@'.
        const QString from = envelopeAddress(message.from);
        const qsizetype at = from.lastIndexOf(QLatin1Char('@'));
        const QString domain = at >= 0 ? from.mid(at + 1) : QStringLiteral("tolvaren.localhost");
        messageId = QString::number(message.date.toMSecsSinceEpoch()) + QLatin1Char('.')
            + QString::number(QRandomGenerator::global()->generate64(), 36) + QLatin1Char('@') + domain;
    }

    QStringList to;
    for (const QString& address : message.to) {
        to << oneLine(address);
    }

    QByteArray& out = result.bytes;
    out += "Date: " + rfc5322Date(message.date) + "\r\n";
    QList<QByteArray> toHeader;
    // The To mailboxes are encoded before From, so lost lists recipients' characters first, then
    // the sender's, the subject's and the body's.
    for (const QString& address : std::as_const(to)) {
        toHeader << mailboxHeader(address, message.charset, &result.lost);
    }
    out += "From: " + mailboxHeader(message.from, message.charset, &result.lost) + "\r\n";
    out += "To: " + toHeader.join(", ") + "\r\n";
    out += "Subject: " + encodedWords(oneLine(message.subject), message.charset, &result.lost) + "\r\n";
    // The id goes through oneLine but is never encoded; its UTF-8 bytes are written as they are.
    out += "Message-ID: <" + oneLine(messageId).toUtf8() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    // The header names only ISO-2022-JP or UTF-8, whatever other name the message's charset holds.
    out += QByteArray("Content-Type: ") + (message.html ? "text/html" : "text/plain")
        + "; charset=" + (jis ? QByteArray("ISO-2022-JP") : QByteArray("UTF-8")) + "\r\n";
    const QString body = withCrLf(message.body);
    if (jis) {
        out += "Content-Transfer-Encoding: 7bit\r\n\r\n";
        // encode's output is 7-bit and ends in ASCII, so it is sent as it is. Its lost characters
        // join those from the headers.
        Iso2022Jp::Encoded e = Iso2022Jp::encode(body);
        out += e.bytes;
        mergeLost(result.lost, e.lost);
    } else {
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        // UTF-8 carries every character, so this branch adds nothing to lost.
        out += base64Lines(body.toUtf8());
    }
    return result;
}
