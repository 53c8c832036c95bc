// The product web service's answer as a check pass judges it: the bytes as they arrive (or
// the text the browser read, with "BROWSER"/"REDIRECT" = 1) loaded as XML, then the verdict.
//
// Input: a first byte whose lowest bit chooses the browser's text over the direct answer,
// then the answer.

#include "FuzzSupport.h"

#include "check/AvailabilityQuery.h"
#include "platform/RuntimeError.h"
#include "platform/web/WebSession.h"
#include "platform/web/XmlDocument.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    static WebSession session;
    XmlDocument answer(session);
    const QByteArray body = Fuzz::bytesOf(data + 1, size - 1);
    bool loaded = false;
    if ((data[0] & 1) != 0) {
        loaded = answer.loadXML(QString::fromUtf8(body));
    } else {
        HttpResponse response;
        response.completed = true;
        response.status = 200;
        response.body = body;
        loaded = answer.loadAnswer(response);
    }
    if (!loaded) {
        if (answer.childNodes().length() != 0) {
            Fuzz::fail("a load that failed left a document behind");
        }
        return 0;
    }
    const QueryResult result = AvailabilityQuery::judgeAnswer(answer);
    if (result.outcome != QueryResult::Outcome::Answered && result.available) {
        Fuzz::fail("an answer without a verdict was judged available");
    }
    // What the verdict reads must also be readable by the other ways of looking at a document.
    answer.text();
    answer.selectNodes(QStringLiteral("//Details/Availability"));
    return 0;
}
