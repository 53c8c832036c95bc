#pragma once

#include "sandbox/EcsAnswers.h"
#include "support/FixtureServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

// The service's answers are the sandbox's; what only the tests need is here.
namespace Ecs {

// A picture on the server for a pane to show. Its connection is closed after the answer: Qt
// WebEngine keeps connections open, and the server would wait out their keep-alive time when
// it stops.
void servePicture(FixtureServer& server, const std::string& path);

// The requests to "/onca/xml" of one operation, in order.
std::vector<RecordedRequest> requestsOf(const FixtureServer& server, const std::string& operation);

} // namespace Ecs
