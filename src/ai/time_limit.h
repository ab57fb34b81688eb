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
#include <optional>
#include <utility>
#include <variant>

namespace quillet {

// The operation's value, or nothing when `limit` passed first. The operation has ended, by
// itself or by its cancellation, when this returns. Await from a strand or a single-threaded
// context.
template <typename T>
asio::awaitable<std::optional<T>> within_time_limit(std::chrono::steady_clock::duration limit,
                                                    asio::awaitable<T> operation) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto racing = std::move(operation) || timer.async_wait(asio::use_awaitable);
    std::variant<T, std::monostate> outcome = co_await std::move(racing);
    if (outcome.index() == 0)
        co_return std::move(std::get<0>(outcome));
    co_return std::nullopt;
}

}  // namespace quillet
