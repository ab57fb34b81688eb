// Running one of the program's awaitable tasks to its end from a plain test thread: the task is
// spawned on the shared runtime and its result waited for as a state, never a fixed sleep.
#pragma once

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "runtime/runtime.h"
#include "support/eventually.h"

namespace quillet::testing {

// The task's result; a test failure and "task did not finish" when it did not end within the
// wait of eventually().
template <typename T>
Result<T> run_task(asio::awaitable<Result<T>> task) {
    auto slot = std::make_shared<std::optional<Result<T>>>();
    auto wrapper = [](asio::awaitable<Result<T>> inner,
                      std::shared_ptr<std::optional<Result<T>>> out) -> asio::awaitable<void> {
        Result<T> value = co_await std::move(inner);
        *out = std::move(value);
    };
    runtime::Runtime::shared().spawn(wrapper(std::move(task), slot));
    EXPECT_TRUE(eventually([&] { return slot->has_value(); }));
    if (!slot->has_value())
        return fail(std::string("task did not finish"));
    return std::move(**slot);
}

}  // namespace quillet::testing
