// Holds for the agents' time limits (ai/time_limit.h) and for the blocking process layer's limits
// (base/process.h): a limit that has passed ends its operation only once the operation has
// reached a point the test names, so a test of what a limit ends never races the start of the
// processes it ends on a busy machine.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "ai/time_limit.h"
#include "base/process.h"

namespace quillet::testing {

// Returns once `reached()` answers true, asking every 10 ms, or after two minutes.
inline asio::awaitable<void> poll_until(std::function<bool()> reached) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int i = 0; i < 12000 && !reached(); ++i) {
        timer.expires_after(std::chrono::milliseconds(10));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

// A hold that lets a passed limit end its operation once `reached()` answers true.
inline TimeLimitHold hold_until(std::function<bool()> reached) {
    return [reached = std::move(reached)] { return poll_until(reached); };
}

// A hold that lets a passed process limit act once `reached()` answers true (asked each time the
// waiting run wakes), or two minutes after it first held the limit back, so that a run whose
// point never comes still ends and the test fails on its own check instead of hanging.
inline ProcessLimitHold process_hold_until(std::function<bool()> reached) {
    return [reached = std::move(reached),
            give_up = std::optional<std::chrono::steady_clock::time_point>()]() mutable {
        if (reached())
            return true;
        auto now = std::chrono::steady_clock::now();
        if (!give_up)
            give_up = now + std::chrono::minutes(2);
        return now >= *give_up;
    };
}

}  // namespace quillet::testing
