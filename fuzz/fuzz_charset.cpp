// Charset detection and conversion of web answers: the label from the header, a <meta> tag,
// an XML declaration or a byte-order mark, the decode, and form data encoded back in the
// page's charset.
//
// Input: "content type\n" then the body.

#include "FuzzSupport.h"

#include "platform/web/Charset.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const Fuzz::Split input = Fuzz::cut(Fuzz::bytesOf(data, size), '\n');
    const QByteArray& contentType = input.head;
    const QByteArray& body = input.rest;

    Charset::fromContentType(contentType);
    Charset::fromMeta(body);
    Charset::fromXmlDeclaration(body);
    Charset::fromBom(body);
    Charset::detect(contentType, body, true);
    const QByteArray charset = Charset::detect(contentType, body, false);
    if (charset.isEmpty() || Charset::canonical(charset) != charset) {
        Fuzz::fail("detection gave no canonical charset", QString::fromLatin1(charset));
    }
    const QString text = Charset::decode(body, charset);

    // Form data reads back as the text it came from, in the page's charset or, where ASCII is
    // not ASCII (UTF-16, UTF-32, EBCDIC), in UTF-8; checked when every character has a form
    // there (none was sent as a character reference).
    const QByteArray form = Charset::encodeForForm(text, charset);
    if (!form.contains("&#") && !text.contains(QLatin1String("&#"))) {
        const QString back = Charset::decode(form, charset);
        if (back != text && form != text.toUtf8()) {
            Fuzz::fail("form data does not read back in its own charset",
                QString::fromLatin1(charset) + QLatin1Char('\n') + text + QLatin1Char('\n') + back);
        }
    }
    return 0;
}
