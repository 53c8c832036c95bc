#pragma once

#include <atomic>
#include <chrono>
#include <future>

// Runs `work` on a thread of its own while the caller waits on its thread, asking `keepWaiting`
// between short looks (the caller runs its events there). When `keepWaiting` says no, or throws,
// `cancel` is set for `work` to notice; either way `work` has ended before this returns, so
// whatever it uses is the caller's again. Used for network exchanges that must not stop the
// window, however long the server takes.
template <typename Work, typename KeepWaiting>
auto waitBeside(Work work, std::atomic<bool>& cancel, KeepWaiting keepWaiting)
{
    // Short enough that the window repaints and timers fire on time.
    constexpr std::chrono::milliseconds Look{10};
    auto result = std::async(std::launch::async, std::move(work));
    try {
        while (result.wait_for(Look) != std::future_status::ready) {
            if (!cancel && !keepWaiting()) {
                cancel = true;
            }
        }
    } catch (...) {
        cancel = true;
        result.wait();
        throw;
    }
    return result.get();
}
