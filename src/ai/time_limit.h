// One time limit over a whole asynchronous operation of an agent: lock wait, start, every request
// and the wait for the user included. When the limit passes first, the operation is cancelled
// (its child processes are killed, its folder removed and its lock released as it unwinds) and
// the caller reports the time-out in its own words.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace quillet {

// What a limit that has passed waits for before it ends its operation. Tests set one so that an
// operation reaches a point they name (an agent has started its child) before a short limit ends
// it, however slowly a busy machine starts processes; the program never sets one.
using TimeLimitHold = std::function<asio::awaitable<void>()>;

namespace detail {

inline TimeLimitHold& time_limit_hold() {
    static TimeLimitHold hold;
    return hold;
}

inline asio::awaitable<void> limit_passes(std::chrono::steady_clock::duration limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    co_await timer.async_wait(asio::use_awaitable);
    if (TimeLimitHold hold = time_limit_hold()) {
        asio::awaitable<void> held = hold();
        co_await std::move(held);
    }
}

}  // namespace detail

// Installs a hold on every time limit until the guard goes away. Tests only; one at a time, set
// and removed while no limited operation runs.
class ScopedTimeLimitHold {
public:
    explicit ScopedTimeLimitHold(TimeLimitHold hold) {
        detail::time_limit_hold() = std::move(hold);
    }
    ~ScopedTimeLimitHold() { detail::time_limit_hold() = nullptr; }
    ScopedTimeLimitHold(const ScopedTimeLimitHold&) = delete;
    ScopedTimeLimitHold& operator=(const ScopedTimeLimitHold&) = delete;
};

// The operation's value, or nothing when `limit` passed first. The operation has ended, by
// itself or by its cancellation, when this returns. Await from a strand or a single-threaded
// context.
template <typename T>
asio::awaitable<std::optional<T>> within_time_limit(std::chrono::steady_clock::duration limit,
                                                    asio::awaitable<T> operation) {
    using namespace asio::experimental::awaitable_operators;
    auto racing = std::move(operation) || detail::limit_passes(limit);
    std::variant<T, std::monostate> outcome = co_await std::move(racing);
    if (outcome.index() == 0)
        co_return std::move(std::get<0>(outcome));
    co_return std::nullopt;
}

}  // namespace quillet
