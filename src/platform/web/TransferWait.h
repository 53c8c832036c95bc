#pragma once

#include "platform/web/WebSession.h"

#include <cstdint>
#include <functional>

class Clock;

// One transfer run beside the caller while the caller's events keep running (through `clock`),
// so the window, the tray and the menus stay usable however long the server takes. The wait
// ends when the answer is in (or the transfer's own time-out ends it); when `budgetMs` of the
// clock's time have passed (the answer then says timedOut; 0: no budget of its own); or when
// `abandon`, asked between rounds of events, says so (cancelled). Either way the transfer is
// stopped before this returns.
HttpResponse performWhileEventsRun(WebSession& session, const HttpRequest& request, Clock& clock,
    std::uint32_t budgetMs, const std::function<bool()>& abandon = {});
