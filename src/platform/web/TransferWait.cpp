#include "platform/web/TransferWait.h"

#include "platform/Clock.h"
#include "platform/WaitBeside.h"

HttpResponse performWhileEventsRun(WebSession& session, const HttpRequest& request, Clock& clock,
    std::uint32_t budgetMs, const std::function<bool()>& abandon)
{
    std::atomic<bool> cancel{false};
    const std::uint32_t start = clock.tickCount();
    bool timedOut = false;
    // The session's transfers may run on any thread.
    HttpResponse response = waitBeside([&session, &request, &cancel] { return session.perform(request, &cancel); },
        cancel, [&] {
            if (abandon && abandon()) {
                return false;
            }
            clock.doEvents();
            if (abandon && abandon()) {
                return false;
            }
            // Unsigned difference: right across the wrap of the tick.
            timedOut = budgetMs > 0 && clock.tickCount() - start >= budgetMs;
            return !timedOut;
        });
    if (cancel) {
        // Whatever arrived in the meantime is not the answer the caller waited for.
        response.completed = false;
        response.status = 0;
        response.body.clear();
        response.timedOut = timedOut;
        response.cancelled = !timedOut;
    }
    return response;
}
