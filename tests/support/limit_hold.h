// Holds for the agents' time limits (ai/time_limit.h): a limit that has passed ends its operation
// only once the operation has reached a point the test names, so a test of what a limit ends
// never races the start of the processes it ends on a busy machine.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <utility>

#include "ai/time_limit.h"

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

}  // namespace quillet::testing
