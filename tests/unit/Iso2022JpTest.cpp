/*
 * Tests the ISO-2022-JP encoder and the mail builder that depends on it. A parameterized table
 * passes text to Iso2022Jp::encode and compares both the bytes and the characters reported as
 * lost. The jis helper wraps raw JIS X 0208 bytes in the escape into JIS and the escape back to
 * ASCII, so each expected Japanese run opens and closes with those escapes. The MailMessage tests
 * start from sampleMessage, change one field, run buildMail, and inspect the raw bytes or the
 * headers from splitMail. envelopeAddress and envelopeProblem are checked directly against address
 * strings.
 */
#include "platform/mail/Iso2022Jp.h"
#include "platform/mail/MailMessage.h"

#include "support/MailServers.h"
#include "support/TestDoubles.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// JIS X 0208 codes between the two escapes, written as hex pairs: jis("2422") is あ.
QByteArray jis(const char* hex)
{
    // ESC $ B switches a reader into JIS X 0208 and ESC ( B switches it back, so each call yields
    // one closed run. Two runs from two calls meet as a back-then-forward escape pair.
    return QByteArray("\x1B$B") + QByteArray::fromHex(hex) + QByteArray("\x1B(B");
}

// One table row. name becomes the test's suffix, text is the input, bytes is the expected
// encoding, and lost holds the characters expected to be reported as not encodable.
struct JisCase
{
    const char* name;
    QString text;
    QByteArray bytes;
    QString lost;
};

// An empty fixture that only lets TEST_P take a JisCase parameter.
class Iso2022JpEncoding : public testing::TestWithParam<JisCase>
{
};

TEST_P(Iso2022JpEncoding, EncodesAsWindowsMailersDo)
{
    // Both outputs are compared for every row, so a row with an empty lost also asserts that
    // nothing is reported.
    const Iso2022Jp::Encoded e = Iso2022Jp::encode(GetParam().text);
    EXPECT_EQ(e.bytes, GetParam().bytes);
    EXPECT_EQ(e.lost, GetParam().lost);
}

INSTANTIATE_TEST_SUITE_P(Table, Iso2022JpEncoding,
    testing::Values(JisCase {"AsciiHasNoEscapes", QStringLiteral("abc ~\\"), QByteArray("abc ~\\"), {}},
        JisCase {"Hiragana", QStringLiteral("あ"), jis("2422"), {}},
        // The characters plain Shift_JIS converters get wrong or lack.
        JisCase {"WaveDashFamily", QStringLiteral("～－∥￠￡￢"), jis("2141215d214221712172224c"), {}},
        JisCase {"CircledNumbersNecRow13", QStringLiteral("①⑳Ⅰ㈱"), jis("2d212d342d352d6a"), {}},
        // IBM extensions go out as the NEC-selected copies in rows 89 to 92.
        JisCase {"IbmExtensions", QStringLiteral("髙ⅰ纊"), jis("7c627c717921"), {}},
        // Trail bytes at the edges of the two halves of a Shift_JIS lead byte: 0x7E and 0x80 on
        // either side of the gap, 0x9E the last of the odd JIS row, 0x9F the first of the even
        // one, 0xFC the last; and a lead byte above the gap (0xE0).
        JisCase {"TrailBytesAtTheRowHalves", QStringLiteral("円園応押改ぁ亜弌燹"),
            jis("315f3160317e3221327e2421302150216021"), {}},
        JisCase {"HalfWidthKanaWidened", QStringLiteral("ｶﾞﾝﾀﾞﾑ"), jis("252c257325402560"), {}},
        JisCase {"SoundMarkWithoutItsKana", QStringLiteral("ｱﾟﾊﾟ｡"), jis("2522212c25512123"), {}},
        JisCase {"EscapesAroundAscii", QStringLiteral("a～b\r\nい"),
            QByteArray("a") + jis("2141") + QByteArray("b\r\n") + jis("2424"), {}},
        JisCase {"UnmappableBecomesQuestionMark", QStringLiteral("€あ😀€"),
            QByteArray("?") + jis("2422") + QByteArray("??"), QStringLiteral("€😀")},
        JisCase {"EscapeInTheTextCannotShiftTheReader", QStringLiteral("a\x1B$Bb"), QByteArray("a?$Bb"),
            QStringLiteral("\x1B")},
        JisCase {"UserDefinedAreaIsLost", QString(QChar(0xE000)), QByteArray("?"), QString(QChar(0xE000))}),
    [](const testing::TestParamInfo<JisCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Date, offset and Message-ID are fixed so that a whole message can be compared byte for byte. The
// body mixes "\n" and a lone "\r" to show that both end a line.
MailMessage sampleMessage()
{
    MailMessage m;
    m.from = QStringLiteral("me@example.jp");
    m.to = QStringList {QStringLiteral("you@example.jp")};
    m.subject = QStringLiteral("Tolvaren");
    m.body = QStringLiteral("一行目\n二行目～\r三");
    m.date = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), QTimeZone(9 * 3600));
    m.messageId = QStringLiteral("1.abc@example.jp");
    return m;
}

// Headers come in a fixed order. ISO-2022-JP is 7-bit, so the body goes out as 7bit without a
// transfer encoding.
TEST(MailMessage, OnePartWithItsHeadersAndCrLfLines)
{
    const BuiltMail mail = buildMail(sampleMessage());
    // Each body line is encoded on its own, so each line returns to ASCII before its CRLF. The
    // last line "三" also gets a CRLF, although the input had none.
    const QByteArray expected = QByteArray("Date: Tue, 05 Mar 2024 07:08:09 +0900\r\n"
                                           "From: me@example.jp\r\n"
                                           "To: you@example.jp\r\n"
                                           "Subject: Tolvaren\r\n"
                                           "Message-ID: <1.abc@example.jp>\r\n"
                                           "MIME-Version: 1.0\r\n"
                                           "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
                                           "Content-Transfer-Encoding: 7bit\r\n"
                                           "\r\n")
        + jis("306c39544c5c") + "\r\n" + jis("467339544c5c2141") + "\r\n" + jis("3b30") + "\r\n";
    EXPECT_EQ(mail.bytes, expected);
    EXPECT_TRUE(mail.lost.isEmpty());
}

TEST(MailMessage, HtmlFormatAndMadeUpMessageId)
{
    MailMessage m = sampleMessage();
    m.html = true;
    m.messageId.clear();
    // An offset of -(3 h 30 min) is -12600 seconds, which the Date header must format as -0330.
    m.date = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), QTimeZone(-(3 * 3600 + 30 * 60)));
    const QByteArray bytes = buildMail(m).bytes;
    EXPECT_TRUE(bytes.contains("\r\nContent-Type: text/html; charset=ISO-2022-JP\r\n"));
    EXPECT_TRUE(bytes.startsWith("Date: Tue, 05 Mar 2024 07:08:09 -0330\r\n"));
    // "\r\nMessage-ID: <" is 15 bytes long, so idStart + 15 is the first byte of the id, and the
    // length runs to the next '>'.
    const qsizetype idStart = bytes.indexOf("\r\nMessage-ID: <");
    ASSERT_GE(idStart, 0);
    const QByteArray id = bytes.mid(idStart + 15, bytes.indexOf('>', idStart) - idStart - 15);
    EXPECT_TRUE(id.endsWith("@example.jp")) << id.toStdString();
    // The made-up id must have more than two characters before the domain.
    EXPECT_GT(id.size(), QByteArray("@example.jp").size() + 2);
}

TEST(MailMessage, JapaneseSubjectIsEncodedWordsEachWholeAndShort)
{
    MailMessage m = sampleMessage();
    m.subject = QStringLiteral("在庫あり①");
    QByteArray bytes = buildMail(m).bytes;
    // A short subject fits in one encoded word: the whole JIS run, base64-encoded, between
    // "=?ISO-2022-JP?B?" and "?=".
    EXPECT_TRUE(bytes.contains("\r\nSubject: =?ISO-2022-JP?B?" + jis("3a5f384b2422246a2d21").toBase64() + "?=\r\n"))
        << bytes.toStdString();

    // This subject is too long for one word, so it has to be folded.
    m.subject = QStringLiteral("とても長い件名の通知メールです。予約可能になりました！ご確認ください。");
    bytes = buildMail(m).bytes;
    const qsizetype start = bytes.indexOf("\r\nSubject: ") + 11;
    const qsizetype end = bytes.indexOf("\r\nMessage-ID:");
    // Folding puts CRLF plus whitespace between words. Splitting on '\n' and trimming removes both
    // the CR and the indent.
    const QList<QByteArray> words = bytes.mid(start, end - start).split('\n');
    ASSERT_GT(words.size(), 1);
    QByteArray joined;
    for (QByteArray word : words) {
        word = word.trimmed();
        // 75 is the longest an encoded word may be.
        EXPECT_LE(word.size(), 75);
        ASSERT_TRUE(word.startsWith("=?ISO-2022-JP?B?") && word.endsWith("?="));
        // 16 is the length of "=?ISO-2022-JP?B?", and 18 adds the two bytes of "?=", leaving only
        // the base64 text.
        const QByteArray raw = QByteArray::fromBase64(word.mid(16, word.size() - 18));
        EXPECT_TRUE(raw.endsWith("\x1B(B")) << "each word ends in ASCII";
        EXPECT_TRUE(raw.startsWith("\x1B$B"));
        joined += raw;
    }
    // Together the words are the subject's text, cut only between characters.
    EXPECT_EQ(joined.replace("\x1B(B\x1B$B", ""), Iso2022Jp::encode(m.subject).bytes);
}

TEST(MailMessage, LineBreaksInHeaderValuesCannotAddHeaders)
{
    MailMessage m = sampleMessage();
    // The CR LF inside From becomes a single space. The text after it stays inside the From value
    // instead of starting a header line of its own.
    m.from = QStringLiteral("me@example.jp\r\nBcc: spy@example.jp");
    const QByteArray bytes = buildMail(m).bytes;
    EXPECT_FALSE(bytes.contains("\r\nBcc:"));
    EXPECT_TRUE(bytes.contains("\r\nFrom: me@example.jp Bcc: spy@example.jp\r\n"));
}

TEST(MailMessage, ReportsWhatTheCharsetCannotCarry)
{
    MailMessage m = sampleMessage();
    // lost gathers subject and body together: € from the subject, then 😀 from the body. The body's
    // € is not listed again, and "price 10€ 😀" goes out as "price 10? ?".
    m.subject = QStringLiteral("€ sale");
    m.body = QStringLiteral("price 10€ 😀");
    const BuiltMail mail = buildMail(m);
    EXPECT_EQ(mail.lost, QStringLiteral("€😀"));
    EXPECT_TRUE(mail.bytes.endsWith("\r\n\r\nprice 10? ?\r\n"));
}

TEST(MailMessage, OtherCharsetsSendUtf8InBase64)
{
    MailMessage m = sampleMessage();
    // Any other charset sends UTF-8. The subject is a base64 encoded word, and the body is base64
    // with its line ends made CRLF and a final CRLF added.
    m.charset = QStringLiteral("UTF-8");
    m.subject = QStringLiteral("€");
    const QByteArray bytes = buildMail(m).bytes;
    EXPECT_TRUE(bytes.contains("\r\nSubject: =?UTF-8?B?4oKs?=\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n"));
    // The body begins after the first blank line, which ends the headers.
    const qsizetype bodyStart = bytes.indexOf("\r\n\r\n") + 4;
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(bytes.mid(bodyStart))),
        QStringLiteral("一行目\r\n二行目～\r\n三\r\n"));
}

TEST(MailMessage, EnvelopeAddressTakesTheAngleBracketPart)
{
    // Surrounding spaces are trimmed, and when angle brackets are present only the text inside
    // them is kept.
    EXPECT_EQ(envelopeAddress(QStringLiteral(" a@b.jp ")), QStringLiteral("a@b.jp"));
    EXPECT_EQ(envelopeAddress(QStringLiteral("Tolvaren <a@b.jp>")), QStringLiteral("a@b.jp"));
}

TEST(MailMessage, OnlyTheDisplayNameBecomesEncodedWords)
{
    MailMessage m = sampleMessage();
    // Display names are encoded but addresses are not. The ASCII name "Team" and the bare address
    // pass unchanged, and recipients are joined with ", ".
    m.from = QStringLiteral("山田 太郎 <taro@example.jp>");
    m.to = QStringList{QStringLiteral("\"花子\" <hanako@example.jp>"), QStringLiteral("Team <team@example.jp>"),
        QStringLiteral("plain@example.jp")};
    const MailParts parts = splitMail(buildMail(m).bytes);
    // The space between the two parts of the name stays an ASCII space between two JIS runs,
    // inside one encoded word.
    const QByteArray taro = "=?ISO-2022-JP?B?" + (jis("3b334544") + " " + jis("42404f3a")).toBase64() + "?=";
    EXPECT_EQ(parts.header("From"), taro + " <taro@example.jp>");
    // The quotes go: an encoded word inside quotes is not decoded.
    const QByteArray hanako = "=?ISO-2022-JP?B?" + jis("32563b52").toBase64() + "?=";
    EXPECT_EQ(parts.header("To"), hanako + " <hanako@example.jp>, Team <team@example.jp>, plain@example.jp");
}

TEST(MailMessage, WhatTheEnvelopeCannotCarry)
{
    // envelopeProblem returns an empty string for a usable address, otherwise a message. Usable
    // means a bare address with optional surrounding spaces, or one bracket pair that ends the
    // value. A CR, LF or tab, unbalanced or repeated brackets, text after ">", empty brackets, or
    // a space inside the address is refused.
    const struct
    {
        QString address;
        bool usable;
    } cases[] = {
        {QStringLiteral("to@example.jp"), true},
        {QStringLiteral(" to@example.jp "), true},
        {QStringLiteral("山田 太郎 <taro@example.jp>"), true},
        {QStringLiteral("<taro@example.jp>"), true},
        {QStringLiteral("to@example.jp\rBcc: evil@example.com"), false},
        {QStringLiteral("to@example.jp\nRCPT TO:<evil@example.com>"), false},
        {QStringLiteral("Name\r\n <to@example.jp>"), false},
        {QStringLiteral("to@example.jp>"), false},
        {QStringLiteral("<to@example.jp"), false},
        {QStringLiteral("to@example.jp> <evil@example.com>"), false},
        {QStringLiteral("a <b> <to@example.jp>"), false},
        {QStringLiteral("<to@example.jp> trailing"), false},
        {QStringLiteral("Name <>"), false},
        {QStringLiteral("to@example.jp\tx"), false},
        {QStringLiteral("to @example.jp"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // On failure the message is printed, so a wrongly refused address also shows its reason.
        EXPECT_EQ(envelopeProblem(c.address).isEmpty(), c.usable) << envelopeProblem(c.address).toStdString();
    }
}

} // namespace
