#include "platform/web/TransferWait.h"

#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <future>

namespace {

// How long one look at the transfer waits before the caller's events run again: short enough
// that the window repaints and timers fire on time.
constexpr std::chrono::milliseconds PollInterval{10};

} // namespace

HttpResponse performWhileEventsRun(WebSession& session, const HttpRequest& request, Clock& clock,
    std::uint32_t budgetMs, const std::function<bool()>& abandon)
{
    std::atomic<bool> cancel{false};
    // The session's transfers may run on any thread.
    std::future<HttpResponse> transfer
        = std::async(std::launch::async, [&session, &request, &cancel] { return session.perform(request, &cancel); });
    const std::uint32_t start = clock.tickCount();
    bool timedOut = false;
    try {
        while (transfer.wait_for(PollInterval) != std::future_status::ready) {
            if (abandon && abandon()) {
                cancel = true;
                break;
            }
            clock.doEvents();
            if (abandon && abandon()) {
                cancel = true;
                break;
            }
            // Unsigned difference: right across the wrap of the tick.
            if (budgetMs > 0 && clock.tickCount() - start >= budgetMs) {
                timedOut = true;
                cancel = true;
                break;
            }
        }
    } catch (...) {
        // Leaving early: stop the transfer rather than wait for its answer.
        cancel = true;
        transfer.wait();
        throw;
    }
    HttpResponse response = transfer.get();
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
