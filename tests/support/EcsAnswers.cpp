/*
 * Test-only helpers for the product service: serving a cover picture on a path, and picking out
 * the recorded "/onca/xml" requests by their Operation field.
 */
#include "support/EcsAnswers.h"

#include <httplib.h>

namespace Ecs {

void servePicture(FixtureServer& server, const std::string& path)
{
    // The picture is read once, when the route is installed, and captured by the handler.
    const std::string picture = FixtureServer::dataFile(QStringLiteral("bestseller/cover.png")).toStdString();
    server.on(path, [picture](const httplib::Request&, httplib::Response& response) {
        response.set_header("Connection", "close");
        response.set_content(picture, "image/png");
    });
}

std::vector<RecordedRequest> requestsOf(const FixtureServer& server, const std::string& operation)
{
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : server.requestsTo("/onca/xml")) {
        // Exact, case-sensitive match on the operation name.
        if (r.field("Operation").toStdString() == operation) {
            out.push_back(r);
        }
    }
    return out;
}

} // namespace Ecs
